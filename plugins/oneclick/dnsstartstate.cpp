#include "plugins/oneclick/dnsstartstate.h"

#include "controls/commfunc.h"

#include <QStringList>

#include <mutex>

namespace tapwell {

namespace {

std::mutex &hookLock()
{
    static std::mutex lock;
    return lock;
}

std::function<void()> &hook()
{
    static std::function<void()> h;
    return h;
}

std::function<void()> &applyHook()
{
    static std::function<void()> h;
    return h;
}

std::function<void()> &choicesHook()
{
    static std::function<void()> h;
    return h;
}

// Sets the flag on every way out of the task's body, as its last write.
struct PublishOnExit
{
    DnsStartState &state;
    ~PublishOnExit() { state.stateRead.store(true, std::memory_order_release); }
};

} // namespace

void readDnsStartState(DnsStartState &state)
{
    PublishOnExit publish{state};
    std::function<void()> before;
    {
        std::lock_guard<std::mutex> lock(hookLock());
        before = hook();
    }
    if (before)
        before();

    state.adapters = CommFunc::getAdapterDnsStates();
}

// An adapter's name for the notice: its description, else its interface or WMI name.
QString adapterName(const AdapterDnsState &adapter)
{
    if (!adapter.description.isEmpty())
        return adapter.description;
    return adapter.settingId.isEmpty() ? adapter.relPath : adapter.settingId;
}

void applyDnsChoice(const DnsStartState &state, DnsApply &apply)
{
    std::function<void()> before;
    {
        std::lock_guard<std::mutex> lock(hookLock());
        before = applyHook();
    }
    if (before)
        before();

    if (apply.id > 0) {
        // A preset goes only to the adapters whose own state is known, so "Default DNS Setting"
        // can put each of them back; the others keep what they have.
        QStringList known;
        apply.allKnown = !state.adapters.isEmpty();
        for (const AdapterDnsState &adapter : state.adapters) {
            if (adapter.restorable())
                known << adapter.relPath;
            else
                apply.allKnown = false;
        }
        if (!known.isEmpty())
            CommFunc::changeAdaptersDNS(known, apply.primary, apply.secondary);
        return;
    }
    // Each adapter goes back to its own servers. One whose state was not read is left as it
    // is: guessing would lose its servers.
    for (const AdapterDnsState &adapter : state.adapters) {
        if (adapter.restorable() && CommFunc::restoreAdapterDnsState(adapter))
            apply.restored << adapterName(adapter);
        else
            apply.notRestored << adapterName(adapter);
    }
}

void setDnsApplyTaskHook(std::function<void()> h)
{
    std::lock_guard<std::mutex> lock(hookLock());
    applyHook() = std::move(h);
}

void setDnsStateTaskHook(std::function<void()> h)
{
    std::lock_guard<std::mutex> lock(hookLock());
    hook() = std::move(h);
}

void setBrowserChoicesTaskHook(std::function<void()> h)
{
    std::lock_guard<std::mutex> lock(hookLock());
    choicesHook() = std::move(h);
}

void runBrowserChoicesTaskHook()
{
    std::function<void()> before;
    {
        std::lock_guard<std::mutex> lock(hookLock());
        before = choicesHook();
    }
    if (before)
        before();
}

} // namespace tapwell
