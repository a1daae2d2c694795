// The repair page, its rows and overlays, the result view, the settings page and the flow
// layout, offscreen, in a host window of the UI shell.

#include "platform/winpath.h"
#include "fakeitems.h"
#include "testenv.h"

#include "controls/qelidelabel.h"
#include "controls/tabbutton.h"
#include "framework/flowlayout.h"
#include "framework/itemsetsoverlay.h"
#include "framework/mainpage.h"
#include "framework/repairengine.h"
#include "framework/repairingoverlaywidget.h"
#include "framework/repairingreply.h"
#include "framework/repairitemwidget.h"
#include "framework/repairresultwidget.h"
#include "framework/repairwidget.h"
#include "framework/selectionfile.h"
#include "framework/settingpage.h"
#include "shell/fwuimanager.h"
#include "shell/msgbox.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QStandardPaths>
#include <QStackedWidget>
#include <QtTest>

#include <unistd.h>

using namespace fwtest;

// The UI shell lets its own tests hand it a main window; so does this one.
struct FWUiManagerTestAccess
{
    // Hands the given widget to the shell singleton as its main window. initTestCase calls it
    // once, before any case opens an overlay.
    static void setMainWidget(QWidget *w) { FWUiManager::instance()->setMainWidget(w); }
};

namespace {

// Returns the shell's current overlay page. The cases read a null result as "no overlay is open".
QWidget *overlay()
{
    return FWUiManager::instance()->currentOverLayPage();
}

// Closes the open overlay page, then delivers pending DeferredDelete events. Widgets released with
// deleteLater are destroyed at once, so QPointer watches and later overlay() calls see them gone.
void closeOverlays()
{
    FWUiManager::instance()->closeOverLayPage();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Reads the box title from its QLabel child named "label_title". A null widget, or one without
// that label, yields an empty string, so a comparison fails with a readable value instead of
// crashing.
QString boxTitle(QWidget *w)
{
    auto *label = w ? w->findChild<QLabel *>("label_title") : nullptr;
    return label ? label->text() : QString();
}

// Works like boxTitle, but reads the description label "label_desc", which holds the rich-text
// body such as the output of RepairWidget::errorString.
QString boxText(QWidget *w)
{
    auto *label = w ? w->findChild<QLabel *>("label_desc") : nullptr;
    return label ? label->text() : QString();
}

// Unlike the two readers above, needs a non-null widget that has a "label_title" child. Returns
// that label's WindowText palette colour, which summaryBoxes compares for each outcome.
QColor boxColour(QWidget *w)
{
    auto *label = w->findChild<QLabel *>("label_title");
    return label->palette().color(QPalette::WindowText);
}

// Builds a fake Item with the given key and selection flag, then sets its description text. An
// empty text argument is stored as it is.
std::shared_ptr<Item> makeItem(const wchar_t *key, bool selected, const QString &text = QString())
{
    auto item = std::shared_ptr<Item>(new Item(key, selected));
    item->text = text;
    return item;
}

// A browser page as a plug-in builds it, torn down at the end of the test.
struct Page
{
    // The engine's variant callback answers only VARIANT_EXE_NAME, with the executable name the
    // engine looks for among running processes; any other id gets an invalid QVariant. Passing
    // valid as false makes the page show its invalid view. Passing variants as false leaves
    // MainPage with no variant callback, which mainPageWithoutVariants checks.
    Page(std::vector<std::shared_ptr<RepairItem>> items, const QString &exe = "fwtestbrowser.exe",
         bool valid = true, bool variants = true)
    {
        engine = std::make_shared<RepairEngine>(items);
        engine->setVariantFunc([exe](RepairEngine::GetVariantIds id) {
            return id == RepairEngine::VARIANT_EXE_NAME ? QVariant(exe) : QVariant();
        });
        // The page gets a fresh TabButton, and the destructor deletes whatever buttonObj returns.
        page = new MainPage(engine, EM_PAGE_IE, new TabButton("", "", "", nullptr), valid, nullptr);
        if (variants) {
            // The browser name is what result views are expected to show as their title. Any id
            // not listed here gets the string "Tip".
            page->setVariantFunc([](MainPage::VariantIds id) -> QVariant {
                switch (id) {
                case MainPage::VARIANT_SMALL_ICON: return ":/Corvel/Resources/icon_v_18.png";
                case MainPage::VARIANT_BROWSER_NAME: return "Test Browser";
                case MainPage::VARIANT_SETTING_PAGE: return 97;
                case MainPage::VARIANT_BIG_ICON: return ":/Corvel/Resources/icon_ok_64x64.png";
                case MainPage::VARIANT_BIG_ICON_DISABLED: return ":/Corvel/Resources/icon_note_64x64.png";
                default: return "Tip";
                }
            });
        }
        // The cast is unchecked, so widgetObj of a MainPage must be a RepairWidget.
        widget = static_cast<RepairWidget *>(page->widgetObj());
    }
    // Overlays are closed first. Then the widget, the button and the page are deleted, in that
    // order.
    ~Page()
    {
        closeOverlays();
        delete page->widgetObj();
        delete page->buttonObj();
        delete page;
    }
    // enterPage starts the engine's initialisation, and QTRY_VERIFY polls initOver while it
    // processes events. The extra processEvents lets updates queued at the end of init reach the
    // widgets before a case looks at rows or pages.
    void enterReady()
    {
        page->enterPage();
        QTRY_VERIFY(engine->initOver());
        QCoreApplication::processEvents();
    }
    // Returns null when no child has that name and type. Callers that dereference the result
    // assume the form has that child.
    template <class T> T *child(const char *name) { return widget->findChild<T *>(name); }
    // The object name of the stack's current widget tells pageInit, pageWorking and pageInvalid
    // apart.
    QWidget *currentPage() { return child<QStackedWidget>("stackedWidget")->currentWidget(); }
    // Collects every row widget under the repair widget, at any depth.
    QList<RepairItemWidget *> rows() { return widget->findChildren<RepairItemWidget *>(); }
    // Clicks the repair button through the event system, as a user would.
    void repair() { QTest::mouseClick(child<QPushButton>("repairButton"), Qt::LeftButton); }

    // Held as a shared pointer so cases can query isRunning and initOver on the engine directly.
    std::shared_ptr<RepairEngine> engine;
    MainPage *page;
    RepairWidget *widget;
};

// Returns the raw selection file once pending background writes end. It returns "still writing" if
// they have not ended within 60 seconds, and an empty array if the file cannot be opened. Either
// value makes a QCOMPARE against the expected contents fail.
QByteArray selectionFile()
{
    // Stored on a background task.
    if (!SelectionFile::waitForWrites(60000))
        return "still writing";
    // The Windows-style relative path goes through platform::toHost before it is opened.
    QFile f(platform::toHost(QStringLiteral("RepairConf\\Selection.ini")));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A widget with a fixed size hint and a minimum of half that hint in each direction (integer
// division). The FlowLayout cases use it to set hints and minimums exactly.
class SizedWidget : public QWidget
{
public:
    SizedWidget(int w, int h, QWidget *parent = nullptr) : QWidget(parent), m_size(w, h)
    {
        setMinimumSize(w / 2, h / 2);
    }
    QSize sizeHint() const override { return m_size; }

private:
    QSize m_size;
};

} // namespace

// Each private slot is a QtTest case, and a slot with a _data twin runs once per row added there.
// init and cleanup wrap every case; initTestCase and cleanupTestCase wrap the whole run.
class TestRepairWidgets : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init() { m_env.initTest(); }
    // Overlays are closed before the environment is cleaned, so no box left by one case is
    // returned by overlay() in the next.
    void cleanup()
    {
        closeOverlays();
        m_env.cleanupTest();
    }

    void errorString_data();
    void errorString();
    void refusalWithoutItems();
    void forceQuitRealProcess();
    void forceQuitSparesOtherUsers();
    void forceQuitFailures_data();
    void forceQuitFailures();
    void repairingOverlayTexts();
    void detailTextsNeverHoldTheRun();
    void summaryBoxes_data();
    void summaryBoxes();
    void resultView();
    void resultViewHeaders_data();
    void resultViewHeaders();
    void waitingAndInvalidPages();
    void rowsSelectAllAndSelectionFile();
    void defaultLinkWritesOnlyOnChange();
    void itemSettingsOverlay();
    void mainPageWithoutVariants();
    void mainPageDrivenFromOutside();
    void settingsPage();
    void flowLayoutRows_data();
    void flowLayoutRows();
    void flowLayoutEdges();

private:
    // Environment prepared once per run and reset per case. Its static addProcess registers
    // process entries that the engine's running check then finds.
    TestEnv m_env;
    // Host window created in initTestCase and deleted in cleanupTestCase.
    QWidget *m_main = nullptr;
};

// Prepares the program environment once. Then it builds a 960 by 620 window with two named child
// containers, hands it to the shell and shows it, so overlays opened by any case have a visible
// main window.
void TestRepairWidgets::initTestCase()
{
    m_env.initProgram();
    m_main = new QWidget;
    m_main->resize(960, 620);
    auto *top = new QWidget(m_main);
    top->setObjectName("BtnContainer_Top");
    auto *bottom = new QWidget(m_main);
    bottom->setObjectName("RContainer_Bottom");
    FWUiManagerTestAccess::setMainWidget(m_main);
    m_main->show();
}

// Overlays are closed before the window they were opened on is deleted.
void TestRepairWidgets::cleanupTestCase()
{
    closeOverlays();
    delete m_main;
}

// Each row pairs a status bit set with the exact rich text errorString must produce. Traced from
// the rows: bit 4 adds the selection paragraph, bit 8 the user paragraph and bit 16 the
// close-browser paragraph, numbered from 1 in that order. For example, 0x1D is 16+8+4+1, giving
// all three paragraphs numbered 1 to 3 after "Error Code:29". Bit 1 adds nothing: 5 reads like 4,
// and 1 alone gives the unknown-error text.
void TestRepairWidgets::errorString_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");

    const QString select = "<p>(%1)Please select at least one item to repair.</p>";
    const QString user = "<p>(%1)The repair is user specific, please go to our settings and select at least one user.</p>";
    const QString close = "<p>(%1)Please close related browser and try again.</p>";
    const QString link = "<p>(%1)Please close related browser and try again. <a href=\"KillBrowser\" style=\"color:#ff9600\">Force quit and continue</a></p>";

    QTest::newRow("nothing selected") << 4 << "<span>Error Code:4" + select.arg(1) + "</span>";
    QTest::newRow("not initialised") << 5 << "<span>Error Code:5" + select.arg(1) + "</span>";
    QTest::newRow("not initialised, per user") << 13
        << "<span>Error Code:13" + select.arg(1) + user.arg(2) + "</span>";
    QTest::newRow("nothing selected, running") << 0x14
        << "<span>Error Code:20" + select.arg(1) + close.arg(2) + "</span>";
    // With bit 16 alone, the paragraph carries the KillBrowser link instead of the plain close
    // text; 0x14 keeps the plain text.
    QTest::newRow("running only: the link") << 0x10 << "<span>Error Code:16" + link.arg(1) + "</span>";
    QTest::newRow("all three") << 0x1D
        << "<span>Error Code:29" + select.arg(1) + user.arg(2) + close.arg(3) + "</span>";
    QTest::newRow("no user") << 8 << "<span>Error Code:8" + user.arg(1) + "</span>";
    QTest::newRow("unknown") << 1 << "<span>Error Code:1<p>Unknown Error Occurred.</p></span>";
}

void TestRepairWidgets::errorString()
{
    QFETCH(int, status);
    QFETCH(QString, text);
    QCOMPARE(RepairWidget::errorString(status), text);
    // Checks the expected text itself, so no other row may carry the KillBrowser link: only status
    // 0x10 (16) has it.
    QCOMPARE(text.contains("KillBrowser"), status == 0x10);
}

// An engine with no items still leads to the working page, with select-all disabled and no rows.
void TestRepairWidgets::refusalWithoutItems()
{
    Page p({});
    p.enterReady();
    QCOMPARE(p.currentPage()->objectName(), QStringLiteral("pageWorking"));
    QVERIFY(!p.child<QCheckBox>("checkBoxSelectAll")->isEnabled());
    QVERIFY(p.rows().isEmpty());
    // Calls the slot by name through the meta-object. With no finished run there is no result to
    // show.
    QMetaObject::invokeMethod(p.widget, "onResultClicked", Q_ARG(QString, "result"));
    QVERIFY(!overlay());   // no finished repair yet

    // A repair with nothing to select is refused with status 4, shown in a MsgBox whose body is
    // errorString(4).
    p.repair();
    QWidget *box = overlay();
    QVERIFY(qobject_cast<MsgBox *>(box));
    QCOMPARE(boxTitle(box), QStringLiteral("Repair Notice!"));
    QCOMPARE(boxText(box), RepairWidget::errorString(4));
    // The refused reply is gone: the page is ready for the next attempt.
    closeOverlays();
    // Once the box is closed, a second click is refused the same way rather than ignored.
    p.repair();
    QVERIFY(qobject_cast<MsgBox *>(overlay()));
}

void TestRepairWidgets::forceQuitRealProcess()
{
    // A host process is seen by every test running beside this one: its name is one that no
    // other test's engine looks for.
    const QString bin = m_env.workPath() + "/browser";
    // The sleeper binary at SLEEPER_PATH is copied under the watched executable name and made
    // executable for its owner, so a real process of that name is running.
    QVERIFY(QDir().mkpath(bin));
    QVERIFY(QFile::copy(SLEEPER_PATH, bin + "/fwforcequit.exe"));
    QFile::setPermissions(bin + "/fwforcequit.exe", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcess browser;
    browser.start(bin + "/fwforcequit.exe", QStringList());
    QVERIFY(browser.waitForStarted());

    Page p({makeItem(L"A", true, "Alpha")}, "fwforcequit.exe");
    p.enterReady();
    // Polls the engine's running check until it sees the started process.
    QTRY_VERIFY(p.engine->isRunning());

    p.repair();
    auto *box = qobject_cast<MsgBox *>(overlay());
    QVERIFY(box);
    QVERIFY(boxText(box).contains("Force quit and continue"));
    // Emitting labelDesclinkActivated with KillBrowser has the same effect as clicking the box's
    // force-quit link.
    emit box->labelDesclinkActivated("KillBrowser");

    // The browser is ended, and the repair starts again by itself and runs to its summary.
    QVERIFY(browser.waitForFinished(3000));
    // The repairing overlay replaces the box first, then the summary. The 10-second timeout covers
    // the whole run, and "Skipped 0" holds because the only item is selected.
    QTRY_VERIFY(qobject_cast<RepairingOverLayWidget *>(overlay()));
    QTRY_COMPARE_WITH_TIMEOUT(boxTitle(overlay()), QStringLiteral("Congratulations!"), 10000);
    QCOMPARE(boxText(overlay()), QStringLiteral("Items selected(1) are all repaired successfully, Skipped 0."));
}

void TestRepairWidgets::forceQuitSparesOtherUsers()
{
    // The case is skipped unless it runs as root and setpriv is found, since both are needed to
    // start a process under another user id.
    const QString setpriv = QStandardPaths::findExecutable("setpriv");
    if (::geteuid() != 0 || setpriv.isEmpty())
        QSKIP("needs root and setpriv to start a process of another user");
    QTemporaryDir shared(QDir::tempPath() + "/fwtest-XXXXXX");
    QVERIFY(shared.isValid());
    const QString exe = shared.path() + "/fwspared.exe";
    QVERIFY(QFile::copy(SLEEPER_PATH, exe));
    // The directory and binary get read and execute bits for group and others, so a process under
    // another user id can run the binary from there.
    const auto all = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                     | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    QFile::setPermissions(shared.path(), all);
    QFile::setPermissions(exe, all);

    QProcess other;
    // setpriv runs the binary with the given real and effective user and group ids and no
    // supplementary groups.
    other.start(setpriv, {"--reuid=65534", "--regid=65534", "--clear-groups", exe});
    QVERIFY(other.waitForStarted());
    Page p({makeItem(L"A", true)}, "fwspared.exe");
    // The page is never entered; the case only waits for the engine's running check.
    QTRY_VERIFY(p.engine->isRunning());

    // Another user's browser is not ended, even with the debug privilege at hand, and the
    // force quit says it failed.
    QVERIFY(!terminateProcess("fwspared.exe", -1));
    // waitForFinished returns false after 300 ms and the state is still Running, so the process
    // survived. It is then killed so nothing is left running.
    QVERIFY(!other.waitForFinished(300));
    QCOMPARE(other.state(), QProcess::Running);
    other.kill();
    other.waitForFinished();
}

void TestRepairWidgets::forceQuitFailures_data()
{
    // The process column is the entry given to TestEnv::addProcess: an executable name followed by
    // a tag matching the row's case, or empty for no entry. The after column names the expected
    // outcome: the run goes ahead, a failure notice appears, or nothing happens.
    QTest::addColumn<QString>("exe");
    QTest::addColumn<QString>("process");
    QTest::addColumn<QString>("after");

    // The debug privilege is asked once per process and kept: this row comes first.
    QTest::newRow("needs the debug privilege") << "fwtestbrowser.exe" << "fwtestbrowser.exe, needs-debug-privilege"
                                               << "run";
    QTest::newRow("cannot be opened") << "fwtestbrowser.exe" << "fwtestbrowser.exe, cannot-open" << "failed";
    // This row's exe column lacks the .exe suffix, while the process entry and the expected
    // failure text keep it.
    QTest::newRow("cannot be terminated") << "fwtestbrowser" << "fwtestbrowser.exe, cannot-terminate" << "failed";
    QTest::newRow("no executable name") << "" << "" << "nothing";
    // Another user's browser is left alone, and the page says so instead of retrying in a loop.
    QTest::newRow("another user's") << "fwtestbrowser.exe" << "fwtestbrowser.exe, other-user" << "failed";
}

void TestRepairWidgets::forceQuitFailures()
{
    QFETCH(QString, exe);
    QFETCH(QString, process);
    QFETCH(QString, after);

    // Only rows with a process entry register one, always under the same id.
    if (!process.isEmpty())
        TestEnv::addProcess(5000011, process);
    Page p({makeItem(L"A", true)}, exe);
    p.enterReady();
    p.repair();
    auto *box = qobject_cast<MsgBox *>(overlay());
    QVERIFY(box);
    // Every row, including the one with no executable name, expects the refusal whose only reason
    // is bit 16: the text with the KillBrowser link.
    QCOMPARE(boxText(box), RepairWidget::errorString(0x10));
    // The number of TerminateProcess journal lines is counted before the click. The failed rows
    // then show that no further line was journalled.
    const int terminated = platform::SystemRoot::journalLines().filter("TerminateProcess").size();
    emit box->labelDesclinkActivated("KillBrowser");
    // The refused box is deleted first, so overlay() reports only what the click led to.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    if (after == "run") {
        // On success the process entry is gone and the repair runs on to its summary.
        QVERIFY(platform::SystemRoot::machineKeys("Processes").isEmpty());
        QTRY_VERIFY(qobject_cast<RepairingOverLayWidget *>(overlay()));
        QTRY_COMPARE_WITH_TIMEOUT(boxTitle(overlay()), QStringLiteral("Congratulations!"), 10000);
    } else if (after == "failed") {
        // On failure, a Notice box names the process, the entry remains, and the journal count is
        // unchanged.
        QCOMPARE(boxTitle(overlay()), QStringLiteral("Notice!"));
        QCOMPARE(boxText(overlay()), QStringLiteral("Failed to terminate process: fwtestbrowser.exe"));
        QCOMPARE(platform::SystemRoot::machineKeys("Processes").size(), 1);
        QCOMPARE(platform::SystemRoot::journalLines().filter("TerminateProcess").size(), terminated);
    } else {
        // qWait processes events for 100 ms; with no executable name, no overlay opens in that
        // time.
        QTest::qWait(100);
        QVERIFY(!overlay());
    }
}

void TestRepairWidgets::repairingOverlayTexts()
{
    // Each Gate pauses one stage of an item's repair off the GUI thread. waitArrived returns once
    // the item reaches the gate, and releasing pass lets it go on, so the overlay title can be
    // read at each stage.
    Gate begin;
    Gate detail;
    auto a = makeItem(L"A", true, "Alpha");
    a->repairGate = &begin;
    a->detailGate = &detail;
    a->details = QStringList({"Removing the first thing"});
    auto b = makeItem(L"B", true, QString("A description far too long for the repairing overlay line, "
                                          "which is elided rather than wrapped"));
    Gate second;
    b->repairGate = &second;
    Page p({a, b});
    p.enterReady();

    p.repair();
    auto *shown = qobject_cast<RepairingOverLayWidget *>(overlay());
    QVERIFY(shown);
    QPointer<RepairingOverLayWidget> watch(shown);
    // Before any item starts, the overlay shows its initial title.
    QCOMPARE(shown->titleLabel()->text(), QStringLiteral("Initializing..."));
    p.repair();   // ignored while the repair runs
    // The same overlay widget is still the one shown.
    QCOMPARE(overlay(), static_cast<QWidget *>(shown));

    QVERIFY(begin.waitArrived());
    // Once A's repair gate is reached, the title is A's description.
    QCOMPARE(shown->titleLabel()->text(), QStringLiteral("Alpha"));
    begin.pass.release();
    QVERIFY(detail.waitArrived());
    // A's detail text replaces it. QTRY is used because the text comes from the repair thread.
    QTRY_COMPARE(shown->titleLabel()->text(), QStringLiteral("Removing the first thing"));
    detail.pass.release();

    QVERIFY(second.waitArrived());
    // B's description does not fit the line, so the label reports it as elided and ends it with
    // the ellipsis character U+2026.
    QVERIFY(shown->titleLabel()->textElided());
    QVERIFY(shown->titleLabel()->text().endsWith(QChar(0x2026)));
    second.pass.release();
    QTRY_COMPARE_WITH_TIMEOUT(boxTitle(overlay()), QStringLiteral("Congratulations!"), 10000);
    // Delivering deferred deletes lets the QPointer confirm that the repairing overlay is gone
    // once the summary has replaced it. The page's result label is now visible.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(watch.isNull());
    QVERIFY(p.child<QLabel>("labelResult")->isVisibleTo(p.widget));
}

void TestRepairWidgets::detailTextsNeverHoldTheRun()
{
    // An item that reports a text per file (a profile move) does not wait for the GUI thread at
    // each: it runs on while the GUI thread is busy, and the overlay then shows the latest text.
    Gate begin;
    Gate detail;
    auto a = makeItem(L"A", true, "Alpha");
    a->repairGate = &begin;
    a->detailGate = &detail;
    // Two thousand texts, numbered 0 to 1999; the last one is the text expected in the overlay.
    for (int i = 0; i < 2000; ++i)
        a->details << QStringLiteral("Move File: %1").arg(i);
    Page p({a});
    p.enterReady();
    p.repair();
    auto *shown = qobject_cast<RepairingOverLayWidget *>(overlay());
    QVERIFY(shown);
    QVERIFY(begin.waitArrived());
    begin.pass.release();
    // No event is processed here.
    QVERIFY(detail.arrived.tryAcquire(1, 20000));
    // Once events run again, the title shows the latest text, Move File: 1999.
    QTRY_COMPARE(shown->titleLabel()->text(), QStringLiteral("Move File: 1999"));
    detail.pass.release();
    QTRY_COMPARE_WITH_TIMEOUT(boxTitle(overlay()), QStringLiteral("Congratulations!"), 10000);
}

void TestRepairWidgets::summaryBoxes_data()
{
    // A codeB of -1 leaves B out of the engine. C is always present and unselected, so every
    // message counts "Skipped 1". The colour column gives the title colour per outcome, and the
    // mixed and none rows share one.
    QTest::addColumn<int>("codeA");
    QTest::addColumn<int>("codeB");
    QTest::addColumn<bool>("unselectFirst");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QColor>("colour");

    QTest::newRow("all repaired") << 0 << -1 << false << "Congratulations!"
        << "Items selected(1) are all repaired successfully, Skipped 1." << QColor(0, 200, 5);
    QTest::newRow("all failed") << 5 << -1 << false << "Oops, Error!"
        << "Items selected(1) are all failed, Skipped 1." << QColor(240, 140, 0);
    QTest::newRow("mixed") << 0 << 5 << false << "Not everything was repaired!"
        << "Repaired 1, failed 1, Skipped 1." << QColor(0, 170, 230);
    // A refusal (code 9 for these items) is no repair.
    QTest::newRow("refused and repaired") << 9 << -1 << false << "Oops, Error!"
        << "Items selected(1) are all failed, Skipped 1." << QColor(240, 140, 0);
    QTest::newRow("repaired and refused") << 0 << 9 << false << "Not everything was repaired!"
        << "Repaired 1, failed 1, Skipped 1." << QColor(0, 170, 230);
    // unselectFirst clears A's flag after the run starts, so nothing is repaired or failed. The
    // title then reads "Unknown Error!" with an empty message.
    QTest::newRow("none") << 0 << -1 << true << "Unknown Error!" << "" << QColor(0, 170, 230);
}

void TestRepairWidgets::summaryBoxes()
{
    QFETCH(int, codeA);
    QFETCH(int, codeB);
    QFETCH(bool, unselectFirst);
    QFETCH(QString, title);
    QFETCH(QString, message);
    QFETCH(QColor, colour);

    auto a = makeItem(L"A", true, "Alpha");
    // B is selected only in rows where it takes part. qMax keeps B's code non-negative even when B
    // is left out.
    auto b = makeItem(L"B", codeB >= 0, "Beta");
    auto c = makeItem(L"C", false, "Gamma");
    a->code = codeA;
    b->code = qMax(codeB, 0);
    // Both items report 9 as their refusal code, so a run with code 9 counts as failed, as the
    // refused rows expect.
    a->refusal = b->refusal = 9;
    // C stays unselected throughout and accounts for the "Skipped 1" in every message.
    std::vector<std::shared_ptr<RepairItem>> items{a, c};
    if (codeB >= 0)
        items.push_back(b);
    Page p(items);
    p.enterReady();
    p.repair();
    QVERIFY(qobject_cast<RepairingOverLayWidget *>(overlay()));
    if (unselectFirst)
        a->setSelected(false);   // before the run reads the flag: nothing is repaired nor failed

    QTRY_COMPARE_WITH_TIMEOUT(boxTitle(overlay()), title, 10000);
    QWidget *box = overlay();
    QCOMPARE(boxText(box), message);
    QCOMPARE(boxColour(box), colour);
    // The page keeps the run's result; the onResultClicked call below reopens it.
    QVERIFY(p.widget->lastResult());

    // "Detail" opens the result list of that run.
    QTest::mouseClick(box->findChild<QPushButton *>("btn_ok"), Qt::LeftButton);
    auto *view = qobject_cast<RepairResultWidget *>(overlay());
    QVERIFY(view);
    // The result view is titled with the browser name from the page's variants.
    QCOMPARE(view->findChild<QLabel *>("titlelabel")->text(), QStringLiteral("Test Browser"));
    closeOverlays();
    // After the view is closed, the result link opens a new view from the kept result.
    QMetaObject::invokeMethod(p.widget, "onResultClicked", Q_ARG(QString, "result"));
    QVERIFY(qobject_cast<RepairResultWidget *>(overlay()));
}

// Seven results go in and one of them is skipped. The list below holds six rows: skipped results
// are not listed, and the rest keep the order they were added in.
void TestRepairWidgets::resultView()
{
    auto a = makeItem(L"A", true, "Alpha");
    auto b = makeItem(L"B", true, "Beta");
    auto c = makeItem(L"C", false, "Gamma");
    // A PerUser item appears once per user result, and each row names its user.
    auto d = std::shared_ptr<PerUser>(new PerUser(L"D", true));
    d->text = "Delta";
    auto bea = std::make_shared<User>(L"bea", "Bea", true);
    auto al = std::make_shared<User>(L"al", "Al", true);
    auto results = std::make_shared<ReplyResult>();
    results->add(std::make_shared<RepairResult>(a, RESULT_REPAIRED, 0));
    results->add(std::make_shared<RepairResult>(b, RESULT_FAILED, 7));
    results->add(std::make_shared<RepairResult>(c, RESULT_SKIPPED, 0));
    results->add(std::make_shared<RepairResult>(d, RESULT_REPAIRED, -2, al));
    results->add(std::make_shared<RepairResult>(d, RESULT_FAILED, 1, bea));
    auto e = makeItem(L"E", true, "Epsilon");
    e->refusal = 9;
    results->add(std::make_shared<RepairResult>(e, RESULT_FAILED, 9));
    auto f = std::shared_ptr<PerUser>(new PerUser(L"F", true));
    f->text = "Zeta";
    f->refusal = 9;
    results->add(std::make_shared<RepairResult>(f, RESULT_FAILED, 9, al));

    // An empty title makes the view call itself "Results". openOverLayPage gets true as its second
    // argument.
    auto *view = new RepairResultWidget(results, QString(), ":/Corvel/Resources/icon_v_18.png");
    FWUiManager::instance()->openOverLayPage(view, true);
    QCOMPARE(view->findChild<QLabel *>("titlelabel")->text(), QStringLiteral("Results"));
    auto *list = view->findChild<QListView *>("listView");
    QCOMPARE(list->model()->rowCount(), 6);

    // Row widgets are made as the view paints its rows.
    QList<QStringList> rows;
    // Polls for the last row's widget, since row widgets only exist once the view has painted
    // them.
    QTRY_VERIFY(list->indexWidget(list->model()->index(5, 0)));
    for (int r = 0; r < 6; ++r) {
        QWidget *row = list->indexWidget(list->model()->index(r, 0));
        QVERIFY(row);
        auto *status = row->findChild<QLabel *>("labelStatus");
        rows << QStringList({row->findChild<QLabel *>("labelDescription")->text(),
                             row->findChild<QLabel *>("labelUser")->text(), status->text(),
                             status->toolTip(), row->findChild<QLabel *>("labelIcon")->toolTip()});
        // Every listed row has an icon pixmap.
        QVERIFY(!row->findChild<QLabel *>("labelIcon")->pixmap(Qt::ReturnByValue).isNull());
    }
    const QString repaired = "<span style=\"color:#00c805\">Repaired</span>";
    const QString error = "<span style=\"color:#f08c00\">Error</span>";
    // Each list holds the description, the user column, the status, the status tooltip and the
    // icon tooltip. Items that are not per-user show N/A in the user column.
    QCOMPARE(rows[0], QStringList({"Alpha", "N/A", repaired, "", ""}));
    // A failed row carries the item's error text for its code in both tooltips. Code 1 on D gives
    // "Unknown error".
    QCOMPARE(rows[1], QStringList({"Beta", "N/A", error, "Seven went wrong", "Seven went wrong"}));
    QCOMPARE(rows[2], QStringList({"Delta", "Al", repaired, "", ""}));
    QCOMPARE(rows[3], QStringList({"Delta", "Bea", error, "Unknown error", "Unknown error"}));
    // A refusal reads as not repaired, its reason in the row itself where no user is shown.
    const QString notRepaired = "<span style=\"color:#f08c00\">Not repaired</span>";
    // Epsilon has no user, so its refusal reason fills the user column.
    QCOMPARE(rows[4], QStringList({"Epsilon", "Not my folder", notRepaired, "Not my folder", "Not my folder"}));
    QCOMPARE(rows[5], QStringList({"Zeta", "Al", notRepaired, "Not my folder", "Not my folder"}));

    // Both buttons close the view, which goes with its release flag.
    QPointer<QWidget> watch(view);
    // Clicking OK removes the overlay at once; the widget itself goes on the next deferred-delete
    // pass.
    QTest::mouseClick(view->findChild<QPushButton *>("okButton"), Qt::LeftButton);
    QVERIFY(!overlay());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(watch.isNull());
}

void TestRepairWidgets::resultViewHeaders_data()
{
    // statuses are raw result codes; failed ones get code 3. The rows column shows that status 2
    // entries are not listed: 0,0,2 gives 2 rows, and 2,2 gives none. With
    // both.arg(repaired).arg(failed), the list 1,1,1,2 gives 0 repaired and 3 failed.
    QTest::addColumn<QList<int>>("statuses");
    QTest::addColumn<QString>("head");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("rows");

    const QString both = "<div>Successfully repaired <span style=\"color:#00c805\">%1</span>, and left "
                         "<span style=\"color:#f08c00\">%2</span> failed for some errors occurred.</div>";
    QTest::newRow("all repaired") << QList<int>({0, 0, 2})
        << "<span style=\"color:#00c805\">Congratulations!<span>"
        << "<div>Successfully repaired <span style=\"color:#00c805\">2</span></div>" << 2;
    QTest::newRow("all failed") << QList<int>({1, 1, 1, 2})
        << "<span style=\"color:#ff9600\">Opps! Nothing Repaired.<span>" << both.arg(0).arg(3) << 3;
    QTest::newRow("mixed") << QList<int>({0, 1})
        << "<span style=\"color:#ff9600\">Not everything was repaired!<span>" << both.arg(1).arg(1) << 2;
    // Results that are all skipped still read as Congratulations, with 0 repaired.
    QTest::newRow("only skipped") << QList<int>({2, 2})
        << "<span style=\"color:#00c805\">Congratulations!<span>"
        << "<div>Successfully repaired <span style=\"color:#00c805\">0</span></div>" << 0;
}

void TestRepairWidgets::resultViewHeaders()
{
    QFETCH(QList<int>, statuses);
    QFETCH(QString, head);
    QFETCH(QString, text);
    QFETCH(int, rows);

    auto results = std::make_shared<ReplyResult>();
    auto item = makeItem(L"A", true);
    for (int s : statuses)
        results->add(std::make_shared<RepairResult>(item, s, s == RESULT_FAILED ? 3 : 0));
    // A view built on the stack, without the shell, still fills in its headers, icon and list.
    RepairResultWidget view(results, "Title", QString());
    QCOMPARE(view.findChild<QLabel *>("headlabel")->text(), head);
    QCOMPARE(view.findChild<QLabel *>("deslabel")->text(), text);
    QVERIFY(!view.findChild<QLabel *>("headicon")->pixmap(Qt::ReturnByValue).isNull());
    QCOMPARE(view.findChild<QListView *>("listView")->model()->rowCount(), rows);

    // A null result set must not crash. Its list then has no model, or one with no rows.
    RepairResultWidget empty(nullptr, QString(), QString());
    QVERIFY(!empty.findChild<QListView *>("listView")->model()
            || empty.findChild<QListView *>("listView")->model()->rowCount() == 0);
}

void TestRepairWidgets::waitingAndInvalidPages()
{
    // The init gate holds back the engine's initialisation so the waiting page can be seen:
    // pageInit with an icon, and zero counts until init ends.
    Gate gate;
    auto a = makeItem(L"A", true);
    a->initGate = &gate;
    Page waiting({a});
    waiting.page->enterPage();
    QVERIFY(gate.waitArrived());
    QCOMPARE(waiting.currentPage()->objectName(), QStringLiteral("pageInit"));
    QVERIFY(!waiting.child<QLabel>("labelIcon")->pixmap(Qt::ReturnByValue).isNull());
    QCOMPARE(waiting.page->selectedCount(), 0);
    QCOMPARE(waiting.page->totalCount(), 0);
    gate.pass.release();
    // After the gate is released, the working page appears with one row and one selected item.
    QTRY_COMPARE(waiting.currentPage()->objectName(), QStringLiteral("pageWorking"));
    QCOMPARE(waiting.rows().size(), 1);
    QCOMPARE(waiting.page->selectedCount(), 1);

    // With valid as false, the page shows pageInvalid after init and builds no rows, even though
    // the engine has an item.
    Page invalid({makeItem(L"A", true)}, "fwtestbrowser.exe", false);
    invalid.enterReady();
    QCOMPARE(invalid.currentPage()->objectName(), QStringLiteral("pageInvalid"));
    QVERIFY(!invalid.child<QLabel>("labelIcon_2")->pixmap(Qt::ReturnByValue).isNull());
    QVERIFY(invalid.rows().isEmpty());
}

void TestRepairWidgets::rowsSelectAllAndSelectionFile()
{
    // The items go in as B, A, C and use three different fake classes; the rows come out in key
    // order.
    auto b = std::shared_ptr<History>(new History(L"B", false));
    b->text = "Beta";
    auto a = makeItem(L"A", true, "Alpha");
    auto c = std::shared_ptr<PerUser>(new PerUser(L"C", true));
    c->tipText = "Tip of C";
    Page p({b, a, c});
    // The spy is attached before the page is entered, so every count change during init and the
    // clicks is recorded.
    QSignalSpy counts(p.page, &MainPage::selectedCountChanged);
    p.enterReady();

    // Rows in key order, with the description, the selection and the tip.
    auto *contents = p.child<QWidget>("scrollAreaWidgetContents");
    QLayout *layout = contents->layout();
    QCOMPARE(layout->count(), 3);
    QStringList texts;
    for (int i = 0; i < layout->count(); ++i)
        texts << layout->itemAt(i)->widget()->findChild<QCheckBox *>("checkBox")->text();
    // C has no text, so its check box shows its key.
    QCOMPARE(texts, QStringList({"Alpha", "Beta", "C"}));
    auto *rowC = layout->itemAt(2)->widget();
    QCOMPARE(rowC->findChild<QCheckBox *>("checkBox")->toolTip(), QStringLiteral("Tip of C"));
    // C has no settings, so its settings button stays hidden.
    QVERIFY(!rowC->findChild<QPushButton *>("pushButton")->isVisibleTo(rowC));

    auto *all = p.child<QCheckBox>("checkBoxSelectAll");
    // Partly checked because A and C are selected and B is not.
    QCOMPARE(all->checkState(), Qt::PartiallyChecked);
    QTest::mouseClick(all, Qt::LeftButton);
    QVERIFY(a->selected() && b->selected() && c->selected());
    QCOMPARE(all->checkState(), Qt::Checked);
    QVERIFY(layout->itemAt(1)->widget()->findChild<QCheckBox *>("checkBox")->isChecked());
    // After select all, the last emitted count is 3.
    QCOMPARE(counts.last().at(0).toInt(), 3);
    QTest::mouseClick(all, Qt::LeftButton);
    QVERIFY(!a->selected() && !b->selected() && !c->selected());
    QCOMPARE(all->checkState(), Qt::Unchecked);
    // Neither select-all click wrote the selection file.
    QVERIFY(!QFile::exists(platform::toHost(QStringLiteral("RepairConf\\Selection.ini"))));

    // A row's check box stores its class's entry at once, on every click.
    auto *boxB = layout->itemAt(1)->widget()->findChild<QCheckBox *>("checkBox");
    QTest::mouseClick(boxB, Qt::LeftButton);
    QVERIFY(b->selected());
    // The key is the item's class name. QSettings percent-encodes the space and colons in INI
    // keys, and the second click below stores false under the same key.
    QCOMPARE(selectionFile(), QByteArray("[General]\nclass%20fwtest%3A%3AHistory=true\n"));
    // Only B is selected now, so select-all is partly checked again.
    QCOMPARE(all->checkState(), Qt::PartiallyChecked);
    QTest::mouseClick(boxB, Qt::LeftButton);
    QCOMPARE(selectionFile(), QByteArray("[General]\nclass%20fwtest%3A%3AHistory=false\n"));

    // Code that changes a flag elsewhere shows in the row.
    a->setSelected(true);
    QVERIFY(layout->itemAt(0)->widget()->findChild<QCheckBox *>("checkBox")->isChecked());
}

void TestRepairWidgets::defaultLinkWritesOnlyOnChange()
{
    // A starts selected and H does not. Invoking onSelectedDefault with that selection leaves no
    // file, so the default action writes only when some flag differs.
    auto a = makeItem(L"A", true);
    auto h = std::shared_ptr<History>(new History(L"H", false));
    Page p({a, h});
    p.enterReady();
    QMetaObject::invokeMethod(p.widget, "onSelectedDefault");
    QVERIFY(!QFile::exists(platform::toHost(QStringLiteral("RepairConf\\Selection.ini"))));

    a->setSelected(false);
    h->setSelected(true);
    // Emitting linkActivated on the default label puts A back to selected and H to unselected, and
    // this time the file is written.
    p.child<QLabel>("labelDefault")->linkActivated("default");
    QVERIFY(a->selected());
    QVERIFY(!h->selected());
    // Waits for the background write to end before QSettings reads the file.
    QVERIFY(SelectionFile::waitForWrites(60000));
    QSettings file(platform::toHost(QStringLiteral("RepairConf\\Selection.ini")), QSettings::IniFormat);
    // Two keys, one per class, each holding its default value.
    QCOMPARE(file.allKeys().size(), 2);
    QCOMPARE(file.value("class fwtest::Item").toBool(), true);
    QCOMPARE(file.value("class fwtest::History").toBool(), false);
}

void TestRepairWidgets::itemSettingsOverlay()
{
    QPointer<QWidget> panel;
    auto withPanel = makeItem(L"A", true);
    withPanel->settings = true;
    // The factory builds a labelled panel under the given parent and stores it in a QPointer. The
    // case can then tell which panel was made last and whether it has been deleted.
    withPanel->panelFactory = [&panel](QWidget *parent) {
        panel = new QLabel("the panel", parent);
        return panel.data();
    };
    auto withoutPanel = makeItem(L"B", true);
    // B has settings but no panel factory.
    withoutPanel->settings = true;
    Page p({withPanel, withoutPanel});
    p.enterReady();
    QLayout *layout = p.child<QWidget>("scrollAreaWidgetContents")->layout();
    QWidget *rowA = layout->itemAt(0)->widget();
    QWidget *rowB = layout->itemAt(1)->widget();

    auto *buttonB = rowB->findChild<QPushButton *>("pushButton");
    // Items with settings show their settings button.
    QVERIFY(buttonB->isVisibleTo(rowB));
    QTest::mouseClick(buttonB, Qt::LeftButton);
    // Clicking B's button opens nothing.
    QVERIFY(!overlay());

    QTest::mouseClick(rowA->findChild<QPushButton *>("pushButton"), Qt::LeftButton);
    auto *framed = qobject_cast<ItemSetsOverLay *>(overlay());
    QVERIFY(framed);
    QVERIFY(panel);
    // A's panel sits inside the overlay's container widget.
    QCOMPARE(panel->parentWidget(), framed->findChild<QWidget *>("containerWidget"));
    QCOMPARE(framed->findChild<QLabel *>("label")->text(), QStringLiteral("Repair Setting"));

    // While it is shown, a second request is refused and its panel does not leak.
    QPointer<QWidget> first = panel;
    // The second click builds another panel, so panel now watches the new one while first keeps
    // the one on show.
    QTest::mouseClick(rowA->findChild<QPushButton *>("pushButton"), Qt::LeftButton);
    QCOMPARE(overlay(), static_cast<QWidget *>(framed));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The refused panel is deleted on the deferred-delete pass, and the one on show survives.
    QVERIFY(panel.isNull());
    QVERIFY(!first.isNull());

    // Closing the overlay releases it, and the first panel goes with it.
    QTest::mouseClick(framed->findChild<QPushButton *>("closeButton"), Qt::LeftButton);
    QVERIFY(!overlay());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(first.isNull());
}

void TestRepairWidgets::mainPageWithoutVariants()
{
    // Without a variant callback, both tooltips are empty and the setting-page variant reads 0.
    Page p({makeItem(L"A", true)}, "fwtestbrowser.exe", true, false);
    QCOMPARE(p.page->btnNormalTooltips(), QString(""));
    QCOMPARE(p.page->btnDisableTooltips(), QString(""));
    QCOMPARE(p.page->getVariant(MainPage::VARIANT_SETTING_PAGE).toInt(), 0);
    // Before enterPage, the page reports no selected items.
    QCOMPARE(p.page->selectedCount(), 0);
    QCOMPARE(p.page->getPageType(), EM_PAGE_IE);
    // showResult with a null result opens no overlay.
    p.page->showResult(nullptr);
    QVERIFY(!overlay());
    p.enterReady();
    QMetaObject::invokeMethod(p.widget, "onSettings");   // type 0: no settings page, nothing
    QVERIFY(!overlay());
    // After init, the page counts its one item.
    QCOMPARE(p.page->totalCount(), 1);

    // A page with a null engine and no button: doRepair returns a null reply, the count is 0, and
    // the case deletes the page's widget itself.
    MainPage orphan(nullptr, EM_PAGE_FIREFOX, nullptr, true, nullptr);
    QVERIFY(!orphan.doRepair());
    QCOMPARE(orphan.selectedCount(), 0);
    delete orphan.widgetObj();
}

void TestRepairWidgets::mainPageDrivenFromOutside()
{
    // The one-click page starts a page's repair and shows its results itself: the repair page
    // shows no overlay or summary of its own and keeps no result.
    auto a = makeItem(L"A", true, "Alpha");
    auto b = makeItem(L"B", false, "Beta");
    // Code 7 makes A fail; B is unselected and so skipped.
    a->code = 7;
    Page p({a, b});
    p.enterReady();
    QCOMPARE(p.page->selectedCount(), 1);
    QCOMPARE(p.page->totalCount(), 2);

    // doRepair starts the run and returns a reply whose status is 0, with none of the refusal bits
    // set.
    std::shared_ptr<RepairingReply> reply = p.page->doRepair();
    QVERIFY(reply);
    QCOMPARE(reply->status(), 0);
    bool ended = false;
    // The connection uses p.widget as its context, so the lambda is dropped if that widget is
    // destroyed first.
    QObject::connect(reply.get(), &RepairingReply::end, p.widget, [&ended] { ended = true; });
    QTRY_VERIFY_WITH_TIMEOUT(ended, 10000);
    QVERIFY(!overlay());
    // After a run driven from outside, no result is kept and the result label stays hidden.
    QVERIFY(!p.widget->lastResult());
    QVERIFY(!p.child<QLabel>("labelResult")->isVisibleTo(p.widget));

    // The page's result view: its browser's name and small icon, the failed item listed.
    p.page->showResult(reply->results());
    auto *view = qobject_cast<RepairResultWidget *>(overlay());
    QVERIFY(view);
    QCOMPARE(view->findChild<QLabel *>("titlelabel")->text(), QStringLiteral("Test Browser"));
    QVERIFY(!view->findChild<QLabel *>("titleIcon")->pixmap(Qt::ReturnByValue).isNull());
    QCOMPARE(view->findChild<QLabel *>("headlabel")->text(),
             QStringLiteral("<span style=\"color:#ff9600\">Opps! Nothing Repaired.<span>"));
    // Only the failed A is listed; the skipped B is not.
    QCOMPARE(view->findChild<QListView *>("listView")->model()->rowCount(), 1);
}

void TestRepairWidgets::settingsPage()
{
    // The journal collects lines from all three items, so the case can see which were applied and
    // in what order.
    Journal journal;
    auto s2 = makeItem(L"S2", false);
    auto s1 = makeItem(L"S1", true);
    auto plain = makeItem(L"N", true);
    s1->journal = s2->journal = plain->journal = &journal;
    // Only S1 and S2 get settings and panels. Each panel is named after its key, so the layout
    // order can be read from object names.
    for (auto &item : {s1, s2}) {
        item->settings = true;
        const QString name = QString::fromStdWString(item->key());
        item->panelFactory = [name](QWidget *parent) {
            auto *panel = new QLabel(name, parent);
            panel->setObjectName(name);
            return panel;
        };
    }
    // The items go in as S2, N, S1.
    std::vector<std::shared_ptr<RepairItem>> items{s2, plain, s1};
    auto engine = std::make_shared<RepairEngine>(items);
    engine->setVariantFunc([](RepairEngine::GetVariantIds) { return QVariant("fwtestbrowser.exe"); });
    int factoryCalls = 0;
    // factoryCalls counts how often the extra widget is built.
    SettingPage page(engine, EM_PAGE_FIREFOX_SET, nullptr, true, [&factoryCalls] {
        ++factoryCalls;
        auto *extra = new QLabel("extra");
        extra->setObjectName("extra");
        return extra;
    }, nullptr);
    // An invalid page, with no extra factory.
    SettingPage invalid(engine, EM_PAGE_CHROME_SET, nullptr, false, nullptr, nullptr);
    // Both pages share the engine, so init is waited for once.
    QTRY_VERIFY(engine->initOver());
    QCoreApplication::processEvents();

    auto *widget = static_cast<RepairSettingWidget *>(page.widgetObj());
    QLayout *layout = widget->findChild<QWidget *>("scrollAreaWidgetContents")->layout();
    QVERIFY(layout);
    QStringList names;
    for (int i = 0; i < layout->count(); ++i)
        names << layout->itemAt(i)->widget()->objectName();
    // The extra widget comes first, then the settings panels in key order; N has no panel.
    QCOMPARE(names, QStringList({"extra", "S1", "S2"}));
    QCOMPARE(factoryCalls, 1);
    QVERIFY(!widget->saveChanges());
    // The invalid page's layout still holds two entries.
    QCOMPARE(invalid.widgetObj()->findChild<QWidget *>("scrollAreaWidgetContents")->layout()->count(), 2);

    // The shell finds the apply operation by a cast; a valid page repairs every item with
    // settings, an invalid one nothing.
    AbstractExtentionPage *asPage = &page;
    // Both dynamic_cast and qobject_cast reach AbstractSetBase from the extension-page base
    // pointer.
    auto *setter = dynamic_cast<AbstractSetBase *>(asPage);
    QVERIFY(setter);
    QVERIFY(qobject_cast<AbstractSetBase *>(asPage));
    journal.clear();
    QVERIFY(setter->doSet());
    // The valid page applies S1, then S2, in key order, and leaves N untouched.
    QCOMPARE(journal.lines(), QStringList({"S1 repair", "S2 repair"}));
    journal.clear();
    QVERIFY(!invalid.doSet());
    QVERIFY(journal.lines().isEmpty());

    // No refusal text is set after an accepted apply.
    QCOMPARE(page.doSetRefusal(), QString());

    // While the browser runs, applying would move files it holds open: refused, and the page
    // says which browser to close (here the engine names it by its executable).
    TestEnv::addProcess(5000021, "fwtestbrowser.exe");
    // The refused apply journals nothing.
    QVERIFY(!page.doSet());
    QVERIFY(journal.lines().isEmpty());
    QCOMPARE(page.doSetRefusal(), QStringLiteral("Please close fwtestbrowser.exe and apply the settings again."));
    // The invalid page refuses without any reason text.
    QVERIFY(!invalid.doSet());
    QCOMPARE(invalid.doSetRefusal(), QString());

    // The case deletes each page's widget itself.
    delete page.widgetObj();
    delete invalid.widgetObj();
}

void TestRepairWidgets::flowLayoutRows_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QList<QSize>>("sizes");
    QTest::addColumn<QList<QPoint>>("positions");
    // height is heightForWidth(width). In the first row, 40 is placed at x 5; the next item starts
    // at 5 + 40 + 10 = 55 and ends at 95, inside 100; the third would start at 105, so it wraps to
    // y 5 + 30 + 10 = 45, since the first row's height is the taller 30. That gives 5 + 30 + 10 +
    // 20 + 5 = 70.
    QTest::addColumn<int>("height");

    // margins 5, spacing 10 both ways; the area of width w is x 5 .. w - 6, and an item wraps
    // when x + width passes that last column
    QTest::newRow("two fit, third wraps") << 106 << QList<QSize>({{40, 20}, {40, 30}, {40, 20}})
        << QList<QPoint>({{5, 5}, {55, 5}, {5, 45}}) << 5 + 30 + 10 + 20 + 5;
    // 55 + 45 = 100 lands exactly on the last column, so the second item stays on the first row;
    // height 5 + 20 + 5 = 30.
    QTest::newRow("exact edge stays") << 106 << QList<QSize>({{40, 20}, {45, 20}})
        << QList<QPoint>({{5, 5}, {55, 5}}) << 30;
    // At width 105 the last column is 99, and 100 passes it, so the item wraps to y 5 + 20 + 10 =
    // 35; height 60.
    QTest::newRow("one pixel over wraps") << 105 << QList<QSize>({{40, 20}, {45, 20}})
        << QList<QPoint>({{5, 5}, {5, 35}}) << 60;
    // An item wider than the area still takes the first place in its row, at x 5. The next item
    // would start at 95, so it wraps: 5 + 20 + 10 + 10 + 5 = 50.
    QTest::newRow("wider than the area") << 60 << QList<QSize>({{80, 20}, {30, 10}})
        << QList<QPoint>({{5, 5}, {5, 35}}) << 50;
}

void TestRepairWidgets::flowLayoutRows()
{
    QFETCH(int, width);
    QFETCH(QList<QSize>, sizes);
    QFETCH(QList<QPoint>, positions);
    QFETCH(int, height);

    QWidget host;
    // The vertical flow fills rows and grows downward, so it answers heightForWidth but not
    // widthForHeight.
    auto *layout = new FlowLayout(&host, Qt::Vertical, QMargins(5, 5, 5, 5), 10, 10);
    QList<QWidget *> widgets;
    for (const QSize &s : sizes) {
        widgets << new SizedWidget(s.width(), s.height(), &host);
        layout->addWidget(widgets.last());
    }
    QVERIFY(layout->hasHeightForWidth());
    QVERIFY(!layout->hasWidthForHeight());
    QCOMPARE(layout->heightForWidth(width), height);
    // The host gives 500 pixels of height, more than any row needs.
    layout->setGeometry(QRect(0, 0, width, 500));
    for (int i = 0; i < widgets.size(); ++i)
        QCOMPARE(widgets[i]->geometry(), QRect(positions[i], sizes[i]));

    // The column flow exchanges the axes.
    auto *columns = new FlowLayout(Qt::Horizontal, QMargins(5, 5, 5, 5), 10, 10);
    QWidget other;
    other.setLayout(columns);
    for (const QSize &s : sizes)
        columns->addWidget(new SizedWidget(s.height(), s.width(), &other));
    QVERIFY(columns->hasWidthForHeight());
    QCOMPARE(columns->widthForHeight(width), height);
    QCOMPARE(columns->expandingDirections(), Qt::Orientations(Qt::Horizontal));
}

void TestRepairWidgets::flowLayoutEdges()
{
    // In an empty layout, itemAt and takeAt out of range return null. Its heightForWidth is the
    // margins alone: 7 + 7 = 14.
    FlowLayout empty(Qt::Vertical, QMargins(7, 7, 7, 7), 3, 3);
    QCOMPARE(empty.count(), 0);
    QVERIFY(!empty.itemAt(0));
    QVERIFY(!empty.takeAt(-1));
    QCOMPARE(empty.minimumSize(), QSize(-1 + 14, -1 + 14));
    QCOMPARE(empty.heightForWidth(100), 14);

    QWidget host;
    // Margins of 20 left and 10 elsewhere, horizontal spacing 0 and vertical spacing 25.
    auto *uneven = new FlowLayout(&host, Qt::Vertical, QMargins(20, 10, 10, 10), 0, 25);
    uneven->addWidget(new SizedWidget(60, 40, &host));   // minimum 30 x 20
    uneven->addWidget(new SizedWidget(100, 10, &host));  // minimum 50 x 5
    // The expected minimum comes from the largest child minimums, 50 wide and 20 high, each less
    // 2.
    QCOMPARE(uneven->minimumSize(), QSize(50 - 2, 20 - 2));
    QCOMPARE(uneven->sizeHint(), uneven->minimumSize());
    // takeAt at count returns null and leaves both items in place.
    QVERIFY(!uneven->takeAt(uneven->count()));
    QCOMPARE(uneven->count(), 2);
    // takeAt hands the item to the caller, which deletes it.
    delete uneven->takeAt(1);
    QCOMPARE(uneven->count(), 1);

    // Style spacing with items that have no widget: no widget to ask, no crash.
    FlowLayout loose(Qt::Vertical, QMargins(0, 0, 0, 0), -1, -1);
    loose.addItem(new QSpacerItem(30, 10));
    loose.addItem(new QSpacerItem(30, 10));
    QCOMPARE(loose.horizontalSpacing(), -1);
    // Two 30-wide spacers cannot share a 40-wide row, so they stack. Style spacing with no widget
    // gives a 0 gap: 10 + 10 = 20.
    QCOMPARE(loose.heightForWidth(40), 20);
    loose.setSpaces(4, 6);
    // After setSpaces(4, 6) the vertical gap is 6: 10 + 6 + 10 = 26.
    QCOMPARE(loose.heightForWidth(40), 26);

    // Style spacing from the parent widget's style.
    QWidget styled;
    auto *fromStyle = new FlowLayout(&styled, Qt::Vertical, QMargins(0, 0, 0, 0), -1, -1);
    QCOMPARE(fromStyle->horizontalSpacing(),
             styled.style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, &styled));
}

// QTEST_MAIN creates the application object and runs every slot. The .moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestRepairWidgets)
#include "tst_repairwidgets.moc"
