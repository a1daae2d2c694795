// libFuzzer target for the Windows path conversion: whatever the text, a path toHost accepts
// really lies under one of the machine's drives, its UNC or its device folder, also where links
// planted on the machine lead off it (to a host folder, the root, "/", up a relative chain) or
// round in a loop. It also lands in the right place: a small model of the name rules (drive,
// share, rooted and relative paths; "." and ".."; trailing dots and blanks; refused characters
// and device names) gives the folder by name, which toHost must name too (ignoring case, as
// existing names are matched), or refuse for the same bad name. The first byte picks the
// current folder and whether the last link is followed; the rest is the path (UTF-8).

#include "fuzz/scratchroot.h"
#include "platform/fileops.h"
#include "platform/systemroot.h"
#include "platform/winpath.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegExp>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

using namespace platform;

namespace {

QString g_root;
QString g_outside;
QString g_realRoot;

void plant(const QString &target, const QString &windowsLink)
{
    const QString host = toHost(windowsLink);
    QDir().mkpath(host.left(host.lastIndexOf(QLatin1Char('/'))));
    if (::symlink(QFile::encodeName(target).constData(), QFile::encodeName(host).constData()) != 0)
        std::abort();
}

// Where a host path really leads, read independently of the layer: every link on the way
// followed (the last one only when asked), "." and ".." by the folders they are in. Empty for
// a loop.
QString resolve(const QString &path, bool followLast)
{
    QStringList todo = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QStringList done;
    int links = 0;
    while (!todo.isEmpty()) {
        const QString c = todo.takeFirst();
        if (c == QLatin1String("."))
            continue;
        if (c == QLatin1String("..")) {
            if (!done.isEmpty())
                done.removeLast();
            continue;
        }
        const QByteArray here = QFile::encodeName(QLatin1Char('/') + (done + QStringList{c}).join(QLatin1Char('/')));
        struct stat st;
        if ((followLast || !todo.isEmpty()) && ::lstat(here.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
            if (++links > 64)
                return QString();
            char buf[4096];
            const ssize_t n = ::readlink(here.constData(), buf, sizeof buf - 1);
            if (n <= 0)
                return QString();
            const QString text = QFile::decodeName(QByteArray(buf, int(n)));
            if (text.startsWith(QLatin1Char('/')))
                done.clear();
            todo = text.split(QLatin1Char('/'), Qt::SkipEmptyParts) + todo;
            continue;
        }
        done << c;
    }
    return QLatin1Char('/') + done.join(QLatin1Char('/'));
}

bool underMachineArea(const QString &real)
{
    if (!real.startsWith(g_realRoot + QLatin1Char('/')))
        return false;
    const QString area = real.mid(g_realRoot.size() + 1).section(QLatin1Char('/'), 0, 0);
    return area == QLatin1String("unc") || area == QLatin1String("device")
        || (area.size() == 7 && area.startsWith(QLatin1String("drive_")) && area.at(6).isLower());
}

const char *const kCurrentFolders[] = {"C:\\Users\\User", "C:\\Windows", "D:\\", "C:\\Deep\\a\\b\\c"};

bool isSeparator(QChar c)
{
    return c == QLatin1Char('\\') || c == QLatin1Char('/');
}

// CON, PRN, AUX, NUL, COM1-9, LPT1-9 in any case, also before an extension or blanks.
bool modelDeviceName(const QString &name)
{
    QString stem = name.section(QLatin1Char('.'), 0, 0);
    while (stem.endsWith(QLatin1Char(' ')))
        stem.chop(1);
    stem = stem.toUpper();
    if (stem == QLatin1String("CON") || stem == QLatin1String("PRN") || stem == QLatin1String("AUX")
        || stem == QLatin1String("NUL"))
        return true;
    return stem.size() == 4 && (stem.startsWith(QLatin1String("COM")) || stem.startsWith(QLatin1String("LPT")))
        && stem.at(3) >= QLatin1Char('1') && stem.at(3) <= QLatin1Char('9');
}

struct Expected {
    bool modelled = false;   // false: empty, or a "\\?\", "\??\" or "\\.\" path
    bool badName = false;
    QString host;
};

// Where the name rules put `path` (no NT prefix) with `current` as the current folder.
Expected model(const QString &path, const QString &current)
{
    Expected e;
    if (path.isEmpty())
        return e;   // names nothing: refused
    if (path.size() >= 4 && isSeparator(path.at(0)) && (isSeparator(path.at(1)) || path.at(1) == QLatin1Char('?'))
        && (path.at(2) == QLatin1Char('?') || path.at(2) == QLatin1Char('.')) && isSeparator(path.at(3)))
        return e;
    e.modelled = true;
    if (path.contains(QChar(0))) {
        e.badName = true;
        return e;
    }
    QString base;   // the host folder of the drive or of all shares
    QString rest;   // the components below it
    bool unc = false;
    const QString currentRest = current.mid(2) + QLatin1Char('\\');
    const QString currentDrive = SystemRoot::driveFolder(current.at(0));
    if (path.size() >= 2 && isSeparator(path.at(0)) && isSeparator(path.at(1))) {
        base = SystemRoot::path() + QStringLiteral("/unc");    // "\\srv\share\x": unc/srv/share/x
        rest = path.mid(2);
        unc = true;
    } else if (path.size() >= 2 && path.at(0).unicode() < 128 && path.at(0).isLetter()
               && path.at(1) == QLatin1Char(':')) {
        base = SystemRoot::driveFolder(path.at(0));
        rest = path.mid(2);
        // "C:x" is in C's current folder: the current one when it is on C, else C's root.
        if ((rest.isEmpty() || !isSeparator(rest.at(0))) && path.at(0).toUpper() == current.at(0))
            rest = currentRest + rest;
    } else if (isSeparator(path.at(0))) {
        base = currentDrive;
        rest = path;
    } else {
        base = currentDrive;
        rest = currentRest + path;
    }
    const QStringList names = rest.split(QRegExp(QStringLiteral("[\\\\/]")), Qt::SkipEmptyParts);
    const bool lastIsName = !rest.isEmpty() && !isSeparator(rest.at(rest.size() - 1));
    QStringList parts;
    for (int i = 0; i < names.size(); ++i) {
        QString name = names.at(i);
        if (name == QLatin1String("."))
            continue;
        if (name == QLatin1String("..")) {
            // Never above the drive, nor above a share's server and name, which are its root.
            if (!parts.isEmpty() && (!unc || parts.size() > 2))
                parts.removeLast();
            continue;
        }
        for (const QChar c : qAsConst(name)) {
            if (c.unicode() < 32 || QStringLiteral("<>:\"|?*").contains(c)) {
                e.badName = true;
                return e;
            }
        }
        if (i + 1 == names.size() && lastIsName) {
            // The last name loses every trailing dot and blank; nothing left names its folder.
            while (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))
                name.chop(1);
            if (name.isEmpty())
                continue;
        } else if (name.endsWith(QLatin1Char('.')) && !name.endsWith(QLatin1String(".."))) {
            name.chop(1);   // any other one a single trailing dot
        }
        if (modelDeviceName(name)) {
            e.badName = true;
            return e;
        }
        parts << name;
    }
    e.host = parts.isEmpty() ? base : base + QLatin1Char('/') + parts.join(QLatin1Char('/'));
    return e;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The machine and, inside its scratch folder but off the machine's areas, the host folder
    // the planted links lead to: both go when the run ends.
    g_root = fuzzroot::make("fuzz_pathconv");
    g_outside = g_root + QStringLiteral("/outside");
    g_realRoot = resolve(g_root, true);
    const QString out = g_outside;
    QDir().mkpath(out + QStringLiteral("/sub"));
    QDir().mkpath(toHost(QStringLiteral("C:\\Deep\\a\\b\\c")));
    QDir().mkpath(toHost(QStringLiteral("D:\\Data")));
    plant(out, QStringLiteral("C:\\Out"));                              // a host folder
    plant(out + QStringLiteral("/missing/x"), QStringLiteral("C:\\Dangling"));
    plant(g_root, QStringLiteral("C:\\RootLink"));              // the root's own files
    plant(QStringLiteral("/"), QStringLiteral("D:\\Slash"));
    plant(QStringLiteral("../../../../../.."), QStringLiteral("C:\\Deep\\a\\Up"));   // relative, climbing off
    plant(QStringLiteral("../.."), QStringLiteral("C:\\Deep\\Twice"));               // to the root
    plant(toHost(QStringLiteral("C:\\Loop2")), QStringLiteral("C:\\Loop1"));
    plant(toHost(QStringLiteral("C:\\Loop1")), QStringLiteral("C:\\Loop2"));
    plant(toHost(QStringLiteral("C:\\Windows")), QStringLiteral("D:\\J"));  // a junction on the machine
    plant(QStringLiteral("../Windows"), QStringLiteral("C:\\Rel"));           // a relative one on the machine
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const unsigned mode = data[0];
    const QString path = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), int(size - 1));
    setCurrentDirectory(QString::fromLatin1(kCurrentFolders[mode % 4]));
    const bool followLast = mode & 4;

    std::uint32_t error = ERROR_SUCCESS;
    const QString host = toHost(path, &error, followLast);
    // A bad name is refused as one; a good one names the model's place, unless links on the way
    // lead off the machine.
    const Expected expected = model(path, QString::fromLatin1(kCurrentFolders[mode % 4]));
    if (expected.modelled) {
        if (expected.badName != (error == ERROR_INVALID_NAME))
            std::abort();
        if (!error && host.compare(expected.host, Qt::CaseInsensitive) != 0)
            std::abort();
        if (error && error != ERROR_INVALID_NAME && error != ERROR_PATH_NOT_FOUND)
            std::abort();
    }
    if (error) {
        if (!host.isEmpty())
            std::abort();    // a refusal names nothing
        return 0;
    }
    if (!host.startsWith(g_root + QLatin1Char('/')))
        std::abort();
    const QString real = resolve(host, followLast);
    if (real.isEmpty() || !underMachineArea(real))
        std::abort();
    // The plain form answers the same place, or the path where every call fails.
    const QString plain = toHost(path);
    if (plain != host && plain != invalidHostPath() && followLast)
        std::abort();
    return 0;
}
