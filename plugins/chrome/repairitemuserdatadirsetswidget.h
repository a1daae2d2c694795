#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class RepairItemUserDataDirSets;
}

namespace ns_repair {

class UserDataDir;

// Settings panel of the user-data item: the folder the profiles move to, typed or chosen.
// Every change goes to the item (and so to the settings file) at once.
class RepairItemUserDataDirSetsWidget : public QWidget
{
    Q_OBJECT
public:
    RepairItemUserDataDirSetsWidget(const std::shared_ptr<UserDataDir> &item, QWidget *parent);
    ~RepairItemUserDataDirSetsWidget() override;

private slots:
    void onDirectorySelect();

private:
    Ui::RepairItemUserDataDirSets *ui;
    std::shared_ptr<UserDataDir> m_item;
};

} // namespace ns_repair
