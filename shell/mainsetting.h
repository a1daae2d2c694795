#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

class QSettings;

// Static access to the per-user main settings file "mainConfig.ini" and its last-scan time.
class MainSetting : public QObject
{
    Q_OBJECT
public:
    // "<local application data>\\Kestrune\\fixwright" as a Windows path of the machine (the
    // program's own per-user host folder on a machine without that folder); not created here.
    static QString settingDir();
    // The Windows path of the file, "<local application data>\\Kestrune\\fixwright\\mainConfig.ini";
    // empty on a machine without that folder.
    static QString settingFile();
    // The INI settings of mainConfig.ini, read through the machine's file gate on first use
    // (platform::MachineSettings) and alive until the application ends; changes reach the file
    // with sync() (and at the end).
    static QSettings *mainSettingObj();
    static void sync();
    // Null when no time is stored; invalid when the stored text does not parse.
    static QDateTime lastScanDateTime();
    static void setLastScanDateTime(const QDateTime &time);

private:
    explicit MainSetting(QObject *parent = nullptr);
};
