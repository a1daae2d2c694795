#pragma once

// Runs of the real browsers that judge the files the plug-ins write. Every run is bounded
// (`timeout` with a kill after a grace period, and a deadline on our side), isolated (its own
// HOME and XDG folders inside the test's temporary folder, nothing of the user's environment)
// and cleaned up: whatever is left of the browser's process group is killed after the run.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <signal.h>
#include <sys/types.h>

namespace browserrun {

// Seconds one browser run may take before `timeout` ends it. A cold start on a loaded machine
// takes up to half a minute.
constexpr int kRunSeconds = 100;

struct Result
{
    bool finished = false;   // ended by itself in time
    int exitCode = -1;
    QByteArray output;       // stdout and stderr, for failure messages
};

// The absolute path of `program`, or empty when it is not installed.
inline QString findBrowser(const QString &program)
{
    return QStandardPaths::findExecutable(program);
}

// An environment holding only what a browser needs: the folders below `home`, a UTF-8 locale
// (profile paths hold non-ASCII names), no display, no crash reporter.
inline QProcessEnvironment isolatedEnvironment(const QString &home)
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH", QStringLiteral("/usr/bin:/bin")));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/.run"));
    env.insert(QStringLiteral("TMPDIR"), home + QStringLiteral("/.tmp"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("MOZ_CRASHREPORTER_DISABLE"), QStringLiteral("1"));
    env.insert(QStringLiteral("MOZ_DISABLE_AUTO_SAFE_MODE"), QStringLiteral("1"));
    for (const char *sub : {"/.config", "/.cache", "/.local/share", "/.run", "/.tmp"})
        QDir().mkpath(home + QLatin1String(sub));
    QFile::setPermissions(home + QStringLiteral("/.run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return env;
}

// Runs `program` with `arguments` under `timeout`, in its own process group (timeout makes
// one), with the isolated environment of `home`. Any process of the group still alive after the
// run (a browser's helpers) is killed.
inline Result run(const QString &program, const QStringList &arguments, const QString &home)
{
    Result result;
    QProcess process;
    process.setProcessEnvironment(isolatedEnvironment(home));
    process.setWorkingDirectory(home);
    process.setProcessChannelMode(QProcess::MergedChannels);
    QStringList args{QStringLiteral("-k"), QStringLiteral("10"), QString::number(kRunSeconds), program};
    args << arguments;
    process.start(QStringLiteral("timeout"), args);
    if (!process.waitForStarted(30000)) {
        result.output = "could not start timeout: " + process.errorString().toUtf8();
        return result;
    }
    const qint64 group = process.processId();
    const bool ended = process.waitForFinished((kRunSeconds + 30) * 1000);
    if (!ended) {
        ::kill(-pid_t(group), SIGKILL);
        process.waitForFinished(10000);
    }
    ::kill(-pid_t(group), SIGKILL);
    result.output = process.readAll();
    result.exitCode = process.exitCode();
    // timeout answers 124 when it had to end the browser, 137 when it had to kill it.
    result.finished = ended && process.exitStatus() == QProcess::NormalExit
        && result.exitCode != 124 && result.exitCode != 137;
    return result;
}

// Copies the folder `from` into `to` (made as needed): files and folders only; links (a
// profile's "lock", Chromium's Singleton* links) are left out, as are Firefox's ".parentlock".
inline bool copyTree(const QString &from, const QString &to)
{
    if (!QDir().mkpath(to))
        return false;
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isSymLink() || info.fileName() == QLatin1String(".parentlock"))
            continue;
        const QString target = to + QLatin1Char('/') + QDir(from).relativeFilePath(info.filePath());
        if (info.isDir()) {
            if (!QDir().mkpath(target))
                return false;
        } else if (info.isFile()) {
            QDir().mkpath(QFileInfo(target).path());
            if (!QFile::copy(info.filePath(), target))
                return false;
        }
    }
    return true;
}

inline QByteArray readAll(const QString &hostPath)
{
    QFile file(hostPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace browserrun
