#include "shell/mainsetting.h"

#include "platform/knownfolders.h"
#include "platform/winpath.h"

#include <QSettings>
#include <QStandardPaths>

namespace {
const char kLastScanKey[] = "last_scan_time";
const char kTimeFormat[] = "yyyy-MM-dd hh:mm:ss";
} // namespace

MainSetting::MainSetting(QObject *parent)
    : QObject(parent)
{
}

QString MainSetting::settingDir()
{
    // The user's local application-data folder of the (emulated) Windows machine.
    const QString localAppData = platform::knownFolderPath(platform::CSIDL_LOCAL_APPDATA);
    if (!localAppData.isEmpty())
        return platform::toHost(localAppData + QLatin1String("\\Kestrune\\fixwright"));
    // A machine without that folder still gets a per-user file rather than one at the root.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
           + QLatin1String("/Kestrune/fixwright");
}

QSettings *MainSetting::mainSettingObj()
{
    static QSettings *settings =
        new QSettings(settingDir() + QLatin1String("/mainConfig.ini"), QSettings::IniFormat);
    return settings;
}

QDateTime MainSetting::lastScanDateTime()
{
    const QString text = mainSettingObj()->value(QLatin1String(kLastScanKey)).toString();
    if (text.isEmpty())
        return QDateTime();
    return QDateTime::fromString(text, QLatin1String(kTimeFormat));
}

void MainSetting::setLastScanDateTime(const QDateTime &time)
{
    QSettings *settings = mainSettingObj();
    settings->setValue(QLatin1String(kLastScanKey), time.toString(QLatin1String(kTimeFormat)));
    // Written at once: the object lives until exit and is never destroyed, so a value left to
    // the deferred flush would be lost when the program ends right after a repair.
    settings->sync();
}
