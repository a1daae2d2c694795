#pragma once

#include <QString>
#include <QWidget>

#include <memory>

namespace Ui {
class HomePageSetsWidget;
}

namespace firefox_items {

class SetHomePage;

// Settings panel of SetHomePage: what Firefox opens at start and the home page. Every change
// goes to the item at once; the item's changes show here.
class HomePageSetsWidget : public QWidget
{
    Q_OBJECT
public:
    HomePageSetsWidget(const std::shared_ptr<SetHomePage> &item, QWidget *parent);
    ~HomePageSetsWidget() override;

private slots:
    void homepageChanged(const QString &page);
    void startActionChanged(int index);

private:
    Ui::HomePageSetsWidget *ui;
    std::shared_ptr<SetHomePage> m_item;
};

} // namespace firefox_items
