#pragma once

// Helpers shared by the file modules of the platform layer (fileops, junction, shelllink).
// Not part of the public API.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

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

// The shell delete's verdict on a folder at its real location: DE_ROOTDIR, ERROR_ACCESS_DENIED
// or 0 (see fileops.cpp). Used by isProtectedOrKnownFolder.
int protectedFolderErrorAt(const QString &realFolder);

// Where a host path really is: links on the way followed (dangling ones too), the last one only
// with `followLastLink`. Empty for a loop of links.
QString realHostLocation(const QString &hostPath, bool followLastLink);
// Whether a real location lies on one of the machine's drives or its UNC or device folder.
bool isOnMachine(const QString &realHostPath);
// Real locations of the drive folders (a drive may be a link to another file system), the UNC
// folder and the device folder.
QStringList machineAreaLocations();
// Whether a host path that names a place on the machine (or, relative, in the working folder)
// really stays there, also through a link as its last component. Other host paths: true.
bool staysInPlace(const QString &hostPath);

} // namespace detail
} // namespace platform
