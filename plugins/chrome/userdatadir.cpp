#include "userdatadir.h"

#include "chromesettings.h"
#include "chromeuser.h"
#include "folderops.h"
#include "junctionpoint.h"
#include "repairitemuserdatadirsetswidget.h"

#include "platform/fileops.h"
#include "platform/junction.h"
#include "platform/knownfolders.h"
#include "platform/machinefiles.h"
#include "platform/winpath.h"
#include "shell/languagetranslator.h"

#include <QDateTime>
#include <QRegularExpression>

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

// A real folder, not a link to one.
bool isFolder(const QString &path)
{
    return platform::isMachineFolder(path);
}

// The folder with all its parents. A path on a drive the machine does not have cannot be made,
// as on Windows.
bool createPath(const QString &path)
{
    return platform::createMachineFolder(path);
}

// The file name without its last suffix ("000003" for "000003.log"), as the progress shows it.
QString withoutLastSuffix(const QString &name)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

bool isEmptyFolder(const QString &path)
{
    QList<platform::MachineEntry> entries;
    return isFolder(path) && platform::listMachineFolder(path, 1, &entries) && entries.isEmpty();
}

// Whether the profile can be copied to `newPath`: not into itself, not through a junction that
// would send the copy elsewhere, and not over anything that is already there.
bool targetCanTake(const QString &newPath, const QString &dataPath)
{
    const platform::MachineEntry entry = platform::machineEntry(newPath);
    if (entry.kind != platform::MachineEntry::Missing && !isEmptyFolder(newPath))
        return false;
    // Judged where links lead; a path that leads nowhere on the machine cannot take it either.
    return !platform::isSameOrInsideMachineFolder(newPath, dataPath) && platform::GetLastError() == platform::ERROR_SUCCESS;
}

// Whether the folder `dataPath` holds the profile folder itself: the user-data folder or one
// above it, which a junction can name as well. Moving it would carry off Chrome's whole folder
// (Local State, the other profiles) or more.
bool holdsProfileFolder(const QString &dataPath, const QString &profilePath)
{
    // What cannot be judged counts as holding it.
    const QString parent = profilePath.left(profilePath.lastIndexOf(QLatin1Char('\\')) + 1);
    return platform::isSameOrInsideMachineFolder(parent, dataPath) || platform::GetLastError() != platform::ERROR_SUCCESS;
}

const QString kPendingGroup = QStringLiteral("UserDataDir/Moving/");

// The folder that has to be made first so that `path` exists (the highest missing one), or an
// empty string when `path` is already there.
QString firstMissingFolder(const QString &path)
{
    QString missing;
    for (QString p = path; p.size() > 3 && platform::machineEntry(p).kind == platform::MachineEntry::Missing;
         p = p.left(p.lastIndexOf(QLatin1Char('\\'))))
        missing = p;
    return missing;
}

// Removes the copy at `newPath` and the folders the move made for it ("Fwt_Chrome_UserData" and
// above, down from `madeFrom`) as far as they are empty; a target that existed empty stays.
void removeCopy(const QString &newPath, const QString &madeFrom)
{
    deleteDir(newPath.toStdWString());
    if (madeFrom.isEmpty()) {
        createPath(newPath);
        return;
    }
    for (QString p = newPath.left(newPath.lastIndexOf(QLatin1Char('\\')));
         p.size() >= madeFrom.size() && platform::RemoveDirectoryW(p);
         p = p.left(p.lastIndexOf(QLatin1Char('\\')))) {
    }
}

bool leadsTo(const LinkText &link, const QString &path)
{
    return link.complete
        && (link.text.endsWith(path, Qt::CaseInsensitive)
            || link.text.endsWith(path + QLatin1Char('\\'), Qt::CaseInsensitive));
}

int moveProfile(const QString &folder, const QString &profilePath, const QString &newPath, const LinkText &link,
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
        if (leadsTo(link, newPath)) {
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
    const bool dataMissing = hadLink && platform::machineEntry(dataPath).kind == platform::MachineEntry::Missing
        && (platform::GetLastError() == platform::ERROR_FILE_NOT_FOUND
            || platform::GetLastError() == platform::ERROR_PATH_NOT_FOUND);
    if (hadLink && !dataMissing && !isFolder(dataPath))
        return UserDataDir::MoveFailed;
    if (!targetCanTake(newPath, dataPath))
        return UserDataDir::MoveFailed;
    const QString madeFrom = firstMissingFolder(newPath);
    if (!createPath(newPath)) {
        if (!madeFrom.isEmpty())
            removeCopy(newPath, madeFrom);
        return UserDataDir::MoveFailed;
    }

    if (dataMissing) {
        // Re-aiming a junction is one step: Chrome finds the old link or the new one.
        if (!makeJunction(profilePath, newPath)) {
            removeCopy(newPath, madeFrom);
            return UserDataDir::CreateLinkFailed;
        }
        return UserDataDir::Moved;
    }

    // Chrome must find a complete profile at every instant: the data stays where Chrome reads
    // it until a complete copy sits at the new path, and the profile path then changes over to
    // it. The record lets a run after a cut-off one finish or undo what that one left.
    const QString backup = dataPath
        + QDateTime::currentDateTime().toString(QStringLiteral("-yyyy-MM-dd-hh-mm-ss")) + QLatin1String(".tmp");
    const PendingMove pending{newPath, dataPath, backup, madeFrom, hadLink};
    pending.save(folder);
    const auto undo = [&](int code) {
        removeCopy(newPath, madeFrom);
        PendingMove::clear(folder);
        return code;
    };

    // Nothing of the profile shows to others while it is copied; the folder then takes the
    // profile folder's own permissions and times. The copy must have reached the disk before
    // anything leads to it and the original goes.
    const bool copied = copyDirForMove(dataPath, newPath, [&](const QString &path, bool isFolder) {
        if (!isFolder)
            progress(path);
    });
    if (!copied)
        return undo(UserDataDir::MoveFailed);

    if (hadLink) {
        if (!makeJunction(profilePath, newPath))
            return undo(UserDataDir::CreateLinkFailed);
        // The old data is no longer Chrome's; when its backup name is taken it goes as it is.
        deleteDir((platform::MoveFileExW(dataPath, backup, kMoveFlags) ? backup : dataPath).toStdWString());
        PendingMove::clear(folder);
        return UserDataDir::Moved;
    }

    if (!platform::MoveFileExW(dataPath, backup, kMoveFlags))
        return undo(UserDataDir::BackupFailed);
    createPath(profilePath);
    if (!makeJunction(profilePath, newPath)) {
        // The profile path was made again as an empty folder; it must go before the original
        // can take its name back. When the rename back fails, the copy stays as well.
        platform::RemoveDirectoryW(profilePath);
        if (!platform::MoveFileExW(backup, dataPath, kMoveFlags))
            return UserDataDir::CreateLinkFailed;
        return undo(UserDataDir::CreateLinkFailed);
    }
    deleteDir(backup.toStdWString());
    PendingMove::clear(folder);
    return UserDataDir::Moved;
}

// Finishes or undoes a move that was cut off: when the profile path already leads to the new
// copy, the old data goes; otherwise the original is put back under its name and the copy,
// complete or not, goes. Anything that does not look as the move left it stays untouched.
void resumeMove(const QString &folder, const QString &profilePath)
{
    PendingMove pending;
    if (!PendingMove::load(folder, profilePath, &pending))
        return;
    const LinkText link = readLink(profilePath);
    const bool backupThere = isFolder(pending.backup);
    if (link.n > 0 && leadsTo(link, pending.newPath)) {
        if (backupThere)
            deleteDir(pending.backup.toStdWString());
        if (pending.hadLink && isFolder(pending.dataPath))
            deleteDir(pending.dataPath.toStdWString());
        PendingMove::clear(folder);
        return;
    }
    bool original = pending.hadLink ? leadsTo(link, pending.dataPath)
                                    : isFolder(profilePath);
    if (!pending.hadLink && backupThere && (link.n <= 0) && (!isFolder(profilePath) || isEmptyFolder(profilePath))) {
        platform::RemoveDirectoryW(profilePath);
        original = platform::MoveFileExW(pending.backup, profilePath, kMoveFlags);
    } else if (!pending.hadLink && backupThere) {
        original = false;   // something else took the profile's name: both stay
    }
    if (original && !platform::isReparsePoint(pending.newPath))
        removeCopy(pending.newPath, pending.madeFrom);
    PendingMove::clear(folder);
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

void PendingMove::save(const QString &folder) const
{
    ChromeSettings::setValue(kPendingGroup + folder,
                             QStringList{newPath, dataPath, backup, madeFrom,
                                         hadLink ? QStringLiteral("1") : QStringLiteral("0")});
}

bool PendingMove::load(const QString &folder, const QString &profilePath, PendingMove *out)
{
    const QVariant stored = ChromeSettings::value(kPendingGroup + folder);
    if (!stored.isValid())
        return false;
    const QStringList v = stored.toStringList();
    if (v.size() != 5) {
        clear(folder);
        return false;
    }
    PendingMove p{v.at(0), v.at(1), v.at(2), v.at(3), v.at(4) == QLatin1String("1")};
    // The record names folders that get deleted: only the ones a move of this profile makes.
    const QString tail = QLatin1Char('\\') + folder;
    static const QRegularExpression stamp(QStringLiteral("^-\\d{4}-\\d\\d-\\d\\d-\\d\\d-\\d\\d-\\d\\d\\.tmp$"));
    const bool valid = UserDataDir::isUsableTarget(p.newPath)
        && p.newPath.endsWith(QStringLiteral("\\Fwt_Chrome_UserData") + tail, Qt::CaseInsensitive)
        && p.dataPath.endsWith(tail, Qt::CaseInsensitive) && (p.hadLink || p.dataPath == profilePath)
        && p.backup.startsWith(p.dataPath) && stamp.match(p.backup.mid(p.dataPath.size())).hasMatch()
        && (p.madeFrom.isEmpty()
            || (p.newPath.startsWith(p.madeFrom, Qt::CaseInsensitive)
                && (p.newPath.size() == p.madeFrom.size() || p.newPath.at(p.madeFrom.size()) == QLatin1Char('\\'))
                && p.madeFrom.size() > 3))
        && !platform::isProtectedOrKnownFolder(p.dataPath) && !platform::isProtectedOrKnownFolder(p.newPath);
    if (!valid) {
        clear(folder);
        return false;
    }
    *out = p;
    return true;
}

void PendingMove::clear(const QString &folder)
{
    ChromeSettings::remove(kPendingGroup + folder);
}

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
    resumeMove(chromeUser->folderName(), profilePath);
    const LinkText link = readLink(profilePath);
    // A link that reads as no junction leads outside the machine's drives: nothing is moved
    // through it, copied from behind it or removed.
    if (link.n <= 0 && platform::isReparsePoint(profilePath))
        return ReadLinkFailed;
    if (!isUsableTarget(to))
        return checkLink(profilePath, link);
    const QString newPath = newPathFor(to, chromeUser->folderName());
    return moveProfile(chromeUser->folderName(), profilePath, newPath, link, [&](const QString &path) {
        if (detail)
            detail(fmt.arg(withoutLastSuffix(platform::lastPathComponent(QString(path).replace(QLatin1Char('/'), QLatin1Char('\\'))))));
    });
}

} // namespace ns_repair
