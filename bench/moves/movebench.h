#pragma once

// Shared pieces of the profile-move benchmarks: a machine with drives C and D on the disk and E
// on a tmpfs, a used browser profile laid on C, the `cp -a` + `rm -rf` reference, and the
// resets between runs (untimed).

#include "platform/systemroot.h"
#include "platform/winpath.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace movebench {

// Size of the profile: FW_BENCH_MOVES_MB (default 1024) in FW_BENCH_MOVES_FILES files
// (default 20000).
inline long envNumber(const char *name, long fallback)
{
    const char *v = std::getenv(name);
    const long n = v ? std::strtol(v, nullptr, 10) : 0;
    return n > 0 ? n : fallback;
}

inline std::int64_t profileBytes()
{
    return std::int64_t(envNumber("FW_BENCH_MOVES_MB", 1024)) << 20;
}

inline int profileFiles()
{
    return int(envNumber("FW_BENCH_MOVES_FILES", 20000));
}

inline dev_t deviceOf(const QString &hostPath)
{
    struct stat st;
    return ::stat(QFile::encodeName(hostPath).constData(), &st) == 0 ? st.st_dev : dev_t(0);
}

// Writes `size` bytes of cheap pseudo-random data (no runs a file system could skip).
inline bool writeFile(const QString &path, std::int64_t size, std::uint64_t seed)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    std::vector<std::uint64_t> block(1 << 13);
    std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    while (size > 0) {
        for (auto &w : block) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            w = x;
        }
        const std::int64_t n = std::min<std::int64_t>(size, std::int64_t(block.size() * 8));
        if (f.write(reinterpret_cast<const char *>(block.data()), n) != n)
            return false;
        size -= n;
    }
    return true;
}

// A used Chrome or Firefox profile as caches and history make it: half the bytes in five large
// databases, the rest in many small cache entries spread over folders of a few hundred files,
// and three deep chains of folders.
inline bool layProfile(const QString &host)
{
    const std::int64_t total = profileBytes();
    const int files = profileFiles();
    const struct { const char *name; int percent; } big[] = {
        {"History", 15}, {"Favicons", 5}, {"Web Data", 5}, {"Cache/Cache_Data/data_3", 15},
        {"Code Cache/js/index-big", 10}};
    std::int64_t bigBytes = 0;
    std::uint64_t seed = 1;
    for (const auto &b : big) {
        const QString path = host + QLatin1Char('/') + QLatin1String(b.name);
        QDir().mkpath(QFileInfo(path).path());
        const std::int64_t size = total * b.percent / 100;
        if (!writeFile(path, size, seed++))
            return false;
        bigBytes += size;
    }
    const int deepFiles = 3 * 10;
    for (int chain = 0; chain < 3; ++chain) {
        QString path = host + QStringLiteral("/Extensions/ext%1").arg(chain);
        for (int level = 0; level < 16; ++level)
            path += QStringLiteral("/level%1").arg(level);
        QDir().mkpath(path);
        for (int i = 0; i < 10; ++i) {
            if (!writeFile(path + QStringLiteral("/f%1.js").arg(i), 2048 + i * 100, seed++))
                return false;
        }
    }
    const int small = std::max(0, files - 5 - deepFiles);
    const std::int64_t smallBytes = std::max<std::int64_t>(0, total - bigBytes - deepFiles * 2500);
    const std::int64_t mean = small > 0 ? smallBytes / small : 0;
    const char *areas[] = {"Cache/Cache_Data", "Cache/Cache_Data", "Cache/Cache_Data", "Code Cache/js",
                           "Service Worker/CacheStorage"};
    std::uint64_t r = 12345;
    for (int i = 0; i < small; ++i) {
        r = r * 6364136223846793005ull + 1442695040888963407ull;
        // 0.2 to 1.8 times the mean size.
        const std::int64_t size = mean / 5 + std::int64_t((r >> 33) % std::uint64_t(mean * 8 / 5 + 1));
        const QString folder = host + QLatin1Char('/') + QLatin1String(areas[i % 5])
                               + QStringLiteral("/%1").arg(i / 2500, 2, 16, QLatin1Char('0'));
        if (i % 2500 < 5)
            QDir().mkpath(folder);
        if (!writeFile(folder + QStringLiteral("/f_%1").arg(i, 6, 16, QLatin1Char('0')), size, seed++))
            return false;
    }
    return true;
}

// The reference: what a shell user types to move the tree to the other drive.
inline bool copyThenRemove(const QString &from, const QString &to)
{
    return QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), from, to}) == 0
        && QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), from}) == 0;
}

// Moves a host folder back where it was between runs (untimed).
inline bool moveBack(const QString &from, const QString &to)
{
    QDir().mkpath(QFileInfo(to).path());
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    return errno == EXDEV && copyThenRemove(from, to);
}

// Runs the reference on the tree at `from` (to `to` and back, the way back untimed) with the
// caches in the state the measured move meets: seconds of `cp -a` + `rm -rf`. A failed
// reference skips the run.
inline double timeReference(benchmark::State &state, const QString &from, const QString &to)
{
    QDir().mkpath(QFileInfo(to).path());
    ::sync();
    QElapsedTimer timer;
    timer.start();
    const bool ok = copyThenRemove(from, to);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (!ok)
        state.SkipWithError("cp/rm failed");
    moveBack(to, from);
    ::sync();
    return seconds;
}

// A memory figure of this process from /proc/self/status ("VmHWM", "VmRSS"), in kB; 0 when
// it cannot be read.
inline long statusKb(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray prefix = field + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

// Peak resident memory since the last reset, and the reset (Linux: clear_refs 5).
inline long peakRssKb() { return statusKb("VmHWM"); }
inline long currentRssKb() { return statusKb("VmRSS"); }

inline void resetPeakRss()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

// The machine: C and D folders of the disk's file system; E a link to a folder on /dev/shm
// (a tmpfs), so E is another file system as a second disk would be.
class Machine
{
public:
    Machine()
    {
        platform::SystemRoot::create(m_root.path(), QStringLiteral("win7x64"));
        platform::SystemRoot::setPath(m_root.path());
        QDir::setCurrent(m_work.path());
        m_shm.reset(new QTemporaryDir(QStringLiteral("/dev/shm/fw-bench-moves-XXXXXX")));
        const QString e = platform::SystemRoot::driveFolder(QLatin1Char('E'));
        QDir(e).removeRecursively();
        m_hasTmpfs = m_shm->isValid() && QFile::link(m_shm->path(), e)
                     && deviceOf(m_shm->path()) != deviceOf(m_root.path());
        QDir().mkpath(platform::SystemRoot::driveFolder(QLatin1Char('D')));
        platform::SystemRoot::setMachineValue(QStringLiteral("Drives/List"), QStringLiteral("C,D,E"));
    }

    bool hasTmpfs() const { return m_hasTmpfs; }
    QString root() const { return m_root.path(); }

private:
    QTemporaryDir m_root;
    QTemporaryDir m_work;
    std::unique_ptr<QTemporaryDir> m_shm;
    bool m_hasTmpfs = false;
};

// Drive letter of the target: D (same file system) or E (tmpfs), from the benchmark's first
// argument.
inline QChar driveOf(const benchmark::State &state)
{
    return state.range(0) ? QLatin1Char('E') : QLatin1Char('D');
}

// False, with the reason on the benchmark, when the profile could not be laid or the run
// wants the tmpfs drive and the machine has none.
inline bool usable(benchmark::State &state, bool laid, const Machine &machine)
{
    if (!laid) {
        state.SkipWithError("cannot lay the profile");
        return false;
    }
    if (state.range(0) && !machine.hasTmpfs()) {
        state.SkipWithError("no tmpfs beside the disk (/dev/shm)");
        return false;
    }
    return true;
}

} // namespace movebench
