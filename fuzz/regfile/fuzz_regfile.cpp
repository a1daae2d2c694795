// libFuzzer target for the .reg parser: any input gives a clear result without crashing;
// what parses is imported into a scratch machine, exported, and must parse again.

#include "platform/regfile.h"
#include "platform/registry.h"
#include "platform/systemroot.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

using namespace platform;

namespace {
QTemporaryDir *g_root = nullptr;
int g_imports = 0;

// A fresh registry now and then keeps each run fast.
void resetRegistry()
{
    Registry::closeStore();
    for (const char *suffix : {"", "-wal", "-shm"})
        QFile::remove(g_root->path() + QStringLiteral("/registry.db") + QLatin1String(suffix));
}
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    static int argc = 1;
    static char name[] = "fuzz_regfile";
    static char *argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
    g_root = new QTemporaryDir;
    SystemRoot::create(g_root->path(), QStringLiteral("win7x64"));
    SystemRoot::setPath(g_root->path());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const RegFile::Result parsed = RegFile::validate(bytes);
    if (!parsed.ok) {
        if (parsed.error.isEmpty())
            std::abort();   // a failure must say why
        return 0;
    }
    if (++g_imports % 100 == 0)
        resetRegistry();
    const RegFile::Result imported = RegFile::importData(bytes);
    if (!imported.ok)
        return 0;   // refused by the registry (a DACL, a hive's top level): nothing applied
    // Whatever was imported exports to a file that parses again.
    for (const QString &root : {QStringLiteral("HKEY_CURRENT_USER\\Software"), QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE")}) {
        const QByteArray out = RegFile::exportKey(root);
        if (!out.isEmpty() && !RegFile::validate(out).ok)
            std::abort();
    }
    return 0;
}
