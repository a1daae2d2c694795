/*
 * Builds the list row for one repair item, and the overlay that hosts an item's settings panel.
 * The row mirrors the item's selection in both directions. A click sets the item and writes the
 * selection file, and the item's selectedChanged keeps the check box in step when something else
 * changes it. The description is fitted into the room left by the status label and the settings
 * button, and is refitted whenever the status text changes. The settings overlay reparents the
 * item's panel into its container.
 */
#include "framework/repairitemwidget.h"

#include "framework/itemsetsoverlay.h"
#include "framework/overlay.h"
#include "framework/repairitem.h"
#include "framework/selectionfile.h"
#include "shell/fwuimanager.h"
#include "ui_itemsetsoverlay.h"
#include "ui_repairitemwidget.h"

#include <QFontMetrics>
#include <QVBoxLayout>

RepairItemWidget::RepairItemWidget(std::shared_ptr<RepairItem> item, QWidget *parent)
    : ItemWidget(item, parent)
    , ui(new Ui::RepairItemUI)
{
    ui->setupUi(this);
    // The initial state is read once here; later changes arrive through selectedChanged.
    ui->checkBox->setChecked(m_item->selected());

    const bool settings = m_item->hasSetting();
    ui->pushButton->setVisible(settings);
    // The click is connected only when the button is shown, yet onShowSettings still checks
    // hasSetting again.
    if (settings)
        connect(ui->pushButton, &QPushButton::clicked, this, &RepairItemWidget::onShowSettings);

    connect(ui->checkBox, &QCheckBox::clicked, this, &RepairItemWidget::onCheckBoxClicked);
    connect(m_item.get(), &RepairItem::selectedChanged, this, &RepairItemWidget::onSelectedChanged);
    // This must run after the button's visibility is set, because fitDescription subtracts the
    // button's width only when the button is not hidden.
    fitDescription();
}

void RepairItemWidget::fitDescription()
{
    const QString full = m_item->description();
    const QString tips = m_item->tips();
    // The row is as wide as its inner frame allows; the status label and the settings button
    // keep their room.
    const QMargins margins = ui->horizontalLayout_2->contentsMargins();
    // For example, a 600 px frame with 10 px margins on each side, a visible 30 px button and a 50
    // px label leave 500 px. The check box's indicator and gap are taken off after that.
    int room = ui->widget->maximumWidth() - margins.left() - margins.right();
    if (!ui->pushButton->isHidden())
        room -= ui->pushButton->maximumWidth();
    room -= ui->label->sizeHint().width();
    // What the check box needs besides its text: the indicator and the gap after it.
    const QFontMetrics metrics(ui->checkBox->font());
    // The full text is set first so that sizeHint measures it. Subtracting the text's own advance
    // from that hint leaves only the indicator and the spacing.
    ui->checkBox->setText(full);
    room -= ui->checkBox->sizeHint().width() - metrics.horizontalAdvance(full);
    // qMax stops a crowded row from passing a negative width to elidedText.
    const QString shown = metrics.elidedText(full, Qt::ElideRight, qMax(0, room));
    ui->checkBox->setText(shown);
    // When nothing was cut, the tooltip holds only the tips, which may be empty. Otherwise the
    // full description comes first, followed by the tips on a new line.
    if (shown == full)
        ui->checkBox->setToolTip(tips);
    else
        ui->checkBox->setToolTip(tips.isEmpty() ? full : full + QLatin1Char('\n') + tips);
}

RepairItemWidget::~RepairItemWidget()
{
    delete ui;
}

void RepairItemWidget::showRepairState(int state, bool failed)
{
    // failed matters only for state 2. Any state outside 0 to 3 keeps the current label text but
    // still refits the description.
    switch (state) {
    case 0:
        ui->label->setText(QStringLiteral(" "));
        break;
    case 1:
        ui->label->setText(tr("<font color=green>Repairing</font>"));
        break;
    case 2:
        ui->label->setText(failed ? tr("<font color=red>Error</font>")
                                  : tr("<font color=green>Ok</font>"));
        break;
    case 3:
        ui->label->setText(tr("<font color=blue>Skipped</font>"));
        break;
    default:
        break;
    }
    // The label's width changes with its text, so the room left for the description is recomputed
    // every time.
    fitDescription();
}

void RepairItemWidget::onSelectedChanged(bool selected)
{
    ui->checkBox->setChecked(selected);
}

void RepairItemWidget::onCheckBoxClicked(bool checked)
{
    // setSelected may emit selectedChanged, which calls setChecked with the value the box already
    // has, so nothing loops.
    m_item->setSelected(checked);
    // The choice is written even when setSelected reported no change.
    SelectionFile::store(*m_item, checked);
}

void RepairItemWidget::onShowSettings()
{
    if (!m_item->hasSetting())
        return;
    // A null panel means nothing is opened.
    QWidget *panel = m_item->itemSetsWidget(nullptr);
    if (!panel)
        return;
    // Both the overlay and the panel start without a parent; the overlay's constructor moves the
    // panel into itself.
    Corvel::openReleasedOverlay(new ItemSetsOverLay(panel, nullptr));
}

ItemSetsOverLay::ItemSetsOverLay(QWidget *content, QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::ItemSetsOverLay)
{
    ui->setupUi(this);
    connect(ui->closeButton, SIGNAL(clicked()), this, SLOT(onCloseClicked()));
    auto *layout = new QVBoxLayout(ui->containerWidget);
    layout->setContentsMargins(45, 10, 40, 0);
    if (content) {
        // Reparenting makes the container delete the panel along with itself. itemSetsWidget hands
        // ownership to its caller, and the caller passes it on here.
        content->setParent(ui->containerWidget);
        layout->addWidget(content);
    }
}

ItemSetsOverLay::~ItemSetsOverLay()
{
    delete ui;
}

void ItemSetsOverLay::onCloseClicked()
{
    // Closing goes through the shell's overlay page rather than through this widget.
    FWUiManager::instance()->closeOverLayPage();
}
