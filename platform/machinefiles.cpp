// The gate to the machine's files (machinefiles.h): every call pins its Windows path once and
// acts on the held folder with the *at calls, never following the last component.
#include "platform/machinefiles.h"

#include "platform/fileops.h"
#include "platform/fileops_p.h"
#include "platform/systemroot.h"
#include "platform/treecopy.h"
#include "platform/winpath.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>

namespace platform {

using namespace detail;

namespace {

QString fromWide(const wchar_t *s)
{
    return s ? QString::fromWCharArray(s) : QString();
}

bool fail(std::uint32_t code)
{
    SetLastError(code);
    return false;
}

bool succeed()
{
    SetLastError(ERROR_SUCCESS);
    return true;
}

// Pins `windowsPath` (the last link followed only with `followLastLink`, and then only while it
// stays on the machine). False with the last error set when the path is refused or its folder
// is missing.
bool pin(const QString &windowsPath, PinnedPath *out, bool followLastLink = false)
{
    std::uint32_t error = ERROR_SUCCESS;
    *out = pinWindowsPath(windowsPath, &error, followLastLink);
    if (error)
        return fail(error);
    if (!out->isValid())
        return fail(out->error() == ENOENT || out->error() == ENOTDIR ? ERROR_PATH_NOT_FOUND
                                                                      : win32Error(out->error()));
    return true;
}

// The entry's own status; ERROR_FILE_NOT_FOUND when it is missing.
bool statAt(const PinnedPath &p, struct stat *st)
{
    if (::fstatat(p.dirFd(), p.name().constData(), st, AT_SYMLINK_NOFOLLOW) == 0)
        return true;
    return fail(errno == ENOENT ? ERROR_FILE_NOT_FOUND : win32Error(errno));
}

MachineEntry::Kind kindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return MachineEntry::File;
    if (S_ISDIR(mode))
        return MachineEntry::Folder;
    if (S_ISLNK(mode))
        return MachineEntry::Link;
    return MachineEntry::Other;
}

MachineEntry entryOf(const QString &name, const struct stat &st)
{
    MachineEntry e;
    e.name = name;
    e.kind = kindOf(st.st_mode);
    e.size = e.kind == MachineEntry::File ? qint64(st.st_size) : 0;
    e.modified = QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000,
                                               Qt::UTC);
    e.linkCount = quint64(st.st_nlink);
    e.readOnly = !(st.st_mode & S_IWUSR);
    return e;
}

// Opens the regular file `name` of the held folder for reading: looked at first through an
// O_PATH descriptor (nothing is opened that is not a regular file: a FIFO would block, a device
// could act on the open), then opened through that same inode. -1 with the last error set.
int openRegularAt(int dirFd, const char *name, struct stat *st)
{
    const int pathFd = ::openat(dirFd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (pathFd < 0) {
        fail(errno == ENOENT ? ERROR_FILE_NOT_FOUND : win32Error(errno));
        return -1;
    }
    if (::fstat(pathFd, st) != 0 || !S_ISREG(st->st_mode)) {
        ::close(pathFd);
        fail(ERROR_ACCESS_DENIED);
        return -1;
    }
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(pathFd);
    const int fd = ::open(self.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    const int e = errno;
    ::close(pathFd);
    if (fd < 0)
        fail(win32Error(e));
    return fd;
}

// Windows wildcard matching without regard to case; "*.*" matches every name, as on Windows.
bool matchesFilter(const QString &filter, const QString &name)
{
    if (filter.isEmpty() || filter == QLatin1String("*") || filter == QLatin1String("*.*"))
        return true;
    const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(filter),
                                QRegularExpression::CaseInsensitiveOption);
    return re.match(name).hasMatch();
}

} // namespace

MachineEntry machineEntry(const QString &windowsPath)
{
    PinnedPath p;
    struct stat st;
    if (!pin(windowsPath, &p) || !statAt(p, &st))
        return MachineEntry();
    succeed();
    return entryOf(QFile::decodeName(p.name()), st);
}

bool isMachineFile(const QString &windowsPath)
{
    return machineEntry(windowsPath).isFile();
}

bool isMachineFolder(const QString &windowsPath)
{
    return machineEntry(windowsPath).isFolder();
}

bool readMachineFile(const QString &windowsPath, qint64 maxBytes, QByteArray *data)
{
    if (data)
        data->clear();
    // What one QByteArray can hold, at most.
    maxBytes = qBound<qint64>(0, maxBytes, std::numeric_limits<int>::max() - 64);
    PinnedPath p;
    if (!pin(windowsPath, &p))
        return false;
    struct stat st;
    const int fd = openRegularAt(p.dirFd(), p.name().constData(), &st);
    if (fd < 0)
        return false;
    if (qint64(st.st_size) > maxBytes) {
        ::close(fd);
        return fail(ERROR_FILE_TOO_LARGE);
    }
    // Read up to one byte past the cap: a file that grew meanwhile is refused, not cut.
    QByteArray buffer;
    buffer.resize(int(qMin<qint64>(qMax<qint64>(st.st_size, 0) + 1, maxBytes + 1)));
    qint64 done = 0;
    for (;;) {
        if (done == buffer.size()) {
            if (done > maxBytes)
                break;
            buffer.resize(int(qMin<qint64>(qint64(buffer.size()) * 2, maxBytes + 1)));
        }
        const ssize_t n = ::read(fd, buffer.data() + done, std::size_t(buffer.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int e = errno;
            ::close(fd);
            return fail(win32Error(e));
        }
        if (n == 0)
            break;
        done += n;
    }
    ::close(fd);
    if (done > maxBytes)
        return fail(ERROR_FILE_TOO_LARGE);
    buffer.resize(int(done));
    if (data)
        *data = buffer;
    return succeed();
}

bool writeMachineFile(const QString &windowsPath, const QByteArray &data)
{
    PinnedPath p;
    return pin(windowsPath, &p) && saveAtPin(p, data);
}

bool listMachineFolder(const QString &windowsPath, int maxEntries, QList<MachineEntry> *entries,
                       const QString &nameFilter)
{
    if (entries)
        entries->clear();
    // A junction on the machine is listed where it leads, as Windows lists through it.
    PinnedPath p;
    if (!pin(windowsPath, &p, true))
        return false;
    const int fd = ::openat(p.dirFd(), p.name().constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        return fail(e == ENOENT ? ERROR_PATH_NOT_FOUND : (e == ENOTDIR || e == ELOOP) ? ERROR_DIRECTORY : win32Error(e));
    }
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        const int e = errno;
        ::close(fd);
        return fail(win32Error(e));
    }
    int read = 0;
    bool overBudget = false;
    while (struct dirent *d = ::readdir(dir)) {
        if (!std::strcmp(d->d_name, ".") || !std::strcmp(d->d_name, ".."))
            continue;
        if (read == maxEntries) {
            overBudget = true;
            break;
        }
        ++read;
        const QString name = QFile::decodeName(d->d_name);
        if (!matchesFilter(nameFilter, name))
            continue;
        struct stat st;
        if (::fstatat(::dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;   // removed meanwhile
        if (entries)
            entries->append(entryOf(name, st));
    }
    ::closedir(dir);
    return overBudget ? fail(ERROR_MORE_DATA) : succeed();
}

bool DeleteFileW(const QString &path)
{
    PinnedPath p;
    struct stat st;
    if (!pin(path, &p) || !statAt(p, &st))
        return false;
    if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)))
        return fail(ERROR_ACCESS_DENIED);
    if (::unlinkat(p.dirFd(), p.name().constData(), 0) != 0)
        return fail(errno == ENOENT ? ERROR_FILE_NOT_FOUND : win32Error(errno));
    if (S_ISLNK(st.st_mode))
        dropReparseRecord(st);
    return succeed();
}

bool DeleteFileW(const wchar_t *path)
{
    return DeleteFileW(fromWide(path));
}

bool RemoveDirectoryW(const QString &path)
{
    PinnedPath p;
    struct stat st;
    if (!pin(path, &p) || !statAt(p, &st))
        return false;
    if (S_ISLNK(st.st_mode)) {
        if (::unlinkat(p.dirFd(), p.name().constData(), 0) != 0)
            return fail(win32Error(errno));
        dropReparseRecord(st);
        return succeed();
    }
    if (!S_ISDIR(st.st_mode))
        return fail(ERROR_DIRECTORY);
    // Judged where the held folder really is, the folder this removal acts in.
    if (protectedEntryError(p.path()))
        return fail(ERROR_ACCESS_DENIED);
    if (::unlinkat(p.dirFd(), p.name().constData(), AT_REMOVEDIR) != 0)
        return fail(errno == EEXIST || errno == ENOTEMPTY ? ERROR_DIR_NOT_EMPTY : win32Error(errno));
    return succeed();
}

bool RemoveDirectoryW(const wchar_t *path)
{
    return RemoveDirectoryW(fromWide(path));
}

bool CreateDirectoryW(const QString &path, void *)
{
    PinnedPath p;
    if (!pin(path, &p))
        return false;
    struct stat st;
    if (::fstatat(p.dirFd(), p.name().constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return fail(ERROR_ALREADY_EXISTS);
    // A drive the machine does not have is never made.
    if (isAreaFolder(realHostLocation(p.path(), false)))
        return fail(ERROR_PATH_NOT_FOUND);
    if (::mkdirat(p.dirFd(), p.name().constData(), 0777) != 0)
        return fail(win32Error(errno));
    return succeed();
}

bool CreateDirectoryW(const wchar_t *path, void *securityAttributes)
{
    return CreateDirectoryW(fromWide(path), securityAttributes);
}

bool createMachineFolder(const QString &windowsPath)
{
    std::uint32_t error = ERROR_SUCCESS;
    const QString host = toHost(windowsPath, &error, true);
    if (error)
        return fail(error);
    const int e = makeFolders(host);
    PinnedPath p;
    if (!pin(windowsPath, &p, true))
        return false;
    struct stat st;
    if (::fstatat(p.dirFd(), p.name().constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return S_ISDIR(st.st_mode) ? succeed() : fail(ERROR_ALREADY_EXISTS);
    return fail(e == ENOENT || e == 0 ? ERROR_PATH_NOT_FOUND : win32Error(e));
}

bool SetFileAttributesW(const QString &path, std::uint32_t attributes)
{
    PinnedPath p;
    if (!pin(path, &p))
        return false;
    const int pathFd = ::openat(p.dirFd(), p.name().constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (pathFd < 0)
        return fail(errno == ENOENT ? ERROR_FILE_NOT_FOUND : win32Error(errno));
    struct stat st;
    bool ok = ::fstat(pathFd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode));
    if (ok) {
        const mode_t mode = (attributes & FILE_ATTRIBUTE_READONLY) ? (st.st_mode & 07777 & ~mode_t(S_IWUSR))
                                                                       : (st.st_mode & 07777) | S_IWUSR;
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(pathFd);
        ok = ::chmod(self.constData(), mode) == 0;
    }
    ::close(pathFd);
    return ok ? succeed() : fail(ERROR_ACCESS_DENIED);
}

// ---- trees --------------------------------------------------------------------------------

namespace {

// The host path of a folder end of a copy: a real folder (not a link), or with `mayBeMissing`
// nothing yet. Empty with the last error set otherwise.
QString folderEnd(const QString &windowsPath, bool mayBeMissing)
{
    std::uint32_t error = ERROR_SUCCESS;
    const QString host = toHost(windowsPath, &error);
    if (error) {
        fail(error);
        return QString();
    }
    const MachineEntry e = machineEntry(windowsPath);
    const bool missing = e.kind == MachineEntry::Missing
        && (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND);
    if (e.isFolder() || (mayBeMissing && missing))
        return host;
    fail(e.kind == MachineEntry::Missing ? GetLastError() : ERROR_DIRECTORY);
    return QString();
}

} // namespace

bool copyMachineTree(const QString &source, const QString &target, bool overwrite,
                     const std::function<void(const QString &, bool)> &onEntry)
{
    const QString src = folderEnd(source, false);
    const QString dst = src.isEmpty() ? QString() : folderEnd(target, true);
    if (dst.isEmpty())
        return false;
    errno = 0;
    if (!copyHostTree(src, dst, overwrite, onEntry)) {
        const int e = errno;
        return fail(e == EINVAL ? ERROR_INVALID_PARAMETER : e ? win32Error(e) : ERROR_ACCESS_DENIED);
    }
    return syncHostFileSystem(dst) ? succeed() : fail(ERROR_WRITE_FAULT);
}

bool copyMachineFolderAttributes(const QString &source, const QString &target)
{
    const QString src = folderEnd(source, false);
    const QString dst = src.isEmpty() ? QString() : folderEnd(target, false);
    if (dst.isEmpty())
        return false;
    return copyHostFolderAttributes(src, dst) ? succeed() : fail(ERROR_ACCESS_DENIED);
}

bool isSameOrInsideMachineFolder(const QString &path, const QString &folder)
{
    const QString realPath = realHostPath(path);
    const QString realFolder = realHostPath(folder);
    if (realPath.isEmpty() || realFolder.isEmpty())
        return fail(ERROR_PATH_NOT_FOUND);
    SetLastError(ERROR_SUCCESS);
    return isSameOrInsideHost(realPath, realFolder);
}

QString finalMachinePath(const QString &windowsPath)
{
    const QString real = realHostPath(windowsPath);
    if (real.isEmpty()) {
        fail(ERROR_PATH_NOT_FOUND);
        return QString();
    }
    // Back through the area it lies in: a drive may be held elsewhere, the root behind a link.
    const QString root = SystemRoot::path();
    const QStringList names = QDir(root).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        const bool area = name == QLatin1String("unc") || name == QLatin1String("device")
            || (name.size() == 7 && name.startsWith(QLatin1String("drive_")) && isDriveLetter(name.at(6)));
        if (!area)
            continue;
        const QString realArea = realHostLocation(root + QLatin1Char('/') + name, true);
        if (!realArea.isEmpty() && isUnderFolder(real, realArea)) {
            const QString windows = fromHost(root + QLatin1Char('/') + name + real.mid(realArea.size()));
            if (!windows.isEmpty()) {
                succeed();
                return windows;
            }
        }
    }
    fail(ERROR_PATH_NOT_FOUND);
    return QString();
}

// ---- databases ----------------------------------------------------------------------------

namespace {

const char kPinnedVfs[] = "fw-pinned";
sqlite3_vfs *baseVfs = nullptr;   // the default; its own pAppData is its own business

// The default VFS with one change: a path through a held folder ("/proc/self/fd/<n>/name") is
// taken as it stands. The default resolves the links in a path, which would turn the held
// folder back into a name looked up again; the kernel takes the held folder as it is.
int pinnedFullPathname(sqlite3_vfs *vfs, const char *name, int outSize, char *out)
{
    if (std::strncmp(name, "/proc/self/fd/", 14) == 0) {
        if (int(std::strlen(name)) >= outSize)
            return SQLITE_CANTOPEN;
        std::strcpy(out, name);
        return SQLITE_OK;
    }
    return baseVfs->xFullPathname(vfs, name, outSize, out);
}

void registerPinnedVfs()
{
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3_initialize();
        baseVfs = sqlite3_vfs_find(nullptr);
        static sqlite3_vfs vfs = *baseVfs;
        vfs.zName = kPinnedVfs;
        vfs.pNext = nullptr;
        vfs.xFullPathname = pinnedFullPathname;
        sqlite3_vfs_register(&vfs, 0);
    });
}

// A file beside the database (journal, WAL, shared memory) that is not a regular file of one
// name would take writes elsewhere or block: the open is refused.
bool sideFilesSound(int dirFd, const QByteArray &name)
{
    for (const char *suffix : {"-journal", "-wal", "-shm"}) {
        struct stat st;
        const QByteArray side = name + suffix;
        if (::fstatat(dirFd, side.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
            && (!S_ISREG(st.st_mode) || st.st_nlink > 1))
            return false;
    }
    return true;
}

} // namespace

MachineDatabase::~MachineDatabase()
{
    close();
}

void MachineDatabase::close()
{
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
    if (m_folderFd >= 0)
        ::close(m_folderFd);
    m_folderFd = -1;
}

bool MachineDatabase::open(const QString &windowsPath, int flags)
{
    close();
    PinnedPath p;
    if (!pin(windowsPath, &p))
        return false;
    const bool writes = !(flags & SQLITE_OPEN_READONLY);
    struct stat before;
    const bool existed = ::fstatat(p.dirFd(), p.name().constData(), &before, AT_SYMLINK_NOFOLLOW) == 0;
    if (!existed && errno != ENOENT)
        return fail(win32Error(errno));
    if (!existed && !(flags & SQLITE_OPEN_CREATE))
        return fail(ERROR_FILE_NOT_FOUND);
    if (existed && (!S_ISREG(before.st_mode) || (writes && before.st_nlink > 1)))
        return fail(ERROR_ACCESS_DENIED);
    if (!sideFilesSound(p.dirFd(), p.name()))
        return fail(ERROR_ACCESS_DENIED);

    registerPinnedVfs();
    m_folderFd = ::fcntl(p.dirFd(), F_DUPFD_CLOEXEC, 0);
    if (m_folderFd < 0)
        return fail(win32Error(errno));
    const QByteArray path = "/proc/self/fd/" + QByteArray::number(m_folderFd) + "/" + p.name();
    const int rc = sqlite3_open_v2(path.constData(), &m_db, flags & ~SQLITE_OPEN_URI, kPinnedVfs);
    // What was opened must be what was checked: a regular file, the same one when it existed
    // (the database file is opened by the call above), never a link swapped in meanwhile.
    struct stat after;
    const bool same = rc == SQLITE_OK
        && ::fstatat(m_folderFd, p.name().constData(), &after, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(after.st_mode)
        && (!writes || after.st_nlink == 1)
        && (!existed || (after.st_dev == before.st_dev && after.st_ino == before.st_ino));
    if (!same) {
        const std::uint32_t code = rc == SQLITE_OK || rc == SQLITE_CANTOPEN || rc == SQLITE_PERM
            ? ERROR_ACCESS_DENIED : rc == SQLITE_NOMEM ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_DATA;
        close();
        return fail(code);
    }
    return succeed();
}

// ---- INI files ----------------------------------------------------------------------------

struct MachineSettings::Private {
    QString windowsPath;
    QTemporaryDir copyFolder;   // the program's own, private
    QString copyPath;
    QByteArray original;
    bool readable = false;
    bool writeFailed = false;
    std::unique_ptr<QSettings> settings;
};

MachineSettings::MachineSettings(const QString &windowsPath, qint64 maxBytes, Oversized oversized)
    : d(new Private)
{
    d->windowsPath = windowsPath;
    d->copyPath = d->copyFolder.filePath(QStringLiteral("settings.ini"));
    QByteArray bytes;
    if (readMachineFile(windowsPath, maxBytes, &bytes)) {
        d->readable = true;
    } else {
        const std::uint32_t e = GetLastError();
        // A file (or folder) not made yet reads as empty, as QSettings reads it.
        d->readable = e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND
                      || (e == ERROR_FILE_TOO_LARGE && oversized == StartEmptyWhenOversized);
        bytes.clear();
        if (!d->readable)
            m_error = e;
    }
    d->original = bytes;
    if (d->copyFolder.isValid()) {
        QFile copy(d->copyPath);
        if (!copy.open(QIODevice::WriteOnly) || copy.write(bytes) != bytes.size())
            d->readable = false;
    } else {
        d->readable = false;
    }
    if (!d->readable && !m_error)
        m_error = ERROR_ACCESS_DENIED;
    d->settings.reset(new QSettings(d->copyPath, QSettings::IniFormat));
}

MachineSettings::~MachineSettings()
{
    sync();
}

QSettings &MachineSettings::settings()
{
    return *d->settings;
}

bool MachineSettings::sync()
{
    if (!d->readable)
        return false;
    d->settings->sync();
    if (d->settings->status() != QSettings::NoError)
        return false;
    QFile copy(d->copyPath);
    if (!copy.open(QIODevice::ReadOnly)) {
        d->writeFailed = true;
        m_error = ERROR_ACCESS_DENIED;
        return false;
    }
    const QByteArray now = copy.readAll();
    if (now == d->original)
        return true;
    bool ok = writeMachineFile(d->windowsPath, now);
    if (!ok && GetLastError() == ERROR_PATH_NOT_FOUND) {
        // QSettings makes the folder of a new file.
        QString folder = toWindowsSeparators(d->windowsPath);
        folder = folder.left(qMax(0, folder.lastIndexOf(QLatin1Char('\\'))));
        ok = !folder.isEmpty() && createMachineFolder(folder) && writeMachineFile(d->windowsPath, now);
    }
    d->writeFailed = !ok;
    m_error = ok ? ERROR_SUCCESS : GetLastError();
    if (ok)
        d->original = now;
    return ok;
}

QSettings::Status MachineSettings::status() const
{
    if (!d->readable || d->writeFailed)
        return QSettings::AccessError;
    return d->settings->status();
}

} // namespace platform
