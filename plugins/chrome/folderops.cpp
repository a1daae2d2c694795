#include "folderops.h"

#include "platform/fileops.h"
#include "platform/treecopy.h"
#include "platform/winpath.h"

#include <QFileInfo>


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
