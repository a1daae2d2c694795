#pragma once

// A scratch machine for the fuzz targets that need one: a system root in a temporary folder
// (below $FW_FUZZ_SCRATCH when scripts/fuzz gives one, so a crashed run's folder is removed
// with it), made once per process and removed when the process exits, libFuzzer's exit()
// included.

#include "platform/registry.h"
#include "platform/systemroot.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

namespace fuzzroot {

inline QTemporaryDir *&dir()
{
    static QTemporaryDir *d = nullptr;
    return d;
}

inline void remove()
{
    platform::Registry::closeStore();
    delete dir();
    dir() = nullptr;
}

// Makes the machine and points the platform layer at it; the host path of its root.
inline QString make(const char *name)
{
    static int argc = 1;
    static char *argv[] = {const_cast<char *>(name), nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
    const QByteArray scratch = qgetenv("FW_FUZZ_SCRATCH");
    const QString pattern = (scratch.isEmpty() ? QDir::tempPath() : QFile::decodeName(scratch))
        + QLatin1Char('/') + QLatin1String(name) + QStringLiteral("-XXXXXX");
    dir() = new QTemporaryDir(pattern);
    if (!dir()->isValid())
        std::abort();
    std::atexit(remove);
    platform::SystemRoot::create(dir()->path(), QStringLiteral("win7x64"));
    platform::SystemRoot::setPath(dir()->path());
    return dir()->path();
}

} // namespace fuzzroot
