/*
 * Connects the About page's close button and its two text links to slots: close asks the UI
 * manager to close its overlay page, and each link opens an address on the maker's server in the
 * desktop's default handler.
 */
#include "aboutwidget.h"

#include "shell/fwuimanager.h"
#include "shell/makerserver.h"

#include <QDesktopServices>
#include <QUrl>

AboutWidget::AboutWidget(QWidget *parent)
    : QWidget(parent)
{
    ui.setupUi(this);
    connect(ui.btn_close, SIGNAL(clicked()), this, SLOT(onCloseBtnClicked()));
    connect(ui.label_check_upate, SIGNAL(linkActivated(const QString &)), this,
            SLOT(onCheckUpdate(const QString &)));
    connect(ui.label_kestrune, SIGNAL(linkActivated(const QString &)), this,
            SLOT(onVisitKestrune(const QString &)));
}

AboutWidget::~AboutWidget() = default;

void AboutWidget::onCloseBtnClicked()
{
    FWUiManager::instance()->closeOverLayPage();
}

void AboutWidget::onCheckUpdate(const QString &)
{
    // The activated link's own text is ignored. The address is always the server's update action,
    // with version 2.0 in its query.
    QDesktopServices::openUrl(
        makerServerUrl(QStringLiteral("/api/Fixwright/goaction.php"),
                       QStringLiteral("action=checkupdate&version=2.0")));
}

void AboutWidget::onVisitKestrune(const QString &)
{
    // The home page is the server's root, with its scheme: a bare host name opens nothing.
    QDesktopServices::openUrl(QUrl(makerServerUrl()));
}
