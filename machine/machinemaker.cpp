/*
 * Builds an emulated Windows machine in a folder and, on first use, puts a default one in place.
 * make() first checks the profile and creates the root marked unfinished. It then makes that root
 * active and lays Windows, the chosen browsers, Flash, the default browser and finally the damage
 * through one Machine. The root is marked finished only if no write failed. ensureDefaultMachine()
 * makes the machine in a locked side folder beside the default root and renames it into place.
 * Locks taken with flock let concurrent first starts clear abandoned side folders and wait for
 * each other. Because the lay functions write the same keys, their order in make() decides which
 * values remain.
 */
#include "machine/machinemaker.h"

#include "machine/machine_p.h"

#include "platform/knownfolders.h"
#include "platform/registry.h"
#include "platform/systemroot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace fwmachine {

using platform::SystemRoot;

Contents fullContents()
{
    Contents c;
    // firefoxCurrent keeps its default of false.
    c.browsers = AllBrowsers;
    c.damage = true;
    c.flash = true;
    return c;
}

// Every comma-separated name must be known. One unknown or blank entry rejects the whole list and
// leaves *browsers untouched; an empty string splits into one blank name and so also fails. "ie,
// Chrome" gives 0x1 | 0x2 = 3. Repeated names are harmless because the bits are ORed.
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

// %1 is filled with http or https by layDefaultBrowser.
const QString kUserChoice = QStringLiteral(
    "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\%1\\UserChoice");

} // namespace

void layWindows(Machine &m)
{
    const QString shellFolders = QStringLiteral(
        "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders");
    // User shell folder values are stored as expandable strings, the last argument being true.
    const QList<QPair<QString, QString>> folders = platform::userShellFolderValues();
    for (const auto &f : folders)
        m.set64(shellFolders, f.first, f.second, true);

    // The associations every Windows ships, which hijackers like to take over.
    m.set64(kClasses + QStringLiteral(".exe"), QString(), QStringLiteral("exefile"));
    m.set64(kClasses + QStringLiteral(".exe"), QStringLiteral("Content Type"), QStringLiteral("application/x-msdownload"));
    m.set64(kClasses + QStringLiteral("exefile"), QString(), QStringLiteral("Application"));
    // EditFlags is written as a four-byte binary value, not as a number.
    m.set64(kClasses + QStringLiteral("exefile\\shell\\open"), QStringLiteral("EditFlags"), QByteArray("\x00\x00\x00\x00", 4));
    // %1 and %* are stored literally, with no arg applied. The shell fills them with the program
    // and its arguments when a file is run.
    m.set64(kClasses + QStringLiteral("exefile\\shell\\open\\command"), QString(), QStringLiteral("\"%1\" %*"));
    m.set64(kClasses + QStringLiteral("exefile\\shell\\open\\command"), QStringLiteral("IsolatedCommand"), QStringLiteral("\"%1\" %*"));
    m.set64(kClasses + QStringLiteral(".lnk"), QString(), QStringLiteral("lnkfile"));
    m.set64(kClasses + QStringLiteral("lnkfile"), QString(), QStringLiteral("Shortcut"));
    // IsShortcut and NeverShowExt are written with empty values; what matters is that they exist.
    m.set64(kClasses + QStringLiteral("lnkfile"), QStringLiteral("IsShortcut"), QString());
    m.set64(kClasses + QStringLiteral("lnkfile"), QStringLiteral("NeverShowExt"), QString());
    m.set64(kClasses + QStringLiteral(".url"), QString(), QStringLiteral("InternetShortcut"));
    m.set64(kClasses + QStringLiteral("InternetShortcut"), QString(), QStringLiteral("Internet Shortcut"));
    // arg replaces both %1 with the Windows folder, while %l is not a numbered placeholder and
    // stays for the shell.
    m.set64(kClasses + QStringLiteral("InternetShortcut\\shell\\open\\command"), QString(),
            QStringLiteral("\"%1\\system32\\rundll32.exe\" \"%1\\system32\\ieframe.dll\",OpenURL %l").arg(m.windows));

    const QString internet = QStringLiteral(
        "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings");
    m.set64(internet, QStringLiteral("MigrateProxy"), 1);
    // These are the stock values. layWindowsDamage runs later in make() and sets ProxyEnable to 1.
    m.set64(internet, QStringLiteral("ProxyEnable"), 0);
    m.set64(internet, QStringLiteral("EnableHttp1_1"), 1);
    m.set64(internet, QStringLiteral("WarnonBadCertRecving"), 1);
    m.set64(internet, QStringLiteral("CertificateRevocation"), 1);
    m.set64(internet, QStringLiteral("WarnOnPostRedirect"), 1);

    struct Zone { const char *protocol; int zone; };
    static const Zone zones[] = {{"@ivt", 1}, {"file", 3}, {"ftp", 3}, {"http", 3}, {"https", 3},
                                 {"knownfolder", 0}, {"shell", 0}};
    for (const Zone &z : zones) {
        // Each protocol's zone goes into both registry views.
        m.setBoth(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\"
                                 "Internet Settings\\ZoneMap\\ProtocolDefaults"),
                  QLatin1String(z.protocol), z.zone);
    }
}

// Runs last in make(), so its writes replace the .exe and .lnk associations and the proxy setting
// that layWindows laid.
void layWindowsDamage(Machine &m)
{
    // A "search helper" that starts with every program and every shortcut.
    const QString helperDir = platform::knownFolderPath(platform::CSIDL_COMMON_APPDATA, true)
        + QStringLiteral("\\SurfmaxSearch");
    const QString helper = helperDir + QStringLiteral("\\svcrun.exe");
    m.file(helper, QByteArrayLiteral("MZ"));
    // The inner arg puts %1 back, so the stored command reads "<helper>" "%1" %*. The helper is
    // therefore started with the program being opened as its argument.
    m.set64(kClasses + QStringLiteral("exefile\\shell\\open\\command"), QString(),
            QStringLiteral("\"%1\" \"%2\" %*").arg(helper, QStringLiteral("%1")));
    // .lnk now points at a new class. The lnkfile class stays in place but is no longer named by
    // the extension.
    m.set64(kClasses + QStringLiteral(".lnk"), QString(), QStringLiteral("SurfmaxLink"));
    m.set64(kClasses + QStringLiteral("SurfmaxLink"), QString(), QStringLiteral("Shortcut"));
    m.set64(kClasses + QStringLiteral("SurfmaxLink\\shell\\open\\command"), QString(),
            QStringLiteral("\"%1\" /link \"%2\"").arg(helper, QStringLiteral("%1")));

    const QString internet = QStringLiteral(
        "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings");
    m.set64(internet, QStringLiteral("ProxyEnable"), 1);
    m.set64(internet, QStringLiteral("ProxyServer"), QStringLiteral("http=127.0.0.1:8877;https=127.0.0.1:8877"));
    // Both schemes go to the same local address and port. <local> keeps local names off the proxy.
    m.set64(internet, QStringLiteral("ProxyOverride"), QStringLiteral("<local>"));
}

void layDefaultBrowser(Machine &m)
{
    // The user made the last browser installed the default one.
    QString progId, menuName, command;
    // Chrome is chosen over Firefox, and Firefox over Internet Explorer. With none of them laid,
    // nothing is written.
    if (m.has(Chrome)) {
        progId = QStringLiteral("ChromeHTML");
        menuName = QStringLiteral("Google Chrome");
        // arg restores %1, so the stored command reads "<chrome>" -- "%1".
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
        // On XP the per-user UserChoice ProgID is not written, only the class command.
        if (!m.xp)
            m.set64(kUserChoice.arg(proto), QStringLiteral("Progid"), progId);
    }
    // The machine-wide choice goes into both views, and the per-user choice into
    // HKEY_CURRENT_USER.
    m.setBoth(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Clients\\StartMenuInternet"), QString(), menuName);
    m.set64(QStringLiteral("HKEY_CURRENT_USER\\Software\\Clients\\StartMenuInternet"), QString(), menuName);
}

} // namespace detail

bool make(const QString &root, const QString &profile, const Contents &contents, QString *error)
{
    // Writes *error only when a pointer was given, and always returns false, so each failure path
    // is a single return.
    const auto failed = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    // Profile names are compared without regard to case.
    if (!SystemRoot::profiles().contains(profile, Qt::CaseInsensitive))
        return failed(QStringLiteral("unknown profile \"%1\" (one of %2)")
                          .arg(profile, SystemRoot::profiles().join(QLatin1String(", "))));
    // Unfinished until everything is laid: a maker that dies leaves no machine anyone takes as
    // made.
    if (!SystemRoot::create(root, profile, SystemRoot::Unfinished))
        return failed(QStringLiteral("cannot make a machine in %1").arg(root));
    // From here the new root stays active for this process, even if a later step fails.
    SystemRoot::setPath(root);
    const auto finished = [&]() {
        // A successful finish() returns true. Otherwise the || falls through to failed(), which
        // returns false.
        return SystemRoot::finish(root) || failed(QStringLiteral("cannot finish the machine in %1").arg(root));
    };
    // With neither browsers nor damage, the bare machine from create() is finished as it is. flash
    // alone does not count, since Flash is laid only with Firefox.
    if (contents.browsers == 0 && !contents.damage)
        return finished();

    detail::Machine m(contents);
    // Windows is laid first, then the browsers, Flash after Firefox, and the default browser that
    // names their programs. Damage comes last so that it overwrites earlier values.
    detail::layWindows(m);
    if (m.has(InternetExplorer))
        detail::layInternetExplorer(m);
    if (m.has(Chrome))
        detail::layChrome(m);
    if (m.has(Firefox))
        detail::layFirefox(m);
    if (m.has(Firefox) && contents.flash)
        detail::layFlashPlayer(m);
    detail::layDefaultBrowser(m);
    if (contents.damage)
        detail::layWindowsDamage(m);
    // On any failed write, finished() is never reached, so the root stays marked unfinished.
    if (!m.error.isEmpty())
        return failed(m.error);
    return finished();
}

namespace {

// QTemporaryDir appends six random characters to this prefix, and removeAbandonedSideFolders finds
// side folders by the prefix.
const char kSidePrefix[] = ".sysroot-new-";

// An open descriptor with an exclusive flock, closed (and so unlocked) when it goes.
class Flock {
public:
    Flock(const QString &path, int openFlags, bool wait)
    {
        // O_NOFOLLOW refuses a symbolic link as the last path component. O_CLOEXEC keeps the
        // descriptor out of child processes.
        m_fd = ::open(QFile::encodeName(path).constData(), openFlags | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (m_fd < 0)
            return;
        int rc;
        // Retries when a signal interrupts the wait. When wait is false, LOCK_NB makes a lock held
        // elsewhere fail at once.
        while ((rc = ::flock(m_fd, LOCK_EX | (wait ? 0 : LOCK_NB))) != 0 && errno == EINTR) {
        }
        // Any other failure closes the descriptor, so held() is false whether the open or the lock
        // failed.
        if (rc != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~Flock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Flock(const Flock &) = delete;
    Flock &operator=(const Flock &) = delete;
    bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// Side folders of first starts that were killed before they finished: a maker holds a lock on its
// side folder for as long as it works, so one that can be locked is abandoned. The caller holds
// the lock of the folder they are in, under which every maker makes and locks its side folder,
// so none is seen between its creation and its maker's lock.
void removeAbandonedSideFolders(const QString &parent)
{
    // NoSymLinks leaves out links carrying the prefix, so only real directories are probed and
    // removed.
    const QStringList names = QDir(parent).entryList({QLatin1String(kSidePrefix) + QLatin1Char('*')},
                                                     QDir::Dirs | QDir::Hidden | QDir::NoSymLinks
                                                         | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        const QString side = parent + QLatin1Char('/') + name;
        // The probe succeeds only when no maker holds the folder, and it keeps the lock until
        // removeRecursively has finished.
        const Flock probe(side, O_RDONLY | O_DIRECTORY, false);
        if (probe.held())
            QDir(side).removeRecursively();
    }
}

// A default root that holds an unfinished machine goes aside under a new name, kept for whoever
// wants to look into it, so that a whole machine can take its place.
bool moveAside(const QString &root, QString *aside)
{
    // Tries root-unfinished-1 through -999 and takes the first name that neither exists nor is a
    // link. exists() follows links, so isSymLink catches one that points nowhere. A failed rename
    // is returned at once rather than trying the next name.
    for (int n = 1; n < 1000; ++n) {
        *aside = root + QStringLiteral("-unfinished-%1").arg(n);
        if (QFileInfo::exists(*aside) || QFileInfo(*aside).isSymLink())
            continue;
        return ::rename(QFile::encodeName(root).constData(), QFile::encodeName(*aside).constData()) == 0;
    }
    return false;
}

} // namespace

bool ensureDefaultMachine(QString *error)
{
    // An explicit FIXWRIGHT_SYSROOT means a root was chosen elsewhere, so no default is made.
    if (!qEnvironmentVariableIsEmpty("FIXWRIGHT_SYSROOT"))
        return true;
    const QString root = SystemRoot::environmentPath();
    if (SystemRoot::isMade(root))
        return true;
    const auto failed = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    // The side folder is made in the root's own parent, so the final rename stays within one file
    // system.
    const QString parent = QFileInfo(root).absolutePath();
    if (!QDir().mkpath(parent))
        return failed(QStringLiteral("cannot make %1").arg(parent));

    std::unique_ptr<QTemporaryDir> side;
    std::unique_ptr<Flock> making;
    {
        // Blocks until no other first start holds the parent. The lock is released at the closing
        // brace, by which time the side folder's own lock, making, is held. making stays held
        // through make() and the rename.
        const Flock sides(parent, O_RDONLY | O_DIRECTORY, true);
        removeAbandonedSideFolders(parent);
        side = std::make_unique<QTemporaryDir>(parent + QLatin1Char('/') + QLatin1String(kSidePrefix)
                                               + QStringLiteral("XXXXXX"));
        if (!side->isValid())
            return failed(QStringLiteral("cannot make a folder in %1").arg(parent));
        making = std::make_unique<Flock>(side->path(), O_RDONLY | O_DIRECTORY, true);
    }
    // The side folder is the active root while it is made. On failure, the QTemporaryDir deletes
    // it when side goes out of scope, after making's lock has been released.
    const bool made = make(side->path(), SystemRoot::defaultProfile(), fullContents(), error);
    // Nothing of the side folder may stay open once it has its final name.
    platform::Registry::closeStore();
    SystemRoot::reset();
    if (!made)
        return false;
    // A machine another process finished meanwhile wins, and the side folder goes. An unfinished
    // one is never taken for a machine: it goes aside. An empty folder (left by a lock, say) is
    // replaced.
    if (SystemRoot::isMade(root))
        return true;
    // A bare machine that another process is making in place (under the root's lock) is
    // waited for, not taken for an unfinished one.
    if (QFileInfo::exists(root + QStringLiteral("/.machine.lock"))) {
        // Blocks until the maker working in place releases the root's lock, then checks again. If
        // the root is still not made, this process goes on.
        const Flock rootLock(root + QStringLiteral("/.machine.lock"), O_RDWR, true);
        if (SystemRoot::isMade(root))
            return true;
    }
    // A root that is neither made nor vacant holds an unfinished machine. If moving it aside
    // fails, another process may have finished or cleared it meanwhile, so both states are checked
    // again before giving up.
    if (!SystemRoot::isVacant(root)) {
        QString aside;
        if (moveAside(root, &aside))
            std::fprintf(stderr, "Fixwright: %s held an unfinished machine; it was moved to %s and a new "
                                 "machine takes its place\n", qPrintable(root), qPrintable(aside));
        else if (SystemRoot::isMade(root))
            return true;
        else if (!SystemRoot::isVacant(root))
            return failed(QStringLiteral("%1 holds an unfinished machine that cannot be moved aside").arg(root));
    }
    // A vacant root may still hold a lock file or be an empty folder. Both are cleared because
    // rename cannot replace a non-empty directory.
    QFile::remove(root + QStringLiteral("/.machine.lock"));
    QDir().rmdir(root);
    if (::rename(QFile::encodeName(side->path()).constData(), QFile::encodeName(root).constData()) == 0) {
        // After the rename the folder is the root, so side must no longer delete it.
        side->setAutoRemove(false);
        return true;
    }
    // Losing the rename to another process that left a made machine at the root still counts as
    // success.
    if (SystemRoot::isMade(root))
        return true;
    return failed(QStringLiteral("cannot move the new machine to %1").arg(root));
}

} // namespace fwmachine
