#include "framework/selectionfile.h"

#include "framework/repairitem.h"
#include "platform/machinefiles.h"

#include <QSettings>

namespace SelectionFile {

QString fileName()
{
    return QStringLiteral("RepairConf/Selection.ini");
}

bool read(QSettings &file, const RepairItem &item, bool fallback)
{
    return file.value(item.selectionKey(), fallback).toBool();
}

void store(const RepairItem &item, bool selected)
{
    platform::MachineSettings file(fileName());
    file->setValue(item.selectionKey(), selected);
    file.sync();
}

void storeAll(const std::vector<std::shared_ptr<RepairItem>> &items)
{
    platform::MachineSettings file(fileName());
    for (const auto &item : items) {
        if (item)
            file->setValue(item->selectionKey(), item->selected());
    }
    file.sync();
}

} // namespace SelectionFile
