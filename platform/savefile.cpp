#include "platform/savefile.h"

#include "platform/fileops_p.h"
#include "platform/win32.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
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

} // namespace

namespace detail {

bool saveAtPin(const PinnedPath &pin, const QByteArray &data, QString *errorString)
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

    // A unique temporary name beside the file; created, never opened through a link.
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    QByteArray tmp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        tmp = "." + pin.name().left(64) + ".fwsave-" + QByteArray::number(::getpid()) + "-"
            + QByteArray::number(counter++) + "-" + QByteArray::number(random(), 36);
        fd = ::openat(pin.dirFd(), tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        const int e = errno;
        return refuse(win32Error(e), qt_error_string(e));
    }
    if (existed && S_ISREG(st.st_mode))
        ::fchmod(fd, st.st_mode & 0777);
    int e = writeAll(fd, data);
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
