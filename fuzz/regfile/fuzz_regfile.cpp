// libFuzzer target for the .reg parser and writer: any input gives a clear result without
// crashing. What imports into an empty registry exports to files that parse; for every hive,
// its files imported into another empty registry give the same keys and values in that hive
// and export to the same bytes.

#include "platform/regfile.h"
#include "platform/registry.h"
#include "platform/systemroot.h"

#include "fuzz/scratchroot.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QPair>

#include <cstdint>
#include <cstdlib>

using namespace platform;

namespace {
QString g_root;
QList<QByteArray> g_empty;   // each hive of an empty registry

// Every hive a .reg file can name. Some are views of others (HKEY_CURRENT_USER is one user of
// HKEY_USERS, HKEY_CURRENT_CONFIG a key of HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT the merged
// classes of both), so each hive makes its round trip alone: another hive's export of the same
// keys would hide a fault in its own.
const QString kHives[] = {QStringLiteral("HKEY_CURRENT_USER"), QStringLiteral("HKEY_LOCAL_MACHINE"),
                          QStringLiteral("HKEY_USERS"), QStringLiteral("HKEY_CURRENT_CONFIG"),
                          QStringLiteral("HKEY_CLASSES_ROOT")};

void check(bool ok)
{
    if (!ok)
        std::abort();
}

// An empty registry: the store is made anew on its next use.
void resetRegistry()
{
    Registry::closeStore();
    for (const char *suffix : {"", "-wal", "-shm"})
        QFile::remove(g_root + QStringLiteral("/registry.db") + QLatin1String(suffix));
}

// Every key below `path` with its values (type and bytes), in enumeration order.
void dump(const QString &path, QByteArray *out)
{
    *out += path.toUtf8() + '\n';
    for (const QString &name : Registry::valueNames(path, Registry::View64)) {
        Registry::Value v;
        check(Registry::rawValue(path, name, &v, Registry::View64));
        *out += name.toUtf8().toHex() + ' ' + QByteArray::number(uint(v.type)) + ' ' + v.data.toHex() + '\n';
    }
    for (const QString &sub : Registry::subKeys(path, Registry::View64))
        dump(path + QLatin1Char('\\') + sub, out);
}

// Each key right below the hive exported on its own, and every key and value below the hive.
// The hive's own values are left out: an import may write them, but no export of a key below
// the hive holds them.
struct Snapshot {
    QList<QPair<QString, QByteArray>> exported;
    QByteArray values;
};

Snapshot snapshot(const QString &hive)
{
    Snapshot s;
    for (const QString &sub : Registry::subKeys(hive, Registry::View64)) {
        const QString key = hive + QLatin1Char('\\') + sub;
        s.exported.append({key, RegFile::exportKey(key)});
        dump(key, &s.values);
    }
    return s;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_root = fuzzroot::make("fuzz_regfile");
    resetRegistry();
    for (const QString &hive : kHives)
        g_empty << snapshot(hive).values;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const RegFile::Result parsed = RegFile::validate(bytes);
    if (!parsed.ok) {
        check(!parsed.error.isEmpty());   // a failure must say why
        return 0;
    }
    resetRegistry();
    if (!RegFile::importData(bytes).ok)
        return 0;   // refused by the registry (a DACL, a hive's top level): nothing applied
    QList<Snapshot> first;
    for (const QString &hive : kHives)
        first << snapshot(hive);
    for (int i = 0; i < first.size(); ++i) {
        if (first[i].values == g_empty[i])
            continue;   // the input wrote nothing there
        for (const auto &out : first[i].exported)
            check(out.second.isEmpty() || RegFile::validate(out.second).ok);
        resetRegistry();
        for (const auto &out : first[i].exported)
            check(out.second.isEmpty() || RegFile::importData(out.second).ok);
        const Snapshot second = snapshot(kHives[i]);
        check(second.values == first[i].values);
        check(second.exported == first[i].exported);
    }
    return 0;
}
