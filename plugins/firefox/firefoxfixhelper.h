#pragma once

#include <QString>
#include <QStringList>

// Firefox installation and the Flash Player fixes.
class FirefoxFixHelper
{
public:
    FirefoxFixHelper();
    ~FirefoxFixHelper();

    // Whether a browser with the executable "firefox.exe" is registered (and present).
    static bool isFirefoxInstalled();

    // Adds "ProtectedMode=0" to each "mms.cfg" an installed Flash Player plug-in reads (see
    // flashConfigFilePaths) unless the file already holds it, in the file's encoding (UTF-8, or
    // UTF-16 with a byte order mark). False when a file is missing, empty or cannot be
    // rewritten; each file is replaced atomically, so a failure leaves it as it was.
    static bool closeFlashSanbox();
    // Sets the boolean "safefullscreen" of Flash Player's "Settings.sol" to `value`. False
    // when the file is missing or has no such top-level boolean.
    static bool closeFlashHardwareAcceleration(bool value);

private:
    // The 32-bit plug-in's mms.cfg (Macromed\Flash of the 32-bit system folder: SysWOW64 on
    // 64-bit Windows), and on 64-bit Windows the 64-bit one's (System32) when that plug-in is
    // installed there.
    static QStringList flashConfigFilePaths();
    static bool closeFlashSanboxIn(const QString &cfg);
    static QString flashSettingsFilePath();
    static bool ifFlashMmsFileContainsProtectedMode(const QString &path);
};
