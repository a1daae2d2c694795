// Chrome profiles as users, the profile-file items, the start-page item and the Chrome settings
// file.

#include "chromeitems.h"
#include "chromesettings.h"
#include "chromeuser.h"
#include "pagesexport.h"
#include "startpage.h"
#include "userdatadir.h"

#include "chrometest.h"

#include "platform/fileops.h"
#include "platform/knownfolders.h"
#include "platform/shelllink.h"
#include "platform/systemroot.h"
#include "platform/winpath.h"
#include "shell/languagetranslator.h"
#include "tests/support/filesizelimit.h"

#include <QJsonArray>
#include <QSettings>
#include <QSignalSpy>

#include <sys/stat.h>
#include <unistd.h>


using namespace chrometest;
using platform::toHost;

namespace {

// Each call fills a new local vector through createChromeItems and hands back the item whose key
// matches exactly, so every test gets an item of its own. The returned shared_ptr keeps that item
// alive after the vector and the other items go out of scope.
std::shared_ptr<RepairItem> makeItem(const QString &key)
{
    std::vector<std::shared_ptr<RepairItem>> items;
    createChromeItems(items);
    for (const auto &item : items) {
        // key() is a std::wstring, so it is turned into a QString before the comparison, which is
        // case-sensitive.
        if (QString::fromStdWString(item->key()) == key)
            return item;
    }
    // No item has that key; clearFile verifies the pointer before using it.
    return nullptr;
}

} // namespace

// Checks the Chrome items against a simulated machine that each test function builds in m_machine
// and cleanup drops again. Every test starts from an empty machine, or a named layout, and ends by
// releasing it.
class TestChromeItems : public QObject
{
    Q_OBJECT

private slots:
    // Touches the translator singleton once, so that it exists before any test function runs.
    void initTestCase();
    // Qt Test calls this after every test function and every data row, so no row sees files or
    // faults left by the row before it.
    void cleanup();

    void specialFolder_data();
    void specialFolder();
    void readUsers_data();
    void readUsers();
    void itemList();

    void clearFile_data();
    void clearFile();
    void clearCookies_data();
    void clearCookies();
    void clearFileOfOtherUser();
    void maliciousLink();

    void startPageInit_data();
    void startPageInit();
    void startPageSetters();
    void startPageRepair_data();
    void startPageRepair();
    void startPageRepairWithoutWork();
    void startPageRewriteFails();
    void startPageReadOnlyPreferences_data();
    void startPageReadOnlyPreferences();
    void startPageReadOnlyPreferencesTwiceInOneSecond();
    void userDataDirInit();

private:
    // A pointer rather than a member, so that each row can pick the machine layout (specialFolder
    // passes a profile name) and reset can replace it.
    std::unique_ptr<TestMachine> m_machine;
};

void TestChromeItems::initTestCase()
{
    LanguageTranslator::instance();
}

void TestChromeItems::cleanup()
{
    m_machine.reset();
}

// Each row names a machine layout, whether SHGetFolderPath is made to fail, and the full path
// expected back; the failing row expects an empty string.
void TestChromeItems::specialFolder_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<bool>("fault");
    QTest::addColumn<QString>("expected");
    QTest::newRow("7") << "win7x64" << false << userDataDir();
    QTest::newRow("XP") << "xp32" << false
                        << "C:\\Documents and Settings\\User\\Local Settings\\Application Data\\Google\\Chrome\\User Data";
    QTest::newRow("no folder") << "win7x64" << true << QString();
}

void TestChromeItems::specialFolder()
{
    QFETCH(QString, profile);
    QFETCH(bool, fault);
    QFETCH(QString, expected);
    m_machine.reset(new TestMachine(profile));
    if (fault)
        m_machine->setFault(QStringLiteral("SHGetFolderPath"));
    // The wide suffix is appended to the local application-data folder. When the folder lookup
    // fails, the whole result is empty, not the suffix alone.
    const QString path = specialFolderPath(platform::CSIDL_LOCAL_APPDATA, L"\\Google\\Chrome\\User Data", true);
    QCOMPARE(path, expected);
    if (!fault)   // the local application-data folder was made, not Chrome's folders
        QVERIFY(m_machine->exists(path.left(path.indexOf(QLatin1String("\\Google")))));
    // The process-wide value was fixed by the first machine, on a Vista and later layout.
    QCOMPARE(defaultChromeUserDataDir(), userDataDir());
}

// Each expected entry packs one user as "folder|name|selected", the same form readUsers builds
// from what was read.
void TestChromeItems::readUsers_data()
{
    QTest::addColumn<QByteArray>("localState");
    QTest::addColumn<QStringList>("expected");   // "key|name|selected"

    const QJsonObject two{{"Default", QJsonObject{{"name", "Person 1"}}},
                          {"Profile 1", QJsonObject{{"name", "Work"}}}};
    // last_used is "profile 1" in lower case, yet "Profile 1" is selected, so the match against
    // folder names ignores case.
    QTest::newRow("last used in other case") << localState(two, "profile 1")
                                             << QStringList{"Default|Person 1|0", "Profile 1|Work|1"};
    // Without a last_used value, no profile is selected.
    QTest::newRow("no last used") << localState(two) << QStringList{"Default|Person 1|0", "Profile 1|Work|0"};
    // A profile whose value is no object, or whose name is no string, is still read, with an empty
    // name.
    QTest::newRow("value not an object")
        << localState(QJsonObject{{"Default", 5}, {"Profile 2", QJsonObject{{"name", 7}}}}, "Default")
        << QStringList{"Default||1", "Profile 2||0"};
    // Keys that could not be a single folder name (parent references, separators, a drive, empty,
    // a wildcard, a trailing dot) are dropped, leaving only "Profile 3", which is also the
    // selected one.
    QTest::newRow("keys that are no folder names")
        << localState(QJsonObject{{"..", QJsonObject{}}, {"..\\..\\Windows", QJsonObject{}},
                                  {"C:\\x", QJsonObject{}}, {"a/b", QJsonObject{}}, {"", QJsonObject{}},
                                  {"*", QJsonObject{}}, {"Default.", QJsonObject{}},
                                  {"Profile 3", QJsonObject{{"name", "Ok"}}}},
                      "Profile 3")
        << QStringList{"Profile 3|Ok|1"};
    // No info_cache, a root that is not an object, truncated JSON or a missing file all give no
    // users and no crash.
    QTest::newRow("no info cache") << QByteArray(R"({"profile":{"last_used":"Default"}})") << QStringList();
    QTest::newRow("array") << QByteArray("[1,2]") << QStringList();
    QTest::newRow("garbage") << QByteArray("{\"profile\":{\"info_cache\":{\"Default\":") << QStringList();
    QTest::newRow("no file") << QByteArray() << QStringList();
}

void TestChromeItems::readUsers()
{
    QFETCH(QByteArray, localState);
    QFETCH(QStringList, expected);
    m_machine.reset(new TestMachine);
    // A null array stands for "no Local State at all"; an empty array would still write an empty
    // file.
    if (!localState.isNull())
        QVERIFY(m_machine->writeFile(userDataDir() + "\\Local State", localState));

    std::vector<std::shared_ptr<BrowserUser>> users;
    readChromeUsers(users);
    QStringList got;
    for (const auto &u : users) {
        // Every user read must be a ChromeUser whose key is its folder name.
        const auto chrome = std::dynamic_pointer_cast<ChromeUser>(u);
        QVERIFY(chrome);
        QCOMPARE(QString::fromStdWString(chrome->key()), chrome->folderName());
        got << QStringLiteral("%1|%2|%3").arg(chrome->folderName(), chrome->name()).arg(chrome->selected() ? 1 : 0);
    }
    // The list comparison is order-sensitive, so the users have to come back in the order the rows
    // give.
    QCOMPARE(got, expected);
}

// Checks the fixed list of items: its order, and each item's key, class-based selection key,
// default selection, per-user flag, settings flag, description, tips and error text.
void TestChromeItems::itemList()
{
    std::vector<std::shared_ptr<RepairItem>> items;
    createChromeItems(items);
    // One row per expected item, in the order createChromeItems must give them.
    struct Row { const char *key; const char *cls; bool selected; bool perUser; bool settings; const char *text; };
    const Row rows[] = {
        {"TopSites", "ns_repair::TopSites", true, true, false, "Clear Top Sites"},
        {"History", "ns_repair::History", false, true, false, "Clear Browser History"},
        {"StartPage", "ns_repair::StartPage", false, true, true, "Repair Start Page"},
        {"Cookies", "ns_repair::Cookies", false, true, false, "Clear Browser Cookies"},
        {"NetworkActionPredictor", "ns_repair::NetworkActionPredictor", true, true, false, "Clear Network Action Predictor"},
        {"Shortcuts", "ns_repair::Shortcuts", false, true, false, "Remove Shortcuts"},
        {"WebData", "ns_repair::WebData", false, true, false, "Clean Web Data"},
        {"UserDataDir", "ns_repair::UserDataDir", false, true, true, "Move User Data Directory"},
        {"MaliciousLink", "ns_repair::MaliciousLink", true, false, false, "Remove Chrome's Shortcut Related Malicious Links"},
    };
    // std::size(rows) is 9, so an extra or missing item fails here before any field is compared.
    QCOMPARE(items.size(), std::size(rows));
    for (std::size_t k = 0; k < items.size(); ++k) {
        RepairItem &item = *items[k];
        const Row &row = rows[k];
        QCOMPARE(QString::fromStdWString(item.key()), QString::fromLatin1(row.key));
        // The selection key is the literal "class " followed by the namespace-qualified class
        // name.
        QCOMPARE(item.selectionKey(), QStringLiteral("class ") + row.cls);
        QCOMPARE(item.selected(), row.selected);
        QCOMPARE(item.isBasedOnUser(), row.perUser);
        QCOMPARE(item.hasSetting(), row.settings);
        QCOMPARE(item.description(), QString::fromLatin1(row.text));
        // Only UserDataDir has tips; every other item has none.
        QCOMPARE(item.tips().isEmpty(), QByteArray(row.key) != "UserDataDir");
        // Only the items other than UserDataDir are required to give the generic text for result
        // 2.
        if (row.key != QByteArray("UserDataDir"))
            QCOMPARE(item.errorString(2), QStringLiteral("Unknown error"));
    }
}

// Maps each file-clearing item's key to the file it deletes inside a profile folder.
void TestChromeItems::clearFile_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("file");
    QTest::newRow("TopSites") << "TopSites" << "Top Sites";
    QTest::newRow("History") << "History" << "History";
    QTest::newRow("Cookies") << "Cookies" << "Cookies";
    QTest::newRow("NetworkActionPredictor") << "NetworkActionPredictor" << "Network Action Predictor";
    QTest::newRow("Shortcuts") << "Shortcuts" << "Shortcuts";
    QTest::newRow("WebData") << "WebData" << "Web Data";
}

// Runs one item through a fixed sequence on "Profile 1": file absent, read-only, writable,
// replaced by a symbolic link, replaced by a folder, and finally a user that is not a Chrome
// profile. Each step expects its own result: 0 done or nothing to do, 2 could not delete, 1 wrong
// kind of user.
void TestChromeItems::clearFile()
{
    QFETCH(QString, key);
    QFETCH(QString, file);
    m_machine.reset(new TestMachine);
    const auto item = makeItem(key);
    QVERIFY(item);
    const auto work = user("Profile 1");
    const QString folder = profile("Profile 1");
    // Other profile files and a name that merely starts with the file's name must survive. The
    // "-journal" side file is kept only as a neighbour of the other items, since the cookie item
    // removes its own journal (see clearCookies).
    QStringList neighbours = {"Preferences", "Bookmarks", file + " backup"};
    if (key != "Cookies")
        neighbours << file + "-journal";
    for (const QString &n : neighbours)
        QVERIFY(m_machine->writeFile(folder + "\\" + n, "keep"));

    // Absent: nothing to do.
    QCOMPARE(ItemAccess::callRepair(*item, work), 0);

    // Read-only: left alone and reported.
    QVERIFY(m_machine->writeFile(folder + "\\" + file, "data"));
    // Only the owner may read the file. The result 2 with the file still present shows the item
    // goes by the file's read-only state, even though on the host the folder alone would allow the
    // unlink.
    QVERIFY(QFile::setPermissions(toHost(folder + "\\" + file), QFile::ReadOwner));
    // 2 is the result for a file that exists but could not be removed.
    QCOMPARE(ItemAccess::callRepair(*item, work), 2);
    QVERIFY(m_machine->exists(folder + "\\" + file));
    // Result 2 has no message of its own.
    QCOMPARE(item->errorString(2), QStringLiteral("Unknown error"));

    // Deleted, and only that file.
    QVERIFY(QFile::setPermissions(toHost(folder + "\\" + file), QFile::ReadOwner | QFile::WriteOwner));
    // With write permission back, the same call deletes the file and returns 0, and every
    // neighbour still holds "keep".
    QCOMPARE(ItemAccess::callRepair(*item, work), 0);
    QVERIFY(!m_machine->exists(folder + "\\" + file));
    for (const QString &n : neighbours)
        QCOMPARE(m_machine->readFile(folder + "\\" + n), QByteArray("keep"));

    // A link in the file's place goes as a link; what it named stays.
    QVERIFY(m_machine->writeFile("D:\\Elsewhere\\target", "precious"));
    // QFile::link makes a symbolic link on the host, pointing outside the profile folder.
    QVERIFY(QFile::link(toHost("D:\\Elsewhere\\target"), toHost(folder + "\\" + file)));
    QCOMPARE(ItemAccess::callRepair(*item, work), 0);
    // isSymLink is false once the link itself is gone; the target check below shows the link was
    // removed rather than followed.
    QVERIFY(!QFileInfo(toHost(folder + "\\" + file)).isSymLink());
    QCOMPARE(m_machine->readFile("D:\\Elsewhere\\target"), QByteArray("precious"));

    // A folder in the file's place is no file: it stays with what it holds.
    QVERIFY(m_machine->writeFile(folder + "\\" + file + "\\inner", "keep"));
    // A folder under the file's name is not deleted, not even when empty of other entries, and the
    // result is 2.
    QCOMPARE(ItemAccess::callRepair(*item, work), 2);
    QCOMPARE(m_machine->readFile(folder + "\\" + file + "\\inner"), QByteArray("keep"));

    // A user that is no Chrome profile.
    QCOMPARE(ItemAccess::callRepair(*item, std::make_shared<BrowserUser>(L"Default", "x", true)), 1);
}

void TestChromeItems::clearCookies_data()
{
    // Chrome 96 and later keep their cookies in Network\Cookies, older ones in Cookies; SQLite's
    // journal and write-ahead log hold the same cookies after an unclean exit.
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QString>("readOnly");   // one of them that cannot be deleted
    // Every cookie name in both places: the main database plus its journal, write-ahead log and
    // shared-memory file.
    const QStringList all = {"Cookies", "Cookies-journal", "Cookies-wal", "Cookies-shm", "Network\\Cookies",
                             "Network\\Cookies-journal", "Network\\Cookies-wal", "Network\\Cookies-shm"};
    // The current layout, with its journal beside it.
    QTest::newRow("current Chrome") << QStringList{"Network\\Cookies", "Network\\Cookies-journal"} << QString();
    QTest::newRow("after an unclean exit") << QStringList{"Network\\Cookies", "Network\\Cookies-wal",
                                                          "Network\\Cookies-shm"} << QString();
    // A write-ahead log without its database is still removed.
    QTest::newRow("log left alone") << QStringList{"Network\\Cookies-wal"} << QString();
    QTest::newRow("both places, every side file") << all << QString();
    // With one file read-only the result is 2, yet the other seven are still removed, so the item
    // does not stop at its first failure.
    QTest::newRow("read-only log") << all << "Network\\Cookies-wal";
}

void TestChromeItems::clearCookies()
{
    QFETCH(QStringList, present);
    QFETCH(QString, readOnly);
    m_machine.reset(new TestMachine);
    const auto item = makeItem("Cookies");
    const QString folder = profile("Default");
    // Names that share "Cookies" as a prefix or suffix (Cookies.bak, Extension Cookies) and the
    // other Network files must all survive.
    const QStringList neighbours = {"Network\\Network Persistent State", "Network\\TransportSecurity",
                                    "Network\\Cookies.bak", "Extension Cookies", "History"};
    for (const QString &n : neighbours + present)
        QVERIFY(m_machine->writeFile(folder + "\\" + n, "x"));
    if (!readOnly.isEmpty())
        QVERIFY(QFile::setPermissions(toHost(folder + "\\" + readOnly), QFile::ReadOwner));

    // 0 when every present file went, 2 when the read-only one stayed.
    QCOMPARE(ItemAccess::callRepair(*item, user("Default")), readOnly.isEmpty() ? 0 : 2);
    // Exactly the read-only file remains; every other present file is gone.
    for (const QString &p : present)
        QCOMPARE(m_machine->exists(folder + "\\" + p), p == readOnly);
    for (const QString &n : neighbours)
        QVERIFY(m_machine->exists(folder + "\\" + n));
}

// Repairing "Profile 1" deletes only that profile's History; the Default profile's copy keeps its
// bytes.
void TestChromeItems::clearFileOfOtherUser()
{
    m_machine.reset(new TestMachine);
    QVERIFY(m_machine->writeFile(profile("Default") + "\\History", "a"));
    QVERIFY(m_machine->writeFile(profile("Profile 1") + "\\History", "b"));
    const auto item = makeItem("History");
    QCOMPARE(ItemAccess::callRepair(*item, user("Profile 1")), 0);
    QCOMPARE(m_machine->readFile(profile("Default") + "\\History"), QByteArray("a"));
    QVERIFY(!m_machine->exists(profile("Profile 1") + "\\History"));
}

// Needs an installed Chrome so that the item has an executable path to compare shortcuts against.
void TestChromeItems::maliciousLink()
{
    m_machine.reset(new TestMachine);
    QVERIFY(installChrome(*m_machine));
    const auto item = makeItem("MaliciousLink");
    // No shortcut anywhere: nothing to remove, and the result is success.
    QCOMPARE(ItemAccess::callRepairPublic(*item), 0);
    // Without any shortcut, and also when the desktop cannot be found.
    m_machine->setFault(QStringLiteral("SHGetFolderPath"));
    // A failing desktop lookup is not an error either.
    QCOMPARE(ItemAccess::callRepairPublic(*item), 0);
    // The fault is switched off again before the shortcut is planted.
    m_machine->setFault(QStringLiteral("SHGetFolderPath"), false);

    // A hijacked desktop shortcut on a full disk stays as it was: the item fails.
    const QString link = QStringLiteral("C:\\Users\\User\\Desktop\\Google Chrome.lnk");
    // A desktop shortcut that starts the real Chrome but carries a URL argument.
    platform::ShellLink hijacked;
    hijacked.setPath(chromeExe());
    hijacked.setArguments(QStringLiteral("http://www.hijacker.com/"));
    QVERIFY(m_machine->makeFolder(QStringLiteral("C:\\Users\\User\\Desktop")));
    QVERIFY(hijacked.save(link));
    const QByteArray planted = m_machine->readFile(link);
    // withFileSizeLimit caps writes at 16 bytes while the repair runs, so the rewritten shortcut
    // cannot be saved. The item must answer 1 and leave the file byte for byte as it was.
    const int onFullDisk = withFileSizeLimit(16, [&] { return ItemAccess::callRepairPublic(*item); });
    // The helper can fail the test itself; onFullDisk then holds nothing worth comparing.
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(onFullDisk, 1);
    QCOMPARE(m_machine->readFile(link), planted);
    // With room, it is repaired.
    QCOMPARE(ItemAccess::callRepairPublic(*item), 0);
    // After a repair with room to write, the shortcut keeps its target and loses its arguments.
    platform::ShellLink fixed;
    QVERIFY(fixed.load(link));
    QCOMPARE(fixed.arguments(), QString());
}

// Each row gives the text of RepairConf\Chrome.ini (null means no file) and the index and page
// that init must read from it.
void TestChromeItems::startPageInit_data()
{
    QTest::addColumn<QString>("ini");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("page");
    QTest::newRow("no file") << QString() << 0 << QString();
    // A quoted value comes back without its quotes, with the semicolon between the two pages kept.
    QTest::newRow("valid") << "[StartPage]\nIndex=2\nPage=\"http://a.example/;http://b.example/\"\n" << 2
                           << "http://a.example/;http://b.example/";
    // Index 7 is not accepted and reads as 0, with no page.
    QTest::newRow("out of range") << "[StartPage]\nIndex=7\n" << 0 << QString();
    // 0 is a valid index, and the page beside it is kept.
    QTest::newRow("zero") << "[StartPage]\nIndex=0\nPage=x\n" << 0 << "x";
    // A value that is not a number reads as 0.
    QTest::newRow("not a number") << "[StartPage]\nIndex=three\n" << 0 << QString();
}

void TestChromeItems::startPageInit()
{
    QFETCH(QString, ini);
    QFETCH(int, index);
    QFETCH(QString, page);
    m_machine.reset(new TestMachine);
    // The file is written through the host path of the relative "RepairConf" folder, the same
    // place the item reads.
    if (!ini.isNull()) {
        QVERIFY(QDir().mkpath(platform::toHost(QStringLiteral("RepairConf"))));
        QFile f(platform::toHost(QStringLiteral("RepairConf\\Chrome.ini")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(ini.toUtf8());
    }
    ns_repair::StartPage item;
    QSignalSpy indexSpy(&item, &ns_repair::StartPage::indexChanged);
    QSignalSpy pageSpy(&item, &ns_repair::StartPage::homePageChanged);
    // Init succeeds with or without the file.
    QVERIFY(ItemAccess::callInit(item));
    QCOMPARE(item.index(), index);
    QCOMPARE(item.homePage(), page);
    // Reading writes and signals nothing.
    QCOMPARE(indexSpy.count(), 0);
    QCOMPARE(pageSpy.count(), 0);
    // Init creates no file when there was none.
    QCOMPARE(QFile::exists(platform::toHost(QStringLiteral("RepairConf\\Chrome.ini"))), !ini.isNull());
}

// The setters signal only when the value changes and write to Chrome.ini at once.
void TestChromeItems::startPageSetters()
{
    m_machine.reset(new TestMachine);
    ns_repair::StartPage item;
    QSignalSpy indexSpy(&item, &ns_repair::StartPage::indexChanged);
    QSignalSpy pageSpy(&item, &ns_repair::StartPage::homePageChanged);

    // Setting the same index twice signals once; the same holds for the page below.
    item.setIndex(3);
    item.setIndex(3);
    item.setHomePage("http://a.example/");
    item.setHomePage("http://a.example/");
    QCOMPARE(indexSpy.count(), 1);
    QCOMPARE(indexSpy.at(0).at(0).toInt(), 3);
    QCOMPARE(pageSpy.count(), 1);
    {
        // On disk at once, relative to the working folder.
        QFile file(platform::toHost(QStringLiteral("RepairConf\\Chrome.ini")));
        // The file is read straight from disk to show that the values were written without any
        // further call.
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY2(text.contains("[StartPage]") && text.contains("Index=3") && text.contains("Page=http://a.example/"),
                 text.constData());
    }
    // Not range-tested by the setter; a fresh item reading it back drops it.
    item.setIndex(9);
    // A new item reads the stored 9 back as 0 but keeps the page, as startPageInit's out-of-range
    // row does.
    ns_repair::StartPage again;
    QVERIFY(ItemAccess::callInit(again));
    QCOMPARE(again.index(), 0);
    QCOMPARE(again.homePage(), QStringLiteral("http://a.example/"));
    // storeHomePage neither writes nor signals.
    QVERIFY(item.storeHomePage("http://b.example/"));
    QVERIFY(!item.storeHomePage("http://b.example/"));
    QCOMPARE(pageSpy.count(), 1);
    QCOMPARE(ChromeSettings::value("StartPage/Page").toString(), QStringLiteral("http://a.example/"));
}

// Each row sets a choice and pages on an item, runs it against "Profile 1" with the given
// Preferences text, and lists the result and the session values expected afterwards.
void TestChromeItems::startPageRepair_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("pages");
    QTest::addColumn<QByteArray>("preferences");
    QTest::addColumn<int>("result");
    QTest::addColumn<QVariant>("restore");      // expected "restore_on_startup"; invalid: absent
    QTest::addColumn<QStringList>("urls");       // expected "startup_urls"; {"-"}: absent

    // A hijacked file: restore_on_startup is 5 and startup_urls holds the hijacker's page, beside
    // members that must survive.
    const QByteArray prefs = R"({"homepage":"http://hijack.example/","session":{"restore_on_startup":5,"startup_urls":["http://hijack.example/"],"other":1},"browser":{"x":true}})";
    // Choice 1 writes restore_on_startup 0 and, with no pages, leaves startup_urls as it was.
    QTest::newRow("new tab page") << 1 << QString() << prefs << 0 << QVariant(0) << QStringList{"http://hijack.example/"};
    // Choice 2 writes 1, again without touching startup_urls.
    QTest::newRow("continue") << 2 << QString() << prefs << 0 << QVariant(1) << QStringList{"http://hijack.example/"};
    // Choice 3 writes 4, and the pages split on ';' replace startup_urls.
    QTest::newRow("pages") << 3 << "http://a.example/;http://b.example/" << prefs << 0 << QVariant(4)
                           << QStringList{"http://a.example/", "http://b.example/"};
    // Choice 3 without pages still writes 4 but leaves the hijacker's URLs.
    QTest::newRow("choice 3 without pages") << 3 << QString() << prefs << 0 << QVariant(4)
                                            << QStringList{"http://hijack.example/"};
    // Choice 0 leaves restore_on_startup at 5 yet still replaces startup_urls with the pages.
    QTest::newRow("pages without choice") << 0 << "http://a.example/;http://b.example/" << prefs << 0 << QVariant(5)
                                          << QStringList{"http://a.example/", "http://b.example/"};
    QTest::newRow("trailing separator") << 3 << "http://a.example/;" << prefs << 0 << QVariant(4)
                                        << QStringList{"http://a.example/", ""};
    // Without a session object one is made, holding restore_on_startup 1 and the single page "x".
    QTest::newRow("no session") << 2 << "x" << QByteArray(R"({"a":1})") << 0 << QVariant(1) << QStringList{"x"};
    // Chrome reads a repeated key's last value and numbers past 32 bits as doubles: both stay
    // what Chrome reads, as do keys and texts outside ASCII.
    QTest::newRow("non-ASCII, repeated key, large numbers")
        << 2 << QString()
        << QByteArray("\xEF\xBB\xBF{\"caf\xC3\xA9\":{\"n\\u00e4me\":\"\xE2\x82\xAC\"},\"dup\":1,\"dup\":2,"
                      "\"t\":13312345678901234.0,\"session\":{\"restore_on_startup\":5,\"x\":[1,\"\\ud83d\\ude00\"]}}")
        << 0 << QVariant(1) << QStringList{"-"};
    // An integer past 2^53 would come back rounded: the file is left whole and the item fails.
    QTest::newRow("integer past 2^53")
        << 2 << QString() << QByteArray(R"({"big":2444444444444444444,"session":{"restore_on_startup":5}})") << 1
        << QVariant() << QStringList();
    // A parsed document that is not an object gives -3, as do unparseable and empty text.
    QTest::newRow("not an object") << 2 << QString() << QByteArray("[1]") << -3 << QVariant() << QStringList();
    QTest::newRow("garbage") << 2 << QString() << QByteArray("{\"session\":") << -3 << QVariant() << QStringList();
    QTest::newRow("empty file") << 2 << QString() << QByteArray("") << -3 << QVariant() << QStringList();
    // The profile folder exists but Preferences does not: -2.
    QTest::newRow("no file") << 2 << QString() << QByteArray() << -2 << QVariant() << QStringList();
}

// Checks the result, that nothing else appeared in the profile folder, and, on success, the
// session values and that every other member came through unchanged.
void TestChromeItems::startPageRepair()
{
    QFETCH(int, index);
    QFETCH(QString, pages);
    QFETCH(QByteArray, preferences);
    QFETCH(int, result);
    QFETCH(QVariant, restore);
    QFETCH(QStringList, urls);
    m_machine.reset(new TestMachine);
    const QString path = profile("Profile 1") + "\\Preferences";
    // A null array makes only the folder, so a missing file stays distinct from an empty one.
    if (preferences.isNull())
        QVERIFY(m_machine->makeFolder(profile("Profile 1")));
    else
        QVERIFY(m_machine->writeFile(path, preferences));

    ns_repair::StartPage item;
    item.setIndex(index);
    item.setHomePage(pages);
    QCOMPARE(ItemAccess::callRepair(item, user("Profile 1")), result);
    // Never a backup or a half-written file beside it.
    QCOMPARE(QDir(toHost(profile("Profile 1"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             preferences.isNull() ? QStringList() : QStringList{"Preferences"});
    // On any failure the file keeps its bytes; with no file, readFile gives an empty array.
    if (result != 0) {
        QCOMPARE(m_machine->readFile(path), preferences.isNull() ? QByteArray() : preferences);
        return;
    }
    const QByteArray written = m_machine->readFile(path);
    // No newline means the rewrite is compact rather than indented.
    QVERIFY(!written.contains('\n'));   // compact
    const QJsonObject root = QJsonDocument::fromJson(written).object();
    const QJsonObject session = root.value("session").toObject();
    // QJsonValue::toVariant gives a double for any number, so the expected int is turned into a
    // double; an absent key gives an invalid QVariant on both sides.
    QCOMPARE(session.value("restore_on_startup").toVariant(), restore.isValid() ? QVariant(restore.toDouble()) : QVariant());
    // The marker {"-"} means startup_urls must not be there at all.
    if (urls == QStringList{"-"})
        QVERIFY(!session.contains("startup_urls"));
    else
        QCOMPARE(session.value("startup_urls").toVariant().toStringList(), urls);
    // Every other member stays.
    const QJsonObject before = QJsonDocument::fromJson(preferences).object();
    // Every root member other than session, and below every session member other than the two
    // written, compares equal to the original.
    for (const QString &key : before.keys()) {
        if (key != "session")
            QCOMPARE(root.value(key), before.value(key));
    }
    for (const QString &key : before.value("session").toObject().keys()) {
        if (key != "restore_on_startup" && key != "startup_urls")
            QCOMPARE(session.value(key), before.value("session").toObject().value(key));
    }
}

// Covers calls that must change nothing: no choice and no pages, a user that is not a Chrome
// profile, and a folder where the file should be.
void TestChromeItems::startPageRepairWithoutWork()
{
    m_machine.reset(new TestMachine);
    QVERIFY(m_machine->writeFile(profile("Default") + "\\Preferences", "{}"));
    ns_repair::StartPage item;
    // Index 0 and no pages is -1, with the file left alone.
    QCOMPARE(ItemAccess::callRepair(item, user("Default")), -1);
    QCOMPARE(m_machine->readFile(profile("Default") + "\\Preferences"), QByteArray("{}"));
    item.setIndex(1);
    // With a choice set, a user that is no ChromeUser gives 0 and the file is not touched, unlike
    // the clearing items, which give 1.
    QCOMPARE(ItemAccess::callRepair(item, std::make_shared<BrowserUser>(L"Default", "x", true)), 0);
    QCOMPARE(m_machine->readFile(profile("Default") + "\\Preferences"), QByteArray("{}"));
    // -3 has no message of its own.
    QCOMPARE(item.errorString(-3), QString());
    // A folder in the file's place cannot be read: a failure, as the start page was not
    // repaired, and the folder stays with what it holds.
    QVERIFY(m_machine->writeFile(profile("Profile 1") + "\\Preferences\\inner", "{}"));
    // Preferences is a folder here; the result is 1 and its content stays.
    QCOMPARE(ItemAccess::callRepair(item, user("Profile 1")), 1);
    QCOMPARE(m_machine->readFile(profile("Profile 1") + "\\Preferences\\inner"), QByteArray("{}"));
}

// Padding of 4000 bytes makes any rewrite larger than the 64-byte write limit below, so the new
// file can never be written in full.
void TestChromeItems::startPageRewriteFails()
{
    m_machine.reset(new TestMachine);
    const QByteArray prefs = "{\"session\":{\"restore_on_startup\":5},\"padding\":\"" + QByteArray(4000, 'x') + "\"}";
    QVERIFY(m_machine->writeFile(profile("Default") + "\\Preferences", prefs));
    ns_repair::StartPage item;
    item.setIndex(2);

    // Writes past 64 bytes fail (EFBIG), whoever runs the test.
    const int result = withFileSizeLimit(64, [&] { return ItemAccess::callRepair(item, user("Default")); });

    // Not written is not repaired: the hijacker's start page is still there.
    QCOMPARE(result, 1);
    // The original bytes stay, and no temporary or backup file is left beside them.
    QCOMPARE(m_machine->readFile(profile("Default") + "\\Preferences"), prefs);
    QCOMPARE(QDir(toHost(profile("Default"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{"Preferences"});
}

// One row where the read-only file is replaced, one where the new file cannot be written.
void TestChromeItems::startPageReadOnlyPreferences_data()
{
    QTest::addColumn<bool>("writeFails");
    QTest::newRow("replaced") << false;
    QTest::newRow("new file cannot be written") << true;
}

// After the repair, whether it succeeded or not, the file must be read-only again, mode 0444,
// owned as before, and alone in the folder.
void TestChromeItems::startPageReadOnlyPreferences()
{
    // A hijacker marks "Preferences" read-only so that its start page stays: the file is set
    // aside and replaced, and the new one is read-only again.
    QFETCH(bool, writeFails);
    m_machine.reset(new TestMachine);
    const QString path = profile("Default") + "\\Preferences";
    // The padding keeps the file larger than the 64-byte limit that the failing row sets.
    const QByteArray prefs = "{\"session\":{\"restore_on_startup\":4,\"startup_urls\":[\"http://hijack.example/\"]},"
                             "\"padding\":\"" + QByteArray(4000, 'x') + "\"}";
    QVERIFY(m_machine->writeFile(path, prefs));
    // Read bits only for owner, group and others, which the simulated attributes report as
    // FILE_ATTRIBUTE_READONLY, as the next line checks.
    QVERIFY(QFile::setPermissions(toHost(path), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    QVERIFY(platform::GetFileAttributesW(path) & platform::FILE_ATTRIBUTE_READONLY);
    // The user's file, repaired by an administrator (root), stays the user's.
    const bool asRoot = ::geteuid() == 0;
    if (asRoot)
        QVERIFY(::chown(QFile::encodeName(toHost(path)).constData(), 1000, 1001) == 0);
    ns_repair::StartPage item;
    item.setIndex(3);
    item.setHomePage("http://a.example/");

    // The failing row caps writes at 64 bytes, so the replacement cannot be written.
    const int result = writeFails
        ? withFileSizeLimit(64, [&] { return ItemAccess::callRepair(item, user("Default")); })
        : ItemAccess::callRepair(item, user("Default"));

    // The read-only attribute is set again in both rows, even when the repair failed.
    QCOMPARE(result, writeFails ? 1 : 0);
    QCOMPARE(platform::GetFileAttributesW(path) & platform::FILE_ATTRIBUTE_READONLY, platform::FILE_ATTRIBUTE_READONLY);
    QCOMPARE(QDir(toHost(profile("Default"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{"Preferences"});
    struct stat st = {};
    QVERIFY(::stat(QFile::encodeName(toHost(path)).constData(), &st) == 0);
    // All permission bits, special ones included, must be exactly 0444 afterwards.
    QCOMPARE(st.st_mode & 07777, mode_t(0444));
    if (asRoot) {
        QCOMPARE(st.st_uid, uid_t(1000));
        QCOMPARE(st.st_gid, gid_t(1001));
    }
    const QByteArray written = m_machine->readFile(path);
    // A failed write leaves the original content.
    if (writeFails) {
        QCOMPARE(written, prefs);
        return;
    }
    const QJsonObject root = QJsonDocument::fromJson(written).object();
    // The new file holds the chosen page and keeps the 4000-character padding.
    QCOMPARE(root.value("session").toObject().value("startup_urls").toVariant().toStringList(),
             QStringList{"http://a.example/"});
    QCOMPARE(root.value("padding").toString().size(), 4000);
}

void TestChromeItems::startPageReadOnlyPreferencesTwiceInOneSecond()
{
    // Apply, then Repair at once: the second rewrite must not trip over a name the first one
    // (or a copy left by anyone) took. Copies named by the second, as a dated name would be,
    // stand beside the file for the next seconds; they are not ours and stay.
    m_machine.reset(new TestMachine);
    const QString path = profile("Default") + "\\Preferences";
    QVERIFY(m_machine->writeFile(path, "{\"session\":{\"restore_on_startup\":4}}"));
    QVERIFY(QFile::setPermissions(toHost(path), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    QStringList expected{"Preferences"};
    // Copies named for this second and the next four, in the form
    // "Preferences-yyyy-MM-dd-hh-mm-ss.old", are already present; no name the item might pick in
    // those seconds is free.
    const QDateTime now = QDateTime::currentDateTime();
    for (int second = 0; second < 5; ++second) {
        const QString name = "Preferences" + now.addSecs(second).toString("-yyyy-MM-dd-hh-mm-ss") + ".old";
        QVERIFY(m_machine->writeFile(profile("Default") + "\\" + name, "someone's"));
        expected << name;
    }
    // Sorted so that it compares with entryList, which sorts by name by default.
    expected.sort();
    ns_repair::StartPage item;
    item.setIndex(1);
    // The first repair changes only the choice; the second, at once after it, also sets a page.
    QCOMPARE(ItemAccess::callRepair(item, user("Default")), 0);
    item.setHomePage("http://a.example/");
    QCOMPARE(ItemAccess::callRepair(item, user("Default")), 0);

    // Only Preferences and the five planted copies are present: neither repair left a file of its
    // own.
    QCOMPARE(QDir(toHost(profile("Default"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             expected);
    QCOMPARE(platform::GetFileAttributesW(path) & platform::FILE_ATTRIBUTE_READONLY, platform::FILE_ATTRIBUTE_READONLY);
    const QJsonObject session = QJsonDocument::fromJson(m_machine->readFile(path)).object().value("session").toObject();
    QCOMPARE(session.value("startup_urls").toVariant().toStringList(), QStringList{"http://a.example/"});
}

// The item reads its target folder from Chrome.ini on init; unlike StartPage, a loaded value
// signals. The setter signals only on change and stores at once.
void TestChromeItems::userDataDirInit()
{
    m_machine.reset(new TestMachine);
    {
        ns_repair::UserDataDir item;
        QSignalSpy spy(&item, &ns_repair::UserDataDir::toDirectoryChanged);
        // With nothing stored, init succeeds, signals nothing and creates no file.
        QVERIFY(ItemAccess::callInit(item));   // nothing stored: nothing written
        QCOMPARE(spy.count(), 0);
        QVERIFY(!QFile::exists(platform::toHost(QStringLiteral("RepairConf\\Chrome.ini"))));
    }
    // The value is stored before the item exists, so init finds it.
    ChromeSettings::setValue("UserDataDir/ToDir", "D:/Backup");
    ns_repair::UserDataDir item;
    QSignalSpy spy(&item, &ns_repair::UserDataDir::toDirectoryChanged);
    QVERIFY(ItemAccess::callInit(item));
    QCOMPARE(item.toDirectory(), QStringLiteral("D:/Backup"));
    // Loading the stored value counts as one change.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(ChromeSettings::value("UserDataDir/ToDir").toString(), QStringLiteral("D:/Backup"));
    // The same value again neither signals nor writes.
    item.setToDirectory("D:/Backup");
    QCOMPARE(spy.count(), 1);
    // A different value signals and replaces the stored one at once.
    item.setToDirectory("E:\\Other");
    QCOMPARE(spy.count(), 2);
    QCOMPARE(ChromeSettings::value("UserDataDir/ToDir").toString(), QStringLiteral("E:\\Other"));
}

QTEST_MAIN(TestChromeItems)
#include "tst_chrome_items.moc"
