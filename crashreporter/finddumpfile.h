#pragma once

#include <QFileInfoList>
#include <QString>

// The organisation domain and application name of the reporter; they also select its machine-wide
// settings.
inline constexpr const char kCrashwickOrganisation[] = "Kestrune";
inline constexpr const char kCrashwickApplication[] = "Crashwick";

// Makes Qt's file names carry any bytes the file system gives: valid UTF-8 as text, every other
// byte as one code unit U+DC80..U+DCFF that turns back into that byte. Without it, Qt drops a name
// that is not valid UTF-8 from folder listings and cannot open or remove it. Call once, first.
void useLosslessFileNames();

// The folder of the reporter's own executable (absolute, no trailing separator).
QString reporterFolder();

// Lists the "*.dmp" entries of the reporter's folder (any letter case, files and folders, hidden
// ones left out, ordered by name ignoring case) into dumps; true when there is at least one.
bool FindDumpFile(QFileInfoList &dumps);
