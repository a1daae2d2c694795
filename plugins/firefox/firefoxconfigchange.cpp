#include "firefoxconfigchange.h"

#include "firefoxprofiles.h"
#include "profilemove.h"
#include "prefsjs.h"
#include "vulpinpaths.h"

#include "platform/fileops.h"
#include "platform/machinefiles.h"
#include "platform/knownfolders.h"
#include "platform/systemroot.h"
#include "platform/winpath.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QHash>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>

namespace {

const QLatin1String kProfilesIni("/profiles.ini");
const QLatin1String kProfilesBackup("/profiles_bak.ini");
const QLatin1String kInstallsIni("/installs.ini");
const QLatin1String kMoveRecord("/profiles_move.ini");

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

// The last bytes this program wrote to each preferences file, as the file then was. A file that
// still holds them is in the middle of one repair run (the items rewrite it one after another):
// its backup already holds the user's own file from before the run's first rewrite, and a later
// rewrite must not replace it with a half-repaired one. A file that anyone else changed since
// starts a new run.
struct OwnWrite {
    qint64 size = -1;
    QDateTime modified;
    QByteArray digest;
};

std::mutex g_ownWritesLock;
QHash<QString, OwnWrite> g_ownWrites;

QString ownWriteKey(const QString &path)
{
    return slashes(path).toCaseFolded();
}

QByteArray digestOf(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// Whether the file at `path`, read as `bytes`, is still what this program last wrote there.
bool holdsOwnWrite(const QString &path, const QByteArray &bytes)
{
    const platform::MachineEntry entry = platform::machineEntry(path);
    std::lock_guard<std::mutex> lock(g_ownWritesLock);
    const auto it = g_ownWrites.constFind(ownWriteKey(path));
    return it != g_ownWrites.constEnd() && entry.isFile() && entry.size == it->size
        && entry.modified == it->modified && it->digest == digestOf(bytes);
}

void rememberOwnWrite(const QString &path, const QByteArray &bytes)
{
    const platform::MachineEntry entry = platform::machineEntry(path);
    std::lock_guard<std::mutex> lock(g_ownWritesLock);
    if (entry.isFile())
        g_ownWrites.insert(ownWriteKey(path), OwnWrite{entry.size, entry.modified, digestOf(bytes)});
    else
        g_ownWrites.remove(ownWriteKey(path));
}

std::wstring pathList(const QString &path)
{
    std::wstring list = backslashes(path).toStdWString();
    list.push_back(L'\0');   // with the terminator of c_str(): the double zero of a path list
    return list;
}

// Removes a file (or a link, as the link) of ours; true when nothing is left at the path.
bool removeEntry(const QString &path)
{
    return platform::machineEntry(path).kind == platform::MachineEntry::Missing || platform::DeleteFileW(path);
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

profilemove::Observer &moveObserver()
{
    static profilemove::Observer observer;
    return observer;
}

void observe(profilemove::Step step, const QString &relativePath = QString())
{
    if (moveObserver())
        moveObserver()(step, relativePath);
}

// Copies the profile folder `from` to `to`, which does not exist yet, on another drive (or
// file system): links kept as links; the folder keeps its permissions and times; two names that
// differ only in case, one file on Windows, refuse it. The copy reaches the disk before anything
// names it (the tree copy flushes it); the original stays until profiles.ini names the copy. A
// failed copy removes only what it made: the original was never touched, so nothing is moved
// back into it, where a name differing only in case could replace a file.
bool copyProfileFolder(const QString &from, const QString &to)
{
    const auto onEntry = [](const QString &relativePath, bool) { observe(profilemove::Step::Entry, relativePath); };
    if (!platform::copyMachineTree(from, to, false, onEntry)) {
        deleteTree(to);
        return false;
    }
    return true;
}

// Whether the profile folder is one no move may carry off: a protected or known folder of the
// machine or one holding such a folder (the user's whole folder, AppData, a drive root), or the
// Firefox folder (with profiles.ini) or one holding it. Judged at real locations.
bool isGuardedProfileFolder(const QString &profileDir)
{
    if (platform::isProtectedOrKnownFolder(profileDir))
        return true;
    // Where either cannot be resolved (a link off the machine, a loop) nothing can be judged.
    const QString firefoxDir = FirefoxConfigChange::getFirefoxCfgIniFileDir();
    return platform::isSameOrInsideMachineFolder(firefoxDir, profileDir)
        || platform::GetLastError() != platform::ERROR_SUCCESS;
}

// Windows folder names compared as Windows does: either separator, any letter case.
QString folderKey(const QString &path)
{
    return slashes(path).toLower();
}

// Whether a profile group names `folder` (or, with `inside`, a folder inside it).
bool namesFolder(const firefoxprofiles::ProfilesIni &ini, const QString &folder, const QString &firefoxDir,
                 bool inside)
{
    const auto profiles = ini.groupValues(QStringLiteral("Profile"), QStringLiteral("Path"));
    for (const auto &profile : profiles) {
        const QString named = firefoxprofiles::profileFolder(ini, profile.first, firefoxDir);
        if (!named.isEmpty() && (inside ? !firefoxprofiles::relocatedFolder(named, folder, folder).isEmpty()
                                        : folderKey(named) == folderKey(folder)))
            return true;
    }
    return false;
}

// "installs.ini" keeps a copy of the installation groups, which a Firefox reading a
// "profiles.ini" without them takes back; it follows the moved profile too. Rewritten only
// when a group named it. Firefox reads the groups of "profiles.ini" first, so the moved profile
// is opened even when this copy could not be rewritten.
void updateInstallsIni(const QString &from, const QString &to, const QString &iniDir)
{
    const QString path = iniDir + kInstallsIni;
    firefoxprofiles::ProfilesIni installs;
    if (!platform::isMachineFile(path) || !installs.load(path))
        return;
    if (firefoxprofiles::relocateGroups(installs, from, to, iniDir, QString(), QString()))
        installs.save(path);
}

// The move record: which folder a move takes where. Written before anything is made and
// removed after the last step, so a run after an interruption knows what the last one left.
struct MoveRecord
{
    QString from;
    QString to;
    bool copy;   // a copy between two drives, else one rename
};

bool saveMoveRecord(const QString &iniDir, const MoveRecord &record)
{
    firefoxprofiles::ProfilesIni ini;
    ini.setValue(QStringLiteral("Move/From"), backslashes(record.from));
    ini.setValue(QStringLiteral("Move/To"), backslashes(record.to));
    ini.setValue(QStringLiteral("Move/Copy"), record.copy ? QStringLiteral("1") : QStringLiteral("0"));
    return ini.save(iniDir + kMoveRecord);
}

} // namespace

namespace profilemove {

void setObserver(const Observer &observer)
{
    moveObserver() = observer;
}

} // namespace profilemove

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
    if (!ini.load(dir + kProfilesIni))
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
    if (!ini.load(dir + kProfilesIni))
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
    QByteArray bytes;
    if (m_cfgFilePath.isEmpty() || !platform::readMachineFile(m_cfgFilePath, vulpin::kMaxPrefsFile, &bytes))
        return QString();
    return prefsjs::findValue(bytes, key);
}

int FirefoxConfigChange::getCfgItemsValue(QMap<QString, QString> &items)
{
    QByteArray bytes;
    if (m_cfgFilePath.isEmpty() || !platform::readMachineFile(m_cfgFilePath, vulpin::kMaxPrefsFile, &bytes))
        return 0;
    return prefsjs::findValues(bytes, items);
}

template <typename Edit>
bool FirefoxConfigChange::rewriteFile(Edit edit)
{
    QByteArray old;
    if (m_cfgFilePath.isEmpty() || !platform::readMachineFile(m_cfgFilePath, vulpin::kMaxPrefsFile, &old))
        return false;
    // The backup first: when it cannot be written, nothing has changed yet. The old one goes
    // before: a link planted under its name is removed as the link, never written through.
    // Within one run the backup made before its first rewrite stays: it holds the user's file.
    // It is the user's as prefs.js is (owner, group, mode): no one else reads it.
    const QString backup = backupPathOf(m_cfgFilePath);
    if (!holdsOwnWrite(m_cfgFilePath, old) || !platform::isMachineFile(backup)) {
        if (platform::machineEntry(backup).kind != platform::MachineEntry::Missing && !platform::DeleteFileW(backup))
            return false;
        if (!platform::writeMachineFile(backup, old, m_cfgFilePath))
            return false;
    }
    const QByteArray edited = edit(old);
    if (!platform::writeMachineFile(m_cfgFilePath, edited))
        return false;
    rememberOwnWrite(m_cfgFilePath, edited);
    return true;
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

bool FirefoxConfigChange::removeUserJsPrefs(const QStringList &keys)
{
    const QString profile = getFirefoxCfgDir();
    if (profile.isEmpty())
        return true;
    const QString path = profile + QStringLiteral("/user.js");
    if (platform::machineEntry(path).kind == platform::MachineEntry::Missing)
        return true;
    // Only a regular file is read: a link (replaced by the rewrite, its lines still read by
    // Firefox wherever it leads), a FIFO or anything else answers failure.
    QByteArray old;
    if (!platform::readMachineFile(path, vulpin::kMaxPrefsFile, &old))
        return false;
    const QByteArray kept = prefsjs::withoutPrefs(old, keys);
    return kept == old || platform::writeMachineFile(path, kept);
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
    // Refused when either cannot be resolved, as when the new folder lies in the profile.
    return !platform::isSameOrInsideMachineFolder(newDir, profile)
        && platform::GetLastError() == platform::ERROR_SUCCESS;
}

bool FirefoxConfigChange::resumeInterruptedMove(QString *finishedAt)
{
    const QString iniDir = getFirefoxCfgIniFileDir();
    if (iniDir.isEmpty())
        return true;
    const QString recordPath = iniDir + kMoveRecord;
    if (platform::machineEntry(recordPath).kind == platform::MachineEntry::Missing)
        return true;
    const QString iniHost = iniDir + kProfilesIni;
    firefoxprofiles::ProfilesIni record;
    firefoxprofiles::ProfilesIni profiles;
    if (!profiles.load(iniHost))
        return false;   // nothing can be judged: the record stays for a later run
    const bool readable = platform::isMachineFile(recordPath) && record.load(recordPath);
    const QString from = slashes(platform::withoutTrailingSeparators(record.value(QStringLiteral("Move/From")).toString()));
    const QString to = slashes(platform::withoutTrailingSeparators(record.value(QStringLiteral("Move/To")).toString()));
    // Only a record as a move writes it is acted on: two profile folders of the same name. A
    // record naming anything else names nothing a move made, and is dropped untouched.
    const bool usable = readable && firefoxprofiles::isUsableProfileFolder(from)
        && firefoxprofiles::isUsableProfileFolder(to) && folderKey(from) != folderKey(to)
        && folderKey(platform::lastPathComponent(from)) == folderKey(platform::lastPathComponent(to));
    if (usable) {
        const auto isFolder = [](const QString &path) { return platform::isMachineFolder(path); };
        const bool copy = record.value(QStringLiteral("Move/Copy")).toString() == QLatin1String("1");
        bool fromNamed = namesFolder(profiles, from, iniDir, false);
        bool toNamed = namesFolder(profiles, to, iniDir, true);
        if (fromNamed && !toNamed) {
            if (isFolder(to) && (!copy || !isFolder(from))) {
                // Renamed, not yet named: the profile is whole in its new place. Whatever
                // stands at the old place now is not the move's and stays.
                if (firefoxprofiles::relocateGroups(profiles, from, to, iniDir, QStringLiteral("Profile"),
                                                    QStringLiteral("Install"))
                    && !profiles.save(iniHost))
                    return false;
                fromNamed = false;
                toNamed = true;
            } else if (copy && isFolder(from) && isFolder(to) && !isGuardedProfileFolder(to)) {
                // A copy that was never named: the profile is whole in its old place.
                if (!deleteTree(to))
                    return false;
            }
        }
        if (toNamed && !fromNamed) {
            // Named in its new place: what the move had left to do.
            updateInstallsIni(from, to, iniDir);
            if (copy && isFolder(from) && !namesFolder(profiles, from, iniDir, true)
                && !isGuardedProfileFolder(from) && !deleteTree(from))
                return false;
            if (finishedAt)
                *finishedAt = to;
        }
    }
    removeEntry(iniDir + kProfilesBackup);
    return removeEntry(recordPath);
}

bool FirefoxConfigChange::changeFirefoxCfgDir(const QString &folder)
{
    // "D:\FF\", "D:\a\..\FF" and "D:\FF" are one folder, and profiles.ini gets its plain form: a
    // profile folder with "." or ".." in it is not taken as one when read back. A root keeps
    // its separator (and is refused).
    const QString newDir = platform::withoutTrailingSeparators(
        platform::isAbsoluteWindowsPath(folder) ? platform::getFullPathName(folder) : folder);
    // What an interrupted move left is finished or undone first. One that ends where this move
    // was to go has done what is asked.
    QString finishedAt;
    if (!resumeInterruptedMove(&finishedAt))
        return false;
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
        return !finishedAt.isEmpty() && folderKey(finishedAt) == folderKey(target);
    if (!isValidNewCfgDir(newDir) || isGuardedProfileFolder(oldDir))
        return false;
    // The profile must be there to be moved, and nothing may already stand in its new place:
    // the shell would merge into it and replace files of the same name.
    if (!platform::isMachineFolder(oldDir))
        return false;
    if (platform::machineEntry(target).kind != platform::MachineEntry::Missing)
        return false;

    const QString iniDir = getFirefoxCfgIniFileDir();
    const QString ini = iniDir + kProfilesIni;
    const QString backup = iniDir + kProfilesBackup;
    const QString record = iniDir + kMoveRecord;
    firefoxprofiles::ProfilesIni settings;
    if (!settings.load(ini))
        return false;
    // Every group living in the folder follows it; one that reaches it through a link could
    // not, and would be left naming a folder that is gone.
    const auto profiles = settings.groupValues(QStringLiteral("Profile"), QStringLiteral("Path"));
    for (const auto &profile : profiles) {
        const QString other = firefoxprofiles::profileFolder(settings, profile.first, iniDir);
        if (!other.isEmpty() && platform::isSameOrInsideMachineFolder(other, oldDir)
            && firefoxprofiles::relocatedFolder(other, oldDir, target).isEmpty())
            return false;
    }
    firefoxprofiles::relocateGroups(settings, oldDir, target, iniDir, QStringLiteral("Profile"), QStringLiteral("Install"));

    QByteArray iniBytes;
    if (!removeEntry(backup) || !platform::readMachineFile(ini, vulpin::kMaxSmallFile, &iniBytes)
        || !platform::writeMachineFile(backup, iniBytes))
        return false;
    if (!saveMoveRecord(iniDir, MoveRecord{oldDir, target, false})) {
        removeEntry(backup);
        removeEntry(record);
        return false;
    }
    const auto finish = [&](bool ok) {
        removeEntry(backup);
        removeEntry(record);
        return ok;
    };

    // profiles.ini names a complete profile at every instant: the old folder until the new one
    // is whole and on the disk, then the new one, in one atomic write. The old folder goes last.
    // On one drive the platform's rename moves it (keeping the folder's protection rules); the
    // record tells a later run that nothing at the old place is then the move's to remove.
    if (!vulpin::createFolder(newDir))
        return finish(false);
    bool copied = false;
    if (!platform::MoveFileExW(oldDir, target, 0)) {
        if (platform::GetLastError() != platform::ERROR_NOT_SAME_DEVICE
            || !saveMoveRecord(iniDir, MoveRecord{oldDir, target, true}) || !copyProfileFolder(oldDir, target))
            return finish(false);
        copied = true;
    }
    observe(profilemove::Step::Placed);
    if (!settings.save(ini)) {
        // Written atomically: profiles.ini still names the old place, where the profile goes
        // back. When even that fails the record stays, and the next run finishes the move.
        const bool back = copied ? deleteTree(target) : platform::MoveFileExW(target, oldDir, 0);
        return back ? finish(false) : false;
    }
    updateInstallsIni(oldDir, target, iniDir);
    observe(profilemove::Step::Switched);
    // The profile is complete in its new place: what cannot be removed of the old one stays
    // there as a leftover, it does not undo the move.
    if (copied)
        deleteTree(oldDir);
    observe(profilemove::Step::SourceRemoved);
    return finish(true);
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
