#include "folderops.h"

#include "platform/fileops.h"
#include "platform/machinefiles.h"

bool copyDir(QString src, QString dst, bool overwrite,
             std::function<void(const QString &path, bool isFolder)> onEntry)
{
    // An empty path would name the working folder.
    if (src.isEmpty() || dst.isEmpty())
        return false;
    // Each entry's path is the destination's as given plus its name: no lookup per entry.
    const QString prefix = dst + QLatin1Char('/');
    std::function<void(const QString &, bool)> announce;
    if (onEntry)
        announce = [&](const QString &relative, bool isFolder) { onEntry(prefix + relative, isFolder); };
    return platform::copyMachineTree(src, dst, overwrite, announce);
}

bool copyDirForMove(const QString &src, const QString &dst,
                    const std::function<void(const QString &path, bool isFolder)> &onEntry)
{
    // The copy makes the folder again itself: a folder it makes shows nothing to others while
    // the copy runs and then takes the source's own permissions and times. The copy has reached
    // the disk when it answers, before anything leads to it and the original goes.
    if (dst.isEmpty() || !platform::RemoveDirectoryW(dst))
        return false;
    return copyDir(src, dst, true, onEntry);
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
