// The main window in process, with the test page plug-in in ExtenedDll beside this program: one
// main page (type 50) and the settings pages 99 and 97. The UI manager builds its host once per
// process, so all cases share one window.
#include "aboutwidget.h"
#include "firstpaint.h"
#include "fixwright.h"
#include "installcount.h"

#include "platform/systemroot.h"
#include "shell/fwuimanager.h"
#include "shell/moremenu.h"
#include "controls/stylesheetprovider.h"
#include "tests/support/urlcatcher.h"
#include "controls/tabbutton.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void hiddenWindowsPolishedWhenFirstShown();
    void builtAsDesigned();
    void applicationLook();
    void frameButtonsDisable();
    void minimizeButton();
    void closeButtonAsksCurrentPage();
    void otherClosesAskCurrentPage_data();
    void otherClosesAskCurrentPage();
    void links_data();
    void links();
    void aboutOverlayOnceAndFresh();
    void moreMenuEntries();
    void settingMenuOpensDefaultSettingsTab();

private:
    AbstractExtentionPage *page(int type, bool settings) const;
    void closeOverlay();

    QTemporaryDir m_root;
    UrlCatcher m_urls;
    Fixwright *m_window = nullptr;
    bool m_installCountStartedAtFirstPaint = false;
};

void TestMainWindow::initTestCase()
{
    QVERIFY(m_root.isValid());
    qputenv("FIXWRIGHT_SYSROOT", m_root.filePath(QStringLiteral("sysroot")).toLocal8Bit());
    platform::SystemRoot::setPath(m_root.filePath(QStringLiteral("sysroot")));
    // The install-count request of the window goes nowhere: a port that refuses at once.
    qputenv("FIXWRIGHT_SERVER", "http://127.0.0.1:9");
    qputenv("FWTEST_SETTINGS", "1");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &m_urls, "open");

    // As the program starts it.
    m_window = new Fixwright;
    m_window->show();
    deferPolishOfHiddenWindows(m_window);
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    // The window has been painted; what waits for that is queued behind the paint.
    QCoreApplication::sendPostedEvents();
    if (auto *installCount = m_window->findChild<InstallCountThread *>())
        m_installCountStartedAtFirstPaint = installCount->isRunning() || installCount->isFinished();
}

void TestMainWindow::cleanupTestCase()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    delete m_window;
}

void TestMainWindow::init()
{
    m_urls.urls.clear();
}

void TestMainWindow::cleanup()
{
    closeOverlay();
    if (!m_window->isVisible())
        m_window->show();
}

AbstractExtentionPage *TestMainWindow::page(int type, bool settings) const
{
    const auto &pages = settings ? FWUiManager::instance()->settingPages()
                                 : FWUiManager::instance()->mainPages();
    for (AbstractExtentionPage *p : pages) {
        if (p->getPageType() == type)
            return p;
    }
    return nullptr;
}

void TestMainWindow::closeOverlay()
{
    FWUiManager::instance()->closeOverLayPage();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestMainWindow::hiddenWindowsPolishedWhenFirstShown()
{
    // The settings dialog and the more menu wait for their first show; the window's first frame
    // does not decode their pictures.
    QWidget *settings = FWUiManager::instance()->settingWidget();
    QVERIFY(settings && !settings->isVisible());
    QVERIFY(!settings->testAttribute(Qt::WA_WState_Polished));
    QVERIFY(!MoreMenu::instance()->testAttribute(Qt::WA_WState_Polished));

    m_window->onMenuSettingClicked();
    QVERIFY(settings->isVisible());
    for (QWidget *w : settings->findChildren<QWidget *>()) {
        if (w->isVisible())
            QVERIFY2(w->testAttribute(Qt::WA_WState_Polished), qPrintable(w->objectName()));
    }
    // With its picture: the light strip of the tab column, below the two tabs.
    QCOMPARE(settings->grab().toImage().pixelColor(70, 350), QColor(233, 237, 240));
    closeOverlay();

    MoreMenu::instance()->popMoreMenu(m_window->mapToGlobal(QPoint(650, 37)));
    QVERIFY(MoreMenu::instance()->testAttribute(Qt::WA_WState_Polished));
    MoreMenu::instance()->hide();
}

void TestMainWindow::builtAsDesigned()
{
    QCOMPARE(m_window->objectName(), QStringLiteral("FixwrightClass"));
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Fixwright"));
    QCOMPARE(m_window->size(), QSize(840, 500));
    QVERIFY(m_window->windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(m_window->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!m_window->windowIcon().isNull());

    // The UI manager found its two containers and put the plug-in's page into them.
    auto *top = m_window->findChild<QWidget *>(QStringLiteral("BtnContainer_Top"));
    auto *bottom = m_window->findChild<QWidget *>(QStringLiteral("RContainer_Bottom"));
    QVERIFY(top && bottom);
    AbstractExtentionPage *main = page(EM_PAGE_ONECLICK, false);
    QVERIFY(main);
    QVERIFY(top->isAncestorOf(main->buttonObj()));
    QVERIFY(bottom->isAncestorOf(main->widgetObj()));
    QVERIFY(main->buttonObj()->selectState());
    QCOMPARE(main->property("enterCount").toInt(), 1);

    auto *more = m_window->findChild<QPushButton *>(QStringLiteral("btn_more"));
    QCOMPARE(more->toolTip(), QStringLiteral("More"));
    // The install-count request runs on a thread that the window owns and ends with it, started
    // once the window has been painted (not at the fallback for a window never painted).
    QVERIFY(m_window->findChild<InstallCountThread *>());
    QVERIFY(m_installCountStartedAtFirstPaint);
}

void TestMainWindow::applicationLook()
{
    QCOMPARE(QApplication::font().family(), QStringLiteral("Arial"));
    QCOMPARE(QApplication::font().pointSize(), 9);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        QCOMPARE(QApplication::palette().color(group, QPalette::WindowText), QColor(52, 58, 62));
        QCOMPARE(QApplication::palette().color(group, QPalette::ButtonText), QColor(52, 58, 62));
    }
    QCOMPARE(qApp->styleSheet(), StyleSheetProvider::checkBtnStyleSheet()
                                     + StyleSheetProvider::comboboxStyleSheet()
                                     + StyleSheetProvider::radioBtnStyleSheet()
                                     + QStringLiteral("QScrollArea{background-color: transparent;}"));
}

void TestMainWindow::frameButtonsDisable()
{
    auto *like = m_window->findChild<QPushButton *>(QStringLiteral("btn_like_it"));
    auto *more = m_window->findChild<QPushButton *>(QStringLiteral("btn_more"));
    auto *minimize = m_window->findChild<QPushButton *>(QStringLiteral("btn_minimize"));
    auto *close = m_window->findChild<QPushButton *>(QStringLiteral("btn_close"));

    // Through the manager's signal, as the one-click page does it.
    FWUiManager::instance()->diableFrameBtns(true);
    QVERIFY(!like->isEnabled() && !more->isEnabled());
    QVERIFY(minimize->isEnabled() && close->isEnabled());
    FWUiManager::instance()->diableFrameBtns(false);
    QVERIFY(like->isEnabled() && more->isEnabled());

    // The slot without its argument disables.
    QVERIFY(QMetaObject::invokeMethod(m_window, "disableFrameBtns"));
    QVERIFY(!like->isEnabled() && !more->isEnabled());
    m_window->disableFrameBtns(false);
}

void TestMainWindow::minimizeButton()
{
    auto *minimize = m_window->findChild<QPushButton *>(QStringLiteral("btn_minimize"));
    QTest::mouseClick(minimize, Qt::LeftButton);
    QVERIFY(m_window->isMinimized());
    QVERIFY(m_window->isVisible());
    m_window->showNormal();
}

void TestMainWindow::closeButtonAsksCurrentPage()
{
    auto *close = m_window->findChild<QPushButton *>(QStringLiteral("btn_close"));
    AbstractExtentionPage *main = page(EM_PAGE_ONECLICK, false);

    main->setProperty("refuseExit", true);
    QTest::mouseClick(close, Qt::LeftButton);
    QVERIFY(m_window->isVisible());

    main->setProperty("refuseExit", false);
    QTest::mouseClick(close, Qt::LeftButton);
    QVERIFY(!m_window->isVisible());
}

void TestMainWindow::otherClosesAskCurrentPage_data()
{
    QTest::addColumn<bool>("spontaneous");
    // What Alt+F4 or the window system's close sends to the window.
    QTest::newRow("window system close event") << true;
    QTest::newRow("close() from the program") << false;
}

void TestMainWindow::otherClosesAskCurrentPage()
{
    // Every way of closing follows the close button's answer: a page that refuses keeps the
    // window (and the program) up.
    QFETCH(bool, spontaneous);
    const auto closeWindow = [this, spontaneous] {
        if (spontaneous) {
            QCloseEvent event;
            QCoreApplication::sendEvent(m_window->windowHandle(), &event);
        } else {
            m_window->close();
        }
    };
    AbstractExtentionPage *main = page(EM_PAGE_ONECLICK, false);
    main->setProperty("refuseExit", true);
    closeWindow();
    QVERIFY(m_window->isVisible());

    main->setProperty("refuseExit", false);
    closeWindow();
    QVERIFY(!m_window->isVisible());
}

void TestMainWindow::links_data()
{
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<QString>("url");
    const QString base = QStringLiteral("http://127.0.0.1:9");
    QTest::newRow("like it") << "btn_like_it" << base + "/api/Fixwright/goaction.php?action=likeit";
    QTest::newRow("maker logo") << "btn_molvane" << base;
    QTest::newRow("about: check update")
        << "label_check_upate" << base + "/api/Fixwright/goaction.php?action=checkupdate&version=2.0";
    QTest::newRow("about: home page") << "label_kestrune" << base;
}

void TestMainWindow::links()
{
    QFETCH(QString, trigger);
    QFETCH(QString, url);

    if (trigger.startsWith(QLatin1String("label_"))) {
        m_window->onMenuAboutClicked();
        auto *about = qobject_cast<AboutWidget *>(FWUiManager::instance()->currentOverLayPage());
        QVERIFY(about);
        auto *label = about->findChild<QLabel *>(trigger);
        QVERIFY(label);
        // The link texts of the form are ignored; each label opens its own page.
        emit label->linkActivated(QStringLiteral("anything"));
        QCOMPARE(FWUiManager::instance()->currentOverLayPage(), about);
    } else {
        QTest::mouseClick(m_window->findChild<QPushButton *>(trigger), Qt::LeftButton);
    }
    QCOMPARE(m_urls.urls, QList<QUrl>{QUrl(url)});
}

void TestMainWindow::aboutOverlayOnceAndFresh()
{
    m_window->onMenuAboutClicked();
    QPointer<QWidget> first = FWUiManager::instance()->currentOverLayPage();
    QVERIFY(qobject_cast<AboutWidget *>(first));
    QCOMPARE(first->size(), QSize(640, 320));
    // Centred on the window.
    QCOMPARE(first->mapTo(m_window, QPoint(0, 0)), QPoint((840 - 640) / 2, (500 - 320) / 2));

    // A second request while the page is open: no second page, and none left behind.
    m_window->onMenuAboutClicked();
    QCOMPARE(FWUiManager::instance()->currentOverLayPage(), first.data());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    int abouts = 0;
    for (QWidget *w : QApplication::allWidgets())
        abouts += qobject_cast<AboutWidget *>(w) != nullptr;
    QCOMPARE(abouts, 1);

    // Its close button closes the overlay and the page goes away.
    QTest::mouseClick(first->findChild<QPushButton *>(QStringLiteral("btn_close")), Qt::LeftButton);
    QVERIFY(!FWUiManager::instance()->currentOverLayPage());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(first.isNull());

    m_window->onMenuAboutClicked();
    QVERIFY(qobject_cast<AboutWidget *>(FWUiManager::instance()->currentOverLayPage()));
}

void TestMainWindow::moreMenuEntries()
{
    // The more button pops the shared menu; its entries reach the window's slots.
    QTest::mouseClick(m_window->findChild<QPushButton *>(QStringLiteral("btn_more")), Qt::LeftButton);
    QTRY_VERIFY(MoreMenu::instance()->isVisible());
    MoreMenu::instance()->hide();

    emit MoreMenu::instance()->aboutMenuClicked();
    QVERIFY(qobject_cast<AboutWidget *>(FWUiManager::instance()->currentOverLayPage()));
    closeOverlay();

    emit MoreMenu::instance()->settingMenuClicked();
    QCOMPARE(FWUiManager::instance()->currentOverLayPage(), FWUiManager::instance()->settingWidget());
}

void TestMainWindow::settingMenuOpensDefaultSettingsTab()
{
    AbstractExtentionPage *ie = page(EM_PAGE_IE_SET, true);
    AbstractExtentionPage *firefox = page(EM_PAGE_FIREFOX_SET, true);
    QVERIFY(ie && firefox);

    // Whatever settings tab was current last time, the menu entry opens the default one.
    FWUiManager::instance()->openSettingPage(EM_PAGE_FIREFOX_SET);
    QVERIFY(firefox->buttonObj()->selectState());
    closeOverlay();

    m_window->onMenuSettingClicked();
    QCOMPARE(FWUiManager::instance()->currentOverLayPage(), FWUiManager::instance()->settingWidget());
    QVERIFY(ie->buttonObj()->selectState());
    QVERIFY(!firefox->buttonObj()->selectState());
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
