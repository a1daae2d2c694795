/*
 * Builds ChromeUser objects from the profiles listed in Chrome's Local State file under the
 * default user-data folder. The folder is resolved once through the shell's special-folder call;
 * readChromeUsers reads the file with a size cap and hands the bytes to parseChromeProfiles.
 */
#include "chromeuser.h"

#include "chromeprefs.h"

#include "platform/knownfolders.h"
#include "platform/machinefiles.h"
#include "platform/winpath.h"

ChromeUser::ChromeUser(const QString &folder, const QString &name, bool selected)
    : BrowserUser(folder.toStdWString(), name, selected)
    , m_folder(folder)
{
}

QString specialFolderPath(int csidl, const std::wstring &tail, bool create)
{
    wchar_t buffer[512] = {};
    const int flags = create ? platform::CSIDL_FLAG_CREATE : 0;
    if (platform::FAILED(platform::SHGetFolderPathW(nullptr, csidl | flags, nullptr,
                                                    platform::SHGFP_TYPE_CURRENT, buffer)))
        return QString();
    if (!platform::PathAppendW(buffer, tail.c_str()))
        return QString();
    return QString::fromWCharArray(buffer);
}

const QString &defaultChromeUserDataDir()
{
    // A function-local static: the first caller resolves and creates the folder, and every later
    // caller gets the same string, which stays empty if resolution failed.
    static const QString dir =
        specialFolderPath(platform::CSIDL_LOCAL_APPDATA, L"\\Google\\Chrome\\User Data", true);
    return dir;
}

void readChromeUsers(std::vector<std::shared_ptr<BrowserUser>> &users)
{
    // A FIFO, a link or an endless file in its place reads as no file.
    QByteArray bytes;
    if (!platform::readMachineFile(defaultChromeUserDataDir() + QLatin1String("\\Local State"), kChromeFileCap,
                                   &bytes))
        return;
    // Users are added in parse order, the key order of info_cache.
    for (const ChromeProfileEntry &entry : parseChromeProfiles(bytes))
        users.push_back(std::make_shared<ChromeUser>(entry.folder, entry.name, entry.selected));
}
