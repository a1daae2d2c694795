// The Firefox pages as the UI shell shows them: the plug-in is loaded from ExtenedDll beside this
// program into a host window; screenshots (into $FW_SHOT_DIR, else the working folder) are for a
// person to look at.

#include "shell/languagetranslator.h"

#include "firefoxtest.h"

#include "tests/support/browserpageshot.h"

#include <QLineEdit>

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
    browserpageshot::checkMainPage(m_host, "Firefox", EM_PAGE_FIREFOX, 97, 11,
                                   {"Change Firefox Config Dirctory",
                                    "Remove Firefox's Shortcut Related Malicious Links"},
                                   "vulpin_page.png");
}

void TestFirefoxPageShot::settingsPage()
{
    FWUiManager::instance()->openSettingPage(EM_PAGE_FIREFOX_SET);
    QVERIFY(FWUiManager::instance()->currentOverLayPage());
    auto *sets = qobject_cast<SettingPage *>(FWUiManager::instance()->settingPages().at(0));
    QTRY_COMPARE(sets->widgetObj()->findChildren<QLineEdit *>().size(), 3);
    browserpageshot::shootSettingsPage(m_host, "vulpin_settings.png", "vulpin_settings_bottom.png");
}

QTEST_MAIN(TestFirefoxPageShot)
#include "tst_firefox_pageshot.moc"
