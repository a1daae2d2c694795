#include "startpage.h"

#include "chromeprefs.h"
#include "chromesettings.h"
#include "chromeuser.h"
#include "repairitemstartpagesetswidget.h"

#include "platform/savefile.h"
#include "platform/winpath.h"

#include <QFile>

namespace ns_repair {

namespace {
const QString kIndexKey = QStringLiteral("StartPage/Index");
const QString kPageKey = QStringLiteral("StartPage/Page");
}

StartPage::StartPage() : RepairItemHasUser(L"StartPage", false) {}

QString StartPage::description()
{
    return tr("Repair Start Page");
}

QWidget *StartPage::itemSetsWidget(QWidget *parent)
{
    const auto self = std::dynamic_pointer_cast<StartPage>(shared_from_this());
    return self ? new RepairItemStartPageSetsWidget(self, parent) : nullptr;
}

bool StartPage::hasSetting() const
{
    return true;
}

int StartPage::index() const
{
    std::lock_guard<std::recursive_mutex> lock(_dataLock);
    return m_index;
}

QString StartPage::homePage() const
{
    std::lock_guard<std::recursive_mutex> lock(_dataLock);
    return m_homePage;
}

void StartPage::setIndex(int value)
{
    {
        std::lock_guard<std::recursive_mutex> lock(_dataLock);
        if (m_index == value)
            return;
        m_index = value;
    }
    ChromeSettings::setValue(kIndexKey, value);
    emit indexChanged(value);
}

void StartPage::setHomePage(const QString &value)
{
    if (!storeHomePage(value))
        return;
    ChromeSettings::setValue(kPageKey, value);
    emit homePageChanged(value);
}

bool StartPage::storeHomePage(const QString &value)
{
    std::lock_guard<std::recursive_mutex> lock(_dataLock);
    if (m_homePage == value)
        return false;
    m_homePage = value;
    return true;
}

bool StartPage::init()
{
    bool ok = false;
    int value = ChromeSettings::value(kIndexKey).toInt(&ok);
    if (!ok || value < 1 || value > 3)
        value = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(_dataLock);
        m_index = value;
    }
    storeHomePage(ChromeSettings::value(kPageKey).toString());
    return true;
}

int StartPage::doRepair(std::shared_ptr<BrowserUser> user, const DetailFunc &)
{
    const auto chromeUser = std::dynamic_pointer_cast<ChromeUser>(user);
    if (!chromeUser)
        return 0;
    const int choice = index();
    const QString pages = homePage();
    if (restoreOnStartupValue(choice) < 0 && pages.isEmpty())
        return -1;

    const QString path = QStringLiteral("%1\\%2\\Preferences")
                             .arg(defaultChromeUserDataDir(), chromeUser->folderName());
    const QString host = platform::toHost(path);
    QFile file(host);
    if (!file.exists())
        return -2;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return -3;
    const QByteArray old = file.readAll();
    file.close();

    QByteArray rewritten;
    if (!rewriteStartupPreferences(old, choice, pages, &rewritten))
        return -3;
    // Replaced in one step: on any failure the old file stays as it was, and there is never a
    // moment without a "Preferences" that Chrome could find missing.
    return platform::saveFileAtomically(host, rewritten) ? 0 : -3;
}

} // namespace ns_repair
