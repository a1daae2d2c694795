// The page host in this process: the executable's folder holds two test plug-ins, whose pages
// the host loads once in initTestCase. Tabs, the leave and exit checks, overlays, the settings
// dialog, the settings save and message boxes are driven through the real widgets.

#include "controls/tabbutton.h"
#include "shell/fwuimanager.h"
#include "shell/msgbox.h"
#include "testpage.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedLayout>
#include <QtTest>

// QtTest runs these slots in declaration order against one host singleton and one window, so each
// test starts from the selection, overlays and page counters the earlier ones left; cleanup runs
// after every slot.
class TestFWUiManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void startUp();
    void tabClicks();
    void leaveRefused();
    void exitCheck();
    void getMainPage_data();
    void getMainPage();
    void frameButtonsSignal();
    void overlayCentredAndSingle();
    void overlayReleaseFlag();
    void settingsDialogOpensOnType();
    void applyRunsDoSetOnWorker();
    void applyTwiceClosesEachNoticeOnce();
    void applyRefusedTellsTheUser();
    void msgBoxPop();
    void msgBoxRefusedWhileSettingsShown();
    void cleanup();

private:
    TestPage *page(const QString &id) const;
    QStackedLayout *mainStack() const;
    QStackedLayout *settingStack() const;
    void clickButton(const QString &id);

    FWUiManager *m_manager = nullptr;
    QWidget *m_window = nullptr;
    // The connection is made before setMainWidget, so an emission during set-up is counted;
    // startUp expects exactly one.
    int m_pagesInitOk = 0;
};

// Searches every TestPage ever created for the "<tag>:<type>" object name and returns the first
// match, or null when no page has that name.
TestPage *TestFWUiManager::page(const QString &id) const
{
    for (TestPage *p : TestPage::created()) {
        if (p->objectName() == id)
            return p;
    }
    return nullptr;
}

// Reaches the main column's stack through the area named in makeHostWindow; qobject_cast gives
// null if the layout there is not a stacked one.
QStackedLayout *TestFWUiManager::mainStack() const
{
    return qobject_cast<QStackedLayout *>(
        m_window->findChild<QWidget *>(QStringLiteral("RContainer_Bottom"))->layout());
}

// The same for the settings dialog, whose stack sits on its child named widget_mid_3.
QStackedLayout *TestFWUiManager::settingStack() const
{
    return qobject_cast<QStackedLayout *>(
        m_manager->settingWidget()->findChild<QWidget *>(QStringLiteral("widget_mid_3"))->layout());
}

// Uses a real mouse event so the host's own click handling runs. A failed QVERIFY returns from
// this helper only: the test is marked failed, but the caller goes on.
void TestFWUiManager::clickButton(const QString &id)
{
    TestPage *p = page(id);
    QVERIFY(p);
    QTest::mouseClick(p->buttonObj(), Qt::LeftButton);
}

void TestFWUiManager::initTestCase()
{
    // instance() must hand back the same object on every call.
    m_manager = FWUiManager::instance();
    QCOMPARE(FWUiManager::instance(), m_manager);
    connect(m_manager, &FWUiManager::pagesInitOk, this, [this] { ++m_pagesInitOk; });
    m_window = makeHostWindow();
    // Pages are loaded once during this set-up, so every later test shares the same page objects.
    FWUiManagerTestAccess::setMainWidget(m_window);
    m_window->show();
    // Waits until the window is shown, so geometry, grab() and mouse clicks in later tests act on
    // a mapped window.
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
}

void TestFWUiManager::cleanup()
{
    // Leave no overlay behind for the next test.
    m_manager->closeOverLayPage();
    // Flushes deferred deletes, so an overlay closed with the release flag is really gone before
    // the next test starts.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestFWUiManager::startUp()
{
    QStringList mains, settings;
    for (AbstractExtentionPage *p : m_manager->mainPages())
        mains << p->objectName();
    for (AbstractExtentionPage *p : m_manager->settingPages())
        settings << p->objectName();
    // Both lists come out in descending page type, whichever plug-in gave the page.
    QCOMPARE(mains.join(' '), QStringLiteral("A:50 A:49 B:48 A:47"));
    QCOMPARE(settings.join(' '), QStringLiteral("A:99 B:98 A:97 B:95"));
    QCOMPARE(m_pagesInitOk, 1);

    // The first main tab is selected and entered once; no other page was entered.
    QVERIFY(page("A:50")->buttonObj()->selectState());
    QCOMPARE(mainStack()->currentWidget(), page("A:50")->widgetObj());
    for (TestPage *p : TestPage::created())
        QCOMPARE(p->enterCount, p->objectName() == QLatin1String("A:50") ? 1 : 0);
    QVERIFY(page("A:99")->buttonObj()->selectState());
    QCOMPARE(settingStack()->currentWidget(), page("A:99")->widgetObj());

    // Index invariant: page i owns button i and stack page i.
    for (int i = 0; i < m_manager->mainPages().size(); ++i)
        QCOMPARE(mainStack()->widget(i), m_manager->mainPages().at(i)->widgetObj());
    // The main tabs' 90-pixel width matches the left area's fixed width in makeHostWindow;
    // settings tabs are 81 by 70.
    QCOMPARE(page("B:48")->buttonObj()->size(), QSize(90, 80));
    QCOMPARE(page("B:95")->buttonObj()->size(), QSize(81, 70));
    // The tooltip comes from btnNormalTooltips(), which TestPage builds as "tip " plus its id.
    QCOMPARE(page("B:48")->buttonObj()->toolTip(), QStringLiteral("tip B:48"));
    QCOMPARE(page("B:48")->buttonObj()->focusPolicy(), Qt::NoFocus);
}

void TestFWUiManager::tabClicks()
{
    TestPage *first = page("A:50");
    TestPage *chrome = page("B:48");
    // Earlier tests may already have asked A:50 to leave, so only the increase is checked.
    const int leaveBefore = first->leaveAsked;

    clickButton("B:48");
    // A click on another tab asks the current page to leave first, once per click.
    QCOMPARE(first->leaveAsked, leaveBefore + 1);
    QVERIFY(chrome->buttonObj()->selectState());
    QVERIFY(!first->buttonObj()->selectState());
    QCOMPARE(mainStack()->currentWidget(), chrome->widgetObj());
    QCOMPARE(chrome->enterCount, 1);

    // Re-clicking the current tab changes nothing and enters nothing.
    clickButton("B:48");
    QCOMPARE(chrome->enterCount, 1);
    QCOMPARE(chrome->leaveAsked, 0);

    // B:48's counters start at zero because only this test selects it. A:50's enterCount reaches
    // 2: once at start-up and once here.
    clickButton("A:50");
    QCOMPARE(chrome->leaveAsked, 1);
    QCOMPARE(first->enterCount, 2);
    QCOMPARE(mainStack()->currentWidget(), first->widgetObj());
}

void TestFWUiManager::leaveRefused()
{
    TestPage *first = page("A:50");
    TestPage *ie = page("A:49");
    QVERIFY(first->buttonObj()->selectState());
    // Refusal is restored right after the click, so later tests can switch tabs again.
    first->allowLeave = false;
    clickButton("A:49");
    first->allowLeave = true;
    QVERIFY(first->buttonObj()->selectState());
    QVERIFY(!ie->buttonObj()->selectState());
    QCOMPARE(mainStack()->currentWidget(), first->widgetObj());
    // The refused click neither moved the selection nor entered the target page.
    QCOMPARE(ie->enterCount, 0);
}

void TestFWUiManager::exitCheck()
{
    TestPage *first = page("A:50");
    QVERIFY(first->buttonObj()->selectState());
    // With every page allowing exit, the host's exit check passes.
    QVERIFY(FWUiManagerTestAccess::checkToExit());
    first->allowExit = false;
    // A refusal from the current page alone makes the whole check fail.
    QVERIFY(!FWUiManagerTestAccess::checkToExit());
    first->allowExit = true;
    // Only the current page is asked.
    page("A:49")->allowExit = false;
    QVERIFY(FWUiManagerTestAccess::checkToExit());
    page("A:49")->allowExit = true;
}

void TestFWUiManager::getMainPage_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("expected");
    QTest::newRow("one-click") << 50 << "A:50";
    QTest::newRow("chrome") << 48 << "B:48";
    // Type 99 belongs to a settings page, so a main-page lookup must not find it even though such
    // a page exists.
    QTest::newRow("settings type is never a main page") << 99 << "";
    QTest::newRow("rejected type") << 96 << "";
    QTest::newRow("no page of the type") << 46 << "";
}

void TestFWUiManager::getMainPage()
{
    QFETCH(int, type);
    QFETCH(QString, expected);
    AbstractExtentionPage *found = m_manager->getMainPage(static_cast<EM_PAGE_TYPE>(type));
    // A null result becomes an empty string, so the data rows can write "" for no page.
    QCOMPARE(found ? found->objectName() : QString(), expected);
}

void TestFWUiManager::frameButtonsSignal()
{
    QSignalSpy spy(m_manager, SIGNAL(signal_diableFrameBtns(bool)));
    m_manager->diableFrameBtns(true);
    m_manager->diableFrameBtns(false);
    // Each call emits exactly once, passing its argument straight through in call order.
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(0).at(0).toBool(), true);
    QCOMPARE(spy.at(1).at(0).toBool(), false);
}

void TestFWUiManager::overlayCentredAndSingle()
{
    // Closing with nothing shown does nothing.
    m_manager->closeOverLayPage();
    QVERIFY(!m_manager->currentOverLayPage());

    auto *first = new QWidget;
    first->resize(201, 101);
    m_manager->openOverLayPage(first);
    QCOMPARE(m_manager->currentOverLayPage(), first);
    // The host reparents the page into a layer widget that it places over the whole window.
    QWidget *layer = first->parentWidget();
    QVERIFY(layer);
    QCOMPARE(layer->parentWidget(), m_window);
    QCOMPARE(layer->geometry(), QRect(0, 0, 840, 500));
    QVERIFY(layer->isVisible());
    QVERIFY(first->isVisible());
    // Centred with integer division: (840-201)/2 = 319 and (500-101)/2 = 199, so odd sizes round
    // down.
    QCOMPARE(first->pos(), QPoint((840 - 201) / 2, (500 - 101) / 2));
    // The layer dims what lies under it: dark grey at alpha 204 over the window's background.
    const QColor dimmed = m_window->grab().toImage().pixelColor(5, 5);
    const QColor under = m_window->palette().color(QPalette::Window);
    // Integer alpha compositing on the 0–255 scale; the tolerance of 3 below absorbs the rounding.
    auto blend = [](int top, int bottom) { return (top * 204 + bottom * (255 - 204)) / 255; };
    const QColor expected(blend(52, under.red()), blend(58, under.green()), blend(62, under.blue()));
    QVERIFY2(qAbs(dimmed.red() - expected.red()) <= 3 && qAbs(dimmed.green() - expected.green()) <= 3
                 && qAbs(dimmed.blue() - expected.blue()) <= 3,
             qPrintable(dimmed.name() + QLatin1String(" != ") + expected.name()));

    // A second overlay is refused: neither shown nor taken over.
    QPointer<QWidget> second = new QWidget;
    // Even with the release flag, a refused page is not taken over, so the host must not delete
    // it; the QPointer lets the test check this.
    m_manager->openOverLayPage(second, true);
    QCOMPARE(m_manager->currentOverLayPage(), first);
    QVERIFY(!second->parentWidget());
    QVERIFY(!second->isVisible());

    // Without the release flag the page survives closing, parentless and hidden.
    QPointer<QWidget> firstGuard = first;
    m_manager->closeOverLayPage();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The QPointer would have turned null had the host deleted the page on close.
    QVERIFY(firstGuard);
    QVERIFY(!first->parentWidget());
    QVERIFY(!first->isVisible());
    QVERIFY(!layer->isVisible());
    QVERIFY(!m_manager->currentOverLayPage());
    // The test owns both pages now and deletes them itself.
    delete first;
    QVERIFY(second);
    delete second;
}

void TestFWUiManager::overlayReleaseFlag()
{
    QPointer<QWidget> released = new QWidget;
    m_manager->openOverLayPage(released, true);
    QCOMPARE(m_manager->currentOverLayPage(), released.data());
    m_manager->closeOverLayPage();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // With the flag set, the host deletes the page on close, at the latest by the flushed deferred
    // deletes, which nulls the QPointer.
    QVERIFY(!released);

    // The flag belongs to one opening: the next page opened without it survives.
    QPointer<QWidget> kept = new QWidget;
    m_manager->openOverLayPage(kept, false);
    m_manager->closeOverLayPage();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(kept);
    delete kept;

    // A page deleted by its owner while shown does not block the next overlay.
    auto *gone = new QWidget;
    m_manager->openOverLayPage(gone, false);
    // After this the host must not treat the deleted page as still shown, or `next` would be
    // refused as a second overlay.
    delete gone;
    QPointer<QWidget> next = new QWidget;
    m_manager->openOverLayPage(next, true);
    // `next` is left open with the release flag; cleanup closes it and flushes its deletion.
    QCOMPARE(m_manager->currentOverLayPage(), next.data());
}

void TestFWUiManager::settingsDialogOpensOnType()
{
    QWidget *dialog = m_manager->settingWidget();
    // Opens the settings dialog as the overlay and selects the tab of the given type, here A:97,
    // without entering that page.
    m_manager->openSettingPage(EM_PAGE_FIREFOX_SET);
    QCOMPARE(m_manager->currentOverLayPage(), dialog);
    // The dialog is centred like any overlay: 720 by 475 lands at (60, 12), because 25/2 rounds
    // down.
    QCOMPARE(dialog->pos(), QPoint((840 - 720) / 2, (500 - 475) / 2));
    QVERIFY(page("A:97")->buttonObj()->selectState());
    QCOMPARE(settingStack()->currentWidget(), page("A:97")->widgetObj());
    QCOMPARE(page("A:97")->enterCount, 0);

    // The dialog's close button only closes it; it is kept for the next opening.
    QTest::mouseClick(dialog->findChild<QPushButton *>("btn_close_setting"), Qt::LeftButton);
    // The flush lets the check below tell a dialog that was only closed from one that was deleted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!m_manager->currentOverLayPage());
    QCOMPARE(m_manager->settingWidget(), dialog);

    // An unknown type opens the dialog on the tab selected before.
    m_manager->openSettingPage(static_cast<EM_PAGE_TYPE>(96));
    QCOMPARE(m_manager->currentOverLayPage(), dialog);
    QCOMPARE(settingStack()->currentWidget(), page("A:97")->widgetObj());
    // The cancel button closes the dialog as well.
    QTest::mouseClick(dialog->findChild<QPushButton *>("btn_cancle"), Qt::LeftButton);
    QVERIFY(!m_manager->currentOverLayPage());

    // By widget, and through the page's own slot with the default type.
    m_manager->openSettingPage(page("B:95")->widgetObj());
    QVERIFY(page("B:95")->buttonObj()->selectState());
    m_manager->closeSettingPage();
    // B:48 is a main page. Its own slot, called with no argument, opens the dialog on A:99, so the
    // tab moves off B:95, which was chosen just before.
    page("B:48")->openSettingPage();
    QVERIFY(page("A:99")->buttonObj()->selectState());
    QCOMPARE(m_manager->currentOverLayPage(), dialog);
    page("B:48")->closeSettingPage();
    QVERIFY(!m_manager->currentOverLayPage());
}

void TestFWUiManager::applyRunsDoSetOnWorker()
{
    // A:99 and B:95 are valid pages with an apply operation; A:97 has one too but is invalid.
    auto *ie = qobject_cast<TestSetPage *>(page("A:99"));
    auto *invalid = qobject_cast<TestSetPage *>(page("A:97"));
    auto *last = qobject_cast<TestSetPage *>(page("B:95"));
    QVERIFY(ie && invalid && last);
    QVERIFY(!qobject_cast<TestSetPage *>(page("B:98")));   // no apply operation: skipped
    const int ieBefore = ie->doSetCount, lastBefore = last->doSetCount;

    m_manager->openSettingPage(EM_PAGE_IE_SET);
    // Set before the click, so the first doSet() blocks and the notice can be inspected while the
    // save runs.
    ie->blockInDoSet = true;
    QSignalSpy finished(m_manager, SIGNAL(settingChangesSaveFinished()));
    QTest::mouseClick(m_manager->settingWidget()->findChild<QPushButton *>("btn_save_changes"),
                      Qt::LeftButton);

    // The dialog is closed and the saving notice covers the window while the save runs.
    QVERIFY(ie->entered.tryAcquire(1, 10000));
    QPointer<QWidget> notice = m_manager->currentOverLayPage();
    QVERIFY(notice);
    QCOMPARE(notice->metaObject()->className(), "SettingSavingWidget");
    QVERIFY(!m_manager->settingWidget()->isVisible());
    QVERIFY(notice->findChild<QLabel *>("label_gif")->movie());
    // The 400-by-50 notice is centred at (220, 225).
    QCOMPARE(notice->pos(), QPoint((840 - 400) / 2, (500 - 50) / 2));

    // The flag is cleared before the release, so later saves do not block on this page again.
    ie->blockInDoSet = false;
    ie->gate.release();
    // The notice's QPointer turns null once the host deletes the notice at the end of the save.
    QTRY_VERIFY_WITH_TIMEOUT(!notice, 10000);
    QCOMPARE(finished.count(), 1);
    QVERIFY(!m_manager->currentOverLayPage());
    QCOMPARE(ie->doSetCount, ieBefore + 1);
    QCOMPARE(last->doSetCount, lastBefore + 1);
    // Invalid pages are left out of the save.
    QCOMPARE(invalid->doSetCount, 0);
    // doSet() must run off the GUI thread; doSetThread records where each call ran.
    QVERIFY(ie->doSetThread != QThread::currentThread());
    QVERIFY(last->doSetThread != QThread::currentThread());
}

void TestFWUiManager::applyTwiceClosesEachNoticeOnce()
{
    auto *ie = qobject_cast<TestSetPage *>(page("A:99"));
    const int before = ie->doSetCount;
    // Each call opens the dialog on A:99 and clicks save, which starts one full save.
    auto apply = [this] {
        m_manager->openSettingPage(EM_PAGE_IE_SET);
        QTest::mouseClick(
            m_manager->settingWidget()->findChild<QPushButton *>("btn_save_changes"),
            Qt::LeftButton);
    };
    apply();
    // The first save ends before the marker connection exists, so its finish signal cannot open
    // the marker.
    QTRY_VERIFY_WITH_TIMEOUT(!m_manager->currentOverLayPage(), 10000);

    // Right after the notice closes, open a page of our own. Had the host connected its closing
    // function once per save, the second connection would close this page too.
    QPointer<QWidget> marker = new QWidget;
    connect(m_manager, &FWUiManager::settingChangesSaveFinished, this,
            [this, marker] { m_manager->openOverLayPage(marker, true); }, Qt::QueuedConnection);
    apply();
    auto noticeShown = [this] {
        QWidget *page = m_manager->currentOverLayPage();
        return page && qstrcmp(page->metaObject()->className(), "SettingSavingWidget") == 0;
    };
    // Both saves have run and no saving notice is showing; the notice is recognised by its class
    // name.
    QTRY_VERIFY_WITH_TIMEOUT(ie->doSetCount == before + 2 && !noticeShown(), 10000);
    // A short wait lets queued calls and deferred deletes from the finish run before the marker is
    // checked.
    QTest::qWait(50);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(marker);
    QCOMPARE(m_manager->currentOverLayPage(), marker.data());
    QCOMPARE(ie->doSetCount, before + 2);
    // Drops the lambda, so later saves do not open the marker again.
    disconnect(m_manager, &FWUiManager::settingChangesSaveFinished, this, nullptr);
}

void TestFWUiManager::applyRefusedTellsTheUser()
{
    auto *ie = qobject_cast<TestSetPage *>(page("A:99"));
    auto *last = qobject_cast<TestSetPage *>(page("B:95"));
    QVERIFY(ie && last);
    // The angle brackets check that the host escapes a refusal before putting it into rich text.
    ie->refusal = QStringLiteral("Please close <Alpha> first.");
    last->refusal = QStringLiteral("Please close Beta first.");
    m_manager->openSettingPage(EM_PAGE_IE_SET);
    QTest::mouseClick(m_manager->settingWidget()->findChild<QPushButton *>("btn_save_changes"),
                      Qt::LeftButton);

    // Once the notice is gone, one box tells what each refusing page said.
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<MsgBox *>(m_manager->currentOverLayPage()), 10000);
    auto *box = qobject_cast<MsgBox *>(m_manager->currentOverLayPage());
    QCOMPARE(box->findChild<QLabel *>("label_title")->text(), QStringLiteral("Settings Not Applied!"));
    // Each refusal becomes its own paragraph, in settings-page order: A:99, then B:95.
    QCOMPARE(box->findChild<QLabel *>("label_desc")->text(),
             QStringLiteral("<p>Please close &lt;Alpha&gt; first.</p><p>Please close Beta first.</p>"));
    QCOMPARE(box->findChild<QPushButton *>("btn_ok")->text(), QStringLiteral("OK"));

    // Closing it brings the dialog back on the first refusing page, its values as they were.
    QTest::mouseClick(box->findChild<QPushButton *>("btn_ok"), Qt::LeftButton);
    // OK leads back to the settings dialog rather than closing everything, on A:99, the first page
    // that refused.
    QCOMPARE(m_manager->currentOverLayPage(), m_manager->settingWidget());
    QCOMPARE(settingStack()->currentWidget(), ie->widgetObj());
    m_manager->closeSettingPage();

    // Without refusals no box follows the save.
    ie->refusal.clear();
    last->refusal.clear();
    m_manager->openSettingPage(EM_PAGE_IE_SET);
    QTest::mouseClick(m_manager->settingWidget()->findChild<QPushButton *>("btn_save_changes"),
                      Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!m_manager->currentOverLayPage(), 10000);
    // Waits past the finish in case a box appears late, then confirms that none did.
    QTest::qWait(50);
    QVERIFY(!m_manager->currentOverLayPage());
}

void TestFWUiManager::msgBoxPop()
{
    // A type value cast from 3 yields no box: PopMsgBox returns null and nothing is shown.
    QVERIFY(!MsgBox::PopMsgBox(static_cast<MsgBox::MsgBoxType>(3), "t", "d", false, "OK"));
    QVERIFY(!m_manager->currentOverLayPage());

    // Both buttons close the box and delete it.
    for (const char *button : {"btn_ok", "btn_close"}) {
        QPointer<MsgBox> box = MsgBox::PopMsgBox(MsgBox::MsgBoxNotify, "Title", "Text", false, "OK");
        QVERIFY(box);
        QCOMPARE(m_manager->currentOverLayPage(), box.data());
        QVERIFY(box->isVisible());
        QTest::mouseClick(box->findChild<QPushButton *>(button), Qt::LeftButton);
        QVERIFY(!m_manager->currentOverLayPage());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY2(!box, button);
    }
}

void TestFWUiManager::msgBoxRefusedWhileSettingsShown()
{
    m_manager->openSettingPage(EM_PAGE_IE_SET);
    // The settings dialog is already the overlay, so the box cannot be shown: it stays hidden and
    // parentless.
    QPointer<MsgBox> box = MsgBox::PopMsgBox(MsgBox::MsgBoxError, "Title", "Text", true, "OK");
    QVERIFY(box);
    QVERIFY(!box->isVisible());
    QVERIFY(!box->parentWidget());
    QCOMPARE(m_manager->currentOverLayPage(), m_manager->settingWidget());
    m_manager->closeSettingPage();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(box);   // never taken over, so never deleted by the host
    // The test deletes the refused box itself.
    delete box;
}

// QTEST_MAIN creates the QApplication that these widget tests need.
QTEST_MAIN(TestFWUiManager)
#include "tst_fwuimanager.moc"
