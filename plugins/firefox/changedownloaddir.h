#pragma once

#include "framework/repairitem.h"

#include <QString>

namespace firefox_items {

// Firefox's download folder: read from "prefs.js" at initialisation, changed by the settings
// panel, written back by a repair or by applying the settings dialog when it changed. The
// values are guarded by RepairItem::_dataLock; change signals follow the unlock.
//
// Results: 0 done (or nothing to do), 2 the folder does not exist and cannot be created (or is
// no absolute path).
class ChangeDownloadDir : public RepairItem
{
    Q_OBJECT
public:
    ChangeDownloadDir();

    QString description() override;
    QWidget *itemSetsWidget(QWidget *parent) override;
    bool hasSetting() const override;
    QString errorString(int code) override;

    QString downloadDir() const;
    // A different folder (ignoring case) is stored, marks the item changed when not empty, and
    // is signalled.
    void setDownloadDir(const QString &folder);

signals:
    void downloadDirChanged(const QString &folder);

protected:
    bool init() override;
    int doRepairPublic(const DetailFunc &detail) override;

private:
    QString m_downloadDir;
    bool m_changed = false;
};

} // namespace firefox_items
