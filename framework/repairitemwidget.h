#pragma once

#include "framework/itemwidget.h"

namespace Ui { class RepairItemUI; }

// The row the framework builds for an item: check box with the description and tips, a status
// label, and a settings button for items that have settings. A click on the check box stores
// the selection in the item-selection file at once. A description longer than the row is elided,
// and the tooltip then starts with the whole of it.
class RepairItemWidget : public ItemWidget
{
    Q_OBJECT
public:
    RepairItemWidget(std::shared_ptr<RepairItem> item, QWidget *parent);
    ~RepairItemWidget() override;

    void showRepairState(int state, bool failed) override;

private slots:
    void onSelectedChanged(bool selected);
    void onShowSettings();

private:
    void onCheckBoxClicked(bool checked);
    // The description in the room the row leaves beside the status and the settings button:
    // elided, with the whole text in the tooltip, when it is longer.
    void fitDescription();

    Ui::RepairItemUI *ui;
};
