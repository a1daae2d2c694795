#include "chromeitems.h"

#include "chromeuser.h"

#include "controls/commfunc.h"
#include "platform/fileops.h"
#include "platform/winpath.h"

#include <QFile>
#include <QFileInfo>

int clearProfileFile(const std::shared_ptr<BrowserUser> &user, const QString &fileName)
{
    const auto chromeUser = std::dynamic_pointer_cast<ChromeUser>(user);
    if (!chromeUser)
        return 1;
    const QString path = QStringLiteral("%1\\%2\\%3")
                             .arg(defaultChromeUserDataDir(), chromeUser->folderName(), fileName);
    const QString host = platform::toHost(path);
    const QFileInfo info(host);
    if (!info.exists() && !info.isSymLink())
        return 0;
    // DeleteFileW refuses read-only files; keep that rule so a file the user protected stays.
    const std::uint32_t attributes = platform::GetFileAttributesW(path);
    if (attributes != platform::INVALID_FILE_ATTRIBUTES
        && (attributes & platform::FILE_ATTRIBUTE_READONLY)
        && !(attributes & platform::FILE_ATTRIBUTE_REPARSE_POINT))
        return 2;
    return QFile::remove(host) ? 0 : 2;
}

namespace ns_repair {

TopSites::TopSites() : RepairItemHasUser(L"TopSites", true) {}
QString TopSites::description() { return tr("Clear Top Sites"); }
int TopSites::doRepair(std::shared_ptr<BrowserUser> user, const DetailFunc &)
{
    return clearProfileFile(user, QStringLiteral("Top Sites"));
}

History::History() : RepairItemHasUser(L"History", false) {}
QString History::description() { return tr("Clear Browser History"); }
int History::doRepair(std::shared_ptr<BrowserUser> user, const DetailFunc &)
{
    return clearProfileFile(user, QStringLiteral("History"));
}

Cookies::Cookies() : RepairItemHasUser(L"Cookies", false) {}
QString Cookies::description() { return tr("Clear Browser Cookies"); }
int Cookies::doRepair(std::shared_ptr<BrowserUser> user, const DetailFunc &)
{
    return clearProfileFile(user, QStringLiteral("Cookies"));
}

NetworkActionPredictor::NetworkActionPredictor() : RepairItemHasUser(L"NetworkActionPredictor", true) {}
QString NetworkActionPredictor::description() { return tr("Clear Network Action Predictor"); }
int NetworkActionPredictor::doRepair(std::shared_ptr<BrowserUser> user, const DetailFunc &)
{
    return clearProfileFile(user, QStringLiteral("Network Action Predictor"));
}

Shortcuts::Shortcuts() : RepairItemHasUser(L"Shortcuts", false) {}
QString Shortcuts::description() { return tr("Remove Shortcuts"); }
int Shortcuts::doRepair(std::shared_ptr<BrowserUser> user, const DetailFunc &)
{
    return clearProfileFile(user, QStringLiteral("Shortcuts"));
}

WebData::WebData() : RepairItemHasUser(L"WebData", false) {}
QString WebData::description() { return tr("Clean Web Data"); }
int WebData::doRepair(std::shared_ptr<BrowserUser> user, const DetailFunc &)
{
    return clearProfileFile(user, QStringLiteral("Web Data"));
}

MaliciousLink::MaliciousLink() : RepairItem(L"MaliciousLink", true) {}
QString MaliciousLink::description() { return tr("Remove Chrome's Shortcut Related Malicious Links"); }
int MaliciousLink::doRepairPublic(const DetailFunc &)
{
    CommFunc::fixBrowserLinks(QStringLiteral("chrome.exe"));
    return 0;
}

} // namespace ns_repair
