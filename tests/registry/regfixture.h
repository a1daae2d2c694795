#pragma once

// A throw-away emulated machine for one test: a temporary system root made from a profile,
// made current for this process and (through FIXWRIGHT_SYSROOT) for the programs it starts.

#include "platform/registry.h"
#include "platform/systemroot.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TempMachine {
public:
    explicit TempMachine(const QString &profile = QStringLiteral("win7x64"))
    {
        ok = dir.isValid() && platform::SystemRoot::create(dir.path(), profile);
        platform::SystemRoot::setPath(dir.path());
        qputenv("FIXWRIGHT_SYSROOT", QFile::encodeName(dir.path()));
    }
    ~TempMachine()
    {
        platform::Registry::closeStore();
    }
    QString root() const { return dir.path(); }

    bool ok = false;
    QTemporaryDir dir;
};

// Runs build/bin/fwreg with the machine of this process; returns the exit code.
inline int runFwreg(const QStringList &args, QByteArray *output = nullptr,
                    const QByteArray &input = QByteArray())
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(qEnvironmentVariable("FW_BIN_DIR") + QStringLiteral("/fwreg"), args);
    if (!p.waitForStarted(10000))
        return -1;
    if (!input.isEmpty())
        p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(30000))
        return -2;
    if (output)
        *output = p.readAll();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -3;
}
