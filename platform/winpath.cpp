#include "platform/winpath.h"

#include "platform/systemroot.h"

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

// Removes the "\\?\", "\\.\" and "\??\" prefixes; `prefixed` tells whether one was there.
QString stripNtPrefix(const QString &p, bool *prefixed)
{
    *prefixed = false;
    if (p.size() >= 4 && isSep(p.at(0)) && (isSep(p.at(1)) || p.at(1) == QLatin1Char('?'))
        && (p.at(2) == QLatin1Char('?') || p.at(2) == QLatin1Char('.')) && isSep(p.at(3))) {
        *prefixed = true;
        // "\\?\UNC\srv\share" is "\\srv\share".
        if (p.mid(4, 4).compare(QLatin1String("UNC\\"), Qt::CaseInsensitive) == 0
            || p.mid(4, 4).compare(QLatin1String("UNC/"), Qt::CaseInsensitive) == 0)
            return QStringLiteral("\\\\") + p.mid(8);
        return p.mid(4);
    }
    return p;
}

// Whether `path` is `folder` or lies inside it. The host's root folder counts as none: a
// working folder of "/" must not let every host path through.
bool isUnder(const QString &path, const QString &folder)
{
    if (folder.isEmpty() || folder == QLatin1String("/"))
        return false;
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

QString programFolder()
{
    static const QString folder = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
    return folder;
}

// Host paths that callers may hand over as they are: the program's own folder (not on an
// emulated drive, yet where the dumps and the reporter live), the working folder and the system
// root. Any other "/..." path is what Windows makes of it: a rooted path on the current drive,
// so a path read from outside data never reaches host files outside the root.
bool isOwnHostPath(const QString &cleanHostPath)
{
    return isUnder(cleanHostPath, QDir::currentPath()) || isUnder(cleanHostPath, programFolder())
           || isUnder(cleanHostPath, QDir::cleanPath(SystemRoot::path()));
}

// The working folder as a Windows path when it lies on a drive of the machine, else empty.
QString currentWindowsFolder()
{
    return fromHost(QDir::currentPath());
}

} // namespace

QString toHost(const QString &windowsPath)
{
    if (windowsPath.isEmpty())
        return QString();
    if (windowsPath.at(0) == QLatin1Char('/') && !(windowsPath.size() > 1 && windowsPath.at(1) == QLatin1Char('/'))) {
        // A host path already (the program folder), perhaps with a Windows tail appended:
        // "<bin>\\Fixwright.dmp".
        QString host = windowsPath;
        host.replace(QLatin1Char('\\'), QLatin1Char('/'));
        host = QDir::cleanPath(host);
        if (isOwnHostPath(host))
            return host;
    }

    bool prefixed = false;
    const QString p = stripNtPrefix(windowsPath, &prefixed);
    QString base;        // host folder the components are relative to; empty: current folder
    QString rest;
    if (p.size() >= 2 && isSep(p.at(0)) && isSep(p.at(1))) {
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
    } else if (prefixed) {
        // "\\.\pipe\x", "\??\name": the device namespace, which holds no files here. Never
        // taken as relative to the working folder.
        base = SystemRoot::path() + QStringLiteral("/device");
        rest = p;
    } else if (isSep(p.at(0))) {
        // Rooted: on the current folder's drive, C when the working folder is on none.
        const QString cwd = currentWindowsFolder();
        const bool onDrive = cwd.size() >= 2 && isDriveLetter(cwd.at(0)) && cwd.at(1) == QLatin1Char(':');
        base = SystemRoot::driveFolder(onDrive ? cwd.at(0) : QLatin1Char('C'));
        rest = p;
    } else {
        const QString cwd = currentWindowsFolder();
        if (!cwd.isEmpty())
            return toHost(joinWindowsPath(cwd, p));
        rest = p;
    }

    // "." and ".." resolved by name: never above the drive or the root's UNC folder, nor (for a
    // relative path) above the working folder.
    QStringList parts;
    const QVector<QStringRef> raw = rest.splitRef(QRegExp(QStringLiteral("[\\\\/]")), Qt::SkipEmptyParts);
    for (const QStringRef &r : raw) {
        if (r == QLatin1String("."))
            continue;
        if (r == QLatin1String("..")) {
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts << r.toString();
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
    return out;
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
