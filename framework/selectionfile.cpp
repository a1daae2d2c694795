#include "framework/selectionfile.h"

#include "framework/repairitem.h"
#include "platform/winpath.h"

#include <QSettings>

namespace SelectionFile {

QString fileName()
{
    return QStringLiteral("RepairConf/Selection.ini");
}

QString hostFileName()
{
    return platform::toHost(fileName());
}

bool read(QSettings &file, const RepairItem &item, bool fallback)
{
    return file.value(item.selectionKey(), fallback).toBool();
}

void store(const RepairItem &item, bool selected)
{
    QSettings file(hostFileName(), QSettings::IniFormat);
    file.setValue(item.selectionKey(), selected);
    file.sync();
}

void storeAll(const std::vector<std::shared_ptr<RepairItem>> &items)
{
    QSettings file(hostFileName(), QSettings::IniFormat);
    for (const auto &item : items) {
        if (item)
            file.setValue(item->selectionKey(), item->selected());
    }
    file.sync();
}

} // namespace SelectionFile
