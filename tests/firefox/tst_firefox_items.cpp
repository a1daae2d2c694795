// The Firefox repair items against a profile laid out as Firefox leaves it: the preference items
// (reading at initialisation, writing at repair), the data-clearing items, the shortcut item and
// the Flash Player fixes.

#include "changedownloaddir.h"
#include "changesearchengine.h"
#include "firefoxfixhelper.h"
#include "firefoxitems.h"
#include "sethomepage.h"

#include "firefoxtest.h"

#include "platform/shelllink.h"
#include "platform/systemroot.h"

#include <QSignalSpy>

using namespace firefoxtest;
using namespace firefox_items;

namespace {

QString mmsPath()
{
    return QStringLiteral("C:\\Windows\\system32\\Macromed\\Flash\\mms.cfg");
}

QString solPath()
{
    return QStringLiteral("C:\\Users\\User\\AppData\\Roaming\\Macromedia\\Flash Player\\macromedia.com\\"
                          "support\\flashplayer\\sys\\Settings.sol");
}

QByteArray be16(int n)
{
    return QByteArray(1, char((n >> 8) & 0xff)) + QByteArray(1, char(n & 0xff));
}

// Flash Player's per-user settings as it writes them: "safefullscreen" among its neighbours.
QByteArray settingsSol(bool safeFullScreen)
{
    auto name = [](const QByteArray &n) { return be16(n.size()) + n; };
    QByteArray items;
    items += name("gain") + '\x00' + QByteArray::fromHex("4049000000000000") + '\x00';
    items += name("echosuppression") + '\x01' + '\x00' + '\x00';
    items += name("defaultmicrophone") + '\x02' + be16(0) + '\x00';
    items += name("crossdomainAllow") + '\x01' + '\x01' + '\x00';
    items += name("safefullscreen") + '\x01' + char(safeFullScreen ? 1 : 0) + '\x00';
    items += name("allowThirdPartyLSOAccess") + '\x01' + '\x01' + '\x00';
    QByteArray body = be16(8) + "settings" + QByteArray(4, '\0') + items;
    QByteArray rest = QByteArray("TCSO") + QByteArray::fromHex("000400000000") + body;
    QByteArray size(4, '\0');
    const int n = rest.size();
    size[0] = char(n >> 24);
    size[1] = char(n >> 16);
    size[2] = char(n >> 8);
    size[3] = char(n);
    return QByteArray::fromHex("00bf") + size + rest;
}

} // namespace

class TestFirefoxItems : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void descriptionsAndDefaults();
    void gpuAcceleration_data();
    void gpuAcceleration();
    void downloadDirInit_data();
    void downloadDirInit();
    void downloadDirRepair_data();
    void downloadDirRepair();
    void downloadDirRefused_data();
    void downloadDirRefused();
    void homePageInit_data();
    void homePageInit();
    void homePageRepair_data();
    void homePageRepair();
    void settersSignalOnChange();
    void searchEngineInit_data();
    void searchEngineInit();
    void searchEngineRepair_data();
    void searchEngineRepair();
    void clearingItems();
    void clearingWithoutProfile();
    void clearingKeepsLinkTargets();
    void maliciousLinkAlwaysSucceeds();
    void flashCrash_data();
    void flashCrash();
    void flashPlayProblem_data();
    void flashPlayProblem();

private:
    std::unique_ptr<TestMachine> m_m;
};

void TestFirefoxItems::init()
{
    m_m.reset(new TestMachine);
    QVERIFY(m_m->isValid());
}

void TestFirefoxItems::cleanup()
{
    m_m.reset();
}

void TestFirefoxItems::descriptionsAndDefaults()
{
    const QList<QPair<std::shared_ptr<RepairItem>, QString>> items = {
        {std::make_shared<BrowserCache>(), "Clear Browser Caches"},
        {std::make_shared<Browsinghistory>(), "Clear Browser History and Download History"},
        {std::make_shared<Cookies>(), "Clear Browser Cookies"},
        {std::make_shared<FlashPlayProblem>(), "Repair Flash Player Macroblocking"},
        {std::make_shared<FlashCrash>(), "Fix Flash Crash Problem"},
        {std::make_shared<GPUacceleration>(), "Close GPU Acceleration"},
        {std::make_shared<MaliciousLink>(), "Remove Firefox's Shortcut Related Malicious Links"},
    };
    for (const auto &entry : items) {
        QCOMPARE(entry.first->description(), entry.second);
        QVERIFY(entry.first->selected());
        QVERIFY(!entry.first->hasSetting());
        QCOMPARE(entry.first->errorString(1), QStringLiteral("Unknown error"));
        // The key is the class name; the selection file keys the class with its namespace.
        QCOMPARE(QString::fromStdWString(entry.first->key()),
                 entry.first->selectionKey().section("::", 1));
        QVERIFY(entry.first->selectionKey().startsWith("class firefox_items::"));
    }
    ChangeDownloadDir download;
    QVERIFY(!download.selected());
    QVERIFY(download.hasSetting());
    QCOMPARE(download.errorString(2), QStringLiteral("Inputed download directory is invalid."));
    QCOMPARE(download.errorString(1), QStringLiteral("Program failed when setting value to config files"));
    QCOMPARE(download.errorString(3), QString());
}

void TestFirefoxItems::gpuAcceleration_data()
{
    QTest::addColumn<QByteArray>("prefs");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("both lines: rewritten")
        << crlf("user_pref(\"gfx.direct2d.disabled\", false);\nuser_pref(\"layers.acceleration.disabled\", false);\n")
        << 0 << crlf("user_pref(\"gfx.direct2d.disabled\", true);\nuser_pref(\"layers.acceleration.disabled\", true);\n");
    QTest::newRow("layers line only: direct2d not added")
        << crlf("user_pref(\"layers.acceleration.disabled\", false);\n") << 0
        << crlf("user_pref(\"layers.acceleration.disabled\", true);\n");
    QTest::newRow("no lines: inserted after their anchors")
        << crlf("user_pref(\"gecko.mstone\", \"25.0.1\");\nuser_pref(\"idle.lastDailyNotification\", 1386668694);\n"
                "user_pref(\"x\", 1);\n")
        << 0
        << crlf("user_pref(\"gecko.mstone\", \"25.0.1\");\nuser_pref(\"gfx.direct2d.disabled\", true);\n"
                "user_pref(\"idle.lastDailyNotification\", 1386668694);\n"
                "user_pref(\"layers.acceleration.disabled\", true);\nuser_pref(\"x\", 1);\n");
    QTest::newRow("no lines, no anchors: at the end")
        << crlf("user_pref(\"x\", 1);\n") << 0
        << crlf("user_pref(\"x\", 1);\nuser_pref(\"layers.acceleration.disabled\", true);\n"
                "user_pref(\"gfx.direct2d.disabled\", true);\n");
}

void TestFirefoxItems::gpuAcceleration()
{
    QFETCH(QByteArray, prefs);
    QFETCH(int, code);
    QFETCH(QByteArray, expected);
    QVERIFY(layProfile(*m_m, prefs));
    GPUacceleration item;
    QCOMPARE(ItemAccess::callRepair(item), code);
    QCOMPARE(m_m->readFile(prefsPath()), expected);

    // Without a profile nothing can be written.
    QVERIFY(m_m->writeFile(firefoxDir() + "\\profiles.ini", "[General]\r\n"));
    QCOMPARE(ItemAccess::callRepair(item), 1);
}

void TestFirefoxItems::downloadDirInit_data()
{
    QTest::addColumn<QByteArray>("prefs");
    QTest::addColumn<QString>("dir");
    QTest::addColumn<bool>("changed");
    QTest::newRow("doubled backslashes") << fixtureBytes("prefs.js") << "C:\\Users\\User\\Downloads" << true;
    QTest::newRow("no line") << crlf("user_pref(\"x\", 1);\n") << QString() << false;
    QTest::newRow("key in other case") << crlf("user_pref(\"Browser.Download.Dir\", \"D:\\\\Dl\");\n")
                                       << "D:\\Dl" << true;
    // Firefox reads \uXXXX and \xXX escapes: the folder is what Firefox reads, not the escape.
    QTest::newRow("unicode escapes") << crlf("user_pref(\"browser.download.dir\", \"D:\\\\Donn\\u00e9es\\x21\");\n")
                                     << QString("D:\\Donn\u00e9es!") << true;
}

void TestFirefoxItems::downloadDirInit()
{
    QFETCH(QByteArray, prefs);
    QFETCH(QString, dir);
    QFETCH(bool, changed);
    QVERIFY(layProfile(*m_m, prefs));
    auto item = std::make_shared<ChangeDownloadDir>();
    QSignalSpy spy(item.get(), &ChangeDownloadDir::downloadDirChanged);
    QVERIFY(ItemAccess::callInit(*item));
    QCOMPARE(item->downloadDir(), dir);
    QCOMPARE(spy.count(), dir.isEmpty() ? 0 : 1);
    // Marked changed whenever Firefox had a folder: a repair then writes it back as it was.
    const QByteArray before = m_m->readFile(prefsPath());
    QCOMPARE(ItemAccess::callRepair(*item), 0);
    QCOMPARE(m_m->readFile(prefsPath()) != before, changed);
    if (changed)
        QCOMPARE(FirefoxConfigChange().getCfgItemValue("browser.download.dir").size(), dir.size() + dir.count('\\') + 2);
}

void TestFirefoxItems::downloadDirRepair_data()
{
    QTest::addColumn<QByteArray>("prefs");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("no lines, no anchor: four lines at the end")
        << crlf("user_pref(\"x\", 1);\n")
        << crlf("user_pref(\"x\", 1);\nuser_pref(\"browser.download.dir\", \"D:\\\\Save\\\\Files\");\n"
                "user_pref(\"browser.download.folderList\", 2);\n"
                "user_pref(\"browser.download.importedFromSqlite\", true);\n"
                "user_pref(\"browser.download.useDownloadDir\", true);\n");
    QTest::newRow("no lines: after the cache anchor")
        << crlf("user_pref(\"browser.cache.disk.smart_size.first_run\", false);\nuser_pref(\"x\", 1);\n")
        << crlf("user_pref(\"browser.cache.disk.smart_size.first_run\", false);\n"
                "user_pref(\"browser.download.dir\", \"D:\\\\Save\\\\Files\");\n"
                "user_pref(\"browser.download.folderList\", 2);\n"
                "user_pref(\"browser.download.importedFromSqlite\", true);\n"
                "user_pref(\"browser.download.useDownloadDir\", true);\nuser_pref(\"x\", 1);\n");
    QTest::newRow("existing lines rewritten in place")
        << crlf("user_pref(\"browser.download.dir\", \"C:\\\\x\");\nuser_pref(\"a\", 1);\n"
                "user_pref(\"browser.download.folderList\", 1);\nuser_pref(\"browser.download.importedFromSqlite\", true);\n"
                "user_pref(\"browser.download.useDownloadDir\", false);\n")
        << crlf("user_pref(\"browser.download.dir\", \"D:\\\\Save\\\\Files\");\nuser_pref(\"a\", 1);\n"
                "user_pref(\"browser.download.folderList\", 2);\nuser_pref(\"browser.download.importedFromSqlite\", true);\n"
                "user_pref(\"browser.download.useDownloadDir\", true);\n");
}

void TestFirefoxItems::downloadDirRepair()
{
    QFETCH(QByteArray, prefs);
    QFETCH(QByteArray, expected);
    QVERIFY(layProfile(*m_m, prefs));
    ChangeDownloadDir item;
    item.setDownloadDir("D:\\Save\\Files");
    QCOMPARE(ItemAccess::callRepair(item), 0);
    QCOMPARE(m_m->readFile(prefsPath()), expected);
    QVERIFY(QFileInfo(TestMachine::host("D:\\Save\\Files")).isDir());
    // The flag is cleared: a second repair writes nothing.
    QVERIFY(QFile::remove(TestMachine::host(prefsPath())));
    QVERIFY(m_m->writeFile(prefsPath(), "user_pref(\"x\", 1);\r\n"));
    QCOMPARE(ItemAccess::callRepair(item), 0);
    QCOMPARE(m_m->readFile(prefsPath()), QByteArray("user_pref(\"x\", 1);\r\n"));
}

void TestFirefoxItems::downloadDirRefused_data()
{
    QTest::addColumn<QString>("dir");
    QTest::newRow("missing drive") << "Q:\\Downloads";
    QTest::newRow("relative") << "Downloads";
    QTest::newRow("a file stands there") << "D:\\file.txt";
    // A name Windows cannot create; the quote would also end the prefs.js string early.
    QTest::newRow("quote in a name") << "D:\\Save\"Here";
    QTest::newRow("line break in a name") << "D:\\Save\nHere";
    QTest::newRow("pipe in a name") << "D:\\Save|Here";
}

void TestFirefoxItems::downloadDirRefused()
{
    QFETCH(QString, dir);
    const QByteArray prefs = fixtureBytes("prefs.js");
    QVERIFY(layProfile(*m_m, prefs));
    QVERIFY(m_m->writeFile("D:\\file.txt", "x"));
    ChangeDownloadDir item;
    item.setDownloadDir(dir);
    QCOMPARE(ItemAccess::callRepair(item), 2);
    QCOMPARE(item.errorString(2), QStringLiteral("Inputed download directory is invalid."));
    QCOMPARE(m_m->readFile(prefsPath()), prefs);
    QVERIFY(!QFileInfo::exists(platform::SystemRoot::driveFolder('q')));
    QVERIFY(!QFileInfo::exists(QDir::current().filePath("Downloads")));
    // The flag stays: the next repair tries again.
    item.setDownloadDir("D:\\Ok");
    QCOMPARE(ItemAccess::callRepair(item), 0);
}

void TestFirefoxItems::homePageInit_data()
{
    QTest::addColumn<QByteArray>("prefs");
    QTest::addColumn<QString>("page");
    QTest::addColumn<int>("action");
    QTest::newRow("fixture") << fixtureBytes("prefs.js") << "http://www.hijacker.example/?src=ff" << 2;
    QTest::newRow("blank page") << crlf("user_pref(\"browser.startup.page\", 0);\n") << "about:cehome" << 1;
    QTest::newRow("home page") << crlf("user_pref(\"browser.startup.page\", 1);\n") << "about:cehome" << 0;
    QTest::newRow("other number") << crlf("user_pref(\"browser.startup.page\", 7);\n") << "about:cehome" << 0;
    QTest::newRow("escapes read") << crlf("user_pref(\"browser.startup.homepage\", \"http://a/?q=\\\"x\\\"\");\n")
                                  << "http://a/?q=\"x\"" << 0;
    QTest::newRow("unicode escapes read")
        << crlf("user_pref(\"browser.startup.homepage\", \"http://a/caf\\u00E9/\\ud83d\\ude00\\x21\");\n")
        << QString("http://a/caf\u00e9/\U0001F600!") << 0;
    QTest::newRow("broken escapes kept as written")
        << crlf("user_pref(\"browser.startup.homepage\", \"http://a/\\q\\u12\\x4\");\n") << "http://a/\\q\\u12\\x4" << 0;
}

void TestFirefoxItems::homePageInit()
{
    QFETCH(QByteArray, prefs);
    QFETCH(QString, page);
    QFETCH(int, action);
    QVERIFY(layProfile(*m_m, prefs));
    SetHomePage item;
    QVERIFY(ItemAccess::callInit(item));
    QCOMPARE(item.homePage(), page);
    QCOMPARE(item.action(), action);
    // Applying the settings unchanged writes the page back: it must read back as it was.
    QCOMPARE(ItemAccess::callRepair(item), 0);
    SetHomePage again;
    QVERIFY(ItemAccess::callInit(again));
    QCOMPARE(again.homePage(), page);
}

void TestFirefoxItems::homePageRepair_data()
{
    QTest::addColumn<QByteArray>("prefs");
    QTest::addColumn<QString>("page");
    QTest::addColumn<int>("action");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("typed quote and backslash escaped")
        << crlf("user_pref(\"browser.startup.homepage\", \"http://bad.example/\");\nuser_pref(\"browser.startup.page\", 1);\n")
        << "http://a/?q=\"x\"\\y" << 0
        << crlf("user_pref(\"browser.startup.homepage\", \"http://a/?q=\\\"x\\\"\\\\y\");\nuser_pref(\"browser.startup.page\", 1);\n");
    QTest::newRow("both lines rewritten")
        << crlf("user_pref(\"browser.startup.homepage\", \"http://bad.example/\");\nuser_pref(\"browser.startup.page\", 3);\n")
        << "http://good.example/" << 1
        << crlf("user_pref(\"browser.startup.homepage\", \"http://good.example/\");\nuser_pref(\"browser.startup.page\", 0);\n");
    QTest::newRow("action 2 writes 3, after its anchor")
        << crlf("user_pref(\"browser.startup.homepage\", \"x\");\nuser_pref(\"browser.startup.homepage_override.mstone\", \"25.0.1\");\n")
        << "x" << 2
        << crlf("user_pref(\"browser.startup.homepage\", \"x\");\nuser_pref(\"browser.startup.homepage_override.mstone\", \"25.0.1\");\n"
                "user_pref(\"browser.startup.page\", 3);\n");
    QTest::newRow("no anchors: at the end")
        << crlf("user_pref(\"a\", 1);\n") << "http://p.example/" << 0
        << crlf("user_pref(\"a\", 1);\nuser_pref(\"browser.startup.page\", 1);\n"
                "user_pref(\"browser.startup.homepage\", \"http://p.example/\");\n");
    QTest::newRow("home page inserted after its anchor")
        << crlf("user_pref(\"browser.slowStartup.samples\", 3);\nuser_pref(\"browser.startup.page\", 1);\n")
        << "http://p.example/" << 0
        << crlf("user_pref(\"browser.slowStartup.samples\", 3);\n"
                "user_pref(\"browser.startup.homepage\", \"http://p.example/\");\nuser_pref(\"browser.startup.page\", 1);\n");
    // The chosen action is written also when the home page line had to be inserted.
    QTest::newRow("start page kept in step with an inserted home page")
        << crlf("user_pref(\"browser.startup.page\", 3);\n") << "http://p.example/" << 1
        << crlf("user_pref(\"browser.startup.page\", 0);\nuser_pref(\"browser.startup.homepage\", \"http://p.example/\");\n");
    QTest::newRow("file path with quotes escaped")
        << crlf("user_pref(\"browser.startup.homepage\", \"x\");\nuser_pref(\"browser.startup.page\", 1);\n")
        << "C:\\start \"page\".html" << 0
        << crlf("user_pref(\"browser.startup.homepage\", \"C:\\\\start \\\"page\\\".html\");\nuser_pref(\"browser.startup.page\", 1);\n");
    // A NUL read from a \u0000 escape must not reach the file raw: Firefox's reading ends there.
    QTest::newRow("control characters as escapes")
        << crlf("user_pref(\"browser.startup.homepage\", \"x\");\nuser_pref(\"browser.startup.page\", 1);\n")
        << QString("a") + QChar(0) + QChar(1) + "\tb" << 0
        << crlf("user_pref(\"browser.startup.homepage\", \"a\\u0000\\u0001\tb\");\nuser_pref(\"browser.startup.page\", 1);\n");
}

void TestFirefoxItems::homePageRepair()
{
    QFETCH(QByteArray, prefs);
    QFETCH(QString, page);
    QFETCH(int, action);
    QFETCH(QByteArray, expected);
    QVERIFY(layProfile(*m_m, prefs));
    SetHomePage item;
    item.setHomePage(page);
    item.setAction(action == 0 ? 1 : 0);
    item.setAction(action);
    QCOMPARE(ItemAccess::callRepair(item), 0);
    QCOMPARE(m_m->readFile(prefsPath()), expected);

    // Changed flag cleared; without a profile a change fails with 1.
    QCOMPARE(ItemAccess::callRepair(item), 0);
    QVERIFY(m_m->writeFile(firefoxDir() + "\\profiles.ini", "[General]\r\n"));
    item.setHomePage("http://other.example/");
    QCOMPARE(ItemAccess::callRepair(item), 1);
}

void TestFirefoxItems::settersSignalOnChange()
{
    SetHomePage home;
    QSignalSpy pages(&home, &SetHomePage::homePageChanged);
    QSignalSpy actions(&home, &SetHomePage::actionChanged);
    home.setHomePage("http://A.example/");
    home.setHomePage("http://a.EXAMPLE/");   // the same ignoring case: kept, no signal
    home.setHomePage(QString());
    home.setAction(0);
    home.setAction(2);
    QCOMPARE(pages.count(), 2);
    QCOMPARE(home.homePage(), QString());
    QCOMPARE(actions.count(), 1);
    QCOMPARE(actions.at(0).at(0).toInt(), 2);
    // An empty page still counts as a change to write.
    QVERIFY(layProfile(*m_m, crlf("user_pref(\"browser.startup.homepage\", \"x\");\nuser_pref(\"browser.startup.page\", 1);\n")));
    QCOMPARE(ItemAccess::callRepair(home), 0);
    QCOMPARE(prefLines(m_m->readFile(prefsPath()), "browser.startup.homepage"),
             QStringList{"user_pref(\"browser.startup.homepage\", \"\");"});

    ChangeDownloadDir download;
    QSignalSpy dirs(&download, &ChangeDownloadDir::downloadDirChanged);
    download.setDownloadDir("D:\\A");
    download.setDownloadDir("d:\\a");
    QCOMPARE(dirs.count(), 1);
    ChangeSearchEngine search;
    QSignalSpy indexes(&search, &ChangeSearchEngine::curEngineIndexChanged);
    search.setCurEngineIndex(0);
    search.setCurEngineIndex(3);
    QCOMPARE(indexes.count(), 1);
}

void TestFirefoxItems::searchEngineInit_data()
{
    QTest::addColumn<QByteArray>("search");
    QTest::addColumn<QString>("selectedLine");   // empty: no line
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("index");

    const QStringList fixtureNames = {"Amazon.com", "Bing", "Google", "Yahoo", "DuckDuckGo"};
    QTest::newRow("fixture: hidden, unlisted and repeated engines left out")
        << fixtureBytes("search.json") << "\"Yahoo\"" << true << fixtureNames << 3;
    QTest::newRow("selected in other case") << fixtureBytes("search.json") << "\"duckduckgo\"" << true
                                            << fixtureNames << 4;
    QTest::newRow("no line: Google") << fixtureBytes("search.json") << QString() << true << fixtureNames << 2;
    QTest::newRow("empty string: Google") << fixtureBytes("search.json") << "\"\"" << true << fixtureNames << 2;
    QTest::newRow("unknown engine: past the list") << fixtureBytes("search.json") << "\"Hijack\"" << true
                                                   << fixtureNames << 5;
    QTest::newRow("unicode escape in the selected name") << fixtureBytes("search.json") << "\"\\u0042ing\"" << true
                                                         << fixtureNames << 1;
    QTest::newRow("escaped quote in the name")
        << QByteArray("{\"directories\":{\"d\":{\"engines\":[{\"_name\":\"My \\\"Engine\\\"\",\"_hidden\":false},"
                      "{\"_name\":\"Other\",\"_hidden\":false}]}}}")
        << "\"My \\\"Engine\\\"\"" << true << QStringList{"My \"Engine\"", "Other"} << 0;
    QTest::newRow("walk ends at an entry without a name")
        << QByteArray("{\"directories\":{\"a\":{\"engines\":[{\"_name\":\"A\",\"_hidden\":false},{\"x\":1},"
                      "{\"_name\":\"B\",\"_hidden\":false}]},\"b\":{\"engines\":{\"_name\":\"C\"}},"
                      "\"c\":{\"engines\":[5,{\"_name\":\"D\",\"_hidden\":false}]}}}")
        << "\"A\"" << true << QStringList{"A"} << 0;
    QTest::newRow("no directories") << QByteArray("{\"version\":1}") << QString() << false << QStringList() << 0;
    QTest::newRow("not JSON") << QByteArray("{\"directories\": [") << QString() << false << QStringList() << 0;
    QTest::newRow("no file") << QByteArray() << QString() << false << QStringList() << 0;
}

void TestFirefoxItems::searchEngineInit()
{
    QFETCH(QByteArray, search);
    QFETCH(QString, selectedLine);
    QFETCH(bool, ok);
    QFETCH(QStringList, names);
    QFETCH(int, index);
    QByteArray prefs = crlf("user_pref(\"a\", 1);\n");
    if (!selectedLine.isEmpty())
        prefs += "user_pref(\"browser.search.selectedEngine\", " + selectedLine.toUtf8() + ");\r\n";
    QVERIFY(layProfile(*m_m, prefs));
    if (search.isEmpty())
        QVERIFY(QFile::remove(TestMachine::host(profileDir() + "\\search.json")));
    else
        QVERIFY(m_m->writeFile(profileDir() + "\\search.json", search));
    ChangeSearchEngine item;
    QCOMPARE(ItemAccess::callInit(item), ok);
    QCOMPARE(item.engineNames(), names);
    QCOMPARE(item.curEngineIndex(), index);
}

void TestFirefoxItems::searchEngineRepair_data()
{
    QTest::addColumn<QByteArray>("prefs");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("rewritten") << crlf("user_pref(\"browser.search.selectedEngine\", \"Yahoo\");\n") << 1 << 0
                               << crlf("user_pref(\"browser.search.selectedEngine\", \"Bing\");\n");
    QTest::newRow("inserted after its anchor")
        << crlf("user_pref(\"browser.rights.3.shown\", true);\nuser_pref(\"x\", 1);\n") << 4 << 0
        << crlf("user_pref(\"browser.rights.3.shown\", true);\nuser_pref(\"browser.search.selectedEngine\", \"DuckDuckGo\");\n"
                "user_pref(\"x\", 1);\n");
    // An index past the list names no engine: nothing is written.
    QTest::newRow("index past the list") << crlf("user_pref(\"browser.search.selectedEngine\", \"Yahoo\");\n") << 9
                                         << 0 << crlf("user_pref(\"browser.search.selectedEngine\", \"Yahoo\");\n");
}

void TestFirefoxItems::searchEngineRepair()
{
    QFETCH(QByteArray, prefs);
    QFETCH(int, index);
    QFETCH(int, code);
    QFETCH(QByteArray, expected);
    QVERIFY(layProfile(*m_m, prefs));
    ChangeSearchEngine item;
    QVERIFY(ItemAccess::callInit(item));
    item.setCurEngineIndex(index);
    QCOMPARE(ItemAccess::callRepair(item), code);
    QCOMPARE(m_m->readFile(prefsPath()), expected);

    // A name with a quote from search.json stays one string in prefs.js.
    QVERIFY(m_m->writeFile(profileDir() + "\\search.json",
                           "{\"directories\":{\"d\":{\"engines\":[{\"_name\":\"Evil\\\", true); user_pref(\\\"x\",\"_hidden\":false},"
                           "{\"_name\":\"Plain\",\"_hidden\":false}]}}}"));
    QVERIFY(QFile::remove(TestMachine::host(prefsPath())));
    QVERIFY(m_m->writeFile(prefsPath(), "user_pref(\"browser.search.selectedEngine\", \"Plain\");\r\n"));
    ChangeSearchEngine hostile;
    QVERIFY(ItemAccess::callInit(hostile));
    QCOMPARE(hostile.curEngineIndex(), 1);
    hostile.setCurEngineIndex(0);
    QCOMPARE(ItemAccess::callRepair(hostile), 0);
    QCOMPARE(m_m->readFile(prefsPath()),
             QByteArray("user_pref(\"browser.search.selectedEngine\", \"Evil\\\", true); user_pref(\\\"x\");\r\n"));
    ChangeSearchEngine reread;
    QVERIFY(ItemAccess::callInit(reread));
    QCOMPARE(reread.curEngineIndex(), 0);
}

void TestFirefoxItems::clearingItems()
{
    QVERIFY(layProfile(*m_m));
    QVERIFY(m_m->writeFile(cacheRoot() + "\\other.default\\Cache\\_CACHE_MAP_", "other profile"));
    QVERIFY(m_m->writeFile(profileDir() + "\\places.sqlite-wal", "wal"));

    BrowserCache cache;
    QCOMPARE(ItemAccess::callRepair(cache), 0);
    QVERIFY(!m_m->exists(cacheRoot() + "\\" + profileName()));
    QVERIFY(m_m->exists(cacheRoot() + "\\other.default\\Cache\\_CACHE_MAP_"));
    QCOMPARE(ItemAccess::callRepair(cache), 0);   // nothing left to remove: still 0

    Browsinghistory history;
    QCOMPARE(ItemAccess::callRepair(history), 0);
    QVERIFY(!m_m->exists(profileDir() + "\\places.sqlite"));
    QVERIFY(!m_m->exists(profileDir() + "\\downloads.sqlite"));
    QVERIFY(m_m->exists(profileDir() + "\\cookies.sqlite"));
    QVERIFY(m_m->exists(profileDir() + "\\places.sqlite-wal"));

    Cookies cookies;
    QCOMPARE(ItemAccess::callRepair(cookies), 0);
    QVERIFY(!m_m->exists(profileDir() + "\\cookies.sqlite"));
    QCOMPARE(ItemAccess::callRepair(cookies), 0);
    QCOMPARE(ItemAccess::callRepair(history), 0);
    QVERIFY(m_m->exists(prefsPath()));
}

void TestFirefoxItems::clearingWithoutProfile()
{
    // Without a profile the names would point at the drive's root and the cache root itself.
    QVERIFY(layProfile(*m_m));
    QVERIFY(m_m->writeFile(firefoxDir() + "\\profiles.ini",
                           "[Profile0]\r\nPath=Profiles/a\r\nIsRelative=1\r\n[Profile1]\r\nPath=Profiles/b\r\nIsRelative=1\r\n"));
    QVERIFY(m_m->writeFile("C:\\places.sqlite", "root"));
    QVERIFY(m_m->writeFile("C:\\cookies.sqlite", "root"));
    for (const std::shared_ptr<RepairItem> &item : {std::shared_ptr<RepairItem>(new BrowserCache),
                                                    std::shared_ptr<RepairItem>(new Browsinghistory),
                                                    std::shared_ptr<RepairItem>(new Cookies)})
        QCOMPARE(ItemAccess::callRepair(*item), 0);
    QVERIFY(m_m->exists("C:\\places.sqlite"));
    QVERIFY(m_m->exists("C:\\cookies.sqlite"));
    QVERIFY(m_m->exists(cacheRoot() + "\\" + profileName() + "\\Cache\\_CACHE_MAP_"));
    QVERIFY(m_m->exists(profileDir() + "\\places.sqlite"));
}

void TestFirefoxItems::clearingKeepsLinkTargets()
{
    // A link inside the cache folder, or a database that is a link, is removed as the link.
    QVERIFY(layProfile(*m_m));
    QVERIFY(m_m->writeFile("D:\\Keep\\data.txt", "keep"));
    QVERIFY(QFile::link(TestMachine::host("D:\\Keep"),
                        TestMachine::host(cacheRoot() + "\\" + profileName() + "\\linked")));
    QVERIFY(QFile::remove(TestMachine::host(profileDir() + "\\cookies.sqlite")));
    QVERIFY(m_m->writeFile("D:\\cookies-elsewhere.sqlite", "keep too"));
    QVERIFY(QFile::link(TestMachine::host("D:\\cookies-elsewhere.sqlite"),
                        TestMachine::host(profileDir() + "\\cookies.sqlite")));
    BrowserCache cache;
    Cookies cookies;
    QCOMPARE(ItemAccess::callRepair(cache), 0);
    QCOMPARE(ItemAccess::callRepair(cookies), 0);
    QVERIFY(!m_m->exists(cacheRoot() + "\\" + profileName()));
    QVERIFY(!m_m->exists(profileDir() + "\\cookies.sqlite"));
    QCOMPARE(m_m->readFile("D:\\Keep\\data.txt"), QByteArray("keep"));
    QCOMPARE(m_m->readFile("D:\\cookies-elsewhere.sqlite"), QByteArray("keep too"));
}

void TestFirefoxItems::maliciousLinkAlwaysSucceeds()
{
    // A desktop shortcut to Firefox whose arguments open a hijacker's page is rewritten to
    // start Firefox alone; a shortcut to another program is left as it is.
    QVERIFY(installFirefox(*m_m));
    const QString desktop = QStringLiteral("C:\\Users\\User\\Desktop\\");
    QVERIFY(m_m->makeFolder(desktop));
    platform::ShellLink hijacked;
    hijacked.setPath(firefoxExe());
    hijacked.setArguments(QStringLiteral("http://www.hijacker.com/"));
    QVERIFY(hijacked.save(desktop + "Mozilla Firefox.lnk"));
    platform::ShellLink other;
    other.setPath(QStringLiteral("C:\\Tools\\tool.exe"));
    other.setArguments(QStringLiteral("http://www.tool.com/"));
    QVERIFY(m_m->writeFile("C:\\Tools\\tool.exe", "MZ"));
    QVERIFY(other.save(desktop + "Tool.lnk"));

    MaliciousLink item;
    QCOMPARE(ItemAccess::callRepair(item), 0);
    platform::ShellLink fixed;
    QVERIFY(fixed.load(desktop + "Mozilla Firefox.lnk"));
    QCOMPARE(fixed.arguments(), QString());
    QCOMPARE(fixed.path(), firefoxExe());
    platform::ShellLink kept;
    QVERIFY(kept.load(desktop + "Tool.lnk"));
    QCOMPARE(kept.arguments(), QStringLiteral("http://www.tool.com/"));
    // Nothing left to repair: still 0.
    QCOMPARE(ItemAccess::callRepair(item), 0);
}

void TestFirefoxItems::flashCrash_data()
{
    QTest::addColumn<QByteArray>("cfg");   // null: no file
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("added") << QByteArray("AutoUpdateDisable=1\r\nSilentAutoUpdateEnable=0\r\n") << 0
                           << QByteArray("AutoUpdateDisable=1\r\nSilentAutoUpdateEnable=0\r\nProtectedMode=0\r\n");
    QTest::newRow("already there") << QByteArray("ProtectedMode=0\r\n") << 0 << QByteArray("ProtectedMode=0\r\n");
    QTest::newRow("inside a longer line") << QByteArray("XProtectedMode=0Y\r\n") << 0
                                          << QByteArray("XProtectedMode=0Y\r\n");
    QTest::newRow("other case counts as missing") << QByteArray("protectedmode=0\r\n") << 0
                                                  << QByteArray("protectedmode=0\r\nProtectedMode=0\r\n");
    QTest::newRow("last line without line end") << QByteArray("AutoUpdateDisable=1") << 0
                                                << QByteArray("AutoUpdateDisable=1\r\nProtectedMode=0\r\n");
    // Flash Player also reads mms.cfg as UTF-16 with its byte order mark: the line is added in
    // the file's own encoding, and found there.
    const auto utf16le = [](const QString &text) {
        return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    };
    QTest::newRow("UTF-16 file") << "\xff\xfe" + utf16le("AutoUpdateDisable=1") << 0
                                 << "\xff\xfe" + utf16le("AutoUpdateDisable=1\r\nProtectedMode=0\r\n");
    QTest::newRow("UTF-16 file that holds it") << "\xff\xfe" + utf16le("ProtectedMode=0\r\n") << 0
                                               << "\xff\xfe" + utf16le("ProtectedMode=0\r\n");
    const QByteArray cut = "\xff\xfe" + utf16le("AutoUpdateDisable=1") + 'x';
    QTest::newRow("UTF-16 file cut inside a character: failure, untouched") << cut << 1 << cut;
    QTest::newRow("empty file: failure, left empty") << QByteArray("") << 1 << QByteArray("");
    QTest::newRow("no file") << QByteArray() << 1 << QByteArray();
}

void TestFirefoxItems::flashCrash()
{
    QFETCH(QByteArray, cfg);
    QFETCH(int, code);
    QFETCH(QByteArray, expected);
    QVERIFY(m_m->makeFolder("C:\\Windows\\system32\\Macromed\\Flash"));
    if (!cfg.isNull())
        QVERIFY(m_m->writeFile(mmsPath(), cfg));
    FlashCrash item;
    QCOMPARE(ItemAccess::callRepair(item), code);
    QCOMPARE(m_m->exists(mmsPath()), !cfg.isNull());
    if (!cfg.isNull())
        QCOMPARE(m_m->readFile(mmsPath()), expected);
    QVERIFY(!m_m->exists("C:\\Windows\\system32\\Macromed\\Flash\\mms_bak.cfg"));
    QCOMPARE(fileTree("C:\\Windows\\system32\\Macromed\\Flash").size(), cfg.isNull() ? 0 : 1);
}

void TestFirefoxItems::flashPlayProblem_data()
{
    QTest::addColumn<QByteArray>("sol");   // null: no file
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("false becomes true") << settingsSol(false) << 0 << settingsSol(true);
    QTest::newRow("already true") << settingsSol(true) << 0 << settingsSol(true);
    QByteArray bad = settingsSol(false);
    bad[1] = '\xbe';
    QTest::newRow("not a shared object") << bad << 1 << bad;
    QTest::newRow("no file") << QByteArray() << 1 << QByteArray();
}

void TestFirefoxItems::flashPlayProblem()
{
    QFETCH(QByteArray, sol);
    QFETCH(int, code);
    QFETCH(QByteArray, expected);
    if (!sol.isNull())
        QVERIFY(m_m->writeFile(solPath(), sol));
    FlashPlayProblem item;
    QCOMPARE(ItemAccess::callRepair(item), code);
    if (!sol.isNull())
        QCOMPARE(m_m->readFile(solPath()), expected);
    else
        QVERIFY(!m_m->exists(solPath()));
}

QTEST_GUILESS_MAIN(TestFirefoxItems)
#include "tst_firefox_items.moc"
