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
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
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
    void kernelFolderIsTheOwners();
    void anotherUserChangesNothing_data();
    void anotherUserChangesNothing();
    void anotherUserIsNotServed();
    void staleSocketsInTheSharedFolderGo();

private:
    // With `asOwner`, the instance runs as the machine's owner "daemon" (the tests of other
    // users' interference run as root, and root may remove what another user leaves behind).
    static QString startFirst(QProcess &p, const QString &title, bool asOwner = false);
    static QString nextLine(QProcess &p);
    static QString runSecond(const QString &title, bool asOwner = false);
    static void startInstance(QProcess &p, const QString &title, bool asOwner);
};

namespace {

const char kTestEvent[] = "Global\\{643DB089-ABE2-48F3-B23F-197D8397BBEC}_TEST";

QString socketName(const QString &eventName)
{
    const QByteArray key = (SystemRoot::path() + QLatin1Char('\n') + eventName).toUtf8();
    return QStringLiteral("fw-") + QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex().left(24));
}

// Where the window service of an event's owner listens: the local socket named after the event
// and the active system root, in the root's kernel folder.
QString serviceSocketPath(const QString &eventName = QLatin1String(kTestEvent))
{
    return SystemRoot::path() + QStringLiteral("/kernel/") + socketName(eventName);
}

// Where older programs had it: the temporary folder that all users share.
QString oldServiceSocketPath(const QString &eventName = QLatin1String(kTestEvent))
{
    return QDir::tempPath() + QLatin1Char('/') + socketName(eventName);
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

int modeOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

bool setMode(const QString &path, int mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}

QString eventLockFile(const QString &root)
{
    const QStringList files = QDir(root + QStringLiteral("/kernel"))
                                  .entryList({QStringLiteral("event-Global_*_TEST-*.lock")}, QDir::Files);
    return files.size() == 1 ? root + QStringLiteral("/kernel/") + files.first() : QString();
}

// A process of another local user (nobody), for the cases where another user interferes: the
// tests run as root for them.
class Intruder {
public:
    explicit Intruder(const QStringList &args)
    {
        m_process.start(QStringLiteral("setpriv"), QStringList{QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                                                               QStringLiteral("--clear-groups"), QStringLiteral(FW_INTRUDER)}
                                                       + args);
    }
    ~Intruder()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    // Its first line ("ready", "refused", an answer).
    QString firstLine()
    {
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(20000))
                return QStringLiteral("no answer: ") + QString::fromUtf8(m_process.readAllStandardError());
        }
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }
    // What it printed since, once its input is closed and it has ended.
    QString rest()
    {
        m_process.closeWriteChannel();
        m_process.waitForFinished(10000);
        return QString::fromUtf8(m_process.readAllStandardOutput()).trimmed();
    }

private:
    QProcess m_process;
};

uid_t nobodyUid()
{
    const passwd *pw = ::getpwnam("nobody");
    return pw ? pw->pw_uid : uid_t(-1);
}

// A listening socket of this user at `path`; -1 if it cannot be made. Closed, it is a stale one.
int listenAt(const QString &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un addr = socketAddress(path);
    if (fd >= 0 && (::bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof(addr)) != 0 || ::listen(fd, 4) != 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

void TestSingleInstance::startInstance(QProcess &p, const QString &title, bool asOwner)
{
    if (asOwner) {
        p.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=daemon"), QStringLiteral("--regid=daemon"),
                                            QStringLiteral("--clear-groups"), QStringLiteral(FW_INSTANCE), title});
    } else {
        p.start(QStringLiteral(FW_INSTANCE), {title});
    }
}

QString TestSingleInstance::startFirst(QProcess &p, const QString &title, bool asOwner)
{
    startInstance(p, title, asOwner);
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

QString TestSingleInstance::runSecond(const QString &title, bool asOwner)
{
    QProcess second;
    startInstance(second, title, asOwner);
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

void TestSingleInstance::kernelFolderIsTheOwners()
{
    // The event's lock file and the window service's socket live in a folder no other user can
    // enter, and the lock file is the owner's alone. A folder and file an older program left
    // open to others are closed.
    TestMachine m;
    const QString kernel = m.root() + QStringLiteral("/kernel");
    EventHandle e = CreateEventW(nullptr, 1, 0, L"Global\\{643DB089-ABE2-48F3-B23F-197D8397BBEC}_TEST");
    QVERIFY(e);
    QCOMPARE(modeOf(kernel), 0700);
    const QString lockFile = eventLockFile(m.root());
    QVERIFY(!lockFile.isEmpty());
    QCOMPARE(modeOf(lockFile), 0600);
    QVERIFY(QFileInfo(serviceSocketPath()).exists());
    CloseHandle(e);

    QVERIFY(setMode(kernel, 0755));
    QVERIFY(setMode(lockFile, 0644));
    e = CreateEventW(nullptr, 1, 0, L"Global\\{643DB089-ABE2-48F3-B23F-197D8397BBEC}_TEST");
    QCOMPARE(GetLastError(), ERROR_SUCCESS);
    QCOMPARE(modeOf(kernel), 0700);
    QCOMPARE(modeOf(eventLockFile(m.root())), 0600);
    CloseHandle(e);
}

void TestSingleInstance::anotherUserChangesNothing_data()
{
    QTest::addColumn<QString>("interference");
    QTest::newRow("shared lock on an older program's lock file") << "lock";
    QTest::newRow("listener at the service's old name") << "old socket";
    QTest::newRow("listener at the service's name") << "socket";
}

void TestSingleInstance::anotherUserChangesNothing()
{
    // Whatever another local user (nobody) does with what they can reach, the owner's (daemon's)
    // first start shows its window, and a second start brings that window, not theirs, to the
    // front.
    QFETCH(QString, interference);
    if (::geteuid() != 0)
        QSKIP("needs root, to act as two other users");
    TestMachine m;
    if (interference == QLatin1String("lock")) {
        // The layout an older program made: kernel folder and lock file open to all.
        QVERIFY(CloseHandle(CreateEventW(nullptr, 1, 0, L"Global\\{643DB089-ABE2-48F3-B23F-197D8397BBEC}_TEST")));
        QVERIFY(!eventLockFile(m.root()).isEmpty());
        QVERIFY(setMode(m.root() + QStringLiteral("/kernel"), 0755));
        QVERIFY(setMode(eventLockFile(m.root()), 0644));
    }
    // The machine is daemon's, and open to others as roots were made before.
    QCOMPARE(QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("daemon:daemon"), m.root()}), 0);
    QVERIFY(setMode(m.root(), 0755));
    std::unique_ptr<Intruder> intruder;
    QTemporaryDir intruderHome;
    if (interference == QLatin1String("lock")) {
        intruder.reset(new Intruder({QStringLiteral("lock"), eventLockFile(m.root())}));
    } else if (interference == QLatin1String("old socket")) {
        intruder.reset(new Intruder({QStringLiteral("serve"), oldServiceSocketPath()}));
    } else {
        // Their listener, later put where the owner's service listens (only root could put it
        // there; what is tested is that a start checks who it talks to).
        QVERIFY(setMode(intruderHome.path(), 0755));
        const QString own = intruderHome.path() + QStringLiteral("/own");
        QVERIFY(QDir().mkpath(own));
        QCOMPARE(::chown(QFile::encodeName(own).constData(), nobodyUid(), gid_t(-1)), 0);
        intruder.reset(new Intruder({QStringLiteral("serve"), own + QStringLiteral("/s"), oldServiceSocketPath()}));
    }
    QCOMPARE(intruder->firstLine(), QStringLiteral("ready"));

    QProcess first;
    QCOMPARE(startFirst(first, QStringLiteral("Fixwright"), true), QStringLiteral("first"));
    if (interference == QLatin1String("socket")) {
        QVERIFY(::rename(QFile::encodeName(intruderHome.path() + QStringLiteral("/own/s")).constData(),
                         QFile::encodeName(serviceSocketPath()).constData()) == 0);
        QCOMPARE(runSecond(QStringLiteral("Fixwright"), true), QStringLiteral("second found=0 activated=0"));
    } else {
        QCOMPARE(runSecond(QStringLiteral("Fixwright"), true), QStringLiteral("second found=1 activated=1"));
        QVERIFY(m.journal().contains(QStringLiteral("SetForegroundWindow\tFixwright\t") + QString::number(first.processId())));
    }
    QCOMPARE(intruder->rest(), QString());          // never asked
    if (interference == QLatin1String("old socket"))
        QVERIFY(QFileInfo(oldServiceSocketPath()).exists());   // theirs, left alone
    first.kill();
    first.waitForFinished(5000);
}

void TestSingleInstance::anotherUserIsNotServed()
{
    // Should another user reach the owner's window service (a kernel folder opened up by hand),
    // the service drops them without an answer and without acting.
    if (::geteuid() != 0)
        QSKIP("needs root, to act as another user");
    TestMachine m;
    QProcess first;
    QCOMPARE(startFirst(first, QStringLiteral("Fixwright")), QStringLiteral("first"));
    QVERIFY(setMode(m.root(), 0755));
    QVERIFY(setMode(m.root() + QStringLiteral("/kernel"), 0711));
    QVERIFY(setMode(serviceSocketPath(), 0777));
    {
        Intruder find({QStringLiteral("ask"), serviceSocketPath(), QStringLiteral("find\t-\t-")});
        QCOMPARE(find.firstLine(), QStringLiteral("closed"));
    }
    {
        Intruder activate({QStringLiteral("ask"), serviceSocketPath(), QStringLiteral("activate\t1\tSetForegroundWindow")});
        QCOMPARE(activate.firstLine(), QStringLiteral("closed"));
    }
    QVERIFY(m.journal().isEmpty());
    first.kill();
    first.waitForFinished(5000);
}

void TestSingleInstance::staleSocketsInTheSharedFolderGo()
{
    // Older programs left a socket in the shared temporary folder for every owner that was
    // killed. A new owner removes those of its user that nobody listens on; live ones, other
    // users' and other names stay.
    TestMachine m;
    QTemporaryDir names;            // for names no other run uses
    const auto oldName = [&names](const QString &what) {
        return QDir::tempPath() + QStringLiteral("/fw-")
               + QString::fromLatin1(QCryptographicHash::hash((names.path() + what).toUtf8(), QCryptographicHash::Sha1)
                                         .toHex()
                                         .left(24));
    };
    const QString stale = oldName(QStringLiteral("stale"));
    const QString live = oldName(QStringLiteral("live"));
    const QString otherName = QDir::tempPath() + QStringLiteral("/fw-") + QFileInfo(names.path()).fileName();
    const int staleFd = listenAt(stale);
    QVERIFY(staleFd >= 0);
    ::close(staleFd);
    const int liveFd = listenAt(live);
    QVERIFY(liveFd >= 0);
    const int otherFd = listenAt(otherName);
    QVERIFY(otherFd >= 0);
    ::close(otherFd);
    std::unique_ptr<Intruder> theirs;
    const QString theirStale = oldName(QStringLiteral("theirs"));
    if (::geteuid() == 0) {
        theirs.reset(new Intruder({QStringLiteral("serve"), theirStale}));
        QCOMPARE(theirs->firstLine(), QStringLiteral("ready"));
        theirs.reset();             // ended: its socket is stale
        QVERIFY(QFileInfo(theirStale).exists());
    }

    QProcess first;
    QCOMPARE(startFirst(first, QStringLiteral("Fixwright")), QStringLiteral("first"));
    const bool staleLeft = QFileInfo(stale).exists() || QFileInfo(stale).isSymLink();
    const bool liveLeft = QFileInfo(live).exists();
    const bool otherLeft = QFileInfo(otherName).exists();
    const bool theirsLeft = QFileInfo(theirStale).exists();
    ::close(liveFd);
    for (const QString &f : {stale, live, otherName, theirStale})
        QFile::remove(f);
    first.kill();
    first.waitForFinished(5000);
    QVERIFY(!staleLeft);
    QVERIFY(liveLeft);
    QVERIFY(otherLeft);
    if (::geteuid() == 0)
        QVERIFY(theirsLeft);
}

QTEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
