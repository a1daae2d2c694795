/*
 * Thin wrappers that open a platform::MachineSettings on the Chrome INI path for each single read,
 * write or removal.
 */
#include "chromesettings.h"

#include "platform/machinefiles.h"

namespace ChromeSettings {

QString filePath()
{
    return QStringLiteral("RepairConf\\Chrome.ini");
}

QVariant value(const QString &key, const QVariant &defaultValue)
{
    platform::MachineSettings settings(filePath());
    // defaultValue comes back when the key is absent.
    return settings->value(key, defaultValue);
}

void setValue(const QString &key, const QVariant &value)
{
    platform::MachineSettings settings(filePath());
    settings->setValue(key, value);
}

void remove(const QString &key)
{
    platform::MachineSettings settings(filePath());
    settings->remove(key);
}

} // namespace ChromeSettings
