#pragma once

#include <QtTest>

#include <csignal>
#include <sys/resource.h>

// Runs `work` while every file write past `bytes` fails (EFBIG) instead of raising SIGXFSZ,
// whoever runs the test, and answers its result. The limit and the signal's handler are put
// back afterwards. When the limit cannot be set, the running test fails and `work` does not run.
template <typename Work>
auto withFileSizeLimit(rlim_t bytes, Work work) -> decltype(work())
{
    rlimit old;
    if (getrlimit(RLIMIT_FSIZE, &old) != 0) {
        QTest::qFail("getrlimit(RLIMIT_FSIZE) failed", __FILE__, __LINE__);
        return decltype(work())();
    }
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = bytes;
    if (setrlimit(RLIMIT_FSIZE, &small) != 0) {
        std::signal(SIGXFSZ, oldHandler);
        QTest::qFail("setrlimit(RLIMIT_FSIZE) failed", __FILE__, __LINE__);
        return decltype(work())();
    }
    auto result = work();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    return result;
}
