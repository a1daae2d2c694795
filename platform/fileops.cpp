#include "platform/fileops.h"

#include "platform/fileops_p.h"
#include "platform/systemroot.h"
#include "platform/winpath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QVector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <vector>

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

} // namespace detail

using namespace detail;

namespace {

int protectedEntryError(const QString &host);

QString fromWide(const wchar_t *s)
{
    return s ? QString::fromWCharArray(s) : QString();
}

bool isDriveLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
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
    if (lstatHost(dst, &dstSt)) {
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

// ---- SHFileOperation --------------------------------------------------------------------

namespace {

// Windows wildcard match without regard to case: '*' any run, '?' one character;
// "*.*" matches every name.
bool wildcardMatch(const QString &pattern, const QString &name)
{
    if (pattern == QLatin1String("*.*"))
        return true;
    const QString p = pattern.toCaseFolded();
    const QString n = name.toCaseFolded();
    int pi = 0, ni = 0, star = -1, mark = 0;
    while (ni < n.size()) {
        if (pi < p.size() && (p.at(pi) == QLatin1Char('?') || p.at(pi) == n.at(ni))) {
            ++pi;
            ++ni;
        } else if (pi < p.size() && p.at(pi) == QLatin1Char('*')) {
            star = pi++;
            mark = ni;
        } else if (star >= 0) {
            pi = star + 1;
            ni = ++mark;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p.at(pi) == QLatin1Char('*'))
        ++pi;
    return pi == p.size();
}

bool hasWildcard(const QString &s)
{
    return s.contains(QLatin1Char('*')) || s.contains(QLatin1Char('?'));
}

// A shell operation's path in the form the rest of the operation splits and joins: '\\'
// separators, and the prefixes read as toHost reads them ("\\?\C:\x" is "C:\x", "\\?\UNC\s\h" is
// "\\s\h", and a prefixed name with no drive or share is in the device namespace, "\\.\name"),
// so no prefix ever turns a path relative.
QString shellPath(QString p)
{
    p.replace(QLatin1Char('/'), QLatin1Char('\\'));
    if (!(p.startsWith(QLatin1String("\\\\?\\")) || p.startsWith(QLatin1String("\\??\\"))))
        return p;
    const QString rest = p.mid(4);
    if (rest.startsWith(QLatin1String("UNC\\"), Qt::CaseInsensitive))
        return QStringLiteral("\\\\") + rest.mid(4);
    if (rest.size() >= 2 && isDriveLetter(rest.at(0)) && rest.at(1) == QLatin1Char(':'))
        return rest;
    return QStringLiteral("\\\\.\\") + rest;
}

// "C:\", "C:", "\\server\share", "\\server\share\".
bool isRootPath(const QString &p)
{
    // The device namespace itself, not its entries.
    if (p.startsWith(QLatin1String("\\\\.\\")))
        return p.size() == 4;
    if (p.size() >= 2 && p.size() <= 3 && p.at(1) == QLatin1Char(':')
        && (p.size() == 2 || p.at(2) == QLatin1Char('\\')))
        return true;
    if (p.startsWith(QLatin1String("\\\\"))) {
        QStringList parts = p.mid(2).split(QLatin1Char('\\'));
        while (!parts.isEmpty() && parts.last().isEmpty())
            parts.removeLast();
        return parts.size() <= 2;
    }
    return false;
}

struct SplitPath {
    QString folder;    // Windows folder of the last component ("C:\" for "C:\x")
    QString name;      // last component
};

SplitPath splitLast(const QString &windowsPath)
{
    QString p = windowsPath;
    while (p.size() > 3 && p.endsWith(QLatin1Char('\\')))
        p.chop(1);
    const int slash = p.lastIndexOf(QLatin1Char('\\'));
    if (slash < 0)
        return {QString(), p};
    QString folder = p.left(slash);
    if ((folder.size() == 2 && folder.at(1) == QLatin1Char(':')) || folder == QLatin1String("\\\\."))
        folder += QLatin1Char('\\');
    return {folder, p.mid(slash + 1)};
}

QStringList listNames(const QString &hostFolder)
{
    QStringList names;
    DIR *d = ::opendir(native(hostFolder).constData());
    if (!d)
        return names;
    while (struct dirent *e = ::readdir(d)) {
        const QString n = QFile::decodeName(e->d_name);
        if (n != QLatin1String(".") && n != QLatin1String(".."))
            names << n;
    }
    ::closedir(d);
    names.sort();
    return names;
}

bool isFolderEntry(const QString &host)
{
    struct stat st;
    if (!lstatHost(host, &st))
        return false;
    if (S_ISDIR(st.st_mode))
        return true;
    struct stat follow;
    return S_ISLNK(st.st_mode) && ::stat(native(host).constData(), &follow) == 0 && S_ISDIR(follow.st_mode);
}

// The host entries a source names: the entry itself, or the matches of its wildcard component.
// `error` receives ERROR_FILE_NOT_FOUND when nothing is there.
// The entries are named below folders held in `pins`, which must outlive their use.
QStringList expandSource(const QString &windowsPath, unsigned flags, int *error, std::vector<PinnedPath> *pins)
{
    const SplitPath sp = splitLast(windowsPath);
    QStringList hosts;
    if (hasWildcard(sp.name)) {
        std::uint32_t e = ERROR_SUCCESS;
        const PinnedPath at = pinWindowsPath(sp.folder.isEmpty() ? QStringLiteral(".") : sp.folder, &e, true);
        pins->push_back(PinnedPath::holdFolderAt(at.path()));
        const QString folder = pins->back().path();
        const QStringList names = e ? QStringList() : listNames(folder);
        for (const QString &n : names) {
            if (!wildcardMatch(sp.name, n))
                continue;
            const QString host = folder + QLatin1Char('/') + n;
            if ((flags & (FOF_FILESONLY | FOF_NORECURSION)) && isFolderEntry(host))
                continue;
            hosts << host;
        }
    } else {
        // The entry itself, also a link (removed, moved or copied as the link).
        std::uint32_t e = ERROR_SUCCESS;
        pins->push_back(pinWindowsPath(windowsPath, &e));
        const QString host = pins->back().path();
        struct stat st;
        if (!e && lstatHost(host, &st))
            hosts << host;
    }
    if (hosts.isEmpty())
        *error = ERROR_FILE_NOT_FOUND;
    return hosts;
}

// Removes `name` in the folder `dirfd`: files and links are unlinked, folders emptied and
// removed. Links are never followed (O_NOFOLLOW, AT_SYMLINK_NOFOLLOW). Returns the first errno.
int removeAt(int dirfd, const QByteArray &name)
{
    struct stat st;
    if (::fstatat(dirfd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (!S_ISDIR(st.st_mode)) {
        if (::unlinkat(dirfd, name.constData(), 0) != 0)
            return errno;
        if (S_ISLNK(st.st_mode))
            dropReparseRecord(st);
        return 0;
    }

    const int fd = ::openat(dirfd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno;
    std::vector<QByteArray> children;
    const int listFd = ::dup(fd);
    DIR *d = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!d) {
        const int e = errno;
        if (listFd >= 0)
            ::close(listFd);
        ::close(fd);
        return e;
    }
    while (struct dirent *e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            children.emplace_back(e->d_name);
    }
    ::closedir(d);
    int first = 0;
    for (const QByteArray &child : children) {
        const int e = removeAt(fd, child);
        if (e && !first)
            first = e;
    }
    ::close(fd);
    if (::unlinkat(dirfd, name.constData(), AT_REMOVEDIR) != 0 && !first)
        first = errno;
    return first;
}

int removeHostEntry(const QString &host)
{
    const QString clean = QDir::cleanPath(QFileInfo(host).absoluteFilePath());
    const int dirfd = ::open(native(parentOf(clean)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd < 0)
        return errno;
    const int e = removeAt(dirfd, native(nameOf(clean)));
    ::close(dirfd);
    return e;
}

// Case-insensitive lookup of names already in a destination folder.
class FolderIndex {
public:
    explicit FolderIndex(const QString &hostFolder) : m_folder(hostFolder)
    {
        const QStringList names = listNames(hostFolder);
        for (const QString &n : names)
            m_names.insert(n.toCaseFolded(), n);
    }
    QString pathFor(const QString &name) const
    {
        return m_folder + QLatin1Char('/') + m_names.value(name.toCaseFolded(), name);
    }

private:
    QString m_folder;
    QHash<QString, QString> m_names;
};

class TreeOp {
public:
    explicit TreeOp(bool move) : m_move(move) {}
    int firstError() const { return m_error; }

    void note(int shellError)
    {
        if (shellError && !m_error)
            m_error = shellError;
    }
    void noteErrno(int err) { note(int(win32Error(err))); }

    // Moves or copies the entry `src` to the path `dst` (which may exist: files are replaced,
    // folders merged).
    void transfer(const QString &src, const QString &dst)
    {
        struct stat s;
        if (!lstatHost(src, &s)) {
            noteErrno(errno);
            return;
        }
        struct stat d;
        const bool dstExists = lstatHost(dst, &d);
        if (dstExists && S_ISLNK(d.st_mode) && !isOnMachine(realHostLocation(dst, true))) {
            // Nothing is written through a link that leads off the machine.
            note(int(ERROR_PATH_NOT_FOUND));
            return;
        }
        if (const int e = overlapError(src, s, dst, dstExists ? &d : nullptr)) {
            note(e);
            return;
        }
        if (S_ISDIR(s.st_mode)) {
            if (dstExists) {
                if (!isFolderEntry(dst)) {
                    note(DE_FLDDESTISFILE);
                    return;
                }
                mergeFolder(src, dst);
                return;
            }
            if (m_move) {
                if (::rename(native(src).constData(), native(dst).constData()) == 0)
                    return;
                if (errno != EXDEV) {
                    noteErrno(errno);
                    return;
                }
            }
            if (::mkdir(native(dst).constData(), s.st_mode & 0777) != 0) {
                noteErrno(errno);
                return;
            }
            mergeFolder(src, dst);
            return;
        }

        // A file or a link.
        if (dstExists && S_ISDIR(d.st_mode)) {
            note(DE_FILEDESTISFLD);
            return;
        }
        if (m_move) {
            if (::rename(native(src).constData(), native(dst).constData()) == 0)
                return;
            if (errno != EXDEV) {
                noteErrno(errno);
                return;
            }
        }
        int err = 0;
        if (S_ISLNK(s.st_mode)) {
            const QByteArray target = readLink(src);
            if (dstExists)
                ::unlink(native(dst).constData());
            if (target.isEmpty() || ::symlink(target.constData(), native(dst).constData()) != 0)
                err = target.isEmpty() ? EINVAL : errno;
        } else {
            err = copyFileContents(src, dst);
        }
        if (err) {
            noteErrno(err);
            return;
        }
        if (m_move && ::unlink(native(src).constData()) != 0)
            noteErrno(errno);
    }

private:
    // Checked for every entry before it is touched: DE_SAMEFILE when `dst` is `src` itself,
    // DE_DESTSUBTREE when a folder would go into itself or be merged into a folder it lies in.
    // Where a folder goes is judged by real locations: a destination that is a link to a folder
    // is merged into, and a junction there may lead back into the source at any depth.
    static int overlapError(const QString &src, const struct stat &s, const QString &dst, const struct stat *d)
    {
        if (d && d->st_dev == s.st_dev && d->st_ino == s.st_ino)
            return DE_SAMEFILE;
        if (!S_ISDIR(s.st_mode))
            return 0;   // a file or link replaces the destination entry, never anything behind it
        const QString realSrc = realHostLocation(src, true);
        const QString realDst = realHostLocation(dst, true);
        if (realSrc.isEmpty() || realDst.isEmpty())
            return int(ERROR_PATH_NOT_FOUND);   // a loop of links
        if (realSrc == realDst)
            return DE_SAMEFILE;
        if (isUnderFolder(realDst, realSrc) || isUnderFolder(realSrc, realDst))
            return DE_DESTSUBTREE;
        return 0;
    }

    void mergeFolder(const QString &src, const QString &dst)
    {
        // Both folders are held open for the walk below them: a folder swapped for a link
        // meanwhile is never entered (the source is opened without following; the destination
        // where it was checked to really lie).
        const PinnedPath from = PinnedPath::holdFolderAt(src);
        struct stat d;
        const PinnedPath to = lstatHost(dst, &d) && S_ISLNK(d.st_mode)
            ? holdOnMachine(realHostLocation(dst, true))
            : PinnedPath::holdFolderAt(dst);
        if (!from.isValid() || !to.isValid()) {
            const int e = from.isValid() ? to.error() : from.error();
            noteErrno(e ? e : ENOENT);
            return;
        }
        const FolderIndex index(to.path());
        const QStringList names = listNames(from.path());
        for (const QString &n : names)
            transfer(from.path() + QLatin1Char('/') + n, index.pathFor(n));
        if (m_move && ::rmdir(native(src).constData()) != 0)
            noteErrno(errno);
    }

    static PinnedPath holdOnMachine(const QString &real)
    {
        return isOnMachine(real) ? PinnedPath::holdRealFolder(real) : PinnedPath();
    }

    bool m_move;
    int m_error = 0;
};

// The real location of a Windows folder of the machine, or empty.
QString realFolderOf(const QString &windowsPath)
{
    return realHostPath(windowsPath);
}

// Folders no tree removal may start at, judged by their real location (links on the way
// followed): DE_ROOTDIR for a drive root, the UNC or device folder, a share and the system root
// or anything holding it; ERROR_ACCESS_DENIED for the Windows folder, the profiles folder and
// every profile folder in it. 0 for any other folder.
int protectedFolderError(const QString &realFolder)
{
    const QString root = realHostLocation(SystemRoot::path(), true);
    if (realFolder.isEmpty() || root.isEmpty() || isUnderFolder(root, realFolder))
        return DE_ROOTDIR;
    if (isUnderFolder(realFolder, root)) {
        const QStringList parts = realFolder.mid(root.size() + 1).split(QLatin1Char('/'));
        if (parts.size() == 1 || (parts.first() == QLatin1String("unc") && parts.size() <= 3))
            return DE_ROOTDIR;
    }
    // A drive held elsewhere (its folder a link to another file system), or what holds it.
    const QStringList areas = machineAreaLocations();
    for (const QString &area : areas) {
        if (isUnderFolder(area, realFolder))
            return DE_ROOTDIR;
    }
    const QString unc = realHostLocation(SystemRoot::path() + QStringLiteral("/unc"), true);
    if (isUnderFolder(realFolder, unc) && realFolder.mid(unc.size()).count(QLatin1Char('/')) <= 2)
        return DE_ROOTDIR;
    if (realFolder == realFolderOf(SystemRoot::machineValue(QStringLiteral("Environment/SystemRoot")).toString()))
        return int(ERROR_ACCESS_DENIED);
    QString profile = SystemRoot::machineValue(QStringLiteral("Environment/USERPROFILE")).toString();
    profile.replace(QLatin1Char('/'), QLatin1Char('\\'));
    const QString profiles = realFolderOf(profile.left(qMax(0, profile.lastIndexOf(QLatin1Char('\\')))));
    if (!profiles.isEmpty() && (realFolder == profiles || parentOf(realFolder) == profiles))
        return int(ERROR_ACCESS_DENIED);
    return 0;
}

// protectedFolderError for an entry about to be removed as a tree: links are removed as links
// and never count.
int protectedEntryError(const QString &host)
{
    struct stat st;
    if (!lstatHost(host, &st) || !S_ISDIR(st.st_mode))
        return 0;
    return protectedFolderError(realHostLocation(host, true));
}

// The check of a source or destination before the shell operation does anything: a NUL or a
// refused name gives ERROR_INVALID_NAME, links on the way that lead off the machine
// ERROR_PATH_NOT_FOUND. A source may hold wildcards in its last component.
int checkShellPath(const QString &windowsPath, bool isSource)
{
    if (windowsPath.contains(QChar(0)))
        return int(ERROR_INVALID_NAME);
    QString p = windowsPath;
    const SplitPath sp = splitLast(p);
    if (isSource && hasWildcard(sp.name))
        p = joinWindowsPath(sp.folder, QString(sp.name).replace(QLatin1Char('*'), QLatin1Char('x'))
                                           .replace(QLatin1Char('?'), QLatin1Char('x')));
    // A destination is written into, through a link there too.
    std::uint32_t e = ERROR_SUCCESS;
    toHost(p, &e, !isSource);
    return int(e);
}

int deleteOperation(const QStringList &from, unsigned flags)
{
    // Every source is checked before anything is removed.
    QStringList sources;
    for (const QString &raw : from) {
        if (raw.contains(QChar(0)))
            return int(ERROR_INVALID_NAME);
        const QString s = shellPath(raw.trimmed());
        if (s.isEmpty() || !isAbsoluteWindowsPath(s))
            return DE_INVALIDFILES;
        const QString full = getFullPathName(s);
        if (full.isEmpty())
            return DE_INVALIDFILES;
        if (isRootPath(full))
            return DE_ROOTDIR;
        const SplitPath sp = splitLast(full);
        if (hasWildcard(sp.name) && isRootPath(sp.folder))
            return DE_ROOTDIR;
        if (hasWildcard(sp.folder))
            return DE_INVALIDFILES;
        if (const int e = checkShellPath(full, true))
            return e;
        sources << full;
    }
    // Then what they name, where it really is: no protected folder is removed, nor emptied
    // through a pattern, whatever links lead there.
    int result = 0;
    QStringList doomed;
    std::vector<PinnedPath> pins;
    for (const QString &s : sources) {
        const SplitPath sp = splitLast(s);
        if (hasWildcard(sp.name)) {
            if (const int e = protectedFolderError(realFolderOf(sp.folder)))
                return e;
        }
        int err = 0;
        const QStringList hosts = expandSource(s, flags, &err, &pins);
        if (err && !result)
            result = err;
        for (const QString &h : hosts) {
            if (const int e = protectedEntryError(h))
                return e;
            doomed << h;
        }
    }
    for (const QString &h : qAsConst(doomed)) {
        const int e = removeHostEntry(h);
        if (e && !result)
            result = int(win32Error(e));
    }
    return result;
}

int transferOperation(bool move, const QStringList &from, const QStringList &to, unsigned flags)
{
    const bool multi = flags & FOF_MULTIDESTFILES;
    if (to.isEmpty() || to.first().trimmed().isEmpty())
        return DE_INVALIDFILES;
    if (multi && to.size() != from.size())
        return to.size() == 1 ? DE_MANYSRC1DEST : DE_INVALIDFILES;

    // Names and links are checked before anything moves.
    for (int i = 0; i < from.size(); ++i) {
        if (const int e = checkShellPath(shellPath(from.at(i).trimmed()), true))
            return e;
    }
    for (const QString &t : to) {
        if (const int e = checkShellPath(shellPath(t.trimmed()), false))
            return e;
    }

    std::vector<PinnedPath> pins;
    // Every source and what it names is expanded before anything happens; a move ends in
    // removing its sources, so it is refused, before anything moves, when one of them is a
    // folder a delete may not remove or a pattern on the entries of one.
    struct Source {
        QStringList hosts;
        bool pattern;
        int error;
    };
    QVector<Source> sources;
    for (int i = 0; i < from.size(); ++i) {
        const QString src = shellPath(from.at(i).trimmed());
        if (src.isEmpty())
            return DE_INVALIDFILES;
        const QString full = isAbsoluteWindowsPath(src) ? getFullPathName(src) : src;
        if (isRootPath(full))
            return DE_ROOTDIR;
        const SplitPath sp = splitLast(full);
        if (move && hasWildcard(sp.name)) {
            if (isRootPath(sp.folder))
                return DE_ROOTDIR;
            const QString folder = sp.folder.isEmpty() ? QStringLiteral(".") : sp.folder;
            if (const int e = protectedFolderError(realFolderOf(folder)))
                return e;
        }
        int err = 0;
        const QStringList hosts = expandSource(full, flags, &err, &pins);
        if (move) {
            for (const QString &h : hosts) {
                if (const int e = protectedEntryError(h))
                    return e;
            }
        }
        sources.push_back({hosts, hasWildcard(sp.name), err});
    }

    TreeOp op(move);
    for (int i = 0; i < from.size(); ++i) {
        const bool pattern = sources.at(i).pattern;
        op.note(sources.at(i).error);
        const QStringList &hosts = sources.at(i).hosts;
        if (hosts.isEmpty())
            continue;

        // The destination is resolved once (written through a link there when it stays on the
        // machine) and its folder held; missing folders are made one by one, never a drive.
        const QString targetPath = shellPath(multi ? to.at(i) : to.first());
        std::uint32_t te = ERROR_SUCCESS;
        PinnedPath targetPin = pinWindowsPath(targetPath, &te, true);
        if (!te && !targetPin.isValid()) {
            te = makeFolders(parentOf(toHost(targetPath))) ? ERROR_PATH_NOT_FOUND : ERROR_SUCCESS;
            if (!te)
                targetPin = pinWindowsPath(targetPath, &te, true);
        }
        if (te || !targetPin.isValid()) {
            op.note(int(ERROR_PATH_NOT_FOUND));
            continue;
        }
        const QString target = targetPin.path();
        struct stat targetSt;
        const bool targetExists = lstatHost(target, &targetSt);
        // A drive the machine does not have is not made by a copy.
        if (!targetExists && isAreaFolder(realHostLocation(target, true))) {
            op.note(int(ERROR_PATH_NOT_FOUND));
            continue;
        }
        bool intoFolder = targetExists && S_ISDIR(targetSt.st_mode);
        if (!targetExists && (pattern || (!multi && from.size() > 1))) {
            if (::mkdirat(targetPin.dirFd(), targetPin.name().constData(), 0777) != 0 && errno != EEXIST) {
                op.note(int(ERROR_PATH_NOT_FOUND));
                continue;
            }
            intoFolder = true;
        }
        pins.push_back(intoFolder ? PinnedPath::holdFolderAt(target) : std::move(targetPin));
        const PinnedPath &held = pins.back();

        // Each entry is checked against where it goes (the same entry, a folder into itself)
        // before it is touched.
        const FolderIndex index(intoFolder ? held.path() : parentOf(held.path()));
        for (const QString &h : hosts)
            op.transfer(h, intoFolder ? index.pathFor(nameOf(h)) : target);
    }
    return op.firstError();
}

} // namespace

int shellFileOperation(unsigned func, const QStringList &from, const QStringList &to, unsigned flags,
                       bool *anyOperationsAborted)
{
    if (anyOperationsAborted)
        *anyOperationsAborted = false;
    if (from.isEmpty())
        return DE_INVALIDFILES;
    switch (func) {
    case FO_DELETE:
        return deleteOperation(from, flags);
    case FO_MOVE:
        return transferOperation(true, from, to, flags);
    case FO_COPY:
        return transferOperation(false, from, to, flags);
    case FO_RENAME:
        if (from.size() != 1 || to.size() != 1)
            return DE_MANYSRC1DEST;
        // Without the replace flag an existing destination fails with ERROR_ALREADY_EXISTS.
        return MoveFileExW(from.first(), to.first(), 0) ? 0 : int(GetLastError());
    default:
        return int(ERROR_INVALID_PARAMETER);
    }
}

namespace {

QStringList doubleZeroList(const wchar_t *list)
{
    QStringList out;
    if (!list)
        return out;
    while (*list) {
        const std::size_t length = std::wcslen(list);
        out << QString::fromWCharArray(list, int(length));
        list += length + 1;
    }
    return out;
}

} // namespace

int detail::protectedFolderErrorAt(const QString &realFolder)
{
    return protectedFolderError(realFolder);
}

int SHFileOperationW(SHFILEOPSTRUCTW *op)
{
    if (!op)
        return int(ERROR_INVALID_PARAMETER);
    op->fAnyOperationsAborted = false;
    return shellFileOperation(op->wFunc, doubleZeroList(op->pFrom), doubleZeroList(op->pTo), op->fFlags,
                              &op->fAnyOperationsAborted);
}

} // namespace platform
