// Registry write cost against hive size: 1,000 value writes (one transaction each) on an
// empty hive and on a hive of 100,000 keys. See README.md for the figures.

#include "platform/regfile.h"
#include "platform/registry.h"
#include "platform/systemroot.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace platform;

namespace {

constexpr int kWrites = 1000;
constexpr int kBigHiveKeys = 100000;

struct Machine {
    QTemporaryDir dir;
    Machine(int keys)
    {
        SystemRoot::create(dir.path(), QStringLiteral("win7x64"));
        SystemRoot::setPath(dir.path());
        if (keys > 0) {
            // 100 branches of 1,000 keys with a value each, imported in one transaction.
            QString reg = QStringLiteral("Windows Registry Editor Version 5.00\n");
            reg.reserve(keys * 64);
            for (int i = 0; i < keys; ++i) {
                reg += QStringLiteral("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Big\\Branch%1\\Key%2]\n\"v\"=dword:%3\n")
                           .arg(i / 1000, 3, 10, QLatin1Char('0'))
                           .arg(i % 1000, 4, 10, QLatin1Char('0'))
                           .arg(i, 8, 16, QLatin1Char('0'));
            }
            const RegFile::Result r = RegFile::importText(reg);
            if (!r.ok)
                qFatal("cannot fill the hive: %s", qPrintable(r.error));
        }
    }
    ~Machine() { Registry::closeStore(); }
};

void writes(benchmark::State &state, int hiveKeys)
{
    Machine m(hiveKeys);
    const QString key = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Big\\Branch050\\Target");
    int round = 0;
    for (auto _ : state) {
        for (int i = 0; i < kWrites; ++i) {
            if (Registry::setValue(key, QStringLiteral("value%1").arg(i), round * kWrites + i, Registry::View64)
                != ERROR_SUCCESS)
                state.SkipWithError("write failed");
        }
        ++round;
    }
    state.SetItemsProcessed(state.iterations() * kWrites);
    state.counters["hive_keys"] = hiveKeys;
}

void BM_1000Writes_EmptyHive(benchmark::State &state) { writes(state, 0); }
void BM_1000Writes_100kKeyHive(benchmark::State &state) { writes(state, kBigHiveKeys); }

BENCHMARK(BM_1000Writes_EmptyHive)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_1000Writes_100kKeyHive)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
