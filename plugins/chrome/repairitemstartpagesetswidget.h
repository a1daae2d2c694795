#pragma once

#include <QWidget>

#include <memory>

class QRadioButton;
namespace Ui {
class RepairItemStartPageSetsUI;
}

namespace ns_repair {

class StartPage;

// Settings panel of the start-page item: the start-up choice and the page list. Every change
// goes to the item (and so to the settings file) at once; the item's changes come back.
class RepairItemStartPageSetsWidget : public QWidget
{
    Q_OBJECT
public:
    RepairItemStartPageSetsWidget(const std::shared_ptr<StartPage> &item, QWidget *parent);
    ~RepairItemStartPageSetsWidget() override;

private:
    void showIndex(int index);
    QRadioButton *radioFor(int index) const;

    Ui::RepairItemStartPageSetsUI *ui;
    std::shared_ptr<StartPage> m_item;
};

} // namespace ns_repair
