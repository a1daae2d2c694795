#pragma once

#include "framework/repairitem.h"

#include <QString>

#include <memory>

class BrowserUser;

namespace ns_repair {

// Moves each selected profile folder to "<target>\Fwt_Chrome_UserData\<profile folder>" and
// leaves a junction at the old place, so Chrome keeps finding the profile at its usual path.
// Without a usable target (no drive letter) it only checks a junction an earlier move left.
// The target lives in "RepairConf/Chrome.ini" ("UserDataDir/ToDir"), guarded by
// RepairItem::_dataLock.
//
// The move never loses the profile: every step that fails puts back what the earlier steps
// changed (the data folder's name, the old junction), and the renamed original is deleted only
// once a complete copy sits behind the new junction.
// A move under way, kept in the settings file from before its first change to after its last, so
// that the next run can finish or undo a move that was cut off (a crash, a kill).
struct PendingMove
{
    QString newPath;    // "...\Fwt_Chrome_UserData\<profile>", where the copy goes
    QString dataPath;   // where the profile's files were
    QString backup;     // the name the data folder takes once the copy is complete
    QString madeFrom;   // the highest folder the move made for the new path, or empty
    bool hadLink = false;

    void save(const QString &folder) const;
    // False when there is no record for the profile folder or it is not one a move of the
    // profile at `profilePath` writes.
    static bool load(const QString &folder, const QString &profilePath, PendingMove *out);
    static void clear(const QString &folder);
};

class UserDataDir : public RepairItemHasUser
{
    Q_OBJECT
public:
    enum Result {
        Moved = 0,                  // moved, or the profile already lives in the new path
        ReadLinkFailed = 1,         // the existing junction's target holds no drive colon, or the
                                    // profile path is a link that leads off the machine's drives
        DeleteLinkFailed = 2,       // the existing junction could not be removed
        BackupFailed = 3,           // the data folder could not be renamed to its backup name
        CreateLinkFailed = 5,       // the new junction could not be made (data put back)
        MoveFailed = 6,             // the target cannot take the profile, the old junction leads
                                    // to a folder not named after the profile or holding the
                                    // profile folder, or the copy failed
        InvalidUser = -1,
        DirectoryNotSet = -2,       // never answered
        IncorrectDirectory = -3,    // no usable target folder is set
        CleanBackupError = -4,      // never answered
        MoveDataFailed = -5         // never answered
    };

    UserDataDir();

    QString description() override;
    QString tips() override;
    QWidget *itemSetsWidget(QWidget *parent) override;
    bool hasSetting() const override;
    QString errorString(int code) override;

    QString toDirectory() const;
    // Stores a changed value, writes it to the settings file and then signals it.
    void setToDirectory(const QString &value);
    // Stores without writing or signalling; true when the value changed.
    bool storeToDirectory(const QString &value);

    // A target folder starts with a drive letter: at least two characters, the second ':'.
    static bool isUsableTarget(const QString &target);
    // "<target>\Fwt_Chrome_UserData\<folder>" as a full Windows path; empty when it cannot be
    // resolved.
    static QString newPathFor(const QString &target, const QString &folder);

signals:
    void toDirectoryChanged(const QString &directory);

protected:
    bool init() override;
    int doRepair(std::shared_ptr<BrowserUser> user, const DetailFunc &detail) override;

private:
    QString m_toDirectory;
};

} // namespace ns_repair
