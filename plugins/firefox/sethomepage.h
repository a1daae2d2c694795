#pragma once

#include "framework/repairitem.h"

#include <QString>

namespace firefox_items {

// Firefox's home page and what it opens at start: read from "prefs.js" at initialisation,
// changed by the settings panel, written back by a repair or by applying the settings dialog
// when changed. Guarded by RepairItem::_dataLock; change signals follow the unlock.
//
// The home page is kept as the user reads and types it: unescaped when read from its prefs.js
// string, escaped again when written. Results: 0 done (or nothing to do), 1 "prefs.js" not
// changed.
class SetHomePage : public RepairItem
{
    Q_OBJECT
public:
    // What Firefox opens at start.
    enum StartAction { OpenHomePage = 0, OpenBlankPage = 1, OpenLastSession = 2 };

    SetHomePage();

    QString description() override;
    QWidget *itemSetsWidget(QWidget *parent) override;
    bool hasSetting() const override;

    QString homePage() const;
    int action() const;
    // A different page (ignoring case) is stored, marks the item changed and is signalled.
    void setHomePage(const QString &page);
    // A different action is stored, marks the item changed and is signalled.
    void setAction(int action);

signals:
    void homePageChanged(const QString &page);
    void actionChanged(int action);

protected:
    bool init() override;
    int doRepairPublic(const DetailFunc &detail) override;

private:
    QString m_homePage;
    int m_action = 0;
    bool m_changed = false;
};

} // namespace firefox_items
