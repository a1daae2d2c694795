// The Firefox pages as the UI shell shows them: the plug-in is loaded from ExtenedDll beside this
// program into a host window; screenshots (into $FW_SHOT_DIR, else the working folder) are for a
// person to look at.

#include "framework/mainpage.h"
#include "framework/repairengine.h"
#include "framework/repairwidget.h"
#include "framework/settingpage.h"
#include "shell/fwuimanager.h"
#include "shell/languagetranslator.h"

#include "firefoxtest.h"

#include "tests/support/shellhost.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>

using namespace firefoxtest;

class TestFirefoxPageShot : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void mainPage();
    void settingsPage();

private:
    std::unique_ptr<TestMachine> m_machine;
    ShellHost m_host;
};

void TestFirefoxPageShot::initTestCase()
{
    LanguageTranslator::instance();
    // Before the machine makes its working folder current.
    m_host.setShotDir(QDir::currentPath());
    m_machine.reset(new TestMachine);
    QVERIFY(installFirefox(*m_machine));
    QVERIFY(layProfile(*m_machine));

    QVERIFY(m_host.open(QSize(840, 500)));
}

void TestFirefoxPageShot::cleanupTestCase()
{
    m_host.close();
    m_machine.reset();
}

void TestFirefoxPageShot::mainPage()
{
    auto *page = qobject_cast<MainPage *>(FWUiManager::instance()->getMainPage(EM_PAGE_FIREFOX));
    QVERIFY2(page, "the Firefox plug-in was not loaded from ExtenedDll");
    QVERIFY(page->isPageValid());
    QCOMPARE(FWUiManager::instance()->settingPages().size(), 1);
    QCOMPARE(int(FWUiManager::instance()->settingPages().at(0)->getPageType()), 97);
    QTRY_VERIFY(page->engine()->initOver());
    QCOMPARE(page->totalCount(), 11);
    auto *widget = static_cast<RepairWidget *>(page->widgetObj());
    auto *stack = widget->findChild<QStackedWidget *>("stackedWidget");
    QTRY_COMPARE(stack->currentWidget()->objectName(), QStringLiteral("pageWorking"));
    QStringList texts;
    for (QCheckBox *box : widget->findChildren<QCheckBox *>())
        texts << box->text();
    QVERIFY(texts.contains("Change Firefox Config Dirctory"));
    QVERIFY(texts.contains("Remove Firefox's Shortcut Related Malicious Links"));
    m_host.shoot("vulpin_page.png");
}

void TestFirefoxPageShot::settingsPage()
{
    FWUiManager::instance()->openSettingPage(EM_PAGE_FIREFOX_SET);
    QVERIFY(FWUiManager::instance()->currentOverLayPage());
    auto *sets = qobject_cast<SettingPage *>(FWUiManager::instance()->settingPages().at(0));
    QTRY_COMPARE(sets->widgetObj()->findChildren<QLineEdit *>().size(), 3);
    QTest::qWait(50);
    m_host.shoot("vulpin_settings.png");
    auto *area = sets->widgetObj()->findChild<QScrollArea *>("scrollArea");
    QVERIFY(area);
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    m_host.shoot("vulpin_settings_bottom.png");
    FWUiManager::instance()->closeOverLayPage();
}

QTEST_MAIN(TestFirefoxPageShot)
#include "tst_firefox_pageshot.moc"
