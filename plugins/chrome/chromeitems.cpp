/*
 * Chrome's repair items: six delete fixed files from a user's profile folder, and one repairs
 * chrome.exe shortcuts. Each per-user doRepair passes its file names to clearProfileFile or
 * clearProfileFiles, which build the profile path under the default Chrome user-data folder and
 * delete each file that exists. Their codes become the item's result: 0 deleted or absent, 1 not a
 * Chrome user, 2 a file stays.
 */
#include "chromeitems.h"

#include "chromeuser.h"

#include "controls/commfunc.h"
#include "platform/machinefiles.h"

#include <QStringList>

int clearProfileFiles(const std::shared_ptr<BrowserUser> &user, const QStringList &fileNames)
{
    const auto chromeUser = std::dynamic_pointer_cast<ChromeUser>(user);
    if (!chromeUser)
        return 1;
    // Ends with a backslash so names append directly, including sub-paths: profile folder
    // "Default" and name "Network\Cookies" give "<user-data>\Default\Network\Cookies".
    const QString folder = QStringLiteral("%1\\%2\\").arg(defaultChromeUserDataDir(), chromeUser->folderName());
    // The loop does not stop on a failure, so every file is tried; the result becomes 2 once any
    // file stays.
    int result = 0;
    for (const QString &name : fileNames) {
        // A read-only file is refused, as DeleteFileW refuses it; a link goes as the link.
        const QString path = folder + name;
        // An absent file is skipped, so it counts as cleared rather than as a failure.
        if (platform::machineEntry(path).kind != platform::MachineEntry::Missing && !platform::DeleteFileW(path))
            result = 2;
    }
    return result;
}

int clearProfileFile(const std::shared_ptr<BrowserUser> &user, const QString &fileName)
{
    // Wraps the single name in a one-element list; the same codes apply.
    return clearProfileFiles(user, {fileName});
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
    // Chrome 96 and later keep the cookies in Network\\Cookies; older ones beside the other
    // databases. SQLite's side files hold the same cookies after an unclean exit.
    static const QStringList files = [] {
        QStringList list;
        for (const QString &db : {QStringLiteral("Cookies"), QStringLiteral("Network\\Cookies")})
            for (const char *side : {"", "-journal", "-wal", "-shm"})
                list << db + QLatin1String(side);
        return list;
    }();
    // Missing names, such as the older location on a newer profile, do not fail the item; any
    // remaining file gives 2.
    return clearProfileFiles(user, files);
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
// CommFunc::fixBrowserLinks returns a bool, mapped here to 0 when true and 1 when false.
int MaliciousLink::doRepairPublic(const DetailFunc &)
{
    // A hijacked shortcut left as it was (no absolute target, or not written) fails the item.
    return CommFunc::fixBrowserLinks(QStringLiteral("chrome.exe")) ? 0 : 1;
}

} // namespace ns_repair
