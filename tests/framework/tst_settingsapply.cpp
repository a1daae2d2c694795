// Applying the settings dialog with the real browser plug-ins loaded by the UI shell, while a
// browser runs (a process of the test machine under the browser's image name, private to the
// machine: a host process of that name would be seen by every test running beside this one):
// settings kept in the browser's own files wait until it is closed, and the user is told which
// browser to close; registry settings apply at once.

#include "framework/repairengine.h"
#include "framework/settingpage.h"
#include "platform/junction.h"
#include "platform/systemroot.h"
#include "shell/fwuimanager.h"
#include "shell/languagetranslator.h"
#include "shell/msgbox.h"

#include "tests/chrome/chrometest.h"
#include "tests/firefox/firefoxtest.h"
#include "tests/ie/iefixtures.h"
#include "tests/support/shellhost.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

namespace {

FWUiManager *ui()
{
    return FWUiManager::instance();
}

SettingPage *settingsPage(EM_PAGE_TYPE type)
{
    for (AbstractExtentionPage *page : ui()->settingPages()) {
        if (page->getPageType() == type)
            return qobject_cast<SettingPage *>(page);
    }
    return nullptr;
}

void clickApply()
{
    QTest::mouseClick(ui()->settingWidget()->findChild<QPushButton *>("btn_save_changes"), Qt::LeftButton);
}

QString startPage()
{
    return iefix::value64(QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\Main"),
                          QStringLiteral("Start Page"))
        .toString();
}

} // namespace

class TestSettingsApply : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void whileBrowserRuns_data();
    void whileBrowserRuns();

private:
    std::unique_ptr<TestMachine> m_machine;
    ShellHost m_host;
};

void TestSettingsApply::initTestCase()
{
    LanguageTranslator::instance();
    // The machine exists before the plug-ins are loaded: they find the browsers then.
    m_machine.reset(new TestMachine(QStringLiteral("win7x64")));
    QVERIFY(iefix::installIe(*m_machine));
    QVERIFY(chrometest::installChrome(*m_machine));
    QVERIFY(m_machine->writeFile(chrometest::userDataDir() + "\\Local State",
                                 chrometest::localState(QJsonObject{{"Default", QJsonObject{{"name", "Me"}}}},
                                                        "Default")));
    QVERIFY(m_machine->writeFile(chrometest::profile("Default") + "\\Preferences", "{}"));
    QVERIFY(firefoxtest::layProfile(*m_machine));
    m_host.setShotDir(m_machine->root());
    QVERIFY(m_host.open(QSize(840, 500)));
    for (EM_PAGE_TYPE type : {EM_PAGE_IE_SET, EM_PAGE_CHROME_SET, EM_PAGE_FIREFOX_SET}) {
        SettingPage *page = settingsPage(type);
        QVERIFY2(page, "a plug-in was not loaded from ExtenedDll");
        QVERIFY(page->isPageValid());
        QTRY_VERIFY_WITH_TIMEOUT(page->engine()->initOver(), 20000);
    }
}

void TestSettingsApply::cleanupTestCase()
{
    ui()->closeOverLayPage();
    m_host.close();
    m_machine.reset();
}

void TestSettingsApply::whileBrowserRuns_data()
{
    QTest::addColumn<QString>("exe");
    QTest::addColumn<int>("pageType");
    QTest::addColumn<QString>("refusal");   // empty: applied while the browser runs
    QTest::newRow("Chrome") << "chrome.exe" << int(EM_PAGE_CHROME_SET)
                            << "Please close Google Chrome and apply the settings again.";
    QTest::newRow("Firefox") << "firefox.exe" << int(EM_PAGE_FIREFOX_SET)
                             << "Please close Mozilla Firefox and apply the settings again.";
    QTest::newRow("Internet Explorer") << "iexplore.exe" << int(EM_PAGE_IE_SET) << "";
}

void TestSettingsApply::whileBrowserRuns()
{
    QFETCH(QString, exe);
    QFETCH(int, pageType);
    QFETCH(QString, refusal);
    SettingPage *page = settingsPage(EM_PAGE_TYPE(pageType));
    QVERIFY(page);
    QWidget *panels = page->widgetObj();

    const QString process = QStringLiteral("Processes/5000101");
    m_machine->setValue(process, exe);
    QTRY_VERIFY(page->engine()->isRunning());

    // The user's edit on the page of the running browser, and what applying it does.
    std::function<bool()> applied;
    std::function<bool()> kept;
    if (exe == QLatin1String("chrome.exe")) {
        panels->findChild<QRadioButton *>("radioButton_2")->click();
        panels->findChild<QLineEdit *>("lineEditDirectory")->setText("D:/Backup");
        applied = [] {
            return platform::mountPointTarget(chrometest::profile("Default"))
                   == QStringLiteral("\\??\\D:\\Backup\\Fwt_Chrome_UserData\\Default");
        };
        kept = [panels] { return panels->findChild<QLineEdit *>("lineEditDirectory")->text() == "D:/Backup"; };
    } else if (exe == QLatin1String("firefox.exe")) {
        // The plug-in's own class: found by name, this program does not link it.
        QComboBox *home = nullptr;
        for (QWidget *w : panels->findChildren<QWidget *>()) {
            if (qstrcmp(w->metaObject()->className(), "firefox_items::HomePageSetsWidget") == 0)
                home = w->findChild<QComboBox *>("comboBox");
        }
        QVERIFY(home);
        home->setCurrentIndex(1);   // a blank page at start
        applied = [this] {
            return firefoxtest::prefLines(m_machine->readFile(firefoxtest::prefsPath()), "browser.startup.page")
                   == QStringList{"user_pref(\"browser.startup.page\", 0);"};
        };
        kept = [home] { return home->currentIndex() == 1; };
    } else {
        panels->findChild<QWidget *>("homepagesets")->findChild<QLineEdit *>("lineEdit")
            ->setText("http://home.example.org/");
        applied = [] { return startPage() == QLatin1String("http://home.example.org/"); };
        kept = [] { return true; };
    }
    QVERIFY(!applied());

    ui()->openSettingPage(EM_PAGE_TYPE(pageType));
    QCOMPARE(ui()->currentOverLayPage(), ui()->settingWidget());
    clickApply();
    if (refusal.isEmpty()) {
        // Registry values: applied while the browser runs, and nothing to tell.
        QTRY_VERIFY_WITH_TIMEOUT(!ui()->currentOverLayPage(), 20000);
        QVERIFY(applied());
        QVERIFY(page->engine()->isRunning());
    } else {
        // Nothing applied; a box says which browser to close; the dialog comes back with the
        // user's values, to be applied once the browser is closed.
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<MsgBox *>(ui()->currentOverLayPage()), 20000);
        auto *box = qobject_cast<MsgBox *>(ui()->currentOverLayPage());
        QCOMPARE(box->findChild<QLabel *>("label_title")->text(), QStringLiteral("Settings Not Applied!"));
        QCOMPARE(box->findChild<QLabel *>("label_desc")->text(), "<p>" + refusal + "</p>");
        QVERIFY(!applied());
        QTest::mouseClick(box->findChild<QPushButton *>("btn_ok"), Qt::LeftButton);
        QCOMPARE(ui()->currentOverLayPage(), ui()->settingWidget());
        QVERIFY(panels->isVisible());
        QVERIFY(kept());

        platform::SystemRoot::removeMachineValue(process);
        QVERIFY(!page->engine()->isRunning());
        clickApply();
        QTRY_VERIFY_WITH_TIMEOUT(!ui()->currentOverLayPage(), 20000);
        QVERIFY(applied());
    }
    platform::SystemRoot::removeMachineValue(process);
}

QTEST_MAIN(TestSettingsApply)
#include "tst_settingsapply.moc"
