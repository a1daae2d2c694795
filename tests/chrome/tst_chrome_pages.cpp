// The plug-in entry (pages, variants, engine), the Chrome settings page and its panels,
// offscreen.

#include "platform/winpath.h"
#include "basicchromesets.h"
#include "chromesettings.h"
#include "pagesexport.h"
#include "repairitemstartpagesetswidget.h"
#include "repairitemuserdatadirsetswidget.h"
#include "startpage.h"
#include "userdatadir.h"

#include "chrometest.h"
#include "tests/support/exportedpages.h"

#include "controls/machinefolderdialog.h"
#include "controls/tabbutton.h"
#include "framework/mainpage.h"
#include "framework/repairengine.h"
#include "framework/repairingreply.h"
#include "framework/settingpage.h"
#include "platform/junction.h"
#include "shell/languagetranslator.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSettings>
#include <QTimer>

using namespace chrometest;
using platform::toHost;

namespace {

// The pages ExportPages made, deleted with their widgets at the end of a test.
struct Pages : ExportedPages
{
    // Runs ExportPages once through the base; the tests then read its result through exported,
    // list, main() and settings().
    Pages() : ExportedPages(ExportPages) {}
    // The cast is unchecked: it relies on the main page's engine being a RepairEngineHasUser,
    // which the tests then use for users(), initOver() and repair().
    std::shared_ptr<RepairEngineHasUser> engine() const
    {
        return std::static_pointer_cast<RepairEngineHasUser>(main()->engine());
    }
};

// Lists each BasicChromeSets_User row under the panel, in findChildren order, as its check box
// text plus "+" when checked or "-" when not, e.g. "Default name+". Each row must hold a QCheckBox
// named "checkBox", or the text lookup dereferences null.
QStringList userRows(QWidget *panel)
{
    QStringList rows;
    for (auto *row : panel->findChildren<BasicChromeSets_User *>()) {
        auto *box = row->findChild<QCheckBox *>("checkBox");
        rows << box->text() + (box->isChecked() ? "+" : "-");
    }
    return rows;
}

// Reads one key, such as "StartPage/Index", through ChromeSettings as a string, so a test can
// compare what a panel wrote.
QString ini(const QString &key)
{
    return ChromeSettings::value(key).toString();
}

} // namespace

// Each test builds its own TestMachine before creating any page or item, and cleanup drops it, so
// no files or settings carry over between tests or data rows.
class TestChromePages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void exportPages_data();
    void exportPages();
    void variants();
    void noUserSelected();

    void profilePanel();
    void profilePanelBeforeInit();
    void startPagePanel();
    void startPagePanelFollowsItem();
    void userDataPanel();
    void folderChooser_data();
    void folderChooser();
    void settingsPage();

private:
    // Replaced at the start of every test that needs a machine and reset after each one.
    std::unique_ptr<TestMachine> m_machine;
};

void TestChromePages::initTestCase()
{
    // Creates the translator instance once, before any page or panel is built; the tests below
    // compare English texts such as "Select Browser User".
    LanguageTranslator::instance();
}

void TestChromePages::cleanup()
{
    // Runs after every test function and after every data row, so each row starts with no machine
    // left over.
    m_machine.reset();
}

// Three rows: installed with profiles, not installed with profiles, and installed with no "Local
// State" file.
void TestChromePages::exportPages_data()
{
    QTest::addColumn<bool>("installed");
    QTest::addColumn<bool>("withLocalState");
    QTest::newRow("installed") << true << true;
    QTest::newRow("not installed") << false << true;
    QTest::newRow("no Local State") << true << false;
}

void TestChromePages::exportPages()
{
    QFETCH(bool, installed);
    QFETCH(bool, withLocalState);
    m_machine.reset(new TestMachine);
    if (installed)
        QVERIFY(installChrome(*m_machine));
    if (withLocalState) {
        // Two profiles, with "Default" passed as the second argument; the engine then lists
        // Default selected and Profile 1 not, as checked below.
        QVERIFY(m_machine->writeFile(userDataDir() + "\\Local State",
                                     localState(QJsonObject{{"Profile 1", QJsonObject{{"name", "Work"}}},
                                                            {"Default", QJsonObject{{"name", "Me"}}}},
                                                "Default")));
    }

    // Built only after the machine is prepared; the validity and user checks below depend on what
    // was written to it.
    Pages pages;
    QVERIFY(pages.exported);
    QCOMPARE(pages.list.size(), 2);
    QVERIFY(pages.main());
    QVERIFY(pages.settings());
    QCOMPARE(int(pages.main()->getPageType()), 48);
    QCOMPARE(int(pages.settings()->getPageType()), 98);
    // Validity follows the install alone: the "no Local State" row is installed and still valid.
    QCOMPARE(pages.main()->isPageValid(), installed);
    QCOMPARE(pages.settings()->isPageValid(), installed);
    QVERIFY(qobject_cast<TabButton *>(pages.main()->buttonObj()));
    QVERIFY(qobject_cast<TabButton *>(pages.settings()->buttonObj()));
    // Both pages hand out the same engine object, so a profile chosen on one is seen by the other.
    QCOMPARE(pages.settings()->engine(), pages.main()->engine());

    const auto engine = pages.engine();
    QVERIFY(engine);
    // The engine's init ends later; QTRY_VERIFY keeps processing events and retries until it does
    // or the default timeout passes.
    QTRY_VERIFY(engine->initOver());
    QStringList keys;
    // Keys are taken in the engine's own order; the nine expected keys come out sorted by name.
    for (const auto &item : engine->items())
        keys << QString::fromStdWString(item->key());
    QCOMPARE(keys, QStringList({"Cookies", "History", "MaliciousLink", "NetworkActionPredictor", "Shortcuts",
                                "StartPage", "TopSites", "UserDataDir", "WebData"}));
    QStringList users;
    for (const auto &user : engine->users())
        users << QString::fromStdWString(user->key()) + (user->selected() ? "+" : "-");
    // With no "Local State" the engine has no users at all, not an empty selection.
    QCOMPARE(users, withLocalState ? QStringList({"Default+", "Profile 1-"}) : QStringList());
    QCOMPARE(engine->getVariant(RepairEngine::VARIANT_EXE_NAME).toString(), QStringLiteral("chrome.exe"));
    // The main page points at its settings page through this variant: 98 is the same value the
    // settings page reports as its type.
    QCOMPARE(pages.main()->getVariant(MainPage::VARIANT_SETTING_PAGE).toInt(), 98);
}

void TestChromePages::variants()
{
    // Ids 0 to 6 have answers; 7 and -1 give a null QVariant, so any id outside the table falls
    // through to null.
    const QList<QPair<int, QVariant>> mainAnswers = {
        {0, ":/Chrome/Resources/icon_Chrome_24.png"}, {1, "Google Chrome"}, {2, 98},
        {3, ":/Chrome/Resources/icon_Google_100x100.png"}, {4, ":/Chrome/Resources/icon_Google_100x100_D.png"},
        {5, "Google Chrome"}, {6, "Google Chrome"}, {7, QVariant()}, {-1, QVariant()}};
    for (const auto &row : mainAnswers) {
        const QVariant got = chromeMainPageVariant(MainPage::VariantIds(row.first));
        QCOMPARE(got, row.second);
        // Every answer that is a resource path must also load as a picture; the failure message
        // names the path.
        if (got.toString().startsWith(":/"))
            QVERIFY2(!QPixmap(got.toString()).isNull(), qPrintable(got.toString()));
    }
    QCOMPARE(chromeEngineVariant(RepairEngine::VARIANT_EXE_NAME), QVariant("chrome.exe"));
    // Id 0 and id 99 are both unknown to the engine and answer null.
    QCOMPARE(chromeEngineVariant(RepairEngine::GetVariantIds(0)), QVariant());
    QCOMPARE(chromeEngineVariant(RepairEngine::GetVariantIds(99)), QVariant());
    // Its settings rewrite the browser's files: applied only while Chrome is closed.
    QCOMPARE(chromeEngineVariant(RepairEngine::VARIANT_SETS_USE_BROWSER_FILES), QVariant(true));
    QCOMPARE(chromeEngineVariant(RepairEngine::VARIANT_BROWSER_NAME), QVariant("Google Chrome"));
    // Every picture of the plug-in is there at the size its name gives.
    const QList<QPair<QString, QSize>> pictures = {
        {"Btn_Google_90x80_1.png", {90, 80}}, {"Btn_Google_90x80_2.png", {90, 80}},
        {"btn_google_81x70_h.png", {81, 70}}, {"btn_google_81x70_n.png", {81, 70}},
        {"btn_google_81x70_p.png", {81, 70}}, {"icon_Chrome_24.png", {24, 24}},
        {"icon_Google_100x100.png", {100, 100}}, {"icon_Google_100x100_D.png", {100, 100}}};
    // A missing resource loads as a null pixmap, whose size cannot match the expected one, so this
    // also checks that each file exists.
    for (const auto &p : pictures)
        QCOMPARE(QPixmap(":/Chrome/Resources/" + p.first).size(), p.second);
}

void TestChromePages::noUserSelected()
{
    // Without a "Local State" a repair is refused for want of a user.
    m_machine.reset(new TestMachine);
    // Chrome is installed but no "Local State" is written, so the engine ends init with no users.
    QVERIFY(installChrome(*m_machine));
    Pages pages;
    const auto engine = pages.engine();
    QVERIFY(engine);
    QTRY_VERIFY(engine->initOver());
    const std::shared_ptr<RepairingReply> reply = engine->repair();
    QVERIFY(reply);
    // The status is a set of flags, tested with &, so other bits may be set alongside
    // REPLY_NO_USER_SELECTED.
    QVERIFY(reply->status() & REPLY_NO_USER_SELECTED);
}

void TestChromePages::profilePanel()
{
    m_machine.reset(new TestMachine);
    std::vector<std::shared_ptr<RepairItem>> items;
    const auto work = user("Profile 1", false);
    const auto home = user("Default", true);
    std::vector<std::shared_ptr<BrowserUser>> users{work, home,
                                                    std::make_shared<BrowserUser>(L"Other", "Not Chrome", true)};
    const auto engine = std::make_shared<RepairEngineHasUser>(items, users);
    // The panel is built only after init ends; profilePanelBeforeInit shows that a panel built
    // earlier has no rows.
    QTRY_VERIFY(engine->initOver());

    BasicChromeSets panel(engine, nullptr);
    QCOMPARE(panel.findChild<QLabel *>("label")->text(), QStringLiteral("Select Browser User"));
    // Rows come out Default first although the vector lists Profile 1 first, so the panel does not
    // follow the vector's order.
    QCOMPARE(userRows(&panel), QStringList({"Default name+", "Profile 1 name-"}));

    // A click sets the profile's flag; the flag set elsewhere shows in the box.
    auto rows = panel.findChildren<BasicChromeSets_User *>();
    QCheckBox *workBox = nullptr;
    for (auto *row : rows) {
        if (row->findChild<QCheckBox *>()->text() == "Profile 1 name")
            workBox = row->findChild<QCheckBox *>();
    }
    QVERIFY(workBox);
    workBox->click();
    QVERIFY(work->selected());
    // A partial check still counts as selected; only Unchecked clears the flag.
    workBox->setCheckState(Qt::PartiallyChecked);
    QVERIFY(work->selected());
    workBox->setCheckState(Qt::Unchecked);
    QVERIFY(!work->selected());
    // The change is made on the profile, not the box, and the box follows it.
    home->setSelected(false);
    QCOMPARE(userRows(&panel), QStringList({"Default name-", "Profile 1 name-"}));

    // No profiles: only the title.
    std::vector<std::shared_ptr<BrowserUser>> none;
    const auto empty = std::make_shared<RepairEngineHasUser>(items, none);
    QTRY_VERIFY(empty->initOver());
    BasicChromeSets bare(empty, nullptr);
    QVERIFY(userRows(&bare).isEmpty());
}

// A panel built before init ends shows no rows even with one user, and a null engine is accepted
// without rows.
void TestChromePages::profilePanelBeforeInit()
{
    m_machine.reset(new TestMachine);
    std::vector<std::shared_ptr<RepairItem>> items;
    std::vector<std::shared_ptr<BrowserUser>> users{user("Default")};
    const auto engine = std::make_shared<RepairEngineHasUser>(items, users);
    BasicChromeSets panel(engine, nullptr);
    QVERIFY(userRows(&panel).isEmpty());
    BasicChromeSets noEngine(nullptr, nullptr);
    QVERIFY(userRows(&noEngine).isEmpty());
    // Waits for init to end before the test returns and the engine is destroyed.
    QTRY_VERIFY(engine->initOver());
}

void TestChromePages::startPagePanel()
{
    m_machine.reset(new TestMachine);
    const auto item = std::make_shared<ns_repair::StartPage>();
    // Stored before the panel exists; the file check below shows that neither this call nor
    // building the panel wrote Chrome.ini.
    item->storeHomePage("http://a.example/");
    // Built with no parent, so the unique_ptr owns the panel and deletes it at the end of the
    // test.
    std::unique_ptr<QWidget> panel(item->itemSetsWidget(nullptr));
    QVERIFY(qobject_cast<ns_repair::RepairItemStartPageSetsWidget *>(panel.get()));
    auto *r1 = panel->findChild<QRadioButton *>("radioButton_1");
    auto *r2 = panel->findChild<QRadioButton *>("radioButton_2");
    auto *r3 = panel->findChild<QRadioButton *>("radioButton_3");
    auto *edit = panel->findChild<QLineEdit *>("lineEdit");
    QVERIFY(r1 && r2 && r3 && edit);
    QCOMPARE(r3->text(), QStringLiteral("Open a specific page or set of pages.(Split with ';')"));

    // Index 0: no choice shown, the list disabled; building wrote nothing.
    QVERIFY(!r1->isChecked() && !r2->isChecked() && !r3->isChecked());
    QVERIFY(!edit->isEnabled());
    QCOMPARE(edit->text(), QStringLiteral("http://a.example/"));
    QVERIFY(!QFile::exists(platform::toHost(QStringLiteral("RepairConf\\Chrome.ini"))));

    // Each click writes at once: index 2 goes to the item and to StartPage/Index, and only choice
    // 3 enables the page list.
    r2->click();
    QCOMPARE(item->index(), 2);
    QCOMPARE(ini("StartPage/Index"), QStringLiteral("2"));
    QVERIFY(!edit->isEnabled());
    r3->click();
    QCOMPARE(ini("StartPage/Index"), QStringLiteral("3"));
    QVERIFY(edit->isEnabled());
    // The radio buttons are exclusive, so choosing 3 clears 2.
    QVERIFY(!r2->isChecked());

    // Every change of the text is written.
    edit->clear();
    // Typed one key at a time; each change writes StartPage/Page, so after "x;y" and one Backspace
    // the stored value is "x;".
    QTest::keyClicks(edit, "x;y");
    QCOMPARE(item->homePage(), QStringLiteral("x;y"));
    QCOMPARE(ini("StartPage/Page"), QStringLiteral("x;y"));
    QTest::keyClick(edit, Qt::Key_Backspace);
    QCOMPARE(ini("StartPage/Page"), QStringLiteral("x;"));
}

void TestChromePages::startPagePanelFollowsItem()
{
    m_machine.reset(new TestMachine);
    const auto item = std::make_shared<ns_repair::StartPage>();
    // Set before the panel exists, so the panel starts from index 3 with the list enabled.
    item->setIndex(3);
    std::unique_ptr<QWidget> panel(item->itemSetsWidget(nullptr));
    auto *r1 = panel->findChild<QRadioButton *>("radioButton_1");
    auto *r3 = panel->findChild<QRadioButton *>("radioButton_3");
    auto *edit = panel->findChild<QLineEdit *>("lineEdit");
    QVERIFY(r3->isChecked());
    QVERIFY(edit->isEnabled());
    // Changes made on the item after building reach the open panel: index 1 checks button 1 and
    // disables the list.
    item->setIndex(1);
    QVERIFY(r1->isChecked());
    QVERIFY(!edit->isEnabled());
    item->setHomePage("http://b.example/");
    QCOMPARE(edit->text(), QStringLiteral("http://b.example/"));
    // A second panel on the same item (the row's overlay and the settings page) stays in step.
    std::unique_ptr<QWidget> other(item->itemSetsWidget(nullptr));
    other->findChild<QRadioButton *>("radioButton_2")->click();
    QVERIFY(panel->findChild<QRadioButton *>("radioButton_2")->isChecked());
}

// Same pattern as the start page panel: stored text shows up without writing Chrome.ini, typing
// writes UserDataDir/ToDir, and changes on the item reach the edit.
void TestChromePages::userDataPanel()
{
    m_machine.reset(new TestMachine);
    const auto item = std::make_shared<ns_repair::UserDataDir>();
    item->storeToDirectory("D:\\Backup");
    std::unique_ptr<QWidget> panel(item->itemSetsWidget(nullptr));
    QVERIFY(qobject_cast<ns_repair::RepairItemUserDataDirSetsWidget *>(panel.get()));
    auto *edit = panel->findChild<QLineEdit *>("lineEditDirectory");
    QCOMPARE(edit->text(), QStringLiteral("D:\\Backup"));
    QCOMPARE(panel->findChild<QLabel *>("labelHeadTo")->text(), QStringLiteral("Move to:"));
    QVERIFY(!QFile::exists(platform::toHost(QStringLiteral("RepairConf\\Chrome.ini"))));

    edit->clear();
    QTest::keyClicks(edit, "E:\\");
    QCOMPARE(item->toDirectory(), QStringLiteral("E:\\"));
    QCOMPARE(ini("UserDataDir/ToDir"), QStringLiteral("E:\\"));
    item->setToDirectory("F:\\Moved");
    QCOMPARE(edit->text(), QStringLiteral("F:\\Moved"));
}

void TestChromePages::folderChooser_data()
{
    QTest::addColumn<QString>("choose");     // Windows folder picked; empty: cancel
    QTest::addColumn<QString>("expected");
    // Cancel keeps the value set before, and a typed "d:/ChromeData" comes back as
    // "D:\ChromeData", with the drive letter upper-cased and slashes turned into backslashes.
    QTest::newRow("cancel") << QString() << "D:\\Before";
    QTest::newRow("folder on D") << "D:\\Backup" << "D:\\Backup";
    QTest::newRow("new folder typed") << "d:/ChromeData" << "D:\\ChromeData";
}

void TestChromePages::folderChooser()
{
    QFETCH(QString, choose);
    QFETCH(QString, expected);
    m_machine.reset(new TestMachine);
    // D:\Backup exists so select() can find it in the tree; "d:/ChromeData" does not, so that row
    // falls back to typing.
    QVERIFY(m_machine->makeFolder("D:\\Backup"));
    const auto item = std::make_shared<ns_repair::UserDataDir>();
    item->setToDirectory("D:\\Before");
    std::unique_ptr<QWidget> panel(item->itemSetsWidget(nullptr));
    panel->show();

    bool seen = false;
    // Queued before the click; the dialog's modal loop runs it, and it acts on the modal widget
    // then active. If no MachineFolderDialog is active it returns, seen stays false and the test
    // fails below.
    QTimer::singleShot(0, [&]() {
        auto *dialog = qobject_cast<MachineFolderDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        seen = true;
        if (choose.isEmpty()) {
            dialog->reject();
        } else {
            // Picked in the tree when it is there, else typed: both answer the Windows path.
            if (!dialog->select(choose))
                dialog->findChild<QLineEdit *>("folderPath")->setText(choose);
            dialog->accept();
        }
    });
    // The click returns only after the modal dialog closes, so seen and the item's value are final
    // when checked.
    QTest::mouseClick(panel->findChild<QPushButton *>("pushButtonSelectDirectory"), Qt::LeftButton);
    QVERIFY(seen);
    QCOMPARE(item->toDirectory(), expected);
    QCOMPARE(ini("UserDataDir/ToDir"), expected);
}

void TestChromePages::settingsPage()
{
    m_machine.reset(new TestMachine);
    QVERIFY(installChrome(*m_machine));
    QVERIFY(m_machine->writeFile(userDataDir() + "\\Local State",
                                 localState(QJsonObject{{"Default", QJsonObject{{"name", "Me"}}}}, "Default")));
    Pages pages;
    QTRY_VERIFY(pages.engine()->initOver());
    QWidget *widget = pages.settings()->widgetObj();
    // The panels appear later than the page itself, so the test waits for the profile panel.
    QTRY_VERIFY(widget->findChild<BasicChromeSets *>());
    auto *contents = widget->findChild<QWidget *>("scrollAreaWidgetContents");
    QStringList panels;
    // Panels are listed in layout order: profiles, then start page, then user data folder.
    for (int k = 0; k < contents->layout()->count(); ++k)
        panels << contents->layout()->itemAt(k)->widget()->metaObject()->className();
    QCOMPARE(panels, QStringList({"BasicChromeSets", "ns_repair::RepairItemStartPageSetsWidget",
                                  "ns_repair::RepairItemUserDataDirSetsWidget"}));
    // The row text is the profile's "name" from "Local State", here "Me".
    QCOMPARE(userRows(widget), QStringList{"Me+"});

    // Applying the settings runs the two items for the selected profile.
    QVERIFY(m_machine->writeFile(userDataDir() + "\\Default\\Preferences", "{}"));
    QVERIFY(m_machine->writeFile(userDataDir() + "\\Default\\History", "h"));
    // Choice 2 is what ends up as restore_on_startup 1 in Preferences after doSet.
    widget->findChild<QRadioButton *>("radioButton_2")->click();
    // Given with a forward slash; after doSet the profile folder is a mount point to
    // D:\Backup\Fwt_Chrome_UserData\Default.
    widget->findChild<QLineEdit *>("lineEditDirectory")->setText("D:/Backup");
    QVERIFY(pages.settings()->doSet());
    QCOMPARE(platform::mountPointTarget(profile("Default")),
             QStringLiteral("\\??\\D:\\Backup\\Fwt_Chrome_UserData\\Default"));
    const QJsonObject prefs = QJsonDocument::fromJson(m_machine->readFile(profile("Default") + "\\Preferences")).object();
    QCOMPARE(prefs.value("session").toObject().value("restore_on_startup").toInt(), 1);
    // Items without settings are not run by the settings.
    QCOMPARE(m_machine->readFile(profile("Default") + "\\History"), QByteArray("h"));
}

// QTEST_MAIN creates the application object the widget tests need and runs each private slot in
// turn; the .moc include is needed because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestChromePages)
#include "tst_chrome_pages.moc"
