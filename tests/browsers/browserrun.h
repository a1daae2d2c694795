#pragma once

// Runs of the real browsers that judge the files the plug-ins write. Every run is bounded
// (`timeout` with a kill after a grace period, and a deadline on our side), isolated (its own
// HOME and XDG folders inside the test's temporary folder, nothing of the user's environment)
// and cleaned up: whatever is left of the browser's process group is killed after the run.

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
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
// (profile paths hold non-ASCII names), no display, no crash reporter. `tempDir`, when given,
// is the temporary folder instead of one below `home`: a browser makes its sockets there, and a
// socket's path must stay short (see shortTempTemplate).
inline QProcessEnvironment isolatedEnvironment(const QString &home, const QString &tempDir = QString())
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH", QStringLiteral("/usr/bin:/bin")));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/.run"));
    env.insert(QStringLiteral("TMPDIR"), tempDir.isEmpty() ? home + QStringLiteral("/.tmp") : tempDir);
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

// A temporary folder of its own directly in /tmp, whatever TMPDIR and the clone's path are: a
// Unix socket's path holds at most 107 bytes, and Chromium aborts ("Socket path too long") when
// its SingletonSocket, some 45 bytes below the temporary folder, would not fit.
inline QString shortTempTemplate()
{
    return QStringLiteral("/tmp/fw-XXXXXX");
}

// Runs `program` with `arguments` under `timeout`, in its own process group (timeout makes
// one), with the isolated environment of `home` (and `tempDir`, see isolatedEnvironment). Any
// process of the group still alive after the run (a browser's helpers) is killed.
inline Result run(const QString &program, const QStringList &arguments, const QString &home,
                  const QString &tempDir = QString())
{
    Result result;
    QProcess process;
    process.setProcessEnvironment(isolatedEnvironment(home, tempDir));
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

// A Firefox run driven through Marionette, Firefox's own remote protocol: Firefox starts headless
// on `profile` (its Marionette port set in the profile's user.js), scripts run in its chrome
// context with its own modules (Places, ...), and it quits as a user's Firefox does. Bounded like
// run(); whatever is left of its process group is killed when the object goes.
class MarionetteRun
{
public:
    MarionetteRun(const QString &firefox, const QString &profile, const QString &home)
        : m_firefox(firefox), m_profile(profile), m_home(home)
    {
    }
    ~MarionetteRun()
    {
        if (m_group > 0)
            ::kill(-pid_t(m_group), SIGKILL);
        m_process.waitForFinished(10000);
    }

    bool start(QString *error)
    {
        quint16 port = 0;
        {
            QTcpServer probe;
            if (!probe.listen(QHostAddress::LocalHost, 0))
                return fail(error, "no free port");
            port = probe.serverPort();
        }
        // The port goes into user.js beside what a test put there.
        QFile prefs(m_profile + QStringLiteral("/user.js"));
        QByteArray kept;
        if (prefs.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : prefs.readAll().split('\n')) {
                if (!line.isEmpty() && !line.contains("\"marionette.port\""))
                    kept += line + '\n';
            }
            prefs.close();
        }
        if (!prefs.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return fail(error, "cannot write user.js");
        prefs.write(kept + "user_pref(\"marionette.port\", " + QByteArray::number(port) + ");\n");
        prefs.close();

        m_process.setProcessEnvironment(isolatedEnvironment(m_home));
        m_process.setWorkingDirectory(m_home);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral("timeout"),
                        {QStringLiteral("-k"), QStringLiteral("10"), QString::number(kRunSeconds), m_firefox,
                         QStringLiteral("--headless"), QStringLiteral("--marionette"),
                         QStringLiteral("--remote-allow-system-access"), QStringLiteral("--no-remote"),
                         QStringLiteral("--profile"), m_profile, QStringLiteral("about:blank")});
        if (!m_process.waitForStarted(30000))
            return fail(error, "could not start timeout: " + m_process.errorString().toUtf8());
        m_group = m_process.processId();
        const QDeadlineTimer deadline(kRunSeconds * 1000);
        for (;;) {
            m_socket.connectToHost(QHostAddress::LocalHost, port);
            if (m_socket.waitForConnected(2000))
                break;
            m_socket.abort();
            if (m_process.state() != QProcess::Running || deadline.hasExpired())
                return fail(error, "Marionette never listened: " + m_process.readAll());
            QThread::msleep(200);
        }
        QJsonObject greeting;
        if (!receive(nullptr, &greeting, error))
            return false;
        return call(QStringLiteral("WebDriver:NewSession"), QJsonObject{{"capabilities", QJsonObject()}}, nullptr, error)
            && call(QStringLiteral("Marionette:SetContext"), QJsonObject{{"value", "chrome"}}, nullptr, error);
    }

    // Runs `script` as an asynchronous chrome script: it hands its result to the callback that
    // comes as its last argument. The result as JSON text.
    QByteArray script(const QString &script, QString *error)
    {
        QJsonValue value;
        if (!call(QStringLiteral("WebDriver:ExecuteAsyncScript"),
                  QJsonObject{{"script", script}, {"args", QJsonArray()}, {"scriptTimeout", kRunSeconds * 1000}},
                  &value, error))
            return QByteArray();
        return QJsonDocument(QJsonObject{{"value", value.toObject().value("value")}}).toJson(QJsonDocument::Compact);
    }

    // Quits Firefox as a user would and waits for it to end.
    bool quit(QString *error)
    {
        QString ignored;
        call(QStringLiteral("Marionette:Quit"), QJsonObject{{"flags", QJsonArray{"eForceQuit"}}}, nullptr, &ignored);
        m_socket.abort();
        if (!m_process.waitForFinished((kRunSeconds + 30) * 1000))
            return fail(error, "Firefox did not end");
        return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0
            ? true : fail(error, "Firefox ended badly: " + m_process.readAll());
    }

    QByteArray output() { return m_process.readAll(); }

private:
    static bool fail(QString *error, const QByteArray &text)
    {
        if (error)
            *error = QString::fromUtf8(text);
        return false;
    }

    bool call(const QString &command, const QJsonObject &parameters, QJsonValue *result, QString *error)
    {
        const int id = ++m_id;
        const QByteArray body = QJsonDocument(QJsonArray{0, id, command, parameters}).toJson(QJsonDocument::Compact);
        m_socket.write(QByteArray::number(body.size()) + ':' + body);
        QJsonArray answer;
        if (!receive(&answer, nullptr, error))
            return false;
        if (answer.size() != 4 || answer.at(1).toInt() != id)
            return fail(error, "unexpected answer to " + command.toUtf8());
        if (!answer.at(2).isNull())
            return fail(error, command.toUtf8() + ": " + QJsonDocument(answer.at(2).toObject()).toJson());
        if (result)
            *result = answer.at(3);
        return true;
    }

    bool receive(QJsonArray *array, QJsonObject *object, QString *error)
    {
        const QDeadlineTimer deadline(kRunSeconds * 1000);
        QByteArray length;
        while (!length.endsWith(':')) {
            if (!m_socket.bytesAvailable() && !m_socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
                return fail(error, "no answer from Marionette: " + m_process.readAll());
            length += m_socket.read(1);
        }
        const int size = length.chopped(1).toInt();
        QByteArray body;
        while (body.size() < size) {
            if (!m_socket.bytesAvailable() && !m_socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
                return fail(error, "short answer from Marionette");
            body += m_socket.read(size - body.size());
        }
        const QJsonDocument document = QJsonDocument::fromJson(body);
        if (array)
            *array = document.array();
        if (object)
            *object = document.object();
        return true;
    }

    QString m_firefox, m_profile, m_home;
    QProcess m_process;
    QTcpSocket m_socket;
    qint64 m_group = 0;
    int m_id = 0;
};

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
