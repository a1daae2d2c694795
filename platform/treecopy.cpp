#include "platform/treecopy.h"

#include "platform/fileops_p.h"
#include "platform/systemroot.h"

#include "platform/win32.h"
#include "platform/winpath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace platform {

namespace {

struct Entry
{
    QByteArray name;
    unsigned char type;   // DT_DIR, DT_REG, DT_LNK or something else
};

// The entries of the open folder `fd`, sorted by name so a collision always drops the same one.
bool listFolder(int fd, std::vector<Entry> *entries)
{
    const int listFd = ::dup(fd);
    DIR *d = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!d) {
        if (listFd >= 0)
            ::close(listFd);
        return false;
    }
    while (struct dirent *e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        unsigned char type = e->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st;
            if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                type = DT_UNKNOWN;
            else if (S_ISDIR(st.st_mode))
                type = DT_DIR;
            else if (S_ISREG(st.st_mode))
                type = DT_REG;
            else if (S_ISLNK(st.st_mode))
                type = DT_LNK;
        }
        entries->push_back({QByteArray(e->d_name), type});
    }
    ::closedir(d);
    std::sort(entries->begin(), entries->end(), [](const Entry &a, const Entry &b) { return a.name < b.name; });
    return true;
}

// The key under which two names are one on Windows: the case-folded text of a name that is
// text in the file names' encoding. A name that is not (bytes no decoding gives back) keys on
// its bytes, as the file system has it: "a\xff" and "a\xfe" both decode to "a\uFFFD" and are
// still two names. The leading NUL keeps such keys apart from every decoded name.
QString folded(const QByteArray &name)
{
    const QString text = QFile::decodeName(name);
    if (QFile::encodeName(text) == name)
        return text.toCaseFolded();
    return QChar(0) + QString::fromLatin1(name);
}

// Copies the regular file `name` of `srcDir` to `dstName` in `dstDir`, which must not exist.
// A partial destination is removed.
int copyFileAt(int srcDir, const char *name, int dstDir, const char *dstName)
{
    struct stat st;
    const int in = detail::openCopySource(srcDir, name, &st);
    if (in < 0)
        return -in;
    const int out = ::openat(dstDir, dstName, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (out < 0) {
        const int e = errno;
        ::close(in);
        return e;
    }
    int err = detail::copyBytes(in, out);
    if (!err) {
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        // Permission bits only: Windows has no set-user-ID, set-group-ID or sticky bit.
        ::fchmod(out, st.st_mode & 0777);
        ::futimens(out, times);
    }
    ::close(in);
    if (::close(out) != 0 && !err)
        err = errno;
    if (err)
        ::unlinkat(dstDir, dstName, 0);
    return err;
}

// Where the open folder `fd` really is.
QString folderOf(int fd)
{
    return detail::realHostLocation(QStringLiteral("/proc/self/fd/%1").arg(fd), true);
}

// A link is copied only when it is what the machine calls a junction: a target on one of its
// drives (which need not exist), written absolute or (as the platform writes it inside the root)
// relative to the link's folder `srcFd`. The text for the copy in `dstFd`: relative again when
// both ends lie in the root, so the copy leads where the original did. Empty: not a junction.
QByteArray junctionTextFor(const QByteArray &target, int srcFd, int dstFd)
{
    if (target.isEmpty())
        return QByteArray();
    const QString text = QFile::decodeName(target);
    const QString absolute = QDir::cleanPath(text.startsWith(QLatin1Char('/')) ? text
                                                                              : folderOf(srcFd) + QLatin1Char('/') + text);
    const QString windows = fromHost(absolute);
    if (windows.size() < 3 || windows.at(1) != QLatin1Char(':'))
        return QByteArray();
    const QString root = detail::realHostLocation(SystemRoot::path(), true);
    const QString dstFolder = folderOf(dstFd);
    if (!root.isEmpty() && detail::isUnderFolder(absolute, root) && detail::isUnderFolder(dstFolder, root))
        return QFile::encodeName(QDir(dstFolder).relativeFilePath(absolute));
    return QFile::encodeName(absolute);
}

QByteArray readLinkAt(int dirFd, const char *name)
{
    QByteArray buffer(4096, '\0');
    const ssize_t n = ::readlinkat(dirFd, name, buffer.data(), std::size_t(buffer.size()));
    return n > 0 && n < buffer.size() ? buffer.left(int(n)) : QByteArray();
}

// The permission bits and times of the open folder `srcFd` onto the open folder `dstFd`.
bool copyFolderAttributes(int srcFd, int dstFd)
{
    struct stat st;
    if (::fstat(srcFd, &st) != 0)
        return false;
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    return ::fchmod(dstFd, st.st_mode & 0777) == 0 && ::futimens(dstFd, times) == 0;
}

class TreeCopier
{
public:
    TreeCopier(bool overwrite, const TreeCopyEntryFunc &onEntry) : m_overwrite(overwrite), m_onEntry(onEntry) {}

    // Copies the contents of `srcFd` into `dstFd`; `fresh` when this copy made the destination
    // folder (nothing to match there).
    bool copyFolder(int srcFd, int dstFd, bool fresh, const QString &relative)
    {
        std::vector<Entry> entries;
        if (!listFolder(srcFd, &entries))
            return false;
        // What is already in the destination, by folded name.
        QHash<QString, QByteArray> existing;
        if (!fresh) {
            std::vector<Entry> there;
            if (!listFolder(dstFd, &there))
                return false;
            for (const Entry &e : there)
                existing.insert(folded(e.name), e.name);
        }

        bool ok = true;
        QSet<QString> taken;
        std::vector<const Entry *> folders;
        std::vector<const Entry *> files;
        for (const Entry &e : entries) {
            if (!takeName(e.name, &taken)) {
                ok = false;
                continue;
            }
            (e.type == DT_DIR || e.type == DT_LNK ? folders : files).push_back(&e);
        }
        // Folders first, then files, as the listing of the original copy went.
        for (const Entry *e : folders) {
            if (!copyEntry(srcFd, dstFd, *e, existing, relative))
                ok = false;
        }
        for (const Entry *e : files) {
            if (!copyEntry(srcFd, dstFd, *e, existing, relative))
                ok = false;
        }
        return ok;
    }

private:
    // Claims the folded form of `name` in its folder; false when another entry has it.
    static bool takeName(const QByteArray &name, QSet<QString> *taken)
    {
        const QString key = folded(name);
        if (taken->contains(key))
            return false;
        taken->insert(key);
        return true;
    }

    void announce(const QString &relative, const QByteArray &name, bool isFolder)
    {
        if (m_onEntry)
            m_onEntry(relative + QFile::decodeName(name), isFolder);
    }

    bool copyEntry(int srcFd, int dstFd, const Entry &e, const QHash<QString, QByteArray> &existing,
                   const QString &relative)
    {
        const auto there = existing.isEmpty() ? existing.constEnd() : existing.constFind(folded(e.name));
        const bool inTheWay = there != existing.constEnd();
        const QByteArray dstName = inTheWay ? there.value() : e.name;
        const char *name = e.name.constData();

        if (e.type == DT_LNK) {
            announce(relative, e.name, true);
            const QByteArray target = junctionTextFor(readLinkAt(srcFd, name), srcFd, dstFd);
            if (target.isEmpty())
                return false;
            if (inTheWay && !clearForLink(dstFd, dstName.constData()))
                return false;
            return ::symlinkat(target.constData(), dstFd, dstName.constData()) == 0;
        }

        if (e.type == DT_DIR) {
            announce(relative, e.name, true);
            bool made = false;
            if (inTheWay) {
                struct stat st;
                if (::fstatat(dstFd, dstName.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
                    return false;
            } else {
                // Writable for the copy; the source's permissions follow once its contents are in.
                if (::mkdirat(dstFd, dstName.constData(), S_IRWXU) != 0)
                    return false;
                made = true;
            }
            const int sub = ::openat(srcFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            const int dsub = ::openat(dstFd, dstName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            bool ok = sub >= 0 && dsub >= 0;
            if (ok)
                ok = copyFolder(sub, dsub, made, relative + QFile::decodeName(e.name) + QLatin1Char('/'));
            struct stat st;
            if (made && dsub >= 0 && sub >= 0 && ::fstat(sub, &st) == 0) {
                const struct timespec times[2] = {st.st_atim, st.st_mtim};
                ::futimens(dsub, times);
                ::fchmod(dsub, st.st_mode & 0777);
            }
            if (sub >= 0)
                ::close(sub);
            if (dsub >= 0)
                ::close(dsub);
            return ok;
        }

        announce(relative, e.name, false);
        if (e.type != DT_REG)
            return false;   // a pipe, socket or device is never read
        if (inTheWay) {
            if (!m_overwrite)
                return false;
            struct stat st;
            if (::fstatat(dstFd, dstName.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)
                || ::unlinkat(dstFd, dstName.constData(), 0) != 0)
                return false;
        }
        return copyFileAt(srcFd, name, dstFd, dstName.constData()) == 0;
    }

    // A junction takes the place of an empty folder or of another link, as re-aiming one does.
    static bool clearForLink(int dstFd, const char *name)
    {
        struct stat st;
        if (::fstatat(dstFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return false;
        if (S_ISLNK(st.st_mode))
            return ::unlinkat(dstFd, name, 0) == 0;
        return S_ISDIR(st.st_mode) && ::unlinkat(dstFd, name, AT_REMOVEDIR) == 0;
    }

    bool m_overwrite;
    const TreeCopyEntryFunc &m_onEntry;
};

} // namespace

bool copyHostTree(const QString &srcHost, const QString &dstHost, bool overwrite, const TreeCopyEntryFunc &onEntry)
{
    if (srcHost.isEmpty() || dstHost.isEmpty())
        return false;
    // Both ends are opened through the links on their way, so they are compared where those
    // lead. A copy onto its own source would replace each file by itself (it removes the file
    // "in the way" first), and one into its own subfolder would copy the copy without end.
    const QString realSrc = detail::realHostLocation(srcHost, true);
    const QString realDst = detail::realHostLocation(dstHost, true);
    if (realSrc.isEmpty() || realDst.isEmpty()) {
        errno = ELOOP;
        return false;
    }
    if (detail::isUnderFolder(realDst, realSrc) || detail::isUnderFolder(realSrc, realDst)) {
        errno = EINVAL;
        return false;
    }
    // Both folders are opened where they were checked to really lie (the path resolved once,
    // its folder held), so a link swapped in on the way is never followed.
    std::uint32_t error = ERROR_SUCCESS;
    const detail::PinnedPath srcPin = detail::pinHostPath(srcHost, &error, true);
    const int src = error ? -1 : ::open(QFile::encodeName(srcPin.path()).constData(),
                                        O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (src < 0)
        return false;
    detail::PinnedPath dstPin = detail::pinHostPath(dstHost, &error, true);
    struct stat st;
    const bool existed = !error && ::lstat(QFile::encodeName(dstPin.path()).constData(), &st) == 0;
    // A folder made here shows nothing to others until it has the source's own permissions.
    if (!existed) {
        if (error || detail::makeFolders(dstHost, S_IRWXU) != 0) {
            ::close(src);
            return false;
        }
        dstPin = detail::pinHostPath(dstHost, &error, true);
    }
    const int dst = error ? -1 : ::open(QFile::encodeName(dstPin.path()).constData(),
                                        O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    bool ok = dst >= 0;
    if (ok)
        ok = TreeCopier(overwrite, onEntry).copyFolder(src, dst, !existed, QString());
    if (ok && !existed)
        ok = copyFolderAttributes(src, dst);
    ::close(src);
    if (dst >= 0)
        ::close(dst);
    return ok;
}

bool copyHostFolderAttributes(const QString &srcHost, const QString &dstHost)
{
    const int src = ::open(QFile::encodeName(srcHost).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int dst = ::open(QFile::encodeName(dstHost).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const bool ok = src >= 0 && dst >= 0 && copyFolderAttributes(src, dst);
    if (src >= 0)
        ::close(src);
    if (dst >= 0)
        ::close(dst);
    return ok;
}

bool syncHostFileSystem(const QString &hostPath)
{
    const int fd = ::open(QFile::encodeName(hostPath).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::syncfs(fd) == 0;
    ::close(fd);
    return ok;
}

} // namespace platform
