#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

#include "platform/win32.h"

// File operations with Windows rules on Windows paths (converted with the checked toHost()).
// Links (the emulated junctions, see junction.h) are moved, renamed and deleted as links: no
// operation here ever changes anything below a link it meets while walking a tree.
// Every path is refused before anything is touched when toHost refuses it: ERROR_INVALID_NAME
// for a NUL (in the QString overloads; the wide ones end at it), a character Windows refuses or
// a device name, ERROR_PATH_NOT_FOUND when links lead it off the machine.
namespace platform {

// ---- attributes ---------------------------------------------------------------------------
constexpr std::uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
constexpr std::uint32_t FILE_ATTRIBUTE_READONLY = 0x1;
constexpr std::uint32_t FILE_ATTRIBUTE_HIDDEN = 0x2;
constexpr std::uint32_t FILE_ATTRIBUTE_SYSTEM = 0x4;
constexpr std::uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr std::uint32_t FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr std::uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr std::uint32_t FILE_ATTRIBUTE_REPARSE_POINT = 0x400;

// GetFileAttributesW, link-level (lstat): a folder gives DIRECTORY, a file ARCHIVE (plus
// READONLY when it is not writable), a link DIRECTORY | REPARSE_POINT (also when its target is
// gone, as a junction's would be) or, for a link to a file, ARCHIVE | REPARSE_POINT.
// INVALID_FILE_ATTRIBUTES with ERROR_FILE_NOT_FOUND / ERROR_PATH_NOT_FOUND when absent.
std::uint32_t GetFileAttributesW(const QString &path);
std::uint32_t GetFileAttributesW(const wchar_t *path);

// ---- full path ----------------------------------------------------------------------------
// GetFullPathNameW rules: '/' becomes '\', repeated separators collapse, "." and ".." are
// resolved without climbing above the root ("C:\", "\\server\share\"), a component's single
// trailing '.' is dropped, and trailing dots and blanks of the last component go unless the
// path ends with a separator (which is kept). "\x" takes the drive of the current folder (C:
// when that is not on a drive); "C:x" is taken from the current folder when that is on C:,
// else from "C:\"; a relative path is taken from the current folder. "\\?\" paths come back
// unchanged. The current folder is the process's working folder seen as a Windows path
// (fromHost); a relative path fails with ERROR_PATH_NOT_FOUND when that is not on a drive.
// Returns an empty string on failure (last error set).
QString getFullPathName(const QString &path);
// Windows shape: the length copied (without terminator), or when `bufferChars` is too small
// the size needed including the terminator, or 0 on failure. `filePart` (may be null) points
// to the last component in `buffer` (null when the path ends with a separator).
std::uint32_t GetFullPathNameW(const wchar_t *fileName, std::uint32_t bufferChars, wchar_t *buffer,
                               wchar_t **filePart);

// ---- move / rename ------------------------------------------------------------------------
constexpr std::uint32_t MOVEFILE_REPLACE_EXISTING = 0x1;
constexpr std::uint32_t MOVEFILE_COPY_ALLOWED = 0x2;
constexpr std::uint32_t MOVEFILE_DELAY_UNTIL_REBOOT = 0x4;
constexpr std::uint32_t MOVEFILE_WRITE_THROUGH = 0x8;

// MoveFileExW. False with the last error set on failure:
// - ERROR_ALREADY_EXISTS: an entry at `newName` without MOVEFILE_REPLACE_EXISTING;
// - ERROR_ACCESS_DENIED: a folder on either side of a replace, a folder a delete may not remove
//   (see FO_DELETE, judged where links lead), or a copy source that is not a regular file;
// - ERROR_SHARING_VIOLATION: a folder into itself, also through a junction;
// - ERROR_NOT_SAME_DEVICE: another drive or share, except a file with MOVEFILE_COPY_ALLOWED
//   (copied, then removed), and a device name as `newName` ("C:\x\nul.txt");
// - ERROR_NOT_SUPPORTED: MOVEFILE_DELAY_UNTIL_REBOOT;
// - ERROR_PATH_NOT_FOUND: a drive the machine does not have, or the device folder, as `newName`.
// A link moves as the link; a case-only rename of the same entry is allowed; a copy carries the
// permission bits (0777) only; MOVEFILE_WRITE_THROUGH flushes the folders before returning.
// Nothing is touched before these checks pass. Why: docs/architecture.md.
bool MoveFileExW(const QString &existingName, const QString &newName, std::uint32_t flags);
bool MoveFileExW(const wchar_t *existingName, const wchar_t *newName, std::uint32_t flags);
// MoveFileW: MoveFileExW with MOVEFILE_COPY_ALLOWED.
bool MoveFileW(const QString &existingName, const QString &newName);

// ---- shell file operation -----------------------------------------------------------------
constexpr unsigned FO_MOVE = 0x1;
constexpr unsigned FO_COPY = 0x2;
constexpr unsigned FO_DELETE = 0x3;
constexpr unsigned FO_RENAME = 0x4;

constexpr unsigned FOF_MULTIDESTFILES = 0x1;
constexpr unsigned FOF_CONFIRMMOUSE = 0x2;
constexpr unsigned FOF_SILENT = 0x4;
constexpr unsigned FOF_RENAMEONCOLLISION = 0x8;
constexpr unsigned FOF_NOCONFIRMATION = 0x10;
constexpr unsigned FOF_WANTMAPPINGHANDLE = 0x20;
constexpr unsigned FOF_ALLOWUNDO = 0x40;
constexpr unsigned FOF_FILESONLY = 0x80;
constexpr unsigned FOF_SIMPLEPROGRESS = 0x100;
constexpr unsigned FOF_NOCONFIRMMKDIR = 0x200;
constexpr unsigned FOF_NOERRORUI = 0x400;
constexpr unsigned FOF_NOCOPYSECURITYATTRIBS = 0x800;
constexpr unsigned FOF_NORECURSION = 0x1000;
constexpr unsigned FOF_NO_UI = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_NOCONFIRMMKDIR;

// Results besides 0 (success) and Win32 error codes (ERROR_FILE_NOT_FOUND when a source or
// every match of a pattern is missing, ERROR_ACCESS_DENIED, ...).
constexpr int DE_SAMEFILE = 0x71;       // source and destination are the same
constexpr int DE_MANYSRC1DEST = 0x72;   // several sources, FOF_MULTIDESTFILES with one destination
constexpr int DE_ROOTDIR = 0x74;        // a drive root (or every entry of one) as source
constexpr int DE_DESTSUBTREE = 0x76;    // destination inside the source folder
constexpr int DE_INVALIDFILES = 0x7C;   // empty, relative (delete) or malformed path
constexpr int DE_FLDDESTISFILE = 0x7E;  // folder onto an existing file
constexpr int DE_FILEDESTISFLD = 0x80;  // file onto an existing folder

struct SHFILEOPSTRUCTW {
    void *hwnd = nullptr;                  // ignored: there is never any window
    unsigned wFunc = 0;                    // FO_*
    const wchar_t *pFrom = nullptr;        // list of paths, each zero-terminated, ending "\0\0"
    const wchar_t *pTo = nullptr;          // same form; one folder unless FOF_MULTIDESTFILES
    unsigned short fFlags = 0;             // FOF_*
    bool fAnyOperationsAborted = false;    // never set: there is no user who could cancel
    void *hNameMappings = nullptr;         // never filled
    const wchar_t *lpszProgressTitle = nullptr;
};

// SHFileOperationW. Sources may end in a wildcard component ("*", "*.txt", "a?c"), matched
// without regard to case, hidden entries included. No user interface: conflicts are answered
// "yes to all" (files replaced, folders merged), errors are skipped and the first one is
// returned after the rest was done. FOF_ALLOWUNDO deletes for good (no recycle bin). Links met
// anywhere are removed, moved and copied as links. Copies carry the permission bits (0777) only
// and read regular files only (anything else: ERROR_ACCESS_DENIED).
// - FO_DELETE refuses, before anything is removed: an empty or relative source
//   (DE_INVALIDFILES), a refused name (ERROR_INVALID_NAME), a path through a link off the
//   machine (ERROR_PATH_NOT_FOUND); judged where links lead, a drive root, share, the UNC or
//   device folder or the system root, or a pattern on their entries (DE_ROOTDIR), and the
//   Windows folder, the profiles folder or a profile folder, or a pattern on their entries
//   (ERROR_ACCESS_DENIED).
// - FO_MOVE / FO_COPY: into the folder pTo (created when missing and there are several sources
//   or a pattern); a single source onto a missing pTo takes that name. Moves work across drives
//   (copy, then delete); nothing is written through a link off the machine
//   (ERROR_PATH_NOT_FOUND). FOF_FILESONLY and FOF_NORECURSION limit what a pattern matches to
//   files. Each entry, at any depth, is compared with where it goes, folders where links lead:
//   the same entry is skipped with DE_SAMEFILE, a folder that would go into itself or be merged
//   into a folder holding it with DE_DESTSUBTREE. A move of a folder FO_DELETE protects, or a
//   pattern on its entries, is refused before anything moves (the same codes).
// - FO_RENAME: one source to one new name, as MoveFileExW without flags; an existing
//   destination fails (ERROR_ALREADY_EXISTS).
// Why these rules: docs/architecture.md.
int SHFileOperationW(SHFILEOPSTRUCTW *op);
// The same with Qt lists.
int shellFileOperation(unsigned func, const QStringList &from, const QStringList &to,
                       unsigned flags, bool *anyOperationsAborted = nullptr);

} // namespace platform
