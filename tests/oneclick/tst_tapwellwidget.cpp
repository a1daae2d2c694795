// The one-click page in process: its tiles, its views and the repair sequence over fake browser
// pages (real Corvel pages and engines), offscreen in a host window of the UI shell.

#include "fakebrowsers.h"
#include "tests/support/fixture.h"
#include "tests/support/shellhost.h"
#include "tests/support/urlcatcher.h"

#include "plugins/oneclick/tapwellpage.h"
#include "plugins/oneclick/tapwellscanwidget.h"
#include "plugins/oneclick/tapwellwidget.h"

#include "controls/qrotatelabel.h"
#include "framework/repairresultwidget.h"
#include "platform/systemroot.h"
#include "platform/tasks.h"
#include "shell/fwuimanager.h"
#include "shell/mainsetting.h"
#include "shell/msgbox.h"

#include <QApplication>
#include <QDesktopServices>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QtTest>

using namespace twtest;

namespace {

// Executable names the fake browsers are built with. Writing one of them as the value of a machine
// entry under Processes makes that browser count as running: its tile then reads "Browser is
// running".
const char kIeExe[] = "twtest_ie.exe";
const char kChromeExe[] = "twtest_chrome.exe";
const char kFirefoxExe[] = "twtest_firefox.exe";

// The shell's current overlay page, or null when none is open. Tests use the null case to prove
// that a tile click or a refusal left nothing on screen.
QWidget *overlay()
{
    return FWUiManager::instance()->currentOverLayPage();
}

// Closing alone may leave the closed page waiting for a later event-loop pass. Delivering the
// pending deferred deletions here makes widgets scheduled with deleteLater go at once, so the next
// overlay or top-level check starts clean.
void closeOverlays()
{
    FWUiManager::instance()->closeOverLayPage();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Returns the rich text of the tile's state label as set. Expectations are therefore exact markup
// strings, as built by toBeRepaired and repaired below.
QString stateText(TapwellScanWidget *tile)
{
    return tile->findChild<QLabel *>("label_repair_state")->text();
}

// The tests read 0.4 as the dimmed background and 1.0 as the lit one.
qreal backgroundOpacity(TapwellScanWidget *tile)
{
    return tile->backgroundOpacity();
}

// Graphics effects anywhere in the tile: an effect is composed after the widgets above it and
// may land over them.
int effectsIn(TapwellScanWidget *tile)
{
    // Counts the tile itself plus every descendant widget, since findChildren searches
    // recursively. tileStates requires 0, so dimming must come from the tile's own painting.
    int effects = tile->graphicsEffect() ? 1 : 0;
    for (QWidget *w : tile->findChildren<QWidget *>())
        effects += w->graphicsEffect() ? 1 : 0;
    return effects;
}

// Turning needs all three at once: rotation on, the ring shown, and the ring's background label
// shown. ringHidden below is the exact opposite on all three. A half state, such as rotating while
// hidden, therefore satisfies neither helper.
bool ringTurning(TapwellScanWidget *tile)
{
    auto *ring = tile->findChild<QRotateLabel *>("label_image_scan_state");
    return ring->isRotated() && !ring->isHidden()
           && !tile->findChild<QLabel *>("label_image_bkgrd")->isHidden();
}

bool ringHidden(TapwellScanWidget *tile)
{
    auto *ring = tile->findChild<QRotateLabel *>("label_image_scan_state");
    return !ring->isRotated() && ring->isHidden()
           && tile->findChild<QLabel *>("label_image_bkgrd")->isHidden();
}

// Null until setIconPath has been called, as tileStates checks on a fresh tile.
QImage iconImage(TapwellScanWidget *tile)
{
    return tile->findChild<QLabel *>("label_icon")->pixmap(Qt::ReturnByValue).toImage();
}

// Whether a press on the tile emits clicked().
bool reactsToClick(TapwellScanWidget *tile)
{
    // Press and release at the tile's centre, the QTest default position. Only exactly one
    // clicked() emission counts as a reaction.
    QSignalSpy clicked(tile, SIGNAL(clicked()));
    QTest::mousePress(tile, Qt::LeftButton);
    QTest::mouseRelease(tile, Qt::LeftButton);
    return clicked.count() == 1;
}

// Expected scan-tile text before a browser's repair. The tests pass twoBlanks false for the IE
// tile and true for Chrome and Firefox. For example, toBeRepaired(2, true) yields "<font
// style=...>2</font> items to be repaired", with two spaces after font.
QString toBeRepaired(int n, bool twoBlanks)
{
    return QStringLiteral("<font%1style=\"font-weight:bold;font-size:16px;\" color=#f08c00>%2</font> items to be repaired")
        .arg(twoBlanks ? QStringLiteral("  ") : QStringLiteral(" "))
        .arg(n);
}

// Expected text after a repair: plain on scan tiles, underlined on finish tiles, as the checks in
// repairsAllThreeInTurn compare them. For example, repaired(1, true) adds
// text-decoration:underline; inside the style.
QString repaired(int n, bool underlined)
{
    return QStringLiteral("<font style=\"font-weight:bold;font-size:16px;%1\" color=#00c805>%2</font> items repaired")
        .arg(underlined ? QStringLiteral("text-decoration:underline;") : QString())
        .arg(n);
}

// The one-click page over up to three fake browser pages, as the UI shell would show it once it
// has loaded every plug-in.
struct Session
{
    // Pages are collected in IE, Chrome, Firefox order, and null pointers are left out, which
    // models a missing plug-in. The main pages must be set before TapwellPage is built.
    // pagesInitOk is emitted afterwards: until then the widget has not found its pages, and Repair
    // does nothing, as repairWaitsForPages shows.
    Session(FakeBrowser *ie, FakeBrowser *chrome, FakeBrowser *firefox)
    {
        QList<AbstractExtentionPage *> pages;
        for (FakeBrowser *b : {ie, chrome, firefox}) {
            if (b)
                pages << b->page;
        }
        FWUiManagerTestAccess::setMainPages(pages);
        page = new TapwellPage(nullptr);
        // The static cast relies on the page's widget being a TapwellWidget; the same cast is used
        // in the tests that build TapwellPage directly.
        widget = static_cast<TapwellWidget *>(page->widgetObj());
        emit FWUiManager::instance()->pagesInitOk();
    }
    // Teardown order: overlays first, then the end of any run, then the data tasks. Only then are
    // the widget, its button and the page deleted, and the main pages are emptied last so the next
    // test starts without any.
    ~Session()
    {
        closeOverlays();
        // Data tasks (runs, the DNS-state task) finish before the pages and machine go.
        QTRY_VERIFY_WITH_TIMEOUT(!widget->isRepairing(), 20000);
        platform::Tasks::waitForDataTasks(20000);
        delete page->widgetObj();
        delete page->buttonObj();
        delete page;
        FWUiManagerTestAccess::setMainPages({});
    }

    // Finds a descendant of the widget by object name at any depth. It yields null when none
    // matches, so a wrong name crashes at the first use.
    template <class T> T *child(const char *name) const { return widget->findChild<T *>(name); }
    // Index 0 is IE, 1 is Chrome and 2 is Firefox; nothing checks the range, so callers must stay
    // within 0..2.
    TapwellScanWidget *scanTile(int i) const
    {
        static const char *const names[] = {"widget_IE", "widget_Chrome", "widget_Firefox"};
        return child<TapwellScanWidget>(names[i]);
    }
    // The finish-view tiles carry the same names as the scan tiles plus a trailing underscore.
    TapwellScanWidget *finishTile(int i) const
    {
        static const char *const names[] = {"widget_IE_", "widget_Chrome_", "widget_Firefox_"};
        return child<TapwellScanWidget>(names[i]);
    }
    // The object name of the visible view. The tests expect page_normal, page_scan or page_finish.
    QString view() const { return child<QStackedWidget>("stackedWidget")->currentWidget()->objectName(); }
    void pressRepair() const { QTest::mouseClick(child<QPushButton>("btn_repair"), Qt::LeftButton); }
    // The stop button of the scan view.
    void pressStop() const { QTest::mouseClick(child<QPushButton>("btn_cancle_scan"), Qt::LeftButton); }
    // Polls every 10 ms, and qWait runs the event loop meanwhile so the run can advance. It
    // returns true only if repairing has ended and the finish view is showing. A timeout, or a run
    // that ends on another view, gives false.
    bool waitFinished(int ms = 20000) const
    {
        QElapsedTimer t;
        t.start();
        while (widget->isRepairing() && t.elapsed() < ms)
            QTest::qWait(10);
        return !widget->isRepairing() && view() == QLatin1String("page_finish");
    }

    TapwellPage *page = nullptr;
    TapwellWidget *widget = nullptr;
};

} // namespace

class TestTapwellWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void tileStates_data();
    void tileStates();
    void tileMouseOnlyWhenDone();
    void firefoxMarkAsOnFirefoxPage_data();
    void firefoxMarkAsOnFirefoxPage();
    void lookupFillsViews_data();
    void lookupFillsViews();
    void repairWaitsForPages();
    void startTitle_data();
    void startTitle();
    void repairsAllThreeInTurn();
    void skipsBrowserNotInstalled_data();
    void skipsBrowserNotInstalled();
    void refusedReply_data();
    void refusedReply();
    void runningAfterRepairedRun();
    void stopCancelsTheRest();
    void finishHeadline_data();
    void finishHeadline();
    void stopBeforeLastBrowserKeepsMissingOne();
    void waitsForInitialisingEngine();
    void stopWhileEngineInitialises();
    void refusesExitAndLeaveWhileRepairing();
    void finishLinkOpensMoreProducts();

private:
    // Built once for the whole test case and released last in cleanupTestCase, after the data
    // tasks have finished.
    std::unique_ptr<TestMachine> m_machine;
    ShellHost m_host;
    // Shared by the tests that never compare journal lines; the tests that do compare them use a
    // local Journal, so entries from earlier runs cannot mix in.
    Journal m_journal;
};

void TestTapwellWidget::initTestCase()
{
    // Set before any page is built. finishLinkOpensMoreProducts expects the more-products link to
    // be built on this base address.
    qputenv("FIXWRIGHT_SERVER", "http://127.0.0.1:9");
    m_machine.reset(new TestMachine(QStringLiteral("win7x64")));
    QVERIFY(m_machine->isValid());

    // The host window that the offscreen pages are shown in, opened once for all tests.
    QVERIFY(m_host.open(QSize(840, 500)));
}

void TestTapwellWidget::cleanupTestCase()
{
    // Overlays and the host go first, then the data tasks are awaited, and only then is the
    // machine released, so no task outlives it.
    closeOverlays();
    m_host.close();
    platform::Tasks::waitForDataTasks(20000);
    m_machine.reset();
}

// Runs after each test: every Processes entry is removed, so a browser marked as running by one
// test is not still running in the next.
void TestTapwellWidget::cleanup()
{
    closeOverlays();
    for (const QString &key : platform::SystemRoot::machineKeys(QStringLiteral("Processes")))
        platform::SystemRoot::removeMachineValue(QStringLiteral("Processes/") + key);
}

// ---- tiles -----------------------------------------------------------------------------------

void TestTapwellWidget::tileStates_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("clickable");
    QTest::addColumn<bool>("turning");
    QTest::addColumn<bool>("greyIcon");
    QTest::addColumn<qreal>("opacity");   // -1: as before
    QTest::addColumn<QString>("text");    // empty: as before

    // Scanning shows the background fully, turns the ring and ignores clicks.
    QTest::newRow("scanning") << "scanning" << false << true << false << 1.0 << "";
    // Opacity -1 here resolves to the 0.4 left by the showIdle call made before the state change.
    QTest::newRow("done") << "done" << true << false << false << -1.0 << "";
    QTest::newRow("idle") << "idle" << false << false << false << 0.4 << "";
    QTest::newRow("not installed") << "notInstalled" << false << false << true << 0.4
                                   << "Browser Not Installed";
    // The expected text is spelled exactly as the widget sets it.
    QTest::newRow("cancelled") << "cancelled" << false << false << false << 0.4 << "Repair Cancled";
}

void TestTapwellWidget::tileStates()
{
    QFETCH(QString, state);
    QFETCH(bool, clickable);
    QFETCH(bool, turning);
    QFETCH(bool, greyIcon);
    QFETCH(qreal, opacity);
    QFETCH(QString, text);

    TapwellScanWidget tile(nullptr);
    // The tile has a fixed size of 240 by 315, the same size the background picture is scaled to
    // further down.
    QCOMPARE(tile.size(), QSize(240, 315));
    // Built idle, with no picture until the paths are set.
    QVERIFY(iconImage(&tile).isNull());
    QVERIFY(ringHidden(&tile));
    // A fresh tile starts dimmed.
    QCOMPARE(backgroundOpacity(&tile), 0.4);

    const QString icon(":/Tapwell/Resources/icon_FireFox_100x100.png");
    const QString grey(":/Tapwell/Resources/icon_FireFox_100x100_D.png");
    tile.setIconPath(icon);
    tile.setDisabledIconPath(grey);
    tile.setBrowserName("Mozilla Firefox");
    tile.setRepairState("before");
    // A known opacity before the change.
    tile.showScanning();
    tile.showIdle();

    // Maps each row's state name to the tile method that enters that state. The data rows must use
    // exactly these keys.
    const QMap<QString, void (TapwellScanWidget::*)()> enter = {
        {"scanning", &TapwellScanWidget::showScanning},
        {"done", &TapwellScanWidget::showDone},
        {"idle", &TapwellScanWidget::showIdle},
        {"notInstalled", &TapwellScanWidget::showNotInstalled},
        {"cancelled", &TapwellScanWidget::showCancelled},
    };
    (tile.*enter.value(state))();
    QCOMPARE(reactsToClick(&tile), clickable);
    QCOMPARE(ringTurning(&tile), turning);
    // Requiring ringHidden to equal the opposite of turning rules out a ring that is only partly
    // shown or partly stopped.
    QCOMPARE(ringHidden(&tile), !turning);
    // The expected picture is converted to the label pixmap's format, so both images share a
    // format before they are compared.
    QCOMPARE(iconImage(&tile), QImage(greyIcon ? grey : icon).convertToFormat(iconImage(&tile).format()));
    // -1 means the 0.4 from before the change; any other value is the state's own opacity.
    QCOMPARE(backgroundOpacity(&tile), opacity < 0 ? 0.4 : opacity);
    // An empty expectation means the "before" text set earlier must survive the state change.
    QCOMPARE(stateText(&tile), text.isEmpty() ? QStringLiteral("before") : text);
    QCOMPARE(tile.findChild<QLabel *>("label_browser_name")->text(), QStringLiteral("Mozilla Firefox"));
    QCOMPARE(effectsIn(&tile), 0);

    // What is drawn: the background picture at the state's opacity, the icon above it whole.
    tile.setAttribute(Qt::WA_NoSystemBackground, false);
    tile.setAutoFillBackground(true);
    tile.setPalette(QPalette(Qt::black));
    const QImage drawn = tile.grab().toImage();
    const QImage background = QImage(":/Tapwell/Resources/bg_240x315.png")
                                  .scaled(240, 315).convertToFormat(QImage::Format_ARGB32);
    const QPoint corner(120, 300);   // below the texts: background only
    const QColor expected = background.pixelColor(corner);
    const qreal a = opacity < 0 ? 0.4 : opacity;
    // Only the red channel is compared, with a tolerance of 3 for rounding. The message shows the
    // grabbed value against the unscaled one.
    QVERIFY2(qAbs(drawn.pixelColor(corner).red() - qRound(expected.red() * a)) <= 3,
             qPrintable(QStringLiteral("%1 vs %2").arg(drawn.pixelColor(corner).red()).arg(expected.red())));
    // The icon pixel check is skipped for the scanning row.
    if (!turning) {
        const QImage iconPicture = QImage(greyIcon ? grey : icon).convertToFormat(QImage::Format_ARGB32);
        const QPoint inIcon(50, 50);
        // The sampled icon pixel must be opaque, so what is drawn there cannot depend on the
        // background underneath.
        QCOMPARE(iconPicture.pixelColor(inIcon).alpha(), 255);
        // The icon is taken to be drawn with its top-left corner at (65, 70) in the tile, so the
        // sample lands at (115, 120).
        QCOMPARE(drawn.pixelColor(QPoint(65, 70) + inIcon).rgb(), iconPicture.pixelColor(inIcon).rgb());
    }
}

void TestTapwellWidget::tileMouseOnlyWhenDone()
{
    TapwellScanWidget tile(nullptr);
    QEvent enter(QEvent::Enter);
    QEvent leave(QEvent::Leave);

    // Not done: neither background nor cursor reacts.
    for (auto show : {&TapwellScanWidget::showIdle, &TapwellScanWidget::showNotInstalled,
                      &TapwellScanWidget::showCancelled}) {
        (tile.*show)();
        // In each state that is not done, entering with the mouse must leave the background
        // dimmed, the arrow cursor in place and clicks ignored.
        QCoreApplication::sendEvent(&tile, &enter);
        QCOMPARE(backgroundOpacity(&tile), 0.4);
        QCOMPARE(tile.cursor().shape(), Qt::ArrowCursor);
        QVERIFY(!reactsToClick(&tile));
    }

    tile.showDone();
    QCoreApplication::sendEvent(&tile, &enter);
    // A done tile lights fully and shows the hand cursor while the mouse is over it.
    QCOMPARE(backgroundOpacity(&tile), 1.0);
    QCOMPARE(tile.cursor().shape(), Qt::PointingHandCursor);
    QCoreApplication::sendEvent(&tile, &leave);
    QCOMPARE(backgroundOpacity(&tile), 0.4);
    QCOMPARE(tile.cursor().shape(), Qt::ArrowCursor);
    QVERIFY(reactsToClick(&tile));

    // Done to idle under the mouse: the hand stays until the cursor is set again.
    QCoreApplication::sendEvent(&tile, &enter);
    // The state changes while the mouse is still over the tile. The Leave event then restores the
    // opacity, but the cursor is not reset.
    tile.showIdle();
    QCoreApplication::sendEvent(&tile, &leave);
    QCOMPARE(tile.cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(backgroundOpacity(&tile), 0.4);
}

void TestTapwellWidget::firefoxMarkAsOnFirefoxPage_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("tile") << "icon_FireFox_100x100.png";
    QTest::newRow("tile, not installed") << "icon_FireFox_100x100_D.png";
    QTest::newRow("small") << "icon_Firefox_24.png";
}

void TestTapwellWidget::firefoxMarkAsOnFirefoxPage()
{
    // Firefox looks the same on its own page and on the one-click tiles.
    QFETCH(QString, name);
    const QImage own(":/Tapwell/Resources/" + name);
    // The other page's copy is read from the source tree named by FW_SOURCE_DIR. If that variable
    // is unset, the path starts at the filesystem root and the null check below fails.
    const QImage firefoxPage(qEnvironmentVariable("FW_SOURCE_DIR") + "/resources/Vulpin/Resources/" + name);
    QVERIFY(!own.isNull());
    QVERIFY(!firefoxPage.isNull());
    // Both images are converted to one premultiplied format, so only their pixels decide the
    // comparison.
    QCOMPARE(own.convertToFormat(QImage::Format_ARGB32_Premultiplied),
             firefoxPage.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

// ---- page lookup and start view -----------------------------------------------------------------

void TestTapwellWidget::lookupFillsViews_data()
{
    QTest::addColumn<int>("chrome");   // 0 missing, 1 not installed, 2 installed
    QTest::newRow("all installed") << 2;
    QTest::newRow("chrome not installed") << 1;
    QTest::newRow("chrome plug-in missing") << 0;
}

void TestTapwellWidget::lookupFillsViews()
{
    QFETCH(int, chrome);
    // The arguments are: page type, whether the browser is installed, its executable, the journal,
    // and one selection flag per item.
    FakeBrowser ie(EM_PAGE_IE, true, kIeExe, &m_journal, {true});
    std::unique_ptr<FakeBrowser> ch;
    if (chrome > 0)
        ch.reset(new FakeBrowser(EM_PAGE_CHROME, chrome == 2, kChromeExe, &m_journal, {true}));
    FakeBrowser ff(EM_PAGE_FIREFOX, true, kFirefoxExe, &m_journal, {true});

    // Without a Chrome page the pages are IE and Firefox only. When a Chrome page exists, the
    // second call replaces that list with all three.
    FWUiManagerTestAccess::setMainPages({ie.page, ff.page});
    if (ch)
        FWUiManagerTestAccess::setMainPages({ie.page, ch->page, ff.page});
    TapwellPage page(nullptr);
    auto *widget = static_cast<TapwellWidget *>(page.widgetObj());
    QCOMPARE(page.getPageType(), EM_PAGE_ONECLICK);
    QVERIFY(page.buttonObj());
    // The pages are not looked up before the shell reports them.
    QVERIFY(!widget->pagesFound());
    QSignalSpy initOver(widget, SIGNAL(initOver()));
    emit FWUiManager::instance()->pagesInitOk();
    // initOver is emitted exactly once, in answer to that report.
    QCOMPARE(initOver.count(), 1);
    QVERIFY(widget->pagesFound());

    const char *const scan[] = {"widget_IE", "widget_Chrome", "widget_Firefox"};
    const char *const finish[] = {"widget_IE_", "widget_Chrome_", "widget_Firefox_"};
    const char *const names[] = {"Internet Explorer", "Google Chrome", "Mozilla Firefox"};
    for (int i = 0; i < 3; ++i) {
        for (const char *tileName : {scan[i], finish[i]}) {
            auto *tile = widget->findChild<TapwellScanWidget *>(tileName);
            QCOMPARE(tile->findChild<QLabel *>("label_browser_name")->text(), QString(names[i]));
            // Only Chrome varies. Both a missing plug-in (0) and a page marked not installed (1)
            // must read "Browser Not Installed" on both of its tiles.
            const bool installed = i != 1 || chrome == 2;
            QCOMPARE(stateText(tile), installed ? QString() : QStringLiteral("Browser Not Installed"));
            QCOMPARE(backgroundOpacity(tile), 0.4);
            QVERIFY(ringHidden(tile));
        }
    }
    // Both buttons of the scan and finish views wear the gray style.
    QVERIFY(widget->findChild<QPushButton *>("btn_cancle_scan")->styleSheet().contains("btn_Gray_168x60_N"));
    QVERIFY(widget->findChild<QPushButton *>("btn_finished")->styleSheet().contains("btn_Gray_168x60_N"));

    // The same teardown order as in Session: data tasks first, then the widget, the button and the
    // page list.
    platform::Tasks::waitForDataTasks(20000);
    delete page.widgetObj();
    delete page.buttonObj();
    FWUiManagerTestAccess::setMainPages({});
}

void TestTapwellWidget::repairWaitsForPages()
{
    // Before the shell reports its pages, Repair is not connected: pressing it does nothing.
    FakeBrowser ie(EM_PAGE_IE, true, kIeExe, &m_journal, {true});
    FWUiManagerTestAccess::setMainPages({ie.page});
    TapwellPage page(nullptr);
    auto *widget = static_cast<TapwellWidget *>(page.widgetObj());
    // pagesInitOk was never emitted, so this press must not start a run.
    QTest::mouseClick(widget->findChild<QPushButton *>("btn_repair"), Qt::LeftButton);
    QVERIFY(!widget->isRepairing());
    QCOMPARE(widget->findChild<QStackedWidget *>("stackedWidget")->currentWidget()->objectName(),
             QStringLiteral("page_normal"));
    // This is the form's own title, which Finish also puts back in startTitle. The title computed
    // once the pages are reported reads "browser problems" instead.
    QCOMPARE(widget->findChild<QLabel *>("label_normal_title")->text(),
             QStringLiteral("Fixwright Tool can repair your browser's problem."));
    platform::Tasks::waitForDataTasks(20000);
    delete page.widgetObj();
    delete page.buttonObj();
    FWUiManagerTestAccess::setMainPages({});
}

void TestTapwellWidget::startTitle_data()
{
    QTest::addColumn<int>("daysAgo");   // -1: never repaired
    QTest::addColumn<QString>("title");
    // Below 7 days since the last scan the plain title stays. From 7 days on, the warning with the
    // day count in it is shown.
    QTest::newRow("never") << -1 << "Fixwright Tool can repair your browser problems.";
    QTest::newRow("6 days") << 6 << "Fixwright Tool can repair your browser problems.";
    QTest::newRow("7 days")
        << 7
        << "Attention! <font style=\"font-weight:bold;font-size:28px;\" color=#ee8c00>7</font> days without checking your browsers!";
    QTest::newRow("40 days")
        << 40
        << "Attention! <font style=\"font-weight:bold;font-size:28px;\" color=#ee8c00>40</font> days without checking your browsers!";
}

void TestTapwellWidget::startTitle()
{
    QFETCH(int, daysAgo);
    QFETCH(QString, title);
    QDateTime last;
    if (daysAgo < 0) {
        // Removing the key models a machine that has never been repaired, which leaves the
        // last-repair label empty.
        MainSetting::mainSettingObj()->remove("last_scan_time");
    } else {
        // Seconds only: the file keeps no milliseconds.
        last = QDateTime::currentDateTime().addDays(-daysAgo);
        last = last.addMSecs(-last.time().msec());
        MainSetting::setLastScanDateTime(last);
    }

    // No browser pages are needed: the title depends only on the stored scan time.
    Session s(nullptr, nullptr, nullptr);
    QCOMPARE(s.child<QLabel>("label_normal_title")->text(), title);
    // The C locale keeps month names and AM/PM in English whatever the system locale is. The
    // regular expression below pins the shape of the resulting text.
    const QString lastText = daysAgo < 0 ? QString()
                                         : "Last Repair Time:" + QLocale::c().toString(last, "AP hh:mm:ss,MMM dd,yyyy");
    QCOMPARE(s.child<QLabel>("label_normal_last_repair")->text(), lastText);
    if (daysAgo >= 0)
        QVERIFY(QRegularExpression("^Last Repair Time:[AP]M [01]\\d:\\d\\d:\\d\\d,[A-Z][a-z]{2} \\d\\d,\\d{4}$")
                    .match(lastText).hasMatch());

    // Finish puts the plain title of the reset back.
    QTest::mouseClick(s.child<QPushButton>("btn_finished"), Qt::LeftButton);
    QCOMPARE(s.child<QLabel>("label_normal_title")->text(),
             QStringLiteral("Fixwright Tool can repair your browser's problem."));
    QCOMPARE(s.view(), QStringLiteral("page_normal"));
}

// ---- the repair sequence ---------------------------------------------------------------------

void TestTapwellWidget::repairsAllThreeInTurn()
{
    Journal journal;
    FakeBrowser ie(EM_PAGE_IE, true, kIeExe, &journal, {true, false});
    FakeBrowser chrome(EM_PAGE_CHROME, true, kChromeExe, &journal, {true, true});
    FakeBrowser firefox(EM_PAGE_FIREFOX, true, kFirefoxExe, &journal, {true});
    // Chrome's second item is marked with failure code 3.
    chrome.items[1]->code = 3;   // a failure counts nowhere on the tiles
    // All engines must have finished initialising, so the run does not wait on any of them.
    QTRY_VERIFY(ie.engine->initOver() && chrome.engine->initOver() && firefox.engine->initOver());

    Session s(&ie, &chrome, &firefox);
    // The frame buttons are disabled with true when the run starts and enabled again with false
    // when it ends.
    QSignalSpy frame(FWUiManager::instance(), SIGNAL(signal_diableFrameBtns(bool)));
    // One second earlier than now, because the stored time keeps only whole seconds and could
    // otherwise compare as earlier than the current time.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);

    s.pressRepair();
    QVERIFY(s.widget->isRepairing());
    QCOMPARE(s.view(), QStringLiteral("page_scan"));
    QCOMPARE(frame.count(), 1);
    QCOMPARE(frame.at(0).at(0).toBool(), true);
    QVERIFY(MainSetting::lastScanDateTime() >= before);
    QCOMPARE(s.child<QLabel>("label_cur_repair_browser")->text(), QStringLiteral("Repair IE:"));
    QVERIFY(ringTurning(s.scanTile(0)));
    // The counts are the selected items of each browser: IE has 1 of its 2, Chrome 2 of 2, Firefox
    // 1 of 1.
    QCOMPARE(stateText(s.scanTile(0)), toBeRepaired(1, false));
    QCOMPARE(stateText(s.scanTile(1)), toBeRepaired(2, true));
    QCOMPARE(stateText(s.scanTile(2)), toBeRepaired(1, true));

    // Each browser's label while it runs.
    QTRY_COMPARE_WITH_TIMEOUT(s.child<QLabel>("label_cur_repair_browser")->text(),
                              QStringLiteral("Repair Chrome:"), 10000);
    QVERIFY(ringTurning(s.scanTile(1)));
    QVERIFY(ringHidden(s.scanTile(0)));
    // Once IE's run is over, its scan tile shows the plain repaired text while Chrome's ring
    // turns.
    QCOMPARE(stateText(s.scanTile(0)), repaired(1, false));
    QTRY_COMPARE_WITH_TIMEOUT(s.child<QLabel>("label_cur_repair_browser")->text(),
                              QStringLiteral("Repair Firefox:"), 10000);
    QVERIFY(s.waitFinished());

    // IE Item1 is unselected, so it never runs. Chrome Item1 runs and is journaled even though it
    // fails.
    QCOMPARE(journal.lines(), QStringList({"IE Item0", "Chrome Item0", "Chrome Item1", "Firefox Item0"}));
    QCOMPARE(frame.count(), 2);
    QCOMPARE(frame.at(1).at(0).toBool(), false);
    // Chrome ran two items but one failed with code 3, so every browser reports a repaired count
    // of 1.
    const int counts[] = {1, 1, 1};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(stateText(s.scanTile(i)), repaired(counts[i], false));
        QCOMPARE(stateText(s.finishTile(i)), repaired(counts[i], true));
        QVERIFY(ringHidden(s.scanTile(i)));
        // When the run is over, the scan tiles return to the dimmed background.
        QCOMPARE(backgroundOpacity(s.scanTile(i)), 0.4);
    }
    // The last item's text stays on the scan view.
    QCOMPARE(s.child<QLabel>("label_repair_desc")->text(), QStringLiteral("Working on Firefox Item0"));

    // Each finish tile opens its browser's result list of this run.
    const char *const names[] = {"IE", "Chrome", "Firefox"};
    // Each finish tile must open a RepairResultWidget overlay that has a label showing the
    // browser's short name. The overlay is closed before the next tile is tried.
    for (int i = 0; i < 3; ++i) {
        QVERIFY(reactsToClick(s.finishTile(i)));
        auto *view = qobject_cast<RepairResultWidget *>(overlay());
        QVERIFY2(view, names[i]);
        QVERIFY(view->findChildren<QLabel *>().size() > 0);
        bool titled = false;
        for (QLabel *l : view->findChildren<QLabel *>())
            titled = titled || l->text() == QLatin1String(names[i]);
        QVERIFY2(titled, names[i]);
        closeOverlays();
    }

    // Finish goes back to the start view.
    QTest::mouseClick(s.child<QPushButton>("btn_finished"), Qt::LeftButton);
    QCOMPARE(s.view(), QStringLiteral("page_normal"));
}

void TestTapwellWidget::skipsBrowserNotInstalled_data()
{
    QTest::addColumn<bool>("pageMissing");
    QTest::newRow("not installed") << false;
    QTest::newRow("plug-in missing") << true;
}

void TestTapwellWidget::skipsBrowserNotInstalled()
{
    QFETCH(bool, pageMissing);
    Journal journal;
    FakeBrowser ie(EM_PAGE_IE, true, kIeExe, &journal, {true});
    // Chrome is built as not installed; pageMissing decides whether its page reaches the session
    // at all.
    FakeBrowser chrome(EM_PAGE_CHROME, false, kChromeExe, &journal, {true});
    FakeBrowser firefox(EM_PAGE_FIREFOX, true, kFirefoxExe, &journal, {true});
    // A null Chrome leaves its plug-in page out entirely. Both rows must end with the same Chrome
    // tiles.
    Session s(&ie, pageMissing ? nullptr : &chrome, &firefox);

    s.pressRepair();
    QVERIFY(s.waitFinished());
    QCOMPARE(journal.lines(), QStringList({"IE Item0", "Firefox Item0"}));
    QCOMPARE(stateText(s.scanTile(1)), QStringLiteral("Browser Not Installed"));
    QCOMPARE(stateText(s.finishTile(1)), QStringLiteral("Browser Not Installed"));
    // A tile of a browser that was skipped opens no result list.
    QVERIFY(!reactsToClick(s.finishTile(1)));
    QVERIFY(!overlay());
    QCOMPARE(stateText(s.finishTile(2)), repaired(1, true));
}

void TestTapwellWidget::refusedReply_data()
{
    QTest::addColumn<bool>("running");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("clickable");

    // When nothing is selected, that text is shown even if the browser is also running.
    QTest::newRow("browser running") << true << true << "Browser is running" << false;
    QTest::newRow("nothing selected") << false << false << "No Item Selected!" << false;
    QTest::newRow("nothing selected, running") << true << false << "No Item Selected!" << false;
}

void TestTapwellWidget::refusedReply()
{
    QFETCH(bool, running);
    QFETCH(bool, selected);
    QFETCH(QString, text);
    QFETCH(bool, clickable);

    Journal journal;
    FakeBrowser ie(EM_PAGE_IE, true, kIeExe, &journal, {selected});
    FakeBrowser chrome(EM_PAGE_CHROME, true, kChromeExe, &journal, {true});
    FakeBrowser firefox(EM_PAGE_FIREFOX, true, kFirefoxExe, &journal, {true});
    // Marks IE as running for this run.
    if (running)
        platform::SystemRoot::setMachineValue(QStringLiteral("Processes/4200001"), QString(kIeExe));
    // Only IE's engine is awaited before the session starts.
    QTRY_VERIFY(ie.engine->initOver());
    Session s(&ie, &chrome, &firefox);

    s.pressRepair();
    QVERIFY(s.waitFinished());
    // The sequence goes on after the refusal.
    QCOMPARE(journal.lines(), QStringList({"Chrome Item0", "Firefox Item0"}));
    QCOMPARE(stateText(s.scanTile(0)), text);
    QCOMPARE(stateText(s.finishTile(0)), text);
    QVERIFY(ringHidden(s.scanTile(0)));
    // Every row expects a tile that cannot be clicked; the column keeps the expectation explicit.
    QCOMPARE(reactsToClick(s.finishTile(0)), clickable);
    QVERIFY(!overlay());
    QCOMPARE(stateText(s.finishTile(1)), repaired(1, true));
}

void TestTapwellWidget::runningAfterRepairedRun()
{
    // A finish tile that was done, lit and clickable in the last run does not stay so when its
    // browser runs now.
    Journal journal;
    FakeBrowser ie(EM_PAGE_IE, true, kIeExe, &journal, {true});
    FakeBrowser chrome(EM_PAGE_CHROME, true, kChromeExe, &journal, {true});
    FakeBrowser firefox(EM_PAGE_FIREFOX, true, kFirefoxExe, &journal, {true});
    QTRY_VERIFY(ie.engine->initOver());
    Session s(&ie, &chrome, &firefox);
    s.pressRepair();
    QVERIFY(s.waitFinished());
    TapwellScanWidget *tile = s.finishTile(0);
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(tile, &enter);
    // After the first run the finish tile is lit and shows the hand cursor under the mouse.
    QCOMPARE(backgroundOpacity(tile), 1.0);
    QCOMPARE(tile->cursor().shape(), Qt::PointingHandCursor);

    // IE is marked as running only now, between the two runs.
    platform::SystemRoot::setMachineValue(QStringLiteral("Processes/4200001"), QString(kIeExe));
    // Finish returns to the start view, from where Repair starts the second run.
    QTest::mouseClick(s.child<QPushButton>("btn_finished"), Qt::LeftButton);
    s.pressRepair();
    QVERIFY(s.waitFinished());
    QCOMPARE(stateText(tile), QStringLiteral("Browser is running"));
    // Refusal in the second run must reset the lit background and the hand cursor, not only the
    // text.
    QCOMPARE(backgroundOpacity(tile), 0.4);
    QCOMPARE(tile->cursor().shape(), Qt::ArrowCursor);
    QVERIFY(!reactsToClick(tile));
    QVERIFY(!overlay());
    QCoreApplication::sendEvent(tile, &enter);
    QCOMPARE(backgroundOpacity(tile), 0.4);
    QCOMPARE(tile->cursor().shape(), Qt::ArrowCursor);
}

void TestTapwellWidget::stopCancelsTheRest()
{
    Journal journal;
    Gate gate;
    FakeBrowser ie(EM_PAGE_IE, true, kIeExe, &journal, {true});
    FakeBrowser chrome(EM_PAGE_CHROME, true, kChromeExe, &journal, {true, true});
    FakeBrowser firefox(EM_PAGE_FIREFOX, true, kFirefoxExe, &journal, {true});
    // The gate holds Chrome's first item inside its repair until the test opens it.
    chrome.items[0]->repairGate = &gate;
    Session s(&ie, &chrome, &firefox);
    QSignalSpy cancel(s.widget, SIGNAL(cancleRepair()));

    s.pressRepair();
    // waitArrived returns once the repair has reached the gate, so the stop below lands while
    // Chrome Item0 is running.
    QVERIFY(gate.waitArrived());
    QCOMPARE(s.child<QLabel>("label_repair_desc")->text(), QStringLiteral("Chrome Item0"));
    // Stop is pressed while Chrome Item0 is held, and the cancleRepair signal must follow exactly
    // once.
    s.pressStop();
    QCOMPARE(cancel.count(), 1);
    // Opening the gate lets the running item finish; Chrome Item1 and Firefox must then not run.
    gate.open();
    QVERIFY(s.waitFinished());

    // Chrome stopped after its running item; Firefox never ran.
    QCOMPARE(journal.lines(), QStringList({"IE Item0", "Chrome Item0"}));
    // Chrome counts as cancelled even though its first item was repaired.
    for (int i : {1, 2}) {
        QCOMPARE(stateText(s.scanTile(i)), QStringLiteral("Repair Cancled"));
        QCOMPARE(stateText(s.finishTile(i)), QStringLiteral("Repair Cancled"));
        QVERIFY(ringHidden(s.scanTile(i)));
        QVERIFY(!reactsToClick(s.finishTile(i)));
    }
    // IE finished before the stop, so it keeps its repaired result and its clickable result list.
    QCOMPARE(stateText(s.finishTile(0)), repaired(1, true));
    QVERIFY(reactsToClick(s.finishTile(0)));
    QVERIFY(qobject_cast<RepairResultWidget *>(overlay()));
}

void TestTapwellWidget::finishHeadline_data()
{
    // How the run ends, and what the finish view's headline says of it. Only a run in which
    // everything selected was repaired shows the check and the form's success sentence.
    QTest::addColumn<QString>("run");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("description");   // contained in the description
    QTest::addColumn<bool>("success");
    QTest::newRow("all repaired") << "ok" << "Fixwright Finished!" << "Your browsers were repaired sucessfully!" << true;
    QTest::newRow("one failed") << "one failed" << "Not everything was repaired!"
                                << "Repaired 3, failed 1, Skipped 0." << false;
    QTest::newRow("all failed") << "all failed" << "Opps! Nothing Repaired." << "Repaired 0, failed 4, Skipped 0."
                                << false;
    QTest::newRow("cancelled") << "stop" << "Repair Cancled" << "Repaired 3, failed 0, Skipped 0." << false;
    QTest::newRow("browser running") << "running" << "Not everything was repaired!"
                                     << "Not repaired while running: Internet Explorer." << false;
    QTest::newRow("nothing selected") << "none selected" << "No Item Selected!" << "" << false;
    QTest::newRow("nothing installed") << "none installed" << "No browser to repair!" << "" << false;
}

void TestTapwellWidget::finishHeadline()
{
    QFETCH(QString, run);
    QFETCH(QString, title);
    QFETCH(QString, description);
    QFETCH(bool, success);
    // Each row derives from the run name whether the browsers are installed and whether their
    // items are selected.
    const bool installed = run != QLatin1String("none installed");
    const bool selected = run != QLatin1String("none selected");
    Journal journal;
    Gate gate;
    FakeBrowser ie(EM_PAGE_IE, installed, kIeExe, &journal, {selected});
    FakeBrowser chrome(EM_PAGE_CHROME, installed, kChromeExe, &journal, {selected, selected});
    FakeBrowser firefox(EM_PAGE_FIREFOX, installed, kFirefoxExe, &journal, {selected});
    // In the all-failed run every item fails with code 3; in the others every item starts at 0.
    for (FakeBrowser *b : {&ie, &chrome, &firefox}) {
        for (const auto &item : b->items)
            item->code = run == QLatin1String("all failed") ? 3 : 0;
    }
    // With four items in total (IE 1, Chrome 2, Firefox 1), one failure gives "Repaired 3, failed
    // 1".
    if (run == QLatin1String("one failed"))
        chrome.items[1]->code = 3;
    // The gate holds Chrome's second item, so IE Item0, Chrome Item0 and Chrome Item1 are repaired
    // before the stop takes effect. Firefox never runs, giving "Repaired 3, failed 0".
    if (run == QLatin1String("stop"))
        chrome.items[1]->repairGate = &gate;
    // IE counts as running for the whole run, so it is skipped and named in the description.
    if (run == QLatin1String("running"))
        platform::SystemRoot::setMachineValue(QStringLiteral("Processes/4200001"), QString(kIeExe));
    QTRY_VERIFY(ie.engine->initOver() && chrome.engine->initOver() && firefox.engine->initOver());
    Session s(&ie, &chrome, &firefox);

    s.pressRepair();
    if (run == QLatin1String("stop")) {
        QVERIFY(gate.waitArrived());
        s.pressStop();
        gate.open();
    }
    QVERIFY(s.waitFinished());

    QCOMPARE(s.child<QLabel>("label_8")->text(), title);
    const QString shown = s.child<QLabel>("label_finish_desc")->text();
    QVERIFY2(shown.contains(description), qPrintable(shown));
    QCOMPARE(shown.contains(QLatin1String("sucessfully")), success);
    // The check picture and the green title colour both appear only for a fully successful run.
    const QImage check = QPixmap(QStringLiteral(":/Tapwell/Resources/bg_v_64x64.png")).toImage();
    QCOMPARE(s.child<QLabel>("label_7")->pixmap(Qt::ReturnByValue).toImage() == check, success);
    const QColor green(0, 200, 5);
    QCOMPARE(s.child<QLabel>("label_8")->palette().color(QPalette::Active, QPalette::WindowText) == green, success);

    // A run in which everything is repaired afterwards shows the form's headline again.
    for (FakeBrowser *b : {&ie, &chrome, &firefox}) {
        for (const auto &item : b->items) {
            item->code = 0;
            item->repairGate = nullptr;
        }
    }
    // The running mark is removed directly here, because cleanup only runs after the test function
    // returns.
    platform::SystemRoot::removeMachineValue(QStringLiteral("Processes/4200001"));
    // With nothing installed or nothing selected, no second run could succeed, so those rows end
    // here.
    if (!installed || !selected)
        return;
    // A fully successful run after a failed one must bring back the success title, the check and
    // the colour.
    QTest::mouseClick(s.child<QPushButton>("btn_finished"), Qt::LeftButton);
    s.pressRepair();
    QVERIFY(s.waitFinished());
    QCOMPARE(s.child<QLabel>("label_8")->text(), QStringLiteral("Fixwright Finished!"));
    QVERIFY(s.child<QLabel>("label_finish_desc")->text().contains(QLatin1String("sucessfully")));
    QCOMPARE(s.child<QLabel>("label_7")->pixmap(Qt::ReturnByValue).toImage(), check);
    QCOMPARE(s.child<QLabel>("label_8")->palette().color(QPalette::Active, QPalette::WindowText), green);
}

void TestTapwellWidget::stopBeforeLastBrowserKeepsMissingOne()
{
    // Stop reaches a browser between its items only; when the run has no item left, the flag
    // stops the next browser. A browser that is not installed keeps its tiles either way.
    Journal journal;
    Gate gate;
    FakeBrowser ie(EM_PAGE_IE, true, kIeExe, &journal, {true});
    FakeBrowser chrome(EM_PAGE_CHROME, false, kChromeExe, &journal, {true});
    FakeBrowser firefox(EM_PAGE_FIREFOX, true, kFirefoxExe, &journal, {true});
    // The gate holds IE's only item; Stop is pressed while it runs and has no later IE item to
    // stop.
    ie.items[0]->repairGate = &gate;
    Session s(&ie, &chrome, &firefox);

    s.pressRepair();
    QVERIFY(gate.waitArrived());
    s.pressStop();
    gate.open();
    QVERIFY(s.waitFinished());

    // The stop is taken up before Firefox starts, so only IE's item is journaled.
    QCOMPARE(journal.lines(), QStringList({"IE Item0"}));
    QCOMPARE(stateText(s.finishTile(0)), repaired(1, true));
    // Chrome is not installed, so its tiles keep "Browser Not Installed" instead of turning to
    // cancelled.
    QCOMPARE(stateText(s.scanTile(1)), QStringLiteral("Browser Not Installed"));
    QCOMPARE(stateText(s.finishTile(1)), QStringLiteral("Browser Not Installed"));
    QCOMPARE(stateText(s.scanTile(2)), QStringLiteral("Repair Cancled"));
    QCOMPARE(stateText(s.finishTile(2)), QStringLiteral("Repair Cancled"));
}

void TestTapwellWidget::waitsForInitialisingEngine()
{
    Journal journal;
    Gate init;
    FakeBrowser ie(EM_PAGE_IE, true, kIeExe, &journal, {true, true});
    FakeBrowser chrome(EM_PAGE_CHROME, true, kChromeExe, &journal, {true, true});
    FakeBrowser firefox(EM_PAGE_FIREFOX, true, kFirefoxExe, &journal, {true});
    // Set before the engine's initialisation runs: it starts one event-loop pass after
    // construction.
    ie.items[1]->initGate = &init;
    Session s(&ie, &chrome, &firefox);
    // The gate has been reached inside IE Item1's initialisation, so IE's engine is still
    // initialising.
    QVERIFY(init.waitArrived());
    QVERIFY(!ie.engine->initOver());

    s.pressRepair();
    QVERIFY(ringTurning(s.scanTile(0)));
    // Counts read 0 while the engine initialises.
    QCOMPARE(stateText(s.scanTile(0)), toBeRepaired(0, false));
    // For 200 ms nothing is journaled: the run does not repair IE while its engine initialises.
    QTest::qWait(200);
    QVERIFY(journal.lines().isEmpty());

    // A selection change of a page updates its scan tile while the sequence runs.
    QTRY_VERIFY(chrome.engine->initOver());
    // Deselecting Chrome Item1 drops its count from 2 to 1.
    chrome.items[1]->setSelected(false);
    QCOMPARE(stateText(s.scanTile(1)), toBeRepaired(1, true));

    // Once IE's initialisation completes, the run goes on: both IE items first, then Chrome and
    // Firefox.
    init.open();
    QVERIFY(s.waitFinished());
    QCOMPARE(journal.lines(), QStringList({"IE Item0", "IE Item1", "Chrome Item0", "Firefox Item0"}));
    QCOMPARE(stateText(s.finishTile(0)), repaired(2, true));
}

void TestTapwellWidget::stopWhileEngineInitialises()
{
    Journal journal;
    Gate init;
    FakeBrowser ie(EM_PAGE_IE, true, kIeExe, &journal, {true, true});
    FakeBrowser chrome(EM_PAGE_CHROME, true, kChromeExe, &journal, {true});
    ie.items[1]->initGate = &init;
    // There is no Firefox page; Chrome is still listed after IE.
    Session s(&ie, &chrome, nullptr);
    QVERIFY(init.waitArrived());

    s.pressRepair();
    // Exit is refused while the run waits, and the refusal opens a notice overlay, which is closed
    // before Stop is pressed.
    QVERIFY(!s.page->checkToExit());
    closeOverlays();
    // Stop ends the wait for an engine that may never finish: the run ends and the window may
    // close.
    s.pressStop();
    // A shorter timeout of 5 s.
    QVERIFY(s.waitFinished(5000));
    QVERIFY(s.page->checkToExit());
    QCOMPARE(stateText(s.scanTile(0)), QStringLiteral("Repair Cancled"));
    QCOMPARE(stateText(s.finishTile(0)), QStringLiteral("Repair Cancled"));
    // Chrome never ran, so its tile is cancelled as well.
    QCOMPARE(stateText(s.finishTile(1)), QStringLiteral("Repair Cancled"));

    // The engine that ends its initialisation later does not start the stopped repair.
    init.open();
    QTRY_VERIFY(ie.engine->initOver());
    // Delivers anything queued by the end of initialisation before the checks below.
    QCoreApplication::processEvents();
    QVERIFY(journal.lines().isEmpty());
    QVERIFY(!s.widget->isRepairing());
}

void TestTapwellWidget::refusesExitAndLeaveWhileRepairing()
{
    Journal journal;
    Gate gate;
    FakeBrowser ie(EM_PAGE_IE, true, kIeExe, &journal, {true});
    ie.items[0]->repairGate = &gate;
    Session s(&ie, nullptr, nullptr);
    // Before a run, exit and leave are both allowed and open no notice.
    QVERIFY(s.page->checkToExit());
    QVERIFY(s.page->checkToLeave());
    QVERIFY(!overlay());

    s.pressRepair();
    QVERIFY(gate.waitArrived());
    // Pass 0 tries to exit and pass 1 tries to leave. Each refusal must show the same MsgBox, and
    // its OK button must close it.
    for (int i = 0; i < 2; ++i) {
        QVERIFY(i == 0 ? !s.page->checkToExit() : !s.page->checkToLeave());
        auto *box = qobject_cast<MsgBox *>(overlay());
        QVERIFY(box);
        QCOMPARE(box->findChild<QLabel *>("label_title")->text(),
                 QStringLiteral("FWT is rapairing your browser now"));
        QCOMPARE(box->findChild<QLabel *>("label_desc")->text(),
                 QStringLiteral("Fixwright Tool is rapairing your browser now, please stop reparing before you leave current page!"));
        QCOMPARE(box->findChild<QPushButton *>("btn_ok")->text(), QStringLiteral("OK"));
        QVERIFY(box->findChild<QLabel *>("label_product_link")->isHidden());
        QTest::mouseClick(box->findChild<QPushButton *>("btn_ok"), Qt::LeftButton);
        QVERIFY(!overlay());
    }

    // With another overlay up, the refused notice is not left behind unowned.
    auto *other = new QWidget;
    // Another overlay is opened first, and the refusal below must not replace it.
    FWUiManager::instance()->openOverLayPage(other, true);
    QVERIFY(!s.page->checkToExit());
    QCOMPARE(overlay(), other);
    // Pending deletions are delivered, and then no MsgBox may remain among the top-level widgets.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (QWidget *w : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<MsgBox *>(w));
    closeOverlays();

    // Once the gate opens and the run ends, exit and leave are allowed again without a notice.
    gate.open();
    QVERIFY(s.waitFinished());
    QVERIFY(s.page->checkToExit());
    QVERIFY(s.page->checkToLeave());
    QVERIFY(!overlay());
}

void TestTapwellWidget::finishLinkOpensMoreProducts()
{
    UrlCatcher catcher;
    // The catcher receives every http URL that QDesktopServices is asked to open.
    QDesktopServices::setUrlHandler("http", &catcher, "open");
    Session s(nullptr, nullptr, nullptr);
    // The string passed with the signal is not the destination: the expected URL is built from the
    // FIXWRIGHT_SERVER base set in initTestCase.
    emit s.child<QLabel>("label_finish_desc")->linkActivated("url");
    // The handler is removed before the checks, so a failing comparison does not leave it
    // installed.
    QDesktopServices::unsetUrlHandler("http");
    QCOMPARE(catcher.urls.size(), 1);
    QCOMPARE(catcher.urls.at(0),
             QUrl("http://127.0.0.1:9/api/Fixwright/goaction.php?action=moreproduct"));
}

QTEST_MAIN(TestTapwellWidget)
#include "tst_tapwellwidget.moc"
