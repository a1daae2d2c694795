#include "firefoxconfigchange.h"

#include "firefoxprofiles.h"
#include "prefsjs.h"
#include "vulpinpaths.h"

#include "platform/fileops.h"
#include "platform/knownfolders.h"
#include "platform/savefile.h"
#include "platform/systemroot.h"
#include "platform/treecopy.h"
#include "platform/winpath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <string>

using platform::toHost;

namespace {

const QLatin1String kProfilesIni("/profiles.ini");
const QLatin1String kProfilesBackup("/profiles_bak.ini");
const QLatin1String kInstallsIni("/installs.ini");

QString slashes(QString path)
{
    return path.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

QString backslashes(QString path)
{
    return path.replace(QLatin1Char('/'), QLatin1Char('\\'));
}

// "<folder>/<base>_molvane_back.<suffix>": base up to the first '.', suffix after the last.
QString backupPathOf(const QString &path)
{
    const int cut = qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    const QString folder = cut < 0 ? QStringLiteral(".") : path.left(cut);
    const QString file = path.mid(cut + 1);
    const QString base = file.section(QLatin1Char('.'), 0, 0);
    const QString suffix = file.contains(QLatin1Char('.')) ? file.section(QLatin1Char('.'), -1) : QString();
    return QStringLiteral("%1/%2_molvane_back.%3").arg(folder, base, suffix);
}

std::wstring pathList(const QString &path)
{
    std::wstring list = backslashes(path).toStdWString();
    list.push_back(L'\0');   // with the terminator of c_str(): the double zero of a path list
    return list;
}

// Removes a Windows path with everything in it; links inside are removed as links.
bool deleteTree(const QString &path)
{
    const std::wstring list = pathList(path);
    platform::SHFILEOPSTRUCTW op;
    op.wFunc = platform::FO_DELETE;
    op.pFrom = list.c_str();
    op.fFlags = platform::FOF_SILENT | platform::FOF_NOCONFIRMATION;
    return platform::SHFileOperationW(&op) == 0;
}

// Moves the profile folder `from` to `to`, which does not exist yet. On one drive that is the
// platform's rename, which keeps the folder's protection rules. Across two drives (or file
// systems) it is a copy (links kept as links; the folder keeps its permissions and times; two
// names that differ only in case, one file on Windows, refuse it) that reaches the disk before
// the original is removed. A failed copy removes only what it made: the original was never
// touched, so nothing is moved back into it, where a name differing only in case could replace
// a file.
bool moveProfileFolder(const QString &from, const QString &to)
{
    if (platform::MoveFileExW(from, to, 0))
        return true;
    if (platform::GetLastError() != platform::ERROR_NOT_SAME_DEVICE)
        return false;
    const QString target = toHost(to);
    if (!platform::copyHostTree(toHost(from), target, false) || !platform::syncHostFileSystem(target)) {
        deleteTree(to);
        return false;
    }
    // The profile is complete in its new place: what cannot be removed of the old one stays
    // there as a leftover, it does not undo the move.
    deleteTree(from);
    return true;
}

// Whether the profile folder is one no move may carry off: a protected or known folder of the
// machine or one holding such a folder (the user's whole folder, AppData, a drive root), or the
// Firefox folder (with profiles.ini) or one holding it. Judged at real locations.
bool isGuardedProfileFolder(const QString &profileDir)
{
    if (platform::isProtectedOrKnownFolder(profileDir))
        return true;
    const QString profile = platform::realHostPath(profileDir);
    const QString firefox = platform::realHostPath(FirefoxConfigChange::getFirefoxCfgIniFileDir());
    return profile.isEmpty() || firefox.isEmpty() || platform::isSameOrInsideHost(firefox, profile);
}

// "installs.ini" keeps a copy of the installation groups, which a Firefox reading a
// "profiles.ini" without them takes back; it follows the moved profile too. Rewritten only
// when a group named it. Firefox reads the groups of "profiles.ini" first, so the moved profile
// is opened even when this copy could not be rewritten.
void updateInstallsIni(const QString &oldDir, const QString &pathValue, const QString &iniDir)
{
    const QString host = toHost(iniDir + kInstallsIni);
    firefoxprofiles::ProfilesIni installs;
    if (!QFileInfo(host).isFile() || !installs.load(host))
        return;
    if (firefoxprofiles::repointInstallDefaults(installs, QString(), oldDir, pathValue, iniDir))
        installs.save(host);
}

} // namespace

FirefoxConfigChange::FirefoxConfigChange(QString cfgFilePath, QObject *parent)
    : QObject(parent)
    , m_cfgFilePath(cfgFilePath.isEmpty() ? getDefaultConfigFilePath() : cfgFilePath)
{
}

FirefoxConfigChange::~FirefoxConfigChange() = default;

QString FirefoxConfigChange::getFirefoxCfgIniFileDir()
{
    const QString appData = platform::knownFolderPath(platform::CSIDL_APPDATA, true);
    if (appData.isEmpty())
        return QString();
    return slashes(appData + QStringLiteral("\\Mozilla\\Firefox"));
}

QString FirefoxConfigChange::getValidProfileString()
{
    const QString dir = getFirefoxCfgIniFileDir();
    if (dir.isEmpty())
        return QString();
    firefoxprofiles::ProfilesIni ini;
    if (!ini.load(toHost(dir + kProfilesIni)))
        return QString();
    return firefoxprofiles::validProfileGroup(ini, dir);
}

QString FirefoxConfigChange::getFirefoxCfgDir()
{
    const QString group = getValidProfileString();
    if (group.isEmpty())
        return QString();
    const QString dir = getFirefoxCfgIniFileDir();
    firefoxprofiles::ProfilesIni ini;
    if (!ini.load(toHost(dir + kProfilesIni)))
        return QString();
    return firefoxprofiles::profileFolder(ini, group, dir);
}

QString FirefoxConfigChange::getDefaultConfigFilePath()
{
    const QString dir = getFirefoxCfgDir();
    return dir.isEmpty() ? QString() : dir + QStringLiteral("/prefs.js");
}

QString FirefoxConfigChange::getFirefoxCacheDir()
{
    const QString local = platform::knownFolderPath(platform::CSIDL_LOCAL_APPDATA, true);
    if (local.isEmpty())
        return QString();
    return slashes(local + QStringLiteral("\\Mozilla\\Firefox\\Profiles"));
}

QString FirefoxConfigChange::getCfgItemValue(const QString &key)
{
    if (m_cfgFilePath.isEmpty())
        return QString();
    QFile file(toHost(m_cfgFilePath));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return prefsjs::findValue(file.readAll(), key);
}

int FirefoxConfigChange::getCfgItemsValue(QMap<QString, QString> &items)
{
    if (m_cfgFilePath.isEmpty())
        return 0;
    QFile file(toHost(m_cfgFilePath));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return prefsjs::findValues(file.readAll(), items);
}

template <typename Edit>
bool FirefoxConfigChange::rewriteFile(Edit edit)
{
    if (m_cfgFilePath.isEmpty())
        return false;
    const QString host = toHost(m_cfgFilePath);
    if (!QFileInfo(host).isFile())
        return false;
    QFile file(host);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray old = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    file.close();
    // The backup first: when it cannot be written, nothing has changed yet. The old one goes
    // before: a link planted under its name is removed as the link, never written through.
    const QString backup = toHost(backupPathOf(m_cfgFilePath));
    const QFileInfo backupInfo(backup);
    if ((backupInfo.exists() || backupInfo.isSymLink()) && !QFile::remove(backup))
        return false;
    if (!platform::saveFileAtomically(backup, old))
        return false;
    return platform::saveFileAtomically(host, edit(old));
}

bool FirefoxConfigChange::setCfgItemsValue(QMap<QString, QString> &items)
{
    return rewriteFile([&items](const QByteArray &old) { return prefsjs::rewrite(old, items); });
}

bool FirefoxConfigChange::insertItemToCfgFile(QString anchorKey, QPair<QString, QString> &item)
{
    return rewriteFile([&](const QByteArray &old) {
        return prefsjs::insertAfter(old, anchorKey, item.first, item.second);
    });
}

void FirefoxConfigChange::setCfgFilePath(const QString &path)
{
    m_cfgFilePath = path;
}

bool FirefoxConfigChange::isValidNewCfgDir(const QString &newDir)
{
    if (newDir.trimmed().isEmpty() || !vulpin::hasValidNames(newDir))
        return false;
    if (!platform::isAbsoluteWindowsPath(newDir) || platform::getFullPathName(newDir).isEmpty())
        return false;
    const QString profile = getFirefoxCfgDir();
    if (profile.isEmpty())
        return true;
    const QString oldReal = platform::realHostPath(profile);
    const QString newReal = platform::realHostPath(newDir);
    if (oldReal.isEmpty() || newReal.isEmpty())
        return false;
    return !platform::isSameOrInsideHost(newReal, oldReal);
}

bool FirefoxConfigChange::changeFirefoxCfgDir(const QString &folder)
{
    // "D:\FF\", "D:\a\..\FF" and "D:\FF" are one folder, and profiles.ini gets its plain form: a
    // profile folder with "." or ".." in it is not taken as one when read back. A root keeps
    // its separator (and is refused).
    const QString newDir = platform::withoutTrailingSeparators(
        platform::isAbsoluteWindowsPath(folder) ? platform::getFullPathName(folder) : folder);
    const QString group = getValidProfileString();
    if (group.isEmpty())
        return false;
    QString oldDir = getFirefoxCfgDir();
    if (oldDir.isEmpty())
        return false;
    const QString name = platform::lastPathComponent(oldDir);
    // "D:\" + name is "D:\<name>": a root as the new folder takes the profile right below it.
    const QString target = slashes(platform::joinWindowsPath(newDir, name));
    oldDir = slashes(oldDir);
    if (target.compare(oldDir, Qt::CaseInsensitive) == 0)
        return false;
    if (!isValidNewCfgDir(newDir) || isGuardedProfileFolder(oldDir))
        return false;
    // The profile must be there to be moved, and nothing may already stand in its new place:
    // the shell would merge into it and replace files of the same name.
    const QFileInfo oldInfo(toHost(oldDir));
    if (!oldInfo.isDir())
        return false;
    if (QFileInfo::exists(toHost(target)) || QFileInfo(toHost(target)).isSymLink())
        return false;

    const QString pathValue = backslashes(target);
    const QString iniDir = getFirefoxCfgIniFileDir();
    const QString ini = toHost(iniDir + kProfilesIni);
    const QString backup = toHost(iniDir + kProfilesBackup);

    QFile::remove(backup);
    if (!QFile::copy(ini, backup))
        return false;
    firefoxprofiles::ProfilesIni settings;
    if (!settings.load(ini))
        return false;   // the backup stays, as a trace of the refused opening
    settings.setValue(group + QStringLiteral("/Path"), pathValue);
    settings.setValue(group + QStringLiteral("/IsRelative"), QStringLiteral("0"));
    // Firefox opens the profile its installation's group names, matched to "Path" as written:
    // the groups that named the moved profile follow it, in the same write (and roll-back).
    firefoxprofiles::repointInstallDefaults(settings, QStringLiteral("Install"), oldDir, pathValue, iniDir);
    if (!settings.save(ini)) {
        // Written atomically: a failed write left the file as it was.
        QFile::remove(backup);
        return false;
    }

    bool ok = vulpin::createFolder(newDir) && moveProfileFolder(oldDir, target);
    if (!ok) {
        // A failed move left the profile where it was. One atomic rename puts the old file
        // back; the backup stays when even that fails.
        if (!platform::MoveFileExW(iniDir + kProfilesBackup, iniDir + kProfilesIni,
                                   platform::MOVEFILE_REPLACE_EXISTING))
            return false;
    }
    QFile::remove(backup);
    if (ok)
        updateInstallsIni(oldDir, pathValue, iniDir);
    return ok;
}

bool FirefoxConfigChange::clearFirefoxCache()
{
    const QString profile = getFirefoxCfgDir();
    const QString root = getFirefoxCacheDir();
    if (profile.isEmpty() || root.isEmpty())
        return false;
    const QString name = platform::lastPathComponent(profile);
    if (name.isEmpty())
        return false;
    return deleteTree(root + QLatin1Char('\\') + name);
}

bool FirefoxConfigChange::changeFirefoxDownloadDir(const QString &dir)
{
    QString value = backslashes(dir);
    value.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    value = QLatin1Char('"') + value + QLatin1Char('"');
    QMap<QString, QString> items;
    items.insert(QStringLiteral("browser.download.dir"), value);
    items.insert(QStringLiteral("browser.download.useDownloadDir"), QStringLiteral("true"));
    FirefoxConfigChange change;
    return change.setCfgItemsValue(items);
}
