/*
 * Stores item selections without blocking the caller. Requested entries are merged into one shared
 * pending map under a mutex, and at most one background drain task runs at a time. The drain
 * repeatedly swaps out the whole map and writes it through the machine-settings gate until it
 * finds the map empty. At that point it clears the running flag and wakes anyone in
 * waitForWrites(). Reads skip the queue and use a QSettings the caller has already opened.
 */
#include "framework/selectionfile.h"

#include "framework/logging.h"
#include "framework/repairitem.h"
#include "platform/machinefiles.h"
#include "platform/tasks.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QSettings>
#include <QWaitCondition>

#include <map>

namespace SelectionFile {

namespace {

// Entries waiting to be written. One writer task runs at a time and takes all that are waiting,
// so the last value asked for a key is the one on disk.
struct Writer {
    QMutex mutex;
    QWaitCondition idle;
    std::map<QString, bool> pending;
    bool running = false;
};

Writer &writer()
{
    // This function-local static is built on first use, and the language makes that first
    // initialisation thread-safe.
    static Writer w;
    return w;
}

void writeEntries(const std::map<QString, bool> &entries)
{
    platform::MachineSettings file(fileName(), kMaxBytes, platform::MachineSettings::StartEmptyWhenOversized);
    for (const auto &entry : entries)
        file->setValue(entry.first, entry.second);
    // A failed sync only logs. The batch is not queued again, so those values stay unwritten until
    // the same keys are stored again.
    if (!file.sync())
        qCWarning(lcFramework) << "the item selection was not stored:" << fileName() << "error" << file.lastError();
}

void drain()
{
    Writer &w = writer();
    for (;;) {
        std::map<QString, bool> batch;
        {
            QMutexLocker lock(&w.mutex);
            // Swapping takes every pending entry and leaves the map empty. Entries queued while
            // writeEntries() runs below go into the next batch, and the disk write happens outside
            // the lock, so enqueue() never waits for it.
            batch.swap(w.pending);
            if (batch.empty()) {
                // The running flag is cleared under the same lock that enqueue() checks. Any later
                // enqueue therefore starts a new task instead of counting on this finished one.
                w.running = false;
                w.idle.wakeAll();
                return;
            }
        }
        writeEntries(batch);
    }
}

void enqueue(const std::map<QString, bool> &entries)
{
    if (entries.empty())
        return;
    Writer &w = writer();
    QMutexLocker lock(&w.mutex);
    for (const auto &entry : entries)
        w.pending[entry.first] = entry.second;
    // A drain that is already running picks these up on its next swap.
    if (w.running)
        return;
    w.running = true;
    // A Data task: the process waits for it before it ends.
    platform::Task::run(&drain);
}

} // namespace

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
    enqueue({{item.selectionKey(), selected}});
}

void storeAll(const std::vector<std::shared_ptr<RepairItem>> &items)
{
    std::map<QString, bool> entries;
    for (const auto &item : items) {
        if (item)
            entries[item->selectionKey()] = item->selected();
    }
    enqueue(entries);
}

bool waitForWrites(int msecs)
{
    // A negative msecs waits with no limit; zero only checks once.
    const QDeadlineTimer deadline(msecs < 0 ? QDeadlineTimer::Forever : QDeadlineTimer(msecs));
    Writer &w = writer();
    QMutexLocker lock(&w.mutex);
    while (w.running) {
        // wait() returns false on timeout, so the flag is read once more for a drain that finished
        // right at the deadline. The loop also re-checks after spurious wakeups.
        if (!w.idle.wait(&w.mutex, deadline))
            return !w.running;
    }
    return true;
}

} // namespace SelectionFile
