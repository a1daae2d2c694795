#include "tests/support/fixture.h"

#include "platform/singleinstance.h"
#include "platform/systemroot.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTest>
#include <QThread>
#include <QWindow>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

using namespace platform;

class TestSingleInstance : public QObject {
    Q_OBJECT

private slots:
    void eventNamesInProcess();
    void secondProcessActivatesFirstAndExits();
    void killedOwnerFreesTheName();
    void windowLookupInOwnProcess();
    void lookupDoesNotTakeTheName();
    void linkAtTheLockFileIsNotFollowed();
    void tricklingOwnerDoesNotHoldTheLookup();
    void hostileClients_data();
    void hostileClients();
    void serviceEndsWithTheEventLoop();

private:
    static QString startFirst(QProcess &p, const QString &title);
    static QString nextLine(QProcess &p);
    static QString runSecond(const QString &title);
};

namespace {

const char kTestEvent[] = "Global\\{643DB089-ABE2-48F3-B23F-197D8397BBEC}_TEST";

// Where the window service of an event's owner listens: the local socket named after the event
// and the active system root.
QString serviceSocketPath(const QString &eventName = QLatin1String(kTestEvent))
{
    const QByteArray key = (SystemRoot::path() + QLatin1Char('\n') + eventName).toUtf8();
    return QDir::tempPath() + QStringLiteral("/fw-")
           + QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex().left(24));
}

int openDescriptors(qint64 pid)
{
    return QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size();
}

qint64 residentKb(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

sockaddr_un socketAddress(const QString &path)
{
    sockaddr_un addr;
    std::memset(&addr, 0, sizeof(addr));
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, QFile::encodeName(path).constData(), sizeof(addr.sun_path) - 1);
    return addr;
}

// A client speaking to the service with plain socket calls, as any local process could.
struct RawClient {
    int fd = -1;

    explicit RawClient(const QString &path)
    {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un addr = socketAddress(path);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof(addr)) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~RawClient()
    {
        if (fd >= 0)
            ::close(fd);
    }

    // Sends `data` over and over, `total` bytes at most, for `ms` at most; the bytes sent. Stops
    // early when the service closes the connection.
    qint64 send(const QByteArray &data, qint64 total, int ms, bool *closed)
    {
        *closed = false;
        qint64 sent = 0;
        const QDeadlineTimer deadline(ms);
        while (sent < total && !deadline.hasExpired()) {
            const ssize_t n = ::send(fd, data.constData(), size_t(data.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                sent += n;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                pollfd p{fd, POLLOUT, 0};
                ::poll(&p, 1, 50);
            } else if (n < 0 && errno != EINTR) {
                *closed = true;
                break;
            }
        }
        return sent;
    }

    // Reads until the service closes the connection (true) or `ms` pass (false).
    bool readToEnd(QByteArray *got, int ms)
    {
        const QDeadlineTimer deadline(ms);
        char buf[4096];
        while (!deadline.hasExpired()) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
                return true;
            if (n > 0)
                got->append(buf, int(n));
        }
        return false;
    }

    bool closedByPeer() const
    {
        char c;
        const ssize_t n = ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }
};

} // namespace

QString TestSingleInstance::startFirst(QProcess &p, const QString &title)
{
    p.start(QStringLiteral(FW_INSTANCE), {title});
    if (!p.waitForStarted(5000))
        return QStringLiteral("not started");
    return nextLine(p);
}

QString TestSingleInstance::nextLine(QProcess &p)
{
    while (!p.canReadLine()) {
        if (!p.waitForReadyRead(10000))
            return QStringLiteral("no answer");
    }
    return QString::fromUtf8(p.readLine()).trimmed();
}

QString TestSingleInstance::runSecond(const QString &title)
{
    QProcess second;
    second.start(QStringLiteral(FW_INSTANCE), {title});
    if (!second.waitForFinished(15000) || second.exitStatus() != QProcess::NormalExit)
        return QStringLiteral("did not end");
    return QString::fromUtf8(second.readAllStandardOutput()).trimmed()
           + (second.exitCode() ? QStringLiteral(" exit=%1").arg(second.exitCode()) : QString());
}

void TestSingleInstance::eventNamesInProcess()
{
    TestMachine m;
    EventHandle a = CreateEventW(nullptr, 1, 0, L"Global\\Name");
    QVERIFY(a);
    QCOMPARE(GetLastError(), ERROR_SUCCESS);
    EventHandle b = CreateEventW(nullptr, 1, 0, L"Global\\Name");
    QVERIFY(b);
    QCOMPARE(GetLastError(), ERROR_ALREADY_EXISTS);
    // Names are case-sensitive, as kernel object names are.
    EventHandle c = CreateEventW(nullptr, 1, 0, L"Global\\NAME");
    QCOMPARE(GetLastError(), ERROR_SUCCESS);
    QVERIFY(CloseHandle(b));
    QVERIFY(CloseHandle(a));
    EventHandle d = CreateEventW(nullptr, 1, 0, L"Global\\Name");
    QCOMPARE(GetLastError(), ERROR_SUCCESS);
    QVERIFY(CloseHandle(c));
    QVERIFY(CloseHandle(d));
    QVERIFY(!CloseHandle(nullptr));

    m.setFault(QStringLiteral("CreateEvent"));
    QVERIFY(!CreateEventW(nullptr, 1, 0, L"Global\\Name"));
    QCOMPARE(GetLastError(), ERROR_ACCESS_DENIED);
}

void TestSingleInstance::secondProcessActivatesFirstAndExits()
{
    TestMachine m;
    QProcess first;
    QCOMPARE(startFirst(first, QStringLiteral("Fixwright")), QStringLiteral("first"));

    QProcess second;
    second.start(QStringLiteral(FW_INSTANCE), {QStringLiteral("Fixwright")});
    QVERIFY(second.waitForFinished(15000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(second.readAllStandardOutput()).trimmed(), QStringLiteral("second found=1 activated=1"));

    // The first instance raised its (minimised) window.
    const QString pid = QString::number(first.processId());
    QVERIFY(m.journal().contains(QStringLiteral("SetForegroundWindow\tFixwright\t") + pid));
    QVERIFY(m.journal().contains(QStringLiteral("BringWindowToTop\tFixwright\t") + pid));
    QCOMPARE(nextLine(first), QStringLiteral("restored"));

    // A window of another title is not found; the second instance still ends with 0.
    QProcess other;
    other.start(QStringLiteral(FW_INSTANCE), {QStringLiteral("Other")});
    QVERIFY(other.waitForFinished(15000));
    QCOMPARE(other.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(other.readAllStandardOutput()).trimmed(), QStringLiteral("second found=0 activated=0"));

    // A refused activation is reported as such.
    m.setFault(QStringLiteral("SetForegroundWindow"));
    QProcess refused;
    refused.start(QStringLiteral(FW_INSTANCE), {QStringLiteral("Fixwright")});
    QVERIFY(refused.waitForFinished(15000));
    QCOMPARE(QString::fromUtf8(refused.readAllStandardOutput()).trimmed(), QStringLiteral("second found=1 activated=0"));

    // Another machine is another namespace.
    {
        TestMachine other2;
        QProcess elsewhere;
        QCOMPARE(startFirst(elsewhere, QStringLiteral("Fixwright")), QStringLiteral("first"));
        elsewhere.kill();
        elsewhere.waitForFinished(5000);
    }
    first.kill();
    first.waitForFinished(5000);
}

void TestSingleInstance::killedOwnerFreesTheName()
{
    TestMachine m;
    QProcess first;
    QCOMPARE(startFirst(first, QStringLiteral("Fixwright")), QStringLiteral("first"));
    first.kill();                                   // SIGKILL: no clean-up of any kind
    QVERIFY(first.waitForFinished(5000));

    QProcess next;
    QCOMPARE(startFirst(next, QStringLiteral("Fixwright")), QStringLiteral("first"));
    // And it serves its window over the socket the killed process left behind.
    QProcess second;
    second.start(QStringLiteral(FW_INSTANCE), {QStringLiteral("Fixwright")});
    QVERIFY(second.waitForFinished(15000));
    QCOMPARE(QString::fromUtf8(second.readAllStandardOutput()).trimmed(), QStringLiteral("second found=1 activated=1"));
    next.kill();
    next.waitForFinished(5000);
}

void TestSingleInstance::windowLookupInOwnProcess()
{
    TestMachine m;
    EventHandle e = CreateEventW(nullptr, 1, 0, L"Local\\Self");
    QWindow w;
    w.setTitle(QStringLiteral("Own Window"));
    w.show();
    HWND found = FindWindowW(L"qt5qwindowicon", L"own window");
    QVERIFY(found);
    QVERIFY(!FindWindowW(L"Qt5QWindowToolSaveBits", L"Own Window"));
    QVERIFY(!FindWindowW(nullptr, L"Nothing"));
    QVERIFY(SetForegroundWindow(found));
    const QString pid = QString::number(QCoreApplication::applicationPid());
    QCOMPARE(m.journal(), QStringList({QStringLiteral("SetForegroundWindow\tOwn Window\t") + pid}));
    QVERIFY(!SetForegroundWindow(reinterpret_cast<HWND>(quintptr(999999))));
    QVERIFY(SetForegroundWindow(GetForegroundWindow()));
    CloseHandle(e);
}

void TestSingleInstance::lookupDoesNotTakeTheName()
{
    // A window lookup checks which events are held while another process may be creating one:
    // the check must never make that creation see the name as taken.
    TestMachine m;
    CloseHandle(CreateEventW(nullptr, 1, 0, L"Local\\Probed"));      // leaves the event's file
    std::atomic<bool> stop{false};
    std::atomic<int> clashes{0};
    std::unique_ptr<QThread> prober(QThread::create([&stop] {
        while (!stop)
            FindWindowW(L"NoSuchClass", L"No Such Window");
    }));
    std::unique_ptr<QThread> creator(QThread::create([&stop, &clashes] {
        for (int i = 0; i < 300; ++i) {
            EventHandle e = CreateEventW(nullptr, 1, 0, L"Local\\Probed");
            if (!e || GetLastError() != ERROR_SUCCESS)
                ++clashes;
            CloseHandle(e);
        }
        stop = true;
    }));
    prober->start();
    creator->start();
    // The owner's window answers run on this thread: keep its events flowing.
    QTRY_VERIFY_WITH_TIMEOUT(creator->isFinished(), 120000);
    QVERIFY(prober->wait(10000));
    QCOMPARE(clashes.load(), 0);
}

void TestSingleInstance::linkAtTheLockFileIsNotFollowed()
{
    // Taking the name writes the lock file: a link in its place must not lead that write (and
    // the cut to size) into another file.
    TestMachine m;
    QVERIFY(CloseHandle(CreateEventW(nullptr, 1, 0, L"Local\\Linked")));
    const QDir kernel(m.root() + QStringLiteral("/kernel"));
    const QStringList files = kernel.entryList({QStringLiteral("event-Local_Linked-*.lock")}, QDir::Files);
    QCOMPARE(files.size(), 1);
    const QString lockFile = kernel.filePath(files.first());
    const QString other = m.workDir() + QStringLiteral("/notes.txt");
    const QByteArray text("Someone else's notes, longer than the event's name.");
    {
        QFile f(other);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(text), qint64(text.size()));
    }
    QVERIFY(QFile::remove(lockFile));
    QVERIFY(QFile::link(other, lockFile));

    EventHandle e = CreateEventW(nullptr, 1, 0, L"Local\\Linked");
    QVERIFY(!e);
    QCOMPARE(GetLastError(), ERROR_ACCESS_DENIED);
    QFile f(other);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), text);
}

void TestSingleInstance::tricklingOwnerDoesNotHoldTheLookup()
{
    // An owner that answers a byte at a time and never ends its line holds a window lookup no
    // longer than the answer time limit.
    TestMachine m;
    EventHandle e = CreateEventW(nullptr, 1, 0, L"Local\\Slow");
    QVERIFY(e);
    QCOMPARE(GetLastError(), ERROR_SUCCESS);
    const QString path = serviceSocketPath(QStringLiteral("Local\\Slow"));
    QVERIFY(QFile::remove(path));                   // the owner's answers now come from here
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un addr = socketAddress(path);
    QVERIFY(::bind(listener, reinterpret_cast<const sockaddr *>(&addr), sizeof(addr)) == 0);
    QVERIFY(::listen(listener, 4) == 0);
    // The owner trickles until the lookup has ended: a lookup that waited for the owner's
    // answer to end would never end.
    std::atomic<bool> lookedUp{false};
    std::thread owner([listener, &lookedUp] {
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0)
            return;
        const int c = ::accept(listener, nullptr, nullptr);
        while (!lookedUp && ::send(c, "w", 1, MSG_NOSIGNAL) == 1)
            QThread::msleep(250);
        ::close(c);
    });
    HWND found = nullptr;
    // Off the application's thread, where the lookup asks this process's own service too.
    std::thread lookup([&found] { found = FindWindowW(nullptr, L"Anything"); });
    lookup.join();
    lookedUp = true;
    owner.join();
    ::close(listener);
    QFile::remove(path);
    CloseHandle(e);
    QVERIFY(!found);
}

void TestSingleInstance::hostileClients_data()
{
    QTest::addColumn<QString>("client");
    QTest::newRow("line without end") << "endless";
    QTest::newRow("request flood, answers never read") << "flood";
    QTest::newRow("many idle connections") << "idle";
}

void TestSingleInstance::hostileClients()
{
    // Any process of the user can reach the owner's window service. None may make it buffer
    // without bound, hold its descriptors, queue unbounded work for its GUI thread, or keep it
    // from answering the next start.
    QFETCH(QString, client);
    TestMachine m;
    QProcess first;
    QCOMPARE(startFirst(first, QStringLiteral("Fixwright")), QStringLiteral("first"));
    const qint64 pid = first.processId();
    const QString path = serviceSocketPath();
    QVERIFY(QFile::exists(path));
    const qint64 residentBefore = residentKb(pid);
    const int descriptorsBefore = openDescriptors(pid);

    if (client == QLatin1String("endless")) {
        RawClient c(path);
        QVERIFY(c.fd >= 0);
        bool closed = false;
        const qint64 total = 32 << 20;
        const qint64 sent = c.send(QByteArray(1 << 16, 'x'), total, 8000, &closed);
        QByteArray got;
        QVERIFY2(closed || c.readToEnd(&got, 2000), qPrintable(QStringLiteral("sent %1").arg(sent)));
        QVERIFY2(sent < total, qPrintable(QString::number(sent)));
        QVERIFY2(residentKb(pid) - residentBefore < 16 * 1024,
                 qPrintable(QStringLiteral("%1 kB -> %2 kB").arg(residentBefore).arg(residentKb(pid))));
    } else if (client == QLatin1String("flood")) {
        RawClient c(path);
        QVERIFY(c.fd >= 0);
        bool closed = false;
        c.send(QByteArray("find\t-\t-\n").repeated(20000), 9 * 20000, 2000, &closed);
        QThread::msleep(500);                       // answers pile up unread, if any come
        QByteArray got;
        QVERIFY(c.readToEnd(&got, 5000));           // one answer, then the end
        QVERIFY2(got.count('\n') <= 1, got.left(200).constData());
    } else {
        std::vector<std::unique_ptr<RawClient>> idle;
        for (int i = 0; i < 100; ++i) {
            idle.emplace_back(new RawClient(path));
            QVERIFY(idle.back()->fd >= 0);
        }
        QTRY_VERIFY2_WITH_TIMEOUT(openDescriptors(pid) < descriptorsBefore + 24,
                                  qPrintable(QString::number(openDescriptors(pid))), 5000);
        // The few it keeps for a while are closed too.
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(idle.begin(), idle.end(), [](const std::unique_ptr<RawClient> &c) {
                                     return c->closedByPeer();
                                 }), 15000);
    }
    QCOMPARE(runSecond(QStringLiteral("Fixwright")), QStringLiteral("second found=1 activated=1"));
    QCOMPARE(first.state(), QProcess::Running);
    first.kill();
    first.waitForFinished(5000);
}

void TestSingleInstance::serviceEndsWithTheEventLoop()
{
    // Once the running instance's event loop has ended, a later start no longer reaches its
    // window (which still exists until the application object goes): nothing is brought back
    // while the program closes, and the service is gone before the application object.
    TestMachine m;
    QProcess first;
    QCOMPARE(startFirst(first, QStringLiteral("Fixwright")), QStringLiteral("first"));
    first.write("quit\n");
    QCOMPARE(nextLine(first), QStringLiteral("ended"));
    QCOMPARE(runSecond(QStringLiteral("Fixwright")), QStringLiteral("second found=0 activated=0"));
    QVERIFY(m.journal().isEmpty());
    first.write("\n");
    QVERIFY(first.waitForFinished(10000));
    QCOMPARE(first.exitStatus(), QProcess::NormalExit);
    QCOMPARE(first.exitCode(), 0);
    // The name is free again.
    QProcess next;
    QCOMPARE(startFirst(next, QStringLiteral("Fixwright")), QStringLiteral("first"));
    next.kill();
    next.waitForFinished(5000);
}

QTEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
