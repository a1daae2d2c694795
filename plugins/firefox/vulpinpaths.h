#pragma once

#include <QString>
#include <QtGlobal>

namespace vulpin {

// Whether every name of an absolute Windows path below its root is one Windows can create:
// none holds a control character or any of < > : " | ? *. Such a path written into prefs.js or
// profiles.ini could end a string early or start a line of its own.
bool hasValidNames(const QString &windowsPath);

// Creates the folder at a Windows path with all missing parents, as Windows would: only on a
// drive or share the machine has, never for a relative path or a name Windows refuses. True
// when the folder exists afterwards.
bool createFolder(const QString &windowsPath);

// What the items read of a profile's files at most: far more than Firefox or Flash Player
// write, so only a hostile file is refused.
constexpr qint64 kMaxPrefsFile = qint64(32) << 20;    // prefs.js, user.js, search.json
constexpr qint64 kMaxSmallFile = qint64(1) << 20;     // profiles.ini, installs.ini, mms.cfg, Settings.sol

} // namespace vulpin
