#include "plugins/oneclick/dnsstartstate.h"

#include "controls/commfunc.h"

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
