#pragma once

#include <QString>

namespace vulpin {

// Creates the folder at a Windows path with all missing parents, as Windows would: only on a
// drive or share the machine has, never for a relative path. True when the folder exists
// afterwards.
bool createFolder(const QString &windowsPath);

} // namespace vulpin
