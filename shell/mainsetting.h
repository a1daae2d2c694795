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
    // "<local application data>/Kestrune/fixwright" as a host path; not created here.
    static QString settingDir();
    // The INI settings on "<settingDir>/mainConfig.ini", created on first use, never deleted.
    static QSettings *mainSettingObj();
    // Null when no time is stored; invalid when the stored text does not parse.
    static QDateTime lastScanDateTime();
    static void setLastScanDateTime(const QDateTime &time);

private:
    explicit MainSetting(QObject *parent = nullptr);
};
