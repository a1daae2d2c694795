#pragma once

#include <QString>

// Firefox installation and the Flash Player fixes.
class FirefoxFixHelper
{
public:
    FirefoxFixHelper();
    ~FirefoxFixHelper();

    // Whether a browser with the executable "firefox.exe" is registered (and present).
    static bool isFirefoxInstalled();

    // Adds "ProtectedMode=0" to Flash Player's "mms.cfg" (%WINDIR%\system32\Macromed\Flash)
    // unless the file already holds it, in the file's encoding (UTF-8, or UTF-16 with a byte
    // order mark). False when the file is missing, empty or cannot be rewritten; the file is
    // replaced atomically, so a failure leaves it as it was.
    static bool closeFlashSanbox();
    // Sets the boolean "safefullscreen" of Flash Player's "Settings.sol" to `value`. False
    // when the file is missing or has no such top-level boolean.
    static bool closeFlashHardwareAcceleration(bool value);

private:
    static QString flashConfigFilePath();
    static QString flashSettingsFilePath();
    static bool ifFlashMmsFileContainsProtectedMode(const QString &path);
};
