// Registry cost, each against its reference in the same run (figures in README.md):
//  - 1,000 value writes (one transaction each) on an empty hive and on a hive of 100,000 keys;
//  - the import of 100,000 keys with 2 values each against inserting the same rows with the
//    SQLite C API in one transaction (same schema and indexes as the store), in alternating
//    order, with the `fwreg import` program and its start timed separately;
//  - a cold `fwreg query` against the sqlite3 tool's query of the same value on the same store;
//  - Hivemark reads and writes against a bare SQLite point query and point update (each write
//    its own transaction, WAL and synchronous=NORMAL as the store), in alternating batches;
//  - listing a key of 1,000 and 10,000 subkeys (values) by index, as RegEnumKeyExW
//    (RegEnumValueW) callers do.

#include "platform/regfile.h"
#include "platform/registry.h"
#include "platform/systemroot.h"

#include "hivemark/hivemark.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>
#include <chrono>
#include <memory>
#include <vector>

using namespace platform;

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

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

// A key with `n` subkeys and `n` values, listed whole by index through one handle.
void listing(benchmark::State &state, bool values)
{
    const int n = int(state.range(0));
    Machine m(0);
    QString reg = QStringLiteral("Windows Registry Editor Version 5.00\n");
    for (int i = 0; i < n; ++i)
        reg += QStringLiteral("[HKEY_LOCAL_MACHINE\\SOFTWARE\\List\\Key%1]\n").arg(i, 5, 10, QLatin1Char('0'));
    reg += QStringLiteral("[HKEY_LOCAL_MACHINE\\SOFTWARE\\List]\n");
    for (int i = 0; i < n; ++i)
        reg += QStringLiteral("\"Value%1\"=dword:%2\n").arg(i, 5, 10, QLatin1Char('0')).arg(i, 8, 16, QLatin1Char('0'));
    const RegFile::Result r = RegFile::importText(reg);
    if (!r.ok)
        qFatal("cannot fill the key: %s", qPrintable(r.error));
    HKEY h = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\List", 0, KEY_READ | KEY_WOW64_64KEY, &h) != ERROR_SUCCESS)
        qFatal("cannot open the key");
    for (auto _ : state) {
        DWORD i = 0;
        for (;; ++i) {
            wchar_t name[32];
            DWORD cch = 32, type = 0, data = 0, size = sizeof data;
            const LONG rc = values ? RegEnumValueW(h, i, name, &cch, nullptr, &type, reinterpret_cast<BYTE *>(&data), &size)
                                   : RegEnumKeyExW(h, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
            if (rc != ERROR_SUCCESS)
                break;
        }
        if (i != DWORD(n))
            state.SkipWithError("the listing is short");
    }
    RegCloseKey(h);
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_EnumKeys(benchmark::State &state) { listing(state, false); }
void BM_EnumValues(benchmark::State &state) { listing(state, true); }

BENCHMARK(BM_EnumKeys)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_EnumValues)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(5);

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

// The same rows with the SQLite C API in one transaction: the store's schema and indexes, a
// prepared statement per table, each key looked up as a child of its parent first (as any
// import must, to reuse existing keys). Milliseconds, the database made beforehand untimed.
double sqliteInsertMs()
{
    QTemporaryDir dir;
    sqlite3 *db = nullptr;
    sqlite3_open(QFile::encodeName(dir.filePath(QStringLiteral("ref.db"))).constData(), &db);
    sqlite3_exec(db, kStoreSettings, nullptr, nullptr, nullptr);
    sqlite3_exec(db, kKeysTable, nullptr, nullptr, nullptr);
    sqlite3_exec(db, kValsTable, nullptr, nullptr, nullptr);
    const auto start = std::chrono::steady_clock::now();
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
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    sqlite3_finalize(find);
    sqlite3_finalize(key);
    sqlite3_finalize(val);
    sqlite3_close(db);
    return ms;
}

// A fresh machine whose store exists (made and checked untimed), for one import.
struct FreshStore {
    Machine m{0};
    FreshStore()
    {
        Registry::keyExists(QStringLiteral("HKLM\\SOFTWARE"));
        Registry::closeStore();
    }
};

double runMs(const QString &program, const QStringList &args, const QString &root, bool *failed)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FIXWRIGHT_SYSROOT"), root);
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    const auto start = std::chrono::steady_clock::now();
    p.start(program, args);
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        *failed = true;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Each iteration, in turn (which goes first alternates), on fresh stores: RegFile::importFile in
// this process (the import itself), the bare SQLite insert, the `fwreg import` program (wall
// time), and the program's start alone (`fwreg import` of a file holding only the header: start,
// store open, one empty transaction). Counters are medians in ms; `ratio` is the median of the
// iterations' import/insert ratios, `ratio_min`/`ratio_max` their spread.
void BM_ImportAgainstSqlite_100kKeys2Values(benchmark::State &state)
{
    QTemporaryDir files;
    const QString file = files.filePath(QStringLiteral("import.reg"));
    const QString empty = files.filePath(QStringLiteral("empty.reg"));
    {
        QFile f(file), e(empty);
        if (!f.open(QIODevice::WriteOnly) || f.write(importFileText()) < 0 || !e.open(QIODevice::WriteOnly)
            || e.write("Windows Registry Editor Version 5.00\r\n") < 0)
            qFatal("cannot write the .reg files");
    }
    std::vector<double> importMs, sqliteMs, ratios, programMs, startMs;
    bool oursFirst = true;
    bool failed = false;
    for (auto _ : state) {
        double ours = 0, reference = 0;
        auto runOurs = [&] {
            FreshStore fresh;
            const auto start = std::chrono::steady_clock::now();
            const RegFile::Result r = RegFile::importFile(file, Registry::View64);
            ours = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            failed = failed || !r.ok;
            Registry::closeStore();
        };
        if (oursFirst) {
            runOurs();
            reference = sqliteInsertMs();
        } else {
            reference = sqliteInsertMs();
            runOurs();
        }
        oursFirst = !oursFirst;
        {
            FreshStore fresh;
            programMs.push_back(runMs(QStringLiteral(FWREG), {QStringLiteral("import"), file}, fresh.m.dir.path(), &failed));
        }
        {
            FreshStore fresh;
            startMs.push_back(runMs(QStringLiteral(FWREG), {QStringLiteral("import"), empty}, fresh.m.dir.path(), &failed));
        }
        state.SetIterationTime(ours / 1e3);
        importMs.push_back(ours);
        sqliteMs.push_back(reference);
        ratios.push_back(ours / reference);
    }
    if (failed)
        state.SkipWithError("an import failed");
    state.SetItemsProcessed(state.iterations() * kImportKeys);
    state.counters["import_ms"] = median(importMs);
    state.counters["sqlite_ms"] = median(sqliteMs);
    state.counters["ratio"] = median(ratios);
    state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
    state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
    state.counters["fwreg_import_ms"] = median(programMs);
    state.counters["fwreg_start_ms"] = median(startMs);
}

BENCHMARK(BM_ImportAgainstSqlite_100kKeys2Values)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

// ---------------------------------------------------------------------------------------------
// A cold `fwreg query` against the sqlite3 tool answering the same query on the same store

// The files a program maps: itself and its libraries (as ldd lists them).
QStringList filesOf(const QString &program)
{
    QStringList out{program};
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {program});
    ldd.waitForFinished(30000);
    for (const QString &line : QString::fromLocal8Bit(ldd.readAll()).split(QLatin1Char('\n'))) {
        const int at = line.indexOf(QLatin1String("/"));
        if (at >= 0)
            out << line.mid(at).section(QLatin1Char(' '), 0, 0);
    }
    return out;
}

// Drops the files from the page cache (pages other processes map stay).
void evict(const QStringList &files)
{
    for (const QString &f : files) {
        const int fd = ::open(QFile::encodeName(f).constData(), O_RDONLY);
        if (fd >= 0) {
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            ::close(fd);
        }
    }
}

// The store of a machine from the machine maker (what fwreg serves) with one value to find,
// plus `extraKeys` keys (state.range(0)) imported beforehand. Each iteration runs both programs
// cold (their binaries, libraries and the store dropped from the page cache first) and warm, in
// alternating order. Counters: medians in ms, median ratios and the spread of the cold ones, and
// SQLite's integrity check of the store (what the first open of a store costs a process more).
// A Qt Core program that only makes its application object and exits runs cold in the same
// rounds: the floor of any program built on Qt Core.
void BM_ColdQueryAgainstSqlite3(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("machine"));
    QProcess maker;
    maker.start(QStringLiteral(FWMACHINE), {QStringLiteral("new"), root});
    if (!maker.waitForFinished(300000) || maker.exitCode() != 0) {
        state.SkipWithError("fwmachine failed");
        return;
    }
    SystemRoot::setPath(root);
    if (Registry::setValue(QStringLiteral("HKCU\\Software\\Kestrune"), QStringLiteral("Name"), QStringLiteral("hello"))
        != ERROR_SUCCESS)
        qFatal("cannot write the value");
    if (state.range(0) > 0) {
        const RegFile::Result r = RegFile::importData(importFileText());
        if (!r.ok)
            qFatal("cannot fill the store: %s", qPrintable(r.error));
    }
    Registry::closeStore();
    const QString db = root + QStringLiteral("/registry.db");
    const QString sid = SystemRoot::userSid();
    const QString sql = QStringLiteral(
        "SELECT type, hex(data) FROM vals WHERE folded='NAME' AND key=(SELECT id FROM keys WHERE folded='KESTRUNE' AND "
        "parent=(SELECT id FROM keys WHERE folded='SOFTWARE' AND parent=(SELECT id FROM keys WHERE folded='%1' AND "
        "parent=(SELECT id FROM keys WHERE parent=0 AND folded='HKEY_USERS'))));").arg(sid);
    const QString sqlite3Tool = QStringLiteral("/usr/bin/sqlite3");
    const QStringList store{db, db + QStringLiteral("-wal"), db + QStringLiteral("-shm"), root + QStringLiteral("/machine.ini")};
    const QStringList fwregFiles = filesOf(QStringLiteral(FWREG)) + store;
    const QStringList sqliteFiles = filesOf(sqlite3Tool) + store;
    const QStringList qtFiles = filesOf(QStringLiteral(QTSTART));
    const QStringList query{QStringLiteral("query"), QStringLiteral("HKCU\\Software\\Kestrune"), QStringLiteral("/v"),
                            QStringLiteral("Name")};

    double checkMs = 0;
    {
        sqlite3 *raw = nullptr;
        sqlite3_open_v2(QFile::encodeName(db).constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
        const auto start = std::chrono::steady_clock::now();
        sqlite3_exec(raw, "PRAGMA integrity_check", nullptr, nullptr, nullptr);
        checkMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        sqlite3_close(raw);
    }
    std::vector<double> fwCold, sqCold, fwWarm, sqWarm, coldRatios, warmRatios, qtCold, qtRatios;
    bool fwFirst = true;
    bool failed = false;
    for (auto _ : state) {
        double fc = 0, sc = 0, fw = 0, sw = 0, qc = 0;
        auto ours = [&] {
            evict(fwregFiles);
            fc = runMs(QStringLiteral(FWREG), query, root, &failed);
            fw = runMs(QStringLiteral(FWREG), query, root, &failed);
        };
        auto reference = [&] {
            evict(sqliteFiles);
            sc = runMs(sqlite3Tool, {db, sql}, root, &failed);
            sw = runMs(sqlite3Tool, {db, sql}, root, &failed);
        };
        if (fwFirst) {
            ours();
            reference();
        } else {
            reference();
            ours();
        }
        fwFirst = !fwFirst;
        evict(qtFiles);
        qc = runMs(QStringLiteral(QTSTART), {}, root, &failed);
        qtCold.push_back(qc);
        qtRatios.push_back(qc / sc);
        state.SetIterationTime(fc / 1e3);
        fwCold.push_back(fc);
        sqCold.push_back(sc);
        fwWarm.push_back(fw);
        sqWarm.push_back(sw);
        coldRatios.push_back(fc / sc);
        warmRatios.push_back(fw / sw);
    }
    if (failed)
        state.SkipWithError("a query failed");
    state.counters["fwreg_cold_ms"] = median(fwCold);
    state.counters["sqlite3_cold_ms"] = median(sqCold);
    state.counters["cold_ratio"] = median(coldRatios);
    state.counters["cold_ratio_min"] = *std::min_element(coldRatios.begin(), coldRatios.end());
    state.counters["cold_ratio_max"] = *std::max_element(coldRatios.begin(), coldRatios.end());
    state.counters["fwreg_warm_ms"] = median(fwWarm);
    state.counters["sqlite3_warm_ms"] = median(sqWarm);
    state.counters["warm_ratio"] = median(warmRatios);
    state.counters["qt_empty_cold_ms"] = median(qtCold);
    state.counters["qt_empty_cold_ratio"] = median(qtRatios);
    state.counters["integrity_check_ms"] = checkMs;
    state.counters["store_kb"] = QFileInfo(db).size() / 1024.0;
}

BENCHMARK(BM_ColdQueryAgainstSqlite3)->Arg(0)->Arg(kImportKeys)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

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
