#pragma once

// Helpers shared by the file modules of the platform layer (fileops, shellfileop, junction,
// shelllink).
// Not part of the public API.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>

#include <sys/types.h>

struct stat;

namespace platform {
namespace detail {

std::uint32_t win32Error(int err);                 // errno -> ERROR_*
QByteArray native(const QString &hostPath);        // QFile::encodeName
bool lstatHost(const QString &hostPath, struct stat *st);
std::uint32_t missingError(const QString &hostPath);
// lstat that sets the thread's last error as Windows would for the entry (missing file or
// folder, access denied, ...) when it fails.
bool lstatOrSetError(const QString &hostPath, struct stat *st);
QByteArray readLink(const QString &hostPath);      // the link's text; empty when not a link
QString parentOf(const QString &hostPath);         // absolute, cleaned
QString nameOf(const QString &hostPath);
QString volumeOf(const QString &hostPath);
QString currentWindowsFolder();
// Whether the host path `path` is `folder` or lies inside it, by name (links not followed).
bool isUnderFolder(const QString &path, const QString &folder);
bool fsyncFolder(const QString &hostFolder);
int copyFileContents(const QString &src, const QString &dst);
// Opens `name` in the folder `dirFd` (AT_FDCWD for a path) for reading a copy: without waiting and
// without following a link, and only when it is a regular file (a pipe would block the copy or
// never end). The descriptor, with `st` filled, or -errno (EACCES for anything but a file).
int openCopySource(int dirFd, const char *name, struct stat *st);
// Copies the rest of `in` to `out`, in the kernel where the file systems allow it. 0 or errno.
int copyBytes(int in, int out);

// The folders no call may carry off, judged by real location (links on the way followed), as
// one set built for a call (knownfolders.cpp):
// - `system`: the Windows folder, System32, SysWOW64, both Program Files folders and their
//   Common Files, ProgramData, the profiles folder, and every profile in it (Default and Public
//   too): never removed, moved, renamed, nor emptied through a pattern;
// - `known`: the known folders of every profile (Documents, Desktop, Downloads, Favorites,
//   Links, Music, Pictures, Videos, Saved Games, AppData, Roaming, Local, LocalLow, Temp), every
//   shell folder of the current user with a path and those the registry names for it: never
//   removed, moved or renamed; their entries may go (a repair item empties its own cache).
// `complete` is false when a registry read or a listing failed while the set was built: then
// every folder counts as protected, as a damaged store must not open the set.
struct ProtectedFolders {
    struct Guard {
        QString real;
        int csidl = -1;          // the shell folder it came from, or -1
        QString valueName;       // the shell-folder value it came from, or empty
    };
    bool complete = true;
    QStringList system;
    QVector<Guard> known;
};
ProtectedFolders protectedFolders();

// The verdict on a real folder: DE_ROOTDIR for a drive root, share, the UNC or device folder,
// the system root or what holds one; ERROR_ACCESS_DENIED for a folder that is or holds one of
// `set.system` or, with `whole` (the folder itself goes), one of `set.known`; 0 otherwise.
// Used by the shell operation, MoveFileExW, RemoveDirectoryW and isProtectedOrKnownFolder.
int protectedFolderErrorAt(const QString &realFolder, const ProtectedFolders &set, bool whole = true);
int protectedFolderErrorAt(const QString &realFolder);
// The same for an entry about to be removed or moved as a tree: 0 for anything but a real folder
// (a link goes as a link). MoveFileExW refuses what a delete may not remove.
int protectedEntryError(const QString &host);
// 'A'-'Z' or 'a'-'z'.
bool isDriveLetter(QChar c);

// Where a host path really is: links on the way followed (dangling ones too), the last one only
// with `followLastLink`. Empty for a loop of links.
QString realHostLocation(const QString &hostPath, bool followLastLink);
// Where a Windows path really leads (realHostPath) without the check that it stays on the
// machine: for comparing with real locations that were checked. Empty for a refused name.
QString realLocationOf(const QString &windowsPath);
// Whether a real location lies on one of the machine's drives or its UNC or device folder.
bool isOnMachine(const QString &realHostPath);
// Real locations of the drive folders (a drive may be a link to another file system), the UNC
// folder and the device folder.
QStringList machineAreaLocations();
// Whether a host path that names a place on the machine (or, relative, in the working folder)
// really stays there, also through a link as its last component. Other host paths: true.
bool staysInPlace(const QString &hostPath);

// A host entry resolved once for a file call: the real folder that holds it, held open
// (reached from "/" in one openat2 with RESOLVE_NO_SYMLINKS, so no link swapped in after the
// check is followed), and the entry's name there. The call uses path(),
// "/proc/self/fd/<folder>/<name>": the kernel takes the held folder as it is and looks up only
// the last name, where the call's own no-follow rules apply; or dirFd() and name() with the *at
// calls. Invalid when the folder is missing or changed since the check: path() is then
// invalidHostPath(), on which every call fails. Move-only; the folder is closed with the object.
class PinnedPath {
public:
    PinnedPath() = default;
    ~PinnedPath();
    PinnedPath(PinnedPath &&other) noexcept;
    PinnedPath &operator=(PinnedPath &&other) noexcept;
    PinnedPath(const PinnedPath &) = delete;
    PinnedPath &operator=(const PinnedPath &) = delete;

    // Pins `realPath`, an absolute host path with every link on the way resolved.
    static PinnedPath pinReal(const QString &realPath);
    // Holds a folder itself (name() empty, path() "/proc/self/fd/<folder>"): the real folder
    // `realFolder`, or the entry at `pinnedPath` (a path() of a pin or below a held folder, so
    // only its last name is looked up) when that is a folder and no link.
    static PinnedPath holdRealFolder(const QString &realFolder);
    static PinnedPath holdFolderAt(const QString &pinnedPath);

    bool isValid() const { return m_fd >= 0; }
    int dirFd() const { return m_fd; }
    const QByteArray &name() const { return m_name; }
    QString path() const;
    // errno of a failed pinning (ENOENT: the folder is missing; ELOOP: a link appeared).
    int error() const { return m_error; }

private:
    int m_fd = -1;
    QByteArray m_name;
    int m_error = 0;
};

// toHost(windowsPath, error, followLastLink), resolved once and pinned. *error as toHost's;
// a path whose folder is missing answers ERROR_PATH_NOT_FOUND from the calls made on it.
PinnedPath pinWindowsPath(const QString &windowsPath, std::uint32_t *error, bool followLastLink = false);
// The same for a host path: one that names a place on the machine is pinned at its real
// location when it stays on the machine (else *error is ERROR_PATH_NOT_FOUND); other host
// paths (the program's own files) are pinned where they really lie.
PinnedPath pinHostPath(const QString &hostPath, std::uint32_t *error, bool followLastLink = false);
// Opens the folder `realFolder` (an absolute host path, links resolved) for the *at calls, with
// no link on the way (O_PATH | O_DIRECTORY). -errno on failure.
int openRealFolder(const QString &realFolder);
// Makes `hostFolder` and its missing parents one by one from the deepest existing real folder,
// each opened without following links, and never makes a drive, the UNC or device folder
// itself (a drive the machine does not have stays missing). The last folder, when made here, gets
// `lastMode` (before the umask). 0 or errno.
int makeFolders(const QString &hostFolder, mode_t lastMode = 0777);

// Whether a real location is one of the root's area folders itself (a drive folder, made or
// not, the UNC or the device folder).
bool isAreaFolder(const QString &realPath);

// The atomic replace behind saveFileAtomically and writeMachineFile: the new file is written
// beside the pinned name in its held folder and renamed over it (a link there is replaced, never
// written through). Refuses a folder and a read-only file. The new file takes the owner, group
// and permission bits of the file it replaces, or of `like` when given (a file standing in for
// another), and is not made when they cannot be given. Sets the last error.
bool saveAtPin(const PinnedPath &pin, const QByteArray &data, QString *errorString = nullptr,
               const struct stat *like = nullptr);

// Removes the reparse data kept for a junction (by its device and inode) once the junction is
// gone, so no later link that gets its inode finds it.
void dropReparseRecord(const struct stat &linkStat);

} // namespace detail
} // namespace platform
