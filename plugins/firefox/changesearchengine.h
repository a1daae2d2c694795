#pragma once

#include "framework/repairitem.h"

#include <QString>
#include <QStringList>

namespace firefox_items {

// Firefox's default search engine, chosen among the visible engines of the profile's
// "search.json". Initialisation fails (and the item leaves the engine) without a readable
// "search.json". Guarded by RepairItem::_dataLock; change signals follow the unlock.
//
// Results: 0 done (or nothing to do; also when the index names no engine), 1 "prefs.js" not
// changed.
class ChangeSearchEngine : public RepairItem
{
    Q_OBJECT
public:
    ChangeSearchEngine();

    QString description() override;
    QWidget *itemSetsWidget(QWidget *parent) override;
    bool hasSetting() const override;

    QStringList engineNames() const;
    int curEngineIndex() const;
    // A different index is stored, signalled and marks the item changed.
    void setCurEngineIndex(int index);

signals:
    void curEngineIndexChanged(int index);

protected:
    bool init() override;
    int doRepairPublic(const DetailFunc &detail) override;

private:
    QStringList m_engineNames;
    int m_curEngineIndex = 0;
    bool m_changed = false;
};

} // namespace firefox_items
