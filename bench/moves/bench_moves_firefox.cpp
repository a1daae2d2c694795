// The Firefox configuration-folder move of a large used profile to another drive against
// `cp -a` + `rm -rf` of the same tree between the same two host folders, on one file system
// (drives C and D) and across two (C on the disk, E on a tmpfs). See README.md.

#include "movebench.h"

#include "firefoxconfigchange.h"

#include <QCoreApplication>

using namespace movebench;

namespace {

const QString kFirefox = QStringLiteral("C:\\Users\\User\\AppData\\Roaming\\Mozilla\\Firefox");

struct Setup
{
    Machine machine;
    QString corpus;
    bool ok = false;

    Setup()
    {
        corpus = platform::toHost(QStringLiteral("C:\\Corpus")) + QStringLiteral("/bench.default");
        ok = layProfile(corpus) && QDir().mkpath(platform::toHost(kFirefox + QStringLiteral("\\Profiles")));
    }
};

Setup &setup()
{
    static Setup s;
    return s;
}

QString profileHost()
{
    return platform::toHost(kFirefox + QStringLiteral("\\Profiles")) + QStringLiteral("/bench.default");
}

bool writeProfilesIni()
{
    QFile f(platform::toHost(kFirefox) + QStringLiteral("/profiles.ini"));
    return f.open(QIODevice::WriteOnly)
        && f.write("[General]\r\nStartWithLastProfile=1\r\n\r\n[Profile0]\r\nName=default\r\nIsRelative=1\r\n"
                   "Path=Profiles/bench.default\r\nDefault=1\r\n\r\n") > 0;
}

bool usable(benchmark::State &state)
{
    return movebench::usable(state, setup().ok, setup().machine);
}

// Each run paired with the reference on the same tree just before it (`reference_s`, `ratio`:
// the machine's load drifts between runs).
void BM_FirefoxMove(benchmark::State &state)
{
    if (!usable(state))
        return;
    const QString target = QStringLiteral("%1:\\FF").arg(driveOf(state));
    const QString moved = platform::toHost(target) + QStringLiteral("/bench.default");
    const QString profile = profileHost();
    moveBack(setup().corpus, profile);
    const QString reference = platform::toHost(QStringLiteral("%1:\\Reference").arg(driveOf(state))) + QStringLiteral("/bench.default");
    for (auto _ : state) {
        state.PauseTiming();
        const double referenceSeconds = timeReference(state, profile, reference);
        writeProfilesIni();
        resetPeakRss();
        const long rss = currentRssKb();
        QElapsedTimer timer;
        timer.start();
        state.ResumeTiming();
        const bool ok = FirefoxConfigChange::changeFirefoxCfgDir(target);
        state.PauseTiming();
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        if (!ok)
            state.SkipWithError("the move failed");
        state.counters["reference_s"] = referenceSeconds;
        state.counters["ratio"] = seconds / referenceSeconds;
        state.counters["peak_rss_growth_kB"] = double(peakRssKb() - rss);
        moveBack(moved, profile);
        state.ResumeTiming();
    }
    moveBack(profile, setup().corpus);
}

} // namespace

// Argument: target on the same file system (0) or on the tmpfs (1).
BENCHMARK(BM_FirefoxMove)->ArgName("tmpfs")->Arg(0)->Arg(1)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
