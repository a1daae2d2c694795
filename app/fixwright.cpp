#include "fixwright.h"

#include "aboutwidget.h"
#include "firstpaint.h"
#include "installcount.h"

#include "controls/stylesheetprovider.h"
#include "shell/fwuimanager.h"
#include "shell/languagetranslator.h"
#include "shell/makerserver.h"
#include "shell/moremenu.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFont>
#include <QIcon>
#include <QPalette>
#include <QPointer>
#include <QUrl>

Fixwright::Fixwright(QWidget *parent)
    : QMainWindow(parent)
{
    ui.setupUi(this);
    connect(ui.btn_like_it, SIGNAL(clicked()), this, SLOT(onBtnLikeItClicked()));
    connect(ui.btn_close, SIGNAL(clicked()), this, SLOT(onBtnCloseClicked()));
    connect(ui.btn_more, SIGNAL(clicked()), this, SLOT(onBtnMoreClicked()));
    connect(ui.btn_minimize, SIGNAL(clicked()), this, SLOT(onBtnMinimizeClicked()));

    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint);

    QApplication::setFont(applicationFont());

    QPalette palette = QApplication::palette();
    const QBrush text(QColor(0xff343a3e));
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setBrush(group, QPalette::WindowText, text);
        palette.setBrush(group, QPalette::ButtonText, text);
    }
    QApplication::setPalette(palette);

    qApp->setStyleSheet(StyleSheetProvider::checkBtnStyleSheet()
                        + StyleSheetProvider::comboboxStyleSheet()
                        + StyleSheetProvider::radioBtnStyleSheet()
                        + QStringLiteral("QScrollArea{background-color: transparent;}"));

    setWindowIcon(QIcon(QStringLiteral(":/Fixwright/Resources/ZRV_logo.png")));

    // Builds the tab column and page stack in this form and loads the page plug-ins.
    FWUiManager::instance()->setMainWidget(this);

    connect(FWUiManager::instance(), SIGNAL(signal_diableFrameBtns(bool)), this,
            SLOT(disableFrameBtns(bool)));
    connect(MoreMenu::instance(), SIGNAL(settingMenuClicked()), this, SLOT(onMenuSettingClicked()));
    connect(MoreMenu::instance(), SIGNAL(aboutMenuClicked()), this, SLOT(onMenuAboutClicked()));

    ui.btn_molvane->setCursor(Qt::PointingHandCursor);
    connect(ui.btn_molvane, &QPushButton::clicked, this,
            [] { QDesktopServices::openUrl(QUrl(makerServerUrl())); });

    ui.btn_more->setToolTip(tr("More"));

    LanguageTranslator::instance()->setCurrentLanguage(QStringLiteral("english"));

    // Runs on a thread of its own; the window only ends it when it goes away. The thread, and the
    // registry it opens, would only compete with the first frame, so it starts right after it.
    QPointer<InstallCountThread> installCount = new InstallCountThread(this);
    FirstPaint::whenDone(this, [installCount] {
        if (installCount)
            installCount->start();
    });
}

Fixwright::~Fixwright() = default;

QFont Fixwright::applicationFont()
{
    return QFont(QLatin1String(kFontFamily), 9);
}

void Fixwright::onBtnCloseClicked()
{
    close();
}

void Fixwright::closeEvent(QCloseEvent *event)
{
    // A page that must not be left (a repair under way) refuses here, whatever closed the
    // window; an accepted close hides it and ends the program.
    if (!FWUiManager::instance()->checkToExit()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void Fixwright::onBtnLikeItClicked()
{
    QDesktopServices::openUrl(
        makerServerUrl(QStringLiteral("/api/Fixwright/goaction.php"), QStringLiteral("action=likeit")));
}

void Fixwright::onBtnMoreClicked()
{
    MoreMenu::instance()->popMoreMenu();
}

void Fixwright::onBtnMinimizeClicked()
{
    showMinimized();
}

void Fixwright::onMenuSettingClicked()
{
    FWUiManager::instance()->openSettingPage(EM_PAGE_IE_SET);
}

void Fixwright::onMenuAboutClicked()
{
    auto *about = new AboutWidget();
    FWUiManager::instance()->openOverLayPage(about, true);
    // The manager refuses a page while another overlay is shown and does not take it over.
    if (FWUiManager::instance()->currentOverLayPage() != about)
        delete about;
}

void Fixwright::disableFrameBtns(bool bDisable)
{
    ui.btn_like_it->setDisabled(bDisable);
    ui.btn_more->setDisabled(bDisable);
}
