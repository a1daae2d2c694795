#include "shell/startupmarks.h"

#include <QtGlobal>

#include <atomic>
#include <cstdio>

namespace startupmarks {
namespace {

std::atomic<int> g_pending{0};
std::atomic<bool> g_loaded{false};
std::atomic<bool> g_readyWritten{false};

void writeLine(const char *line)
{
    std::fputs(line, stdout);
    std::fflush(stdout);
}

// Both the last end() and pagesLoaded() may see the count at zero; one line is written.
void readyIfDone()
{
    if (g_loaded.load() && g_pending.load() == 0 && !g_readyWritten.exchange(true))
        writeLine("ready\n");
}

} // namespace

bool enabled()
{
    static const bool on = qEnvironmentVariableIsSet("FIXWRIGHT_STARTUP_MARKS");
    return on;
}

void windowShown()
{
    if (enabled())
        writeLine("shown\n");
}

void initBegun()
{
    if (enabled())
        g_pending.fetch_add(1);
}

void initOver()
{
    if (!enabled())
        return;
    g_pending.fetch_sub(1);
    readyIfDone();
}

void pagesLoaded()
{
    if (!enabled())
        return;
    g_loaded.store(true);
    readyIfDone();
}

} // namespace startupmarks
