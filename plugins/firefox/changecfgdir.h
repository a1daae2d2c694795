#pragma once

#include "framework/repairitem.h"

#include <QString>

namespace firefox_items {

// The folder that is to hold Firefox's profile folder. Initialisation takes the folder that
// holds the profile now; a repair (or applying the settings dialog) moves the profile there
// when the value changed. Guarded by RepairItem::_dataLock; change signals follow the unlock.
//
// Results: 0 moved (or nothing to do), 1 not moved (no profile, already there, or a step failed
// and was rolled back), 2 the folder is refused (relative, a drive root, inside the profile)
// or cannot be created.
class ChangeCfgDir : public RepairItem
{
    Q_OBJECT
public:
    ChangeCfgDir();

    QString description() override;
    QWidget *itemSetsWidget(QWidget *parent) override;
    bool hasSetting() const override;
    QString errorString(int code) override;

    QString cfgDir() const;
    // A different folder (ignoring case) is stored, marks the item changed when not empty, and
    // is signalled.
    void setCfgDir(const QString &folder);

signals:
    void cfgDirChanged(const QString &folder);

protected:
    bool init() override;
    int doRepairPublic(const DetailFunc &detail) override;

private:
    QString m_cfgDir;
    bool m_changed = false;
};

} // namespace firefox_items
