// Firefox judges what Vulpin writes: it starts headless on a profile whose prefs.js the items
// rewrote and which the configuration-folder move put elsewhere, and its own rewrite of prefs.js
// must keep our values; it opens a profile whose history the history item cleared and must find
// every bookmark and no history. Our readers also read the files a fresh Firefox makes.

#include "browserrun.h"

#include "changecfgdir.h"
#include "changedownloaddir.h"
#include "firefoxconfigchange.h"
#include "firefoxitems.h"
#include "firefoxprofiles.h"
#include "prefsjs.h"
#include "sethomepage.h"

#include "framework/repairitem.h"
#include "platform/winpath.h"
#include "tests/support/fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using platform::toHost;

namespace {

struct ItemAccess : RepairItem
{
    static bool callInit(RepairItem &item) { return (item.*(&ItemAccess::init))(); }
    static int callRepair(RepairItem &item)
    {
        return (item.*(&ItemAccess::doRepairPublic))([](const QString &) {});
    }
};

const QString kFirefoxDir = QStringLiteral("C:\\Users\\User\\AppData\\Roaming\\Mozilla\\Firefox");

// The user_pref keys of a prefs.js, in file order.
QStringList prefKeys(const QByteArray &prefs)
{
    QStringList keys;
    for (const QByteArray &line : prefsjs::splitLines(prefs)) {
        QString key, value;
        if (prefsjs::parseUserPref(QString::fromUtf8(line).trimmed(), key, value))
            keys << key;
    }
    return keys;
}

// A loopback HTTP server on its own thread that answers every request with one file to save, so
// Firefox can make a real download without the network.
class DownloadServer
{
public:
    DownloadServer()
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr *>(&address), size) != 0
            || ::listen(m_socket, 8) != 0
            || ::getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &size) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~DownloadServer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_socket >= 0)
            ::close(m_socket);
    }
    int port() const { return m_port; }

private:
    void serve()
    {
        const QByteArray body = "the installer's bytes";
        const QByteArray reply = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                                 "Content-Disposition: attachment; filename=\"setup-fw.exe\"\r\n"
                                 "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        while (!m_stop) {
            pollfd listening = {m_socket, POLLIN, 0};
            if (::poll(&listening, 1, 100) <= 0)
                continue;
            const int client = ::accept(m_socket, nullptr, nullptr);
            if (client < 0)
                continue;
            QByteArray request;
            char buffer[4096];
            while (!request.contains("\r\n\r\n") && request.size() < 65536) {
                pollfd in = {client, POLLIN, 0};
                if (::poll(&in, 1, 5000) <= 0)
                    break;
                const ssize_t got = ::read(client, buffer, sizeof buffer);
                if (got <= 0)
                    break;
                request.append(buffer, int(got));
            }
            for (qint64 sent = 0; sent < reply.size();) {
                const ssize_t n = ::write(client, reply.constData() + sent, size_t(reply.size() - sent));
                if (n <= 0)
                    break;
                sent += n;
            }
            ::close(client);
        }
    }

    int m_socket = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Copies the host profile folder onto the machine as Profiles\judge.default, named by its
// profiles.ini; its Windows path, empty on failure.
QString layOnMachine(TestMachine &m, const QString &hostProfile)
{
    const QString folder = kFirefoxDir + QStringLiteral("\\Profiles\\judge.default");
    const bool laid = browserrun::copyTree(hostProfile, toHost(folder))
        && m.writeFile(kFirefoxDir + "\\profiles.ini",
                       "[General]\r\nStartWithLastProfile=1\r\n\r\n[Profile0]\r\nName=judge\r\nIsRelative=1\r\n"
                       "Path=Profiles/judge.default\r\nDefault=1\r\n");
    return laid ? folder : QString();
}

} // namespace

class TestBrowsersFirefox : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void readersOnFreshFiles();
    void historyClearKeepsBookmarksForFirefox();
    void prefsSurviveFirefoxAfterMove();
    void hijackedUserJsLosesToTheHomePageItem();

private:
    QString m_firefox;
    QTemporaryDir m_fresh;   // HOME of the fresh run
    QString m_freshDir;      // its Firefox folder (profiles.ini, installs.ini, the profiles)
};

void TestBrowsersFirefox::initTestCase()
{
    // A missing browser fails: this label exists to judge with it.
    m_firefox = browserrun::findBrowser(QStringLiteral("firefox-esr"));
    QVERIFY2(!m_firefox.isEmpty(), "firefox-esr is not installed (scripts/setup installs it)");
    QVERIFY(m_fresh.isValid());

    // A profile made by -CreateProfile, then a first start, which makes the installation's own
    // profile and names it in an [Install...] group.
    const QString home = m_fresh.path() + QStringLiteral("/home");
    browserrun::Result r = browserrun::run(m_firefox, {"--headless", "-CreateProfile", "judge"}, home);
    QVERIFY2(r.finished && r.exitCode == 0, r.output.constData());
    r = browserrun::run(m_firefox, {"--headless", "--screenshot", m_fresh.path() + "/fresh.png", "about:blank"},
                        home);
    QVERIFY2(r.finished && r.exitCode == 0, r.output.constData());
    m_freshDir = home + QStringLiteral("/.config/mozilla/firefox");
    QVERIFY2(QFileInfo(m_freshDir + "/profiles.ini").isFile(), r.output.constData());
}

// Our readers on what Firefox itself just wrote: profiles.ini with its [Install...] group and
// the -CreateProfile profile, and every line of a real prefs.js.
void TestBrowsersFirefox::readersOnFreshFiles()
{
    TestMachine m;
    QVERIFY(browserrun::copyTree(m_freshDir, TestMachine::host(kFirefoxDir)));

    firefoxprofiles::ProfilesIni ini;
    QVERIFY(ini.load(kFirefoxDir + "\\profiles.ini"));
    QString judge, installed;
    for (const auto &group : ini.groupValues(QStringLiteral("Profile"), QStringLiteral("Name"))) {
        if (group.second.toString() == QLatin1String("judge"))
            judge = group.first;
        else if (group.second.toString().startsWith(QLatin1String("default")))
            installed = group.first;
    }
    QVERIFY2(!judge.isEmpty() && !installed.isEmpty(), ini.content().constData());
    const QString judgeFolder = firefoxprofiles::profileFolder(ini, judge, kFirefoxDir);
    QVERIFY(!judgeFolder.isEmpty());
    QVERIFY(QFileInfo(toHost(judgeFolder + "/times.json")).isFile());

    // The installation's group wins over "Default=1", which Firefox left on the judge profile.
    QCOMPARE(firefoxprofiles::validProfileGroup(ini, kFirefoxDir), installed);
    const QString profile = FirefoxConfigChange::getFirefoxCfgDir();
    QCOMPARE(profile, firefoxprofiles::profileFolder(ini, installed, kFirefoxDir).replace('\\', '/'));

    const QByteArray prefs = browserrun::readAll(toHost(FirefoxConfigChange::getDefaultConfigFilePath()));
    QVERIFY(prefs.contains("user_pref("));
    QMap<QString, QString> all;
    int prefLines = 0;
    for (const QByteArray &rawLine : prefsjs::splitLines(prefs)) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1String("//")))
            continue;
        ++prefLines;
        QString key, value;
        QVERIFY2(prefsjs::parseUserPref(line, key, value), qPrintable(line));
        value = value.trimmed();
        QVERIFY2(!all.contains(key), qPrintable(key));
        all.insert(key, value);
        QCOMPARE(FirefoxConfigChange().getCfgItemValue(key), value);
        // A string read and escaped again is written as Firefox wrote it.
        if (value.startsWith('"')) {
            QVERIFY2(value.endsWith('"') && value.size() >= 2, qPrintable(line));
            const QString inner = value.mid(1, value.size() - 2);
            QCOMPARE(prefsjs::escapeString(prefsjs::unescapeString(inner)), inner);
        }
    }
    QVERIFY(prefLines > 10);
    QMap<QString, QString> read;
    for (auto it = all.cbegin(); it != all.cend(); ++it)
        read.insert(it.key(), QString());
    QCOMPARE(FirefoxConfigChange().getCfgItemsValue(read), prefLines);
    for (auto it = all.cbegin(); it != all.cend(); ++it)
        QCOMPARE(read.value(it.key()).trimmed(), it.value());
    // Rewriting every preference with its own value changes no byte of the file as Firefox
    // writes it on Windows, with CRLF line ends.
    const QByteArray windowsPrefs = QByteArray(prefs).replace("\n", "\r\n");
    QCOMPARE(prefsjs::rewrite(windowsPrefs, all), windowsPrefs);
}

// Firefox fills a profile with bookmarks (one with a keyword) and history, through its own Places
// modules; the history item clears the history in places.sqlite; Firefox, opening the profile
// again, finds every bookmark as it was and no history, and keeps its database (a database it
// rejected would be set aside as places.sqlite.corrupt and replaced by a new one).
void TestBrowsersFirefox::historyClearKeepsBookmarksForFirefox()
{
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString home = work.path() + QStringLiteral("/home");
    const QString profile = work.path() + QStringLiteral("/profile");
    QVERIFY(QDir().mkpath(profile));

    // What Firefox knows: every bookmark (title, address, keyword) and its history.
    const QString report = QStringLiteral(R"(
        const { PlacesUtils } = ChromeUtils.importESModule("resource://gre/modules/PlacesUtils.sys.mjs");
        async function report() {
          const tree = await PlacesUtils.promiseBookmarksTree(PlacesUtils.bookmarks.rootGuid);
          const marks = [];
          const walk = async n => {
            if (n.uri) {
              const k = await PlacesUtils.keywords.fetch({ url: n.uri });
              marks.push(n.guid + "|" + n.title + "|" + n.uri + "|" + (k ? k.keyword : ""));
            }
            for (const c of n.children || []) await walk(c);
          };
          await walk(tree);
          const db = await PlacesUtils.promiseDBConnection();
          const visits = (await db.execute("SELECT count(*) FROM moz_historyvisits"))[0].getResultByIndex(0);
          const pages = [];
          for (const url of ["https://visited.example/secret", "https://bookmarked.example/"]) {
            const info = await PlacesUtils.history.fetch(url, { includeVisits: true });
            pages.push(url + "|" + (info ? info.visits.length : "none"));
          }
          const downloads = (await db.execute(
            "SELECT p.url || '|' || a.content FROM moz_annos a JOIN moz_anno_attributes n ON n.id = a.anno_attribute_id "
            + "JOIN moz_places p ON p.id = a.place_id WHERE substr(n.name, 1, 10) = 'downloads/'")).map(r => r.getResultByIndex(0));
          return { marks, visits, pages, downloads };
        }
    )");
    const QString fill = report + QStringLiteral(R"(
        const done = arguments[arguments.length - 1];
        (async () => {
          await PlacesUtils.bookmarks.insert({ parentGuid: PlacesUtils.bookmarks.menuGuid,
                                               url: "https://bookmarked.example/", title: "Visited bookmark" });
          await PlacesUtils.bookmarks.insert({ parentGuid: PlacesUtils.bookmarks.toolbarGuid,
                                               url: "https://never.example/", title: "Unvisited bookmark" });
          await PlacesUtils.keywords.insert({ keyword: "kw", url: "https://never.example/" });
          const now = Date.now();
          await PlacesUtils.history.insert({ url: "https://bookmarked.example/", title: "Visited bookmark",
                                             visits: [{ date: new Date(now - 60000) }, { date: new Date(now) }] });
          await PlacesUtils.history.insert({ url: "https://visited.example/secret", title: "Secret visit",
                                             visits: [{ date: new Date(now) }] });
          // A real download, kept by Firefox in its download history.
          const { Downloads } = ChromeUtils.importESModule("resource://gre/modules/Downloads.sys.mjs");
          const list = await Downloads.getList(Downloads.PUBLIC);
          const download = await Downloads.createDownload({ source: "%1", target: "%2" });
          await list.add(download);
          await download.start();
          for (let i = 0; i < 600 && (await report()).downloads.length < 2; ++i)
            await new Promise(r => setTimeout(r, 100));
          return report();
        })().then(done, e => done("error: " + e));
    )");
    const QString judge = report + QStringLiteral(R"(
        const done = arguments[arguments.length - 1];
        report().then(done, e => done("error: " + e));
    )");

    DownloadServer server;
    QVERIFY(server.port() > 0);
    const QString source = QStringLiteral("http://127.0.0.1:%1/files/setup-fw.exe").arg(server.port());
    const QString saved = work.path() + QStringLiteral("/Downloads/setup-fw.exe");
    QVERIFY(QDir().mkpath(work.path() + QStringLiteral("/Downloads")));
    QByteArray before;
    {
        browserrun::MarionetteRun run(m_firefox, profile, home);
        QString error;
        QVERIFY2(run.start(&error), qPrintable(error));
        before = run.script(QString(fill).replace("%1", source).replace("%2", saved), &error);
        QVERIFY2(!before.isEmpty(), qPrintable(error));
        QVERIFY2(run.quit(&error), qPrintable(error));
    }
    const QJsonObject was = QJsonDocument::fromJson(before).object().value("value").toObject();
    // Three visits, and the download's own.
    QVERIFY2(was.value("visits").toInt() == 4, before.constData());
    const QJsonArray marks = was.value("marks").toArray();
    QVERIFY2(marks.size() >= 2, before.constData());
    QVERIFY2(before.contains("|Unvisited bookmark|https://never.example/|kw"), before.constData());
    QVERIFY2(before.contains("https://visited.example/secret|1"), before.constData());
    // Firefox keeps the download as annotations of its page: the local file and its state.
    QVERIFY2(before.contains(source.toUtf8() + "|file://"), before.constData());
    QVERIFY2(before.contains("setup-fw.exe"), before.constData());
    QCOMPARE(browserrun::readAll(saved), QByteArray("the installer's bytes"));

    // The profile on the emulated machine, where the item finds it through profiles.ini.
    TestMachine m;
    const QString machineProfile = layOnMachine(m, profile);
    QVERIFY(!machineProfile.isEmpty());
    QCOMPARE(FirefoxConfigChange::getFirefoxCfgDir().replace('/', '\\'), machineProfile);
    firefox_items::Browsinghistory history;
    QCOMPARE(ItemAccess::callRepair(history), 0);
    for (const char *suffix : {"", "-wal", "-shm"})
        QFile::remove(profile + "/places.sqlite" + suffix);
    QVERIFY(QFile::copy(toHost(machineProfile + "\\places.sqlite"), profile + "/places.sqlite"));

    QByteArray after;
    {
        browserrun::MarionetteRun run(m_firefox, profile, home);
        QString error;
        QVERIFY2(run.start(&error), qPrintable(error));
        after = run.script(judge, &error);
        QVERIFY2(!after.isEmpty(), qPrintable(error));
        QVERIFY2(run.quit(&error), qPrintable(error));
    }
    const QJsonObject is = QJsonDocument::fromJson(after).object().value("value").toObject();
    QCOMPARE(is.value("marks").toArray(), marks);
    QCOMPARE(is.value("visits").toInt(), 0);
    QCOMPARE(is.value("downloads").toArray(), QJsonArray());
    QVERIFY2(!after.contains("setup-fw"), after.constData());
    // The page only visited is gone; the bookmarked one has no visits left (Firefox may report
    // it as a page without visits or as no history at all).
    const QJsonArray pages = is.value("pages").toArray();
    QVERIFY2(pages.size() == 2 && pages.at(0).toString() == QLatin1String("https://visited.example/secret|none"),
             after.constData());
    QVERIFY2(pages.at(1).toString() == QLatin1String("https://bookmarked.example/|0")
                 || pages.at(1).toString() == QLatin1String("https://bookmarked.example/|none"),
             after.constData());
    QVERIFY2(QDir(profile).entryList({"places.sqlite.corrupt*"}).isEmpty(), after.constData());
}

// The items rewrite prefs.js of the profile the installation opens and move it to another
// folder; Firefox, started on the moved profile through profiles.ini, rewrites prefs.js and
// keeps every value.
void TestBrowsersFirefox::prefsSurviveFirefoxAfterMove()
{
    TestMachine m;
    QVERIFY(browserrun::copyTree(m_freshDir, TestMachine::host(kFirefoxDir)));
    const QString oldProfile = FirefoxConfigChange::getFirefoxCfgDir();
    QVERIFY(!oldProfile.isEmpty());
    const QString name = platform::lastPathComponent(oldProfile);
    // A hijacker's home page: the item rewrites its line; the other preferences are added.
    {
        QFile prefs(toHost(FirefoxConfigChange::getDefaultConfigFilePath()));
        QVERIFY(prefs.open(QIODevice::Append));
        prefs.write("user_pref(\"browser.startup.homepage\", \"http://hijack.example/\");\n");
    }

    // Quotes, backslashes, non-ASCII text, a tab and control characters (written as escapes).
    const QString page = QString::fromUtf8("http://start.example/?q=\"a b\"&path=C:\\x\\y&w=Grüße €\t\x01\x1f\u2028.");
    const QString downloads = QString::fromUtf8("D:\\Téléchargements\\Ärger");
    {
        firefox_items::SetHomePage home;
        QVERIFY(ItemAccess::callInit(home));
        QCOMPARE(home.homePage(), QStringLiteral("http://hijack.example/"));
        home.setHomePage(page);
        home.setAction(firefox_items::SetHomePage::OpenLastSession);
        QCOMPARE(ItemAccess::callRepair(home), 0);
        firefox_items::ChangeDownloadDir download;
        QVERIFY(ItemAccess::callInit(download));
        download.setDownloadDir(downloads);
        QCOMPARE(ItemAccess::callRepair(download), 0);
        firefox_items::ChangeCfgDir move;
        QVERIFY(ItemAccess::callInit(move));
        move.setCfgDir(QString::fromUtf8("D:\\Firefox Däten"));
        QCOMPARE(ItemAccess::callRepair(move), 0);
    }
    const QString movedProfile = QString::fromUtf8("D:\\Firefox Däten\\") + name;
    QCOMPARE(FirefoxConfigChange::getFirefoxCfgDir(), movedProfile);
    QVERIFY(!QFileInfo::exists(toHost(oldProfile)));
    const QString prefsHost = toHost(movedProfile + "/prefs.js");
    const QByteArray ours = browserrun::readAll(prefsHost);
    const QStringList ourKeys = prefKeys(ours);
    QStringList sortedKeys = ourKeys;
    sortedKeys.sort();
    QVERIFY2(ourKeys != sortedKeys, "the lines the items added must stand out of Firefox's order");

    // Firefox's own folder gets our profiles.ini and installs.ini with the emulated machine's
    // Windows paths as the host paths Firefox on Linux reads; the [Install...] group Firefox
    // wrote stays, so its hash is this installation's.
    for (const char *file : {"profiles.ini", "installs.ini"}) {
        firefoxprofiles::ProfilesIni ini;
        QVERIFY(ini.load(kFirefoxDir + "\\" + file));
        for (const auto &group : ini.groupValues(QString(), QStringLiteral("Default"))) {
            const QString value = group.second.toString();
            if (platform::isAbsoluteWindowsPath(value))
                ini.setValue(group.first + "/Default", toHost(value));
        }
        for (const auto &group : ini.groupValues(QStringLiteral("Profile"), QStringLiteral("Path"))) {
            if (ini.value(group.first + "/IsRelative").toString() == QLatin1String("0"))
                ini.setValue(group.first + "/Path", toHost(group.second.toString()));
        }
        // Firefox's own folder is on the host, not on the machine.
        QFile out(m_freshDir + "/" + file);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(out.write(ini.content()), qint64(ini.content().size()));
    }
    const QByteArray linuxIni = browserrun::readAll(m_freshDir + "/profiles.ini");
    QVERIFY2(linuxIni.contains("[Install") && linuxIni.contains(toHost(movedProfile).toUtf8()), linuxIni.constData());
    // Without our pointer Firefox would find no profile of its own and make a new one.
    QVERIFY(QDir(m_freshDir + "/" + name).removeRecursively());

    const browserrun::Result r = browserrun::run(
        m_firefox, {"--headless", "--screenshot", m_fresh.path() + "/judge.png", "about:blank"},
        m_fresh.path() + "/home");
    QVERIFY2(r.finished && r.exitCode == 0, r.output.constData());

    // Firefox used the moved profile and wrote prefs.js itself (in its own, sorted order) ...
    const QByteArray theirs = browserrun::readAll(prefsHost);
    QVERIFY2(theirs.startsWith("// Mozilla User Preferences"), theirs.constData());
    const QStringList theirKeys = prefKeys(theirs);
    sortedKeys = theirKeys;
    sortedKeys.sort();
    QCOMPARE(theirKeys, sortedKeys);
    QVERIFY2(!QFileInfo::exists(m_freshDir + "/" + name), "Firefox made a new profile instead");
    QCOMPARE(FirefoxConfigChange::getFirefoxCfgDir(), movedProfile);

    // ... and kept what the items wrote, as our readers read it.
    firefox_items::SetHomePage home;
    QVERIFY(ItemAccess::callInit(home));
    QCOMPARE(home.homePage(), page);
    QCOMPARE(home.action(), int(firefox_items::SetHomePage::OpenLastSession));
    firefox_items::ChangeDownloadDir download;
    QVERIFY(ItemAccess::callInit(download));
    QCOMPARE(download.downloadDir(), downloads);
    QCOMPARE(FirefoxConfigChange().getCfgItemValue(QStringLiteral("browser.download.folderList")), QStringLiteral("2"));
    // Firefox leaves out a preference that equals its default (true here).
    const QString useDir = FirefoxConfigChange().getCfgItemValue(QStringLiteral("browser.download.useDownloadDir"));
    QVERIFY2(useDir.isEmpty() || useDir == QLatin1String("true"), qPrintable(useDir));
}

void TestBrowsersFirefox::hijackedUserJsLosesToTheHomePageItem()
{
    // A hijacker's user.js sets the home page; Firefox reads it after prefs.js at every start.
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString home = work.path() + QStringLiteral("/home");
    const QString profile = work.path() + QStringLiteral("/profile");
    QVERIFY(QDir().mkpath(profile));
    const QString startPage = QStringLiteral(R"(
        const done = arguments[arguments.length - 1];
        done(Services.prefs.getStringPref("browser.startup.homepage", "") + "|"
             + Services.prefs.getStringPref("general.useragent.locale", ""));
    )");
    const QByteArray userJs = "// added by a toolbar\r\n"
                              "user_pref(\"general.useragent.locale\", \"en-GB\");\r\n"
                              "user_pref(\"browser.startup.homepage\", \"http://hijack.example/\");\r\n";
    const auto firefoxSays = [&](QByteArray *seen) {
        browserrun::MarionetteRun run(m_firefox, profile, home);
        QString error;
        QVERIFY2(run.start(&error), qPrintable(error));
        *seen = run.script(startPage, &error);
        QVERIFY2(!seen->isEmpty(), qPrintable(error));
        QVERIFY2(run.quit(&error), qPrintable(error));
    };
    QByteArray seen;
    firefoxSays(&seen);   // Firefox makes its profile, prefs.js included
    {
        QFile f(profile + "/user.js");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(userJs);
    }
    firefoxSays(&seen);
    QVERIFY2(seen.contains("http://hijack.example/|en-GB"), seen.constData());
    const QByteArray hijacked = browserrun::readAll(profile + "/user.js");

    // The item repairs the profile on the machine; Firefox then opens the result.
    TestMachine m;
    const QString machineProfile = layOnMachine(m, profile);
    QVERIFY(!machineProfile.isEmpty());
    firefox_items::SetHomePage item;
    item.setHomePage(QStringLiteral("http://start.example/"));
    QCOMPARE(ItemAccess::callRepair(item), 0);
    for (const char *file : {"prefs.js", "user.js"}) {
        QFile::remove(profile + "/" + file);
        QVERIFY(QFile::copy(toHost(machineProfile + "\\" + file), profile + "/" + file));
    }
    // Only the hijacker's line is gone.
    QCOMPARE(browserrun::readAll(profile + "/user.js"),
             QByteArray(hijacked).replace("user_pref(\"browser.startup.homepage\", \"http://hijack.example/\");\r\n", ""));
    firefoxSays(&seen);
    QVERIFY2(seen.contains("http://start.example/|en-GB"), seen.constData());
}

QTEST_GUILESS_MAIN(TestBrowsersFirefox)
#include "tst_browsers_firefox.moc"
