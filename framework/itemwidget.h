#pragma once

#include <QWidget>

#include <memory>

class RepairItem;

// Base of a row of the repair list; keeps its item alive.
class ItemWidget : public QWidget
{
    Q_OBJECT
public:
    ItemWidget(const std::shared_ptr<RepairItem> &item, QWidget *parent);
    ~ItemWidget() override;

    // 0 blank, 1 repairing, 2 done (failed or not), 3 skipped.
    virtual void showRepairState(int state, bool failed);

    const std::shared_ptr<RepairItem> &item() const { return m_item; }

protected:
    std::shared_ptr<RepairItem> m_item;
};
