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
#include "tests/support/filesizelimit.h"

#include <QSignalSpy>

#include <sqlite3.h>
#include <sys/stat.h>

using namespace firefoxtest;
using namespace firefox_items;

namespace {

// Guest path in the Windows form that TestMachine's writeFile, readFile and exists take.
// flashCrash makes its folder before it lays the file there, so the row without a file still has
// the folder.
QString mmsPath()
{
    // The 32-bit plug-in's, Firefox's, on the 64-bit machine.
    return QStringLiteral("C:\\Windows\\SysWOW64\\Macromed\\Flash\\mms.cfg");
}

// Per-user settings file of the machine's user "User". flashPlayProblem lays it here when its row
// has bytes, and otherwise checks that the item never creates it.
QString solPath()
{
    return QStringLiteral("C:\\Users\\User\\AppData\\Roaming\\Macromedia\\Flash Player\\macromedia.com\\"
                          "support\\flashplayer\\sys\\Settings.sol");
}

// Two bytes, high byte first, of the low 16 bits of n. For example, be16(300) gives 0x01 (300 >>
// 8) then 0x2c (300 & 0xff). Higher bits are dropped, so be16(0x12345) gives 0x23, 0x45.
QByteArray be16(int n)
{
    return QByteArray(1, char((n >> 8) & 0xff)) + QByteArray(1, char(n & 0xff));
}

// Flash Player's per-user settings as it writes them: "safefullscreen" among its neighbours.
QByteArray settingsSol(bool safeFullScreen)
{
    // Prefixes a name with its 16-bit length. For example, "gain" becomes 00 04 followed by the
    // four letters.
    auto name = [](const QByteArray &n) { return be16(n.size()) + n; };
    QByteArray items;
    // Each entry is a prefixed name, a marker byte, a value whose width follows the marker, and
    // one closing zero byte. In the entries here that means eight bytes after 0, one byte after 1,
    // and a prefixed string after 2.
    items += name("gain") + '\x00' + QByteArray::fromHex("4049000000000000") + '\x00';
    items += name("echosuppression") + '\x01' + '\x00' + '\x00';
    items += name("defaultmicrophone") + '\x02' + be16(0) + '\x00';
    items += name("crossdomainAllow") + '\x01' + '\x01' + '\x00';
    // The only byte that depends on the argument. settingsSol(false) and settingsSol(true) are the
    // same size and differ in this one byte, so the file expected after a repair is exactly
    // settingsSol(true), with the length field unchanged.
    items += name("safefullscreen") + '\x01' + char(safeFullScreen ? 1 : 0) + '\x00';
    items += name("allowThirdPartyLSOAccess") + '\x01' + '\x01' + '\x00';
    // The body is the prefixed name "settings", four zero bytes, then the entries in the order
    // above.
    QByteArray body = be16(8) + "settings" + QByteArray(4, '\0') + items;
    // The fixed marker and bytes that open the object come before the body. Everything in `rest`
    // is what the length field counts.
    QByteArray rest = QByteArray("TCSO") + QByteArray::fromHex("000400000000") + body;
    // Big-endian 32-bit length of `rest`. For example, a 200-byte `rest` gives 00 00 00 c8.
    QByteArray size(4, '\0');
    const int n = rest.size();
    size[0] = char(n >> 24);
    size[1] = char(n >> 16);
    size[2] = char(n >> 8);
    size[3] = char(n);
    // The two fixed bytes go first, then the length. The length counts neither itself nor those
    // two bytes.
    return QByteArray::fromHex("00bf") + size + rest;
}

// Rows of `sql` on the database at the host path, each row's columns joined by "|".
QStringList sqlRows(const QString &hostPath, const QString &sql)
{
    // Returns an empty list when the database cannot be opened. A failed prepare yields one
    // "error: ..." row instead, so a comparison against expected rows fails with the message
    // rather than passing on an empty result.
    QStringList rows;
    sqlite3 *db = nullptr;
    // Read-only, so a check never creates a missing database or writes into one; a missing file
    // simply gives no rows.
    if (sqlite3_open_v2(QFile::encodeName(hostPath).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr) == SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW) {
                QStringList columns;
                // Every column of every row is turned into text, integers included. For example, a
                // visit_count of 0 becomes "0".
                for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, i));
                    // A NULL column prints as "NULL" so it differs from empty text. The bookmark
                    // row "1|NULL||root________" has a NULL fk and an empty title.
                    columns << (text ? QString::fromUtf8(text) : QStringLiteral("NULL"));
                }
                rows << columns.join(QLatin1Char('|'));
            }
        } else {
            // The error row carries SQLite's own message, so a schema mismatch shows up in the
            // failed comparison.
            rows << QStringLiteral("error: ") + QString::fromUtf8(sqlite3_errmsg(db));
        }
        // Finalize runs whether or not prepare succeeded; SQLite treats a null statement there as
        // a no-op.
        sqlite3_finalize(statement);
    }
    // Closing also runs after a failed open, releasing whatever handle SQLite handed back; a null
    // handle is accepted.
    sqlite3_close(db);
    return rows;
}

// Runs the statements in order and stops at the first one SQLite rejects. It logs that statement
// with SQLite's message and returns false, so the QVERIFY around it fails at the setup step.
// Statements that ran before the failure stay applied.
bool sqlExec(sqlite3 *db, const QStringList &statements)
{
    for (const QString &sql : statements) {
        if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK) {
            qWarning("%s: %s", qPrintable(sql), sqlite3_errmsg(db));
            return false;
        }
    }
    return true;
}

// Every byte of the database and of what lies beside it (journal, write-ahead log).
QByteArray databaseBytes(const QString &hostPath)
{
    // Concatenation of the database and any of its side files that exist; missing ones are
    // skipped. The history tests search it for text of removed rows, which could otherwise linger
    // in free pages or in a log.
    QByteArray all;
    // The empty suffix comes first and stands for the database file itself.
    for (const char *suffix : {"", "-wal", "-journal", "-shm"}) {
        QFile file(hostPath + QLatin1String(suffix));
        if (file.open(QIODevice::ReadOnly))
            all += file.readAll();
    }
    return all;
}

} // namespace

// Each test function works on its own TestMachine from init. Tests that need a particular machine,
// such as one with Firefox's current profile or a 32-bit system, destroy it and build their own.
class TestFirefoxItems : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init before each test function and before each data row, and cleanup after
    // them, so every row starts from a freshly laid machine.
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
    void userJsLinesRemoved_data();
    void userJsLinesRemoved();
    void searchEngineInit_data();
    void searchEngineInit();
    void searchEngineRepair_data();
    void searchEngineRepair();
    void clearingItems();
    void clearingWithoutProfile();
    void clearingKeepsLinkTargets();
    void databasesGoWithTheirLogs_data();
    void databasesGoWithTheirLogs();
    void historyClearKeepsBookmarks_data();
    void historyClearKeepsBookmarks();
    void historyClearOnFirefoxSchema();
    void historyClearRefused_data();
    void historyClearRefused();
    void maliciousLink();
    void flashCrash_data();
    void flashCrash();
    void flashCrashPluginFolders_data();
    void flashCrashPluginFolders();
    void flashPlayProblem_data();
    void flashPlayProblem();

private:
    // Owned by the test object and replaced per test; everything the items read or write goes
    // through this machine's guest paths.
    std::unique_ptr<TestMachine> m_m;
};

void TestFirefoxItems::init()
{
    m_m.reset(new TestMachine);
    // A failed check here marks the test as failed before its body runs, so no test works on a
    // half-built machine.
    QVERIFY(m_m->isValid());
}

void TestFirefoxItems::cleanup()
{
    // Destroying the machine here keeps files laid by one row out of the next.
    m_m.reset();
}

void TestFirefoxItems::descriptionsAndDefaults()
{
    // These items take no setting from the user. Each is selected by default, has no setting, and
    // only has the generic text for error code 1.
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
    // The download folder item differs from the list above: it is not selected by default and has
    // a setting. It gives its own texts for codes 1 and 2 and an empty string for any other code,
    // such as 3.
    ChangeDownloadDir download;
    QVERIFY(!download.selected());
    QVERIFY(download.hasSetting());
    QCOMPARE(download.errorString(2), QStringLiteral("Inputed download directory is invalid."));
    QCOMPARE(download.errorString(1), QStringLiteral("Program failed when setting value to config files"));
    QCOMPARE(download.errorString(3), QString());
}

// Each row holds prefs.js before the repair, the expected return code, and prefs.js afterwards,
// compared byte for byte.
void TestFirefoxItems::gpuAcceleration_data()
{
    QTest::addColumn<QByteArray>("prefs");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("expected");

    // Both existing lines are rewritten from false to true in place, and nothing is added.
    QTest::newRow("both lines: rewritten")
        << crlf("user_pref(\"gfx.direct2d.disabled\", false);\nuser_pref(\"layers.acceleration.disabled\", false);\n")
        << 0 << crlf("user_pref(\"gfx.direct2d.disabled\", true);\nuser_pref(\"layers.acceleration.disabled\", true);\n");
    // When the layers line exists the item only rewrites it; a missing direct2d line is not added
    // then.
    QTest::newRow("layers line only: direct2d not added")
        << crlf("user_pref(\"layers.acceleration.disabled\", false);\n") << 0
        << crlf("user_pref(\"layers.acceleration.disabled\", true);\n");
    // Each missing line goes right after a given earlier key, which keeps the keys in alphabetical
    // order: gecko < gfx < idle < layers < x.
    QTest::newRow("no lines: inserted after their anchors")
        << crlf("user_pref(\"gecko.mstone\", \"25.0.1\");\nuser_pref(\"idle.lastDailyNotification\", 1386668694);\n"
                "user_pref(\"x\", 1);\n")
        << 0
        << crlf("user_pref(\"gecko.mstone\", \"25.0.1\");\nuser_pref(\"gfx.direct2d.disabled\", true);\n"
                "user_pref(\"idle.lastDailyNotification\", 1386668694);\n"
                "user_pref(\"layers.acceleration.disabled\", true);\nuser_pref(\"x\", 1);\n");
    // Without either anchor both lines are appended, with layers before direct2d. That is the
    // opposite of their order in the anchored row.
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
    // The profile is laid with these exact bytes as its prefs.js.
    QVERIFY(layProfile(*m_m, prefs));
    GPUacceleration item;
    QCOMPARE(ItemAccess::callRepair(item), code);
    QCOMPARE(m_m->readFile(prefsPath()), expected);

    // Without a profile nothing can be written.
    QVERIFY(m_m->writeFile(firefoxDir() + "\\profiles.ini", "[General]\r\n"));
    QCOMPARE(ItemAccess::callRepair(item), 1);
}

// Each row holds prefs.js, the folder init must read from it (empty when there is none), and
// whether a repair with untouched settings changes the file.
void TestFirefoxItems::downloadDirInit_data()
{
    QTest::addColumn<QByteArray>("prefs");
    QTest::addColumn<QString>("dir");
    QTest::addColumn<bool>("changed");
    // The fixture writes the folder with doubled backslashes, as prefs.js strings escape them; the
    // item reads single ones.
    QTest::newRow("doubled backslashes") << fixtureBytes("prefs.js") << "C:\\Users\\User\\Downloads" << true;
    // No download line means an empty folder, no signal, and no write at repair.
    QTest::newRow("no line") << crlf("user_pref(\"x\", 1);\n") << QString() << false;
    // The key is matched ignoring case here, unlike in user.js, where another case is another
    // preference.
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
    // The spy counts downloadDirChanged emitted during init. It fires once when a folder was read
    // and never for an empty one.
    QSignalSpy spy(item.get(), &ChangeDownloadDir::downloadDirChanged);
    QVERIFY(ItemAccess::callInit(*item));
    QCOMPARE(item->downloadDir(), dir);
    QCOMPARE(spy.count(), dir.isEmpty() ? 0 : 1);
    // Marked changed whenever Firefox had a folder: a repair then writes it back as it was.
    const QByteArray before = m_m->readFile(prefsPath());
    QCOMPARE(ItemAccess::callRepair(*item), 0);
    // For rows with a folder the file differs afterwards; for the row without one the repair
    // returns 0 and leaves the bytes alone.
    QCOMPARE(m_m->readFile(prefsPath()) != before, changed);
    if (changed)
        QCOMPARE(FirefoxConfigChange().getCfgItemValue("browser.download.dir").size(), dir.size() + dir.count('\\') + 2);
}

// The same four download lines are written in every row, in alphabetical key order: dir,
// folderList 2, importedFromSqlite true, useDownloadDir true.
void TestFirefoxItems::downloadDirRepair_data()
{
    QTest::addColumn<QByteArray>("prefs");
    QTest::addColumn<QByteArray>("expected");

    // Without an anchor the four lines are appended after the last existing line.
    QTest::newRow("no lines, no anchor: four lines at the end")
        << crlf("user_pref(\"x\", 1);\n")
        << crlf("user_pref(\"x\", 1);\nuser_pref(\"browser.download.dir\", \"D:\\\\Save\\\\Files\");\n"
                "user_pref(\"browser.download.folderList\", 2);\n"
                "user_pref(\"browser.download.importedFromSqlite\", true);\n"
                "user_pref(\"browser.download.useDownloadDir\", true);\n");
    // With the cache key present, the four lines go right after it and before "x", which keeps
    // alphabetical order.
    QTest::newRow("no lines: after the cache anchor")
        << crlf("user_pref(\"browser.cache.disk.smart_size.first_run\", false);\nuser_pref(\"x\", 1);\n")
        << crlf("user_pref(\"browser.cache.disk.smart_size.first_run\", false);\n"
                "user_pref(\"browser.download.dir\", \"D:\\\\Save\\\\Files\");\n"
                "user_pref(\"browser.download.folderList\", 2);\n"
                "user_pref(\"browser.download.importedFromSqlite\", true);\n"
                "user_pref(\"browser.download.useDownloadDir\", true);\nuser_pref(\"x\", 1);\n");
    // Existing lines are rewritten where they stand, even when another key ("a") sits between
    // them, and that key stays in place.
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
    // Setting a folder marks the item as changed, so the repair writes even though init was never
    // called.
    item.setDownloadDir("D:\\Save\\Files");
    QCOMPARE(ItemAccess::callRepair(item), 0);
    QCOMPARE(m_m->readFile(prefsPath()), expected);
    // The repair also creates the chosen folder, shown here on the host side.
    QVERIFY(QFileInfo(TestMachine::host("D:\\Save\\Files")).isDir());
    // The flag is cleared: a second repair writes nothing.
    QVERIFY(QFile::remove(TestMachine::host(prefsPath())));
    QVERIFY(m_m->writeFile(prefsPath(), "user_pref(\"x\", 1);\r\n"));
    QCOMPARE(ItemAccess::callRepair(item), 0);
    QCOMPARE(m_m->readFile(prefsPath()), QByteArray("user_pref(\"x\", 1);\r\n"));
}

// Every folder here must be refused with code 2, leaving prefs.js untouched and creating nothing
// on disk.
void TestFirefoxItems::downloadDirRefused_data()
{
    QTest::addColumn<QString>("dir");
    // The test machine has no drive Q.
    QTest::newRow("missing drive") << "Q:\\Downloads";
    QTest::newRow("relative") << "Downloads";
    // The test body lays this file in every row, so the name is taken by a file rather than a
    // folder.
    QTest::newRow("a file stands there") << "D:\\file.txt";
    // A name Windows cannot create; the quote would also end the prefs.js string early.
    QTest::newRow("quote in a name") << "D:\\Save\"Here";
    // Line breaks and pipes are characters Windows does not allow in a name.
    QTest::newRow("line break in a name") << "D:\\Save\nHere";
    QTest::newRow("pipe in a name") << "D:\\Save|Here";
}

void TestFirefoxItems::downloadDirRefused()
{
    QFETCH(QString, dir);
    // The fixture bytes are kept to check that a refused repair leaves prefs.js byte for byte as
    // laid.
    const QByteArray prefs = fixtureBytes("prefs.js");
    QVERIFY(layProfile(*m_m, prefs));
    // Written for the "a file stands there" row; in other rows it is an unrelated file on drive D.
    QVERIFY(m_m->writeFile("D:\\file.txt", "x"));
    ChangeDownloadDir item;
    item.setDownloadDir(dir);
    QCOMPARE(ItemAccess::callRepair(item), 2);
    QCOMPARE(item.errorString(2), QStringLiteral("Inputed download directory is invalid."));
    QCOMPARE(m_m->readFile(prefsPath()), prefs);
    // The refused repair must not have created a folder for the missing drive on the host.
    QVERIFY(!QFileInfo::exists(platform::SystemRoot::driveFolder('q')));
    QVERIFY(!QFileInfo::exists(QDir::current().filePath("Downloads")));
    // The flag stays: the next repair tries again.
    item.setDownloadDir("D:\\Ok");
    QCOMPARE(ItemAccess::callRepair(item), 0);
}

// Each row holds prefs.js, the page init must read, and the action it derives from
// browser.startup.page.
void TestFirefoxItems::homePageInit_data()
{
    QTest::addColumn<QByteArray>("prefs");
    QTest::addColumn<QString>("page");
    QTest::addColumn<int>("action");
    // The fixture's start page setting gives action 2 together with its home page.
    QTest::newRow("fixture") << fixtureBytes("prefs.js") << "http://www.hijacker.example/?src=ff" << 2;
    // The mapping read from browser.startup.page is 0 to action 1, 1 to action 0, and any other
    // number (7 here) to 0. Without a home page line, the page is the fixed default string.
    QTest::newRow("blank page") << crlf("user_pref(\"browser.startup.page\", 0);\n") << "about:cehome" << 1;
    QTest::newRow("home page") << crlf("user_pref(\"browser.startup.page\", 1);\n") << "about:cehome" << 0;
    QTest::newRow("other number") << crlf("user_pref(\"browser.startup.page\", 7);\n") << "about:cehome" << 0;
    // An escaped quote inside the prefs.js string is read as a plain quote.
    QTest::newRow("escapes read") << crlf("user_pref(\"browser.startup.homepage\", \"http://a/?q=\\\"x\\\"\");\n")
                                  << "http://a/?q=\"x\"" << 0;
    QTest::newRow("unicode escapes read")
        << crlf("user_pref(\"browser.startup.homepage\", \"http://a/caf\\u00E9/\\ud83d\\ude00\\x21\");\n")
        << QString("http://a/caf\u00e9/\U0001F600!") << 0;
    QTest::newRow("broken escapes kept as written")
        << crlf("user_pref(\"browser.startup.homepage\", \"http://a/\\q\\u12\\x4\");\n") << "http://a/\\q\\u12\\x4" << 0;
}

// Init reads, a repair writes the settings back unchanged, and a second item reads again. The page
// must survive the round trip, so writing escapes exactly what reading decodes.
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
    // A new item is used so the page comes from the file and not from the first item's memory.
    QCOMPARE(again.homePage(), page);
}

// Each row holds prefs.js before, the page and action set, and prefs.js after.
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
    // Action 1 writes start page 0; both existing lines are rewritten in place.
    QTest::newRow("both lines rewritten")
        << crlf("user_pref(\"browser.startup.homepage\", \"http://bad.example/\");\nuser_pref(\"browser.startup.page\", 3);\n")
        << "http://good.example/" << 1
        << crlf("user_pref(\"browser.startup.homepage\", \"http://good.example/\");\nuser_pref(\"browser.startup.page\", 0);\n");
    // Action 2 writes 3. The missing start page line goes right after the homepage_override key,
    // and the unchanged home page line stays.
    QTest::newRow("action 2 writes 3, after its anchor")
        << crlf("user_pref(\"browser.startup.homepage\", \"x\");\nuser_pref(\"browser.startup.homepage_override.mstone\", \"25.0.1\");\n")
        << "x" << 2
        << crlf("user_pref(\"browser.startup.homepage\", \"x\");\nuser_pref(\"browser.startup.homepage_override.mstone\", \"25.0.1\");\n"
                "user_pref(\"browser.startup.page\", 3);\n");
    // Without anchors the start page line is appended first and the home page line after it.
    QTest::newRow("no anchors: at the end")
        << crlf("user_pref(\"a\", 1);\n") << "http://p.example/" << 0
        << crlf("user_pref(\"a\", 1);\nuser_pref(\"browser.startup.page\", 1);\n"
                "user_pref(\"browser.startup.homepage\", \"http://p.example/\");\n");
    // The missing home page line goes after the slowStartup key and before the existing start page
    // line, keeping alphabetical order.
    QTest::newRow("home page inserted after its anchor")
        << crlf("user_pref(\"browser.slowStartup.samples\", 3);\nuser_pref(\"browser.startup.page\", 1);\n")
        << "http://p.example/" << 0
        << crlf("user_pref(\"browser.slowStartup.samples\", 3);\n"
                "user_pref(\"browser.startup.homepage\", \"http://p.example/\");\nuser_pref(\"browser.startup.page\", 1);\n");
    // The chosen action is written also when the home page line had to be inserted.
    QTest::newRow("start page kept in step with an inserted home page")
        << crlf("user_pref(\"browser.startup.page\", 3);\n") << "http://p.example/" << 1
        << crlf("user_pref(\"browser.startup.page\", 0);\nuser_pref(\"browser.startup.homepage\", \"http://p.example/\");\n");
    // A Windows file path gets its backslash doubled and its quotes escaped, like any typed text.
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
    // setAction marks a change only when the value differs, and the default is 0, as
    // settersSignalOnChange shows. Setting the other value first makes even action 0 count as a
    // change to write.
    item.setAction(action == 0 ? 1 : 0);
    item.setAction(action);
    QCOMPARE(ItemAccess::callRepair(item), 0);
    QCOMPARE(m_m->readFile(prefsPath()), expected);

    // Changed flag cleared; without a profile a change fails with 1.
    QCOMPARE(ItemAccess::callRepair(item), 0);
    QVERIFY(m_m->writeFile(firefoxDir() + "\\profiles.ini", "[General]\r\n"));
    // A new page makes a change pending again, so the repair tries to write and meets the emptied
    // profiles.ini.
    item.setHomePage("http://other.example/");
    QCOMPARE(ItemAccess::callRepair(item), 1);
}

void TestFirefoxItems::userJsLinesRemoved_data()
{
    // user.js is read after prefs.js at every start: a line of it setting what an item set
    // undoes the repair. Such lines go; everything else stays byte for byte.
    QTest::addColumn<QString>("item");
    QTest::addColumn<QByteArray>("userJs");
    QTest::addColumn<QByteArray>("expected");   // null: user.js is no file the item may rewrite
    // The repair's expected return code; 1 for the rows where user.js is not a plain file.
    QTest::addColumn<int>("result");
    // A comment line and an unrelated preference, both of which must stay exactly as written.
    const QByteArray head = "// by an add-on\r\nuser_pref(\"general.useragent.locale\", \"en\");\r\n";
    // The tail must survive byte for byte: a line ending in \n only, a byte that is not UTF-8, and
    // a last line with no line end. Its key starts like browser.startup.homepage but is a
    // different key, so matching must be on the whole key.
    const QByteArray tail = "user_pref(\"browser.startup.homepage_override.mstone\", \"ignore\");\n\xff odd\r\nno end";
    QTest::newRow("home page set by a hijacker")
        << "home" << head + "user_pref(\"browser.startup.homepage\", \"http://hijack.example/\");\r\n" + tail
        << head + tail << 0;
    // Spaces around the tokens, the pref and sticky_pref forms, and a missing space after the
    // comma are all still the same preference, so all three lines go.
    QTest::newRow("start page, other spellings Firefox reads")
        << "home"
        << head + "  user_pref ( \"browser.startup.page\" , 1);\npref(\"browser.startup.homepage\", \"x\");\r\n"
                  "sticky_pref(\"browser.startup.homepage\",\"y\");\r\n" + tail
        << head + tail << 0;
    // A line inside a // comment sets nothing and is kept.
    QTest::newRow("a line commented out stays")
        << "home" << QByteArray("// user_pref(\"browser.startup.homepage\", \"x\");\r\n")
        << QByteArray("// user_pref(\"browser.startup.homepage\", \"x\");\r\n") << 0;
    QTest::newRow("another case is another preference")
        << "home" << QByteArray("user_pref(\"Browser.Startup.Homepage\", \"x\");\r\n")
        << QByteArray("user_pref(\"Browser.Startup.Homepage\", \"x\");\r\n") << 0;
    // The search item removes the selectedEngine line and keeps the head.
    QTest::newRow("search engine")
        << "search" << head + "user_pref(\"browser.search.selectedEngine\", \"Hijack\");\r\n" << head << 0;
    // The download item removes both of its keys, dir and folderList, and keeps the tail.
    QTest::newRow("download folder")
        << "download" << "user_pref(\"browser.download.dir\", \"C:\\\\x\");\r\nuser_pref(\"browser.download.folderList\", 0);\r\n" + tail
        << tail << 0;
    QTest::newRow("hardware acceleration")
        << "gpu" << head + "user_pref(\"layers.acceleration.disabled\", false);\r\n" << head << 0;
    // In these three rows the user.js column names what to lay instead of its content. A null
    // expected means nothing may be rewritten through that name.
    QTest::newRow("user.js is a folder") << "home" << QByteArray("folder") << QByteArray() << 1;
    QTest::newRow("user.js is a link to a file elsewhere") << "home" << QByteArray("link") << QByteArray() << 1;
    QTest::newRow("user.js is a FIFO") << "home" << QByteArray("fifo") << QByteArray() << 1;
}

void TestFirefoxItems::userJsLinesRemoved()
{
    QFETCH(QString, item);
    QFETCH(QByteArray, userJs);
    QFETCH(QByteArray, expected);
    QFETCH(int, result);
    // The default profile, whose own prefs.js the items write first.
    QVERIFY(layProfile(*m_m));
    const QString userJsPath = profileDir() + "\\user.js";
    const QString host = TestMachine::host(userJsPath);
    // Content of the file the link points at; it must still read the same after the repair.
    const QByteArray outside = "user_pref(\"browser.startup.homepage\", \"http://hijack.example/\");\r\n";
    if (expected.isNull() && userJs == "folder") {
        // A file inside the name makes user.js a non-empty folder.
        QVERIFY(m_m->writeFile(userJsPath + "\\x", "x"));
    } else if (expected.isNull() && userJs == "link") {
        QVERIFY(m_m->writeFile("D:\\elsewhere.js", outside));
        // A host-side symbolic link named user.js that points outside the profile.
        QVERIFY(QFile::link(TestMachine::host("D:\\elsewhere.js"), host));
    } else if (expected.isNull() && userJs == "fifo") {
        // A named pipe under the name. An item that opened it to read would wait for a writer that
        // never comes.
        QCOMPARE(::mkfifo(QFile::encodeName(host).constData(), 0600), 0);
    } else {
        QVERIFY(m_m->writeFile(userJsPath, userJs));
    }

    std::unique_ptr<RepairItem> repair;
    // Each item is given a change, so its repair writes prefs.js and then deals with user.js.
    if (item == "home") {
        auto home = new SetHomePage;
        home->setHomePage("http://start.example/");
        repair.reset(home);
    } else if (item == "search") {
        auto search = new ChangeSearchEngine;
        // The search item needs init to know its engine list; index 1 names the second listed
        // engine.
        QVERIFY(ItemAccess::callInit(*search));
        search->setCurEngineIndex(1);
        repair.reset(search);
    } else if (item == "download") {
        auto download = new ChangeDownloadDir;
        download->setDownloadDir("D:\\Downloads");
        repair.reset(download);
    } else {
        repair.reset(new GPUacceleration);
    }
    QCOMPARE(ItemAccess::callRepair(*repair), result);
    // For plain files the remaining bytes are compared. For the link, the file it points at must
    // be unchanged.
    if (!expected.isNull())
        QCOMPARE(m_m->readFile(userJsPath), expected);
    else if (userJs == "link")
        QCOMPARE(m_m->readFile("D:\\elsewhere.js"), outside);
}

void TestFirefoxItems::settersSignalOnChange()
{
    SetHomePage home;
    QSignalSpy pages(&home, &SetHomePage::homePageChanged);
    QSignalSpy actions(&home, &SetHomePage::actionChanged);
    home.setHomePage("http://A.example/");
    home.setHomePage("http://a.EXAMPLE/");   // the same ignoring case: kept, no signal
    // Clearing the page differs from the current value, so it signals a second time.
    home.setHomePage(QString());
    // 0 is already the action, so this call changes nothing and emits nothing; only the 2 below
    // signals.
    home.setAction(0);
    home.setAction(2);
    QCOMPARE(pages.count(), 2);
    QCOMPARE(home.homePage(), QString());
    QCOMPARE(actions.count(), 1);
    // The signal carries the new action as its first argument.
    QCOMPARE(actions.at(0).at(0).toInt(), 2);
    // An empty page still counts as a change to write.
    QVERIFY(layProfile(*m_m, crlf("user_pref(\"browser.startup.homepage\", \"x\");\nuser_pref(\"browser.startup.page\", 1);\n")));
    // The empty page is written as an empty string, not skipped.
    QCOMPARE(ItemAccess::callRepair(home), 0);
    // prefLines picks out the lines for the key, so the check ignores the start page line.
    QCOMPARE(prefLines(m_m->readFile(prefsPath()), "browser.startup.homepage"),
             QStringList{"user_pref(\"browser.startup.homepage\", \"\");"});

    ChangeDownloadDir download;
    QSignalSpy dirs(&download, &ChangeDownloadDir::downloadDirChanged);
    download.setDownloadDir("D:\\A");
    // Folders are compared ignoring case too, so the second call is no change.
    download.setDownloadDir("d:\\a");
    QCOMPARE(dirs.count(), 1);
    ChangeSearchEngine search;
    QSignalSpy indexes(&search, &ChangeSearchEngine::curEngineIndexChanged);
    // Index 0 is already current, so only the move to 3 signals.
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

    // The names init must list from the fixture, in file order, without hidden, unlisted or
    // repeated entries.
    const QStringList fixtureNames = {"Amazon.com", "Bing", "Google", "Yahoo", "DuckDuckGo"};
    // The selected name matches the fourth listed engine, so the index is 3.
    QTest::newRow("fixture: hidden, unlisted and repeated engines left out")
        << fixtureBytes("search.json") << "\"Yahoo\"" << true << fixtureNames << 3;
    // The selected name matches ignoring case.
    QTest::newRow("selected in other case") << fixtureBytes("search.json") << "\"duckduckgo\"" << true
                                            << fixtureNames << 4;
    // Without a selected name, the index is that of the engine named Google, found by name and not
    // by position.
    QTest::newRow("no line: Google") << fixtureBytes("search.json") << QString() << true << fixtureNames << 2;
    QTest::newRow("empty string: Google") << fixtureBytes("search.json") << "\"\"" << true << fixtureNames << 2;
    // An unknown name gives the index one past the last name, which equals the list's size (5).
    QTest::newRow("unknown engine: past the list") << fixtureBytes("search.json") << "\"Hijack\"" << true
                                                   << fixtureNames << 5;
    // The escape is decoded before the comparison, so it matches the entry at index 1.
    QTest::newRow("unicode escape in the selected name") << fixtureBytes("search.json") << "\"\\u0042ing\"" << true
                                                         << fixtureNames << 1;
    // Escaped quotes are decoded both in search.json names and in the prefs.js value, so the two
    // compare equal.
    QTest::newRow("escaped quote in the name")
        << QByteArray("{\"directories\":{\"d\":{\"engines\":[{\"_name\":\"My \\\"Engine\\\"\",\"_hidden\":false},"
                      "{\"_name\":\"Other\",\"_hidden\":false}]}}}")
        << "\"My \\\"Engine\\\"\"" << true << QStringList{"My \"Engine\"", "Other"} << 0;
    // Only "A" is listed. The entry without _name ends the walk, so B after it, the object-valued
    // engines of "b", and the number-led list of "c" add nothing.
    QTest::newRow("walk ends at an entry without a name")
        << QByteArray("{\"directories\":{\"a\":{\"engines\":[{\"_name\":\"A\",\"_hidden\":false},{\"x\":1},"
                      "{\"_name\":\"B\",\"_hidden\":false}]},\"b\":{\"engines\":{\"_name\":\"C\"}},"
                      "\"c\":{\"engines\":[5,{\"_name\":\"D\",\"_hidden\":false}]}}}")
        << "\"A\"" << true << QStringList{"A"} << 0;
    // A file without directories, a broken one, and a missing one all make init return false, with
    // no names and index 0.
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
    // A filler line keeps prefs.js non-empty when the row has no selected line.
    QByteArray prefs = crlf("user_pref(\"a\", 1);\n");
    if (!selectedLine.isEmpty())
        prefs += "user_pref(\"browser.search.selectedEngine\", " + selectedLine.toUtf8() + ");\r\n";
    QVERIFY(layProfile(*m_m, prefs));
    // layProfile lays a search.json; removing it must succeed, and the item then finds no file.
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

    // Index 1 in the fixture list names Bing, which replaces the existing value in place.
    QTest::newRow("rewritten") << crlf("user_pref(\"browser.search.selectedEngine\", \"Yahoo\");\n") << 1 << 0
                               << crlf("user_pref(\"browser.search.selectedEngine\", \"Bing\");\n");
    // Index 4 names DuckDuckGo. The new line goes after the browser.rights key, keeping
    // alphabetical order.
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
    // prefs.js is replaced so that Plain, index 1 in the new list, is the selected engine.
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
    // Another profile's cache under the same root must survive; only the current profile's cache
    // folder goes.
    QVERIFY(m_m->writeFile(cacheRoot() + "\\other.default\\Cache\\_CACHE_MAP_", "other profile"));
    // A log beside places.sqlite. The history item leaves it when it cannot clear that file.
    QVERIFY(m_m->writeFile(profileDir() + "\\places.sqlite-wal", "wal"));

    BrowserCache cache;
    QCOMPARE(ItemAccess::callRepair(cache), 0);
    QVERIFY(!m_m->exists(cacheRoot() + "\\" + profileName()));
    QVERIFY(m_m->exists(cacheRoot() + "\\other.default\\Cache\\_CACHE_MAP_"));
    // Nothing left to remove is still success.
    QCOMPARE(ItemAccess::callRepair(cache), 0);   // nothing left to remove: still 0

    // places.sqlite also holds the bookmarks: it is never deleted. This one is no database, so
    // its history cannot be cleared: 1, and it stays as it is.
    Browsinghistory history;
    QCOMPARE(ItemAccess::callRepair(history), 1);
    QCOMPARE(m_m->readFile(profileDir() + "\\places.sqlite"), QByteArray("SQLite format 3 places"));
    // The history item removes the download history database but not the cookies.
    QVERIFY(!m_m->exists(profileDir() + "\\downloads.sqlite"));
    QVERIFY(m_m->exists(profileDir() + "\\cookies.sqlite"));
    QVERIFY(m_m->exists(profileDir() + "\\places.sqlite-wal"));

    Cookies cookies;
    // Cookies remove cookies.sqlite and return 0 again when it is already gone.
    QCOMPARE(ItemAccess::callRepair(cookies), 0);
    QVERIFY(!m_m->exists(profileDir() + "\\cookies.sqlite"));
    QCOMPARE(ItemAccess::callRepair(cookies), 0);
    // With places.sqlite gone there is no history left to clear, so the history item returns 0.
    QVERIFY(QFile::remove(TestMachine::host(profileDir() + "\\places.sqlite")));
    QCOMPARE(ItemAccess::callRepair(history), 0);   // no history file: nothing to clear
    // None of the clearing items touch prefs.js.
    QVERIFY(m_m->exists(prefsPath()));
}

void TestFirefoxItems::clearingWithoutProfile()
{
    // Without a profile the names would point at the drive's root and the cache root itself.
    QVERIFY(layProfile(*m_m));
    // Two relative profiles and no Default key, so no profile is chosen and every item returns 0
    // without deleting anything.
    QVERIFY(m_m->writeFile(firefoxDir() + "\\profiles.ini",
                           "[Profile0]\r\nPath=Profiles/a\r\nIsRelative=1\r\n[Profile1]\r\nPath=Profiles/b\r\nIsRelative=1\r\n"));
    // Files with the profile's database names at the drive's root, which an empty profile folder
    // joined with a file name would point at.
    QVERIFY(m_m->writeFile("C:\\places.sqlite", "root"));
    QVERIFY(m_m->writeFile("C:\\cookies.sqlite", "root"));
    for (const std::shared_ptr<RepairItem> &item : {std::shared_ptr<RepairItem>(new BrowserCache),
                                                    std::shared_ptr<RepairItem>(new Browsinghistory),
                                                    std::shared_ptr<RepairItem>(new Cookies)})
        QCOMPARE(ItemAccess::callRepair(*item), 0);
    QVERIFY(m_m->exists("C:\\places.sqlite"));
    QVERIFY(m_m->exists("C:\\cookies.sqlite"));
    // The laid profile's cache and history are also left, since it is not the chosen profile.
    QVERIFY(m_m->exists(cacheRoot() + "\\" + profileName() + "\\Cache\\_CACHE_MAP_"));
    QVERIFY(m_m->exists(profileDir() + "\\places.sqlite"));
}

void TestFirefoxItems::clearingKeepsLinkTargets()
{
    // A link inside the cache folder, or a database that is a link, is removed as the link.
    QVERIFY(layProfile(*m_m));
    QVERIFY(m_m->writeFile("D:\\Keep\\data.txt", "keep"));
    // A host-side symbolic link to D:\Keep inside the profile's cache folder.
    QVERIFY(QFile::link(TestMachine::host("D:\\Keep"),
                        TestMachine::host(cacheRoot() + "\\" + profileName() + "\\linked")));
    QVERIFY(QFile::remove(TestMachine::host(profileDir() + "\\cookies.sqlite")));
    QVERIFY(m_m->writeFile("D:\\cookies-elsewhere.sqlite", "keep too"));
    // cookies.sqlite is replaced by a link to a file outside the profile.
    QVERIFY(QFile::link(TestMachine::host("D:\\cookies-elsewhere.sqlite"),
                        TestMachine::host(profileDir() + "\\cookies.sqlite")));
    BrowserCache cache;
    Cookies cookies;
    QCOMPARE(ItemAccess::callRepair(cache), 0);
    QCOMPARE(ItemAccess::callRepair(cookies), 0);
    QVERIFY(!m_m->exists(cacheRoot() + "\\" + profileName()));
    QVERIFY(!m_m->exists(profileDir() + "\\cookies.sqlite"));
    // Removing the cache folder and the cookies link left both link targets' content intact.
    QCOMPARE(m_m->readFile("D:\\Keep\\data.txt"), QByteArray("keep"));
    QCOMPARE(m_m->readFile("D:\\cookies-elsewhere.sqlite"), QByteArray("keep too"));
}

void TestFirefoxItems::databasesGoWithTheirLogs_data()
{
    // A -wal or hot -journal keeps the cookies after an unclean exit, and brings its pages back
    // into a new database of the same name.
    QTest::addColumn<QString>("database");
    QTest::addColumn<QStringList>("present");    // suffixes laid beside the profile's files
    QTest::addColumn<QString>("stuck");          // a suffix made a non-empty folder: cannot go
    QTest::addColumn<int>("result");
    // The empty suffix stands for the database file itself.
    const QStringList all{"", "-wal", "-shm", "-journal"};
    QTest::newRow("cookies with every log") << "cookies.sqlite" << all << QString() << 0;
    // Only the log exists, with no database; it is still removed and the item returns 0.
    QTest::newRow("cookies gone, log left behind") << "cookies.sqlite" << QStringList{"-wal"} << QString() << 0;
    QTest::newRow("downloads with every log") << "downloads.sqlite" << all << QString() << 0;
    // The -wal name is a non-empty folder that cannot go, so the item returns 1. The other files
    // are still removed.
    QTest::newRow("a log that cannot go is a failure") << "cookies.sqlite" << all << "-wal" << 1;
}

void TestFirefoxItems::databasesGoWithTheirLogs()
{
    QFETCH(QString, database);
    QFETCH(QStringList, present);
    QFETCH(QString, stuck);
    QFETCH(int, result);
    QVERIFY(layProfile(*m_m));
    // The laid database is removed so that only the row's suffixes exist beside it.
    QVERIFY(QFile::remove(TestMachine::host(profileDir() + "\\" + database)));
    for (const QString &suffix : present) {
        if (!stuck.isNull() && suffix == stuck)
            QVERIFY(m_m->writeFile(profileDir() + "\\" + database + suffix + "\\x", "in the way"));
        else
            QVERIFY(m_m->writeFile(profileDir() + "\\" + database + suffix, "pages"));
    }
    // The laid places.sqlite is no database and would make the history item return 1, as
    // clearingItems shows. Without it, the downloads rows' result reflects only downloads.sqlite.
    QVERIFY(QFile::remove(TestMachine::host(profileDir() + "\\places.sqlite")));
    std::unique_ptr<RepairItem> item;
    if (database == "cookies.sqlite")
        item.reset(new Cookies);
    else
        item.reset(new Browsinghistory);
    QCOMPARE(ItemAccess::callRepair(*item), result);
    // Every name is gone afterwards except the one row's stuck folder.
    for (const QString &suffix : {QString(), QString("-wal"), QString("-shm"), QString("-journal")})
        QCOMPARE(m_m->exists(profileDir() + "\\" + database + suffix), !stuck.isNull() && suffix == stuck);
}

void TestFirefoxItems::historyClearKeepsBookmarks_data()
{
    // Chooses the machine's Firefox profile layout; both must keep their bookmarks.
    QTest::addColumn<bool>("current");   // the profile as today's versions keep it
    QTest::newRow("made machine, older Firefox") << false;
    QTest::newRow("made machine, today's Firefox") << true;
}

void TestFirefoxItems::historyClearKeepsBookmarks()
{
    // The made machine's profile has a bookmark (Wikipedia, also visited) and history: the
    // history goes, the bookmark and its page stay, and nothing of the history stays in the
    // file or beside it.
    QFETCH(bool, current);
    fwmachine::Contents contents;
    contents.browsers = fwmachine::Firefox;
    contents.firefoxCurrent = current;
    // The old machine is destroyed before the new one is built, so two machines never exist at
    // once.
    m_m.reset();
    m_m.reset(new TestMachine(QStringLiteral("win7x64"), contents));
    QVERIFY2(m_m->isValid(), qPrintable(m_m->lastError()));
    // Host path of the Firefox profile's places.sqlite, opened directly with SQLite.
    const QString places = platform::toHost(FirefoxConfigChange::getFirefoxCfgDir() + "\\places.sqlite");
    // Bookmarks with their page URLs, ordered by id so the before and after lists compare row for
    // row.
    const QString bookmarks = QStringLiteral("SELECT b.id, b.type, b.parent, b.position, b.title, b.guid, p.url "
                                             "FROM moz_bookmarks b LEFT JOIN moz_places p ON p.id = b.fk ORDER BY b.id");
    const QStringList bookmarksBefore = sqlRows(places, bookmarks);
    // The machine's bookmark row ends with its title, guid and URL joined by "|".
    QVERIFY(bookmarksBefore.join('\n').contains("Wikipedia|fwBookmark01|http://www.wikipedia.org/"));
    // History exists before the repair, so the zero count afterwards means something was cleared.
    QVERIFY(sqlRows(places, "SELECT count(*) FROM moz_historyvisits").value(0).toInt() > 0);
    // Text of a visited page appears in the file or its side files before the repair.
    QVERIFY(databaseBytes(places).contains("weather.com"));

    Browsinghistory history;
    QCOMPARE(ItemAccess::callRepair(history), 0);

    QCOMPARE(sqlRows(places, bookmarks), bookmarksBefore);
    QCOMPARE(sqlRows(places, "SELECT count(*) FROM moz_historyvisits"), QStringList("0"));
    // Only the bookmarked page remains, with visit_count 0, last_visit_date NULL, typed 0 and
    // frecency -1.
    QCOMPARE(sqlRows(places, "SELECT url, title, visit_count, last_visit_date, typed, frecency FROM moz_places"),
             QStringList("http://www.wikipedia.org/|Wikipedia|0|NULL|0|-1"));
    QCOMPARE(sqlRows(places, "PRAGMA integrity_check"), QStringList("ok"));
    const QByteArray bytes = databaseBytes(places);
    // Text of the visited pages is gone from the database and from every side file.
    for (const char *visited : {"weather.com", "Weather Forecast", "mozilla.org/en-US/firefox/central"})
        QVERIFY2(!bytes.contains(visited), visited);
    // Run again on a history already cleared: nothing changes.
    QCOMPARE(ItemAccess::callRepair(history), 0);
    QCOMPARE(sqlRows(places, bookmarks), bookmarksBefore);
}

void TestFirefoxItems::historyClearOnFirefoxSchema()
{
    // Today's schema with what Firefox declares itself: foreign keys with cascades (page
    // metadata), keywords and annotations on pages, origins, typed input, and a write-ahead log
    // that still holds the last changes (Firefox ended without folding it in).
    QVERIFY(layProfile(*m_m));
    const QString places = TestMachine::host(profileDir() + "\\places.sqlite");
    QVERIFY(QFile::remove(places));
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(places).constData(), &db), SQLITE_OK);
    // WAL mode with autocheckpoint 0 keeps the changes in the -wal file, and foreign_keys ON makes
    // the cascades work. Places 1, 3 and 5 are referenced by bookmarks and keywords; 4 only by an
    // add-on note; 2 only by visits; 6 only by download annotations.
    QVERIFY(sqlExec(db, {
        "PRAGMA journal_mode = WAL", "PRAGMA wal_autocheckpoint = 0", "PRAGMA foreign_keys = ON",
        "CREATE TABLE moz_origins (id INTEGER PRIMARY KEY, prefix TEXT NOT NULL, host TEXT NOT NULL, "
        "frecency INTEGER NOT NULL, recalc_frecency INTEGER NOT NULL DEFAULT 0, alt_frecency INTEGER, "
        "recalc_alt_frecency INTEGER NOT NULL DEFAULT 0, UNIQUE (prefix, host))",
        "CREATE TABLE moz_places (id INTEGER PRIMARY KEY, url LONGVARCHAR, title LONGVARCHAR, rev_host LONGVARCHAR, "
        "visit_count INTEGER DEFAULT 0, hidden INTEGER DEFAULT 0 NOT NULL, typed INTEGER DEFAULT 0 NOT NULL, "
        "frecency INTEGER DEFAULT -1 NOT NULL, last_visit_date INTEGER, guid TEXT, "
        "foreign_count INTEGER DEFAULT 0 NOT NULL, url_hash INTEGER DEFAULT 0 NOT NULL, "
        "origin_id INTEGER REFERENCES moz_origins(id), recalc_frecency INTEGER NOT NULL DEFAULT 0, "
        "alt_frecency INTEGER, recalc_alt_frecency INTEGER NOT NULL DEFAULT 0)",
        "CREATE TABLE moz_historyvisits (id INTEGER PRIMARY KEY, from_visit INTEGER, place_id INTEGER, "
        "visit_date INTEGER, visit_type INTEGER, session INTEGER, source INTEGER DEFAULT 0 NOT NULL, "
        "triggeringPlaceId INTEGER)",
        "CREATE TABLE moz_inputhistory (place_id INTEGER NOT NULL, input LONGVARCHAR NOT NULL, "
        "use_count INTEGER, PRIMARY KEY (place_id, input))",
        "CREATE TABLE moz_bookmarks (id INTEGER PRIMARY KEY, type INTEGER, fk INTEGER DEFAULT NULL, parent INTEGER, "
        "position INTEGER, title LONGVARCHAR, keyword_id INTEGER, folder_type TEXT, dateAdded INTEGER, "
        "lastModified INTEGER, guid TEXT)",
        "CREATE TABLE moz_keywords (id INTEGER PRIMARY KEY AUTOINCREMENT, keyword TEXT UNIQUE, place_id INTEGER, "
        "post_data TEXT)",
        "CREATE TABLE moz_annos (id INTEGER PRIMARY KEY, place_id INTEGER NOT NULL, anno_attribute_id INTEGER, "
        "content LONGVARCHAR, flags INTEGER DEFAULT 0, expiration INTEGER DEFAULT 0, type INTEGER DEFAULT 0, "
        "dateAdded INTEGER DEFAULT 0, lastModified INTEGER DEFAULT 0)",
        "CREATE TABLE moz_anno_attributes (id INTEGER PRIMARY KEY, name VARCHAR(32) UNIQUE NOT NULL)",
        "CREATE TABLE moz_places_metadata_search_queries (id INTEGER PRIMARY KEY, terms TEXT NOT NULL UNIQUE)",
        "CREATE TABLE moz_places_metadata (id INTEGER PRIMARY KEY, place_id INTEGER NOT NULL, "
        "referrer_place_id INTEGER, created_at INTEGER NOT NULL DEFAULT 0, updated_at INTEGER NOT NULL DEFAULT 0, "
        "total_view_time INTEGER NOT NULL DEFAULT 0, search_query_id INTEGER, "
        "FOREIGN KEY (place_id) REFERENCES moz_places(id) ON DELETE CASCADE, "
        "FOREIGN KEY (referrer_place_id) REFERENCES moz_places(id) ON DELETE CASCADE, "
        "FOREIGN KEY (search_query_id) REFERENCES moz_places_metadata_search_queries(id) ON DELETE CASCADE)",
        "INSERT INTO moz_origins VALUES (1,'https://','bookmarked.example',200,0,NULL,0), "
        "(2,'https://','visited.example',900,0,NULL,0), (3,'https://','keyword.example',10,0,NULL,0)",
        "INSERT INTO moz_places (id, url, title, visit_count, typed, frecency, last_visit_date, foreign_count, origin_id) "
        "VALUES (1,'https://bookmarked.example/','Bookmarked',4,1,2000,1700000000000000,1,1), "
        "(2,'https://visited.example/secret','Secret visit',9,1,9000,1700000000000001,0,2), "
        "(3,'https://keyword.example/?q=%s','Keyword',1,0,100,1700000000000002,1,3), "
        "(4,'https://annotated.example/','Annotated',2,0,100,1700000000000003,0,NULL), "
        "(5,'place:parent=toolbar_____','Query',0,0,0,NULL,1,NULL), "
        "(6,'https://dl.example/setup.exe','setup.exe',1,0,100,1700000000000004,0,NULL)",
        "INSERT INTO moz_historyvisits (id, place_id, visit_date, visit_type) VALUES (1,1,1,1),(2,2,2,1),(3,2,3,1),(4,3,4,1),(5,4,5,1)",
        "INSERT INTO moz_inputhistory VALUES (2,'secr',3), (1,'book',1)",
        "INSERT INTO moz_bookmarks (id, type, fk, parent, position, title, guid) VALUES "
        "(1,2,NULL,0,0,'','root________'), (2,1,1,1,0,'My bookmark','bookmark0001'), (3,1,5,1,1,'Toolbar query','bookmark0002')",
        "INSERT INTO moz_keywords (keyword, place_id) VALUES ('kw', 3)",
        // Downloads are annotations of the pages they came from; an add-on's note is not.
        "INSERT INTO moz_anno_attributes VALUES (1,'downloads/destinationFileURI'), (2,'downloads/metaData'), "
        "(3,'addon/note')",
        "INSERT INTO moz_annos (place_id, anno_attribute_id, content) VALUES (4, 3, 'note'), "
        "(6, 1, 'file:///C:/Users/User/Downloads/setup.exe'), (6, 2, '{\"state\":1,\"endTime\":1}'), "
        "(1, 1, 'file:///C:/Users/User/Downloads/bookmarked-report.pdf')",
        "INSERT INTO moz_places_metadata_search_queries VALUES (1, 'secret terms')",
        "INSERT INTO moz_places_metadata (place_id, referrer_place_id, search_query_id) VALUES (2, 1, 1), (1, NULL, NULL)",
    }));
    // The files as a Firefox that was killed leaves them: the log not folded in. Closing folds
    // it, so the copies taken before are put back.
    QVERIFY(QFileInfo(places + "-wal").size() > 0);
    // Copies are taken while the connection is open, before closing folds the log into the
    // database.
    QVERIFY(QFile::copy(places, places + ".bak"));
    QVERIFY(QFile::copy(places + "-wal", places + ".bak-wal"));
    // Closing the last connection checkpoints the log into the main file and removes it.
    sqlite3_close(db);
    // The unfolded pair is put back, so the repair must read the changes from the log.
    QVERIFY(QFile::remove(places));
    QVERIFY(QFile::rename(places + ".bak", places));
    QVERIFY(QFile::rename(places + ".bak-wal", places + "-wal"));
    // The visit exists only across the file and its log; the check spans both.
    QVERIFY(databaseBytes(places).contains("Secret visit"));

    Browsinghistory history;
    QCOMPARE(ItemAccess::callRepair(history), 0);

    // Place 2 (visits only) and place 6 (download annotations only) are gone. The rest lose
    // visits, typing and last visit date, get frecency -1 (the place: query keeps 0), and are
    // marked for recalculation, with their origins kept.
    QCOMPARE(sqlRows(places, "SELECT id, url, visit_count, typed, last_visit_date, frecency, recalc_frecency, "
                             "recalc_alt_frecency, origin_id FROM moz_places ORDER BY id"),
             QStringList({"1|https://bookmarked.example/|0|0|NULL|-1|1|1|1",
                          "3|https://keyword.example/?q=%s|0|0|NULL|-1|1|1|3",
                          "4|https://annotated.example/|0|0|NULL|-1|1|1|NULL",
                          "5|place:parent=toolbar_____|0|0|NULL|0|1|1|NULL"}));
    // All bookmarks are unchanged, including the folder root and the toolbar query.
    QCOMPARE(sqlRows(places, "SELECT id, fk, title, guid FROM moz_bookmarks ORDER BY id"),
             QStringList({"1|NULL||root________", "2|1|My bookmark|bookmark0001", "3|5|Toolbar query|bookmark0002"}));
    // The keyword and its page both stay.
    QCOMPARE(sqlRows(places, "SELECT keyword, place_id FROM moz_keywords"), QStringList("kw|3"));
    // Only the add-on note remains; every download annotation is gone, including the one on the
    // bookmarked page.
    QCOMPARE(sqlRows(places, "SELECT place_id, content FROM moz_annos"), QStringList("4|note"));
    // Visits, typed input, page metadata and search terms are all emptied.
    for (const char *table : {"moz_historyvisits", "moz_inputhistory", "moz_places_metadata",
                              "moz_places_metadata_search_queries"})
        QCOMPARE(sqlRows(places, QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(table))), QStringList("0"));
    // The origin used only by the removed place 2 is gone; the others are marked for
    // recalculation.
    QCOMPARE(sqlRows(places, "SELECT id, host, recalc_frecency FROM moz_origins ORDER BY id"),
             QStringList({"1|bookmarked.example|1", "3|keyword.example|1"}));
    // An empty list means no row points at a removed page or origin.
    QCOMPARE(sqlRows(places, "PRAGMA foreign_key_check"), QStringList());
    QCOMPARE(sqlRows(places, "PRAGMA integrity_check"), QStringList("ok"));
    // The journal mode stays WAL after the repair.
    QCOMPARE(sqlRows(places, "PRAGMA journal_mode"), QStringList("wal"));
    // The log is folded in: either empty or removed.
    QVERIFY(QFileInfo(places + "-wal").size() == 0 || !QFileInfo::exists(places + "-wal"));
    const QByteArray bytes = databaseBytes(places);
    // No text of removed rows is left anywhere, including the typed input "secr" and the
    // downloaded file names.
    for (const char *gone : {"visited.example", "Secret visit", "secret terms", "secr", "dl.example",
                             "setup.exe", "bookmarked-report.pdf"})
        QVERIFY2(!bytes.contains(gone), gone);
}

void TestFirefoxItems::historyClearRefused_data()
{
    QTest::addColumn<QString>("kind");
    // Firefox keeps its database locked for as long as it runs.
    QTest::newRow("database locked by Firefox") << "locked";
    QTest::newRow("folder under the name") << "folder";
    QTest::newRow("FIFO under the name") << "fifo";
}

void TestFirefoxItems::historyClearRefused()
{
    // The history cannot be cleared: 1, and the file (or whatever bears its name) is left as
    // it was.
    QFETCH(QString, kind);
    fwmachine::Contents contents;
    contents.browsers = fwmachine::Firefox;
    contents.firefoxCurrent = true;
    m_m.reset();
    m_m.reset(new TestMachine(QStringLiteral("win7x64"), contents));
    QVERIFY(m_m->isValid());
    // Host path for opening with SQLite; the guest path is read through the machine for the byte
    // comparison.
    const QString places = platform::toHost(FirefoxConfigChange::getFirefoxCfgDir() + "\\places.sqlite");
    // Bytes before the repair, compared after the lock is released.
    const QByteArray before = m_m->readFile(FirefoxConfigChange::getFirefoxCfgDir() + "\\places.sqlite");
    QVERIFY(!before.isEmpty());
    sqlite3 *holder = nullptr;
    if (kind == "locked") {
        // A second connection with exclusive locking and an open exclusive transaction keeps every
        // other connection from reading or writing the file.
        QCOMPARE(sqlite3_open(QFile::encodeName(places).constData(), &holder), SQLITE_OK);
        QVERIFY(sqlExec(holder, {"PRAGMA locking_mode = EXCLUSIVE", "BEGIN EXCLUSIVE"}));
    } else {
        // The laid database is replaced by something that is not a regular file.
        QVERIFY(QFile::remove(places));
        if (kind == "folder")
            QVERIFY(QDir().mkpath(places + "/inner"));
        else
            QCOMPARE(::mkfifo(QFile::encodeName(places).constData(), 0600), 0);
    }

    Browsinghistory history;
    QCOMPARE(ItemAccess::callRepair(history), 1);

    if (holder) {
        // Rolling back and closing releases the lock, so the unchanged bytes and the remaining
        // visits can be checked.
        QVERIFY(sqlExec(holder, {"ROLLBACK"}));
        sqlite3_close(holder);
        QCOMPARE(m_m->readFile(FirefoxConfigChange::getFirefoxCfgDir() + "\\places.sqlite"), before);
        QVERIFY(sqlRows(places, "SELECT count(*) FROM moz_historyvisits").value(0).toInt() > 0);
    } else {
        // The folder is still a folder; the pipe is still no folder.
        QCOMPARE(QFileInfo(places).isDir(), kind == "folder");
    }
}

void TestFirefoxItems::maliciousLink()
{
    // A desktop shortcut to Firefox whose arguments open a hijacker's page is rewritten to
    // start Firefox alone; a shortcut to another program is left as it is.
    QVERIFY(installFirefox(*m_m));
    const QString desktop = QStringLiteral("C:\\Users\\User\\Desktop\\");
    QVERIFY(m_m->makeFolder(desktop));
    platform::ShellLink hijacked;
    hijacked.setPath(firefoxExe());
    // The page in the arguments is what the item must strip.
    hijacked.setArguments(QStringLiteral("http://www.hijacker.com/"));
    QVERIFY(hijacked.save(desktop + "Mozilla Firefox.lnk"));
    platform::ShellLink other;
    other.setPath(QStringLiteral("C:\\Tools\\tool.exe"));
    other.setArguments(QStringLiteral("http://www.tool.com/"));
    // The other shortcut's target exists too, so it differs only in pointing at another program.
    QVERIFY(m_m->writeFile("C:\\Tools\\tool.exe", "MZ"));
    QVERIFY(other.save(desktop + "Tool.lnk"));

    // On a full disk the hijacked shortcut cannot be rewritten: it stays, and the item fails.
    MaliciousLink item;
    // Bytes of the shortcut as laid, so it can be checked that a failed rewrite leaves no partial
    // file.
    const QByteArray planted = m_m->readFile(desktop + "Mozilla Firefox.lnk");
    // The repair runs under withFileSizeLimit(16, ...), so writing the rewritten shortcut cannot
    // complete.
    const int onFullDisk = withFileSizeLimit(16, [&] { return ItemAccess::callRepair(item); });
    // A failed check inside the helper only leaves the helper, so the test stops here rather than
    // compare a meaningless result.
    if (QTest::currentTestFailed())
        return;
    // The failed write is reported as 1 and the planted shortcut is left byte for byte.
    QCOMPARE(onFullDisk, 1);
    QCOMPARE(m_m->readFile(desktop + "Mozilla Firefox.lnk"), planted);

    // Without the limit the same item rewrites the shortcut and returns 0.
    QCOMPARE(ItemAccess::callRepair(item), 0);
    platform::ShellLink fixed;
    QVERIFY(fixed.load(desktop + "Mozilla Firefox.lnk"));
    // The arguments are cleared while the target stays Firefox.
    QCOMPARE(fixed.arguments(), QString());
    QCOMPARE(fixed.path(), firefoxExe());
    platform::ShellLink kept;
    QVERIFY(kept.load(desktop + "Tool.lnk"));
    // The shortcut to another program keeps its arguments.
    QCOMPARE(kept.arguments(), QStringLiteral("http://www.tool.com/"));
    // Nothing left to repair: still 0.
    QCOMPARE(ItemAccess::callRepair(item), 0);
}

void TestFirefoxItems::flashCrash_data()
{
    QTest::addColumn<QByteArray>("cfg");   // null: no file
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("expected");

    // ProtectedMode=0 is appended with CRLF after the existing lines.
    QTest::newRow("added") << QByteArray("AutoUpdateDisable=1\r\nSilentAutoUpdateEnable=0\r\n") << 0
                           << QByteArray("AutoUpdateDisable=1\r\nSilentAutoUpdateEnable=0\r\nProtectedMode=0\r\n");
    QTest::newRow("already there") << QByteArray("ProtectedMode=0\r\n") << 0 << QByteArray("ProtectedMode=0\r\n");
    // The text anywhere in a line counts as present, so nothing is written.
    QTest::newRow("inside a longer line") << QByteArray("XProtectedMode=0Y\r\n") << 0
                                          << QByteArray("XProtectedMode=0Y\r\n");
    // The search is case-sensitive: a lowercase line counts as missing, and the line is added.
    QTest::newRow("other case counts as missing") << QByteArray("protectedmode=0\r\n") << 0
                                                  << QByteArray("protectedmode=0\r\nProtectedMode=0\r\n");
    // A last line without a line end gets CRLF before the new line.
    QTest::newRow("last line without line end") << QByteArray("AutoUpdateDisable=1") << 0
                                                << QByteArray("AutoUpdateDisable=1\r\nProtectedMode=0\r\n");
    // Flash Player also reads mms.cfg as UTF-16 with its byte order mark: the line is added in
    // the file's own encoding, and found there.
    const auto utf16le = [](const QString &text) {
        // The string's UTF-16 units as they lie in memory. With the ff fe mark, this reads as
        // little-endian on a little-endian host.
        return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    };
    QTest::newRow("UTF-16 file") << "\xff\xfe" + utf16le("AutoUpdateDisable=1") << 0
                                 << "\xff\xfe" + utf16le("AutoUpdateDisable=1\r\nProtectedMode=0\r\n");
    QTest::newRow("UTF-16 file that holds it") << "\xff\xfe" + utf16le("ProtectedMode=0\r\n") << 0
                                               << "\xff\xfe" + utf16le("ProtectedMode=0\r\n");
    // The trailing byte leaves half a UTF-16 unit, so the file cannot be decoded.
    const QByteArray cut = "\xff\xfe" + utf16le("AutoUpdateDisable=1") + 'x';
    QTest::newRow("UTF-16 file cut inside a character: failure, untouched") << cut << 1 << cut;
    // An empty file fails and stays empty; a missing file fails and is not created.
    QTest::newRow("empty file: failure, left empty") << QByteArray("") << 1 << QByteArray("");
    QTest::newRow("no file") << QByteArray() << 1 << QByteArray();
}

void TestFirefoxItems::flashCrash()
{
    QFETCH(QByteArray, cfg);
    QFETCH(int, code);
    QFETCH(QByteArray, expected);
    // The folder is made even for the missing-file row, so only the file is missing.
    QVERIFY(m_m->makeFolder("C:\\Windows\\SysWOW64\\Macromed\\Flash"));
    if (!cfg.isNull())
        QVERIFY(m_m->writeFile(mmsPath(), cfg));
    FlashCrash item;
    QCOMPARE(ItemAccess::callRepair(item), code);
    // The file exists afterwards only if the row laid one.
    QCOMPARE(m_m->exists(mmsPath()), !cfg.isNull());
    if (!cfg.isNull())
        QCOMPARE(m_m->readFile(mmsPath()), expected);
    // No backup copy is left beside mms.cfg.
    QVERIFY(!m_m->exists("C:\\Windows\\SysWOW64\\Macromed\\Flash\\mms_bak.cfg"));
    // The folder holds exactly the one file, or nothing when none was laid.
    QCOMPARE(fileTree("C:\\Windows\\SysWOW64\\Macromed\\Flash").size(), cfg.isNull() ? 0 : 1);
}

void TestFirefoxItems::flashCrashPluginFolders_data()
{
    // The file each installed plug-in reads: the 32-bit one's in the 32-bit system folder, the
    // 64-bit one's in System32 where that plug-in is installed.
    QTest::addColumn<QString>("machine");
    QTest::addColumn<bool>("laidByInstaller");   // the machine's own Flash Player, both builds
    QTest::addColumn<QStringList>("plugins");    // else: Macromed\Flash folders holding a plug-in
    QTest::addColumn<QStringList>("configs");    // and the mms.cfg files laid
    QTest::addColumn<QStringList>("edited");     // the files that must hold the setting after
    QTest::addColumn<int>("code");
    const QString wow = "C:\\Windows\\SysWOW64\\Macromed\\Flash";
    const QString sys = "C:\\Windows\\System32\\Macromed\\Flash";
    // A 64-bit machine with both builds installed: both folders' files get the line.
    QTest::newRow("64-bit machine as Flash Player's installer leaves it")
        << "win7x64" << true << QStringList() << QStringList() << QStringList{wow, sys} << 0;
    // On a 32-bit machine only System32 holds the plug-in and its file.
    QTest::newRow("32-bit machine as Flash Player's installer leaves it")
        << "win7x86" << true << QStringList() << QStringList() << QStringList{sys} << 0;
    // Both folders have an mms.cfg, but only the 32-bit plug-in is present, so only its file gets
    // the line and System32's stays as laid.
    QTest::newRow("64-bit machine, the 32-bit plug-in alone")
        << "win7x64" << false << QStringList{wow + "\\NPSWF32_12_0_0_70.dll"} << QStringList{wow, sys}
        << QStringList{wow} << 0;
    // The 64-bit plug-in has no mms.cfg, so the repair returns 1. The 32-bit plug-in's file still
    // gets the line.
    QTest::newRow("64-bit machine, the 64-bit plug-in's file missing")
        << "win7x64" << false
        << QStringList{wow + "\\NPSWF32_12_0_0_70.dll", sys + "\\NPSWF64_12_0_0_70.dll"} << QStringList{wow}
        << QStringList{wow} << 1;
}

void TestFirefoxItems::flashCrashPluginFolders()
{
    QFETCH(QString, machine);
    QFETCH(bool, laidByInstaller);
    QFETCH(QStringList, plugins);
    QFETCH(QStringList, configs);
    QFETCH(QStringList, edited);
    QFETCH(int, code);
    fwmachine::Contents contents;
    // Only the installer rows get Firefox and Flash Player laid; the others start from an empty
    // machine.
    if (laidByInstaller) {
        contents.browsers = fwmachine::Firefox;
        contents.flash = true;
    }
    m_m.reset();
    m_m.reset(new TestMachine(machine, contents));
    QVERIFY(m_m->isValid());
    for (const QString &plugin : plugins)
        QVERIFY(m_m->writeFile(plugin, "MZ"));
    for (const QString &folder : configs)
        QVERIFY(m_m->writeFile(folder + "\\mms.cfg", "AutoUpdateDisable=0\r\n"));
    const QString sys = "C:\\Windows\\System32\\Macromed\\Flash\\mms.cfg";
    // System32's file before the repair, compared afterwards when it must not be edited.
    const QByteArray untouched = m_m->readFile(sys);
    FlashCrash item;
    QCOMPARE(ItemAccess::callRepair(item), code);
    for (const QString &folder : edited)
        QVERIFY2(m_m->readFile(folder + "\\mms.cfg").endsWith("ProtectedMode=0\r\n"), qPrintable(folder));
    // When System32 is not expected to change, its file must read the same as before.
    if (!edited.contains(QStringLiteral("C:\\Windows\\System32\\Macromed\\Flash")))
        QCOMPARE(m_m->readFile(sys), untouched);
}

void TestFirefoxItems::flashPlayProblem_data()
{
    // A null value means no file is laid, and the item must not create one.
    QTest::addColumn<QByteArray>("sol");   // null: no file
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("false becomes true") << settingsSol(false) << 0 << settingsSol(true);
    QTest::newRow("already true") << settingsSol(true) << 0 << settingsSol(true);
    QByteArray bad = settingsSol(false);
    // Changing the second header byte makes the file no longer a shared object; the repair fails
    // and leaves it byte for byte.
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

// A main that runs the tests under QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestFirefoxItems)
#include "tst_firefox_items.moc"
