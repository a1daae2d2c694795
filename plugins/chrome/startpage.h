#pragma once

#include "framework/repairitem.h"

#include <QString>

#include <memory>

class BrowserUser;

namespace ns_repair {

// What Chrome shows at start-up, written into the "session" part of each selected profile's
// "Preferences". The values live in "RepairConf/Chrome.ini" ("StartPage/Index",
// "StartPage/Page") and are guarded by RepairItem::_dataLock.
//
// Results: 0 rewritten (a read-only file is replaced and stays read-only), -1 nothing to do,
// -2 no "Preferences", -3 the file cannot be read or is not a JSON object (left unchanged);
// 1, a failure, when the new file could not be written (the old one stays as it was).
class StartPage : public RepairItemHasUser
{
    Q_OBJECT
public:
    StartPage();

    QString description() override;
    QWidget *itemSetsWidget(QWidget *parent) override;
    bool hasSetting() const override;

    // 1 open the New Tab page, 2 continue where the user left off, 3 open the page list;
    // 0 no choice.
    int index() const;
    // Start pages separated by ';'.
    QString homePage() const;

    // Both store a changed value, write it to the settings file and then signal it.
    void setIndex(int value);
    void setHomePage(const QString &value);
    // Stores without writing or signalling; true when the value changed.
    bool storeHomePage(const QString &value);

signals:
    void indexChanged(int index);
    void homePageChanged(const QString &page);

protected:
    bool init() override;
    int doRepair(std::shared_ptr<BrowserUser> user, const DetailFunc &detail) override;

private:
    int m_index = 0;
    QString m_homePage;
};

} // namespace ns_repair
