// The Chrome user-data move of a large used profile to another drive against `cp -a` + `rm -rf`
// of the same tree between the same two host folders, on one file system (drives C and D) and
// across two (C on the disk, E on a tmpfs). See README.md.

#include "movebench.h"

#include "chromeuser.h"
#include "userdatadir.h"

#include "framework/latesttextrelay.h"
#include "platform/junction.h"
#include "shell/languagetranslator.h"

#include <QApplication>
#include <QEventLoop>
#include <QLabel>

#include <atomic>
#include <thread>

using namespace movebench;

namespace {

struct ItemAccess : RepairItem
{
    static int callRepair(RepairItem &item, const std::shared_ptr<BrowserUser> &user, const DetailFunc &detail)
    {
        return (item.*(&ItemAccess::doRepair))(user, detail);
    }
};

struct Setup
{
    Machine machine;
    QString corpus;    // host folder where the profile waits between runs
    bool ok = false;

    Setup()
    {
        corpus = platform::toHost(QStringLiteral("C:\\Corpus")) + QStringLiteral("/Default");
        ok = layProfile(corpus);
        QDir().mkpath(platform::toHost(defaultChromeUserDataDir()));
    }
};

Setup &setup()
{
    static Setup s;
    return s;
}

QString profileHost()
{
    return platform::toHost(defaultChromeUserDataDir()) + QStringLiteral("/Default");
}

bool usable(benchmark::State &state)
{
    return movebench::usable(state, setup().ok, setup().machine);
}

// The move as a repair run does it, each run paired with the reference on the same tree just
// before it (`reference_s`, `ratio`: the machine's load drifts between runs): progress texts either dropped or shown on a label of the
// GUI thread through the relay the repair pages use.
void BM_ChromeMove(benchmark::State &state)
{
    if (!usable(state))
        return;
    const bool gui = state.range(1) != 0;
    const QString target = QStringLiteral("%1:\\Backup").arg(driveOf(state));
    const QString moved = platform::toHost(target + QStringLiteral("\\Fwt_Chrome_UserData")) + QStringLiteral("/Default");
    const QString profile = profileHost();
    const QString profileWindows = defaultChromeUserDataDir() + QStringLiteral("\\Default");
    moveBack(setup().corpus, profile);

    ns_repair::UserDataDir item;
    item.setToDirectory(target);
    const auto user = std::make_shared<ChromeUser>(QStringLiteral("Default"), QStringLiteral("Person 1"), true);
    QLabel label;
    label.resize(400, 30);
    label.show();
    long texts = 0;
    const QString reference = platform::toHost(QStringLiteral("%1:\\Reference").arg(driveOf(state))) + QStringLiteral("/Default");
    for (auto _ : state) {
        state.PauseTiming();
        const double referenceSeconds = timeReference(state, profile, reference);
        resetPeakRss();
        const long rss = currentRssKb();
        texts = 0;
        QElapsedTimer timer;
        timer.start();
        state.ResumeTiming();

        int code = -100;
        if (gui) {
            std::atomic<bool> done{false};
            QEventLoop loop;
            const auto relay = LatestTextRelay::create(&label, [&label](const QString &text) { label.setText(text); });
            std::thread worker([&] {
                code = ItemAccess::callRepair(item, user, [&](const QString &text) {
                    ++texts;
                    relay->post(text);
                });
                done = true;
                QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
            });
            if (!done)
                loop.exec();
            worker.join();
        } else {
            code = ItemAccess::callRepair(item, user, [&](const QString &) { ++texts; });
        }

        state.PauseTiming();
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        if (code != 0)
            state.SkipWithError("the move failed");
        state.counters["reference_s"] = referenceSeconds;
        state.counters["ratio"] = seconds / referenceSeconds;
        state.counters["peak_rss_growth_kB"] = double(peakRssKb() - rss);
        state.counters["progress_texts"] = double(texts);
        platform::deleteMountPoint(profileWindows);
        QDir().rmdir(profile);
        moveBack(moved, profile);
        state.ResumeTiming();
    }
    moveBack(profile, setup().corpus);
}

} // namespace

// Argument 0: target on the same file system (0) or on the tmpfs (1); argument 1: progress
// texts shown on the GUI thread (1) or dropped (0).
BENCHMARK(BM_ChromeMove)->ArgNames({"tmpfs", "gui"})->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})
    ->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    LanguageTranslator::instance();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
