#pragma once

#include <QString>

namespace platform {

// Windows paths stay Windows paths in the product; file calls take the host path from toHost.
//
// toHost:
//   "D:\Backup\x"          -> "<root>/drive_d/Backup/x"
//   "\\srv\share\x"         -> "<root>/unc/srv/share/x"
//   "\\?\C:\x", "\??\C:\x" -> as "C:\x"; "\\.\pipe\x" (no drive or share) -> "<root>/device/pipe/x"
//   "\x" (rooted, no drive) -> on the working folder's drive when it lies on one, else on C
//   "C:x" (drive-relative)  -> in the working folder when it lies on drive C, else in C's root
//   "Conf\a.ini" (relative) -> in the working folder: "<Windows folder>\Conf\a.ini" converted
//                              when the working folder lies on a drive, else "Conf/a.ini"
//   "/host/path\x.dmp"      -> "/host/path/x.dmp" when it lies in the program's folder, the
//                              working folder or the system root (a host path, perhaps with a
//                              Windows tail); any other "/x" is rooted, as on Windows
//                              ("//srv/share" is UNC)
// Both separators are accepted; "." and ".." are resolved by name and never climb above the
// drive, the root's UNC folder or (relative paths) the working folder: a path read from outside
// data never names a host file outside the root, the working folder and the program's folder.
// Each existing component is matched ignoring case, as Windows does; components that do not
// exist yet keep the given spelling.
QString toHost(const QString &windowsPath);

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

} // namespace platform
