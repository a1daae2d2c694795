#pragma once

#include <QFileInfoList>
#include <QString>

// The organisation domain and application name of the reporter; they also select its machine-wide
// settings.
inline constexpr const char kCrashwickOrganisation[] = "Kestrune";
inline constexpr const char kCrashwickApplication[] = "Crashwick";

// The folder of the reporter's own executable (absolute, no trailing separator).
QString reporterFolder();

// Lists the "*.dmp" entries of the reporter's folder (any letter case, files and folders, hidden
// ones left out, ordered by name ignoring case) into dumps; true when there is at least one.
bool FindDumpFile(QFileInfoList &dumps);
