// The Chrome pages as the UI shell shows them: the plug-in is loaded from ExtenedDll beside this
// program into a host window; screenshots (into $FW_SHOT_DIR, else the working folder) are for a
// person to look at.

#include "shell/languagetranslator.h"

#include "chrometest.h"

#include "tests/support/browserpageshot.h"

#include <QCheckBox>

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
    browserpageshot::checkMainPage(m_host, "Chrome", EM_PAGE_CHROME, 98, 9,
                                   {"Move User Data Directory",
                                    "Remove Chrome's Shortcut Related Malicious Links"},
                                   "lustrel_page.png");
}

void TestChromePageShot::settingsPage()
{
    FWUiManager::instance()->openSettingPage(EM_PAGE_CHROME_SET);
    QVERIFY(FWUiManager::instance()->currentOverLayPage());
    auto *sets = qobject_cast<SettingPage *>(FWUiManager::instance()->settingPages().at(0));
    QTRY_VERIFY(sets->widgetObj()->findChildren<QCheckBox *>().size() == 3);
    // The bottom shot shows the user-data panel.
    browserpageshot::shootSettingsPage(m_host, "lustrel_settings.png",
                                       "lustrel_settings_folder.png");
}

QTEST_MAIN(TestChromePageShot)
#include "tst_chrome_pageshot.moc"
