// Start to first painted window: the real program from a copy of the program folder with five
// trivial page plug-ins, against a bare Qt program showing an 840x500 window. Both run offscreen,
// print "painted" after their first paint and are then killed; the time is process start to
// that line.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <cstdlib>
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

} // namespace

BENCHMARK(BM_BareQtWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_FixwrightFivePlugins)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK_MAIN();
