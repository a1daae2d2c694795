// The Chrome pages as the UI shell shows them: the plug-in is loaded from ExtenedDll beside this
// program into a host window; screenshots (into $FW_SHOT_DIR, else the working folder) are for a
// person to look at.

#include "framework/mainpage.h"
#include "framework/repairengine.h"
#include "framework/repairwidget.h"
#include "framework/settingpage.h"
#include "shell/fwuimanager.h"
#include "shell/languagetranslator.h"

#include "chrometest.h"

#include "tests/support/shellhost.h"

#include <QCheckBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>

using namespace chrometest;

class TestChromePageShot : public QObject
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

void TestChromePageShot::initTestCase()
{
    LanguageTranslator::instance();
    m_host.setShotDir(QDir::currentPath());
    // The machine exists before the plug-in is loaded: the plug-in fixes Chrome's folder then.
    m_machine.reset(new TestMachine);
    QVERIFY(installChrome(*m_machine));
    QVERIFY(m_machine->writeFile(userDataDir() + "\\Local State",
                                 localState(QJsonObject{{"Default", QJsonObject{{"name", "Person 1"}}},
                                                        {"Profile 1", QJsonObject{{"name", "Work"}}},
                                                        {"Profile 2", QJsonObject{{"name", "Travel"}}}},
                                            "Default")));

    QVERIFY(m_host.open(QSize(840, 500)));
}

void TestChromePageShot::cleanupTestCase()
{
    m_host.close();
    m_machine.reset();
}

void TestChromePageShot::mainPage()
{
    auto *page = qobject_cast<MainPage *>(FWUiManager::instance()->getMainPage(EM_PAGE_CHROME));
    QVERIFY2(page, "the Chrome plug-in was not loaded from ExtenedDll");
    QVERIFY(page->isPageValid());
    QCOMPARE(FWUiManager::instance()->settingPages().size(), 1);
    QCOMPARE(int(FWUiManager::instance()->settingPages().at(0)->getPageType()), 98);
    QTRY_VERIFY(page->engine()->initOver());
    QCOMPARE(page->totalCount(), 9);
    auto *widget = static_cast<RepairWidget *>(page->widgetObj());
    auto *stack = widget->findChild<QStackedWidget *>("stackedWidget");
    QTRY_COMPARE(stack->currentWidget()->objectName(), QStringLiteral("pageWorking"));
    QStringList texts;
    for (QCheckBox *box : widget->findChildren<QCheckBox *>())
        texts << box->text();
    QVERIFY(texts.contains("Move User Data Directory"));
    QVERIFY(texts.contains("Remove Chrome's Shortcut Related Malicious Links"));
    m_host.shoot("lustrel_page.png");
}

void TestChromePageShot::settingsPage()
{
    FWUiManager::instance()->openSettingPage(EM_PAGE_CHROME_SET);
    QVERIFY(FWUiManager::instance()->currentOverLayPage());
    auto *sets = qobject_cast<SettingPage *>(FWUiManager::instance()->settingPages().at(0));
    QTRY_VERIFY(sets->widgetObj()->findChildren<QCheckBox *>().size() == 3);
    QTest::qWait(50);
    m_host.shoot("lustrel_settings.png");
    // The user-data panel at the bottom of the page.
    auto *area = sets->widgetObj()->findChild<QScrollArea *>("scrollArea");
    QVERIFY(area);
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    m_host.shoot("lustrel_settings_folder.png");
    FWUiManager::instance()->closeOverLayPage();
}

QTEST_MAIN(TestChromePageShot)
#include "tst_chrome_pageshot.moc"
