// The built one-click plug-in, loaded by the UI shell from ExtenedDll beside this program
// together with a fake browser plug-in: its page, a whole run in the host, the refusals while it
// runs, and screenshots of each view (into $FW_SHOT_DIR, else the working folder) for a person
// to look at. Run it under Xvfb with QT_QPA_PLATFORM=xcb to see the real window system.

#include "tests/support/fixture.h"
#include "tests/support/shellhost.h"

#include "controls/stylesheetprovider.h"
#include "controls/tabbutton.h"
#include "framework/repairresultwidget.h"
#include "platform/regfile.h"
#include "platform/registry.h"
#include "platform/tasks.h"
#include "shell/fwuimanager.h"
#include "shell/mainsetting.h"
#include "shell/msgbox.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLibrary>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// Drives the one-click plug-in through the shared FWUiManager singleton. initTestCase builds a
// fake machine, registry entries and a frame widget, and hands that frame to the manager; after
// that, each slot looks pages up by type and reads their widgets by object name. The slots rely on
// Qt Test running them in declaration order: firstTabFindsBrowserPages expects the untouched start
// view, and runInTheHost starts the run from it. The helpers at the top wrap manager calls.
// Screenshots are taken only through shoot, which grabs the whole frame.
AbstractExtentionPage *mainPage(int type)
{
    return FWUiManager::instance()->getMainPage(static_cast<EM_PAGE_TYPE>(type));
}

QWidget *overlay()
{
    return FWUiManager::instance()->currentOverLayPage();
}

void closeOverlays()
{
    FWUiManager::instance()->closeOverLayPage();
    // Runs pending DeferredDelete events at once, so objects scheduled with deleteLater are
    // destroyed now rather than on a later event-loop turn, before the test checks overlay() again
    // or grabs the window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

class TestTapwellPlugin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void exportsOneClickPage();
    void firstTabFindsBrowserPages();
    void runInTheHost();

private:
    void shoot(const QString &name);
    // Searches recursively under the plug-in page's widget by object name, so every check depends
    // on the object names the plug-in gives its widgets.
    template <class T> T *child(const char *name) const { return m_page->widgetObj()->findChild<T *>(name); }
    // The page_normal, page_scan and page_finish names returned here are how the test follows a
    // run.
    QString view() const { return child<QStackedWidget>("stackedWidget")->currentWidget()->objectName(); }

    // Reset last in cleanup, after the frame is deleted and data tasks have drained.
    std::unique_ptr<TestMachine> m_machine;
    QWidget *m_main = nullptr;
    AbstractExtentionPage *m_page = nullptr;
    QString m_shots;
};

void TestTapwellPlugin::initTestCase()
{
    // Falls back to the working folder when FW_SHOT_DIR is unset.
    m_shots = qEnvironmentVariable("FW_SHOT_DIR", QDir::currentPath());
    qputenv("FIXWRIGHT_SERVER", "http://127.0.0.1:9");
    m_machine.reset(new TestMachine(QStringLiteral("win7x64")));
    QVERIFY(m_machine->isValid());
    // Fixed last-scan time, formatted later as "PM 03:08:09": hour 15 becomes PM 03.
    MainSetting::setLastScanDateTime(QDateTime(QDate(2014, 3, 5), QTime(15, 8, 9)));
    // Three browsers installed, Chrome the default: the page lists them when it is built.
    QFile browsers(qEnvironmentVariable("FW_SOURCE_DIR") + "/tests/oneclick/fixtures/browsers_vista.reg");
    // The fixture path is built from FW_SOURCE_DIR, so this open fails when that variable is
    // unset.
    QVERIFY(browsers.open(QIODevice::ReadOnly));
    QVERIFY(platform::RegFile::importText(QString::fromUtf8(browsers.readAll()), platform::Registry::DefaultView).ok);
    QVERIFY(m_machine->importReg("[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\Shell\\Associations\\"
                                 "UrlAssociations\\http\\UserChoice]\n\"Progid\"=\"ChromeHTML\"\n"));
    // Gives each listed browser a file at its install path, holding just the two-byte "MZ"
    // executable header.
    for (const char *exe : {"C:\\Program Files\\Mozilla Firefox\\firefox.exe",
                            "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe",
                            "C:\\Program Files\\Internet Explorer\\iexplore.exe"})
        QVERIFY(m_machine->writeFile(QString::fromLatin1(exe), "MZ"));

    // The look of the main window: its application style sheet and a frame like its own.
    qApp->setFont(QFont(QStringLiteral("Arial"), 9));
    // Application-wide sheets, so the plug-in's check boxes, combo boxes and radio buttons are
    // styled as in the real window.
    qApp->setStyleSheet(StyleSheetProvider::checkBtnStyleSheet() + StyleSheetProvider::comboboxStyleSheet()
                        + StyleSheetProvider::radioBtnStyleSheet()
                        + QStringLiteral("QScrollArea{background-color: transparent;}"));
    m_main = new QWidget;
    m_main->setObjectName("MainWindow");
    m_main->setStyleSheet("QWidget#MainWindow{background-color: #e9edf0;}"
                          "QWidget#RContainer_Bottom{background-color: white;}"
                          "QLabel#title{color: #343a3e; font-size: 14px; font-weight: bold;}");
    // 840 is the 91-pixel tab column plus the 749-pixel stack, and 500 is the 38-pixel title plus
    // the 462-pixel stack.
    m_main->setFixedSize(840, 500);
    auto *outer = new QVBoxLayout(m_main);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *title = new QLabel(QStringLiteral("  Fixwright"), m_main);
    title->setObjectName("title");
    title->setFixedHeight(38);
    outer->addWidget(title);
    auto *body = new QHBoxLayout;
    body->setSpacing(0);
    outer->addLayout(body);
    auto *tabs = new QWidget(m_main);
    tabs->setObjectName("BtnContainer_Top");
    tabs->setFixedWidth(91);
    auto *stack = new QWidget(m_main);
    stack->setObjectName("RContainer_Bottom");
    stack->setFixedSize(749, 462);
    body->addWidget(tabs, 0, Qt::AlignTop);
    body->addWidget(stack);
    // The manager gets the frame before the first page lookup below.
    FWUiManagerTestAccess::setMainWidget(m_main);
    m_main->show();
    // Waits until the window is mapped, so later grabs and mouse clicks act on a shown window.
    QVERIFY(QTest::qWaitForWindowExposed(m_main));

    m_page = mainPage(EM_PAGE_ONECLICK);
    // A null page means the plug-in was not loaded from ExtenedDll.
    QVERIFY2(m_page, "the one-click plug-in was not loaded from ExtenedDll");
}

void TestTapwellPlugin::cleanupTestCase()
{
    // Overlays go first, then data tasks get up to 20000 ms to finish, and only then are the frame
    // and the machine destroyed.
    closeOverlays();
    platform::Tasks::waitForDataTasks(20000);
    delete m_main;
    m_machine.reset();
}

void TestTapwellPlugin::shoot(const QString &name)
{
    // The 50 ms wait lets queued paints run before the grab.
    QTest::qWait(50);
    const QString path = m_shots + "/" + name;
    // Saving fails, and so does the test, if the shot folder does not exist.
    QVERIFY(m_main->grab().save(path));
    qInfo("screenshot: %s", qPrintable(path));
}

void TestTapwellPlugin::exportsOneClickPage()
{
    // The plug-in's entry gives one parentless main page of type 50 with its button and widget.
    QLibrary library(QCoreApplication::applicationDirPath() + "/ExtenedDll/libTapwell.so");
    // resolve loads the library on demand; a null result carries the loader's error text into the
    // failure message.
    auto exportPages = reinterpret_cast<ExportPagesFunc>(library.resolve("ExportPages"));
    QVERIFY2(exportPages, qPrintable(library.errorString()));
    QList<AbstractExtentionPage *> pages;
    QVERIFY(exportPages(pages));
    // A second, separate page, built apart from the one the host already holds.
    QCOMPARE(pages.size(), 1);
    AbstractExtentionPage *page = pages.first();
    QCOMPARE(page->getPageType(), EM_PAGE_ONECLICK);
    QCOMPARE(page->metaObject()->className(), "TapwellPage");
    // Being parentless, this page and its button and widget are deleted by hand below.
    QVERIFY(!page->parent());
    QVERIFY(page->buttonObj());
    QCOMPARE(page->widgetObj()->objectName(), QStringLiteral("TapwellWidget"));
    // Matches the stack container of the frame built in initTestCase.
    QCOMPARE(page->widgetObj()->size(), QSize(749, 462));
    QVERIFY(page->checkToExit());
    QVERIFY(page->checkToLeave());
    // Drains data tasks for up to 20000 ms before the hand deletions.
    platform::Tasks::waitForDataTasks(20000);
    delete page->widgetObj();
    delete page->buttonObj();
    delete page;

    // In the host: the first tab, above the three browser pages of the other plug-in.
    QList<int> types;
    for (AbstractExtentionPage *p : FWUiManager::instance()->mainPages())
        types << p->getPageType();
    // The host's tab order puts the one-click page ahead of the browser pages.
    QCOMPARE(types, QList<int>({50, 49, 48, 47}));
}

void TestTapwellPlugin::firstTabFindsBrowserPages()
{
    // Selected without any click, since it is the first tab.
    QVERIFY(m_page->buttonObj()->selectState());
    QCOMPARE(view(), QStringLiteral("page_normal"));
    for (const char *tile : {"widget_IE", "widget_Chrome", "widget_Firefox"})
        QCOMPARE(child<QWidget>(tile)->findChild<QLabel *>("label_repair_state")->text(), QString());
    QCOMPARE(child<QLabel>("label_normal_last_repair")->text(),
             QStringLiteral("Last Repair Time:PM 03:08:09,Mar 05,2014"));
    QVERIFY(child<QLabel>("label_normal_title")->text().startsWith("Attention! "));
    auto *browsers = child<QComboBox>("comboBox_default_browser");
    // Polled, because the list may fill after the page first appears.
    QTRY_COMPARE(browsers->count(), 3);
    // Entries carry two leading spaces.
    QCOMPARE(browsers->currentText(), QStringLiteral("  Google Chrome"));
    shoot("tapwell_start.png");
}

void TestTapwellPlugin::runInTheHost()
{
    // Counts the frame-button toggles: one when the run starts, and a second carrying false when
    // it ends.
    QSignalSpy frame(FWUiManager::instance(), SIGNAL(signal_diableFrameBtns(bool)));
    QTest::mouseClick(child<QPushButton>("btn_repair"), Qt::LeftButton);
    QCOMPARE(view(), QStringLiteral("page_scan"));
    QCOMPARE(frame.count(), 1);
    // One second of scanning before the shot, so the view shows progress.
    QTest::qWait(1000);
    shoot("tapwell_scan.png");

    // Another tab is refused with a notice; the page stays.
    QTest::mouseClick(mainPage(EM_PAGE_CHROME)->buttonObj(), Qt::LeftButton);
    QVERIFY(m_page->buttonObj()->selectState());
    QVERIFY(!mainPage(EM_PAGE_CHROME)->buttonObj()->selectState());
    QVERIFY(qobject_cast<MsgBox *>(overlay()));
    shoot("tapwell_notice.png");
    closeOverlays();
    // So is the close button.
    QVERIFY(!FWUiManagerTestAccess::checkToExit());
    QVERIFY(qobject_cast<MsgBox *>(overlay()));
    closeOverlays();

    // Waits up to 30000 ms for the run to finish.
    QTRY_COMPARE_WITH_TIMEOUT(view(), QStringLiteral("page_finish"), 30000);
    QCOMPARE(frame.count(), 2);
    QCOMPARE(frame.at(1).at(0).toBool(), false);
    shoot("tapwell_finish.png");

    // The finish view's tiles carry a trailing underscore, which sets them apart from the start
    // view's tiles.
    QWidget *ieTile = child<QWidget>("widget_IE_");
    // A synthetic Enter event shows the hover look without moving the real cursor.
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(ieTile, &enter);
    shoot("tapwell_finish_hover.png");
    // A press, not a full click, opens the result overlay.
    QTest::mousePress(ieTile, Qt::LeftButton);
    QVERIFY(qobject_cast<RepairResultWidget *>(overlay()));
    shoot("tapwell_result.png");
    closeOverlays();

    QTest::mouseClick(child<QPushButton>("btn_finished"), Qt::LeftButton);
    QCOMPARE(view(), QStringLiteral("page_normal"));
    QVERIFY(child<QLabel>("label_normal_last_repair")->text().startsWith("Last Repair Time:"));
    // Exit is allowed again once the page is back on its normal view.
    QVERIFY(FWUiManagerTestAccess::checkToExit());

    // Once done, the other tabs open again.
    QTest::mouseClick(mainPage(EM_PAGE_CHROME)->buttonObj(), Qt::LeftButton);
    QVERIFY(mainPage(EM_PAGE_CHROME)->buttonObj()->selectState());
    QVERIFY(!overlay());
    // Leaves the one-click tab selected when the run ends.
    QTest::mouseClick(m_page->buttonObj(), Qt::LeftButton);
    QVERIFY(m_page->buttonObj()->selectState());
}

QTEST_MAIN(TestTapwellPlugin)
#include "tst_tapwellplugin.moc"
