// The single-file calls (attributes, full path, move) and the helpers the other file modules
// share (fileops_p.h). The shell file operation is in shellfileop.cpp.
#include "platform/fileops.h"

#include "platform/fileops_p.h"
#include "platform/systemroot.h"
#include "platform/winpath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace detail {

std::uint32_t win32Error(int err)
{
    switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT:
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EBUSY:
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_GEN_FAILURE;
    }
}

QByteArray native(const QString &hostPath)
{
    return QFile::encodeName(hostPath);
}

bool lstatHost(const QString &hostPath, struct stat *st)
{
    return ::lstat(native(hostPath).constData(), st) == 0;
}

// ERROR_FILE_NOT_FOUND when the folder is there but the entry is not, else ERROR_PATH_NOT_FOUND.
std::uint32_t missingError(const QString &hostPath)
{
    struct stat st;
    const QString parent = QFileInfo(hostPath).absolutePath();
    return ::stat(native(parent).constData(), &st) == 0 && S_ISDIR(st.st_mode) ? ERROR_FILE_NOT_FOUND
                                                                              : ERROR_PATH_NOT_FOUND;
}

bool lstatOrSetError(const QString &hostPath, struct stat *st)
{
    if (lstatHost(hostPath, st))
        return true;
    SetLastError(errno == ENOENT ? missingError(hostPath) : win32Error(errno));
    return false;
}

QByteArray readLink(const QString &hostPath)
{
    QByteArray buf(4096, '\0');
    const ssize_t n = ::readlink(native(hostPath).constData(), buf.data(), size_t(buf.size()));
    return n > 0 && n < buf.size() ? buf.left(int(n)) : QByteArray();
}

QString parentOf(const QString &hostPath)
{
    const QString clean = QDir::cleanPath(QFileInfo(hostPath).absoluteFilePath());
    const int slash = clean.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : clean.left(slash);
}

QString nameOf(const QString &hostPath)
{
    const QString clean = QDir::cleanPath(hostPath);
    return clean.mid(clean.lastIndexOf(QLatin1Char('/')) + 1);
}

// Which Windows volume a host path lies on: the drive letter, "\\server\share" for the UNC
// folder, or empty for host paths outside the emulated drives. The folder's real location
// counts (a path through a junction lies where the junction leads).
QString volumeOf(const QString &hostPath)
{
    const QString abs = QDir::cleanPath(QFileInfo(hostPath).absoluteFilePath());
    QString windows;
    const QString canonicalParent = QFileInfo(parentOf(abs)).canonicalFilePath();
    if (!canonicalParent.isEmpty())
        windows = fromHost(canonicalParent);
    if (windows.isEmpty())
        windows = fromHost(abs);
    if (windows.size() >= 2 && windows.at(1) == QLatin1Char(':'))
        return windows.left(1).toUpper();
    if (windows.startsWith(QLatin1String("\\\\"))) {
        const QStringList parts = windows.mid(2).split(QLatin1Char('\\'));
        return QStringLiteral("\\\\") + parts.mid(0, 2).join(QLatin1Char('\\')).toLower();
    }
    return {};
}

QString currentWindowsFolder()
{
    return currentDirectory();
}

bool isUnderFolder(const QString &path, const QString &folder)
{
    return !folder.isEmpty() && (path == folder || path.startsWith(folder + QLatin1Char('/')));
}

bool fsyncFolder(const QString &hostFolder)
{
    const int fd = ::open(native(hostFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

int openCopySource(int dirFd, const char *name, struct stat *st)
{
    const int in = ::openat(dirFd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (in < 0)
        return -errno;
    const int statError = ::fstat(in, st) != 0 ? errno : (S_ISREG(st->st_mode) ? 0 : EACCES);
    if (statError) {
        ::close(in);
        return -statError;
    }
    return in;
}

int copyBytes(int in, int out)
{
    bool rangeWorks = true;
    bool sendWorks = true;
    for (;;) {
        ssize_t n = -1;
        if (rangeWorks) {
            n = ::copy_file_range(in, nullptr, out, nullptr, std::size_t(1) << 30, 0);
            if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
                rangeWorks = false;
                continue;
            }
        } else if (sendWorks) {
            n = ::sendfile(out, in, nullptr, std::size_t(1) << 30);
            if (n < 0 && (errno == EINVAL || errno == ENOSYS)) {
                sendWorks = false;
                continue;
            }
        } else {
            char buffer[1 << 16];
            n = ::read(in, buffer, sizeof buffer);
            ssize_t done = 0;
            while (n > 0 && done < n) {
                const ssize_t w = ::write(out, buffer + done, std::size_t(n - done));
                if (w < 0 && errno != EINTR)
                    return errno;
                done += std::max<ssize_t>(w, 0);
            }
        }
        if (n == 0)
            return 0;
        if (n < 0 && errno != EINTR)
            return errno;
    }
}

// Copies one regular file onto `dst` through a temporary file beside it, so a reader never sees a
// half-written destination. Returns 0 or an errno value. Anything but a regular file is refused
// (EACCES) without being read: opened without waiting, a pipe cannot hold the copy up forever.
int copyFileContents(const QString &src, const QString &dst)
{
    struct stat st;
    const int in = openCopySource(AT_FDCWD, native(src).constData(), &st);
    if (in < 0)
        return -in;
    // A unique name: a temporary file left by a crashed copy, or one of a copy running on
    // another thread, never blocks this one.
    QByteArray tmp = native(parentOf(dst) + QStringLiteral("/.fwcopy-XXXXXX"));
    const int out = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (out < 0) {
        const int e = errno;
        ::close(in);
        return e;
    }
    // The permission bits only: Windows has no set-user-ID, set-group-ID or sticky bit, and a
    // copy made as root must not turn another user's set-user-ID file into a root one.
    ::fchmod(out, st.st_mode & 0777);
    int err = copyBytes(in, out);
    if (!err) {
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(out, times);
        if (::fsync(out) != 0)
            err = errno;
    }
    ::close(in);
    if (::close(out) != 0 && !err)
        err = errno;
    if (!err && ::rename(tmp.constData(), native(dst).constData()) != 0)
        err = errno;
    if (err)
        ::unlink(tmp.constData());
    return err;
}

bool isDriveLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

} // namespace detail

using namespace detail;

namespace {

QString fromWide(const wchar_t *s)
{
    return s ? QString::fromWCharArray(s) : QString();
}

// Whether the last component of an otherwise valid path is a device name ("C:\\x\\nul.txt").
bool namesDevice(const QString &windowsPath)
{
    QString p = windowsPath;
    p.replace(QLatin1Char('/'), QLatin1Char('\\'));
    while (p.endsWith(QLatin1Char('\\')))
        p.chop(1);
    const int slash = p.lastIndexOf(QLatin1Char('\\'));
    QString name = p.mid(slash + 1);
    while (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))
        name.chop(1);
    if (!isDeviceName(name))
        return false;
    std::uint32_t error = ERROR_SUCCESS;
    toHost(p.left(slash + 1) + QStringLiteral("x"), &error);
    return error != ERROR_INVALID_NAME;
}

QString normalizeUnder(const QString &root, const QString &rest)
{
    const bool endsWithSeparator = rest.endsWith(QLatin1Char('\\'));
    QStringList out;
    const QStringList segments = rest.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    for (QString seg : segments) {
        if (seg == QLatin1String("."))
            continue;
        if (seg == QLatin1String("..")) {
            if (!out.isEmpty())
                out.removeLast();
            continue;
        }
        // One trailing period of a component is dropped ("a." is "a"); "a.." stays.
        if (seg.endsWith(QLatin1Char('.')) && !seg.endsWith(QLatin1String("..")))
            seg.chop(1);
        out << seg;
    }
    QString result = root + out.join(QLatin1Char('\\'));
    if (endsWithSeparator) {
        if (!out.isEmpty())
            result += QLatin1Char('\\');
    } else {
        while (result.size() > root.size()
               && (result.endsWith(QLatin1Char('.')) || result.endsWith(QLatin1Char(' '))))
            result.chop(1);
    }
    return result;
}

} // namespace

std::uint32_t GetFileAttributesW(const QString &path)
{
    std::uint32_t error = ERROR_SUCCESS;
    const PinnedPath pin = pinWindowsPath(path, &error);
    if (error) {
        SetLastError(error);
        return INVALID_FILE_ATTRIBUTES;
    }
    const QString host = pin.path();
    struct stat st;
    if (!lstatOrSetError(host, &st))
        return INVALID_FILE_ATTRIBUTES;
    if (S_ISLNK(st.st_mode)) {
        // What the link leads to is looked at only on the machine: a link leading off it reads
        // as a dangling one and tells nothing about host files.
        const QString real = realHostLocation(host, true);
        const PinnedPath target = isOnMachine(real) ? PinnedPath::pinReal(real) : PinnedPath();
        struct stat t;
        const bool toFile = target.isValid() && ::lstat(native(target.path()).constData(), &t) == 0
            && !S_ISDIR(t.st_mode);
        return FILE_ATTRIBUTE_REPARSE_POINT | (toFile ? FILE_ATTRIBUTE_ARCHIVE : FILE_ATTRIBUTE_DIRECTORY);
    }
    if (S_ISDIR(st.st_mode))
        return FILE_ATTRIBUTE_DIRECTORY;
    std::uint32_t a = FILE_ATTRIBUTE_ARCHIVE;
    if (!(st.st_mode & S_IWUSR))
        a |= FILE_ATTRIBUTE_READONLY;
    return a;
}

std::uint32_t GetFileAttributesW(const wchar_t *path)
{
    return GetFileAttributesW(fromWide(path));
}

QString getFullPathName(const QString &path)
{
    if (path.isEmpty() || path.contains(QChar(0))) {
        SetLastError(ERROR_INVALID_NAME);
        return {};
    }
    if (path.startsWith(QLatin1String("\\\\?\\")))
        return path;

    QString p = path;
    p.replace(QLatin1Char('/'), QLatin1Char('\\'));

    if (p.startsWith(QLatin1String("\\\\.\\")))
        return normalizeUnder(QStringLiteral("\\\\.\\"), p.mid(4));

    if (p.startsWith(QLatin1String("\\\\"))) {
        // \\server\share is the root; ".." never climbs above it.
        const int serverEnd = p.indexOf(QLatin1Char('\\'), 2);
        if (serverEnd < 0)
            return p;
        const int shareEnd = p.indexOf(QLatin1Char('\\'), serverEnd + 1);
        if (shareEnd < 0)
            return p;
        return normalizeUnder(p.left(shareEnd + 1), p.mid(shareEnd + 1));
    }

    if (p.size() >= 2 && p.at(1) == QLatin1Char(':') && isDriveLetter(p.at(0))) {
        if (p.size() >= 3 && p.at(2) == QLatin1Char('\\'))
            return normalizeUnder(p.left(3), p.mid(3));
        // "C:x": relative to the current folder when that is on the same drive.
        const QString cwd = currentWindowsFolder();
        if (cwd.size() >= 3 && cwd.at(0).toUpper() == p.at(0).toUpper())
            return normalizeUnder(cwd.left(3), cwd.mid(3) + QLatin1Char('\\') + p.mid(2));
        return normalizeUnder(p.left(2) + QLatin1Char('\\'), p.mid(2));
    }

    const QString cwd = currentWindowsFolder();
    if (p.startsWith(QLatin1Char('\\'))) {
        // Rooted: on the current folder's drive, or its share when it lies on one.
        if (cwd.startsWith(QLatin1String("\\\\"))) {
            const QStringList parts = cwd.mid(2).split(QLatin1Char('\\'));
            if (parts.size() >= 2)
                return getFullPathName(QStringLiteral("\\\\") + parts.at(0) + QLatin1Char('\\') + parts.at(1) + p);
        }
        const QString root = cwd.size() >= 3 && cwd.at(1) == QLatin1Char(':') ? cwd.left(3) : QStringLiteral("C:\\");
        return normalizeUnder(root, p.mid(1));
    }
    if (cwd.size() < 3 || cwd.at(1) != QLatin1Char(':')) {
        if (cwd.startsWith(QLatin1String("\\\\")))
            return getFullPathName(cwd + QLatin1Char('\\') + p);
        SetLastError(ERROR_PATH_NOT_FOUND);
        return {};
    }
    return normalizeUnder(cwd.left(3), cwd.mid(3) + QLatin1Char('\\') + p);
}

std::uint32_t GetFullPathNameW(const wchar_t *fileName, std::uint32_t bufferChars, wchar_t *buffer,
                               wchar_t **filePart)
{
    if (filePart)
        *filePart = nullptr;
    const QString full = getFullPathName(fromWide(fileName));
    if (full.isEmpty())
        return 0;
    const std::wstring w = full.toStdWString();
    if (!buffer || bufferChars <= w.size())
        return std::uint32_t(w.size() + 1);
    std::copy(w.begin(), w.end(), buffer);
    buffer[w.size()] = L'\0';
    if (filePart && !w.empty() && w.back() != L'\\') {
        const std::size_t slash = w.find_last_of(L'\\');
        *filePart = buffer + (slash == std::wstring::npos ? 0 : slash + 1);
    }
    return std::uint32_t(w.size());
}

bool MoveFileExW(const QString &existingName, const QString &newName, std::uint32_t flags)
{
    if (flags & MOVEFILE_DELAY_UNTIL_REBOOT) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }
    if (existingName.isEmpty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    if (newName.isEmpty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    std::uint32_t error = ERROR_SUCCESS;
    const PinnedPath srcPin = pinWindowsPath(existingName, &error);
    const QString src = srcPin.path();
    if (error) {
        SetLastError(error);
        return false;
    }
    struct stat srcSt;
    if (!lstatOrSetError(src, &srcSt))
        return false;
    const bool srcIsDirOrLink = S_ISDIR(srcSt.st_mode) || S_ISLNK(srcSt.st_mode);
    // What a delete may not remove may not be moved away either: a renamed Windows folder or
    // profile would be one delete from gone.
    if (protectedEntryError(src)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }

    const PinnedPath dstPin = pinWindowsPath(newName, &error);
    QString dst = dstPin.path();
    if (error) {
        // A device name is not a file on the volume: Windows answers that it cannot move there.
        SetLastError(error == ERROR_INVALID_NAME && namesDevice(newName) ? ERROR_NOT_SAME_DEVICE : error);
        return false;
    }
    struct stat dstSt;
    const bool dstExists = lstatHost(dst, &dstSt);
    // A drive the machine does not have, or the device folder, is no place to write: the copy
    // would make a file of the root's own in its place.
    if (!dstExists && isAreaFolder(realHostLocation(dst, false))) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    if (dstExists) {
        if (dstSt.st_dev == srcSt.st_dev && dstSt.st_ino == srcSt.st_ino) {
            // The same entry: only its spelling may change.
            QString given = newName;
            given.replace(QLatin1Char('/'), QLatin1Char('\\'));
            given = given.mid(given.lastIndexOf(QLatin1Char('\\')) + 1);
            while (given.endsWith(QLatin1Char('.')) || given.endsWith(QLatin1Char(' ')))
                given.chop(1);
            const QString renamed = parentOf(dst) + QLatin1Char('/') + given;
            if (given.isEmpty() || renamed == src)
                return true;
            dst = renamed;
        } else {
            // Without the replace flag any existing entry is a collision; with it, a folder
            // on either side still cannot be replaced.
            if (!(flags & MOVEFILE_REPLACE_EXISTING)) {
                SetLastError(ERROR_ALREADY_EXISTS);
                return false;
            }
            struct stat follow;
            const bool dstIsFolder = S_ISDIR(dstSt.st_mode)
                || (S_ISLNK(dstSt.st_mode)
                    && (::stat(native(dst).constData(), &follow) != 0 || S_ISDIR(follow.st_mode)));
            if (dstIsFolder || S_ISDIR(srcSt.st_mode)) {
                SetLastError(ERROR_ACCESS_DENIED);
                return false;
            }
        }
    } else if (errno != ENOENT) {
        SetLastError(win32Error(errno));
        return false;
    }

    // A folder never goes inside itself, also not through a junction to it.
    if (S_ISDIR(srcSt.st_mode)) {
        const QString realSrc = realHostLocation(src, true);
        const QString realDst = realHostLocation(dst, false);
        if (realSrc.isEmpty() || realDst.isEmpty() || (realDst != realSrc && isUnderFolder(realDst, realSrc))) {
            SetLastError(ERROR_SHARING_VIOLATION);
            return false;
        }
    }

    struct stat parentSt;
    const QString dstParent = parentOf(dst);
    if (::stat(native(dstParent).constData(), &parentSt) != 0 || !S_ISDIR(parentSt.st_mode)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }

    bool copied = false;
    if (volumeOf(src) != volumeOf(dst)) {
        if (srcIsDirOrLink || !(flags & MOVEFILE_COPY_ALLOWED)) {
            SetLastError(ERROR_NOT_SAME_DEVICE);
            return false;
        }
        copied = true;
    } else if (::rename(native(src).constData(), native(dst).constData()) != 0) {
        if (errno != EXDEV || srcIsDirOrLink || !(flags & MOVEFILE_COPY_ALLOWED)) {
            SetLastError(win32Error(errno));
            return false;
        }
        copied = true;
    }
    if (copied) {
        const int err = copyFileContents(src, dst);
        if (err) {
            SetLastError(win32Error(err));
            return false;
        }
        // As on Windows, a source that cannot be removed after the copy still counts as moved.
        ::unlink(native(src).constData());
    }
    if (flags & MOVEFILE_WRITE_THROUGH) {
        fsyncFolder(dstParent);
        fsyncFolder(parentOf(src));
    }
    SetLastError(ERROR_SUCCESS);
    return true;
}

bool MoveFileExW(const wchar_t *existingName, const wchar_t *newName, std::uint32_t flags)
{
    return MoveFileExW(fromWide(existingName), fromWide(newName), flags);
}

bool MoveFileW(const QString &existingName, const QString &newName)
{
    return MoveFileExW(existingName, newName, MOVEFILE_COPY_ALLOWED);
}

} // namespace platform
