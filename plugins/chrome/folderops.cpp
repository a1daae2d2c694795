#include "folderops.h"

#include "junctionpoint.h"

#include "platform/fileops.h"
#include "platform/junction.h"
#include "platform/winpath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>


using platform::toHost;

namespace {

// The target of a link in the source tree, re-made at `dst` as a junction.
bool copyLink(const QString &src, const QString &dst)
{
    QString target;
    if (readWholeJunctionTarget(QString(src).replace(QLatin1Char('/'), QLatin1Char('\\')), &target) <= 0)
        return false;
    if (!QDir().mkpath(toHost(dst)))
        return false;
    const std::wstring where = QString(dst).replace(QLatin1Char('/'), QLatin1Char('\\')).toStdWString();
    return createJunction(where.c_str(), target.toStdWString().c_str());
}

} // namespace

bool copyDir(QString src, QString dst, bool overwrite,
             std::function<void(const QString &path, bool isFolder)> onEntry)
{
    // An empty path would name the working folder.
    if (src.isEmpty() || dst.isEmpty())
        return false;
    const QDir source(toHost(src));
    if (!QFileInfo(source.path()).isDir())
        return false;

    bool ok = true;
    const QStringList folders =
        source.entryList(QDir::AllDirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Unsorted);
    // System as well: it lists links whose target is gone, which are still the user's.
    const QStringList files = source.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);

    for (const QString &name : folders) {
        const QString from = src + QLatin1Char('/') + name;
        const QString fromHost = toHost(from);
        if (!QFileInfo(fromHost).isDir())
            continue;
        const QString to = dst + QLatin1Char('/') + name;
        if (onEntry)
            onEntry(to, true);
        if (QFileInfo(fromHost).isSymLink()) {
            if (!copyLink(from, to))
                ok = false;
            continue;
        }
        QDir().mkpath(toHost(to));
        if (!copyDir(from, to, overwrite, onEntry))
            ok = false;
    }

    for (const QString &name : files) {
        const QString from = src + QLatin1Char('/') + name;
        const QFileInfo info(toHost(from));
        if (info.isDir())
            continue;
        const QString to = dst + QLatin1Char('/') + name;
        if (info.isSymLink() && !info.exists()) {
            // A junction whose target is gone (an unplugged drive) is re-made as it was; any
            // other dangling link cannot be copied and fails the copy rather than be dropped.
            if (onEntry)
                onEntry(to, true);
            if (!copyLink(from, to))
                ok = false;
            continue;
        }
        const QString toHostPath = toHost(to);
        if (overwrite && QFileInfo::exists(toHostPath))
            QFile::remove(toHostPath);
        if (onEntry)
            onEntry(to, false);
        // Only plain files are read: a pipe or device would block or never end.
        if (!info.isFile() || !QFile::copy(info.filePath(), toHostPath))
            ok = false;
    }
    return ok;
}

bool deleteDir(std::wstring path)
{
    if (path.empty() || path.find_first_of(L"*?") != std::wstring::npos)
        return false;
    std::wstring from = path;
    from.push_back(L'\0');   // the list ends with a double zero
    platform::SHFILEOPSTRUCTW op;
    op.hwnd = nullptr;
    op.wFunc = platform::FO_DELETE;
    op.pFrom = from.c_str();
    op.fFlags = platform::FOF_SILENT | platform::FOF_NOCONFIRMATION;
    return platform::SHFileOperationW(&op) == 0;
}
