// SHFileOperationW: the shell's file operation (delete, move, copy, rename of lists and
// patterns) with the folders a tree removal may never start at. The single-file calls it builds
// on are in fileops.cpp.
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
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cwchar>
#include <vector>

namespace platform {

using namespace detail;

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
// Whether a path takes its names literally ("\\?\C:\dir\a." names "a.", not "a"), as toHost
// and MoveFileExW take it: a drive or UNC path behind "\\?\" or "\??\".
bool isLiteralPath(const QString &raw)
{
    const QString p = shellPath(raw);
    return (raw.startsWith(QLatin1String("\\\\?\\")) || raw.startsWith(QLatin1String("\\??\\"))
            || raw.startsWith(QLatin1String("//?/")))
        && (p.startsWith(QLatin1String("\\\\")) ? !p.startsWith(QLatin1String("\\\\.\\"))
                                                     : (p.size() >= 2 && p.at(1) == QLatin1Char(':')));
}

// The form a source or target is converted in: a literal path keeps its prefix (and its
// trailing dots and blanks), any other one is trimmed and made full as the shell makes it.
QString conversionForm(const QString &raw)
{
    if (!isLiteralPath(raw))
        return shellPath(raw.trimmed());
    const QString p = shellPath(raw);
    return p.startsWith(QLatin1String("\\\\")) ? QStringLiteral("\\\\?\\UNC\\") + p.mid(2)
                                                  : QStringLiteral("\\\\?\\") + p;
}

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
    if ((folder.size() == 2 && folder.at(1) == QLatin1Char(':')) || folder == QLatin1String("\\\\.")
        || (folder.size() == 6 && folder.startsWith(QLatin1String("\\\\?\\")) && folder.at(5) == QLatin1Char(':')))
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

// Whether an entry counts as a folder for FOF_FILESONLY: a folder, or a link that leads to one
// on the machine. A link leading off the machine counts as a folder (a junction whose target is
// gone), so its target is never looked at.
bool isFolderEntry(const QString &host)
{
    struct stat st;
    if (!lstatHost(host, &st))
        return false;
    if (S_ISDIR(st.st_mode))
        return true;
    if (!S_ISLNK(st.st_mode))
        return false;
    const QString real = realHostLocation(host, true);
    if (!isOnMachine(real))
        return true;
    const PinnedPath target = PinnedPath::pinReal(real);
    struct stat t;
    return !target.isValid() || ::fstatat(target.dirFd(), target.name().constData(), &t, AT_SYMLINK_NOFOLLOW) != 0
        || S_ISDIR(t.st_mode);
}

// The host entries a source names: the entry itself, or the matches of its wildcard component.
// `error` receives ERROR_FILE_NOT_FOUND when nothing is there.
// The entries are named below folders held in `pins`, which must outlive their use. For a
// pattern, `heldFolder` receives the held folder the matches lie in (empty when it could not be
// held): the one a check must judge.
QStringList expandSource(const QString &windowsPath, unsigned flags, int *error, std::vector<PinnedPath> *pins,
                         QString *heldFolder = nullptr)
{
    const SplitPath sp = splitLast(windowsPath);
    QStringList hosts;
    if (hasWildcard(sp.name)) {
        std::uint32_t e = ERROR_SUCCESS;
        const PinnedPath at = pinWindowsPath(sp.folder.isEmpty() ? QStringLiteral(".") : sp.folder, &e, true);
        pins->push_back(PinnedPath::holdFolderAt(at.path()));
        const QString folder = pins->back().path();
        if (heldFolder && !e && pins->back().isValid())
            *heldFolder = folder;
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

    // A move on one file system is a rename; true when that settled the entry (moved, or failed
    // and noted), false when it has to be copied (a copy, or a move across file systems).
    bool renamedInPlace(const QString &src, const QString &dst)
    {
        if (!m_move)
            return false;
        if (::rename(native(src).constData(), native(dst).constData()) != 0) {
            if (errno == EXDEV)
                return false;
            noteErrno(errno);
        }
        return true;
    }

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
            if (renamedInPlace(src, dst))
                return;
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
        if (renamedInPlace(src, dst))
            return;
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

// The protected set of one operation, built when a folder is first judged: deletes and moves of
// files alone never need it.
class LazyProtectedFolders {
public:
    const ProtectedFolders &get()
    {
        if (!m_built) {
            m_set = protectedFolders();
            m_built = true;
        }
        return m_set;
    }

private:
    ProtectedFolders m_set;
    bool m_built = false;
};

int protectedFolderError(const QString &realFolder, const ProtectedFolders &set, bool whole);

// The verdict on an entry about to go as a tree: only a real folder is judged (a link goes as
// the link), where it really is (for a pinned path, where its held folder lies now).
int entryError(const QString &host, LazyProtectedFolders *set)
{
    struct stat st;
    if (!lstatHost(host, &st) || !S_ISDIR(st.st_mode))
        return 0;
    return protectedFolderError(realHostLocation(host, true), set->get(), true);
}

// Folders no tree removal may start at, judged by their real location (links on the way
// followed): DE_ROOTDIR for a drive root, the UNC or device folder, a share and the system root
// or anything holding it; ERROR_ACCESS_DENIED for a folder of the protected set or one holding
// one (see ProtectedFolders; with `whole` false, when only the folder's entries go, the known
// folders do not count). 0 for any other folder.
int protectedFolderError(const QString &realFolder, const ProtectedFolders &set, bool whole)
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
    // A set that could not be read whole protects everything.
    if (!set.complete)
        return int(ERROR_ACCESS_DENIED);
    for (const QString &guarded : set.system) {
        if (isUnderFolder(guarded, realFolder))
            return int(ERROR_ACCESS_DENIED);
    }
    if (whole) {
        for (const ProtectedFolders::Guard &guarded : set.known) {
            if (isUnderFolder(guarded.real, realFolder))
                return int(ERROR_ACCESS_DENIED);
        }
    }
    return 0;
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
        const bool literal = isLiteralPath(raw);
        const QString s = shellPath(literal ? raw : raw.trimmed());
        if (s.isEmpty() || !isAbsoluteWindowsPath(s))
            return DE_INVALIDFILES;
        const QString full = literal ? s : getFullPathName(s);
        if (full.isEmpty())
            return DE_INVALIDFILES;
        if (isRootPath(full))
            return DE_ROOTDIR;
        const SplitPath sp = splitLast(full);
        if (hasWildcard(sp.name) && isRootPath(sp.folder))
            return DE_ROOTDIR;
        if (hasWildcard(sp.folder))
            return DE_INVALIDFILES;
        const QString converted = literal ? conversionForm(raw) : full;
        if (const int e = checkShellPath(converted, true))
            return e;
        sources << converted;
    }
    // Then what they name, where it really is: no protected folder is removed, nor emptied
    // through a pattern, whatever links lead there.
    // Each check judges the folder the removal walks: the one held while the pattern is
    // expanded, wherever a link swapped in on the way would lead a second lookup.
    int result = 0;
    QStringList doomed;
    std::vector<PinnedPath> pins;
    LazyProtectedFolders set;
    for (const QString &s : sources) {
        const SplitPath sp = splitLast(s);
        int err = 0;
        QString held;
        const QStringList hosts = expandSource(s, flags, &err, &pins, &held);
        if (hasWildcard(sp.name) && !held.isEmpty()) {
            if (const int e = protectedFolderError(realHostLocation(held, true), set.get(), false))
                return e;
        }
        if (err && !result)
            result = err;
        for (const QString &h : hosts) {
            if (const int e = entryError(h, &set))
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
        if (const int e = checkShellPath(conversionForm(from.at(i)), true))
            return e;
    }
    for (const QString &t : to) {
        if (const int e = checkShellPath(conversionForm(t), false))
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
    LazyProtectedFolders set;
    for (int i = 0; i < from.size(); ++i) {
        const QString src = conversionForm(from.at(i));
        if (src.isEmpty())
            return DE_INVALIDFILES;
        const QString full = isLiteralPath(from.at(i)) || !isAbsoluteWindowsPath(src) ? src : getFullPathName(src);
        if (isRootPath(full))
            return DE_ROOTDIR;
        const SplitPath sp = splitLast(full);
        if (move && hasWildcard(sp.name) && isRootPath(sp.folder))
            return DE_ROOTDIR;
        int err = 0;
        QString held;
        const QStringList hosts = expandSource(full, flags, &err, &pins, &held);
        if (move) {
            // Judged on the folder held while the pattern was expanded, which the move empties.
            if (hasWildcard(sp.name) && !held.isEmpty()) {
                if (const int e = protectedFolderError(realHostLocation(held, true), set.get(), false))
                    return e;
            }
            for (const QString &h : hosts) {
                if (const int e = entryError(h, &set))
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
        const QString targetPath = conversionForm(multi ? to.at(i) : to.first());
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

int detail::protectedFolderErrorAt(const QString &realFolder, const ProtectedFolders &set, bool whole)
{
    return protectedFolderError(realFolder, set, whole);
}

int detail::protectedFolderErrorAt(const QString &realFolder)
{
    return protectedFolderError(realFolder, protectedFolders(), true);
}

int detail::protectedEntryError(const QString &host)
{
    LazyProtectedFolders set;
    return entryError(host, &set);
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
