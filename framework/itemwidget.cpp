/*
 * Gives ItemWidget and ItemSetsWidget their bodies. The row only holds its item, and the panel's
 * private slots forward to virtual hooks that do nothing here.
 */
#include "framework/itemwidget.h"

#include "framework/itemsetswidget.h"
#include "framework/repairitem.h"

ItemWidget::ItemWidget(const std::shared_ptr<RepairItem> &item, QWidget *parent)
    : QWidget(parent)
    , m_item(item)
{
}

ItemWidget::~ItemWidget() = default;

void ItemWidget::showRepairState(int, bool)
{
}

ItemSetsWidget::ItemSetsWidget(QWidget *parent)
    : QWidget(parent)
{
}

ItemSetsWidget::~ItemSetsWidget() = default;

void ItemSetsWidget::okClicked()
{
}

void ItemSetsWidget::cancelClicked()
{
}

// Subclasses override okClicked, not this slot.
void ItemSetsWidget::onOK()
{
    okClicked();
}

void ItemSetsWidget::onCancel()
{
    cancelClicked();
}
