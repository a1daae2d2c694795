#pragma once

// For tests that hand a pipe to code which must never read it (Windows has no pipes among its
// files, and opening one for reading waits for a writer).

#include <QFile>
#include <QString>
#include <QThread>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <thread>

// Runs `call`; when it is still running after three seconds it is waiting on the pipe at
// `fifoHost`, and opening the pipe's other end frees it. True when it returned on its own.
template <typename Call>
bool returnsWithoutWaitingOnPipe(const QString &fifoHost, Call call)
{
    std::atomic<bool> done{false};
    std::atomic<bool> freed{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 300 && !done; ++i)
            QThread::msleep(10);
        if (done)
            return;
        freed = true;
        const int fd = ::open(QFile::encodeName(fifoHost).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    });
    call();
    done = true;
    watchdog.join();
    return !freed;
}
