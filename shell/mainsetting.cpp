#include "shell/mainsetting.h"

#include "platform/knownfolders.h"
#include "platform/machinefiles.h"

#include <QCoreApplication>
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
        return localAppData + QLatin1String("\\Kestrune\\fixwright");
    // A machine without that folder still gets a per-user file rather than one at the root.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
           + QLatin1String("/Kestrune/fixwright");
}

QString MainSetting::settingFile()
{
    const QString localAppData = platform::knownFolderPath(platform::CSIDL_LOCAL_APPDATA);
    return localAppData.isEmpty() ? QString()
                                  : localAppData + QLatin1String("\\Kestrune\\fixwright\\mainConfig.ini");
}

namespace {

// The file of the machine goes through the gate (read once, written back by sync()); a machine
// without a local application-data folder gets the per-user file of the program's own.
platform::MachineSettings *g_machineFile = nullptr;

void dropMachineFile()
{
    delete g_machineFile;   // writes what is left, then removes its private copy
    g_machineFile = nullptr;
}

} // namespace

QSettings *MainSetting::mainSettingObj()
{
    static QSettings *settings = [] {
        const QString file = settingFile();
        if (file.isEmpty())
            return new QSettings(settingDir() + QLatin1String("/mainConfig.ini"), QSettings::IniFormat);
        g_machineFile = new platform::MachineSettings(file);
        qAddPostRoutine(dropMachineFile);
        return &g_machineFile->settings();
    }();
    return settings;
}

void MainSetting::sync()
{
    QSettings *settings = mainSettingObj();
    if (g_machineFile)
        g_machineFile->sync();
    else
        settings->sync();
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
    // Written at once: a value left to the end of the program would be lost when it is killed
    // right after a repair.
    sync();
}
