// Chromium judges what Lustrel writes: it starts headless on a profile whose Preferences the
// start page item rewrote and which the user-data move put behind a junction, and its own
// rewrite of Preferences must keep the start-up choice and pages. Our readers also read the
// files a fresh Chromium makes.

#include "browserrun.h"

#include "chromeitems.h"
#include "chromeprefs.h"
#include "chromeuser.h"
#include "startpage.h"
#include "userdatadir.h"

#include "framework/repairitem.h"
#include "platform/junction.h"
#include "platform/winpath.h"
#include "tests/support/fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <QMutex>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <thread>

using platform::toHost;

namespace {

struct ItemAccess : RepairItem
{
    static int callRepair(RepairItem &item, const std::shared_ptr<BrowserUser> &user)
    {
        return (item.*(&ItemAccess::doRepair))(user, [](const QString &) {});
    }
};

const QString kUserData = QStringLiteral("C:\\Users\\User\\AppData\\Local\\Google\\Chrome\\User Data");

QJsonObject jsonFile(const QString &hostPath)
{
    return QJsonDocument::fromJson(browserrun::readAll(hostPath)).object();
}

int eventLogSize(const QJsonObject &preferences)
{
    return preferences.value("sessions").toObject().value("event_log").toArray().size();
}

// A one-page HTTP server on 127.0.0.1, in its own thread because a browser run blocks the test's:
// every answer sets a lasting cookie, and the Cookie header of every request is kept.
class CookieServer
{
public:
    ~CookieServer()
    {
        if (m_fd < 0)
            return;
        ::shutdown(m_fd, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_fd);
    }

    bool start()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(m_fd, 16) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            return false;
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { serve(); });
        return true;
    }

    QString url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(m_port); }

    QList<QByteArray> cookieHeaders()
    {
        QMutexLocker lock(&m_lock);
        return m_cookies;
    }

private:
    void serve()
    {
        for (;;) {
            const int c = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                return;
            QByteArray request;
            char buf[4096];
            pollfd p{c, POLLIN, 0};
            while (!request.contains("\r\n\r\n") && request.size() < 65536 && ::poll(&p, 1, 10000) == 1) {
                const ssize_t n = ::read(c, buf, sizeof buf);
                if (n <= 0)
                    break;
                request.append(buf, int(n));
            }
            QByteArray cookie;
            for (const QByteArray &line : request.split('\n'))
                if (line.toLower().startsWith("cookie:"))
                    cookie = line.mid(7).trimmed();
            {
                QMutexLocker lock(&m_lock);
                m_cookies << cookie;
            }
            const QByteArray answer = "HTTP/1.1 200 OK\r\nSet-Cookie: fwcookie=kept; Max-Age=86400; Path=/\r\n"
                                      "Content-Type: text/html\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello";
            if (::write(c, answer.constData(), size_t(answer.size())) < 0) {
            }
            ::close(c);
        }
    }

    int m_fd = -1;
    quint16 m_port = 0;
    std::thread m_thread;
    QMutex m_lock;
    QList<QByteArray> m_cookies;
};

} // namespace

class TestBrowsersChromium : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void readersOnFreshFiles();
    void startupSurvivesChromiumAfterMove();
    void cookiesGoneAfterClear();

private:
    browserrun::Result runChromium(const QString &userDataDir, const QString &shot);

    QString m_chromium;
    QTemporaryDir m_tmp;
    QTemporaryDir m_sockets{browserrun::shortTempTemplate()};   // Chromium's temporary folder
    QString m_fresh;   // the user-data folder of the fresh run
};

browserrun::Result TestBrowsersChromium::runChromium(const QString &userDataDir, const QString &shot)
{
    // As root Chromium needs --no-sandbox; without the network switches its background
    // connections would be refused on a closed network and delay the exit.
    return browserrun::run(m_chromium,
                           {"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                            "--disable-background-networking", "--disable-component-update", "--disable-sync",
                            "--user-data-dir=" + userDataDir, "--screenshot=" + shot, "about:blank"},
                           m_tmp.path() + QStringLiteral("/home"), m_sockets.path());
}

void TestBrowsersChromium::initTestCase()
{
    // A missing browser fails: this label exists to judge with it.
    m_chromium = browserrun::findBrowser(QStringLiteral("chromium"));
    QVERIFY2(!m_chromium.isEmpty(), "chromium is not installed (scripts/setup installs it)");
    QVERIFY(m_tmp.isValid());
    QVERIFY2(m_sockets.isValid(), qPrintable(m_sockets.errorString()));
    m_fresh = m_tmp.path() + QStringLiteral("/fresh");
    const browserrun::Result r = runChromium(m_fresh, m_tmp.path() + "/fresh.png");
    QVERIFY2(r.finished && r.exitCode == 0, r.output.constData());
    QVERIFY2(QFileInfo(m_fresh + "/Default/Preferences").isFile(), r.output.constData());
    QVERIFY2(QFileInfo(m_fresh + "/Local State").isFile(), r.output.constData());
}

// Our readers on what Chromium itself just wrote: the profiles of "Local State", and
// Preferences through our rewrite, which keeps every member.
void TestBrowsersChromium::readersOnFreshFiles()
{
    const QByteArray localState = browserrun::readAll(m_fresh + "/Local State");
    const QJsonObject infoCache =
        QJsonDocument::fromJson(localState).object().value("profile").toObject().value("info_cache").toObject();
    QVERIFY(infoCache.contains("Default"));
    const QList<ChromeProfileEntry> profiles = parseChromeProfiles(localState);
    QCOMPARE(profiles.size(), 1);
    QCOMPARE(profiles.at(0).folder, QStringLiteral("Default"));
    QCOMPARE(profiles.at(0).name, infoCache.value("Default").toObject().value("name").toString());
    QVERIFY(!profiles.at(0).name.isEmpty());

    // The plug-in's own lookup in the machine's user-data folder.
    TestMachine m;
    QVERIFY(m.copyFile(m_fresh + "/Local State", kUserData + "\\Local State"));
    std::vector<std::shared_ptr<BrowserUser>> users;
    readChromeUsers(users);
    QCOMPARE(int(users.size()), 1);
    auto *user = dynamic_cast<ChromeUser *>(users.at(0).get());
    QVERIFY(user);
    QCOMPARE(user->folderName(), QStringLiteral("Default"));

    // Our rewrite of a real Preferences sets the start-up members and changes no other one.
    const QByteArray preferences = browserrun::readAll(m_fresh + "/Default/Preferences");
    QByteArray out;
    QVERIFY(rewriteStartupPreferences(preferences, 3, QStringLiteral("http://a.example/;http://b.example/"), &out));
    QJsonObject theirs = QJsonDocument::fromJson(preferences).object();
    QJsonObject ours = QJsonDocument::fromJson(out).object();
    QVERIFY(theirs.size() > 10);
    const QJsonObject session = ours.take("session").toObject();
    QCOMPARE(session.value("restore_on_startup").toInt(), restoreOnStartupValue(3));
    QCOMPARE(session.value("startup_urls").toArray(), QJsonArray({"http://a.example/", "http://b.example/"}));
    QJsonObject theirSession = theirs.take("session").toObject();
    theirSession.remove("restore_on_startup");
    theirSession.remove("startup_urls");
    QCOMPARE(session.size() - 2, theirSession.size());
    QCOMPARE(ours, theirs);
}

// The start page item rewrites Preferences and the user-data move puts the profile behind a
// junction; Chromium, given the user-data folder, opens the moved profile through the link and
// keeps the start-up choice and pages in its own rewrite.
void TestBrowsersChromium::startupSurvivesChromiumAfterMove()
{
    TestMachine m;
    QVERIFY(browserrun::copyTree(m_fresh, TestMachine::host(kUserData)));
    auto user = std::make_shared<ChromeUser>(QStringLiteral("Default"), QStringLiteral("Default"), true);

    const QStringList pages = {QString::fromUtf8("http://start.example/?q=\"a b\"&p=C:\\x"),
                               QString::fromUtf8("https://bücher.example/straße?ü=1")};
    {
        ns_repair::StartPage start;
        start.setIndex(3);
        start.setHomePage(pages.join(';'));
        QCOMPARE(ItemAccess::callRepair(start, user), 0);
        ns_repair::UserDataDir move;
        move.setToDirectory(QString::fromUtf8("D:\\Chröme"));
        QCOMPARE(ItemAccess::callRepair(move, user), int(ns_repair::UserDataDir::Moved));
    }
    const QString moved = QString::fromUtf8("D:\\Chröme\\Fwt_Chrome_UserData\\Default");
    const QString linkHost = toHost(kUserData + "\\Default");
    QVERIFY(QFileInfo(linkHost).isSymLink());
    const QString movedPrefs = toHost(moved + "\\Preferences");
    const QJsonObject ours = jsonFile(movedPrefs);
    QCOMPARE(ours.value("session").toObject().value("restore_on_startup").toInt(), restoreOnStartupValue(3));
    const int logBefore = eventLogSize(ours);
    QVERIFY(logBefore > 0);

    const browserrun::Result r = runChromium(toHost(kUserData), m_tmp.path() + "/judge.png");
    QVERIFY2(r.finished && r.exitCode == 0, r.output.constData());

    // Chromium used the moved profile's files through the link, which it left in place ...
    QVERIFY(QFileInfo(linkHost).isSymLink());
    QCOMPARE(QFileInfo(linkHost).canonicalFilePath(), QFileInfo(toHost(moved)).canonicalFilePath());
    const QJsonObject theirs = jsonFile(movedPrefs);
    QVERIFY2(eventLogSize(theirs) > logBefore, "Chromium did not write the moved profile's Preferences");
    // ... and kept the start-up choice and pages.
    const QJsonObject session = theirs.value("session").toObject();
    QCOMPARE(session.value("restore_on_startup").toInt(), restoreOnStartupValue(3));
    QStringList urls;
    for (const QJsonValue &url : session.value("startup_urls").toArray())
        urls << url.toString();
    QCOMPARE(urls, pages);
}

// Chromium keeps a cookie a page set; "Clear Browser Cookies" deletes its database with the
// journal, also where Chrome 96 and later keep it on Windows (Network\Cookies; Chromium here
// keeps it beside the other databases, so its own file is laid there as well), and the next
// Chromium run sends no cookie.
void TestBrowsersChromium::cookiesGoneAfterClear()
{
    TestMachine m;
    QVERIFY(browserrun::copyTree(m_fresh, TestMachine::host(kUserData)));
    CookieServer server;
    QVERIFY(server.start());
    const auto visit = [&](const QString &shot) {
        return browserrun::run(m_chromium,
                               {"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                                "--user-data-dir=" + toHost(kUserData), "--screenshot=" + shot, server.url()},
                               m_tmp.path() + QStringLiteral("/home"));
    };
    browserrun::Result r = visit(m_tmp.path() + "/cookie1.png");
    QVERIFY2(r.finished && r.exitCode == 0, r.output.constData());
    QVERIFY(!server.cookieHeaders().isEmpty());
    QVERIFY(!server.cookieHeaders().first().contains("fwcookie"));
    // Kept across runs: without the item, the next run sends it with its first request.
    int before = server.cookieHeaders().size();
    r = visit(m_tmp.path() + "/cookie2.png");
    QVERIFY2(r.finished && r.exitCode == 0, r.output.constData());
    QVERIFY(server.cookieHeaders().size() > before);
    QVERIFY(server.cookieHeaders().at(before).contains("fwcookie"));

    const QString profileDir = kUserData + "\\Default";
    QStringList stores;
    for (const QString &name : {QStringLiteral("Cookies"), QStringLiteral("Network\\Cookies")})
        if (m.exists(profileDir + "\\" + name))
            stores << name;
    QVERIFY2(!stores.isEmpty(), "Chromium kept no cookie database");
    const QString made = stores.first();
    QVERIFY(m.readFile(profileDir + "\\" + made).contains("fwcookie"));
    for (const QString &name : {QStringLiteral("Cookies"), QStringLiteral("Network\\Cookies")}) {
        if (name == made)
            continue;
        QVERIFY(m.copyFile(TestMachine::host(profileDir + "\\" + made), profileDir + "\\" + name));
        QVERIFY(m.writeFile(profileDir + "\\" + name + "-journal", QByteArray()));
    }

    ns_repair::Cookies item;
    QCOMPARE(ItemAccess::callRepair(item, std::make_shared<ChromeUser>("Default", "Default", true)), 0);
    for (const QString &name : {QStringLiteral("Cookies"), QStringLiteral("Network\\Cookies")})
        for (const char *side : {"", "-journal", "-wal", "-shm"})
            QVERIFY2(!m.exists(profileDir + "\\" + name + side), qPrintable(name + side));

    before = server.cookieHeaders().size();
    r = visit(m_tmp.path() + "/cookie3.png");
    QVERIFY2(r.finished && r.exitCode == 0, r.output.constData());
    // The page's own request comes first; later ones of that run carry the cookie it set anew.
    const QList<QByteArray> later = server.cookieHeaders().mid(before);
    QVERIFY(!later.isEmpty());
    QVERIFY2(!later.first().contains("fwcookie"), later.first().constData());
}

QTEST_GUILESS_MAIN(TestBrowsersChromium)
#include "tst_browsers_chromium.moc"
