#include "firefoxfixhelper.h"

#include "soledit.h"
#include "vulpinpaths.h"

#include "controls/commfunc.h"
#include "platform/knownfolders.h"
#include "platform/machinefiles.h"
#include "platform/winversion.h"

#include <QTextCodec>

#include <algorithm>
#include <memory>

namespace {

// Installers put a dozen files there.
const int kMaxFlashFolderEntries = 10000;

const char kProtectedModeOff[] = "ProtectedMode=0";

// mms.cfg is UTF-8, or UTF-16 with its byte order mark: it is read, and added to, in its own
// encoding.
QTextCodec *mmsCodec(const QByteArray &bytes)
{
    return QTextCodec::codecForUtfText(bytes, QTextCodec::codecForName("UTF-8"));
}

} // namespace

FirefoxFixHelper::FirefoxFixHelper() = default;
FirefoxFixHelper::~FirefoxFixHelper() = default;

bool FirefoxFixHelper::isFirefoxInstalled()
{
    QString path;
    return CommFunc::checkBrowserInstalled(QStringLiteral("firefox.exe"), path);
}

QStringList FirefoxFixHelper::flashConfigFilePaths()
{
    // The 32-bit plug-in, the one Firefox loads, reads the mms.cfg of the 32-bit system folder:
    // SysWOW64 on 64-bit Windows (shown to a 32-bit program as System32), System32 on 32-bit.
    QStringList paths;
    const QString x86 = platform::knownFolderPath(platform::CSIDL_SYSTEMX86, false);
    if (!x86.isEmpty())
        paths << x86 + QStringLiteral("\\Macromed\\Flash\\mms.cfg");
    // A 64-bit plug-in reads the one in System32, where it is installed.
    const QString system = platform::is64BitWindows() ? platform::knownFolderPath(platform::CSIDL_SYSTEM, false)
                                                     : QString();
    if (!system.isEmpty()) {
        const QString folder = system + QStringLiteral("\\Macromed\\Flash");
        QList<platform::MachineEntry> plugins;
        platform::listMachineFolder(folder, kMaxFlashFolderEntries, &plugins, QStringLiteral("NPSWF64*.dll"));
        const bool installed = std::any_of(plugins.cbegin(), plugins.cend(),
                                           [](const platform::MachineEntry &e) { return e.isFile(); });
        if (installed)
            paths << folder + QStringLiteral("\\mms.cfg");
    }
    return paths;
}

QString FirefoxFixHelper::flashSettingsFilePath()
{
    const QString appData = platform::knownFolderPath(platform::CSIDL_APPDATA, true);
    if (appData.isEmpty())
        return QString();
    return appData
        + QStringLiteral("\\Macromedia\\Flash Player\\macromedia.com\\support\\flashplayer\\sys\\Settings.sol");
}

bool FirefoxFixHelper::ifFlashMmsFileContainsProtectedMode(const QString &path)
{
    QByteArray bytes;
    if (!platform::readMachineFile(path, vulpin::kMaxSmallFile, &bytes))
        return false;
    return !bytes.isEmpty() && mmsCodec(bytes)->toUnicode(bytes).contains(QLatin1String(kProtectedModeOff));
}

bool FirefoxFixHelper::closeFlashSanbox()
{
    const QStringList paths = flashConfigFilePaths();
    bool ok = !paths.isEmpty();
    for (const QString &cfg : paths)
        ok = closeFlashSanboxIn(cfg) && ok;
    return ok;
}

bool FirefoxFixHelper::closeFlashSanboxIn(const QString &cfg)
{
    if (cfg.isEmpty() || !platform::isMachineFile(cfg))
        return false;
    if (ifFlashMmsFileContainsProtectedMode(cfg))
        return true;

    QByteArray bytes;
    if (!platform::readMachineFile(cfg, vulpin::kMaxSmallFile, &bytes) || bytes.isEmpty())
        return false;
    // The setting goes on a line of its own, also after a last line without a line end.
    QTextCodec *codec = mmsCodec(bytes);
    const std::unique_ptr<QTextEncoder> encoder(codec->makeEncoder(QTextCodec::IgnoreHeader));
    // A UTF-16 file cut inside a character would put the added line out of step: nobody could
    // read it, and the repair would be reported done.
    if (bytes.size() % encoder->fromUnicode(QStringLiteral("A")).size() != 0)
        return false;
    QString line = QLatin1String(kProtectedModeOff) + QLatin1String("\r\n");
    if (!codec->toUnicode(bytes).endsWith(QLatin1Char('\n')))
        line.prepend(QLatin1String("\r\n"));
    bytes += encoder->fromUnicode(line);
    return platform::writeMachineFile(cfg, bytes);
}

bool FirefoxFixHelper::closeFlashHardwareAcceleration(bool value)
{
    const QString sol = flashSettingsFilePath();
    if (sol.isEmpty() || !platform::isMachineFile(sol))
        return false;
    ST_SOL_ITEM item;
    item.name = QStringLiteral("safefullscreen");
    item.type = 1;
    item.value = value;
    SolEdit edit;
    return edit.setSolItemValue(sol, item);
}
