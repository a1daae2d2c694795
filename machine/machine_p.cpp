/*
 * Implements the Machine that every browser's part writes through. The constructor reads the
 * emulated Windows version and folder paths. The writers put registry values, folders, files,
 * shortcuts and SQLite databases into the system root. Each writer reports a failure through
 * fail() and returns normally, so a part runs to its end and make() inspects error once
 * afterwards. The time helpers count days back from the fixed now in each browser's units.
 * registerStartMenuClient writes one browser's StartMenuInternet and Default Programs
 * registration.
 */
#include "machine/machine_p.h"

#include "platform/knownfolders.h"
#include "platform/shelllink.h"
#include "platform/systemroot.h"
#include "platform/winpath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

namespace fwmachine {
namespace detail {

using platform::Registry;

Machine::Machine(const Contents &c)
    : contents(c)
{
    using platform::SystemRoot;
    is64 = SystemRoot::is64BitWindows();
    // A missing Windows/Major or Windows/Minor falls back to 6 and 1, which sets neither xp nor
    // win8 (6 < 6 is false, and 1 >= 2 is false).
    const int major = SystemRoot::machineValue(QStringLiteral("Windows/Major"), 6).toInt();
    const int minor = SystemRoot::machineValue(QStringLiteral("Windows/Minor"), 1).toInt();
    xp = major < 6;
    // Windows 8 means 6.2 or above, so 6.3 and 10.0 set win8 and 6.1 does not.
    win8 = major > 6 || (major == 6 && minor >= 2);
    const auto folderOf = [](int csidl) { return platform::knownFolderPath(csidl, true); };
    // On 64-bit Windows the native Program Files path is a fixed string. Otherwise it comes from
    // the known-folder helper, like programFiles32.
    programFiles = is64 ? QStringLiteral("C:\\Program Files") : folderOf(platform::CSIDL_PROGRAM_FILES);
    programFiles32 = folderOf(platform::CSIDL_PROGRAM_FILESX86);
    windows = folderOf(platform::CSIDL_WINDOWS);
    appData = folderOf(platform::CSIDL_APPDATA);
    localAppData = folderOf(platform::CSIDL_LOCAL_APPDATA);
    userProfile = folderOf(platform::CSIDL_PROFILE);
    desktop = folderOf(platform::CSIDL_DESKTOPDIRECTORY);
    commonDesktop = folderOf(platform::CSIDL_COMMON_DESKTOPDIRECTORY);
    programs = folderOf(platform::CSIDL_PROGRAMS);
    commonPrograms = folderOf(platform::CSIDL_COMMON_PROGRAMS);
    // Quick Launch and the pinned taskbar have no folder id here, so they are built from appData.
    // pinnedTaskbar depends on quickLaunch being set first.
    quickLaunch = appData + QStringLiteral("\\Microsoft\\Internet Explorer\\Quick Launch");
    pinnedTaskbar = quickLaunch + QStringLiteral("\\User Pinned\\TaskBar");
    favorites = folderOf(platform::CSIDL_FAVORITES);
    history = folderOf(platform::CSIDL_HISTORY);
    cookies = folderOf(platform::CSIDL_COOKIES);
    // Every daysAgo passed to the time helpers counts back from this single instant.
    now = QDateTime(QDate(2014, 3, 5), QTime(9, 30), Qt::UTC);
}

void Machine::fail(const QString &what)
{
    // An empty error means nothing has failed so far, which is exactly what make() tests.
    if (error.isEmpty())
        error = what;
}

// Shared by set32 and set64. Any result other than ERROR_SUCCESS becomes a message joining the key
// path and value name. For example, path ...\Internet Settings with name ProxyEnable gives "cannot
// write ...\Internet Settings\ProxyEnable".
static void setIn(Machine &m, const QString &path, const QString &name, const QVariant &value,
                  View view, bool expandable)
{
    if (Registry::setValue(path, name, value, view, expandable) != platform::ERROR_SUCCESS)
        m.fail(QStringLiteral("cannot write %1\\%2").arg(path, name));
}

void Machine::set32(const QString &path, const QString &name, const QVariant &value, bool expandable)
{
    setIn(*this, path, name, value, Registry::View32, expandable);
}

void Machine::set64(const QString &path, const QString &name, const QVariant &value, bool expandable)
{
    setIn(*this, path, name, value, Registry::View64, expandable);
}

// The 64-bit view is always written. The 32-bit view is added only on 64-bit Windows, where it is
// a separate place.
void Machine::setBoth(const QString &path, const QString &name, const QVariant &value, bool expandable)
{
    set64(path, name, value, expandable);
    if (is64)
        set32(path, name, value, expandable);
}

void Machine::removeTree(const QString &path, View view)
{
    const platform::LONG r = Registry::deleteTree(path, view);
    // A tree that is already absent counts as removed, so removing it twice does not fail.
    if (r != platform::ERROR_SUCCESS && r != platform::ERROR_FILE_NOT_FOUND)
        fail(QStringLiteral("cannot delete %1").arg(path));
}

void Machine::folder(const QString &windowsPath)
{
    // The path is given in Windows form and mapped to the host by toHost. mkpath also succeeds
    // when the folder already exists.
    if (!QDir().mkpath(platform::toHost(windowsPath)))
        fail(QStringLiteral("cannot make %1").arg(windowsPath));
}

void Machine::file(const QString &windowsPath, const QByteArray &data)
{
    const QString host = platform::toHost(windowsPath);
    QDir().mkpath(QFileInfo(host).absolutePath());
    QFile f(host);
    // Truncate replaces an existing file. A short write fails just like a failed open, and a
    // parent folder that could not be made shows up here as the open failing.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size())
        fail(QStringLiteral("cannot write %1").arg(windowsPath));
}

void Machine::link(const QString &windowsPath, const QString &target, const QString &arguments,
                   const QString &description)
{
    QDir().mkpath(QFileInfo(platform::toHost(windowsPath)).absolutePath());
    platform::ShellLink lnk;
    lnk.setPath(target);
    lnk.setArguments(arguments);
    lnk.setDescription(description);
    // The working directory is everything before the target's last backslash, so C:\A\b.exe gives
    // C:\A. With no backslash, lastIndexOf gives -1 and left(-1) returns the whole target.
    lnk.setWorkingDirectory(target.left(target.lastIndexOf(QLatin1Char('\\'))));
    lnk.setIconLocation(target, 0);
    if (!lnk.save(windowsPath))
        fail(QStringLiteral("cannot write %1").arg(windowsPath));
}

void Machine::database(const QString &windowsPath, const QStringList &statements)
{
    const QString host = platform::toHost(windowsPath);
    QDir().mkpath(QFileInfo(host).absolutePath());
    // Removing first means the statements always run against a new, empty database rather than one
    // keeping earlier tables.
    QFile::remove(host);
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(host).constData(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        // sqlite3_open_v2 may return a handle even when it fails, so the handle is closed here as
        // well. Closing a null handle does nothing.
        sqlite3_close(db);
        fail(QStringLiteral("cannot make %1").arg(windowsPath));
        return;
    }
    // The statements run as one transaction: ["CREATE TABLE t(a)", "INSERT INTO t VALUES(1)"]
    // becomes "BEGIN;\nCREATE TABLE t(a);\nINSERT INTO t VALUES(1);\nCOMMIT;".
    const QByteArray script = (QStringLiteral("BEGIN;\n") + statements.join(QStringLiteral(";\n"))
                               + QStringLiteral(";\nCOMMIT;")).toUtf8();
    char *message = nullptr;
    // sqlite3_exec stops at the first failing statement, before COMMIT. The message it allocates
    // is copied into the error and then released with sqlite3_free.
    if (sqlite3_exec(db, script.constData(), nullptr, nullptr, &message) != SQLITE_OK) {
        fail(QStringLiteral("cannot fill %1: %2").arg(windowsPath, QString::fromUtf8(message)));
        sqlite3_free(message);
    }
    sqlite3_close(db);
}

qint64 Machine::unixSeconds(int daysAgo) const
{
    // now is UTC, so there are no daylight-saving shifts: unixSeconds(1) is exactly 86400 less
    // than unixSeconds(0).
    return now.addDays(-daysAgo).toSecsSinceEpoch();
}

qint64 Machine::unixMicros(int daysAgo) const
{
    return unixSeconds(daysAgo) * 1000000;
}

// The epoch offset is added before scaling, so unixSeconds 0 would give 11644473600000000.
qint64 Machine::windowsMicros(int daysAgo) const
{
    // 1601-01-01 to 1970-01-01.
    return (unixSeconds(daysAgo) + 11644473600LL) * 1000000;
}

QString sqlText(const QString &text)
{
    // Each single quote is doubled and the result is wrapped in quotes, so it's becomes 'it''s'.
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

void registerStartMenuClient(Machine &m, const StartMenuClient &c)
{
    const QString menu = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Clients\\StartMenuInternet\\") + c.key;
    m.set32(menu, QString(), c.displayName);
    // Both icon values name the program's first icon as "exe,0". The open command quotes the
    // program, so a path with spaces stays one argument.
    m.set32(menu + QStringLiteral("\\DefaultIcon"), QString(), c.exe + QStringLiteral(",0"));
    m.set32(menu + QStringLiteral("\\shell\\open\\command"), QString(), QLatin1Char('"') + c.exe + QLatin1Char('"'));
    // Each pair makes shell\<first>\command with the second member as its default value. A verb
    // named open would overwrite the command written just above.
    for (const auto &verb : c.extraVerbs)
        m.set32(menu + QStringLiteral("\\shell\\%1\\command").arg(verb.first), QString(), verb.second);
    const QString info = menu + QStringLiteral("\\InstallInfo");
    m.set32(info, QStringLiteral("ReinstallCommand"), c.reinstallCommand);
    m.set32(info, QStringLiteral("HideIconsCommand"), c.hideIconsCommand);
    m.set32(info, QStringLiteral("ShowIconsCommand"), c.showIconsCommand);
    m.set32(info, QStringLiteral("IconsVisible"), 1);
    const QString caps = menu + QStringLiteral("\\Capabilities");
    m.set32(caps, QStringLiteral("ApplicationName"), c.applicationName);
    m.set32(caps, QStringLiteral("ApplicationIcon"), c.exe + QStringLiteral(",0"));
    m.set32(caps, QStringLiteral("ApplicationDescription"), c.applicationDescription);
    // The five web-page extensions always map to htmlProgId, whatever protocols are listed.
    for (const char *ext : {".htm", ".html", ".shtml", ".xht", ".xhtml"})
        m.set32(caps + QStringLiteral("\\FileAssociations"), QLatin1String(ext), c.htmlProgId);
    m.set32(caps + QStringLiteral("\\StartMenu"), QStringLiteral("StartMenuInternet"), c.key);
    for (const QString &protocol : c.protocols)
        m.set32(caps + QStringLiteral("\\URLAssociations"), protocol, c.urlProgId);
    // The RegisteredApplications entry is skipped on XP, but the Capabilities keys above are still
    // written. It names the Capabilities key by a path under SOFTWARE, not by a view.
    if (!m.xp) {
        m.set64(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\RegisteredApplications"), c.registeredName,
                QStringLiteral("Software\\Clients\\StartMenuInternet\\%1\\Capabilities").arg(c.key));
    }
}

} // namespace detail
} // namespace fwmachine
