#include "userdatadir.h"

#include "chromesettings.h"
#include "chromeuser.h"
#include "folderops.h"
#include "junctionpoint.h"
#include "repairitemuserdatadirsetswidget.h"

#include "platform/fileops.h"
#include "platform/junction.h"
#include "platform/knownfolders.h"
#include "platform/treecopy.h"
#include "platform/winpath.h"
#include "shell/languagetranslator.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

#include <cerrno>


using platform::toHost;

namespace ns_repair {

namespace {

const QString kToDirKey = QStringLiteral("UserDataDir/ToDir");
constexpr std::uint32_t kMoveFlags = platform::MOVEFILE_REPLACE_EXISTING | platform::MOVEFILE_WRITE_THROUGH;

typedef std::function<void(const QString &)> ProgressFunc;

// The junction at a profile path as the move sees it: `n` as readJunctionTarget answered it
// (above 0: there is a junction) and its text; `complete` when the text is all `n` characters.
struct LinkText
{
    int n = 0;
    QString text;
    bool complete = false;
};

LinkText readLink(const QString &path)
{
    // A target longer than the usual buffer is read whole rather than acted on as half a name.
    LinkText link;
    link.n = readWholeJunctionTarget(path, &link.text);
    link.complete = link.n > 0 && link.text.size() == link.n;
    return link;
}

bool makeJunction(const QString &dir, const QString &target)
{
    return createJunction(dir.toStdWString().c_str(), target.toStdWString().c_str());
}

bool removeJunction(const QString &dir)
{
    return deleteJunction(dir.toStdWString().c_str());
}

bool isFolder(const QString &path)
{
    return QFileInfo(toHost(path)).isDir();
}

// The folder with all its parents. A path on a drive the machine does not have cannot be made,
// as on Windows.
bool createPath(const QString &path)
{
    const QString host = toHost(path);
    if (QFileInfo(host).isDir())
        return true;
    if (path.size() >= 2 && path.at(1) == QLatin1Char(':')
        && !QFileInfo(toHost(path.left(2) + QLatin1Char('\\'))).isDir())
        return false;
    return QDir().mkpath(host);
}

// Whether the profile can be copied to `newPath`: not into itself, not through a junction that
// would send the copy elsewhere, and not over anything that is already there.
bool targetCanTake(const QString &newPath, const QString &dataPath)
{
    const QString host = toHost(newPath);
    const QFileInfo info(host);
    if (info.isSymLink())
        return false;
    if (info.exists()) {
        if (!info.isDir())
            return false;
        if (!QDir(host).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
            return false;
    }
    const QString target = platform::realHostPath(newPath);
    const QString data = platform::realHostPath(dataPath);
    return !target.isEmpty() && !data.isEmpty() && !platform::isSameOrInsideHost(target, data);
}

// Whether the folder `dataPath` holds the profile folder itself: the user-data folder or one
// above it, which a junction can name as well. Moving it would carry off Chrome's whole folder
// (Local State, the other profiles) or more.
bool holdsProfileFolder(const QString &dataPath, const QString &profilePath)
{
    const QString parent = platform::realHostPath(profilePath.left(profilePath.lastIndexOf(QLatin1Char('\\')) + 1));
    const QString data = platform::realHostPath(dataPath);
    return parent.isEmpty() || data.isEmpty() || platform::isSameOrInsideHost(parent, data);
}

int moveProfile(const QString &profilePath, const QString &newPath, const LinkText &link,
                const ProgressFunc &progress)
{
    if (newPath.isEmpty())
        return UserDataDir::MoveFailed;

    QString dataPath = profilePath;
    const bool hadLink = link.n > 0;
    if (hadLink) {
        // A junction whose target could not be read whole stays as it is.
        if (!link.complete)
            return UserDataDir::ReadLinkFailed;
        if (link.text.endsWith(newPath, Qt::CaseInsensitive)
            || link.text.endsWith(newPath + QLatin1Char('\\'), Qt::CaseInsensitive)) {
            createPath(newPath);
            return UserDataDir::Moved;
        }
        const int colon = link.text.indexOf(QLatin1Char(':'));
        if (colon <= 0)
            return UserDataDir::ReadLinkFailed;
        dataPath = platform::withoutTrailingSeparators(link.text.mid(colon - 1));
        // Only a folder of the profile's own name holds this profile (as our moves leave it:
        // "...\Fwt_Chrome_UserData\<profile>"); a junction to anything else (Documents, a sibling
        // profile) would carry that off and delete it from its place. The name follows a
        // backslash: in the junction's NT path a '/' is part of a name, never a separator.
        if (!dataPath.endsWith(QLatin1Char('\\') + platform::lastPathComponent(profilePath), Qt::CaseInsensitive)
            || holdsProfileFolder(dataPath, profilePath))
            return UserDataDir::MoveFailed;
    }

    // Everything that can be checked is checked before anything changes. The data folder is
    // renamed, copied and deleted: never a protected or known folder of the machine (a junction
    // "Default" to the default user's folder) nor one holding such a folder.
    if (platform::isProtectedOrKnownFolder(dataPath))
        return UserDataDir::MoveFailed;
    // A junction whose target is gone holds no data: nothing is made at its target, only the
    // new folder and the junction to it.
    struct stat dataSt;
    const bool dataMissing = hadLink && ::lstat(QFile::encodeName(toHost(dataPath)).constData(), &dataSt) != 0
        && errno == ENOENT;
    if (hadLink && !dataMissing && !isFolder(dataPath))
        return UserDataDir::MoveFailed;
    if (!targetCanTake(newPath, dataPath))
        return UserDataDir::MoveFailed;
    const bool newPathExisted = isFolder(newPath);
    if (!createPath(newPath))
        return UserDataDir::MoveFailed;

    if (hadLink && !removeJunction(profilePath))
        return UserDataDir::DeleteLinkFailed;
    // From here on every failure puts back the old junction, so Chrome finds its profile again.
    const auto restoreLink = [&]() {
        if (hadLink)
            makeJunction(profilePath, link.text);
    };

    if (dataMissing) {
        // The old junction left an empty folder at the profile path.
        if (!makeJunction(profilePath, newPath)) {
            restoreLink();
            if (!newPathExisted)
                deleteDir(newPath.toStdWString());
            return UserDataDir::CreateLinkFailed;
        }
        return UserDataDir::Moved;
    }

    const QString backup = dataPath
        + QDateTime::currentDateTime().toString(QStringLiteral("-yyyy-MM-dd-hh-mm-ss")) + QLatin1String(".tmp");
    if (!platform::MoveFileExW(dataPath, backup, kMoveFlags)) {
        restoreLink();
        return UserDataDir::BackupFailed;
    }

    // The original goes back under its name; only then is the copy (all ours: the target was
    // empty) removed. When the rename back fails, both stay.
    const auto putBack = [&]() {
        if (!platform::MoveFileExW(backup, dataPath, kMoveFlags))
            return;
        restoreLink();
        deleteDir(newPath.toStdWString());
        if (newPathExisted)
            createPath(newPath);
    };

    // Nothing of the profile shows to others while it is copied; the folder then takes the
    // profile folder's own permissions and times. The copy must have reached the disk before
    // anything leads to it and the original goes.
    const bool copied = ::chmod(QFile::encodeName(toHost(newPath)).constData(), S_IRWXU) == 0
        && copyDir(backup, newPath, true, [&](const QString &path, bool isFolder) {
               if (!isFolder)
                   progress(path);
           })
        && platform::copyHostFolderAttributes(toHost(backup), toHost(newPath))
        && platform::syncHostFileSystem(toHost(newPath));
    if (!copied) {
        putBack();
        return UserDataDir::MoveFailed;
    }

    createPath(profilePath);
    if (!makeJunction(profilePath, newPath)) {
        // The profile path was made again as an empty folder; it must go before the original
        // can take its name back. A folder that is no longer empty is left alone.
        if (!hadLink)
            QDir().rmdir(toHost(profilePath));
        putBack();
        return UserDataDir::CreateLinkFailed;
    }

    deleteDir(backup.toStdWString());
    return UserDataDir::Moved;
}

// Without a usable target: keeps a junction whose target folder exists or can be made again,
// removes one that leads nowhere.
int checkLink(const QString &profilePath, const LinkText &link)
{
    if (link.n <= 0)
        return UserDataDir::IncorrectDirectory;
    if (link.complete) {
        const int colon = link.text.indexOf(QLatin1Char(':'));
        if (colon <= 0) {
            removeJunction(profilePath);
            return UserDataDir::ReadLinkFailed;
        }
        const QString dataPath = link.text.mid(colon - 1);
        if (isFolder(dataPath) || createPath(dataPath))
            return UserDataDir::IncorrectDirectory;
    }
    return removeJunction(profilePath) ? UserDataDir::IncorrectDirectory : UserDataDir::DeleteLinkFailed;
}

} // namespace

UserDataDir::UserDataDir() : RepairItemHasUser(L"UserDataDir", false) {}

QString UserDataDir::description()
{
    return tr("Move User Data Directory");
}

QString UserDataDir::tips()
{
    return tr("Move your user data to another directory to free up disk space of C:");
}

QWidget *UserDataDir::itemSetsWidget(QWidget *parent)
{
    const auto self = std::dynamic_pointer_cast<UserDataDir>(shared_from_this());
    return self ? new RepairItemUserDataDirSetsWidget(self, parent) : nullptr;
}

bool UserDataDir::hasSetting() const
{
    return true;
}

QString UserDataDir::errorString(int code)
{
    switch (code) {
    case ReadLinkFailed: return tr("Failed to read original links");
    case DeleteLinkFailed: return tr("Failed to delete original links");
    case BackupFailed: return tr("Failed to backup files");
    case CreateLinkFailed: return tr("Failed to create new links");
    case MoveFailed: return tr("Failed to move data");
    case Moved: return QString();
    case InvalidUser: return tr("Invalid User");
    case DirectoryNotSet: return tr("Directory not set");
    case IncorrectDirectory: return tr("Incorrect Directory");
    case CleanBackupError: return tr("Clean backup error");
    case MoveDataFailed: return tr("Failed to move data");
    default: return RepairItemHasUser::errorString(code);
    }
}

QString UserDataDir::toDirectory() const
{
    std::lock_guard<std::recursive_mutex> lock(_dataLock);
    return m_toDirectory;
}

void UserDataDir::setToDirectory(const QString &value)
{
    if (!storeToDirectory(value))
        return;
    ChromeSettings::setValue(kToDirKey, value);
    emit toDirectoryChanged(value);
}

bool UserDataDir::storeToDirectory(const QString &value)
{
    std::lock_guard<std::recursive_mutex> lock(_dataLock);
    if (m_toDirectory == value)
        return false;
    m_toDirectory = value;
    return true;
}

bool UserDataDir::isUsableTarget(const QString &target)
{
    return target.size() >= 2 && target.at(1) == QLatin1Char(':');
}

QString UserDataDir::newPathFor(const QString &target, const QString &folder)
{
    // Resolved first on its own, so "D:" keeps meaning the current folder of drive D.
    const QString base = platform::getFullPathName(target);
    if (base.isEmpty())
        return QString();
    return platform::joinWindowsPath(base, QStringLiteral("Fwt_Chrome_UserData\\") + folder);
}

bool UserDataDir::init()
{
    setToDirectory(ChromeSettings::value(kToDirKey, QString()).toString());
    return true;
}

int UserDataDir::doRepair(std::shared_ptr<BrowserUser> user, const DetailFunc &detail)
{
    const auto chromeUser = std::dynamic_pointer_cast<ChromeUser>(user);
    if (!chromeUser)
        return InvalidUser;
    QString fmt;
    {
        std::lock_guard<std::recursive_mutex> lock(LanguageTranslator::instance()->mutex());
        fmt = tr("Move File: %1");
    }
    const QString to = toDirectory();
    const QString profilePath = QStringLiteral("%1\\%2")
                                    .arg(defaultChromeUserDataDir(), chromeUser->folderName())
                                    .replace(QLatin1Char('/'), QLatin1Char('\\'));
    const LinkText link = readLink(profilePath);
    // A link that reads as no junction leads outside the machine's drives: nothing is moved
    // through it, copied from behind it or removed.
    if (link.n <= 0 && platform::isReparsePoint(profilePath))
        return ReadLinkFailed;
    if (!isUsableTarget(to))
        return checkLink(profilePath, link);
    const QString newPath = newPathFor(to, chromeUser->folderName());
    return moveProfile(profilePath, newPath, link, [&](const QString &path) {
        if (detail)
            detail(fmt.arg(QFileInfo(path).completeBaseName()));
    });
}

} // namespace ns_repair
