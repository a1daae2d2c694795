#pragma once

// A copy of the program folder (its name holds a space) with its own system root, the test page
// plug-in as the only plug-in and the stub crash reporter, from which the real program starts.

#include "platform/systemroot.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

namespace programcopy {

inline constexpr int kStartMs = 30000;

class ProgramCopy
{
public:
    explicit ProgramCopy(const QString &folder = QStringLiteral("Fixwright Tool"))
    {
        m_dir = m_tmp.filePath(folder);
        m_sysroot = m_tmp.filePath(QStringLiteral("sysroot"));
        const QString bin = QString::fromLocal8Bit(qgetenv("FW_BIN_DIR"));
        QDir().mkpath(m_dir + QStringLiteral("/ExtenedDll"));
        QDir().mkpath(m_dir + QStringLiteral("/Languages"));
        QDir binDir(bin);
        for (const QString &lib : binDir.entryList({QStringLiteral("lib*.so*")}, QDir::Files))
            m_ok &= QFile::copy(binDir.filePath(lib), m_dir + QLatin1Char('/') + lib);
        for (const QString &qm : QDir(bin + QStringLiteral("/Languages")).entryList({QStringLiteral("*.qm")}))
            QFile::copy(bin + QStringLiteral("/Languages/") + qm, m_dir + QStringLiteral("/Languages/") + qm);
        m_ok &= QFile::copy(bin + QStringLiteral("/Fixwright"), program());
        m_ok &= QFile::copy(QStringLiteral(FWTEST_APP_DIR "/ExtenedDll/libFwAppTestPage.so"),
                            m_dir + QStringLiteral("/ExtenedDll/libFwAppTestPage.so"));
        m_ok &= QFile::copy(QStringLiteral(FWTEST_STUB_CRASHWICK), m_dir + QStringLiteral("/Crashwick"));
        m_ok &= platform::SystemRoot::create(m_sysroot);
        platform::SystemRoot::setPath(m_sysroot);
    }

    bool ok() const { return m_ok && m_tmp.isValid(); }
    QString dir() const { return m_dir; }
    QString sysroot() const { return m_sysroot; }
    QString program() const { return m_dir + QStringLiteral("/Fixwright"); }
    QString file(const QString &name) const { return m_tmp.filePath(name); }

    // The platform plug-in the program runs on (offscreen unless set).
    void setPlatform(const QString &platform) { m_platform = platform; }
    // Keeps the program's error output for readAllStandardError() instead of passing it on.
    void captureErrors() { m_errors = QProcess::SeparateChannels; }

    // Starts the program; vars are added to a clean test environment.
    std::unique_ptr<QProcess> start(const QStringList &vars, const QByteArray &server = "http://127.0.0.1:9")
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), m_platform);
        env.insert(QStringLiteral("FIXWRIGHT_SYSROOT"), m_sysroot);
        env.insert(QStringLiteral("FIXWRIGHT_SERVER"), QString::fromLatin1(server));
        env.remove(QStringLiteral("LD_LIBRARY_PATH"));
        for (const QString &var : vars)
            env.insert(var.section(QLatin1Char('='), 0, 0), var.section(QLatin1Char('='), 1));
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(m_errors);
        process->setWorkingDirectory(m_tmp.path());
        process->start(program(), QStringList());
        return process;
    }

private:
    QTemporaryDir m_tmp;
    QString m_dir;
    QString m_sysroot;
    QString m_platform = QStringLiteral("offscreen");
    QProcess::ProcessChannelMode m_errors = QProcess::ForwardedErrorChannel;
    bool m_ok = true;
};

inline QStringList lines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Whether a process runs the given program file.
inline bool running(const QString &program)
{
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        if (pid.at(0).isDigit()
            && QFile::symLinkTarget(QStringLiteral("/proc/") + pid + QStringLiteral("/exe")) == program)
            return true;
    }
    return false;
}

inline void stop(QProcess &process)
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(kStartMs);
    }
}

} // namespace programcopy

using namespace programcopy;
