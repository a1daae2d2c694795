#include "firefoxitems.h"
#include "plugins/firefox/logging.h"

#include "firefoxconfigchange.h"
#include "firefoxfixhelper.h"
#include "placeshistory.h"

#include "controls/commfunc.h"
#include "platform/machinefiles.h"

namespace firefox_items {

namespace {

// Deletes a database of the profile folder with its log files; nothing without a profile (a
// bare file name would name a file at the root of the current drive). A link is removed as the
// link. The logs go first: a -wal or hot -journal left beside a new, empty database would bring
// its pages back. True when none of the files is left.
bool deleteProfileDatabase(const QString &fileName)
{
    const QString profile = FirefoxConfigChange::getFirefoxCfgDir();
    if (profile.isEmpty())
        return true;
    bool gone = true;
    for (const char *suffix : {"-wal", "-journal", "-shm", ""}) {
        const QString path = profile + QLatin1Char('\\') + fileName + QLatin1String(suffix);
        if (platform::machineEntry(path).kind != platform::MachineEntry::Missing && !platform::DeleteFileW(path))
            gone = false;
    }
    return gone;
}

} // namespace

BrowserCache::BrowserCache()
    : RepairItem(L"BrowserCache", true)
{
}

QString BrowserCache::description()
{
    return tr("Clear Browser Caches");
}

int BrowserCache::doRepairPublic(const DetailFunc &)
{
    FirefoxConfigChange::clearFirefoxCache();
    return 0;
}

Browsinghistory::Browsinghistory()
    : RepairItem(L"Browsinghistory", true)
{
}

QString Browsinghistory::description()
{
    return tr("Clear Browser History and Download History");
}

int Browsinghistory::doRepairPublic(const DetailFunc &)
{
    const QString profile = FirefoxConfigChange::getFirefoxCfgDir();
    if (profile.isEmpty())
        return 0;
    // places.sqlite holds the bookmarks too: the history is cleared inside it, never by
    // deleting the file. Downloads of old versions had a database of their own.
    const QString places = profile + QStringLiteral("\\places.sqlite");
    bool cleared = true;
    if (platform::machineEntry(places).kind != platform::MachineEntry::Missing) {
        QString why;
        cleared = placeshistory::clear(places, &why);
        if (!cleared)
            qCWarning(lcFirefox, "Browsinghistory: history not cleared: %s", qPrintable(why));
    }
    const bool downloadsGone = deleteProfileDatabase(QStringLiteral("downloads.sqlite"));
    return cleared && downloadsGone ? 0 : 1;
}

Cookies::Cookies()
    : RepairItem(L"Cookies", true)
{
}

QString Cookies::description()
{
    return tr("Clear Browser Cookies");
}

int Cookies::doRepairPublic(const DetailFunc &)
{
    return deleteProfileDatabase(QStringLiteral("cookies.sqlite")) ? 0 : 1;
}

FlashPlayProblem::FlashPlayProblem()
    : RepairItem(L"FlashPlayProblem", true)
{
}

QString FlashPlayProblem::description()
{
    return tr("Repair Flash Player Macroblocking");
}

int FlashPlayProblem::doRepairPublic(const DetailFunc &)
{
    return FirefoxFixHelper::closeFlashHardwareAcceleration(true) ? 0 : 1;
}

FlashCrash::FlashCrash()
    : RepairItem(L"FlashCrash", true)
{
}

QString FlashCrash::description()
{
    return tr("Fix Flash Crash Problem");
}

int FlashCrash::doRepairPublic(const DetailFunc &)
{
    return FirefoxFixHelper::closeFlashSanbox() ? 0 : 1;
}

GPUacceleration::GPUacceleration()
    : RepairItem(L"GPUacceleration", true)
{
}

QString GPUacceleration::description()
{
    return tr("Close GPU Acceleration");
}

int GPUacceleration::doRepairPublic(const DetailFunc &)
{
    const QString layers = QStringLiteral("layers.acceleration.disabled");
    const QString direct2d = QStringLiteral("gfx.direct2d.disabled");
    const QString value = FirefoxConfigChange().getCfgItemValue(layers);
    if (!value.isEmpty()) {
        QMap<QString, QString> items;
        items.insert(direct2d, QStringLiteral("true"));
        items.insert(layers, QStringLiteral("true"));
        if (!FirefoxConfigChange().setCfgItemsValue(items))
            return 1;
    } else {
        QPair<QString, QString> first(layers, QStringLiteral("true"));
        if (!FirefoxConfigChange().insertItemToCfgFile(QStringLiteral("idle.lastDailyNotification"), first))
            return 1;
        QPair<QString, QString> second(direct2d, QStringLiteral("true"));
        FirefoxConfigChange().insertItemToCfgFile(QStringLiteral("gecko.mstone"), second);
    }
    // user.js is read after prefs.js: a line of it setting either would turn acceleration on.
    return FirefoxConfigChange::removeUserJsPrefs({layers, direct2d}) ? 0 : 1;
}

MaliciousLink::MaliciousLink()
    : RepairItem(L"MaliciousLink", true)
{
}

QString MaliciousLink::description()
{
    return tr("Remove Firefox's Shortcut Related Malicious Links");
}

int MaliciousLink::doRepairPublic(const DetailFunc &)
{
    // A hijacked shortcut left as it was (no absolute target, or not written) fails the item.
    return CommFunc::fixBrowserLinks(QStringLiteral("firefox.exe")) ? 0 : 1;
}

} // namespace firefox_items
