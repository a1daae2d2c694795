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

    // A state that cannot be read (-1) counts as automatic.
    state.wasAutomatic = CommFunc::isAutoGetDnsOpened() != DNS_AUTO_OFF;
    if (!state.wasAutomatic) {
        // The result is not needed: a failed read leaves both servers empty.
        CommFunc::getCurDnsSetting(state.primary, state.secondary);
    }
}

void setDnsStateTaskHook(std::function<void()> h)
{
    std::lock_guard<std::mutex> lock(hookLock());
    hook() = std::move(h);
}

} // namespace tapwell
