#pragma once

#include <QString>

#include <cstdint>

namespace platform {

// Windows paths stay Windows paths in the product; file calls take the host path from toHost.
//
// toHost:
//   "D:\Backup\x"          -> "<root>/drive_d/Backup/x"
//   "\\srv\share\x"         -> "<root>/unc/srv/share/x"
//   "\\?\C:\x", "\??\C:\x" -> as "C:\x"; "\\.\pipe\x" (no drive or share) -> "<root>/device/pipe/x"
//   "\x" (rooted, no drive) -> on the drive of the current folder (currentDirectory()); so is
//                              "/home/x": a host path is never passed through
//   "C:x" (drive-relative)  -> in the current folder when it lies on drive C, else in C's root
//   "Conf\a.ini" (relative) -> in the current folder: "<current folder>\Conf\a.ini" converted
// The host working folder plays no part: relative paths always stay on the machine.
// Both separators are accepted; "." and ".." are resolved by name and never climb above the
// drive or the root's UNC folder. Each existing component
// is matched ignoring case, as Windows does; components that do not exist yet keep the given
// spelling.
// Names follow the Windows rules (not for "\\?\" and "\??\" paths, which are taken
// literally): the last component loses its trailing dots and blanks unless the path ends with a
// separator, any other component one trailing dot, as getFullPathName does.
// A Windows path never names a host file outside the machine's drives, UNC and device folders,
// also through links. A path that is refused (see the checked form below) gives
// invalidHostPath(), on which every host file call fails.
QString toHost(const QString &windowsPath);

// The checked form the platform's own file calls use. Empty, with *error set, when refused:
// - ERROR_INVALID_NAME: a NUL, a character Windows refuses in names (< > : " | ? * and control
//   characters; ':' only as the drive colon), or a device name (isDeviceName) as a component of
//   a path that is not "\\?\", "\??\" or in the device namespace;
// - ERROR_PATH_NOT_FOUND: empty, or links on the way (the last one only with `followLastLink`:
//   calls that open what the link leads to) lead outside the machine.
// *error is ERROR_SUCCESS otherwise.
QString toHost(const QString &windowsPath, std::uint32_t *error, bool followLastLink = false);

// Where a Windows path really leads on the host: the one answer every check of what may be
// moved, copied, renamed, deleted or emptied compares. Every link on the way is followed, the
// last component's too, and so is a dangling link (its target is what a write through it would
// create); components that do not exist are taken by name (existing ones in their stored
// spelling, as toHost matches them). Empty when the path is refused (toHost's checked form: a
// bad name, links leading off the machine) or links loop.
QString realHostPath(const QString &windowsPath);

// Whether the host path `path` is `folder` or lies inside it, by name (case counts, as in host
// names). Compare realHostPath answers to judge where Windows paths lead.
bool isSameOrInsideHost(const QString &path, const QString &folder);

// The process's current folder for Windows calls, a folder of the machine ("C:\Users\User"):
// what relative, rooted and drive-relative paths resolve against. Until setCurrentDirectory
// the user's profile folder (where a command prompt starts); the program sets its own folder
// at start-up. Belongs to the active root: a switch of root (SystemRoot::setPath, reset) goes
// back to the default.
QString currentDirectory();
// SetCurrentDirectory: `windowsPath` (relative ones against the current folder) must be an
// existing folder of the machine; else false with the last error set (ERROR_PATH_NOT_FOUND,
// ERROR_DIRECTORY for a file, or toHost's codes).
bool setCurrentDirectory(const QString &windowsPath);

// CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9 in any case, also with an extension ("nul.txt") or
// blanks before it: Windows takes these for devices in any folder.
bool isDeviceName(const QString &name);

// "/dev/null/invalid/path": a host path below a character device, which no call can open,
// create, list, rename or remove.
QString invalidHostPath();

// Reverse of toHost: "<root>/drive_d/Backup/x" -> "D:\Backup\x", "<root>/drive_c" -> "C:\".
// Relative host paths are taken from the current folder. Empty when not under a drive or
// the UNC folder of the active root. Links are not resolved.
QString fromHost(const QString &hostPath);

// Windows rule: drive + colon + separator ("C:\x", "C:/x") or UNC ("\\srv\share").
// "C:x", "\x" and "x\y" are not absolute.
bool isAbsoluteWindowsPath(const QString &p);

// '/' -> '\'.
QString toWindowsSeparators(const QString &p);
// Joins with one backslash: ("C:\a\", "b") -> "C:\a\b".
QString joinWindowsPath(const QString &a, const QString &b);

// The path without trailing separators ('\' and '/'): "C:\a\b\\" -> "C:\a\b",
// "\\srv\share\" -> "\\srv\share". A drive root keeps its one separator ("C:\\" -> "C:\"):
// "C:" alone is the current folder of drive C, not its root. A path of separators alone keeps
// its first.
QString withoutTrailingSeparators(const QString &path);
// The last component, both separators counted and trailing ones ignored: "C:\a/b\" -> "b",
// "name" -> "name"; empty for a root ("C:\", "\") and an empty path.
QString lastPathComponent(const QString &path);

} // namespace platform
