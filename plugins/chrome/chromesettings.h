#pragma once

#include <QString>
#include <QVariant>

// The Chrome settings file "RepairConf\Chrome.ini" (INI, relative to the working folder, read
// and written through the machine-file calls). Each call opens its own settings object and lets
// it go at once, so a write reaches the file before the call returns.
namespace ChromeSettings {

QString filePath();
QVariant value(const QString &key, const QVariant &defaultValue = QVariant());
void setValue(const QString &key, const QVariant &value);
void remove(const QString &key);

} // namespace ChromeSettings
