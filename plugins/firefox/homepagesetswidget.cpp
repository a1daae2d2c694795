/*
 * Settings panel for SetHomePage. The form's start-action combo and home-page edit are filled from
 * the item, the user's choices go straight to the item, and the item's signals update the form in
 * turn.
 */
#include "homepagesetswidget.h"

#include "sethomepage.h"
#include "ui_homepagesetswidget.h"

namespace firefox_items {

HomePageSetsWidget::HomePageSetsWidget(const std::shared_ptr<SetHomePage> &item, QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::HomePageSetsWidget)
    , m_item(item)
{
    ui->setupUi(this);
    ui->lineEdit->setText(item->homePage());
    ui->lineEdit->setCursorPosition(0);
    // The entry index is the item's start action.
    ui->comboBox->addItem(tr("open home page"));
    ui->comboBox->addItem(tr("open blank page"));
    ui->comboBox->addItem(tr("open lastest pages and windows"));
    // Set before the connect below, so showing the item's current action does not send it back to
    // the item.
    ui->comboBox->setCurrentIndex(item->action());
    connect(ui->comboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &HomePageSetsWidget::startActionChanged);
    connect(item.get(), &SetHomePage::homePageChanged, this, [this](const QString &page) {
        if (ui->lineEdit->text() != page)
            ui->lineEdit->setText(page);
    });
    // setCurrentIndex emits only for a different index; when it does, startActionChanged hands
    // that same action back to the item.
    connect(item.get(), &SetHomePage::actionChanged, this,
            [this](int action) { ui->comboBox->setCurrentIndex(action); });
}

HomePageSetsWidget::~HomePageSetsWidget()
{
    delete ui;
}

void HomePageSetsWidget::homepageChanged(const QString &page)
{
    m_item->setHomePage(page);
}

void HomePageSetsWidget::startActionChanged(int index)
{
    m_item->setAction(index);
}

} // namespace firefox_items
