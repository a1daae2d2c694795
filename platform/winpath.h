#pragma once

#include <QString>

namespace platform {

// Windows paths stay Windows paths in the product; file calls take the host path from toHost.
//
// toHost:
//   "D:\Backup\x"          -> "<root>/drive_d/Backup/x"
//   "\\srv\share\x"         -> "<root>/unc/srv/share/x"
//   "\\?\C:\x", "\??\C:\x" -> as "C:\x"
//   "\x" (rooted, no drive) -> on drive C
//   "C:x" (drive-relative)  -> relative to the root of drive C
//   "Conf\a.ini" (relative) -> "Conf/a.ini", relative to the current folder
//   "/host/path\x.dmp"       -> "/host/path/x.dmp" (already a host path, perhaps with a
//                              Windows tail; "//srv/share" is UNC)
// Both separators are accepted; "." and ".." are resolved without climbing above the drive.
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
