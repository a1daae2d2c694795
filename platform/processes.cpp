/*
 * Emulates the Windows process and privilege calls on Linux. ProcessSnapshot reads /proc once,
 * when it is built, and skips processes that are zombies or have already ended. It sorts those by
 * id, then appends the emulated processes read from the [Processes] machine settings; first and
 * next walk that fixed list. ProcessHandle::open checks the emulated entries before /proc. The
 * process-wide privilege table, filled through AccessToken::adjustPrivilege, decides whether a
 * process of another user may be opened. Every public call reports its outcome through
 * SetLastError, success included.
 */
#include "platform/processes.h"

#include "platform/systemroot.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QThread>

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace platform {

namespace {

// Settings group of the emulated processes; it is also the prefix of each per-process key, as in
// "Processes/5000001".
const QString kGroup = QStringLiteral("Processes");

// One parsed emulated process: the id and image name, plus the flags that change how open,
// terminate and the snapshot treat it.
struct Emulated {
    std::uint32_t pid = 0;
    QString name;
    bool cannotOpen = false;
    bool needsDebugPrivilege = false;
    bool cannotTerminate = false;
    bool otherUser = false;
};

// Turns one settings entry into an Emulated. Example: key "5000002" with value "firefox.exe,
// needs-debug-privilege" gives pid 5000002, name "firefox.exe" and needsDebugPrivilege set. Flags
// are matched without regard to case, and unknown flags are ignored. `out` is written only when
// the entry is accepted.
bool parseEmulated(const QString &key, const QVariant &value, Emulated *out)
{
    bool ok = false;
    const uint pid = key.toUInt(&ok);
    // A key that is not a number, or is 0, is not a process.
    if (!ok || pid == 0)
        return false;
    // The value may arrive already split into a string list or as one comma-separated string; both
    // forms end up as the same trimmed parts.
    QStringList parts = value.type() == QVariant::StringList ? value.toStringList()
                                                               : value.toString().split(QLatin1Char(','));
    for (QString &p : parts)
        p = p.trimmed();
    // A missing or blank name rejects the whole entry, so its flags are never read.
    if (parts.isEmpty() || parts.first().isEmpty())
        return false;
    out->pid = pid;
    out->name = parts.first();
    for (int k = 1; k < parts.size(); ++k) {
        const QString flag = parts.at(k).toLower();
        if (flag == QLatin1String("cannot-open"))
            out->cannotOpen = true;
        else if (flag == QLatin1String("needs-debug-privilege"))
            out->needsDebugPrivilege = true;
        else if (flag == QLatin1String("cannot-terminate"))
            out->cannotTerminate = true;
        else if (flag == QLatin1String("other-user"))
            out->otherUser = true;
    }
    return true;
}

// Every valid emulated entry, in increasing pid order, so the snapshot lists them in a stable
// order.
QVector<Emulated> emulatedProcesses()
{
    QVector<Emulated> list;
    const QStringList keys = SystemRoot::machineKeys(kGroup);
    for (const QString &key : keys) {
        Emulated e;
        if (parseEmulated(key, SystemRoot::machineValue(kGroup + QLatin1Char('/') + key), &e))
            list << e;
    }
    std::sort(list.begin(), list.end(), [](const Emulated &a, const Emulated &b) { return a.pid < b.pid; });
    return list;
}

// Reads only the one key for `pid`, without scanning the group; a missing key gives an invalid
// QVariant and so false.
bool findEmulated(std::uint32_t pid, Emulated *out)
{
    const QVariant v = SystemRoot::machineValue(kGroup + QLatin1Char('/') + QString::number(pid));
    return v.isValid() && parseEmulated(QString::number(pid), v, out);
}

// Fields of /proc/<pid>/stat: state and parent id. The name in parentheses may hold anything,
// so the fields are read after its last ')'.
bool readStat(std::uint32_t pid, char *state, std::uint32_t *ppid, QString *comm)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // One read of up to 4096 bytes covers the fields that are needed: the name, the state and the
    // parent id.
    const QByteArray s = f.read(4096);
    const int open = s.indexOf('(');
    const int close = s.lastIndexOf(')');
    // The ") " after the name must be followed by at least one byte, or there is no state field to
    // read.
    if (open < 0 || close < open || close + 2 >= s.size())
        return false;
    if (comm)
        *comm = QString::fromUtf8(s.mid(open + 1, close - open - 1));
    // After ") " the fields are separated by spaces. For "42 (a) b) S 1 ..." the last ')' is the
    // one after "b", so the state is 'S' and the parent id is 1.
    const QList<QByteArray> rest = s.mid(close + 2).split(' ');
    if (rest.size() < 2 || rest.at(0).isEmpty())
        return false;
    *state = rest.at(0).at(0);
    *ppid = rest.at(1).toUInt();
    return true;
}

// Zombie and dead states; wait treats them as ended, and the snapshot leaves them out.
bool isGone(char state)
{
    return state == 'Z' || state == 'X' || state == 'x';
}

// The base name of the executable behind /proc/<pid>/exe. It falls back to the comm name when the
// link cannot be read, for instance for another user's process or a kernel thread.
QString imageName(std::uint32_t pid, const QString &comm)
{
    QByteArray buf(4096, '\0');
    const QByteArray link = QStringLiteral("/proc/%1/exe").arg(pid).toLatin1();
    const ssize_t n = ::readlink(link.constData(), buf.data(), size_t(buf.size()));
    // readlink does not add a terminator, and a result as long as the buffer may be cut short, so
    // only shorter results are used.
    if (n > 0 && n < buf.size()) {
        QString path = QFile::decodeName(buf.left(int(n)));
        // The kernel marks a deleted executable by adding " (deleted)", which is 10 characters
        // long.
        if (path.endsWith(QLatin1String(" (deleted)")))
            path.chop(10);
        const QString base = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
        if (!base.isEmpty())
            return base;
    }
    return comm;
}

// Returns -1 with errno set to ENOSYS when the platform headers do not define the system call, so
// callers fall back to the plain process id.
int pidfdOpen(std::uint32_t pid)
{
#ifdef SYS_pidfd_open
    return int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
#else
    Q_UNUSED(pid)
    errno = ENOSYS;
    return -1;
#endif
}

// Sends SIGKILL through the pidfd, so the signal reaches the process that was opened even if its
// id has since been reused.
int pidfdKill(int pidfd)
{
#ifdef SYS_pidfd_send_signal
    return int(::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0));
#else
    Q_UNUSED(pidfd)
    errno = ENOSYS;
    return -1;
#endif
}

// Privileges enabled in this process.
QMutex privilegeMutex;
// Enabled state per privilege, keyed by the privilege's lowPart, shared by every thread and
// guarded by privilegeMutex. A privilege that was never adjusted counts as disabled.
QHash<std::uint32_t, bool> enabledPrivileges;

struct KnownPrivilege {
    const char *name;
    std::uint32_t luid;
};
// The only privileges known here; LookupPrivilegeValueW and adjustPrivilege accept nothing else.
const KnownPrivilege kPrivileges[] = {
    {"SeTakeOwnershipPrivilege", 9},
    {"SeBackupPrivilege", 17},
    {"SeRestorePrivilege", 18},
    {"SeShutdownPrivilege", 19},
    {"SeDebugPrivilege", 20},
};

bool debugPrivilegeEnabled()
{
    return isPrivilegeEnabled(QStringLiteral("SeDebugPrivilege"));
}

} // namespace

ProcessSnapshot::ProcessSnapshot()
{
    // When the fault switch is on, the snapshot stays invalid and the list empty.
    if (SystemRoot::fault(QStringLiteral("CreateToolhelp32Snapshot"))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return;
    }
    DIR *d = ::opendir("/proc");
    if (!d) {
        SetLastError(ERROR_ACCESS_DENIED);
        return;
    }
    while (struct dirent *e = ::readdir(d)) {
        bool ok = false;
        // Only the numeric entries of /proc are processes; entries such as "self" fail the
        // conversion.
        const uint pid = QByteArray(e->d_name).toUInt(&ok);
        if (!ok || pid == 0)
            continue;
        char state = 0;
        std::uint32_t ppid = 0;
        QString comm;
        struct stat st;
        const QByteArray proc = QByteArray("/proc/").append(e->d_name);
        // The owner of /proc/<pid> gives isCurrentUser. A process that ends while the list is read
        // fails stat or readStat and is skipped.
        if (::stat(proc.constData(), &st) != 0 || !readStat(pid, &state, &ppid, &comm) || isGone(state))
            continue;
        ProcessEntry entry;
        entry.processId = pid;
        entry.parentProcessId = ppid;
        entry.exeFile = imageName(pid, comm);
        entry.isCurrentUser = st.st_uid == ::geteuid();
        m_entries << entry;
    }
    ::closedir(d);
    // Only the /proc entries are sorted here; the emulated ones are appended afterwards in their
    // own pid order.
    std::sort(m_entries.begin(), m_entries.end(),
              [](const ProcessEntry &a, const ProcessEntry &b) { return a.processId < b.processId; });
    const QVector<Emulated> emulated = emulatedProcesses();
    for (const Emulated &e : emulated) {
        ProcessEntry entry;
        entry.processId = e.pid;
        entry.exeFile = e.name;
        entry.emulated = true;
        // An emulated process counts as the current user's unless it carries the other-user flag.
        entry.isCurrentUser = !e.otherUser;
        m_entries << entry;
    }
    m_valid = true;
    SetLastError(ERROR_SUCCESS);
}

bool ProcessSnapshot::first(ProcessEntry *entry)
{
    // Restarts the walk, so first can be called again on the same snapshot.
    m_pos = 0;
    return next(entry);
}

bool ProcessSnapshot::next(ProcessEntry *entry)
{
    // An invalid snapshot behaves like an empty one and reports ERROR_NO_MORE_FILES.
    if (!m_valid || m_pos >= m_entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return false;
    }
    if (entry)
        *entry = m_entries.at(m_pos);
    ++m_pos;
    return true;
}

ProcessHandle::ProcessHandle(ProcessHandle &&other) noexcept
{
    *this = std::move(other);
}

ProcessHandle &ProcessHandle::operator=(ProcessHandle &&other) noexcept
{
    // Closes what this handle held before taking over the other's pidfd. The source is left with
    // pid 0, so it is invalid, and with no descriptor, so it cannot close the pidfd that has
    // moved.
    if (this != &other) {
        close();
        m_pid = other.m_pid;
        m_access = other.m_access;
        m_pidfd = other.m_pidfd;
        m_emulated = other.m_emulated;
        other.m_pid = 0;
        other.m_pidfd = -1;
    }
    return *this;
}

ProcessHandle::~ProcessHandle()
{
    close();
}

// Safe to call more than once; after it, isValid is false.
void ProcessHandle::close()
{
    if (m_pidfd >= 0)
        ::close(m_pidfd);
    m_pidfd = -1;
    m_pid = 0;
}

ProcessHandle ProcessHandle::open(std::uint32_t desiredAccess, bool inheritHandle, std::uint32_t processId)
{
    Q_UNUSED(inheritHandle)
    ProcessHandle h;
    // Id 0 is never a process that can be opened.
    if (processId == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return h;
    }
    Emulated e;
    // An emulated entry takes precedence over /proc for the same id. Its key must still exist at
    // the time of the call.
    if (findEmulated(processId, &e)) {
        // Opening is denied by cannot-open, and by needs-debug-privilege or other-user unless
        // SeDebugPrivilege is enabled.
        if (e.cannotOpen || ((e.needsDebugPrivilege || e.otherUser) && !debugPrivilegeEnabled())) {
            SetLastError(ERROR_ACCESS_DENIED);
            return h;
        }
        h.m_pid = processId;
        h.m_access = desiredAccess;
        h.m_emulated = true;
        SetLastError(ERROR_SUCCESS);
        return h;
    }

    struct stat st;
    const QByteArray proc = QStringLiteral("/proc/%1").arg(processId).toLatin1();
    if (::stat(proc.constData(), &st) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return h;
    }
    // Another user's process needs the debug privilege, as on Windows.
    if (st.st_uid != ::geteuid() && !debugPrivilegeEnabled()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return h;
    }
    // The process can end between the stat and this call; ESRCH then reports it as missing. Any
    // other failure keeps the handle, with fd -1.
    const int fd = pidfdOpen(processId);
    if (fd < 0 && errno == ESRCH) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return h;
    }
    h.m_pid = processId;
    h.m_access = desiredAccess;
    h.m_pidfd = fd;    // -1 on kernels without pidfd: the id is used directly
    SetLastError(ERROR_SUCCESS);
    return h;
}

bool ProcessHandle::terminate(std::uint32_t exitCode)
{
    Q_UNUSED(exitCode)
    if (!isValid()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (!(m_access & PROCESS_TERMINATE)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    if (m_emulated) {
        Emulated e;
        // The key is read again, so a process that has already been terminated, or whose key was
        // removed, cannot be terminated.
        if (!findEmulated(m_pid, &e) || e.cannotTerminate) {
            SetLastError(ERROR_ACCESS_DENIED);
            return false;
        }
        // Removing the key ends the emulated process: later calls to findEmulated, wait and the
        // snapshot no longer see it.
        SystemRoot::removeMachineValue(kGroup + QLatin1Char('/') + QString::number(m_pid));
        SystemRoot::journal(QStringLiteral("TerminateProcess"), {QString::number(m_pid), e.name});
        SetLastError(ERROR_SUCCESS);
        return true;
    }
    // Without a pidfd, the signal goes to whatever process holds that id now.
    const int rc = m_pidfd >= 0 ? pidfdKill(m_pidfd) : ::kill(pid_t(m_pid), SIGKILL);
    if (rc != 0) {
        // A process that has already ended cannot be terminated (access denied, as on Windows).
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    SetLastError(ERROR_SUCCESS);
    return true;
}

std::uint32_t ProcessHandle::wait(std::uint32_t milliseconds)
{
    if (!isValid()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    if (!(m_access & SYNCHRONIZE)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return WAIT_FAILED;
    }
    if (m_pidfd >= 0) {
        // A pidfd becomes readable when its process ends, so poll waits without checking again and
        // again.
        struct pollfd p = {m_pidfd, POLLIN, 0};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        for (;;) {
            int timeout = -1;
            // INFINITE maps to a poll timeout of -1, which blocks. Otherwise the time left is
            // computed again on each pass, so a poll interrupted by a signal resumes with the
            // remainder: 500 ms interrupted after 200 ms polls again for about 300 ms.
            if (milliseconds != INFINITE) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now()).count();
                timeout = int(std::max<long long>(0, left));
            }
            const int rc = ::poll(&p, 1, timeout);
            if (rc > 0)
                return WAIT_OBJECT_0;
            if (rc == 0)
                return WAIT_TIMEOUT;
            // EINTR loops back; any other poll error fails the wait.
            if (errno != EINTR) {
                SetLastError(ERROR_INVALID_HANDLE);
                return WAIT_FAILED;
            }
        }
    }
    // Emulated processes and kernels without pidfd: look every few milliseconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    // The state is checked every 10 ms until the process is gone or the deadline passes. A zero
    // timeout checks once.
    for (;;) {
        bool gone;
        if (m_emulated) {
            Emulated e;
            gone = !findEmulated(m_pid, &e);
        } else {
            char state = 0;
            std::uint32_t ppid = 0;
            // A process whose stat file cannot be read any more counts as ended.
            gone = !readStat(m_pid, &state, &ppid, nullptr) || isGone(state);
        }
        if (gone)
            return WAIT_OBJECT_0;
        if (milliseconds != INFINITE && std::chrono::steady_clock::now() >= deadline)
            return WAIT_TIMEOUT;
        QThread::msleep(10);
    }
}

std::uint32_t currentProcessId()
{
    return std::uint32_t(::getpid());
}

// Finds the name in kPrivileges without regard to case and returns the table value in lowPart,
// with highPart 0. A null `luid` only tests whether the name is known.
bool LookupPrivilegeValueW(const QString &name, Luid *luid)
{
    if (SystemRoot::fault(QStringLiteral("LookupPrivilegeValue"))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    for (const KnownPrivilege &p : kPrivileges) {
        if (name.compare(QLatin1String(p.name), Qt::CaseInsensitive) == 0) {
            if (luid) {
                luid->lowPart = p.luid;
                luid->highPart = 0;
            }
            SetLastError(ERROR_SUCCESS);
            return true;
        }
    }
    SetLastError(ERROR_NO_SUCH_PRIVILEGE);
    return false;
}

bool AccessToken::open(std::uint32_t desiredAccess)
{
    if (SystemRoot::fault(QStringLiteral("OpenProcessToken"))) {
        SetLastError(ERROR_ACCESS_DENIED);
        m_open = false;
        return false;
    }
    // Only the access mask is recorded; adjustPrivilege later checks it for
    // TOKEN_ADJUST_PRIVILEGES.
    m_access = desiredAccess;
    m_open = true;
    SetLastError(ERROR_SUCCESS);
    return true;
}

bool AccessToken::adjustPrivilege(const Luid &luid, std::uint32_t attributes)
{
    if (!m_open) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (!(m_access & TOKEN_ADJUST_PRIVILEGES) || SystemRoot::fault(QStringLiteral("AdjustTokenPrivileges"))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    // A value is accepted only if highPart is 0 and lowPart matches a table entry, which is what
    // LookupPrivilegeValueW produces.
    const bool known = luid.highPart == 0
        && std::any_of(std::begin(kPrivileges), std::end(kPrivileges),
                       [&](const KnownPrivilege &p) { return p.luid == luid.lowPart; });
    if (!known) {
        SetLastError(ERROR_NO_SUCH_PRIVILEGE);
        return false;
    }
    QMutexLocker lock(&privilegeMutex);
    // Enables the privilege when SE_PRIVILEGE_ENABLED is set and disables it otherwise. The change
    // is seen by every thread and every token.
    enabledPrivileges[luid.lowPart] = attributes & SE_PRIVILEGE_ENABLED;
    SetLastError(ERROR_SUCCESS);
    return true;
}

bool isPrivilegeEnabled(const QString &name)
{
    // Unknown names are never enabled; known ones are looked up by their table value.
    for (const KnownPrivilege &p : kPrivileges) {
        if (name.compare(QLatin1String(p.name), Qt::CaseInsensitive) == 0) {
            QMutexLocker lock(&privilegeMutex);
            return enabledPrivileges.value(p.luid, false);
        }
    }
    return false;
}

} // namespace platform
