#include "startpage.h"

#include "chromeprefs.h"
#include "chromesettings.h"
#include "chromeuser.h"
#include "repairitemstartpagesetswidget.h"

#include "platform/fileops.h"
#include "platform/machinefiles.h"

#include <QDateTime>
#include <QRandomGenerator>

namespace ns_repair {

namespace {
const QString kIndexKey = QStringLiteral("StartPage/Index");
const QString kPageKey = QStringLiteral("StartPage/Page");

// A name beside `path` for setting it aside, "<path>-<date and time>-<random>.old", that no
// other file has: the rename takes it only when nothing is there (no replace flag), and another
// random part is drawn when something is. Empty when no free name was found.
QString setAside(const QString &path)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("-yyyy-MM-dd-hh-mm-ss-"));
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString aside = path + stamp
            + QString::number(QRandomGenerator::global()->generate64(), 16).rightJustified(16, QLatin1Char('0'))
            + QStringLiteral(".old");
        if (platform::MoveFileExW(path, aside, 0))
            return aside;
        if (platform::GetLastError() != platform::ERROR_ALREADY_EXISTS)
            return QString();
    }
    return QString();
}

// A read-only file cannot be replaced, but it can be renamed: the old file goes aside under a
// name of its own, a new one takes its name (and its owner, group and mode) and is made
// read-only, and the old one is then deleted. Any failure, also of that deletion, puts the old
// file back: no copy is ever left beside the profile's file.
bool replaceReadOnlyFile(const QString &path, const QByteArray &data)
{
    const QString aside = setAside(path);
    if (aside.isEmpty())
        return false;
    const auto putBack = [&]() {
        platform::SetFileAttributesW(path, 0);
        platform::DeleteFileW(path);
        platform::MoveFileExW(aside, path, 0);
    };
    if (!platform::writeMachineFile(path, data, aside)
        || !platform::SetFileAttributesW(path, platform::FILE_ATTRIBUTE_READONLY)) {
        putBack();
        return false;
    }
    // Windows deletes a read-only file only once it is writable again.
    if (!platform::SetFileAttributesW(aside, 0) || !platform::DeleteFileW(aside)) {
        putBack();
        return false;
    }
    return true;
}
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
    // Only a regular file of sensible size is read: a link, a FIFO or a folder in its place is
    // not Chrome's Preferences. Something there that cannot be read is a failure: whatever start
    // page Chrome finds through it stays.
    const platform::MachineEntry entry = platform::machineEntry(path);
    if (entry.kind == platform::MachineEntry::Missing)
        return -2;
    QByteArray old;
    if (!platform::readMachineFile(path, kChromeFileCap, &old))
        return 1;

    QByteArray rewritten;
    bool lossy = false;
    if (!rewriteStartupPreferences(old, choice, pages, &rewritten, &lossy))
        return lossy ? 1 : -3;   // a file its rewrite would change elsewhere stays: a failure
    // Replaced in one step: on any failure the old file stays as it was, and there is never a
    // moment without a "Preferences" that Chrome could find missing. A write that did not
    // happen is a failure: the start page the hijacker set is still there.
    if (entry.readOnly)
        return replaceReadOnlyFile(path, rewritten) ? 0 : 1;
    return platform::writeMachineFile(path, rewritten) ? 0 : 1;
}

} // namespace ns_repair
