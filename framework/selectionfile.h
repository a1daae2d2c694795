#pragma once

#include <QString>

#include <memory>
#include <vector>

class RepairItem;
class QSettings;

// The item-selection file "RepairConf/Selection.ini" (INI, relative to the process's current
// folder for Windows calls, a folder of the machine; see platform::currentDirectory): one
// boolean per item class in the top-level group, keyed by RepairItem::selectionKey(). Read by
// the engine's initialisation; written only by a row's check box and the "Default" link.
namespace SelectionFile {

// Read and written through the gate to the machine's files (platform::MachineSettings).
QString fileName();
// The stored selection of the item's class, or `fallback` when there is none.
bool read(QSettings &file, const RepairItem &item, bool fallback);
// Writes one entry at once.
void store(const RepairItem &item, bool selected);
// Writes every item's current selection.
void storeAll(const std::vector<std::shared_ptr<RepairItem>> &items);

} // namespace SelectionFile
