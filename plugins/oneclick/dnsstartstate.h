#pragma once

#include "controls/commfunc.h"

#include <QList>
#include <QObject>

#include <atomic>
#include <functional>

namespace tapwell {

// The DNS state of the machine when the one-click page was built, read once by a background
// task so that "Default DNS Setting" can put it back however many presets were applied since.
//
// The task writes the adapters' states, then sets `stateRead` with release order,
// as its last write; the GUI thread loads `stateRead` with acquire order and reads the rest only
// after it has seen it set. The flag is the only synchronisation between the two threads.
// Shared by the page widget and the task, so neither outlives the data.
struct DnsStartState
{
    std::atomic<bool> stateRead{false};
    // Each IP-enabled adapter's own state; empty when the adapters could not be listed.
    QList<AdapterDnsState> adapters;

    bool isRead() const { return stateRead.load(std::memory_order_acquire); }
};

// One DNS choice applied by a background task: what it did, written by the task and read by the
// GUI thread once the task's end has been reported.
struct DnsApply
{
    int id = -1;               // the preset's id; 0 puts back the state from start
    QString primary;           // the preset's servers
    QString secondary;
    // A preset: whether every adapter's own state was known, so it reached them all.
    bool allKnown = true;
    // A restore: the adapters put back and those left as they are, by name.
    QStringList restored;
    QStringList notRestored;
};

// The task's body: applies `apply` to the adapters of `state` (read before) and notes the outcome.
void applyDnsChoice(const DnsStartState &state, DnsApply &apply);

// Tells the GUI thread that a background read is over. Emitted by the read's continuation on a
// worker and received queued; the continuation keeps its own reference, so the sender outlives
// every emission, and a receiver destroyed meanwhile is simply not called.
class ReadDone : public QObject
{
    Q_OBJECT
signals:
    void done();
};

// The task's body: reads every adapter's state into `state` and publishes it. The flag is
// set even if reading ends abnormally, so a waiting GUI thread is never left blocked.
void readDnsStartState(DnsStartState &state);

// Tests only: `hook` runs at the start of every later task body (an empty function: none).
void setDnsStateTaskHook(std::function<void()> hook);
// Tests only: `hook` runs at the start of every later DNS apply task body.
void setDnsApplyTaskHook(std::function<void()> hook);
// Tests only: the same for the task that reads the default-browser choices; the task calls
// runBrowserChoicesTaskHook() first.
void setBrowserChoicesTaskHook(std::function<void()> hook);
void runBrowserChoicesTaskHook();

} // namespace tapwell
