#include "chromesettings.h"

#include "platform/winpath.h"

#include <QSettings>

namespace ChromeSettings {

QString filePath()
{
    return platform::toHost(QStringLiteral("RepairConf/Chrome.ini"));
}

QVariant value(const QString &key, const QVariant &defaultValue)
{
    const QSettings settings(filePath(), QSettings::IniFormat);
    return settings.value(key, defaultValue);
}

void setValue(const QString &key, const QVariant &value)
{
    QSettings settings(filePath(), QSettings::IniFormat);
    settings.setValue(key, value);
}

void remove(const QString &key)
{
    QSettings settings(filePath(), QSettings::IniFormat);
    settings.remove(key);
}

} // namespace ChromeSettings
