// libFuzzer target for the .reg parser and writer: any input gives a clear result without
// crashing. What imports into an empty registry exports to a file that parses; that file,
// imported into another empty registry, gives the same keys and values and exports to the
// same bytes.

#include "platform/regfile.h"
#include "platform/registry.h"
#include "platform/systemroot.h"

#include "fuzz/scratchroot.h"

#include <QByteArray>
#include <QFile>

#include <cstdint>
#include <cstdlib>

using namespace platform;

namespace {
QString g_root;

const QString kRoots[] = {QStringLiteral("HKEY_CURRENT_USER\\Software"),
                          QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE")};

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

struct Snapshot {
    QByteArray exported[2];
    QByteArray values;
};

Snapshot snapshot()
{
    Snapshot s;
    for (int i = 0; i < 2; ++i) {
        s.exported[i] = RegFile::exportKey(kRoots[i]);
        dump(kRoots[i], &s.values);
    }
    return s;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_root = fuzzroot::make("fuzz_regfile");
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
    const Snapshot first = snapshot();
    for (const QByteArray &out : first.exported)
        check(out.isEmpty() || RegFile::validate(out).ok);
    resetRegistry();
    for (const QByteArray &out : first.exported)
        check(out.isEmpty() || RegFile::importData(out).ok);
    const Snapshot second = snapshot();
    check(second.values == first.values);
    for (int i = 0; i < 2; ++i)
        check(second.exported[i] == first.exported[i]);
    return 0;
}
