#pragma once

#include <QString>

namespace vulpin {

// Whether every name of an absolute Windows path below its root is one Windows can create:
// none holds a control character or any of < > : " | ? *. Such a path written into prefs.js or
// profiles.ini could end a string early or start a line of its own.
bool hasValidNames(const QString &windowsPath);

// Creates the folder at a Windows path with all missing parents, as Windows would: only on a
// drive or share the machine has, never for a relative path or a name Windows refuses. True
// when the folder exists afterwards.
bool createFolder(const QString &windowsPath);

} // namespace vulpin
