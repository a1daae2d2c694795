#include "platform/winpath.h"

#include "platform/fileops_p.h"
#include "platform/systemroot.h"
#include "platform/win32.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <sys/stat.h>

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
    QStringList entries = QDir(lookupDir).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &e : qAsConst(entries)) {
        if (e.compare(name, Qt::CaseInsensitive) == 0)
            return e;
    }
    return QString();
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

// The working folder as a Windows path when it lies on a drive of the machine, else empty.
QString currentWindowsFolder()
{
    return fromHost(QDir::currentPath());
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
    bool inWorkingFolder = false;    // relative to a working folder that is on no drive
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
            const QString cwd = currentWindowsFolder();
            if (cwd.size() >= 2 && cwd.at(0).toUpper() == p.at(0).toUpper() && cwd.at(1) == QLatin1Char(':'))
                rest = cwd.mid(2) + QLatin1Char('\\') + rest;
        }
    } else if (prefix != Prefix::None) {
        // "\\.\pipe\x", "\??\name": the device namespace, which holds no files here. Never
        // taken as relative to the working folder.
        base = SystemRoot::path() + QStringLiteral("/device");
        rest = p;
    } else if (isSep(p.at(0))) {
        // Rooted ("\x", also "/home/x"): on the current folder's drive, C when the working
        // folder is on none.
        const QString cwd = currentWindowsFolder();
        const bool onDrive = cwd.size() >= 2 && isDriveLetter(cwd.at(0)) && cwd.at(1) == QLatin1Char(':');
        base = SystemRoot::driveFolder(onDrive ? cwd.at(0) : QLatin1Char('C'));
        rest = p;
    } else {
        const QString cwd = currentWindowsFolder();
        if (!cwd.isEmpty())
            return convert(joinWindowsPath(cwd, p));
        rest = p;
        c.inWorkingFolder = true;
    }

    const bool literal = prefix == Prefix::Literal;
    const bool deviceSpace = base == SystemRoot::path() + QStringLiteral("/device");
    const QVector<QStringRef> raw = rest.splitRef(QRegExp(QStringLiteral("[\\\\/]")), Qt::SkipEmptyParts);
    const bool endsWithSeparator = !rest.isEmpty() && isSep(rest.at(rest.size() - 1));
    QStringList parts;
    for (int k = 0; k < raw.size(); ++k) {
        QString name = raw.at(k).toString();
        // "." and ".." by name: never above the drive, the root's UNC folder or (relative
        // paths) the working folder.
        if (name == QLatin1String("."))
            continue;
        if (name == QLatin1String("..")) {
            if (!parts.isEmpty())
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

// Whether the real location of a converted path stays where its text put it.
bool staysInside(const Converted &c, bool followLastLink)
{
    const QString real = realLocation(c.host, followLastLink);
    if (real.isEmpty())
        return false;
    if (c.inWorkingFolder)
        return detail::isUnderFolder(real, realLocation(QDir::currentPath(), true)) || onMachine(real);
    return onMachine(real);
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
    const QString abs = QDir::cleanPath(QDir(QDir::currentPath()).absoluteFilePath(hostPath));
    const QString real = realLocation(hostPath, true);
    if (real.isEmpty())
        return false;
    if (!hostPath.startsWith(QLatin1Char('/')))
        return detail::isUnderFolder(real, realLocation(QDir::currentPath(), true)) || onMachine(real);
    // Lexically on a drive, the UNC or the device folder: it must really be on the machine.
    for (const QString &root : {QDir::cleanPath(SystemRoot::path()), realLocation(SystemRoot::path(), true)}) {
        if (!abs.startsWith(root + QLatin1Char('/')))
            continue;
        if (isAreaName(abs.mid(root.size() + 1).section(QLatin1Char('/'), 0, 0)))
            return onMachine(real);
    }
    return true;
}

} // namespace detail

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

} // namespace platform
