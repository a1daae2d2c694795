#include "platform/winpath.h"

#include "platform/fileops.h"
#include "platform/fileops_p.h"
#include "platform/systemroot.h"
#include "platform/win32.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

bool isSep(QChar c)
{
    return c == QLatin1Char('\\') || c == QLatin1Char('/');
}

bool isDriveLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

bool lexists(const QString &hostPath)
{
    struct stat st;
    return ::lstat(QFile::encodeName(hostPath).constData(), &st) == 0;
}

// The entry of `dir` whose name equals `name` ignoring case; the exact spelling wins.
QString matchComponent(const QString &dir, const QString &name)
{
    const QString lookupDir = dir.isEmpty() ? QStringLiteral(".") : dir;
    if (lexists(lookupDir + QLatin1Char('/') + name))
        return name;
    // Names only (no status of each entry): a missing name is looked up often.
    QString found;
    DIR *d = ::opendir(QFile::encodeName(lookupDir).constData());
    if (!d)
        return found;
    while (const struct dirent *e = ::readdir(d)) {
        const QString entry = QFile::decodeName(e->d_name);
        if (entry != QLatin1String(".") && entry != QLatin1String("..")
            && entry.compare(name, Qt::CaseInsensitive) == 0 && (found.isEmpty() || entry < found))
            found = entry;
    }
    ::closedir(d);
    return found;
}

enum class Prefix { None, Literal, Device };

// Removes the "\\?\", "\??\" (literal: no name normalisation) and "\\.\" (device namespace)
// prefixes.
QString stripNtPrefix(const QString &p, Prefix *prefix)
{
    *prefix = Prefix::None;
    if (p.size() >= 4 && isSep(p.at(0)) && (isSep(p.at(1)) || p.at(1) == QLatin1Char('?'))
        && (p.at(2) == QLatin1Char('?') || p.at(2) == QLatin1Char('.')) && isSep(p.at(3))) {
        *prefix = p.at(2) == QLatin1Char('.') ? Prefix::Device : Prefix::Literal;
        // "\\?\UNC\srv\share" is "\\srv\share".
        if (p.mid(4, 4).compare(QLatin1String("UNC\\"), Qt::CaseInsensitive) == 0
            || p.mid(4, 4).compare(QLatin1String("UNC/"), Qt::CaseInsensitive) == 0)
            return QStringLiteral("\\\\") + p.mid(8);
        return p.mid(4);
    }
    return p;
}

// The current folder for Windows calls, set for one root; unset (or set for another root) it is
// the user's profile folder.
struct CurrentFolder {
    QMutex mutex;
    QString root;
    QString folder;
};

CurrentFolder &currentFolder()
{
    static CurrentFolder state;
    return state;
}

QString defaultCurrentFolder()
{
    const QString profile = toWindowsSeparators(
        SystemRoot::machineValue(QStringLiteral("Environment/USERPROFILE")).toString());
    return isAbsoluteWindowsPath(profile) ? profile : QStringLiteral("C:\\");
}

// The drive ("C:") or share ("\\srv\share") a current folder lies on.
QString volumeRootOf(const QString &folder)
{
    if (folder.startsWith(QLatin1String("\\\\")))
        return folder.section(QLatin1Char('\\'), 0, 3);
    return folder.left(2);
}

bool isRefusedCharacter(QChar c)
{
    return c.unicode() < 32 || c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char(':')
        || c == QLatin1Char('"') || c == QLatin1Char('|') || c == QLatin1Char('?') || c == QLatin1Char('*');
}

// Where `path` really is: every link on the way followed (also a dangling one, whose target
// would be created by a write), the last one only when `followLast`. Empty for a loop.
QString realLocation(const QString &path, bool followLast)
{
    QStringList todo = QDir::cleanPath(QDir(QDir::currentPath()).absoluteFilePath(path))
                           .split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString done;    // resolved so far, "" is "/"
    int hops = 0;
    while (!todo.isEmpty()) {
        const QString c = todo.takeFirst();
        if (c == QLatin1String("."))
            continue;
        if (c == QLatin1String("..")) {
            done = done.left(qMax(0, done.lastIndexOf(QLatin1Char('/'))));
            continue;
        }
        const QString next = done + QLatin1Char('/') + c;
        struct stat st;
        if ((followLast || !todo.isEmpty()) && detail::lstatHost(next, &st) && S_ISLNK(st.st_mode)) {
            if (++hops > 40)
                return QString();
            const QString target = QFile::decodeName(detail::readLink(next));
            if (target.isEmpty())
                return QString();
            if (target.startsWith(QLatin1Char('/')))
                done.clear();
            todo = target.split(QLatin1Char('/'), Qt::SkipEmptyParts) + todo;
            continue;
        }
        done = next;
    }
    return done.isEmpty() ? QStringLiteral("/") : done;
}

// Whether `name`, an entry of the root, is one of the machine's areas: a drive folder
// ("drive_c"), the UNC folder or the device folder.
bool isAreaName(const QString &name)
{
    return name == QLatin1String("unc") || name == QLatin1String("device")
        || (name.size() == 7 && name.startsWith(QLatin1String("drive_")) && isDriveLetter(name.at(6)));
}

// The real locations of the machine's areas: each drive folder (which may be a link to another
// file system), the UNC folder and the device folder.
QStringList machineAreas()
{
    const QString root = SystemRoot::path();
    QStringList areas;
    const QStringList names = QDir(root).entryList(QDir::Dirs | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        if (isAreaName(name)) {
            const QString real = realLocation(root + QLatin1Char('/') + name, true);
            if (!real.isEmpty())
                areas << real;
        }
    }
    return areas;
}

// Whether the real location `real` lies on the machine: on a drive, in the UNC folder or in the
// device folder of the active root (not among the root's own files).
bool onMachine(const QString &real)
{
    const QString root = realLocation(SystemRoot::path(), true);
    if (!root.isEmpty() && real.startsWith(root + QLatin1Char('/'))) {
        // Also the folders of drives not made yet.
        if (isAreaName(real.mid(root.size() + 1).section(QLatin1Char('/'), 0, 0)))
            return true;
    }
    const QStringList areas = machineAreas();
    for (const QString &area : areas) {
        if (area != QLatin1String("/") && detail::isUnderFolder(real, area))
            return true;
    }
    return false;
}

struct Converted {
    QString host;
    std::uint32_t error = ERROR_SUCCESS;
};

Converted convert(const QString &windowsPath)
{
    Converted c;
    if (windowsPath.contains(QChar(0))) {
        c.error = ERROR_INVALID_NAME;
        return c;
    }
    Prefix prefix = Prefix::None;
    const QString p = stripNtPrefix(windowsPath, &prefix);
    QString base;        // host folder the components are relative to; empty: working folder
    QString rest;
    if (p.isEmpty()) {
        base = SystemRoot::path() + QStringLiteral("/device");
    } else if (p.size() >= 2 && isSep(p.at(0)) && isSep(p.at(1))) {
        base = SystemRoot::path() + QStringLiteral("/unc");
        rest = p.mid(2);
    } else if (p.size() >= 2 && isDriveLetter(p.at(0)) && p.at(1) == QLatin1Char(':')) {
        base = SystemRoot::driveFolder(p.at(0));
        rest = p.mid(2);
        if (rest.isEmpty() || !isSep(rest.at(0))) {
            // "C:x": relative to the current folder when that is on the same drive, else to
            // the drive's root.
            const QString cwd = currentDirectory();
            if (cwd.size() >= 2 && cwd.at(0).toUpper() == p.at(0).toUpper() && cwd.at(1) == QLatin1Char(':'))
                rest = cwd.mid(2) + QLatin1Char('\\') + rest;
        }
    } else if (prefix != Prefix::None) {
        // "\\.\pipe\x", "\??\name": the device namespace, which holds no files here. Never
        // taken as relative to the working folder.
        base = SystemRoot::path() + QStringLiteral("/device");
        rest = p;
    } else if (isSep(p.at(0))) {
        // Rooted ("\x", also "/home/x"): on the current folder's drive or share.
        return convert(volumeRootOf(currentDirectory()) + p);
    } else {
        // Relative: in the current folder, a folder of the machine (never the host working
        // folder).
        return convert(joinWindowsPath(currentDirectory(), p));
    }

    const bool literal = prefix == Prefix::Literal;
    const bool deviceSpace = base == SystemRoot::path() + QStringLiteral("/device");
    const QVector<QStringRef> raw = rest.splitRef(QRegExp(QStringLiteral("[\\\\/]")), Qt::SkipEmptyParts);
    const bool endsWithSeparator = !rest.isEmpty() && isSep(rest.at(rest.size() - 1));
    QStringList parts;
    // A share's server and name are its root, as a drive's letter is: ".." never climbs above
    // "\\srv\share" (as GetFullPathName keeps it there).
    const bool share = base == SystemRoot::path() + QStringLiteral("/unc");
    for (int k = 0; k < raw.size(); ++k) {
        QString name = raw.at(k).toString();
        // "." and ".." by name: never above the drive, the share or the root's UNC folder.
        if (name == QLatin1String("."))
            continue;
        if (name == QLatin1String("..")) {
            if (!parts.isEmpty() && (!share || parts.size() > 2))
                parts.removeLast();
            continue;
        }
        for (const QChar ch : qAsConst(name)) {
            if (isRefusedCharacter(ch)) {
                c.error = ERROR_INVALID_NAME;
                return c;
            }
        }
        if (!literal) {
            if (k + 1 == raw.size() && !endsWithSeparator) {
                // The last component loses its trailing dots and blanks...
                while (!name.isEmpty() && (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' '))))
                    name.chop(1);
                if (name.isEmpty())
                    continue;
            } else if (name.endsWith(QLatin1Char('.')) && !name.endsWith(QLatin1String(".."))) {
                // ... any other one a single trailing dot ("a." is "a"; "a.." stays).
                name.chop(1);
            }
            if (!deviceSpace && isDeviceName(name)) {
                c.error = ERROR_INVALID_NAME;
                return c;
            }
        }
        parts << name;
    }

    QString out = base;
    bool matching = true;
    for (const QString &part : qAsConst(parts)) {
        QString name = part;
        if (matching) {
            const QString found = matchComponent(out, part);
            if (found.isEmpty())
                matching = false;
            else
                name = found;
        }
        if (!out.isEmpty())
            out += QLatin1Char('/');
        out += name;
    }
    if (out.isEmpty())
        out = QStringLiteral(".");
    c.host = out;
    return c;
}

// Whether a host path names a place on the machine by its text: on a drive, in the UNC or the
// device folder of the active root (the root's path as given or its real location).
bool namesMachinePlace(const QString &hostPath)
{
    if (!hostPath.startsWith(QLatin1Char('/')))
        return false;
    const QString abs = QDir::cleanPath(hostPath);
    for (const QString &root : {QDir::cleanPath(SystemRoot::path()), realLocation(SystemRoot::path(), true)}) {
        if (abs.startsWith(root + QLatin1Char('/'))
            && isAreaName(abs.mid(root.size() + 1).section(QLatin1Char('/'), 0, 0)))
            return true;
    }
    return false;
}

// Whether the real location of a converted path stays where its text put it.
bool staysInside(const Converted &c, bool followLastLink)
{
    const QString real = realLocation(c.host, followLastLink);
    return !real.isEmpty() && onMachine(real);
}

} // namespace

namespace detail {

QString realHostLocation(const QString &hostPath, bool followLastLink)
{
    return realLocation(hostPath, followLastLink);
}

bool isOnMachine(const QString &realHostPath)
{
    return !realHostPath.isEmpty() && onMachine(realHostPath);
}

QStringList machineAreaLocations()
{
    return machineAreas();
}

bool staysInPlace(const QString &hostPath)
{
    const QString real = realLocation(hostPath, true);
    if (real.isEmpty())
        return false;
    if (!hostPath.startsWith(QLatin1Char('/')))
        return detail::isUnderFolder(real, realLocation(QDir::currentPath(), true)) || onMachine(real);
    // Lexically on a drive, the UNC or the device folder: it must really be on the machine.
    return !namesMachinePlace(hostPath) || onMachine(real);
}

PinnedPath::~PinnedPath()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

PinnedPath::PinnedPath(PinnedPath &&other) noexcept
    : m_fd(other.m_fd), m_name(std::move(other.m_name)), m_error(other.m_error)
{
    other.m_fd = -1;
}

PinnedPath &PinnedPath::operator=(PinnedPath &&other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.m_fd;
        m_name = std::move(other.m_name);
        m_error = other.m_error;
        other.m_fd = -1;
    }
    return *this;
}

PinnedPath PinnedPath::pinReal(const QString &realPath)
{
    PinnedPath pin;
    const int slash = realPath.lastIndexOf(QLatin1Char('/'));
    const QString name = realPath.mid(slash + 1);
    if (slash < 0 || name.isEmpty()) {
        pin.m_error = EINVAL;
        return pin;
    }
    const int fd = openRealFolder(slash == 0 ? QStringLiteral("/") : realPath.left(slash));
    if (fd < 0) {
        pin.m_error = -fd;
        return pin;
    }
    pin.m_fd = fd;
    pin.m_name = QFile::encodeName(name);
    return pin;
}

PinnedPath PinnedPath::holdRealFolder(const QString &realFolder)
{
    PinnedPath pin;
    const int fd = openRealFolder(realFolder);
    if (fd < 0)
        pin.m_error = -fd;
    else
        pin.m_fd = fd;
    return pin;
}

PinnedPath PinnedPath::holdFolderAt(const QString &pinnedPath)
{
    PinnedPath pin;
    const int fd = ::open(QFile::encodeName(pinnedPath).constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        pin.m_error = errno;
    else
        pin.m_fd = fd;
    return pin;
}

QString PinnedPath::path() const
{
    if (m_fd < 0)
        return invalidHostPath();
    const QString folder = QStringLiteral("/proc/self/fd/%1").arg(m_fd);
    return m_name.isEmpty() ? folder : folder + QLatin1Char('/') + QFile::decodeName(m_name);
}

PinnedPath pinWindowsPath(const QString &windowsPath, std::uint32_t *error, bool followLastLink)
{
    std::uint32_t e = ERROR_SUCCESS;
    PinnedPath pin;
    if (windowsPath.isEmpty()) {
        e = ERROR_PATH_NOT_FOUND;
    } else {
        const Converted c = convert(windowsPath);
        e = c.error;
        if (!e) {
            // The one resolution: what is checked here is what the call uses.
            const QString real = realLocation(c.host, followLastLink);
            if (real.isEmpty() || !onMachine(real))
                e = ERROR_PATH_NOT_FOUND;
            else
                pin = PinnedPath::pinReal(real);
        }
    }
    if (error)
        *error = e;
    return pin;
}

PinnedPath pinHostPath(const QString &hostPath, std::uint32_t *error, bool followLastLink)
{
    std::uint32_t e = ERROR_SUCCESS;
    PinnedPath pin;
    const QString real = hostPath.isEmpty() || hostPath.contains(QChar(0)) ? QString()
                                                                            : realLocation(hostPath, followLastLink);
    if (real.isEmpty() || (namesMachinePlace(hostPath) && !onMachine(real)))
        e = ERROR_PATH_NOT_FOUND;
    else
        pin = PinnedPath::pinReal(real);
    if (error)
        *error = e;
    return pin;
}

bool isAreaFolder(const QString &realPath)
{
    const int slash = realPath.lastIndexOf(QLatin1Char('/'));
    return slash > 0 && realPath.left(slash) == realLocation(SystemRoot::path(), true)
        && isAreaName(realPath.mid(slash + 1));
}

int openRealFolder(const QString &realFolder)
{
    const QByteArray path = QFile::encodeName(realFolder);
    if (!path.startsWith('/'))
        return -EINVAL;
    struct open_how how = {};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const long fd = ::syscall(SYS_openat2, AT_FDCWD, path.constData(), &how, sizeof how);
        if (fd >= 0)
            return int(fd);
        // EAGAIN: a rename elsewhere raced the lookup; ENOSYS: a kernel before 5.6.
        if (errno != EAGAIN && errno != ENOSYS)
            return -errno;
        if (errno == ENOSYS)
            break;
    }
    // One component at a time, none followed when it is a link.
    int fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    const QList<QByteArray> parts = path.split('/');
    for (const QByteArray &part : parts) {
        if (fd < 0)
            break;
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            ::close(fd);
            return -EXDEV;
        }
        const int next = ::openat(fd, part.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int e = errno;
        ::close(fd);
        if (next < 0)
            return -(e == ENOTDIR ? ELOOP : e);
        fd = next;
    }
    return fd < 0 ? -errno : fd;
}

int makeFolders(const QString &hostFolder, mode_t lastMode)
{
    const QString real = realLocation(hostFolder, true);
    if (real.isEmpty())
        return ELOOP;
    if (namesMachinePlace(hostFolder) && !onMachine(real))
        return ENOENT;
    QStringList missing;
    QString existing = real;
    int fd = -1;
    for (;;) {
        fd = openRealFolder(existing);
        if (fd >= 0)
            break;
        if (fd != -ENOENT || existing == QLatin1String("/"))
            return -fd;
        const int slash = existing.lastIndexOf(QLatin1Char('/'));
        missing.prepend(existing.mid(slash + 1));
        existing = slash == 0 ? QStringLiteral("/") : existing.left(slash);
    }
    // A drive, the UNC or the device folder is the machine's to have: never made here.
    if (!missing.isEmpty() && existing == realLocation(SystemRoot::path(), true) && isAreaName(missing.first())) {
        ::close(fd);
        return ENOENT;
    }
    for (int i = 0; i < missing.size(); ++i) {
        const QByteArray n = QFile::encodeName(missing.at(i));
        if (::mkdirat(fd, n.constData(), i + 1 == missing.size() ? lastMode : 0777) != 0 && errno != EEXIST) {
            const int e = errno;
            ::close(fd);
            return e;
        }
        const int next = ::openat(fd, n.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int e = errno;
        ::close(fd);
        if (next < 0)
            return e == ENOTDIR ? ELOOP : e;
        fd = next;
    }
    ::close(fd);
    return 0;
}

} // namespace detail

QString detail::realLocationOf(const QString &windowsPath)
{
    const Converted c = windowsPath.isEmpty() ? Converted() : convert(windowsPath);
    return c.error || c.host.isEmpty() ? QString() : realLocation(c.host, true);
}

QString realHostPath(const QString &windowsPath)
{
    std::uint32_t e = ERROR_SUCCESS;
    const QString host = windowsPath.isEmpty() ? QString() : toHost(windowsPath, &e, true);
    return e || host.isEmpty() ? QString() : realLocation(host, true);
}

bool isSameOrInsideHost(const QString &path, const QString &folder)
{
    return detail::isUnderFolder(path, folder);
}

QString currentDirectory()
{
    const QString root = SystemRoot::path();
    CurrentFolder &state = currentFolder();
    {
        QMutexLocker lock(&state.mutex);
        if (state.root == root && !state.folder.isEmpty())
            return state.folder;
    }
    return defaultCurrentFolder();
}

bool setCurrentDirectory(const QString &windowsPath)
{
    QString full = getFullPathName(windowsPath);
    if (full.isEmpty())
        return false;
    if (full.startsWith(QLatin1String("\\\\?\\UNC\\"), Qt::CaseInsensitive))
        full = QStringLiteral("\\\\") + full.mid(8);
    else if (full.startsWith(QLatin1String("\\\\?\\")))
        full = full.mid(4);
    full = toWindowsSeparators(full);
    // A drive or share folder; the device namespace holds none.
    if (!isAbsoluteWindowsPath(full) || full.startsWith(QLatin1String("\\\\.\\"))) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    std::uint32_t error = ERROR_SUCCESS;
    const QString host = toHost(full, &error, true);
    if (error) {
        SetLastError(error);
        return false;
    }
    struct stat st;
    if (::stat(QFile::encodeName(host).constData(), &st) != 0) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_DIRECTORY);
        return false;
    }
    full = withoutTrailingSeparators(full);
    CurrentFolder &state = currentFolder();
    QMutexLocker lock(&state.mutex);
    state.root = SystemRoot::path();
    state.folder = full;
    SetLastError(ERROR_SUCCESS);
    return true;
}

bool isDeviceName(const QString &name)
{
    // The part before the first dot, blanks at its end ignored: "nul.txt", "CON .x", "com1".
    QString stem = name.section(QLatin1Char('.'), 0, 0);
    while (stem.endsWith(QLatin1Char(' ')))
        stem.chop(1);
    if (stem.size() == 3) {
        for (const char *d : {"CON", "PRN", "AUX", "NUL"}) {
            if (stem.compare(QLatin1String(d), Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    }
    return stem.size() == 4
        && (stem.startsWith(QLatin1String("COM"), Qt::CaseInsensitive)
            || stem.startsWith(QLatin1String("LPT"), Qt::CaseInsensitive))
        && stem.at(3) >= QLatin1Char('1') && stem.at(3) <= QLatin1Char('9');
}

QString invalidHostPath()
{
    // Below a character device: every open, create, list, rename and remove fails (ENOTDIR).
    return QStringLiteral("/dev/null/invalid/path");
}

QString toHost(const QString &windowsPath, std::uint32_t *error, bool followLastLink)
{
    std::uint32_t e = ERROR_SUCCESS;
    QString host;
    if (windowsPath.isEmpty()) {
        e = ERROR_PATH_NOT_FOUND;
    } else {
        const Converted c = convert(windowsPath);
        e = c.error;
        if (!e && !staysInside(c, followLastLink))
            e = ERROR_PATH_NOT_FOUND;
        if (!e)
            host = c.host;
    }
    if (error)
        *error = e;
    return host;
}

QString toHost(const QString &windowsPath)
{
    if (windowsPath.isEmpty())
        return QString();
    const QString host = toHost(windowsPath, nullptr, true);
    return host.isEmpty() ? invalidHostPath() : host;
}

QString fromHost(const QString &hostPath)
{
    if (hostPath.isEmpty())
        return QString();
    const QString abs = QDir::cleanPath(QFileInfo(hostPath).absoluteFilePath());
    QStringList roots{QDir::cleanPath(SystemRoot::path())};
    const QString canonical = QFileInfo(roots.first()).canonicalFilePath();
    if (!canonical.isEmpty() && canonical != roots.first())
        roots << canonical;
    for (const QString &root : qAsConst(roots)) {
        if (!abs.startsWith(root + QLatin1Char('/')))
            continue;
        const QString inside = abs.mid(root.size() + 1);
        if (inside.size() >= 7 && inside.startsWith(QLatin1String("drive_")) && isDriveLetter(inside.at(6))
            && (inside.size() == 7 || inside.at(7) == QLatin1Char('/'))) {
            QString tail = inside.mid(8);
            tail.replace(QLatin1Char('/'), QLatin1Char('\\'));
            return inside.at(6).toUpper() + QStringLiteral(":\\") + tail;
        }
        if (inside.startsWith(QLatin1String("unc/")) && inside.size() > 4) {
            QString tail = inside.mid(4);
            tail.replace(QLatin1Char('/'), QLatin1Char('\\'));
            return QStringLiteral("\\\\") + tail;
        }
    }
    return QString();
}
bool isAbsoluteWindowsPath(const QString &p)
{
    if (p.size() >= 3 && isDriveLetter(p.at(0)) && p.at(1) == QLatin1Char(':') && isSep(p.at(2)))
        return true;
    return p.size() >= 3 && isSep(p.at(0)) && isSep(p.at(1)) && !isSep(p.at(2));
}

QString toWindowsSeparators(const QString &p)
{
    QString s = p;
    s.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return s;
}

QString joinWindowsPath(const QString &a, const QString &b)
{
    if (a.isEmpty())
        return b;
    if (b.isEmpty())
        return a;
    QString left = a;
    while (left.size() > 1 && isSep(left.at(left.size() - 1)))
        left.chop(1);
    QString right = b;
    int i = 0;
    while (i < right.size() && isSep(right.at(i)))
        ++i;
    return left + QLatin1Char('\\') + right.mid(i);
}

QString withoutTrailingSeparators(const QString &path)
{
    int end = path.size();
    while (end > 0 && isSep(path.at(end - 1)))
        --end;
    if (end == path.size())
        return path;
    if (end == 0)
        return path.left(1);
    if (end == 2 && path.at(1) == QLatin1Char(':'))
        return path.left(3);
    return path.left(end);
}

QString lastPathComponent(const QString &path)
{
    const QString p = withoutTrailingSeparators(path);
    int cut = p.size();
    while (cut > 0 && !isSep(p.at(cut - 1)))
        --cut;
    return p.mid(cut);
}

} // namespace platform
