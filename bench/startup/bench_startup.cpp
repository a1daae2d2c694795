// Start-up time of the program as a user sees it, measured from process start to lines the
// program prints on standard output:
// - the real program with its five real plug-ins against the same program with five trivial
//   page plug-ins, each on a fresh machine with the three browsers installed, used and hijacked:
//   start to the main window's first frame ("shown") and start to every page's initialisation
//   over ("ready"), both written because FIXWRIGHT_STARTUP_MARKS is set;
// - the earlier reference: the program with the trivial plug-ins against a bare Qt program
//   showing an 840x500 window, to the first paint ("painted", printed by the trivial page shown
//   first and by the bare window).
// - the real program on a machine with a large registry store that has no check record (the
//   first frame must not wait for the store's check) against the same store checked.
// Everything runs offscreen; each program is killed once its last awaited line is read.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

// The plug-in files of a folder.
QStringList pluginsIn(const QString &pagesDir)
{
    QStringList files;
    QDir pages(pagesDir);
    for (const QString &page : pages.entryList({QStringLiteral("*.so")}, QDir::Files))
        files << pages.filePath(page);
    return files;
}

// Copies the program, its libraries and translations into `dir` (a new "bin"), with `plugins`
// as its ExtenedDll. Returns the program's path.
std::string copyProgramFolder(const QString &dir, const QStringList &plugins)
{
    QDir().mkpath(dir + QStringLiteral("/ExtenedDll"));
    QDir().mkpath(dir + QStringLiteral("/Languages"));
    QDir bin(QStringLiteral(BENCH_BIN_DIR));
    for (const QString &lib : bin.entryList({QStringLiteral("lib*.so*")}, QDir::Files))
        QFile::copy(bin.filePath(lib), dir + QLatin1Char('/') + lib);
    for (const QString &qm : QDir(bin.filePath(QStringLiteral("Languages"))).entryList({QStringLiteral("*.qm")}))
        QFile::copy(bin.filePath(QStringLiteral("Languages/") + qm), dir + QStringLiteral("/Languages/") + qm);
    QFile::copy(bin.filePath(QStringLiteral("Fixwright")), dir + QStringLiteral("/Fixwright"));
    for (const QString &plugin : plugins)
        QFile::copy(plugin, dir + QStringLiteral("/ExtenedDll/") + QFileInfo(plugin).fileName());
    return QFile::encodeName(dir + QStringLiteral("/Fixwright")).toStdString();
}

struct ProgramFolder
{
    QTemporaryDir tmp;
    std::string program;

    ProgramFolder()
    {
        program = copyProgramFolder(tmp.filePath(QStringLiteral("bin")), pluginsIn(QStringLiteral(BENCH_PAGES_DIR)));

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

// Seconds from spawning `program` to each of `lines` (in any order) on its standard output;
// empty on failure or when the program is silent for 60 s. `env` adds to this process's
// environment.
std::vector<double> timeToLines(const std::string &program, const std::vector<std::string> &lines,
                                const std::vector<std::string> &env = {}, const std::string &workDir = {})
{
    std::vector<std::string> envStrings = env;
    for (char **e = environ; *e; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('=') + 1);
        if (std::none_of(env.begin(), env.end(), [&](const std::string &v) { return v.compare(0, name.size(), name) == 0; }))
            envStrings.push_back(entry);
    }
    std::vector<char *> envp;
    for (std::string &e : envStrings)
        envp.push_back(&e[0]);
    envp.push_back(nullptr);

    int out[2];
    if (pipe(out) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    // Warnings written to a terminal would be timed with the program.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // The program keeps its selections under its working folder.
    if (!workDir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    char *argv[] = {const_cast<char *>(program.c_str()), nullptr};

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        return {};
    }
    std::vector<double> times(lines.size(), -1);
    size_t found = 0;
    std::string seen;
    char buf[256];
    while (found < lines.size()) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 60000) <= 0)
            break;
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0)
            break;
        seen.append(buf, static_cast<size_t>(n));
        const double now = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        for (size_t i = 0; i < lines.size(); ++i) {
            if (times[i] < 0 && (seen.compare(0, lines[i].size() + 1, lines[i] + '\n') == 0
                                 || seen.find('\n' + lines[i] + '\n') != std::string::npos)) {
                times[i] = now;
                ++found;
            }
        }
    }
    close(out[0]);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    if (found < lines.size())
        return {};
    return times;
}

// Seconds from spawning the program to its "painted" line; negative on failure.
double timeToFirstPaint(const std::string &program)
{
    const std::vector<double> t = timeToLines(program, {"painted"});
    return t.empty() ? -1 : t[0];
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

// A program folder with the given page plug-ins and a machine of its own, made by the machine
// maker as a user's first start finds it: Windows 7 x64, the three browsers installed, used and
// hijacked.
struct Variant
{
    QTemporaryDir tmp;
    std::string program;
    std::vector<std::string> env;
    bool ok = false;

    explicit Variant(const QStringList &plugins)
    {
        folder(); // the environment the variants share
        program = copyProgramFolder(tmp.filePath(QStringLiteral("bin")), plugins);
        const QString machine = tmp.filePath(QStringLiteral("machine"));
        ok = QProcess::execute(QStringLiteral(BENCH_BIN_DIR "/fwmachine"), {QStringLiteral("new"), machine}) == 0;
        env = {"FIXWRIGHT_SYSROOT=" + QFile::encodeName(machine).toStdString(), "FIXWRIGHT_STARTUP_MARKS=1"};
    }

    std::vector<double> time() const
    {
        return timeToLines(program, {"shown", "ready"}, env, QFile::encodeName(tmp.path()).toStdString());
    }
};

// The real plug-ins against the trivial ones, in turn on machines of the same contents. The
// time is the real program's first frame; the counters are medians in ms and of each pair's
// ratios: first frame real/trivial, and the real program's "every page initialised" over its own
// first frame. A third program has the real one-click page (the page of the first tab, the one
// the first frame shows) and trivial pages for the other four: what the first frame would cost
// if only the shown page were built before it.
void BM_RealAgainstTrivialPlugins(benchmark::State &state)
{
    const QStringList trivialPages = pluginsIn(QStringLiteral(BENCH_PAGES_DIR));
    QStringList firstPageOnly = trivialPages.filter(QRegularExpression(QStringLiteral("_4[6-9]\\.so$")));
    firstPageOnly << QStringLiteral(BENCH_BIN_DIR "/ExtenedDll/libTapwell.so");
    static Variant trivial(trivialPages);
    static Variant firstPage(firstPageOnly);
    static Variant real(pluginsIn(QStringLiteral(BENCH_BIN_DIR "/ExtenedDll")));
    if (!trivial.ok || !firstPage.ok || !real.ok) {
        state.SkipWithError("the machine maker failed");
        return;
    }
    // Warm-up: page cache, and the first start's own writes on each machine.
    trivial.time();
    firstPage.time();
    real.time();
    std::vector<double> trivialShown, trivialReady, firstShown, realShown, realReady, shownRatio,
        firstRatio, readyRatio;
    for (auto _ : state) {
        const std::vector<double> t = trivial.time();
        const std::vector<double> f = firstPage.time();
        const std::vector<double> r = real.time();
        if (t.size() != 2 || f.size() != 2 || r.size() != 2) {
            state.SkipWithError("a program did not report its first frame and its pages' initialisation");
            return;
        }
        state.SetIterationTime(r[0]);
        trivialShown.push_back(t[0] * 1e3);
        trivialReady.push_back(t[1] * 1e3);
        firstShown.push_back(f[0] * 1e3);
        realShown.push_back(r[0] * 1e3);
        realReady.push_back(r[1] * 1e3);
        shownRatio.push_back(r[0] / t[0]);
        firstRatio.push_back(f[0] / t[0]);
        readyRatio.push_back(r[1] / r[0]);
    }
    state.counters["trivial_shown_ms"] = median(trivialShown);
    state.counters["trivial_ready_ms"] = median(trivialReady);
    state.counters["first_page_shown_ms"] = median(firstShown);
    state.counters["real_shown_ms"] = median(realShown);
    state.counters["real_ready_ms"] = median(realReady);
    state.counters["shown_ratio"] = median(shownRatio);
    state.counters["first_page_ratio"] = median(firstRatio);
    state.counters["ready_over_shown"] = median(readyRatio);
}

// The real program on a machine whose registry store is large (about 30 MB) and, for every
// other start, unchecked: its check record removed, as after a restored backup or a copied
// machine. The time is the unchecked start's first frame; the counters are medians in ms of
// the first frame unchecked and checked (the record made by a `fwreg query` in between) and of
// each pair's ratio.
void BM_RealOnLargeUncheckedStore(benchmark::State &state)
{
    static Variant real(pluginsIn(QStringLiteral(BENCH_BIN_DIR "/ExtenedDll")));
    if (!real.ok) {
        state.SkipWithError("the machine maker failed");
        return;
    }
    const QString machine = real.tmp.filePath(QStringLiteral("machine"));
    const QString record = machine + QStringLiteral("/registry.db-checked");
    static bool grown = false;
    if (!grown) {
        // 120,000 keys of two values each in one import.
        QFile reg(real.tmp.filePath(QStringLiteral("large.reg")));
        if (!reg.open(QIODevice::WriteOnly)) {
            state.SkipWithError("cannot write the .reg file");
            return;
        }
        reg.write("Windows Registry Editor Version 5.00\r\n");
        const QByteArray filler(120, 'x');
        for (int i = 0; i < 120000; ++i)
            reg.write("\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Large\\Group" + QByteArray::number(i / 1000) + "\\Key"
                      + QByteArray::number(i) + "]\r\n\"Name\"=\"" + filler + QByteArray::number(i) + "\"\r\n\"Count\"=dword:"
                      + QByteArray::number(i, 16) + "\r\n");
        reg.close();
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("FIXWRIGHT_SYSROOT"), machine);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(BENCH_BIN_DIR "/fwreg"), {QStringLiteral("import"), reg.fileName()});
        grown = p.waitForFinished(600000) && p.exitCode() == 0;
        if (!grown) {
            state.SkipWithError("the large import failed");
            return;
        }
    }
    auto check = [&machine] {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("FIXWRIGHT_SYSROOT"), machine);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(BENCH_BIN_DIR "/fwreg"), {QStringLiteral("query"), QStringLiteral("HKLM\\SOFTWARE")});
        p.waitForFinished(600000);
    };
    check();
    real.time();
    std::vector<double> unchecked, checked, ratio;
    for (auto _ : state) {
        QFile::remove(record);
        const std::vector<double> u = real.time();
        check();
        const std::vector<double> c = real.time();
        if (u.size() != 2 || c.size() != 2) {
            state.SkipWithError("a program did not report its first frame");
            return;
        }
        state.SetIterationTime(u[0]);
        unchecked.push_back(u[0] * 1e3);
        checked.push_back(c[0] * 1e3);
        ratio.push_back(u[0] / c[0]);
    }
    state.counters["store_mb"] = QFileInfo(machine + QStringLiteral("/registry.db")).size() / 1e6;
    state.counters["unchecked_shown_ms"] = median(unchecked);
    state.counters["checked_shown_ms"] = median(checked);
    state.counters["unchecked_ratio"] = median(ratio);
}

} // namespace

BENCHMARK(BM_RealAgainstTrivialPlugins)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_RealOnLargeUncheckedStore)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_BareQtWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_FixwrightFivePlugins)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_FixwrightAgainstBare)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60);
BENCHMARK_MAIN();
