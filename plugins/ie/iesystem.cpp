/*
 * Answers two machine questions for the items, whether this process runs under WOW64 and which
 * Internet Explorer version is installed, and keeps each answer in a process-wide atomic so later
 * calls skip the system. The WOW64 answer is computed once under a lock. The version is kept only
 * after a non-zero read. forgetCachedAnswers resets both.
 */
#include "iesystem.h"

#include "platform/winversion.h"

#include <QStringList>

#include <atomic>
#include <mutex>

namespace ns_ie {

namespace {

const char kIeKey[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Internet Explorer\\";

// -1 unknown, else 0 or 1.
std::atomic<int> g_wow64{-1};
std::mutex g_wow64Lock;

std::atomic<int> g_ieMajor{0};

typedef int (*IsWow64ProcessFunc)(void *process, int *wow64);

bool askWow64()
{
    void *kernel = platform::GetModuleHandleW(L"kernel32");
    if (!kernel)
        return false;
    // Older systems lack the export: they are never 64-bit.
    auto isWow64Process = reinterpret_cast<IsWow64ProcessFunc>(
        platform::GetProcAddress(kernel, "IsWow64Process"));
    if (!isWow64Process)
        return false;
    int flag = 0;
    if (!isWow64Process(platform::GetCurrentProcess(), &flag))
        return false;
    return flag != 0;
}

} // namespace

bool is64BitWindows()
{
    int known = g_wow64.load(std::memory_order_acquire);
    // The acquire load skips the lock once the answer is known; the relaxed reload under the lock
    // stops two first callers from both asking kernel32.
    if (known < 0) {
        std::lock_guard<std::mutex> lock(g_wow64Lock);
        known = g_wow64.load(std::memory_order_relaxed);
        if (known < 0) {
            known = askWow64() ? 1 : 0;
            g_wow64.store(known, std::memory_order_release);
        }
    }
    return known == 1;
}

QList<int> ieVersionNumbers()
{
    NativeKey key(QString::fromLatin1(kIeKey));
    const QString version = key.value(QStringLiteral("Version"), QStringLiteral("0.0.0.0")).toString();
    QList<int> numbers;
    for (const QString &part : version.split(QLatin1Char('.'))) {
        bool ok = false;
        const int n = part.toInt(&ok, 10);
        // One bad part discards the whole version: "6..0" splits into "6", "" and "0", the empty
        // part fails, and the list comes back empty.
        if (!ok)
            return QList<int>();
        numbers << n;
    }
    return numbers;
}

int ieMajorVersion()
{
    int major = g_ieMajor.load();
    if (major == 0) {
        const QList<int> numbers = ieVersionNumbers();
        major = numbers.isEmpty() ? 0 : numbers.first();
        // Zero is never stored, so the next call reads again; concurrent first calls may each read
        // and store.
        if (major != 0)
            g_ieMajor.store(major);
    }
    return major;
}

namespace detail {

void forgetCachedAnswers()
{
    g_wow64.store(-1);
    g_ieMajor.store(0);
}

} // namespace detail

} // namespace ns_ie
