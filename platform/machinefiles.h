#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSettings>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/win32.h"

struct sqlite3;

// The gate to the machine's files: the only calls outside platform/ and machine/ that read,
// write, list, delete or open a file or folder of the machine. They take Windows paths, as a
// Windows program hands them to the system, and alone decide what the path reaches:
// - the path is converted and resolved once (toHost's checked form: links on the way only while
//   they stay on the machine) and its folder held open; the call acts on that folder, so a link
//   swapped in afterwards is never followed;
// - the last component is never followed when it is a link: a link is listed, described and
//   deleted as a link, and a read or a database open refuses it (ERROR_ACCESS_DENIED), as
//   they refuse a FIFO, a socket or a device, without ever waiting on one;
// - reads are capped (ERROR_FILE_TOO_LARGE past the cap), listings stop at their budget;
// - writes replace the file in one step beside it, never writing through a link or into a file
//   that also has other names (a hard link keeps its old contents);
// - deletes and removals of folders ask the one protected-folder rule on the entry they remove.
// Failures answer false (or an empty result) with the Windows error as the thread's last error
// (GetLastError); success sets ERROR_SUCCESS.
namespace platform {

constexpr std::uint32_t ERROR_FILE_TOO_LARGE = 223;

// What a caller reads from a machine file when it names no cap of its own: settings, profile
// lists and preference files are far smaller.
constexpr qint64 kMachineFileReadCap = qint64(64) << 20;

struct MachineEntry {
    enum Kind { Missing, File, Folder, Link, Other };
    QString name;               // as stored (the last component)
    Kind kind = Missing;        // of the entry itself: a link is a Link, never what it leads to
    qint64 size = 0;            // files only
    QDateTime modified;         // UTC
    quint64 linkCount = 0;      // names of a file (more than 1: a hard link)
    bool readOnly = false;      // no write permission for its owner (FILE_ATTRIBUTE_READONLY)

    bool isFile() const { return kind == File; }
    bool isFolder() const { return kind == Folder; }
    bool isLink() const { return kind == Link; }
};

// The entry at `windowsPath` itself (lstat level). A missing entry answers Missing with
// ERROR_FILE_NOT_FOUND (or ERROR_PATH_NOT_FOUND when its folder is missing) as last error.
MachineEntry machineEntry(const QString &windowsPath);
// Shorthands: a regular file / a real folder (not a link) at the path.
bool isMachineFile(const QString &windowsPath);
bool isMachineFolder(const QString &windowsPath);

// Reads the regular file at `windowsPath`, at most `maxBytes` bytes: a larger file is refused
// whole (ERROR_FILE_TOO_LARGE), as is a file that grows past the cap while it is read. A link, a
// folder, a FIFO, a socket or a device is refused at once with ERROR_ACCESS_DENIED.
bool readMachineFile(const QString &windowsPath, qint64 maxBytes, QByteArray *data);

// Replaces (or creates) the file at `windowsPath` with `data` in one step: a new file written
// beside it in its held folder and renamed over the name. A link at the name is replaced by
// the file, never written through; other names of a hard-linked file keep the old contents.
// Refused: a folder (ERROR_ACCESS_DENIED), a read-only file (ERROR_ACCESS_DENIED), a missing
// folder (ERROR_PATH_NOT_FOUND). The file keeps its permission bits.
bool writeMachineFile(const QString &windowsPath, const QByteArray &data);

// Lists the folder `windowsPath` (a real folder, not a link: ERROR_DIRECTORY for a link or a
// file), each entry described at link level, in no particular order. At most `maxEntries` are
// read: the listing stops there and answers false with ERROR_MORE_DATA, `entries` holding
// what was read. `nameFilter` (may be empty) keeps names matching the Windows wildcard pattern
// ("*.lnk", "a?c"), without regard to case; the budget counts every entry read.
bool listMachineFolder(const QString &windowsPath, int maxEntries, QList<MachineEntry> *entries,
                       const QString &nameFilter = QString());

// DeleteFileW: removes a file, or a link as the link (also one to a folder). A folder is
// refused (ERROR_ACCESS_DENIED), as a read-only file is. Missing: ERROR_FILE_NOT_FOUND.
bool DeleteFileW(const QString &path);
bool DeleteFileW(const wchar_t *path);
// RemoveDirectoryW: removes an empty folder, or a junction (a link) as the link. A file is
// ERROR_DIRECTORY, a folder with entries ERROR_DIR_NOT_EMPTY, a protected folder (the shell
// delete's rule, see FO_DELETE and isProtectedOrKnownFolder) ERROR_ACCESS_DENIED.
bool RemoveDirectoryW(const QString &path);
bool RemoveDirectoryW(const wchar_t *path);
// CreateDirectoryW: makes one folder; its parent must exist (ERROR_PATH_NOT_FOUND), the name
// must be free (ERROR_ALREADY_EXISTS). `securityAttributes` is ignored.
bool CreateDirectoryW(const QString &path, void *securityAttributes = nullptr);
bool CreateDirectoryW(const wchar_t *path, void *securityAttributes = nullptr);
// Makes the folder and its missing parents (as SHCreateDirectoryExW), each without following
// links; never a drive the machine does not have. True when the folder exists afterwards
// (also when it existed); a file in the way is ERROR_ALREADY_EXISTS.
bool createMachineFolder(const QString &windowsPath);
// SetFileAttributesW for FILE_ATTRIBUTE_READONLY (other bits are accepted and ignored): sets or
// clears the owner's write permission of a file or folder; a link is refused
// (ERROR_ACCESS_DENIED), never followed.
bool SetFileAttributesW(const QString &path, std::uint32_t attributes);

// Copies the contents of the folder `source` into the folder `target` (made with its parents
// when missing) with copyHostTree's rules (treecopy.h: files and folders with their permission
// bits and times, links as links while they stay on the machine, FIFOs and the like refused,
// folders compared where links lead: one inside the other is ERROR_INVALID_PARAMETER), then
// flushes the target's file system. Either end that is a link, or a source that is no folder,
// is refused (ERROR_DIRECTORY). `onEntry` sees each entry's path relative to the copy's root
// ('/' separators) before it is made. True only when every entry was copied.
bool copyMachineTree(const QString &source, const QString &target, bool overwrite,
                     const std::function<void(const QString &relativePath, bool isFolder)> &onEntry = {});
// Gives the folder `target` the permission bits and times of the folder `source` (neither a
// link), as a moved folder keeps its own.
bool copyMachineFolderAttributes(const QString &source, const QString &target);
// Whether `path` is the folder `folder` or lies inside it, both judged where links on the way
// (and a last link) really lead. False with ERROR_PATH_NOT_FOUND when either cannot be resolved
// (a link off the machine, a loop); the last error is ERROR_SUCCESS when answered.
bool isSameOrInsideMachineFolder(const QString &path, const QString &folder);

// Where a Windows path really leads, as a Windows path (GetFinalPathNameByHandle's answer): every
// link on the way and the last one followed (a dangling one too), components that do not exist
// kept by name, existing ones in their stored spelling. Empty with ERROR_PATH_NOT_FOUND when the
// path is refused, loops or leads off the machine.
QString finalMachinePath(const QString &windowsPath);

// A SQLite database of the machine, opened through the gate. The file must be a regular file,
// not a link; opened for writing it must also have one name (a hard link would let the
// database change a file elsewhere): otherwise ERROR_ACCESS_DENIED. The database and its
// -journal, -wal and -shm files are reached through the held folder, so every one lands
// beside it whatever is swapped in on the way. `flags` are sqlite3_open_v2's
// (SQLITE_OPEN_READONLY, SQLITE_OPEN_READWRITE, SQLITE_OPEN_CREATE...). Closed with the object.
class MachineDatabase {
public:
    MachineDatabase() = default;
    ~MachineDatabase();
    MachineDatabase(const MachineDatabase &) = delete;
    MachineDatabase &operator=(const MachineDatabase &) = delete;

    // False with the last error set (the handle is then null); an open database is closed first.
    bool open(const QString &windowsPath, int flags);
    void close();
    sqlite3 *handle() const { return m_db; }
    bool isOpen() const { return m_db != nullptr; }

private:
    sqlite3 *m_db = nullptr;
    int m_folderFd = -1;
};

// An INI file of the machine read and written with QSettings (IniFormat). The file is read
// through the gate (capped, no link, no FIFO) into a private copy that settings() works on;
// sync() writes the result back with writeMachineFile when it changed. status() is
// QSettings::AccessError when the file could not be read (a missing file reads as empty) or the
// write failed, with the Windows error in lastError(). Dropping the object syncs.
class MachineSettings {
public:
    // What a file past `maxBytes` reads as: unreadable (nothing is ever written back), or, for a
    // file the caller may rebuild from scratch, empty (written back small when a value is set).
    enum Oversized { RefuseOversized, StartEmptyWhenOversized };

    explicit MachineSettings(const QString &windowsPath, qint64 maxBytes = kMachineFileReadCap,
                             Oversized oversized = RefuseOversized);
    ~MachineSettings();
    MachineSettings(const MachineSettings &) = delete;
    MachineSettings &operator=(const MachineSettings &) = delete;

    QSettings &settings();
    QSettings *operator->() { return &settings(); }
    // Writes the changes back. False (and status AccessError) when the write failed or the file
    // could not be read in the first place (then nothing is written: an unread file is never
    // replaced by what a caller set on an empty copy).
    bool sync();
    QSettings::Status status() const;
    std::uint32_t lastError() const { return m_error; }

private:
    struct Private;
    std::unique_ptr<Private> d;
    std::uint32_t m_error = ERROR_SUCCESS;
};

} // namespace platform
