// The save tests' other process:
//   savehelper hold-lock <host path>   takes a QLockFile there, says "locked", waits to be killed;
//   savehelper userns-save <Windows path> <data>
//                                      saves through the gate as root of a user namespace of
//                                      its own where only the caller's user and group exist, so a
//                                      file of another user has an owner it cannot give.
// Exit codes of userns-save: 0 saved, 1 refused (last error on stdout), 77 no user namespace.
#include "platform/machinefiles.h"

#include <QByteArray>
#include <QLockFile>
#include <QString>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

bool writeProcFile(const char *path, const QByteArray &text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.constData(), std::size_t(text.size())) == text.size();
    ::close(fd);
    return ok;
}

// Enters a new user namespace in which the caller's user and group are root and no other id
// exists. Must run before any thread is started.
bool enterOwnUserNamespace()
{
    const QByteArray uid = QByteArray::number(::geteuid());
    const QByteArray gid = QByteArray::number(::getegid());
    return ::unshare(CLONE_NEWUSER) == 0 && writeProcFile("/proc/self/setgroups", "deny")
        && writeProcFile("/proc/self/uid_map", "0 " + uid + " 1") && writeProcFile("/proc/self/gid_map", "0 " + gid + " 1");
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && !std::strcmp(argv[1], "hold-lock")) {
        QLockFile lock(QString::fromLocal8Bit(argv[2]));
        if (!lock.tryLock(0))
            return 2;
        std::printf("locked\n");
        std::fflush(stdout);
        for (;;)
            ::pause();
    }
    if (argc == 4 && !std::strcmp(argv[1], "userns-save")) {
        if (!enterOwnUserNamespace())
            return 77;
        if (platform::writeMachineFile(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3])))
            return 0;
        std::printf("%u\n", unsigned(platform::GetLastError()));
        return 1;
    }
    return 2;
}
