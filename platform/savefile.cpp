#include "platform/savefile.h"

#include "platform/fileops_p.h"
#include "platform/win32.h"

#include <QFile>
#include <QSysInfo>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <random>

namespace platform {

namespace {

// Writes all of `data` to `fd`. 0 or errno.
int writeAll(int fd, const QByteArray &data)
{
    qint64 done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, std::size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EIO;
        done += n;
    }
    return 0;
}

// ".<name>.fwsave-<pid>-<n>-<random>": a name beside `name` that no other save uses, since it
// holds this process's id. Its leftovers are recognised by it.
QByteArray temporaryName(const QByteArray &name)
{
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    return "." + name.left(64) + ".fwsave-" + QByteArray::number(::getpid()) + "-"
        + QByteArray::number(counter++) + "-" + QByteArray::number(random(), 36);
}

// Whether no process of this id runs (one of another user answers EPERM: it runs). A zombie
// counts as running, and a reused id keeps what names it: a leftover stays rather than a live
// writer losing its file.
bool processEnded(qint64 pid)
{
    return pid > 0 && pid <= std::numeric_limits<pid_t>::max() && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

bool isDigits(const QByteArray &s)
{
    return !s.isEmpty() && s.size() <= 10 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The process whose temporary file `name` is (".<file>.fwsave-<pid>-<n>-<random>"), or 0.
qint64 temporaryFileOwner(const QByteArray &name)
{
    const int mark = name.lastIndexOf(".fwsave-");
    if (!name.startsWith('.') || mark < 2)
        return 0;
    const QList<QByteArray> parts = name.mid(mark + 8).split('-');
    if (parts.size() != 3 || !isDigits(parts.at(0)) || !isDigits(parts.at(1)) || parts.at(2).isEmpty()
        || !std::all_of(parts.at(2).begin(), parts.at(2).end(),
                        [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); }))
        return 0;
    return parts.at(0).toLongLong();
}

// The process of a lock file as QLockFile writes it ("<file>.lock": its id, program name, host
// name, machine id and boot id, one a line), when that lock was taken on this machine; 0
// otherwise. `earlierBoot` tells that it was taken before the machine last started; `st`
// describes the file that was read.
qint64 lockFileOwner(int dirFd, const char *name, bool *earlierBoot, struct stat *st)
{
    // Looked at before it is opened, and opened through the inode looked at: a device or a FIFO
    // under a lock's name is never opened.
    const int pathFd = ::openat(dirFd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (pathFd < 0)
        return 0;
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(pathFd);
    const int fd = ::fstat(pathFd, st) == 0 && S_ISREG(st->st_mode)
        ? ::open(self.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) : -1;
    ::close(pathFd);
    if (fd < 0)
        return 0;
    char buffer[1024];
    const ssize_t n = st->st_size < qint64(sizeof buffer) ? ::read(fd, buffer, sizeof buffer) : -1;
    ::close(fd);
    if (n <= 0 || n >= ssize_t(sizeof buffer))
        return 0;
    const QList<QByteArray> lines = QByteArray(buffer, int(n)).split('\n');
    if (lines.size() < 4 || !isDigits(lines.at(0)) || lines.at(2) != QSysInfo::machineHostName().toUtf8())
        return 0;
    if (lines.size() > 4 && !lines.at(3).isEmpty() && lines.at(3) != QSysInfo::machineUniqueId())
        return 0;
    *earlierBoot = lines.size() > 5 && !lines.at(4).isEmpty() && lines.at(4) != QSysInfo::bootUniqueId();
    return lines.at(0).toLongLong();
}

// Removes the entry `name` of the folder `dirFd` when it is still the file `judged`: it is set
// aside under a name of this process first, so a file that took the name meanwhile is put back,
// never removed.
void removeJudged(int dirFd, const char *name, const struct stat &judged)
{
    const QByteArray aside = temporaryName(QByteArray(name));
    // A file system without the no-replace flag takes a plain rename: the name is this
    // process's own.
    const auto move = [dirFd](const char *from, const char *to) {
        return ::renameat2(dirFd, from, dirFd, to, RENAME_NOREPLACE) == 0
            || (errno == EINVAL && ::renameat(dirFd, from, dirFd, to) == 0);
    };
    if (!move(name, aside.constData()))
        return;
    struct stat st;
    if (::fstatat(dirFd, aside.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == judged.st_dev
        && st.st_ino == judged.st_ino && S_ISREG(st.st_mode)) {
        ::unlinkat(dirFd, aside.constData(), 0);
        return;
    }
    move(aside.constData(), name);
}

// How many entries a save looks at for leftovers: a folder larger than that is not searched on.
constexpr int kLeftoverScanLimit = 100000;

// Removes from the held folder what saves and settings locks of processes that no longer run
// left behind when they were killed: temporary files of this writer and QLockFile locks taken
// on this machine. Only regular files are removed, never a link; a file of a running process,
// or of a process id that runs again, stays.
void removeLeftovers(int folderFd)
{
    const int fd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *dir = fd < 0 ? nullptr : ::fdopendir(fd);
    if (!dir) {
        if (fd >= 0)
            ::close(fd);
        return;
    }
    int seen = 0;
    while (struct dirent *d = ::readdir(dir)) {
        if (++seen > kLeftoverScanLimit)
            break;
        const QByteArray name(d->d_name);
        const bool lock = name.size() > 5 && name.endsWith(".lock");
        const qint64 writer = lock ? 0 : temporaryFileOwner(name);
        if (!lock && !writer)
            continue;
        struct stat st;
        bool earlierBoot = false;
        const qint64 owner = lock ? lockFileOwner(::dirfd(dir), d->d_name, &earlierBoot, &st) : writer;
        if (!lock && (::fstatat(::dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)))
            continue;
        if (owner > 0 && (earlierBoot || processEnded(owner)))
            removeJudged(::dirfd(dir), d->d_name, st);
    }
    ::closedir(dir);
}

} // namespace

namespace detail {

bool saveAtPin(const PinnedPath &pin, const QByteArray &data, QString *errorString, const struct stat *like)
{
    auto refuse = [errorString](std::uint32_t code, const QString &why) {
        SetLastError(code);
        if (errorString)
            *errorString = why;
        return false;
    };
    if (!pin.isValid())
        return refuse(pin.error() == ENOENT ? ERROR_PATH_NOT_FOUND : win32Error(pin.error()),
                      qt_error_string(pin.error()));
    // A file without its owner's write permission is the machine's read-only file: Windows
    // refuses to replace it, also for an administrator.
    struct stat st;
    const bool existed = ::fstatat(pin.dirFd(), pin.name().constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (existed && S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR))
        return refuse(ERROR_ACCESS_DENIED, QStringLiteral("the file is read-only"));
    if (existed && S_ISDIR(st.st_mode))
        return refuse(ERROR_ACCESS_DENIED, qt_error_string(EISDIR));

    // What killed saves left in this folder goes first: on a full disk it may be what makes
    // room for this one.
    removeLeftovers(pin.dirFd());

    // A unique temporary name beside the file; created, never opened through a link.
    QByteArray tmp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        tmp = temporaryName(pin.name());
        fd = ::openat(pin.dirFd(), tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        const int e = errno;
        return refuse(win32Error(e), qt_error_string(e));
    }
    // The new file is the old one's (or the one it stands in for): same owner, group and
    // permission bits, set before a byte is written. A file whose owner cannot be kept
    // (another user's, written without the right to give it back) is not replaced: its user
    // would lose it.
    int e = 0;
    const struct stat *model = like ? like : existed && S_ISREG(st.st_mode) ? &st : nullptr;
    if (model) {
        struct stat made;
        if (::fstat(fd, &made) != 0
            || ((made.st_uid != model->st_uid || made.st_gid != model->st_gid)
                && ::fchown(fd, model->st_uid, model->st_gid) != 0)
            || ::fchmod(fd, model->st_mode & 0777) != 0)
            e = errno;
    }
    if (e) {
        ::close(fd);
        ::unlinkat(pin.dirFd(), tmp.constData(), 0);
        return refuse(ERROR_ACCESS_DENIED, qt_error_string(e));
    }
    e = writeAll(fd, data);
    if (!e && ::fsync(fd) != 0)
        e = errno;
    if (::close(fd) != 0 && !e)
        e = errno;
    if (!e && ::renameat(pin.dirFd(), tmp.constData(), pin.dirFd(), pin.name().constData()) != 0)
        e = errno;
    if (e) {
        ::unlinkat(pin.dirFd(), tmp.constData(), 0);
        return refuse(win32Error(e), qt_error_string(e));
    }
    SetLastError(ERROR_SUCCESS);
    return true;
}

} // namespace detail

bool saveFileAtomically(const QString &hostPath, const QByteArray &data, QString *errorString)
{
    auto refuse = [errorString](std::uint32_t code, const QString &why) {
        SetLastError(code);
        if (errorString)
            *errorString = why;
        return false;
    };
    // A path that toHost put on the machine (or in the working folder) is written only there:
    // the file is replaced where the check found it, in its folder held open, and the new file
    // is renamed over the name itself, so a link there is replaced, never written through.
    if (hostPath.isEmpty() || hostPath.contains(QChar(0)) || !detail::staysInPlace(hostPath))
        return refuse(hostPath.contains(QChar(0)) ? ERROR_INVALID_NAME : ERROR_PATH_NOT_FOUND,
                      QStringLiteral("the path leads outside the machine"));
    std::uint32_t error = ERROR_SUCCESS;
    const detail::PinnedPath pin = detail::pinHostPath(hostPath, &error, true);
    if (error)
        return refuse(error, QStringLiteral("the path leads outside the machine"));
    return detail::saveAtPin(pin, data, errorString);
}

} // namespace platform
