/*
 * Builds the Chrome settings panel: one check-box row per ChromeUser of the engine, in a vertical
 * flow layout. Each row holds its profile and mirrors the selection both ways: a box change calls
 * setSelected, and the profile's selectedChanged signal sets the box.
 */
#include "basicchromesets.h"

#include "chromeuser.h"
#include "ui_basicchromesets.h"
#include "ui_basicchromesets_user.h"

#include "framework/flowlayout.h"
#include "framework/repairengine.h"

BasicChromeSets::BasicChromeSets(const std::shared_ptr<RepairEngine> &engine, QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::BasicChromeSets)
{
    ui->setupUi(this);
    // The layout is made before the early return, so the panel always has a layout, even an empty
    // one.
    auto *layout = new FlowLayout(ui->widget, Qt::Vertical, QMargins(0, 0, 0, 0), 6, 0);
    const auto userEngine = std::dynamic_pointer_cast<RepairEngineHasUser>(engine);
    if (!userEngine || !userEngine->initOver())
        return;
    for (const auto &user : userEngine->users()) {
        // Users that are not ChromeUser get no row.
        if (const auto chromeUser = std::dynamic_pointer_cast<ChromeUser>(user))
            layout->addWidget(new BasicChromeSets_User(chromeUser, ui->widget));
    }
}

BasicChromeSets::~BasicChromeSets()
{
    delete ui;
}

BasicChromeSets_User::BasicChromeSets_User(const std::shared_ptr<ChromeUser> &user, QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::BasicChromeSets_User)
    , m_user(user)
{
    ui->setupUi(this);
    ui->checkBox->setText(user->name());
    ui->checkBox->setChecked(user->selected());
    connect(ui->checkBox, SIGNAL(stateChanged(int)), this, SLOT(onStateChanged(int)));
    connect(user.get(), SIGNAL(selectedChanged(bool)), this, SLOT(onSelectedChanged(bool)));
}

BasicChromeSets_User::~BasicChromeSets_User()
{
    delete ui;
}

void BasicChromeSets_User::onStateChanged(int state)
{
    // Qt::PartiallyChecked leaves the selection as it is.
    if (state == Qt::Unchecked)
        m_user->setSelected(false);
    else if (state == Qt::Checked)
        m_user->setSelected(true);
}

void BasicChromeSets_User::onSelectedChanged(bool selected)
{
    // If the change came from this box, the box already shows the value, so no second stateChanged
    // follows.
    ui->checkBox->setChecked(selected);
}
