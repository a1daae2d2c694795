#include "chromeuser.h"

#include "chromeprefs.h"

#include "platform/knownfolders.h"
#include "platform/winpath.h"

#include <QFile>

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
    static const QString dir =
        specialFolderPath(platform::CSIDL_LOCAL_APPDATA, L"\\Google\\Chrome\\User Data", true);
    return dir;
}

void readChromeUsers(std::vector<std::shared_ptr<BrowserUser>> &users)
{
    QFile file(platform::toHost(defaultChromeUserDataDir() + QLatin1String("\\Local State")));
    if (!file.exists() || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    const QByteArray bytes = file.readAll();
    file.close();
    for (const ChromeProfileEntry &entry : parseChromeProfiles(bytes))
        users.push_back(std::make_shared<ChromeUser>(entry.folder, entry.name, entry.selected));
}
