// Start to first painted window: the real program from a copy of the program folder with five
// trivial page plug-ins, against a bare Qt program showing an 840x500 window. Both run offscreen,
// print "painted" after their first paint and are then killed; the time is process start to
// that line.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

struct ProgramFolder
{
    QTemporaryDir tmp;
    std::string program;

    ProgramFolder()
    {
        const QString dir = tmp.filePath(QStringLiteral("bin"));
        QDir().mkpath(dir + QStringLiteral("/ExtenedDll"));
        QDir().mkpath(dir + QStringLiteral("/Languages"));
        QDir bin(QStringLiteral(BENCH_BIN_DIR));
        for (const QString &lib : bin.entryList({QStringLiteral("lib*.so*")}, QDir::Files))
            QFile::copy(bin.filePath(lib), dir + QLatin1Char('/') + lib);
        for (const QString &qm : QDir(bin.filePath(QStringLiteral("Languages"))).entryList({QStringLiteral("*.qm")}))
            QFile::copy(bin.filePath(QStringLiteral("Languages/") + qm), dir + QStringLiteral("/Languages/") + qm);
        QFile::copy(bin.filePath(QStringLiteral("Fixwright")), dir + QStringLiteral("/Fixwright"));
        QDir pages(QStringLiteral(BENCH_PAGES_DIR));
        for (const QString &page : pages.entryList({QStringLiteral("*.so")}, QDir::Files))
            QFile::copy(pages.filePath(page), dir + QStringLiteral("/ExtenedDll/") + page);
        program = QFile::encodeName(dir + QStringLiteral("/Fixwright")).toStdString();

        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("FIXWRIGHT_SYSROOT", QFile::encodeName(tmp.filePath(QStringLiteral("sysroot"))).constData(), 1);
        // The install-count request goes to a port that refuses at once.
        setenv("FIXWRIGHT_SERVER", "http://127.0.0.1:9", 1);
        // Qt's per-user runtime folder, so that neither program has to fall back to another.
        const QString runtime = tmp.filePath(QStringLiteral("runtime"));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        setenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime).constData(), 1);
    }
};

ProgramFolder &folder()
{
    static ProgramFolder f;
    return f;
}

// Seconds from spawning the program to its "painted" line; negative on failure.
double timeToFirstPaint(const std::string &program)
{
    int out[2];
    if (pipe(out) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    // Warnings written to a terminal would be timed with the program.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char *argv[] = {const_cast<char *>(program.c_str()), nullptr};

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        return -1;
    }
    std::string seen;
    char buf[256];
    bool painted = false;
    ssize_t n;
    while (!painted && (n = read(out[0], buf, sizeof buf)) > 0) {
        seen.append(buf, static_cast<size_t>(n));
        painted = seen.find("painted\n") != std::string::npos;
    }
    const auto end = std::chrono::steady_clock::now();
    close(out[0]);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return painted ? std::chrono::duration<double>(end - start).count() : -1;
}

void run(benchmark::State &state, const std::string &program)
{
    timeToFirstPaint(program); // warm-up: page cache, the system root's first creation
    for (auto _ : state) {
        const double seconds = timeToFirstPaint(program);
        if (seconds < 0) {
            state.SkipWithError("the program did not report its first paint");
            break;
        }
        state.SetIterationTime(seconds);
    }
}

void BM_BareQtWindow(benchmark::State &state)
{
    folder(); // same environment for both
    run(state, BENCH_BARE);
}

void BM_FixwrightFivePlugins(benchmark::State &state)
{
    run(state, folder().program);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Both programs in turn, so that they see the same machine: a shared machine's speed drifts
// between two benchmarks run one after the other. The time is the program's; the counters are
// the medians of both programs' times (ms) and of the ratio of each pair.
void BM_FixwrightAgainstBare(benchmark::State &state)
{
    const std::string program = folder().program;
    timeToFirstPaint(BENCH_BARE);
    timeToFirstPaint(program);
    std::vector<double> bare, fixwright, ratio;
    for (auto _ : state) {
        const double b = timeToFirstPaint(BENCH_BARE);
        const double f = timeToFirstPaint(program);
        if (b <= 0 || f < 0) {
            state.SkipWithError("a program did not report its first paint");
            return;
        }
        state.SetIterationTime(f);
        bare.push_back(b * 1e3);
        fixwright.push_back(f * 1e3);
        ratio.push_back(f / b);
    }
    state.counters["bare_ms"] = median(bare);
    state.counters["fixwright_ms"] = median(fixwright);
    state.counters["ratio"] = median(ratio);
}

} // namespace

BENCHMARK(BM_BareQtWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_FixwrightFivePlugins)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_FixwrightAgainstBare)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60);
BENCHMARK_MAIN();
