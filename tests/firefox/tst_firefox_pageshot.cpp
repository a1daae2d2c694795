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

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>

using namespace firefoxtest;

struct FWUiManagerTestAccess
{
    static void setMainWidget(QWidget *w) { FWUiManager::instance()->setMainWidget(w); }
};

class TestFirefoxPageShot : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void mainPage();
    void settingsPage();

private:
    void shoot(const QString &name);

    std::unique_ptr<TestMachine> m_machine;
    QWidget *m_main = nullptr;
    QString m_shots;
};

void TestFirefoxPageShot::initTestCase()
{
    LanguageTranslator::instance();
    // Before the machine makes its working folder current.
    m_shots = qEnvironmentVariable("FW_SHOT_DIR", QDir::currentPath());
    m_machine.reset(new TestMachine);
    QVERIFY(installFirefox(*m_machine));
    QVERIFY(layProfile(*m_machine));

    m_main = new QWidget;
    m_main->setObjectName("MainWindow");
    m_main->setStyleSheet("QWidget#MainWindow{background-color: #f4f6f8;}"
                          "QWidget#RContainer_Bottom{background-color: white;}");
    m_main->resize(840, 500);
    auto *layout = new QHBoxLayout(m_main);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *tabs = new QWidget(m_main);
    tabs->setObjectName("BtnContainer_Top");
    tabs->setFixedWidth(90);
    auto *stack = new QWidget(m_main);
    stack->setObjectName("RContainer_Bottom");
    layout->addWidget(tabs);
    layout->addWidget(stack);
    FWUiManagerTestAccess::setMainWidget(m_main);
    m_main->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_main));
}

void TestFirefoxPageShot::cleanupTestCase()
{
    FWUiManager::instance()->closeOverLayPage();
    delete m_main;
    m_machine.reset();
}

void TestFirefoxPageShot::shoot(const QString &name)
{
    QCoreApplication::processEvents();
    const QString path = m_shots + "/" + name;
    QVERIFY(m_main->grab().save(path));
    qInfo("screenshot: %s", qPrintable(path));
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
    shoot("vulpin_page.png");
}

void TestFirefoxPageShot::settingsPage()
{
    FWUiManager::instance()->openSettingPage(EM_PAGE_FIREFOX_SET);
    QVERIFY(FWUiManager::instance()->currentOverLayPage());
    auto *sets = qobject_cast<SettingPage *>(FWUiManager::instance()->settingPages().at(0));
    QTRY_COMPARE(sets->widgetObj()->findChildren<QLineEdit *>().size(), 3);
    QTest::qWait(50);
    shoot("vulpin_settings.png");
    auto *area = sets->widgetObj()->findChild<QScrollArea *>("scrollArea");
    QVERIFY(area);
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    shoot("vulpin_settings_bottom.png");
    FWUiManager::instance()->closeOverLayPage();
}

QTEST_MAIN(TestFirefoxPageShot)
#include "tst_firefox_pageshot.moc"
