/*
 * Builds the "more" menu, held in a function-local static and created on first use. Each entry is
 * a QWidgetAction whose widget is a MoreMenuItem row showing an icon and a text. Each action's
 * triggered() is forwarded as one of the menu's own signals.
 */
#include "shell/moremenu.h"

#include "ui_moremenuitem.h"

#include <QCursor>
#include <QPixmap>
#include <QWidgetAction>

MoreMenu::MoreMenu(QWidget *parent)
    : QMenu(parent)
{
    setObjectName(QStringLiteral("more_menu"));
    init();
}

MoreMenu *MoreMenu::instance()
{
    static MoreMenu *menu = new MoreMenu(nullptr);
    return menu;
}

void MoreMenu::init()
{
    auto *settingItem =
        new MoreMenuItem(QStringLiteral(":/Helmrig/Resources/more/icon_settings_18.png"),
                         tr("Setting"));
    auto *aboutItem = new MoreMenuItem(
        QStringLiteral(":/Helmrig/Resources/more/icon_about_18.png"), tr("About"));

    auto *settingAction = new QWidgetAction(this);
    auto *aboutAction = new QWidgetAction(this);
    // Signal-to-signal connections: choosing an entry emits settingMenuClicked() or
    // aboutMenuClicked() with no slot in between.
    connect(settingAction, SIGNAL(triggered()), this, SIGNAL(settingMenuClicked()));
    connect(aboutAction, SIGNAL(triggered()), this, SIGNAL(aboutMenuClicked()));

    settingAction->setDefaultWidget(settingItem);
    aboutAction->setDefaultWidget(aboutItem);
    addAction(settingAction);
    addAction(aboutAction);
}

void MoreMenu::popMoreMenu()
{
    popup(QCursor::pos());
}

void MoreMenu::popMoreMenu(QPoint pos)
{
    popup(pos);
}

MoreMenuItem::MoreMenuItem(QString iconPath, QString text, QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::MoreMenuItem)
{
    ui->setupUi(this);
    ui->label_pixel->setPixmap(QPixmap(iconPath));
    ui->label_text->setText(text);
    // Every row is a fixed 128 by 22 pixels, whatever its text.
    setFixedSize(128, 22);
}

MoreMenuItem::~MoreMenuItem()
{
    delete ui;
}
