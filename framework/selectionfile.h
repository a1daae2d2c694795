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
//
// The file holds a few dozen lines; one past kMaxBytes is not read (every item keeps its
// default) and is rewritten small, holding only what is stored from then on. Writes run on a
// background task in the order they were asked for, so a click never waits for the disk.
namespace SelectionFile {

constexpr qint64 kMaxBytes = qint64(1) << 20;

// Read and written through the gate to the machine's files (platform::MachineSettings).
QString fileName();
// The stored selection of the item's class, or `fallback` when there is none.
bool read(QSettings &file, const RepairItem &item, bool fallback);
// Writes one entry (started at once, finished on a background task).
void store(const RepairItem &item, bool selected);
// Writes every item's current selection (likewise).
void storeAll(const std::vector<std::shared_ptr<RepairItem>> &items);
// Waits until every write asked for so far is done; false when `msecs` passed first.
bool waitForWrites(int msecs = -1);

} // namespace SelectionFile
