// Registry cost, each against its reference in the same run (figures in README.md):
//  - 1,000 value writes (one transaction each) on an empty hive and on a hive of 100,000 keys;
//  - `fwreg import` of 100,000 keys with 2 values each against inserting the same rows with
//    the SQLite C API in one transaction (same schema and indexes as the store);
//  - Hivemark reads and writes against a bare SQLite point query and point update (each write
//    its own transaction, WAL and synchronous=NORMAL as the store), in alternating batches.

#include "platform/regfile.h"
#include "platform/registry.h"
#include "platform/systemroot.h"

#include "hivemark/hivemark.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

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

// The store's settings, tables and indexes, for the bare SQLite references.
constexpr char kStoreSettings[] = "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;";
constexpr char kKeysTable[] =
    "CREATE TABLE keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL,"
    " name TEXT NOT NULL, folded TEXT NOT NULL, dacl BLOB);"
    "CREATE UNIQUE INDEX keys_child ON keys(parent, folded);";
constexpr char kValsTable[] =
    "CREATE TABLE vals(id INTEGER PRIMARY KEY AUTOINCREMENT, key INTEGER NOT NULL,"
    " name TEXT NOT NULL, folded TEXT NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL);"
    "CREATE UNIQUE INDEX vals_name ON vals(key, folded);"
    "CREATE INDEX vals_order ON vals(key, id);";

// ---------------------------------------------------------------------------------------------
// Import of 100,000 keys x 2 values

constexpr int kImportKeys = 100000;

QString importKeyName(int i)
{
    return QStringLiteral("Branch%1\\Key%2").arg(i / 1000, 3, 10, QLatin1Char('0')).arg(i % 1000, 4, 10, QLatin1Char('0'));
}

QByteArray importFileText()
{
    QString reg = QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n");
    reg.reserve(kImportKeys * 110);
    for (int i = 0; i < kImportKeys; ++i) {
        reg += QStringLiteral("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Import\\") + importKeyName(i)
            + QStringLiteral("]\r\n\"Name\"=\"value %1\"\r\n\"Count\"=dword:%2\r\n\r\n")
                  .arg(i)
                  .arg(i, 8, 16, QLatin1Char('0'));
    }
    return reg.toUtf8();
}

void BM_FwregImport_100kKeys2Values(benchmark::State &state)
{
    QTemporaryDir files;
    const QString file = files.filePath(QStringLiteral("import.reg"));
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(importFileText()) < 0)
            qFatal("cannot write the .reg file");
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto m = std::make_unique<Machine>(0);
        Registry::closeStore();
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("FIXWRIGHT_SYSROOT"), m->dir.path());
        p.setProcessEnvironment(env);
        state.ResumeTiming();
        p.start(QStringLiteral(FWREG), {QStringLiteral("import"), file});
        if (!p.waitForFinished(600000) || p.exitCode() != 0)
            state.SkipWithError("fwreg import failed");
        state.PauseTiming();
        m.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kImportKeys);
}

// The same rows with the SQLite C API in one transaction: the store's schema and indexes, a
// prepared statement per table, each key looked up as a child of its parent first (as any
// import must, to reuse existing keys).
void BM_SqliteInsert_100kKeys2Values(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        sqlite3 *db = nullptr;
        sqlite3_open(QFile::encodeName(dir.filePath(QStringLiteral("ref.db"))).constData(), &db);
        sqlite3_exec(db, kStoreSettings, nullptr, nullptr, nullptr);
        sqlite3_exec(db, kKeysTable, nullptr, nullptr, nullptr);
        sqlite3_exec(db, kValsTable, nullptr, nullptr, nullptr);
        state.ResumeTiming();
        sqlite3_stmt *find = nullptr, *key = nullptr, *val = nullptr;
        sqlite3_prepare_v2(db, "SELECT id FROM keys WHERE parent=?1 AND folded=?2", -1, &find, nullptr);
        sqlite3_prepare_v2(db, "INSERT INTO keys(parent, name, folded, dacl) VALUES(?1, ?2, ?3, NULL)", -1, &key, nullptr);
        sqlite3_prepare_v2(db, "INSERT INTO vals(key, name, folded, type, data) VALUES(?1, ?2, ?3, ?4, ?5)", -1, &val,
                           nullptr);
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        auto child = [&](qint64 parent, const QByteArray &name) {
            sqlite3_reset(find);
            sqlite3_bind_int64(find, 1, parent);
            const QByteArray folded = name.toUpper();
            sqlite3_bind_text(find, 2, folded.constData(), folded.size(), SQLITE_TRANSIENT);
            if (sqlite3_step(find) == SQLITE_ROW)
                return sqlite3_column_int64(find, 0);
            sqlite3_reset(key);
            sqlite3_bind_int64(key, 1, parent);
            sqlite3_bind_text(key, 2, name.constData(), name.size(), SQLITE_TRANSIENT);
            sqlite3_bind_text(key, 3, folded.constData(), folded.size(), SQLITE_TRANSIENT);
            sqlite3_step(key);
            return sqlite3_last_insert_rowid(db);
        };
        auto value = [&](qint64 k, const char *name, const char *folded, int type, const QByteArray &data) {
            sqlite3_reset(val);
            sqlite3_bind_int64(val, 1, k);
            sqlite3_bind_text(val, 2, name, -1, SQLITE_STATIC);
            sqlite3_bind_text(val, 3, folded, -1, SQLITE_STATIC);
            sqlite3_bind_int(val, 4, type);
            sqlite3_bind_blob(val, 5, data.constData(), data.size(), SQLITE_TRANSIENT);
            sqlite3_step(val);
        };
        const qint64 top = child(child(child(0, "HKEY_LOCAL_MACHINE"), "SOFTWARE"), "Import");
        for (int i = 0; i < kImportKeys; ++i) {
            const QStringList parts = importKeyName(i).split(QLatin1Char('\\'));
            const qint64 k = child(child(top, parts[0].toUtf8()), parts[1].toUtf8());
            value(k, "Name", "NAME", REG_SZ, Registry::encodeString(QStringLiteral("value %1").arg(i)));
            value(k, "Count", "COUNT", REG_DWORD, Registry::encodeDword(quint32(i)));
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        state.PauseTiming();
        sqlite3_finalize(find);
        sqlite3_finalize(key);
        sqlite3_finalize(val);
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kImportKeys);
}

BENCHMARK(BM_FwregImport_100kKeys2Values)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_SqliteInsert_100kKeys2Values)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// ---------------------------------------------------------------------------------------------
// Hivemark per value, against a bare SQLite point query and update

constexpr int kPointValues = 1000;

// One table of values with the store's unique (key, folded) index, 1,000 rows in one key.
struct PointDb {
    QTemporaryDir dir;
    sqlite3 *db = nullptr;
    PointDb()
    {
        sqlite3_open(QFile::encodeName(dir.filePath(QStringLiteral("point.db"))).constData(), &db);
        sqlite3_exec(db, kStoreSettings, nullptr, nullptr, nullptr);
        sqlite3_exec(db, kValsTable, nullptr, nullptr, nullptr);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (int i = 0; i < kPointValues; ++i) {
            const QByteArray sql = QStringLiteral("INSERT INTO vals(key, name, folded, type, data) VALUES(7, 'v%1', 'V%1', 1, x'00')")
                                       .arg(i).toUtf8();
            sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    ~PointDb() { sqlite3_close(db); }
};

// Each iteration times a batch of Hivemark calls and a batch of the bare SQLite statement in
// turn (which goes first alternates), so both meet the same machine; the counters are per-call
// medians in microseconds and the median of the batches' ratios. On a shared machine the speed
// drifts between two benchmarks run one after the other by as much as the gap being measured.
constexpr int kBatch = 200;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

template<typename Ours, typename Reference>
void paired(benchmark::State &state, Ours ours, Reference reference)
{
    using Clock = std::chrono::steady_clock;
    auto batch = [](auto &&call) {
        const auto start = Clock::now();
        for (int i = 0; i < kBatch; ++i)
            call();
        return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kBatch;
    };
    std::vector<double> oursUs, referenceUs, ratios;
    bool oursFirst = true;
    for (auto _ : state) {
        double o = 0, r = 0;
        if (oursFirst) {
            o = batch(ours);
            r = batch(reference);
        } else {
            r = batch(reference);
            o = batch(ours);
        }
        oursFirst = !oursFirst;
        state.SetIterationTime(o * kBatch / 1e6);
        oursUs.push_back(o);
        referenceUs.push_back(r);
        ratios.push_back(o / r);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.counters["hivemark_us"] = median(oursUs);
    state.counters["sqlite_us"] = median(referenceUs);
    state.counters["ratio"] = median(ratios);
}

// A key of 1,000 values in the store; the same rows in a bare database.
struct PointPair {
    Machine m{0};
    PointDb p;
    const QString key = QStringLiteral("HKEY_CURRENT_USER\\Software\\Kestrune\\FixwrightTool");
    PointPair()
    {
        for (int i = 0; i < kPointValues; ++i)
            Hivemark(key, false).setValue(QStringLiteral("v%1").arg(i), QStringLiteral("text %1").arg(i));
    }
};

// `Hivemark(key).value(name)` against one prepared SELECT of the value's row (autocommit).
void BM_HivemarkReadAgainstSqlite(benchmark::State &state)
{
    PointPair pair;
    sqlite3_stmt *s = nullptr;
    sqlite3_prepare_v2(pair.p.db, "SELECT type, data FROM vals WHERE key=?1 AND folded=?2", -1, &s, nullptr);
    int i = 0, j = 0;
    bool failed = false;
    paired(
        state,
        [&] {
            const QVariant v = Hivemark(pair.key, false).value(QStringLiteral("v%1").arg(i++ % kPointValues), QVariant());
            failed = failed || !v.isValid();
            benchmark::DoNotOptimize(v);
        },
        [&] {
            const QByteArray name = QStringLiteral("V%1").arg(j++ % kPointValues).toUtf8();
            sqlite3_reset(s);
            sqlite3_bind_int64(s, 1, 7);
            sqlite3_bind_text(s, 2, name.constData(), name.size(), SQLITE_TRANSIENT);
            failed = failed || sqlite3_step(s) != SQLITE_ROW;
            benchmark::DoNotOptimize(sqlite3_column_blob(s, 1));
        });
    sqlite3_finalize(s);
    if (failed)
        state.SkipWithError("a read found no value");
}

// `Hivemark(key).setValue(name, text)` (one committed transaction, as every registry write)
// against one prepared UPDATE of the row in autocommit, with the same database settings.
void BM_HivemarkWriteAgainstSqlite(benchmark::State &state)
{
    PointPair pair;
    sqlite3_stmt *s = nullptr;
    sqlite3_prepare_v2(pair.p.db, "UPDATE vals SET type=1, data=?3 WHERE key=?1 AND folded=?2", -1, &s, nullptr);
    int i = 0, j = 0;
    bool failed = false;
    paired(
        state,
        [&] {
            Hivemark h(pair.key, false);
            h.setValue(QStringLiteral("v%1").arg(i % kPointValues), QStringLiteral("new %1").arg(i));
            ++i;
            failed = failed || h.status() != QSettings::NoError;
        },
        [&] {
            const QByteArray name = QStringLiteral("V%1").arg(j % kPointValues).toUtf8();
            const QByteArray data = Registry::encodeString(QStringLiteral("new %1").arg(j));
            ++j;
            sqlite3_reset(s);
            sqlite3_bind_int64(s, 1, 7);
            sqlite3_bind_text(s, 2, name.constData(), name.size(), SQLITE_TRANSIENT);
            sqlite3_bind_blob(s, 3, data.constData(), data.size(), SQLITE_TRANSIENT);
            failed = failed || sqlite3_step(s) != SQLITE_DONE || sqlite3_changes(pair.p.db) != 1;
        });
    sqlite3_finalize(s);
    if (failed)
        state.SkipWithError("a write failed");
}

BENCHMARK(BM_HivemarkReadAgainstSqlite)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK(BM_HivemarkWriteAgainstSqlite)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(60);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
