#include "platform/singleinstance.h"
#include "platform/logging.h"

#include "platform/systemroot.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cwchar>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

class WindowService;

struct KernelObject {
    QString name;
    QString socketPath;           // the window service's socket, in the kernel folder
    int fd = -1;                  // the creator's locked file
    WindowService *service = nullptr;
};

namespace {

const char kWindowClass[] = "Qt5QWindowIcon";
const char kToolClass[] = "Qt5QWindowToolSaveBits";
const int kConnectMs = 1000;
const int kAnswerMs = 2000;
const int kMaxAnswer = 256;

// Opens the machine's kernel folder (made when missing): a folder, never a link, of this user and
// closed to everyone else, so that no other user can open an event's lock file, hold it or reach
// a window service. A folder of ours that an older program left open to others is closed.
// -1 for anything else: another user's folder is never trusted.
int openKernelFolder(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0700) != 0 && errno == ENOENT) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        ::mkdir(name.constData(), 0700);
    }
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()
        || ((st.st_mode & 077) && ::fchmod(fd, 0700) != 0)) {
        if (fd >= 0) {
            qCWarning(lcPlatform, "kernel objects: %s is not this user's own folder", name.constData());
            ::close(fd);
        }
        return -1;
    }
    return fd;
}

// An event's lock file counts only if no other user can have opened it: a regular file of this
// user, with one name, that only its owner may open. One that an older program made readable by
// everyone may be held by anyone.
bool trustedLockFile(const struct stat &st)
{
    return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0 && st.st_nlink == 1;
}

// Whether some open file description holds the lock of `fd`'s file. Only tests the lock: taking
// it, even for a moment, would make a concurrent CreateEventW see the name as taken.
bool lockHeld(int fd)
{
    struct flock probe;
    std::memset(&probe, 0, sizeof(probe));
    probe.l_type = F_RDLCK;
    probe.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

// Opens (creating) the lock file `name` in the kernel folder. A lock file that is not trusted is
// replaced by a new one, so a lock that someone else holds on it counts for nothing. Removing
// one goes under the folder's guard file (made by this user for this user alone, so only our own
// processes hold it): between looking at the name and removing it, no other process can put a
// new file of ours there. -1 for a link (never followed) or anything but a file.
int openEventFile(int kernelFd, const QByteArray &name)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        const int fd = ::openat(kernelFd, name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        if (fd < 0)
            return -1;
        struct stat st;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return -1;
        }
        if (trustedLockFile(st))
            return fd;
        ::close(fd);
        const int guard = ::openat(kernelFd, ".guard", O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        struct stat gs;
        if (guard < 0 || ::fstat(guard, &gs) != 0 || !trustedLockFile(gs)) {
            if (guard >= 0)
                ::close(guard);
            return -1;
        }
        while (::flock(guard, LOCK_EX) != 0 && errno == EINTR) {
        }
        if (::fstatat(kernelFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)
            && !trustedLockFile(st)) {
            qCInfo(lcPlatform, "kernel objects: replacing %s, which others could open", name.constData());
            ::unlinkat(kernelFd, name.constData(), 0);
        }
        ::close(guard);
    }
    return -1;
}

QString lockFileName(const QString &name)
{
    QString safe;
    for (const QChar c : name) {
        const bool ok = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
                        || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-')
                        || c == QLatin1Char('_') || c == QLatin1Char('{') || c == QLatin1Char('}');
        safe += ok ? c : QLatin1Char('_');
    }
    const QByteArray hash = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1).toHex().left(8);
    return QStringLiteral("event-") + safe.left(80) + QLatin1Char('-') + QString::fromLatin1(hash)
           + QStringLiteral(".lock");
}

// The window service's socket lives in the kernel folder, the user's own. Its name is kept
// short, and it is always reached through the folder's descriptor ("/proc/self/fd/N/name"), so
// the root's path may be longer than a socket address holds.
QString socketNameFor(const QString &root, const QString &name)
{
    const QByteArray key = (root + QLatin1Char('\n') + name).toUtf8();
    return QStringLiteral("fw-") + QString::fromLatin1(
               QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex().left(24));
}

QString socketPathFor(const QString &root, const QString &name)
{
    return root + QStringLiteral("/kernel/") + socketNameFor(root, name);
}

// The address of `name` in the folder open as `dirFd`.
bool socketAddress(int dirFd, const QString &name, sockaddr_un *addr)
{
    const QByteArray path = "/proc/self/fd/" + QByteArray::number(dirFd) + '/' + QFile::encodeName(name);
    std::memset(addr, 0, sizeof(*addr));
    addr->sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof(addr->sun_path))
        return false;
    std::memcpy(addr->sun_path, path.constData(), size_t(path.size()));
    return true;
}

// The peer of a connected local socket runs as this user.
bool peerIsThisUser(int fd)
{
    struct ucred cred;
    socklen_t len = sizeof(cred);
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof(cred)
           && cred.uid == ::geteuid();
}

// A connected socket to the window service at `socketPath`, or -1: the folder must be this
// user's own and the listener this user's process.
int connectService(const QString &socketPath, int waitMs)
{
    const int dirFd = openKernelFolder(QFileInfo(socketPath).absolutePath());
    if (dirFd < 0)
        return -1;
    sockaddr_un addr;
    int fd = -1;
    if (socketAddress(dirFd, QFileInfo(socketPath).fileName(), &addr))
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
        // A listener whose backlog is full is waited for this long at most.
        const struct timeval limit{waitMs / 1000, (waitMs % 1000) * 1000};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
        int rc;
        while ((rc = ::connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof(addr))) != 0 && errno == EINTR) {
        }
        if (rc != 0 || !peerIsThisUser(fd)) {
            ::close(fd);
            fd = -1;
        }
    }
    ::close(dirFd);
    return fd;
}

// Window services of older programs listened in the temporary folder that all users share, as
// "fw-" and 24 hex digits. Those of ours that no process listens on any more (their owners
// were killed) are removed, once per process; others' and live ones stay.
void removeOldSharedSockets()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const QString tmp = QDir::tempPath();
        const int dirFd = ::open(QFile::encodeName(tmp).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd < 0)
            return;
        static const QRegularExpression oldName(QStringLiteral("^fw-[0-9a-f]{24}$"));
        const QStringList names = QDir(tmp).entryList({QStringLiteral("fw-*")}, QDir::System | QDir::Hidden);
        for (const QString &name : names) {
            const QByteArray local = QFile::encodeName(name);
            struct stat st;
            sockaddr_un addr;
            if (!oldName.match(name).hasMatch()
                || ::fstatat(dirFd, local.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISSOCK(st.st_mode)
                || st.st_uid != ::geteuid() || !socketAddress(dirFd, name, &addr))
                continue;
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (fd < 0)
                break;
            // Refused: nobody listens. A live listener accepts or is busy (EAGAIN).
            if (::connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof(addr)) != 0 && errno == ECONNREFUSED)
                ::unlinkat(dirFd, local.constData(), 0);
            ::close(fd);
        }
        ::close(dirFd);
    });
}

QString encodeField(const QString *s)
{
    return s ? QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(*s)) : QStringLiteral("-");
}

bool decodeField(const QString &f, QString *out)
{
    if (!f.startsWith(QLatin1Char('=')))
        return false;
    *out = QUrl::fromPercentEncoding(f.mid(1).toLatin1());
    return true;
}

QString windowClass(const QWindow *w)
{
    const Qt::WindowType t = w->type();
    return QLatin1String(t == Qt::Window || t == Qt::Dialog ? kWindowClass : kToolClass);
}

// GUI thread only.
QWindow *findLocalWindow(const QString *cls, const QString *title)
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return nullptr;
    const QWindowList windows = QGuiApplication::topLevelWindows();
    for (QWindow *w : windows) {
        if (cls && windowClass(w).compare(*cls, Qt::CaseInsensitive) != 0)
            continue;
        if (title && w->title().compare(*title, Qt::CaseInsensitive) != 0)
            continue;
        return w;
    }
    return nullptr;
}

// GUI thread only.
bool activateLocalWindow(quint64 id, const QString &call)
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return false;
    const QWindowList windows = QGuiApplication::topLevelWindows();
    for (QWindow *w : windows) {
        if (quint64(quintptr(w)) != id)
            continue;
        if (w->windowStates() & Qt::WindowMinimized)
            w->setWindowStates(w->windowStates() & ~Qt::WindowMinimized);
        if (!w->isVisible())
            w->show();
        w->raise();
        w->requestActivate();
        SystemRoot::journal(call, {w->title(), QString::number(QCoreApplication::applicationPid())});
        return true;
    }
    return false;
}

bool onApplicationThread()
{
    QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

struct Owned {
    QMutex mutex;
    std::vector<KernelObject *> events;     // events this process created
};

Owned &owned()
{
    static Owned *o = new Owned;
    return *o;
}

} // namespace

// Answers window queries for this process over a QLocalServer on a thread of its own, so the
// answer never depends on who else is busy; the window work itself is posted to the GUI
// thread.
//
// Only processes of this user reach the socket (it lives in the user's own kernel folder, and a
// peer of another user is dropped at once), but any of them may connect, so a connection
// carries one request of bounded length and is closed after its answer or after a short while;
// the number of connections and of requests waiting for the GUI thread is capped. Nobody can make the owner buffer without
// bound, run out of descriptors or queue unbounded work on its GUI thread.
class WindowService {
public:
    explicit WindowService(const QString &socketPath) : m_socketPath(socketPath) {}

    void start()
    {
        // Decided here, where reading the application object is safe: the service thread never
        // looks at it, it only posts to it.
        m_app = QCoreApplication::instance();
        m_thread = new QThread;
        m_thread->setObjectName(QStringLiteral("fw-window-service"));
        m_context = new QObject;
        m_link->context = m_context;
        // Listening here lets another process connect as soon as this returns, without waiting
        // for the thread to come up: its connection waits in the backlog. The server and its
        // socket notifier then move to the thread with their parent.
        listen();
        m_context->moveToThread(m_thread);
        m_thread->start();
    }

    // Requests still queued for the GUI thread are dropped: they neither act nor answer.
    void stop()
    {
        if (!m_thread)
            return;
        {
            QMutexLocker lock(&m_link->mutex);
            m_link->context = nullptr;
        }
        QMetaObject::invokeMethod(m_context, [this] { delete m_server; m_server = nullptr; },
                                  Qt::BlockingQueuedConnection);
        m_thread->quit();
        m_thread->wait();
        delete m_context;
        delete m_thread;
        m_context = nullptr;
        m_thread = nullptr;
        // The server removed its socket through the folder's descriptor: only now may it go.
        if (m_dirFd >= 0)
            ::close(m_dirFd);
        m_dirFd = -1;
    }

private:
    // What the GUI thread's part of a request shares with the service, which may be gone when
    // that part runs.
    struct Link {
        QMutex mutex;
        QObject *context = nullptr;   // null once the service stops
        int queued = 0;               // requests posted to the GUI thread and not yet run
    };

    static const int kMaxClients = 16;
    static const int kMaxRequest = 64 * 1024;
    static const int kConnectionMs = 5000;

    void listen()
    {
        m_server = new QLocalServer(m_context);
        const QString name = QFileInfo(m_socketPath).fileName();
        const auto failed = [this](const char *why) {
            qCWarning(lcPlatform, "window service: cannot listen on %s: %s", qPrintable(m_socketPath), why);
        };
        m_dirFd = openKernelFolder(QFileInfo(m_socketPath).absolutePath());
        sockaddr_un addr;
        if (m_dirFd < 0 || !socketAddress(m_dirFd, name, &addr))
            return failed("no folder of this user's own");
        // The name is ours while we hold the event's lock: a socket file left behind by a
        // killed owner is stale.
        ::unlinkat(m_dirFd, QFile::encodeName(name).constData(), 0);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return failed(std::strerror(errno));
        // The server takes the socket and, when it closes, removes its file by the address
        // bound, which holds the folder's descriptor: kept open until then.
        if (::bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof(addr)) != 0 || ::listen(fd, 50) != 0) {
            failed(std::strerror(errno));
            ::close(fd);
            return;
        }
        if (!m_server->listen(fd)) {
            ::close(fd);
            return failed(qPrintable(m_server->errorString()));
        }
        QObject::connect(m_server, &QLocalServer::newConnection, m_context, [this] {
            while (QLocalSocket *s = m_server->nextPendingConnection())
                accept(s);
        });
    }

    void accept(QLocalSocket *s)
    {
        if (m_clients >= kMaxClients || !peerIsThisUser(int(s->socketDescriptor()))) {
            s->abort();
            s->deleteLater();
            return;
        }
        ++m_clients;
        QObject::connect(s, &QObject::destroyed, m_context, [this] { --m_clients; });
        // Past the limit the socket stops reading, so a line without end waits here, not in
        // memory, until it is dropped.
        s->setReadBufferSize(kMaxRequest);
        QObject::connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
        QTimer::singleShot(kConnectionMs, s, [s] { drop(s); });
        QObject::connect(s, &QLocalSocket::readyRead, s, [this, s] { serve(s); });
    }

    static void drop(QLocalSocket *s)
    {
        s->abort();
        s->deleteLater();
    }

    static void answer(QLocalSocket *s, const QByteArray &text)
    {
        s->write(text);
        s->disconnectFromServer();      // after the answer is out
    }

    void serve(QLocalSocket *s)
    {
        if (!s->canReadLine()) {
            if (s->bytesAvailable() >= kMaxRequest)
                drop(s);
            return;
        }
        // One request per connection: what follows it is never read.
        QObject::disconnect(s, &QLocalSocket::readyRead, nullptr, nullptr);
        const QString line = QString::fromUtf8(s->readLine(kMaxRequest)).trimmed();
        const QStringList f = line.split(QLatin1Char('\t'));
        const bool find = f.size() == 3 && f.at(0) == QLatin1String("find");
        const bool activate = f.size() == 3 && f.at(0) == QLatin1String("activate");
        const QByteArray refused = f.at(0) == QLatin1String("find") ? "none\n" : "fail\n";
        if (!find && !activate) {
            answer(s, refused);
            return;
        }
        const std::shared_ptr<Link> link = m_link;
        {
            QMutexLocker lock(&link->mutex);
            if (link->queued >= kMaxClients) {
                lock.unlock();
                answer(s, refused);
                return;
            }
            ++link->queued;
        }
        const QPointer<QLocalSocket> sock(s);
        // Runs on the GUI thread; its answer goes back to the service thread.
        auto onGuiThread = [link, sock](const std::function<QByteArray()> &work) {
            {
                QMutexLocker lock(&link->mutex);
                --link->queued;
                if (!link->context)
                    return;
            }
            const QByteArray text = work();
            QMutexLocker lock(&link->mutex);
            if (link->context) {
                QMetaObject::invokeMethod(link->context, [sock, text] {
                    if (sock)
                        answer(sock, text);
                });
            }
        };
        if (find) {
            QString cls;
            QString title;
            const bool hasCls = decodeField(f.at(1), &cls);
            const bool hasTitle = decodeField(f.at(2), &title);
            QMetaObject::invokeMethod(m_app, [=] {
                onGuiThread([&] {
                    QWindow *w = findLocalWindow(hasCls ? &cls : nullptr, hasTitle ? &title : nullptr);
                    return w ? "window\t" + QByteArray::number(quint64(quintptr(w))) + '\t'
                                   + QByteArray::number(QCoreApplication::applicationPid()) + '\n'
                             : QByteArray("none\n");
                });
            });
        } else {
            const quint64 id = f.at(1).toULongLong();
            const QString call = f.at(2);
            QMetaObject::invokeMethod(m_app, [=] {
                onGuiThread([&] { return activateLocalWindow(id, call) ? QByteArray("ok\n") : QByteArray("fail\n"); });
            });
        }
    }

    QString m_socketPath;
    int m_dirFd = -1;                   // the kernel folder, while the server listens in it
    QCoreApplication *m_app = nullptr;
    QThread *m_thread = nullptr;
    QObject *m_context = nullptr;
    QLocalServer *m_server = nullptr;
    int m_clients = 0;                  // service thread only
    const std::shared_ptr<Link> m_link = std::make_shared<Link>();
};

namespace {

// Window services wait for the application object: it runs their answers. They stop when its
// event loop ends (or, without one, as it is destroyed): a window closed for good is not
// brought back by a late request, and the service thread never outlives the object it posts to.
bool servicesStopped = false;       // under owned().mutex

void stopServices()
{
    std::vector<WindowService *> services;
    {
        Owned &o = owned();
        QMutexLocker lock(&o.mutex);
        servicesStopped = true;
        for (KernelObject *k : o.events) {
            if (k->service)
                services.push_back(k->service);
            k->service = nullptr;
        }
    }
    for (WindowService *service : services) {
        service->stop();
        delete service;
    }
}

void startPendingServices()
{
    static QCoreApplication *hooked = nullptr;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    Owned &o = owned();
    QMutexLocker lock(&o.mutex);
    if (app != hooked) {
        // A new application object (this runs from its constructor): serve it until it goes.
        hooked = app;
        servicesStopped = false;
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, stopServices, Qt::DirectConnection);
        qAddPostRoutine([] {
            stopServices();
            QMutexLocker l(&owned().mutex);
            hooked = nullptr;
        });
    }
    if (servicesStopped)
        return;
    for (KernelObject *k : o.events) {
        if (!k->service) {
            k->service = new WindowService(k->socketPath);
            k->service->start();
        }
    }
}

void registerOwner(KernelObject *k)
{
    static std::once_flag once;
    {
        Owned &o = owned();
        QMutexLocker lock(&o.mutex);
        o.events.push_back(k);
    }
    bool first = false;
    std::call_once(once, [&first] { first = true; });
    if (first)
        qAddPreRoutine(startPendingServices);     // runs now too when the application exists
    else if (QCoreApplication::instance())
        startPendingServices();
}

struct WindowRef {
    QString socketPath;           // empty: the foreground placeholder
    quint64 id = 0;
    quint32 pid = 0;
    bool local = false;
};

struct WindowTable {
    QMutex mutex;
    std::vector<WindowRef> refs;
};

WindowTable &windowTable()
{
    static WindowTable *t = new WindowTable;
    return *t;
}

HWND addWindow(const WindowRef &ref)
{
    WindowTable &t = windowTable();
    QMutexLocker lock(&t.mutex);
    t.refs.push_back(ref);
    return reinterpret_cast<HWND>(quintptr(t.refs.size()));
}

bool lookupWindow(HWND h, WindowRef *out)
{
    WindowTable &t = windowTable();
    QMutexLocker lock(&t.mutex);
    const quintptr i = quintptr(h);
    if (i == 0 || i > t.refs.size())
        return false;
    *out = t.refs[i - 1];
    return true;
}

// One request, one answer line. The whole exchange after connecting has one time limit and
// the answer a size limit, so an owner that trickles or floods cannot hold the caller.
QByteArray ask(const QString &socketPath, const QByteArray &request)
{
    const int fd = connectService(socketPath, kConnectMs);
    QLocalSocket sock;
    if (fd < 0 || !sock.setSocketDescriptor(fd)) {
        if (fd >= 0)
            ::close(fd);
        return QByteArray();
    }
    const QDeadlineTimer deadline(kAnswerMs);
    sock.write(request);
    while (sock.bytesToWrite() > 0) {
        if (deadline.hasExpired() || !sock.waitForBytesWritten(int(deadline.remainingTime())))
            return QByteArray();
    }
    while (!sock.canReadLine()) {
        if (sock.bytesAvailable() > kMaxAnswer || deadline.hasExpired()
            || !sock.waitForReadyRead(int(deadline.remainingTime())))
            return QByteArray();
    }
    return sock.readLine(kMaxAnswer).trimmed();
}

// The name of the event whose lock file is `file` in the kernel folder, when its lock is held
// and the file is trusted; empty otherwise.
QString heldEventName(int kernelFd, const QString &file)
{
    const int fd = ::openat(kernelFd, QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return QString();
    struct stat st;
    char buf[1024];
    ssize_t n = -1;
    if (::fstat(fd, &st) == 0 && trustedLockFile(st) && lockHeld(fd))
        n = ::pread(fd, buf, sizeof(buf), 0);
    ::close(fd);
    return n > 0 ? QString::fromUtf8(buf, int(n)) : QString();
}

QString fromWide(const wchar_t *s)
{
    return QString::fromWCharArray(s, int(std::wcslen(s)));
}

bool activate(HWND window, const QString &call)
{
    if (SystemRoot::fault(call))
        return false;
    WindowRef ref;
    if (!lookupWindow(window, &ref))
        return false;
    if (ref.socketPath.isEmpty())
        return true;
    if (ref.local && onApplicationThread())
        return activateLocalWindow(ref.id, call);
    return ask(ref.socketPath, "activate\t" + QByteArray::number(ref.id) + '\t' + call.toUtf8() + '\n')
           == "ok";
}

} // namespace

EventHandle CreateEventW(const void *, int, int, const wchar_t *name)
{
    if (SystemRoot::fault(QStringLiteral("CreateEvent"))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    auto *k = new KernelObject;
    SetLastError(ERROR_SUCCESS);
    if (!name || !*name)
        return k;
    k->name = fromWide(name);
    const QString root = SystemRoot::path();
    const QString lockFile = root + QStringLiteral("/kernel/") + lockFileName(k->name);
    const int kernelFd = openKernelFolder(root + QStringLiteral("/kernel"));
    // Never through a link: the file is written and cut to size below.
    const int fd = kernelFd >= 0 ? openEventFile(kernelFd, QFile::encodeName(lockFileName(k->name))) : -1;
    if (kernelFd >= 0)
        ::close(kernelFd);
    if (fd < 0) {
        delete k;
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    // An open-file-description lock: like flock it belongs to this open file and the kernel
    // drops it when the process ends, and unlike flock it can be tested without being taken.
    struct flock lock;
    std::memset(&lock, 0, sizeof(lock));
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        ::close(fd);
        SetLastError(ERROR_ALREADY_EXISTS);
        return k;
    }
    // The name inside lets FindWindowW reach the owner's window service. Written over the old
    // text (the same name) before cutting, so a reader never sees the file empty.
    const QByteArray text = k->name.toUtf8();
    if (::pwrite(fd, text.constData(), size_t(text.size()), 0) != text.size() || ::ftruncate(fd, text.size()) != 0)
        qCWarning(lcPlatform, "CreateEvent: cannot record the event name in %s", qPrintable(lockFile));
    k->fd = fd;
    k->socketPath = socketPathFor(root, k->name);
    removeOldSharedSockets();
    registerOwner(k);
    SetLastError(ERROR_SUCCESS);
    return k;
}

int CloseHandle(EventHandle handle)
{
    if (!handle) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    WindowService *service = nullptr;
    {
        Owned &o = owned();
        QMutexLocker lock(&o.mutex);
        for (auto it = o.events.begin(); it != o.events.end(); ++it) {
            if (*it == handle) {
                o.events.erase(it);
                break;
            }
        }
        service = handle->service;
        handle->service = nullptr;
    }
    if (service) {
        service->stop();
        delete service;
    }
    if (handle->fd >= 0)
        ::close(handle->fd);
    delete handle;
    SetLastError(ERROR_SUCCESS);
    return 1;
}

HWND FindWindowW(const wchar_t *className, const wchar_t *windowName)
{
    QString cls;
    QString title;
    if (className)
        cls = fromWide(className);
    if (windowName)
        title = fromWide(windowName);
    const QString *clsp = className ? &cls : nullptr;
    const QString *titlep = windowName ? &title : nullptr;

    QStringList ownSockets;
    {
        Owned &o = owned();
        QMutexLocker lock(&o.mutex);
        for (const KernelObject *k : o.events)
            ownSockets << k->socketPath;
    }
    if (!ownSockets.isEmpty() && onApplicationThread()) {
        if (QWindow *w = findLocalWindow(clsp, titlep)) {
            WindowRef ref{ownSockets.first(), quint64(quintptr(w)), quint32(QCoreApplication::applicationPid()), true};
            return addWindow(ref);
        }
    }

    const QString root = SystemRoot::path();
    const QString kernel = root + QStringLiteral("/kernel");
    const int kernelFd = openKernelFolder(kernel);
    if (kernelFd < 0)
        return nullptr;
    const QStringList files = QDir(kernel).entryList({QStringLiteral("event-*.lock")}, QDir::Files, QDir::Name);
    const QByteArray request = "find\t" + encodeField(clsp).toLatin1() + '\t' + encodeField(titlep).toLatin1() + '\n';
    HWND found = nullptr;
    for (const QString &file : files) {
        const QString name = heldEventName(kernelFd, file);
        if (name.isEmpty())
            continue;
        const QString socket = socketPathFor(root, name);
        if (ownSockets.contains(socket) && onApplicationThread())
            continue;       // answered above
        const QList<QByteArray> answer = ask(socket, request).split('\t');
        if (answer.size() == 3 && answer.at(0) == "window") {
            WindowRef ref{socket, answer.at(1).toULongLong(), answer.at(2).toUInt(), ownSockets.contains(socket)};
            found = addWindow(ref);
            break;
        }
    }
    ::close(kernelFd);
    return found;
}

HWND GetForegroundWindow()
{
    static HWND placeholder = addWindow(WindowRef());
    return placeholder;
}

std::uint32_t GetWindowThreadProcessId(HWND window, std::uint32_t *processId)
{
    WindowRef ref;
    if (!lookupWindow(window, &ref)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (processId)
        *processId = ref.pid;
    return ref.socketPath.isEmpty() ? 1 : 2;
}

std::uint32_t GetCurrentThreadId()
{
    return std::uint32_t(::gettid());
}

int AttachThreadInput(std::uint32_t, std::uint32_t, int)
{
    return 1;
}

int SetForegroundWindow(HWND window)
{
    return activate(window, QStringLiteral("SetForegroundWindow")) ? 1 : 0;
}

int BringWindowToTop(HWND window)
{
    return activate(window, QStringLiteral("BringWindowToTop")) ? 1 : 0;
}

void SwitchToThisWindow(HWND window, int)
{
    activate(window, QStringLiteral("SwitchToThisWindow"));
}

} // namespace platform
