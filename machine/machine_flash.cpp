// Flash Player's plug-in for Firefox as its installer of the time left it (the 32-bit plug-in,
// and on 64-bit Windows the 64-bit one beside it), and the per-user settings file Flash Player
// writes the first time it plays something.
#include "machine/machine_p.h"

#include <QtEndian>

#include <cstring>

namespace fwmachine {
namespace detail {

namespace {

const QString kVersion = QStringLiteral("12.0.0.70");
const QString kFileVersion = QStringLiteral("12_0_0_70");

// The update choice the installer asks for ("install updates automatically"), as it writes it.
const QByteArray kMmsCfg = QByteArrayLiteral("AutoUpdateDisable=0\r\nSilentAutoUpdateEnable=1\r\n");

// A local shared object in the AMF0 encoding, big-endian throughout.
class Sol {
public:
    void number(const QString &name, double value)
    {
        head(name, 0);
        quint64 bits;
        static_assert(sizeof bits == sizeof value, "IEEE 754 double");
        std::memcpy(&bits, &value, sizeof bits);
        append64(bits);
        m_items.append('\0');
    }
    void boolean(const QString &name, bool value)
    {
        head(name, 1);
        m_items.append(value ? '\1' : '\0');
        m_items.append('\0');
    }
    void string(const QString &name, const QString &value)
    {
        head(name, 2);
        const QByteArray utf8 = value.toUtf8();
        append16(quint16(utf8.size()));
        m_items.append(utf8);
        m_items.append('\0');
    }
    // An object without members: its end marker, then the top level's trailing byte.
    void emptyObject(const QString &name)
    {
        head(name, 3);
        m_items.append("\0\0\x09\0", 4);
    }

    QByteArray file(const QString &objectName) const
    {
        const QByteArray name = objectName.toUtf8();
        QByteArray body = QByteArrayLiteral("TCSO");
        body.append("\x00\x04\x00\x00\x00\x00", 6);
        body.append(char(name.size() >> 8)).append(char(name.size() & 0xff)).append(name);
        body.append("\x00\x00\x00\x00", 4);   // AMF0
        body.append(m_items);
        QByteArray out("\x00\xbf", 2);
        const quint32 length = qToBigEndian(quint32(body.size()));
        out.append(reinterpret_cast<const char *>(&length), 4);
        return out + body;
    }

private:
    void head(const QString &name, char marker)
    {
        const QByteArray utf8 = name.toUtf8();
        append16(quint16(utf8.size()));
        m_items.append(utf8);
        m_items.append(marker);
    }
    void append16(quint16 v)
    {
        const quint16 be = qToBigEndian(v);
        m_items.append(reinterpret_cast<const char *>(&be), 2);
    }
    void append64(quint64 v)
    {
        const quint64 be = qToBigEndian(v);
        m_items.append(reinterpret_cast<const char *>(&be), 8);
    }
    QByteArray m_items;
};

// One plug-in build in its folder: `bits` is "32" or "64".
void layPlugin(Machine &m, const QString &system, const QString &bits, bool wow)
{
    const QString dir = system + QStringLiteral("\\Macromed\\Flash");
    const QString plugin = dir + QStringLiteral("\\NPSWF%1_%2.dll").arg(bits, kFileVersion);
    const QString util = dir + QStringLiteral("\\FlashUtil%1_%2_Plugin.exe").arg(bits, kFileVersion);
    m.file(plugin, QByteArrayLiteral("MZ"));
    m.file(util, QByteArrayLiteral("MZ"));
    m.file(dir + QStringLiteral("\\flashplayer.xpt"), QByteArrayLiteral("XPCOM\nTypeLib\r\n\x1a"));
    m.file(dir + QStringLiteral("\\mms.cfg"), kMmsCfg);
    if (bits == QLatin1String("32")) {
        m.file(dir + QStringLiteral("\\FlashPlayerPlugin_%1.exe").arg(kFileVersion), QByteArrayLiteral("MZ"));
        m.file(dir + QStringLiteral("\\plugin.vch"), QByteArray(4, '\0'));
        m.file(dir + QStringLiteral("\\FlashPlayerUpdateService.exe"), QByteArrayLiteral("MZ"));
        m.file(system + QStringLiteral("\\FlashPlayerApp.exe"), QByteArrayLiteral("MZ"));
        m.file(system + QStringLiteral("\\FlashPlayerCPLApp.cpl"), QByteArrayLiteral("MZ"));
    }

    // The keys of the plug-in's own bitness: the 32-bit build writes through Wow6432Node.
    const auto set = [&m, wow](const QString &path, const QString &name, const QVariant &value) {
        if (wow)
            m.set32(path, name, value);
        else
            m.set64(path, name, value);
    };
    const QString player = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Macromedia\\FlashPlayerPlugin");
    set(player, QStringLiteral("PlayerPath"), plugin);
    set(player, QStringLiteral("Version"), kVersion);
    set(player, QStringLiteral("UninstallerPath"), QString());
    set(player, QStringLiteral("isPartner"), 1);
    set(player, QStringLiteral("isScriptDebugger"), 0);
    set(player, QStringLiteral("isESR"), 0);
    set(player, QStringLiteral("isMSI"), 0);
    const QString mozilla = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\MozillaPlugins\\@adobe.com/FlashPlayer");
    set(mozilla, QStringLiteral("Description"), QStringLiteral("Adobe Flash Player 12 Plugin"));
    set(mozilla, QStringLiteral("Path"), plugin);
    set(mozilla, QStringLiteral("ProductName"), QStringLiteral("Adobe Flash Player 12 Plugin"));
    set(mozilla, QStringLiteral("Vendor"), QStringLiteral("Adobe"));
    set(mozilla, QStringLiteral("Version"), kVersion);
    set(mozilla, QStringLiteral("XPTPath"), dir + QStringLiteral("\\flashplayer.xpt"));
    if (bits == QLatin1String("32")) {
        const QString uninstall = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\"
                                                 "Uninstall\\Adobe Flash Player Plugin");
        set(uninstall, QStringLiteral("DisplayName"), QStringLiteral("Adobe Flash Player 12 Plugin"));
        set(uninstall, QStringLiteral("DisplayVersion"), kVersion);
        set(uninstall, QStringLiteral("Publisher"), QStringLiteral("Adobe Systems Incorporated"));
        set(uninstall, QStringLiteral("DisplayIcon"), util);
        set(uninstall, QStringLiteral("UninstallString"), util + QStringLiteral(" -maintain plugin"));
        set(uninstall, QStringLiteral("URLInfoAbout"), QStringLiteral("http://www.adobe.com/"));
        set(uninstall, QStringLiteral("VersionMajor"), 12);
        set(uninstall, QStringLiteral("VersionMinor"), 0);
        set(uninstall, QStringLiteral("NoModify"), 1);
        set(uninstall, QStringLiteral("NoRepair"), 1);
        set(uninstall, QStringLiteral("EstimatedSize"), 17000);
    }
}

} // namespace

void layFlashPlayer(Machine &m)
{
    // On 64-bit Windows the 32-bit plug-in (Firefox's) lives in SysWOW64, the 64-bit one in
    // System32; each folder has its own mms.cfg.
    // The system folder as Windows names it (XP in lower case).
    const QString system = m.windows + (m.xp ? QStringLiteral("\\system32") : QStringLiteral("\\System32"));
    if (m.is64) {
        layPlugin(m, m.windows + QStringLiteral("\\SysWOW64"), QStringLiteral("32"), true);
        layPlugin(m, system, QStringLiteral("64"), false);
    } else {
        layPlugin(m, system, QStringLiteral("32"), false);
    }

    // Flash Player's own settings of the user, as it writes them on first use.
    const QString flash = m.appData + QStringLiteral("\\Macromedia\\Flash Player");
    const QString sys = flash + QStringLiteral("\\macromedia.com\\support\\flashplayer\\sys");
    Sol settings;
    settings.number(QStringLiteral("gain"), 50);
    settings.boolean(QStringLiteral("echosuppression"), false);
    settings.string(QStringLiteral("defaultmicrophone"), QString());
    settings.string(QStringLiteral("defaultcamera"), QString());
    settings.number(QStringLiteral("defaultklimit"), 100);
    settings.boolean(QStringLiteral("defaultalways"), false);
    settings.boolean(QStringLiteral("crossdomainAllow"), true);
    settings.boolean(QStringLiteral("crossdomainAlways"), true);
    settings.boolean(QStringLiteral("allowThirdPartyLSOAccess"), true);
    settings.emptyObject(QStringLiteral("trustedPaths"));
    settings.string(QStringLiteral("localSecPath"), QStringLiteral("global"));
    settings.number(QStringLiteral("localSecPathTime"), double(m.unixSeconds(60)) * 1000);
    settings.boolean(QStringLiteral("safefullscreen"), false);
    m.file(sys + QStringLiteral("\\Settings.sol"), settings.file(QStringLiteral("settings")));
    m.folder(flash + QStringLiteral("\\#SharedObjects"));
}

} // namespace detail
} // namespace fwmachine
