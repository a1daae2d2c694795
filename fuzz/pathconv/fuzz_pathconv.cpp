// libFuzzer target for the Windows path conversion: whatever the text, a path toHost accepts
// really lies under one of the machine's drives, its UNC or its device folder, also where links
// planted on the machine lead off it (to a host folder, the root, "/", up a relative chain) or
// round in a loop. The first byte picks the current folder and whether the last link is
// followed; the rest is the path (UTF-8).

#include "fuzz/scratchroot.h"
#include "platform/fileops.h"
#include "platform/systemroot.h"
#include "platform/winpath.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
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
