// Installs the crash handler and crashes:
//   fw_core_crasher <dump folder> <marker file> <segv|abort|fpe|overflow|thread|smashed|glib|hang|wait|none>
// Prints "dump <host dump path>" and "tid <crashing thread id>" first. The callback writes
// "called tid=<its thread id> ok=<0|1> id=<dump id>" to the marker file. "smashed" faults with a
// broken frame pointer, so that unwinding the stack faults too; "glib" logs a fatal error through
// GLib (loaded with Qt), which ends in a breakpoint; "hang" crashes as "segv" with a callback that
// never returns; "wait" crashes as "segv" once a byte arrives on stdin (the test first puts
// something at the dump's name).
#include "platform/crashhandler.h"

#include <QDateTime>
#include <QFileInfo>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

const char *g_marker = nullptr;
bool g_hang = false;

bool onDump(const wchar_t *, const wchar_t *dumpId, const wchar_t *, void *context, bool succeeded)
{
    std::string line = "called tid=" + std::to_string(long(::syscall(SYS_gettid))) + " ok=" + (succeeded ? "1" : "0")
                       + " id=";
    for (const wchar_t *p = dumpId; *p; ++p)
        line += char(*p < 128 ? *p : '?');
    line += context == &g_marker ? " context=ok\n" : " context=wrong\n";
    const int fd = ::open(g_marker, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
        if (::write(fd, line.data(), line.size()) < 0) {
        }
        ::close(fd);
    }
    while (g_hang)
        ::pause();
    return true;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
int recurse(int depth)
{
    volatile char pad[512];
    pad[0] = char(depth);
    return recurse(depth + 1) + pad[0];
}
#pragma GCC diagnostic pop

// The frame pointer is overwritten just before the fault: the unwinder, following it from the
// crashed frame (built with frame pointers), then reads from an unmapped address.
__attribute__((noinline)) void smashedFault()
{
#if defined(__x86_64__)
    asm volatile("movq $16, %%rbp\n\tmovl $1, 0\n" ::: "memory");
#else
    volatile int *p = nullptr;
    *p = 1;
#endif
}

void crash(const std::string &how)
{
    if (how == "segv" || how == "hang") {
        volatile int *p = nullptr;
        *p = 1;
    } else if (how == "abort") {
        std::abort();
    } else if (how == "fpe") {
        volatile int zero = 0;
        volatile int seven = 7;
        volatile int x = seven / zero;
        (void)x;
    } else if (how == "overflow") {
        recurse(0);
    } else if (how == "smashed") {
        smashedFault();
    } else if (how == "glib") {
        // g_log(domain, G_LOG_LEVEL_ERROR, format, ...): always fatal.
        using Log = void (*)(const char *, int, const char *, ...);
        if (auto log = reinterpret_cast<Log>(::dlsym(RTLD_DEFAULT, "g_log")))
            log("fw_core_crasher", 1 << 2, "a library's fatal error");
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4)
        return 2;
    g_marker = argv[2];
    const std::string how = argv[3];
    // The program's own naming: "<program file>.<seconds at installation>.dmp" in the folder.
    auto naming = [](const QString &folder, QString *id, QString *path) {
        *id = QStringLiteral("fw_core_crasher.%1").arg(QDateTime::currentSecsSinceEpoch());
        *path = folder + QLatin1Char('\\') + *id + QStringLiteral(".dmp");
    };
    auto *handler = new platform::CrashHandler(QString::fromLocal8Bit(argv[1]), &onDump, &g_marker, naming);
    std::printf("dump %s\n", qPrintable(handler->hostDumpPath()));
    g_hang = how == "hang";
    if (g_hang)
        handler->setWaitLimit(300);
    if (how == "none") {
        delete handler;
        std::printf("tid 0\n");
        return 0;
    }
    if (how == "thread") {
        std::thread t([] {
            std::printf("tid %ld\n", long(::syscall(SYS_gettid)));
            std::fflush(stdout);
            crash("segv");
        });
        t.join();
        return 0;
    }
    std::printf("tid %ld\n", long(::syscall(SYS_gettid)));
    std::fflush(stdout);
    if (how == "wait") {
        char go = 0;
        if (::read(0, &go, 1) != 1)
            return 4;
        crash("segv");
    }
    crash(how);
    return 3;
}
