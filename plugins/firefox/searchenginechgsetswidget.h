#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class SearchEngineChgSetsWidget;
}

namespace firefox_items {

class ChangeSearchEngine;

// Settings panel of ChangeSearchEngine: one entry per engine of the item's list. A choice goes
// to the item at once; the item's changes show here.
class SearchEngineChgSetsWidget : public QWidget
{
    Q_OBJECT
public:
    SearchEngineChgSetsWidget(const std::shared_ptr<ChangeSearchEngine> &item, QWidget *parent);
    ~SearchEngineChgSetsWidget() override;

private slots:
    void searchEngineChanged(int index);

private:
    Ui::SearchEngineChgSetsWidget *ui;
    std::shared_ptr<ChangeSearchEngine> m_item;
};

} // namespace firefox_items
