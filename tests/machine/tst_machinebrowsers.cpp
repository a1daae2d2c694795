// Machines from the machine maker as the program sees them: the browsers' registrations on every
// profile, the used profiles and the damage; then the browser pages and the one-click page
// loaded by the UI shell from ExtenedDll beside this program on the default machine, and what a
// one-click repair with the default selection changes.

#include "tests/support/fixture.h"
#include "tests/support/shellhost.h"

#include "controls/commfunc.h"
#include "framework/mainpage.h"
#include "framework/repairengine.h"
#include "platform/knownfolders.h"
#include "platform/registry.h"
#include "platform/shelllink.h"
#include "platform/systemroot.h"
#include "platform/tasks.h"
#include "platform/winpath.h"
#include "shell/fwuimanager.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QtEndian>
#include <QtTest>

#include <sqlite3.h>

using platform::Registry;

namespace {

// Rows of `sql` on the made machine's Firefox history database, columns joined by "|".
QStringList placesRows(const char *sql);

const QString kHijack = QStringLiteral("surfmaxsearch.com");
const QString kMainKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\Main");
const QString kInternet = QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings");
const QString kBho = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\"
                                    "Browser Helper Objects");
const QString kRestrictions = QStringLiteral("HKEY_CURRENT_USER\\Software\\Policies\\Microsoft\\Internet Explorer\\Restrictions");
const QString kDesktop = QStringLiteral("C:\\Users\\Public\\Desktop\\");
const QString kChromeProfile = QStringLiteral("C:\\Users\\User\\AppData\\Local\\Google\\Chrome\\User Data\\Default");
const QString kFirefoxProfile = QStringLiteral("C:\\Users\\User\\AppData\\Roaming\\Mozilla\\Firefox\\Profiles\\h5kx2q9w.default");
const QString kFirefoxCache = QStringLiteral("C:\\Users\\User\\AppData\\Local\\Mozilla\\Firefox\\Profiles\\h5kx2q9w.default");

QString linkArguments(const QString &windowsPath)
{
    platform::ShellLink link;
    return link.load(windowsPath) ? link.arguments() : QStringLiteral("<unreadable>");
}

QString readText(const QString &windowsPath)
{
    QFile file(platform::toHost(windowsPath));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool exists(const QString &windowsPath)
{
    return QFileInfo::exists(platform::toHost(windowsPath));
}

// Each trace the hijackers leave, read from the machine: true where it is there.
QList<QPair<QString, bool>> damageTraces()
{
    return {
        {"IE start page", Registry::value(kMainKey, "Start Page").toString().contains(kHijack)},
        {"IE window title", !Registry::value(kMainKey, "Window Title").toString().isEmpty()
                                && Registry::value(kMainKey, "Window Title").toString() != "Internet Explorer"},
        {"IE search scope", Registry::value("HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\SearchScopes",
                                            "DefaultScope").toString().startsWith("{5E0C9C77")},
        {"Internet Options locked", Registry::value(kRestrictions, "NoBrowserOptions").toUInt() == 1},
        {"helper object", !Registry::subKeys(kBho, Registry::View32).isEmpty()},
        {"proxy", Registry::value(kInternet, "ProxyEnable").toUInt() == 1},
        {".exe command", Registry::value("HKEY_CLASSES_ROOT\\exefile\\shell\\open\\command", "").toString()
                             != "\"%1\" %*"},
        {".lnk class", Registry::value("HKEY_CLASSES_ROOT\\.lnk", "").toString() != "lnkfile"},
        {"IE shortcut", linkArguments("C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Internet Explorer.lnk")
                            .contains(kHijack)},
        {"Chrome shortcut", linkArguments(kDesktop + "Google Chrome.lnk").contains(kHijack)},
        {"Firefox shortcut", linkArguments(kDesktop + "Mozilla Firefox.lnk").contains(kHijack)},
        {"Chrome start page", readText(kChromeProfile + "\\Preferences").contains(kHijack)},
        {"Firefox home page", readText(kFirefoxProfile + "\\prefs.js").contains(kHijack)},
        {"Firefox engine", readText(kFirefoxProfile + "\\search.json").contains("Surfmax Search")},
    };
}

QStringList itemKeys(MainPage *page)
{
    QStringList keys;
    for (const auto &item : page->engine()->items())
        keys << QString::fromStdWString(item->key());
    return keys;
}

std::shared_ptr<RepairItem> item(MainPage *page, const wchar_t *key)
{
    return page->engine()->getItem(key);
}

} // namespace

class TestMachineBrowsers : public QObject
{
    Q_OBJECT

private slots:
    void registrations_data();
    void registrations();
    void damage_data();
    void damage();
    void bareMachine();
    void flashPlayer_data();
    void flashPlayer();
    void firefoxOfToday();
    void pagesAndOneClickRepair();
};

void TestMachineBrowsers::registrations_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<int>("ieMajor");
    for (const QString &profile : platform::SystemRoot::profiles()) {
        const int major = profile == "xp32" ? 6 : profile == "win8x64" ? 9 : 8;
        QTest::newRow(qPrintable(profile)) << profile << major;
    }
}

// Every profile: the program finds the three browsers where their installers registered them,
// with their programs present, and Chrome as the default browser.
void TestMachineBrowsers::registrations()
{
    QFETCH(QString, profile);
    QFETCH(int, ieMajor);
    TestMachine m(profile, fwmachine::fullContents());
    QVERIFY2(m.isValid(), qPrintable(m.lastError()));

    for (const QString &exe : {QStringLiteral("iexplore.exe"), QStringLiteral("chrome.exe"), QStringLiteral("firefox.exe")}) {
        QString path;
        QVERIFY2(CommFunc::checkBrowserInstalled(exe, path), qPrintable(exe));
        QVERIFY2(exists(path), qPrintable(path));
    }
    if (profile == "xp32") {
        QCOMPARE(CommFunc::getInstalledBrowserList_XP().size(), 3);
    } else {
        QStringList names;
        for (const ST_Reg_Browser_Info_Win7 &b : CommFunc::getInstalledBrowserList())
            names << b.strBrowserName;
        names.sort();
        QCOMPARE(names, QStringList({"Firefox", "Google Chrome", "Internet Explorer"}));
    }
    QVERIFY2(CommFunc::getCurDefaultBrowserInfo().strExePath.endsWith("chrome.exe"),
             qPrintable(CommFunc::getCurDefaultBrowserInfo().strExePath));
    // The version the program reads, in its own registry view.
    const QString version = Registry::value("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Internet Explorer", "Version").toString();
    QCOMPARE(version.section('.', 0, 0).toInt(), ieMajor);
    // Netsh is where the program's helpers look for it.
    QVERIFY(exists(profile == "xp32" ? "C:\\WINDOWS\\System32\\netsh.exe" : "C:\\Windows\\System32\\netsh.exe"));
}

void TestMachineBrowsers::damage_data()
{
    QTest::addColumn<bool>("damaged");
    QTest::newRow("damaged") << true;
    QTest::newRow("clean") << false;
}

void TestMachineBrowsers::damage()
{
    QFETCH(bool, damaged);
    fwmachine::Contents contents = fwmachine::fullContents();
    contents.damage = damaged;
    TestMachine m(QStringLiteral("win7x64"), contents);
    QVERIFY2(m.isValid(), qPrintable(m.lastError()));
    for (const auto &trace : damageTraces())
        QVERIFY2(trace.second == damaged, qPrintable(trace.first));
    // The used profiles are there either way.
    for (const char *file : {"Preferences", "History", "Cookies", "Top Sites", "Web Data"}) {
        QVERIFY2(exists(kChromeProfile + "\\" + file), file);
        QVERIFY2(exists(kChromeProfile.section('\\', 0, -2) + "\\Profile 1\\" + file), file);
    }
    for (const char *file : {"prefs.js", "places.sqlite", "cookies.sqlite", "search.json"})
        QVERIFY2(exists(kFirefoxProfile + "\\" + file), file);
    QVERIFY(exists(kFirefoxCache + "\\Cache\\_CACHE_MAP_"));
    // Internet Explorer's cache index: its header and nothing but zeros, the same on every machine.
    QFile index(platform::toHost(platform::knownFolderPath(platform::CSIDL_COOKIES) + "\\index.dat"));
    QVERIFY(index.open(QIODevice::ReadOnly));
    const QByteArray data = index.readAll();
    QCOMPARE(data.size(), 0x8000);
    QVERIFY(data.startsWith("Client UrlCache MMF Ver 5.2"));
    QCOMPARE(data.mid(32), QByteArray(0x8000 - 32, '\0'));
}

void TestMachineBrowsers::bareMachine()
{
    TestMachine m;
    QVERIFY(m.isValid());
    QString path;
    QVERIFY(!CommFunc::checkBrowserInstalled(QStringLiteral("iexplore.exe"), path));
    QVERIFY(Registry::subKeys("HKEY_LOCAL_MACHINE\\SOFTWARE\\Clients\\StartMenuInternet", Registry::View32).isEmpty());
    QVERIFY(Registry::valueNames("HKEY_LOCAL_MACHINE\\SOFTWARE\\RegisteredApplications").isEmpty());
    QVERIFY(!exists("C:\\Program Files (x86)\\Google"));
    QVERIFY(exists("C:\\Windows\\System32\\netsh.exe"));
}

void TestMachineBrowsers::flashPlayer_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<bool>("flash");
    QTest::addColumn<QString>("plugin");
    QTest::newRow("win7x64") << "win7x64" << true << "C:\\Windows\\SysWOW64\\Macromed\\Flash\\NPSWF32_12_0_0_70.dll";
    QTest::newRow("xp32") << "xp32" << true << "C:\\WINDOWS\\system32\\Macromed\\Flash\\NPSWF32_12_0_0_70.dll";
    QTest::newRow("win7x64 without Flash") << "win7x64" << false << QString();
}

// Flash Player's plug-in beside Firefox: the configuration file where the Firefox plug-in looks
// for it (the Windows folder's system32, which a 32-bit process on 64-bit Windows finds in
// SysWOW64, so both have one), Firefox's plug-in registration, and the user's settings file with
// the setting the Flash item turns on.
void TestMachineBrowsers::flashPlayer()
{
    QFETCH(QString, profile);
    QFETCH(bool, flash);
    QFETCH(QString, plugin);
    fwmachine::Contents contents = fwmachine::fullContents();
    contents.flash = flash;
    TestMachine m(profile, contents);
    QVERIFY2(m.isValid(), qPrintable(m.lastError()));

    const QString windows = platform::knownFolderPath(platform::CSIDL_WINDOWS, false);
    const QString appData = platform::knownFolderPath(platform::CSIDL_APPDATA, false);
    const QString settings = appData + "\\Macromedia\\Flash Player\\macromedia.com\\support\\flashplayer\\sys\\Settings.sol";
    QStringList configs{windows + "\\system32\\Macromed\\Flash\\mms.cfg"};
    if (profile != "xp32")
        configs << windows + "\\SysWOW64\\Macromed\\Flash\\mms.cfg";
    for (const QString &config : configs) {
        QCOMPARE(exists(config), flash);
        // Not empty and without the protected-mode line: what the installer wrote.
        if (flash)
            QCOMPARE(readText(config), QStringLiteral("AutoUpdateDisable=0\r\nSilentAutoUpdateEnable=1\r\n"));
    }
    QCOMPARE(exists(settings), flash);
    const QString registration = "HKEY_LOCAL_MACHINE\\SOFTWARE\\MozillaPlugins\\@adobe.com/FlashPlayer";
    QCOMPARE(Registry::value(registration, "Path", Registry::View32).toString(), plugin);
    if (!flash)
        return;
    QVERIFY(exists(plugin));

    // The settings file: a local shared object named "settings" whose last item is the boolean
    // "safefullscreen", off.
    QFile file(platform::toHost(settings));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray sol = file.readAll();
    QVERIFY(sol.startsWith(QByteArray("\x00\xbf", 2)));
    QCOMPARE(sol.mid(6, 4), QByteArray("TCSO"));
    QCOMPARE(qFromBigEndian<quint32>(sol.constData() + 2), quint32(sol.size() - 6));
    QCOMPARE(sol.mid(16, 10), QByteArray("\x00\x08settings", 10));
    QVERIFY(sol.endsWith(QByteArray("\x00\x0esafefullscreen\x01\x00\x00", 19)));
}

void TestMachineBrowsers::firefoxOfToday()
{
    fwmachine::Contents contents;
    contents.browsers = fwmachine::Firefox;
    contents.damage = true;
    contents.firefoxCurrent = true;
    TestMachine m(QStringLiteral("win7x64"), contents);
    QVERIFY2(m.isValid(), qPrintable(m.lastError()));
    const QString root = "C:\\Users\\User\\AppData\\Roaming\\Mozilla\\Firefox\\";
    const QString ini = readText(root + "profiles.ini");
    QVERIFY2(ini.contains("[InstallE7CF176E110C211B]\r\nDefault=Profiles/k2n8f3qa.default-release\r\n"), qPrintable(ini));
    QVERIFY(readText(root + "installs.ini").startsWith("[E7CF176E110C211B]\r\nDefault=Profiles/k2n8f3qa.default-release"));
    const QString profile = root + "Profiles\\k2n8f3qa.default-release\\";
    QVERIFY(!exists(profile + "search.json"));
    QFile lz4(platform::toHost(profile + "search.json.mozlz4"));
    QVERIFY(lz4.open(QIODevice::ReadOnly));
    const QByteArray bytes = lz4.readAll();
    QVERIFY(bytes.startsWith(QByteArray("mozLz40\0", 8)));
    // The block holds the document as literals: the size in the header and the text after the token.
    const quint32 size = quint8(bytes[8]) | quint8(bytes[9]) << 8 | quint8(bytes[10]) << 16 | quint32(quint8(bytes[11])) << 24;
    QCOMPARE(int(size), bytes.size() - bytes.indexOf('{'));
    QVERIFY(bytes.contains("\"_name\":\"Surfmax Search\""));
    QVERIFY(readText(profile + "prefs.js").contains(kHijack));
    QVERIFY(exists("C:\\Users\\User\\AppData\\Local\\Mozilla\\Firefox\\Profiles\\k2n8f3qa.default-release\\cache2\\index"));
    // Firefox alone: the default browser is Firefox.
    QVERIFY(CommFunc::getCurDefaultBrowserInfo().strExePath.endsWith("firefox.exe"));
}

void TestMachineBrowsers::pagesAndOneClickRepair()
{
    TestMachine m(QStringLiteral("win7x64"), fwmachine::fullContents());
    QVERIFY2(m.isValid(), qPrintable(m.lastError()));
    ShellHost host;
    QVERIFY(host.open(QSize(840, 500)));

    MainPage *pages[3];
    for (int i = 0; i < 3; ++i) {
        pages[i] = qobject_cast<MainPage *>(FWUiManager::instance()->getMainPage(static_cast<EM_PAGE_TYPE>(EM_PAGE_IE - i)));
        QVERIFY2(pages[i], "a browser plug-in was not loaded");
        QVERIFY2(pages[i]->isPageValid(), "a browser was not found");
        QTRY_VERIFY_WITH_TIMEOUT(pages[i]->engine()->initOver(), 60000);
    }
    MainPage *ie = pages[0];
    MainPage *chrome = pages[1];
    MainPage *firefox = pages[2];

    // The items that address the damage are listed; those that show only when their data is
    // there (the search engines) too.
    const QStringList ieKeys = itemKeys(ie);
    for (const char *key : {"HomePage", "TitleBar", "SearchEngine", "BHO", "IESecurityOptions", "FileAssociation", "MaliciousLink"})
        QVERIFY2(ieKeys.contains(key), key);
    const QStringList chromeKeys = itemKeys(chrome);
    for (const char *key : {"StartPage", "TopSites", "WebData", "MaliciousLink"})
        QVERIFY2(chromeKeys.contains(key), key);
    auto withUsers = std::dynamic_pointer_cast<RepairEngineHasUser>(chrome->engine());
    QVERIFY(withUsers);
    QCOMPARE(int(withUsers->users().size()), 2);
    const QStringList firefoxKeys = itemKeys(firefox);
    for (const char *key : {"BrowserCache", "Browsinghistory", "Cookies", "SetHomePage", "ChangeSearchEngine", "MaliciousLink"})
        QVERIFY2(firefoxKeys.contains(key), key);

    // The item settings show what the hijacker set.
    QScopedPointer<QWidget> home(item(firefox, L"SetHomePage")->itemSetsWidget(nullptr));
    QVERIFY(home && home->findChild<QLineEdit *>("lineEdit"));
    QVERIFY(home->findChild<QLineEdit *>("lineEdit")->text().contains(kHijack));
    QScopedPointer<QWidget> engine(item(firefox, L"ChangeSearchEngine")->itemSetsWidget(nullptr));
    QVERIFY(engine && engine->findChild<QComboBox *>("comboBox"));
    QCOMPARE(engine->findChild<QComboBox *>("comboBox")->currentText(), QStringLiteral("Surfmax Search"));
    QScopedPointer<QWidget> scopes(item(ie, L"SearchEngine")->itemSetsWidget(nullptr));
    QVERIFY(scopes && scopes->findChild<QComboBox *>("comboBox"));
    QVERIFY(scopes->findChild<QComboBox *>("comboBox")->findText("Surfmax Search") >= 0);

    // The one-click page: the three browsers in the default-browser chooser, Chrome current.
    AbstractExtentionPage *oneClick = FWUiManager::instance()->getMainPage(EM_PAGE_ONECLICK);
    QVERIFY2(oneClick, "the one-click plug-in was not loaded");
    QWidget *widget = oneClick->widgetObj();
    auto *chooser = widget->findChild<QComboBox *>("comboBox_default_browser");
    QVERIFY(chooser);
    QTRY_COMPARE(chooser->count(), 3);
    QCOMPARE(chooser->currentText().trimmed(), QStringLiteral("Google Chrome"));

    // A repair with the default selection, as the user starts it.
    const auto before = damageTraces();
    auto *repair = widget->findChild<QPushButton *>("btn_repair");
    auto *views = widget->findChild<QStackedWidget *>("stackedWidget");
    QVERIFY(repair && views);
    QTest::mouseClick(repair, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(views->currentWidget()->objectName(), QStringLiteral("page_finish"), 120000);
    platform::Tasks::waitForDataTasks(20000);

    // Repaired: every trace that a default-selected item covers. The start pages and search
    // engines of Chrome and Firefox, and the IE search scope, wait for the user's own choice.
    const QStringList repairedByDefault{"IE start page", "IE window title", "Internet Options locked", "helper object",
                                        "proxy", ".exe command", ".lnk class", "IE shortcut", "Chrome shortcut",
                                        "Firefox shortcut"};
    const auto after = damageTraces();
    for (int i = 0; i < after.size(); ++i) {
        QVERIFY2(before.at(i).second, qPrintable(before.at(i).first));
        QVERIFY2(after.at(i).second == !repairedByDefault.contains(after.at(i).first), qPrintable(after.at(i).first));
    }
    QCOMPARE(Registry::value(kMainKey, "Start Page").toString().toLower(), QStringLiteral("about:blank"));
    QVERIFY(!exists(kChromeProfile + "\\Top Sites"));
    QVERIFY(exists(kChromeProfile + "\\History"));
    // The history goes, the bookmark stays: places.sqlite holds both.
    QCOMPARE(placesRows("SELECT b.title, p.url, p.visit_count FROM moz_bookmarks b JOIN moz_places p ON p.id = b.fk"),
             QStringList("Wikipedia|http://www.wikipedia.org/|0"));
    QCOMPARE(placesRows("SELECT count(*) FROM moz_historyvisits"), QStringList("0"));
    QCOMPARE(placesRows("SELECT count(*) FROM moz_places"), QStringList("1"));
    QVERIFY(!exists(kFirefoxProfile + "\\cookies.sqlite"));
    QVERIFY(!exists(kFirefoxCache));
    QVERIFY(readText(kFirefoxProfile + "\\prefs.js").contains("user_pref(\"layers.acceleration.disabled\", true);"));

    // Every selected item reports itself repaired: each finish tile opens the browser's result
    // list, and no row of it reads "Error" (Flash Player is there for the two Flash items).
    for (const char *tile : {"widget_IE_", "widget_Chrome_", "widget_Firefox_"}) {
        auto *finish = widget->findChild<QWidget *>(tile);
        QVERIFY(finish);
        QMetaObject::invokeMethod(finish, "clicked");
        QWidget *overlay = FWUiManager::instance()->currentOverLayPage();
        QVERIFY2(overlay, tile);
        auto *list = overlay->findChild<QAbstractItemView *>("listView");
        QVERIFY(list && list->model());
        QVERIFY2(list->model()->rowCount() > 0, tile);
        QStringList failed;
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            list->model()->data(list->model()->index(row, 0), Qt::DisplayRole);   // makes the row
            QWidget *view = list->indexWidget(list->model()->index(row, 0));
            QVERIFY(view);
            auto *status = view->findChild<QLabel *>("labelStatus");
            auto *description = view->findChild<QLabel *>("labelDescription");
            QVERIFY(status && description);
            if (!status->text().contains("Repaired"))
                failed << description->text() + ": " + status->toolTip();
        }
        QVERIFY2(failed.isEmpty(), qPrintable(QString(tile) + " " + failed.join("; ")));
        FWUiManager::instance()->closeOverLayPage();
    }
    host.close();
}

namespace {
QStringList placesRows(const char *sql)
{
    QStringList rows;
    sqlite3 *db = nullptr;
    const QByteArray path = QFile::encodeName(platform::toHost(kFirefoxProfile + "\\places.sqlite"));
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW) {
                QStringList columns;
                for (int i = 0; i < sqlite3_column_count(statement); ++i)
                    columns << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, i)));
                rows << columns.join(QLatin1Char('|'));
            }
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return rows;
}
} // namespace

QTEST_MAIN(TestMachineBrowsers)
#include "tst_machinebrowsers.moc"
