/*
 * Builds an emulated Windows machine in a folder. make() checks the profile, creates the system
 * root and points SystemRoot at it, so all later registry and file writes land there. It then lays
 * content through one detail::Machine in a fixed order: the Windows base, each chosen browser, the
 * default browser, and last the damage, which overwrites some base values. ensureDefaultMachine
 * builds the default machine once in a side folder and renames it into place, and accepts a
 * machine that another process finished first. parseBrowsers turns a comma list into browser bits.
 */
#include "tools/machine/machinemaker.h"

#include "tools/machine/machine_p.h"

#include "platform/knownfolders.h"
#include "platform/registry.h"
#include "platform/systemroot.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

namespace fwmachine {

using platform::SystemRoot;

// Every browser plus the damage: the contents ensureDefaultMachine uses.
Contents fullContents()
{
    Contents c;
    c.browsers = AllBrowsers;
    c.damage = true;
    return c;
}

// Names are trimmed and case-insensitive, and repeats add nothing. An unknown name, or an empty
// list (split yields one empty name), returns false and leaves *browsers unchanged.
bool parseBrowsers(const QString &list, int *browsers)
{
    int bits = 0;
    const QStringList names = list.split(QLatin1Char(','));
    for (const QString &raw : names) {
        const QString name = raw.trimmed().toLower();
        if (name == QLatin1String("ie"))
            bits |= InternetExplorer;
        else if (name == QLatin1String("chrome"))
            bits |= Chrome;
        else if (name == QLatin1String("firefox"))
            bits |= Firefox;
        else
            return false;
    }
    *browsers = bits;
    return bits != 0;
}

namespace detail {

namespace {

// %1 is filled with the protocol name, http or https.
const QString kUserChoice = QStringLiteral(
    "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\%1\\UserChoice");

} // namespace

// Lays the base Windows state: the user shell folders, the usual file associations, the Internet
// settings, and the protocol zone defaults in both views.
void layWindows(Machine &m)
{
    const QString shellFolders = QStringLiteral(
        "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders");
    const QList<QPair<QString, QString>> folders = platform::userShellFolderValues();
    for (const auto &f : folders)
        m.set64(shellFolders, f.first, f.second, true);

    // The associations every Windows ships, which hijackers like to take over.
    m.set64(kClasses + QStringLiteral(".exe"), QString(), QStringLiteral("exefile"));
    m.set64(kClasses + QStringLiteral(".exe"), QStringLiteral("Content Type"), QStringLiteral("application/x-msdownload"));
    m.set64(kClasses + QStringLiteral("exefile"), QString(), QStringLiteral("Application"));
    m.set64(kClasses + QStringLiteral("exefile\\shell\\open"), QStringLiteral("EditFlags"), QByteArray("\x00\x00\x00\x00", 4));
    // No arg() is applied, so "%1" and "%*" are stored literally, as the shell's placeholders.
    m.set64(kClasses + QStringLiteral("exefile\\shell\\open\\command"), QString(), QStringLiteral("\"%1\" %*"));
    m.set64(kClasses + QStringLiteral("exefile\\shell\\open\\command"), QStringLiteral("IsolatedCommand"), QStringLiteral("\"%1\" %*"));
    m.set64(kClasses + QStringLiteral(".lnk"), QString(), QStringLiteral("lnkfile"));
    m.set64(kClasses + QStringLiteral("lnkfile"), QString(), QStringLiteral("Shortcut"));
    m.set64(kClasses + QStringLiteral("lnkfile"), QStringLiteral("IsShortcut"), QString());
    m.set64(kClasses + QStringLiteral("lnkfile"), QStringLiteral("NeverShowExt"), QString());
    m.set64(kClasses + QStringLiteral(".url"), QString(), QStringLiteral("InternetShortcut"));
    m.set64(kClasses + QStringLiteral("InternetShortcut"), QString(), QStringLiteral("Internet Shortcut"));
    // arg() fills both %1 with the Windows folder, while %l is no number placeholder and stays as
    // text.
    m.set64(kClasses + QStringLiteral("InternetShortcut\\shell\\open\\command"), QString(),
            QStringLiteral("\"%1\\system32\\rundll32.exe\" \"%1\\system32\\ieframe.dll\",OpenURL %l").arg(m.windows));

    const QString internet = QStringLiteral(
        "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings");
    m.set64(internet, QStringLiteral("MigrateProxy"), 1);
    m.set64(internet, QStringLiteral("ProxyEnable"), 0);
    m.set64(internet, QStringLiteral("EnableHttp1_1"), 1);
    m.set64(internet, QStringLiteral("WarnonBadCertRecving"), 1);
    m.set64(internet, QStringLiteral("CertificateRevocation"), 1);
    m.set64(internet, QStringLiteral("WarnOnPostRedirect"), 1);

    struct Zone { const char *protocol; int zone; };
    // Each protocol default is written in both views by setBoth.
    static const Zone zones[] = {{"@ivt", 1}, {"file", 3}, {"ftp", 3}, {"http", 3}, {"https", 3},
                                 {"knownfolder", 0}, {"shell", 0}};
    for (const Zone &z : zones) {
        m.setBoth(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\"
                                 "Internet Settings\\ZoneMap\\ProtocolDefaults"),
                  QLatin1String(z.protocol), z.zone);
    }
}

void layWindowsDamage(Machine &m)
{
    // A "search helper" that starts with every program and every shortcut.
    const QString helperDir = platform::knownFolderPath(platform::CSIDL_COMMON_APPDATA, true)
        + QStringLiteral("\\SurfmaxSearch");
    const QString helper = helperDir + QStringLiteral("\\svcrun.exe");
    // The helper file holds only the bytes "MZ".
    m.file(helper, QByteArrayLiteral("MZ"));
    m.set64(kClasses + QStringLiteral("exefile\\shell\\open\\command"), QString(),
            QStringLiteral("\"%1\" \"%2\" %*").arg(helper, QStringLiteral("%1")));
    m.set64(kClasses + QStringLiteral(".lnk"), QString(), QStringLiteral("SurfmaxLink"));
    m.set64(kClasses + QStringLiteral("SurfmaxLink"), QString(), QStringLiteral("Shortcut"));
    m.set64(kClasses + QStringLiteral("SurfmaxLink\\shell\\open\\command"), QString(),
            QStringLiteral("\"%1\" /link \"%2\"").arg(helper, QStringLiteral("%1")));

    const QString internet = QStringLiteral(
        "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings");
    m.set64(internet, QStringLiteral("ProxyEnable"), 1);
    m.set64(internet, QStringLiteral("ProxyServer"), QStringLiteral("http=127.0.0.1:8877;https=127.0.0.1:8877"));
    m.set64(internet, QStringLiteral("ProxyOverride"), QStringLiteral("<local>"));
}

// Chrome wins if present, then Firefox, then Internet Explorer; with none of them nothing is
// written.
void layDefaultBrowser(Machine &m)
{
    // The user made the last browser installed the default one.
    QString progId, menuName, command;
    if (m.has(Chrome)) {
        progId = QStringLiteral("ChromeHTML");
        menuName = QStringLiteral("Google Chrome");
        command = QStringLiteral("\"%1\" -- \"%2\"").arg(chromeExe(m), QStringLiteral("%1"));
    } else if (m.has(Firefox)) {
        progId = QStringLiteral("FirefoxURL");
        menuName = firefoxMenuName(m);
        command = QStringLiteral("\"%1\" -osint -url \"%2\"").arg(firefoxExe(m), QStringLiteral("%1"));
    } else if (m.has(InternetExplorer)) {
        progId = QStringLiteral("IE.HTTP");
        menuName = QStringLiteral("IEXPLORE.EXE");
        command = QStringLiteral("\"%1\" %2").arg(ieExe(m), QStringLiteral("%1"));
    } else {
        return;
    }
    for (const char *protocol : {"http", "https"}) {
        const QString proto = QLatin1String(protocol);
        m.set64(kClasses + proto, QString(), proto == QLatin1String("http")
                    ? QStringLiteral("URL:HyperText Transfer Protocol")
                    : QStringLiteral("URL:HyperText Transfer Protocol with Privacy"));
        m.set64(kClasses + proto, QStringLiteral("URL Protocol"), QString());
        m.set64(kClasses + proto + QStringLiteral("\\shell\\open\\command"), QString(), command);
        // The UserChoice ProgId is written only when the machine is not XP.
        if (!m.xp)
            m.set64(kUserChoice.arg(proto), QStringLiteral("Progid"), progId);
    }
    m.setBoth(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Clients\\StartMenuInternet"), QString(), menuName);
    m.set64(QStringLiteral("HKEY_CURRENT_USER\\Software\\Clients\\StartMenuInternet"), QString(), menuName);
}

} // namespace detail

// Returns true with only the bare system root when there are no browsers and no damage; otherwise
// the laying steps run in order and m.error is checked once, after all of them.
bool make(const QString &root, const QString &profile, const Contents &contents, QString *error)
{
    const auto failed = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    // The profile name is matched without regard to case; a failure lists the known profiles.
    if (!SystemRoot::profiles().contains(profile, Qt::CaseInsensitive))
        return failed(QStringLiteral("unknown profile \"%1\" (one of %2)")
                          .arg(profile, SystemRoot::profiles().join(QLatin1String(", "))));
    if (!SystemRoot::create(root, profile))
        return failed(QStringLiteral("cannot make a machine in %1").arg(root));
    // From here on, registry and file writes in this process go to the new root.
    SystemRoot::setPath(root);
    if (contents.browsers == 0 && !contents.damage)
        return true;

    detail::Machine m(contents);
    detail::layWindows(m);
    if (m.has(InternetExplorer))
        detail::layInternetExplorer(m);
    if (m.has(Chrome))
        detail::layChrome(m);
    if (m.has(Firefox))
        detail::layFirefox(m);
    detail::layDefaultBrowser(m);
    if (contents.damage)
        detail::layWindowsDamage(m);
    if (!m.error.isEmpty())
        return failed(m.error);
    return true;
}

bool ensureDefaultMachine(QString *error)
{
    // A root chosen through the environment is used as it is, never built here.
    if (!qEnvironmentVariableIsEmpty("FIXWRIGHT_SYSROOT"))
        return true;
    const QString root = SystemRoot::environmentPath();
    // machine.ini marks a finished machine.
    if (QFileInfo::exists(root + QStringLiteral("/machine.ini")))
        return true;
    const QString parent = QFileInfo(root).absolutePath();
    if (!QDir().mkpath(parent)) {
        if (error)
            *error = QStringLiteral("cannot make %1").arg(parent);
        return false;
    }
    // The side folder is made in the same parent, so the rename below stays within one file
    // system.
    QTemporaryDir side(parent + QStringLiteral("/.sysroot-new-XXXXXX"));
    if (!side.isValid()) {
        if (error)
            *error = QStringLiteral("cannot make a folder in %1").arg(parent);
        return false;
    }
    // make() points SystemRoot at the side folder, which reset() then undoes.
    const bool made = make(side.path(), SystemRoot::defaultProfile(), fullContents(), error);
    // Nothing of the side folder may stay open once it has its final name.
    platform::Registry::closeStore();
    SystemRoot::reset();
    if (!made)
        return false;
    // An empty folder (left by a lock, say) is replaced; a machine another process finished
    // meanwhile wins, and the side folder goes.
    QDir().rmdir(root);
    if (::rename(QFile::encodeName(side.path()).constData(), QFile::encodeName(root).constData()) == 0) {
        // After a successful rename the side folder is the machine, so it must not be deleted.
        side.setAutoRemove(false);
        return true;
    }
    // The rename failed, but another process put a machine in place first: that one is used, and
    // the side folder is deleted.
    if (QFileInfo::exists(root + QStringLiteral("/machine.ini")))
        return true;
    if (error)
        *error = QStringLiteral("cannot move the new machine to %1").arg(root);
    return false;
}

} // namespace fwmachine
