#include "folderops.h"

#include "platform/fileops.h"
#include "platform/treecopy.h"
#include "platform/winpath.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>


using platform::toHost;

bool copyDir(QString src, QString dst, bool overwrite,
             std::function<void(const QString &path, bool isFolder)> onEntry)
{
    // An empty path would name the working folder.
    if (src.isEmpty() || dst.isEmpty())
        return false;
    const QString sourceHost = toHost(src);
    if (!QFileInfo(sourceHost).isDir())
        return false;
    // Each entry's path is the destination's as given plus its name: no lookup per entry.
    const QString prefix = dst + QLatin1Char('/');
    platform::TreeCopyEntryFunc announce;
    if (onEntry)
        announce = [&](const QString &relative, bool isFolder) { onEntry(prefix + relative, isFolder); };
    return platform::copyHostTree(sourceHost, toHost(dst), overwrite, announce);
}

bool copyDirForMove(const QString &src, const QString &dst,
                    const std::function<void(const QString &path, bool isFolder)> &onEntry)
{
    // Nothing of the profile shows to others while it is copied; the folder then takes the
    // source's own permissions and times. The copy must have reached the disk before anything
    // leads to it and the original goes.
    return !dst.isEmpty() && ::chmod(QFile::encodeName(toHost(dst)).constData(), S_IRWXU) == 0
        && copyDir(src, dst, true, onEntry) && platform::copyHostFolderAttributes(toHost(src), toHost(dst))
        && platform::syncHostFileSystem(toHost(dst));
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
