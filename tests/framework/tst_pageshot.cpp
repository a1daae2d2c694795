// A browser page of a test plug-in, loaded by the UI shell from ExtenedDll beside this program,
// shown in a host window: the list, a run with its summary, the result view, the settings link.
// Saves screenshots (into $FW_SHOT_DIR, else the working folder) for a person to look at; run it
// under Xvfb with QT_QPA_PLATFORM=xcb to see the real window system.

#include "framework/mainpage.h"
#include "framework/repairengine.h"
#include "framework/repairresultwidget.h"
#include "framework/repairwidget.h"
#include "shell/fwuimanager.h"
#include "shell/msgbox.h"
#include "testenv.h"

#include "tests/support/shellhost.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QtTest>

class TestPageShot : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void pageFromPlugin();

private:
    TestEnv m_env;
    ShellHost m_host;
};

void TestPageShot::initTestCase()
{
    m_env.initProgram();
    m_env.initTest();
    m_host.setShotDir(m_env.rootPath());

    QVERIFY(m_host.open(QSize(820, 520)));
}

void TestPageShot::cleanupTestCase()
{
    m_host.close();
    m_env.cleanupTest();
}

void TestPageShot::pageFromPlugin()
{
    auto *page = qobject_cast<MainPage *>(FWUiManager::instance()->getMainPage(EM_PAGE_IE));
    QVERIFY2(page, "the test plug-in was not loaded from ExtenedDll");
    auto *widget = static_cast<RepairWidget *>(page->widgetObj());
    QTRY_VERIFY(page->engine()->initOver());
    auto *stack = widget->findChild<QStackedWidget *>("stackedWidget");
    QTRY_COMPARE(stack->currentWidget()->objectName(), QStringLiteral("pageWorking"));
    QCOMPARE(page->totalCount(), 7);
    m_host.shoot("corvel_page.png");

    QTest::mouseClick(widget->findChild<QPushButton *>("repairButton"), Qt::LeftButton);
    QTest::qWait(900);
    m_host.shoot("corvel_repairing.png");
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<MsgBox *>(FWUiManager::instance()->currentOverLayPage()), 15000);
    m_host.shoot("corvel_summary.png");

    QTest::mouseClick(FWUiManager::instance()->currentOverLayPage()->findChild<QPushButton *>("btn_ok"),
                      Qt::LeftButton);
    QVERIFY(qobject_cast<RepairResultWidget *>(FWUiManager::instance()->currentOverLayPage()));
    QTest::qWait(100);
    m_host.shoot("corvel_results.png");
    FWUiManager::instance()->closeOverLayPage();

    // The settings panel of the one item that has one, framed as an overlay.
    QPushButton *sets = nullptr;
    for (QPushButton *b : widget->findChildren<QPushButton *>("pushButton"))
        if (b->isVisibleTo(widget))
            sets = b;
    QVERIFY(sets);
    QTest::mouseClick(sets, Qt::LeftButton);
    QVERIFY(FWUiManager::instance()->currentOverLayPage());
    m_host.shoot("corvel_itemsettings.png");
    FWUiManager::instance()->closeOverLayPage();

    // The "Repair Settings" link opens the settings dialog on the page's own settings page, which
    // is not the first tab; an item with settings opens page type 98 (the same page here).
    FWUiManager *manager = FWUiManager::instance();
    QCOMPARE(manager->settingPages().size(), 2);
    QWidget *own = nullptr;
    QWidget *neighbour = nullptr;
    for (AbstractExtentionPage *s : manager->settingPages())
        (s->getPageType() == EM_PAGE_CHROME_SET ? own : neighbour) = s->widgetObj();
    QVERIFY(own && neighbour);
    const auto shownPage = [&] {
        QWidget *dialog = manager->settingWidget();
        if (manager->currentOverLayPage() != dialog)
            return static_cast<QWidget *>(nullptr);
        return own->isVisibleTo(dialog) ? own : neighbour->isVisibleTo(dialog) ? neighbour : nullptr;
    };
    emit widget->findChild<QLabel *>("labelSettings")->linkActivated("settings");
    QCOMPARE(shownPage(), own);
    m_host.shoot("corvel_settings.png");
    manager->closeOverLayPage();
    manager->openSettingPage(EM_PAGE_IE_SET);
    QCOMPARE(shownPage(), neighbour);
    manager->closeOverLayPage();
    QVERIFY(page->engine()->getItem(L"HomePage")->openSetsWidget());
    QCOMPARE(shownPage(), own);
    manager->closeOverLayPage();
    QVERIFY(!page->engine()->getItem(L"History")->openSetsWidget());
    QVERIFY(!manager->currentOverLayPage());

    // Nothing selected: the refusal.
    auto *all = widget->findChild<QCheckBox *>("checkBoxSelectAll");
    while (all->checkState() != Qt::Unchecked)
        QTest::mouseClick(all, Qt::LeftButton);
    QTest::mouseClick(widget->findChild<QPushButton *>("repairButton"), Qt::LeftButton);
    QVERIFY(qobject_cast<MsgBox *>(FWUiManager::instance()->currentOverLayPage()));
    m_host.shoot("corvel_refusal.png");
    FWUiManager::instance()->closeOverLayPage();
}

QTEST_MAIN(TestPageShot)
#include "tst_pageshot.moc"
