// The plug-in entry (pages, variants, engine, item list) and the four settings panels offscreen:
// two panels of one item in step, the folder choice, the combo boxes, and a value set on another
// thread.

#include "cfgdirchgsetswidget.h"
#include "changecfgdir.h"
#include "changedownloaddir.h"
#include "changesearchengine.h"
#include "downloaddirchgsetswidget.h"
#include "homepagesetswidget.h"
#include "pagesexport.h"
#include "searchenginechgsetswidget.h"
#include "sethomepage.h"

#include "firefoxtest.h"
#include "tests/support/exportedpages.h"

#include "controls/machinefolderdialog.h"
#include "controls/mycombobox.h"
#include "controls/tabbutton.h"
#include "framework/mainpage.h"
#include "framework/settingpage.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>

#include <thread>

using namespace firefoxtest;
using namespace firefox_items;

namespace {

// The pages ExportPages made, deleted with their widgets at the end of a test.
struct Pages : ExportedPages
{
    // Hands ExportPages to the ExportedPages base, so every test that declares a Pages gets
    // freshly exported pages that are deleted with their widgets when the object leaves scope.
    Pages() : ExportedPages(ExportPages) {}
};

// Runs the item's initialisation through ItemAccess, as the engine would, so the item holds the
// values read from the laid-out profile before any panel is made from it.
template <typename Item>
std::shared_ptr<Item> initialised()
{
    auto item = std::make_shared<Item>();
    ItemAccess::callInit(*item);
    return item;
}

} // namespace

// Each slot gets a fresh TestMachine from init() and loses it in cleanup(), so files a test writes
// into the profile never reach the next test.
class TestFirefoxPages : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void exportPages_data();
    void exportPages();
    void variants();
    void itemList_data();
    void itemList();
    void settingsPagePanels();
    void forms();
    void homePagePanelsInStep();
    void searchEnginePanel();
    void folderChoice_data();
    void folderChoice();
    void valueSetOnAnotherThread();

private:
    // The machine whose files, folders and known folders the plug-in sees; it is recreated for
    // every test function and every data row.
    std::unique_ptr<TestMachine> m_m;
};

void TestFirefoxPages::init()
{
    m_m.reset(new TestMachine);
    // A machine that failed to set up aborts the test here, before any page or item reads from it.
    QVERIFY(m_m->isValid());
}

void TestFirefoxPages::cleanup()
{
    // Releasing the machine here, and not in the next init(), drops its files before the next row
    // starts.
    m_m.reset();
}

void TestFirefoxPages::exportPages_data()
{
    QTest::addColumn<bool>("installed");
    QTest::newRow("Firefox installed") << true;
    QTest::newRow("no Firefox: the settings tab stays usable") << false;
}

void TestFirefoxPages::exportPages()
{
    // Without Firefox installed the main page must still export; only its validity changes.
    QFETCH(bool, installed);
    if (installed)
        QVERIFY(installFirefox(*m_m));
    Pages pages;
    QVERIFY(pages.exported);
    // Exactly two pages come out, whether or not Firefox is installed.
    QCOMPARE(pages.list.size(), 2);
    QVERIFY(pages.main());
    QVERIFY(pages.settings());
    // The settings page's type, 97, is the same number the main page gives for
    // VARIANT_SETTING_PAGE in variants().
    QCOMPARE(int(pages.main()->getPageType()), 47);
    QCOMPARE(int(pages.settings()->getPageType()), 97);
    // The main page is valid only with Firefox installed, while the settings page stays valid
    // either way.
    QCOMPARE(pages.main()->isPageValid(), installed);
    QVERIFY(pages.settings()->isPageValid());
    QVERIFY(qobject_cast<TabButton *>(pages.main()->buttonObj()));
    QVERIFY(qobject_cast<TabButton *>(pages.settings()->buttonObj()));
    // The main page's button comes out with no parent, unlike nothing else checked here.
    QVERIFY(!pages.main()->buttonObj()->parent());
    QCOMPARE(pages.settings()->BaseSetsWidget(), static_cast<QWidget *>(nullptr));
    // One engine for both pages, with Firefox's executable.
    QCOMPARE(pages.main()->engine(), pages.settings()->engine());
    QCOMPARE(pages.main()->engine()->getVariant(RepairEngine::VARIANT_EXE_NAME).toString(),
             QStringLiteral("firefox.exe"));
    // An id the variant function does not know gives an invalid QVariant rather than an empty
    // string.
    QVERIFY(!pages.main()->engine()->getVariant(RepairEngine::GetVariantIds(0)).isValid());
    QCOMPARE(pages.main()->btnNormalTooltips(), QStringLiteral("Mozilla Firefox"));
    QCOMPARE(pages.main()->btnDisableTooltips(), QStringLiteral("Mozilla Firefox"));
    // QTRY polls while running the event loop, because the engine initialises its items on its own
    // task and initOver() turns true later.
    QTRY_VERIFY(pages.main()->engine()->initOver());
}

void TestFirefoxPages::variants()
{
    QCOMPARE(firefoxMainPageVariant(MainPage::VARIANT_SMALL_ICON).toString(),
             QStringLiteral(":/Vulpin/Resources/icon_Firefox_24.png"));
    QCOMPARE(firefoxMainPageVariant(MainPage::VARIANT_BROWSER_NAME).toString(), QStringLiteral("Firefox"));
    // The setting-page variant must be an int, not a string of digits, so the type is checked too.
    QCOMPARE(firefoxMainPageVariant(MainPage::VARIANT_SETTING_PAGE).toInt(), 97);
    QCOMPARE(firefoxMainPageVariant(MainPage::VARIANT_SETTING_PAGE).type(), QVariant::Int);
    QCOMPARE(firefoxMainPageVariant(MainPage::VARIANT_BIG_ICON).toString(),
             QStringLiteral(":/Vulpin/Resources/icon_FireFox_100x100.png"));
    QCOMPARE(firefoxMainPageVariant(MainPage::VARIANT_BIG_ICON_DISABLED).toString(),
             QStringLiteral(":/Vulpin/Resources/icon_FireFox_100x100_D.png"));
    QCOMPARE(firefoxMainPageVariant(MainPage::VARIANT_BTN_NORMAL_TIPS).toString(), QStringLiteral("Mozilla Firefox"));
    QCOMPARE(firefoxMainPageVariant(MainPage::VARIANT_BTN_DISABLE_TIPS).toString(), QStringLiteral("Mozilla Firefox"));
    // An id outside the listed ones yields an invalid QVariant.
    QVERIFY(!firefoxMainPageVariant(MainPage::VariantIds(7)).isValid());
    QCOMPARE(firefoxEngineVariant(RepairEngine::VARIANT_EXE_NAME).toString(), QStringLiteral("firefox.exe"));
    QVERIFY(!firefoxEngineVariant(RepairEngine::GetVariantIds(0)).isValid());
    // Comparing with QVariant(true) checks both the value and that the variant holds a bool.
    QCOMPARE(firefoxEngineVariant(RepairEngine::VARIANT_SETS_USE_BROWSER_FILES), QVariant(true));
    QCOMPARE(firefoxEngineVariant(RepairEngine::VARIANT_BROWSER_NAME), QVariant("Mozilla Firefox"));
    // Every picture the pages name is in the plug-in's resources, at its size.
    const QList<QPair<QString, QSize>> pictures = {
        {":/Vulpin/Resources/icon_Firefox_24.png", {24, 24}},
        {":/Vulpin/Resources/icon_FireFox_100x100.png", {100, 100}},
        {":/Vulpin/Resources/icon_FireFox_100x100_D.png", {100, 100}},
        {":/Vulpin/Resources/Btn_Firefox_90x80_1.png", {90, 80}},
        {":/Vulpin/Resources/Btn_Firefox_90x80_2.png", {90, 80}},
        {":/Vulpin/Resources/btn_firefox_81x70_n.png", {81, 70}},
        {":/Vulpin/Resources/btn_firefox_81x70_p.png", {81, 70}},
        {":/Vulpin/Resources/btn_firefox_81x70_h.png", {81, 70}},
        {":/Vulpin/Resources/Btn_file_32x32_n.png", {32, 32}},
        {":/Vulpin/Resources/Btn_file_32x32_h.png", {32, 32}},
    };
    // A resource that is missing or unreadable loads as a null image, whose size fails the
    // comparison, so this catches both a wrong path and a wrong size.
    for (const auto &picture : pictures)
        QCOMPARE(QImage(picture.first).size(), picture.second);
}

void TestFirefoxPages::itemList_data()
{
    QTest::addColumn<bool>("searchJson");
    QTest::newRow("with search.json") << true;
    QTest::newRow("without search.json") << false;
}

void TestFirefoxPages::itemList()
{
    QFETCH(bool, searchJson);
    // The profile must exist before the items are made, since they read Firefox's files while
    // initialising.
    QVERIFY(layProfile(*m_m));
    if (!searchJson)
        QVERIFY(QFile::remove(TestMachine::host(profileDir() + "\\search.json")));

    // createFirefoxItems gives the items in creation order, which differs from the order the
    // engine lists them in below.
    std::vector<std::shared_ptr<RepairItem>> items = createFirefoxItems();
    QStringList created;
    for (const auto &item : items)
        created << QString::fromStdWString(item->key());
    QCOMPARE(created, QStringList({"BrowserCache", "Browsinghistory", "Cookies", "FlashPlayProblem", "FlashCrash",
                                   "GPUacceleration", "ChangeCfgDir", "ChangeDownloadDir", "SetHomePage",
                                   "ChangeSearchEngine", "MaliciousLink"}));

    Pages pages;
    const std::shared_ptr<RepairEngine> engine = pages.main()->engine();
    QTRY_VERIFY(engine->initOver());
    QStringList keys;
    for (const auto &item : engine->items())
        keys << QString::fromStdWString(item->key());
    // The engine lists items by ascending key: "BrowserCache" comes before "Browsinghistory"
    // because 'e' sorts before 'i', and "FlashCrash" before "FlashPlayProblem".
    QStringList expected = {"BrowserCache", "Browsinghistory", "ChangeCfgDir", "ChangeDownloadDir",
                            "ChangeSearchEngine", "Cookies", "FlashCrash", "FlashPlayProblem",
                            "GPUacceleration", "MaliciousLink", "SetHomePage"};
    // Without search.json the engine leaves ChangeSearchEngine out, so 10 items remain instead of
    // 11.
    if (!searchJson)
        expected.removeOne("ChangeSearchEngine");
    QCOMPARE(keys, expected);
    QCOMPARE(pages.main()->totalCount(), expected.size());
    // Selected by default: all but the four items with settings.
    QCOMPARE(pages.main()->selectedCount(), 7);
}

void TestFirefoxPages::settingsPagePanels()
{
    QVERIFY(layProfile(*m_m));
    Pages pages;
    QTRY_VERIFY(pages.main()->engine()->initOver());
    QWidget *widget = pages.settings()->widgetObj();
    // The panels appear only after the items have initialised, so their arrival is polled.
    QTRY_VERIFY(widget->findChild<CfgDirChgSetsWidget *>());
    // In ascending key order, the panels of the four items with settings.
    QWidget *contents = widget->findChild<QWidget *>("scrollAreaWidgetContents");
    QStringList order;
    // children() keeps creation order; only widgets whose class lives in firefox_items are kept,
    // which drops layouts and the page's own widgets.
    for (QObject *child : contents->children()) {
        if (child->isWidgetType() && QString(child->metaObject()->className()).startsWith("firefox_items::"))
            order << child->metaObject()->className();
    }
    // Ascending key order gives ChangeCfgDir, ChangeDownloadDir, ChangeSearchEngine, then
    // SetHomePage, matching these four panels.
    QCOMPARE(order, QStringList({"firefox_items::CfgDirChgSetsWidget", "firefox_items::DownloadDirChgSetsWidget",
                                 "firefox_items::SearchEngineChgSetsWidget", "firefox_items::HomePageSetsWidget"}));
    // Filled from Firefox's files by the items' initialisation.
    QCOMPARE(widget->findChild<CfgDirChgSetsWidget *>()->findChild<QLineEdit *>("lineEdit_CfgDir")->text(),
             firefoxDir() + "\\Profiles");
    QCOMPARE(widget->findChild<DownloadDirChgSetsWidget *>()->findChild<QLineEdit *>("lineEdit")->text(),
             QStringLiteral("C:\\Users\\User\\Downloads"));
    // The fixture's browser.startup.page is 3 (see readValue in the prefs tests) and shows as
    // index 2.
    QCOMPARE(widget->findChild<HomePageSetsWidget *>()->findChild<QComboBox *>("comboBox")->currentIndex(), 2);
    QCOMPARE(widget->findChild<SearchEngineChgSetsWidget *>()->findChild<QComboBox *>("comboBox")->currentText(),
             QStringLiteral("Yahoo"));

    // "open blank page" chosen, then applied: browser.startup.page 0.
    widget->findChild<HomePageSetsWidget *>()->findChild<QComboBox *>("comboBox")->setCurrentIndex(1);
    // getItem returns the base type; the cast is needed to read the home-page item's action.
    auto home = std::static_pointer_cast<SetHomePage>(pages.main()->engine()->getItem(L"SetHomePage"));
    // The combo's change reaches the item at once, with no event loop run.
    QCOMPARE(home->action(), 1);
    QVERIFY(pages.settings()->doSet());
    // Exactly one matching line must remain, so applying never leaves the old line next to the new
    // one.
    QCOMPARE(prefLines(m_m->readFile(prefsPath()), "browser.startup.page"),
             QStringList{"user_pref(\"browser.startup.page\", 0);"});
}

void TestFirefoxPages::forms()
{
    // Items built here are never initialised, so the panels are checked as made from blank items.
    auto cfg = std::make_shared<ChangeCfgDir>();
    CfgDirChgSetsWidget cfgPanel(cfg, nullptr);
    QCOMPARE(cfgPanel.size(), QSize(500, 55));
    QCOMPARE(cfgPanel.maximumSize(), QSize(500, 100));
    QCOMPARE(cfgPanel.findChild<QLabel *>("label_title")->text(), QStringLiteral("Change config files directory:"));
    // The folder button sits at a fixed place right of the line edit.
    QCOMPARE(cfgPanel.findChild<QPushButton *>("btn_sel_dir")->geometry(), QRect(445, 20, 32, 32));
    QVERIFY(cfgPanel.findChild<QPushButton *>("btn_sel_dir")->styleSheet().contains(":/Vulpin/Resources/Btn_file_32x32_h.png"));

    auto download = std::make_shared<ChangeDownloadDir>();
    DownloadDirChgSetsWidget downloadPanel(download, nullptr);
    QCOMPARE(downloadPanel.findChild<QLabel *>("label")->text(), QStringLiteral("Download file save directory:"));
    QCOMPARE(downloadPanel.findChild<QLineEdit *>("lineEdit")->geometry(), QRect(0, 20, 440, 30));

    auto home = std::make_shared<SetHomePage>();
    HomePageSetsWidget homePanel(home, nullptr);
    QCOMPARE(homePanel.size(), QSize(500, 110));
    auto *combo = homePanel.findChild<MyComboBox *>("comboBox");
    QVERIFY(combo);
    // The combo box takes no keyboard focus.
    QCOMPARE(combo->focusPolicy(), Qt::NoFocus);
    QCOMPARE(combo->count(), 3);
    QCOMPARE(combo->itemText(0), QStringLiteral("open home page"));
    QCOMPARE(combo->itemText(1), QStringLiteral("open blank page"));
    QCOMPARE(combo->itemText(2), QStringLiteral("open lastest pages and windows"));
    QCOMPARE(homePanel.findChild<QLabel *>("label")->text(), QStringLiteral("Firefox Home Page:"));

    auto search = std::make_shared<ChangeSearchEngine>();
    SearchEngineChgSetsWidget searchPanel(search, nullptr);
    QVERIFY(searchPanel.findChild<MyComboBox *>("comboBox"));
    QCOMPARE(searchPanel.findChild<QLabel *>("label_2")->text(), QStringLiteral("Select default search engine:"));
    // No engines: an empty combo box.
    QCOMPARE(searchPanel.findChild<QComboBox *>("comboBox")->count(), 0);
}

void TestFirefoxPages::homePagePanelsInStep()
{
    QVERIFY(layProfile(*m_m));
    // Both panels below are made from this one item, which is what keeps them in step.
    auto item = initialised<SetHomePage>();
    // The settings tab's panel and a row's overlay panel: both follow the item.
    std::unique_ptr<QWidget> tab(item->itemSetsWidget(nullptr));
    std::unique_ptr<QWidget> overlay(item->itemSetsWidget(nullptr));
    auto *tabEdit = tab->findChild<QLineEdit *>("lineEdit");
    auto *overlayEdit = overlay->findChild<QLineEdit *>("lineEdit");
    QCOMPARE(tabEdit->text(), QStringLiteral("http://www.hijacker.example/?src=ff"));
    // After filling, the cursor is at 0, so a long address shows from its start.
    QCOMPARE(tabEdit->cursorPosition(), 0);

    overlayEdit->clear();
    // keyClicks types one character at a time; each edit reaches the item, and through it the
    // other panel.
    QTest::keyClicks(overlayEdit, "http://home.example/");
    QCOMPARE(item->homePage(), QStringLiteral("http://home.example/"));
    QCOMPARE(tabEdit->text(), QStringLiteral("http://home.example/"));

    tab->findChild<QComboBox *>("comboBox")->setCurrentIndex(0);
    QCOMPARE(item->action(), 0);
    QCOMPARE(overlay->findChild<QComboBox *>("comboBox")->currentIndex(), 0);
    // A value set from code, not through a widget, must also reach both panels' combo boxes.
    item->setAction(2);
    QCOMPARE(tab->findChild<QComboBox *>("comboBox")->currentIndex(), 2);
    QCOMPARE(overlay->findChild<QComboBox *>("comboBox")->currentIndex(), 2);
}

void TestFirefoxPages::searchEnginePanel()
{
    QVERIFY(layProfile(*m_m));
    // The item reads the engines from the laid-out search.json and the chosen one from prefs.js.
    auto item = initialised<ChangeSearchEngine>();
    std::unique_ptr<QWidget> a(item->itemSetsWidget(nullptr));
    std::unique_ptr<QWidget> b(item->itemSetsWidget(nullptr));
    auto *comboA = a->findChild<QComboBox *>("comboBox");
    // Five engines from search.json, with Yahoo current because prefs.js names it.
    QCOMPARE(comboA->count(), 5);
    QCOMPARE(comboA->itemText(4), QStringLiteral("DuckDuckGo"));
    QCOMPARE(comboA->currentText(), QStringLiteral("Yahoo"));
    comboA->setCurrentIndex(1);
    // Choosing in one panel sets the item's index and moves the other panel's combo box.
    QCOMPARE(item->curEngineIndex(), 1);
    QCOMPARE(b->findChild<QComboBox *>("comboBox")->currentIndex(), 1);
    // The repair writes the engine at index 1, which for the laid-out search.json is Bing.
    QCOMPARE(ItemAccess::callRepair(*item), 0);
    QCOMPARE(prefLines(m_m->readFile(prefsPath()), "browser.search.selectedEngine"),
             QStringList{"user_pref(\"browser.search.selectedEngine\", \"Bing\");"});
}

void TestFirefoxPages::folderChoice_data()
{
    QTest::addColumn<bool>("configPanel");
    QTest::addColumn<QString>("choose");     // empty: cancel
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("stored");
    // The config panel shows and stores the dialog's forward slashes; the download panel keeps
    // backslashes; a cancelled dialog leaves "before" in both the edit and the item.
    QTest::newRow("config folder keeps the dialog's slashes") << true << "C:\\Data\\FF" << "C:/Data/FF"
                                                               << "C:/Data/FF";
    QTest::newRow("download folder with backslashes") << false << "C:\\Data\\FF" << "C:\\Data\\FF"
                                                       << "C:\\Data\\FF";
    QTest::newRow("cancelled") << true << QString() << "before" << "before";
}

void TestFirefoxPages::folderChoice()
{
    QFETCH(bool, configPanel);
    QFETCH(QString, choose);
    QFETCH(QString, shown);
    QFETCH(QString, stored);
    // The chosen folder must exist on the machine, or select() would fail.
    QVERIFY(m_m->makeFolder("C:\\Data\\FF"));
    auto cfg = std::make_shared<ChangeCfgDir>();
    auto download = std::make_shared<ChangeDownloadDir>();
    cfg->setCfgDir("before");
    download->setDownloadDir("before");
    // The same set-up serves both panels; the row picks which item's panel is tested.
    std::unique_ptr<QWidget> panel(configPanel ? cfg->itemSetsWidget(nullptr) : download->itemSetsWidget(nullptr));
    panel->show();

    QString title;
    // The click opens a modal dialog whose event loop blocks mouseClick; the zero-delay timer
    // fires inside that loop and answers the dialog. With no modal dialog it returns, title stays
    // empty and the comparison below fails.
    QTimer::singleShot(0, [&]() {
        auto *dialog = qobject_cast<MachineFolderDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        title = dialog->windowTitle();
        // The dialog is opened without a parent.
        QVERIFY(!dialog->parent());
        if (choose.isEmpty()) {
            dialog->reject();
        } else {
            QVERIFY(dialog->select(choose));
            dialog->accept();
        }
    });
    QTest::mouseClick(panel->findChild<QPushButton *>("btn_sel_dir"), Qt::LeftButton);
    // Both panels open the dialog under the same title, the download panel included.
    QCOMPARE(title, QStringLiteral("choose new config dir"));
    auto *edit = panel->findChild<QLineEdit *>(configPanel ? "lineEdit_CfgDir" : "lineEdit");
    QCOMPARE(edit->text(), shown);
    QCOMPARE(configPanel ? cfg->cfgDir() : download->downloadDir(), stored);
    if (!choose.isEmpty())
        QCOMPARE(edit->cursorPosition(), 0);
}

void TestFirefoxPages::valueSetOnAnotherThread()
{
    // The items initialise on the engine's task: their signals reach the panels queued.
    auto item = std::make_shared<ChangeDownloadDir>();
    std::unique_ptr<QWidget> panel(item->itemSetsWidget(nullptr));
    // The setter runs on a std::thread that has no event loop of its own.
    std::thread worker([item]() { item->setDownloadDir("D:\\From\\Worker"); });
    // Joining first means the value is set before anything is checked, so only delivery is left to
    // wait for.
    worker.join();
    auto *edit = panel->findChild<QLineEdit *>("lineEdit");
    // Nothing has run the event loop yet, so the queued update has not reached the edit.
    QCOMPARE(edit->text(), QString());
    // QTRY runs the event loop, which delivers the queued signal to the panel.
    QTRY_COMPARE(edit->text(), QStringLiteral("D:\\From\\Worker"));
}

// QTEST_MAIN creates a QApplication, which the widget tests need.
QTEST_MAIN(TestFirefoxPages)
#include "tst_firefox_pages.moc"
