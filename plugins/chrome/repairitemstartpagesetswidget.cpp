/*
 * Keeps the start-page panel's three radio buttons and its line edit in step with a StartPage
 * item, in both directions. The constructor shows the item's current state first. It then wires
 * radio toggles and text edits to the item's setters, and the item's change signals back to
 * showIndex and the line edit.
 */
#include "repairitemstartpagesetswidget.h"

#include "startpage.h"
#include "ui_repairitemstartpagesetsui.h"

#include "framework/repairitem.h"

#include <QRadioButton>

namespace ns_repair {

RepairItemStartPageSetsWidget::RepairItemStartPageSetsWidget(const std::shared_ptr<StartPage> &item,
                                                             QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::RepairItemStartPageSetsUI)
    , m_item(item)
{
    ui->setupUi(this);
    int index = 0;
    {
        // The item's data lock is held while the index is read; it is a recursive mutex, so
        // index() taking it again is allowed.
        std::lock_guard<std::recursive_mutex> lock(RepairItem::_dataLock);
        index = item->index();
    }
    showIndex(index);
    ui->lineEdit->setText(item->homePage());

    // Connected after the initial state is shown, so building the panel writes nothing.
    connect(item.get(), &StartPage::indexChanged, this, &RepairItemStartPageSetsWidget::showIndex);
    const QList<QRadioButton *> radios = {ui->radioButton_1, ui->radioButton_2, ui->radioButton_3};
    for (int k = 0; k < radios.size(); ++k) {
        const int value = k + 1;
        // Radio k maps to index k + 1. Only the button being turned on writes, so one click sends
        // one setIndex and not a second call for the button turned off.
        connect(radios.at(k), &QRadioButton::toggled, this, [this, value](bool on) {
            if (on)
                m_item->setIndex(value);
        });
    }
    connect(ui->lineEdit, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_item->setHomePage(text); });
    connect(item.get(), &StartPage::homePageChanged, this, [this](const QString &text) {
        // The text is compared first, so the echo of an edit made in this panel does not reset the
        // text and cursor.
        if (ui->lineEdit->text() != text)
            ui->lineEdit->setText(text);
    });
}

RepairItemStartPageSetsWidget::~RepairItemStartPageSetsWidget()
{
    delete ui;
}

QRadioButton *RepairItemStartPageSetsWidget::radioFor(int index) const
{
    switch (index) {
    case 1: return ui->radioButton_1;
    case 2: return ui->radioButton_2;
    case 3: return ui->radioButton_3;
    default: return nullptr;
    }
}

void RepairItemStartPageSetsWidget::showIndex(int index)
{
    // An index outside 1..3, such as 0, checks no button and leaves the current check as it is.
    if (QRadioButton *radio = radioFor(index)) {
        if (!radio->isChecked())
            radio->setChecked(true);
    }
    // The page list can be edited only for choice 3.
    ui->lineEdit->setEnabled(index == 3);
}

} // namespace ns_repair
