// The real program, started from a copy of the program folder (its name holds a space) with its
// own system root, the test page plug-in as the only plug-in, the stub crash reporter and the
// offscreen platform.
#include "httpserver.h"

#include "hivemark/hivemark.h"
#include "platform/systemroot.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <csignal>

namespace {

constexpr int kStartMs = 30000;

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

    // Starts the program; vars are added to a clean test environment.
    std::unique_ptr<QProcess> start(const QStringList &vars, const QByteArray &server = "http://127.0.0.1:9")
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("FIXWRIGHT_SYSROOT"), m_sysroot);
        env.insert(QStringLiteral("FIXWRIGHT_SERVER"), QString::fromLatin1(server));
        env.remove(QStringLiteral("LD_LIBRARY_PATH"));
        for (const QString &var : vars)
            env.insert(var.section(QLatin1Char('='), 0, 0), var.section(QLatin1Char('='), 1));
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->setWorkingDirectory(m_tmp.path());
        process->start(program(), QStringList());
        return process;
    }

private:
    QTemporaryDir m_tmp;
    QString m_dir;
    QString m_sysroot;
    bool m_ok = true;
};

QStringList lines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Whether a process runs the given program file.
bool running(const QString &program)
{
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        if (pid.at(0).isDigit()
            && QFile::symLinkTarget(QStringLiteral("/proc/") + pid + QStringLiteral("/exe")) == program)
            return true;
    }
    return false;
}

void stop(QProcess &process)
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(kStartMs);
    }
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void secondInstanceActivatesFirstAndExits();
    void killedInstanceLeavesNoLock();
    void crashWritesOneDumpAndStartsReporter_data();
    void crashWritesOneDumpAndStartsReporter();
    void installCountOncePerUser();
    void silentServerDoesNotDelayExit();
    void startupMarksOnlyWhenAsked_data();
    void startupMarksOnlyWhenAsked();
};

void TestStartup::secondInstanceActivatesFirstAndExits()
{
    ProgramCopy copy;
    QVERIFY(copy.ok());
    const QString first = copy.file(QStringLiteral("first.log"));
    const QString second = copy.file(QStringLiteral("second.log"));

    // The first instance minimizes itself once it is shown. Restored means: a "normal" state
    // after the last "minimized" one.
    const auto restored = [&first] {
        const QStringList l = lines(first);
        const int minimized = l.lastIndexOf(QStringLiteral("minimized"));
        return minimized >= 0 && l.indexOf(QStringLiteral("normal"), minimized) > minimized;
    };
    auto a = copy.start({QStringLiteral("FWTEST_ACTION=minimize"), QStringLiteral("FWTEST_MARKER=") + first});
    QTRY_VERIFY_WITH_TIMEOUT(lines(first).contains(QStringLiteral("minimized")), kStartMs);
    const QString pid = QString::number(a->processId());
    const QStringList calls{QStringLiteral("SetForegroundWindow"), QStringLiteral("BringWindowToTop"),
                            QStringLiteral("SwitchToThisWindow")};
    const auto activated = [&] {
        const QStringList journal = platform::SystemRoot::journalLines();
        QStringList seen;
        for (const QString &call : calls) {
            if (journal.contains(call + QStringLiteral("\tFixwright\t") + pid))
                seen << call;
        }
        return seen;
    };
    // Nothing has restored or activated the window before the second start.
    QVERIFY(!restored());
    QVERIFY(activated().isEmpty());

    auto b = copy.start({QStringLiteral("FWTEST_ACTION=quit=0"), QStringLiteral("FWTEST_MARKER=") + second});
    QVERIFY(b->waitForFinished(kStartMs));
    QCOMPARE(b->exitStatus(), QProcess::NormalExit);
    QCOMPARE(b->exitCode(), 0);
    // The second start never built a window (its plug-in page would have noted it).
    QVERIFY(!QFile::exists(second));

    // The first window was restored, and raised and activated by the calls made on it (the
    // window's owner records each; the offscreen platform keeps a minimized window active, so
    // no new activation event would show).
    QTRY_VERIFY_WITH_TIMEOUT(restored(), kStartMs);
    QCOMPARE(activated(), calls);
    QCOMPARE(a->state(), QProcess::Running);
    stop(*a);
}

void TestStartup::killedInstanceLeavesNoLock()
{
    ProgramCopy copy;
    QVERIFY(copy.ok());
    const QString first = copy.file(QStringLiteral("first.log"));
    const QString next = copy.file(QStringLiteral("next.log"));

    auto a = copy.start({QStringLiteral("FWTEST_MARKER=") + first});
    QTRY_VERIFY_WITH_TIMEOUT(lines(first).contains(QStringLiteral("shown")), kStartMs);
    ::kill(static_cast<pid_t>(a->processId()), SIGKILL);
    QVERIFY(a->waitForFinished(kStartMs));

    // The next start is the first instance again: it shows its window and ends by itself.
    auto c = copy.start({QStringLiteral("FWTEST_ACTION=quit=200"), QStringLiteral("FWTEST_MARKER=") + next});
    QVERIFY(c->waitForFinished(kStartMs));
    QCOMPARE(c->exitCode(), 0);
    QVERIFY(lines(next).contains(QStringLiteral("shown")));
}

void TestStartup::crashWritesOneDumpAndStartsReporter_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("action");
    QTest::newRow("program folder") << QStringLiteral("Fixwright Tool") << QStringLiteral("crash=1500");
    // The dump's path is longer than Windows' 260 characters.
    QTest::newRow("deep program folder") << QStringLiteral("Fixwright Tool/%1/%2").arg(QString(120, QLatin1Char('d')),
                                                                                         QString(120, QLatin1Char('e')))
                                         << QStringLiteral("crash=1500");
    // The program's own path is 1,024 characters or more.
    QStringList levels{QStringLiteral("Fixwright Tool")};
    for (int i = 0; i < 5; ++i)
        levels << QString(200, QLatin1Char('f' + i));
    QTest::newRow("program path past 1024 characters") << levels.join(QLatin1Char('/')) << QStringLiteral("crash=1500");
    // A library's fatal error ends in a breakpoint (SIGTRAP), not in a fault.
    QTest::newRow("GLib fatal error") << QStringLiteral("Fixwright Tool") << QStringLiteral("glibfatal=1500");
}

void TestStartup::crashWritesOneDumpAndStartsReporter()
{
    QFETCH(QString, folder);
    QFETCH(QString, action);
    ProgramCopy copy(folder);
    QVERIFY(copy.ok());
    if (folder.size() > 1024)
        QVERIFY(QFile::encodeName(copy.program()).size() >= 1024);

    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const QString release = copy.file(QStringLiteral("reporter.release"));
    auto a = copy.start({QStringLiteral("FWTEST_ACTION=") + action, QStringLiteral("FWTEST_STUB_HOLD_UNTIL=") + release});
    QVERIFY(a->waitForStarted(kStartMs));
    QVERIFY(a->waitForFinished(kStartMs));
    QCOMPARE(a->exitStatus(), QProcess::CrashExit);

    // The stub reporter got exactly the three arguments, the quotes of exe= included.
    const QString argsFile = copy.dir() + QStringLiteral("/crashwick.args");
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(argsFile), 10000);
    QFile args(argsFile);
    QVERIFY(args.open(QIODevice::ReadOnly));
    QList<QByteArray> received = args.readAll().split('\0');
    QCOMPARE(received.takeLast(), QByteArray());
    QCOMPARE(received, (QList<QByteArray>{"exe=\"" + QFile::encodeName(copy.program()) + "\"",
                                          "ver=2.0.0", "product=FWT"}));

    // One dump, named after the program and the seconds of its start (not of the crash).
    const QStringList dumps = QDir(copy.dir()).entryList({QStringLiteral("*.dmp")}, QDir::Files);
    QCOMPARE(dumps.size(), 1);
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^Fixwright\\.(\\d+)\\.dmp$")).match(dumps.first());
    QVERIFY2(m.hasMatch(), qPrintable(dumps.first()));
    const qint64 seconds = m.captured(1).toLongLong();
    // The crash comes 1.5 s after the page is up, well after the name was fixed at installation:
    // the dump was last written in a later second than the one its name carries, however slow the
    // machine.
    QVERIFY(seconds >= before);
    const QFileInfo dump(copy.dir() + QLatin1Char('/') + dumps.first());
    QVERIFY(dump.size() > 0);
    QVERIFY2(seconds < dump.lastModified().toSecsSinceEpoch(),
             qPrintable(QStringLiteral("%1 %2").arg(seconds).arg(dump.lastModified().toSecsSinceEpoch())));

    // The reporter holds nothing of the crashed program: while it still runs, a new start is
    // the first instance.
    for (const QString &fd : lines(copy.dir() + QStringLiteral("/crashwick.fds")))
        QVERIFY2(!fd.startsWith(copy.sysroot()), qPrintable(fd));
    const QString reporter = copy.dir() + QStringLiteral("/Crashwick");
    QVERIFY(running(reporter));
    const QString next = copy.file(QStringLiteral("next.log"));
    auto c = copy.start({QStringLiteral("FWTEST_ACTION=quit=200"), QStringLiteral("FWTEST_MARKER=") + next});
    QVERIFY(c->waitForFinished(kStartMs));
    QCOMPARE(c->exitCode(), 0);
    QVERIFY(lines(next).contains(QStringLiteral("shown")));
    QVERIFY(running(reporter));
    QFile released(release);
    QVERIFY(released.open(QIODevice::WriteOnly));
    released.close();
    QTRY_VERIFY_WITH_TIMEOUT(!running(reporter), 60000);
}

void TestStartup::installCountOncePerUser()
{
    ProgramCopy copy;
    QVERIFY(copy.ok());
    HttpServerThread server(HttpServerThread::Answer);

    // The first run is ended once its request has arrived, however slow the machine; the
    // second finds the stored identifier and sends nothing while it runs.
    const QString quitFile = copy.file(QStringLiteral("quit.now"));
    auto first = copy.start({QStringLiteral("FWTEST_ACTION=quitwhen=") + quitFile}, server.baseUrl());
    QTRY_COMPARE_WITH_TIMEOUT(server.requestLines().size(), 1, kStartMs);
    QFile marker(quitFile);
    QVERIFY(marker.open(QIODevice::WriteOnly));
    marker.close();
    QVERIFY(first->waitForFinished(kStartMs));
    QCOMPARE(first->exitCode(), 0);

    auto second = copy.start({QStringLiteral("FWTEST_ACTION=quit=1500")}, server.baseUrl());
    QVERIFY(second->waitForFinished(kStartMs));
    QCOMPARE(second->exitCode(), 0);
    QCOMPARE(server.requestLines().size(), 1);
    const QString uuid = Hivemark(QStringLiteral("HKEY_CURRENT_USER\\Software\\Kestrune\\FixwrightTool"), false)
                             .value(QStringLiteral("uuid"))
                             .toString();
    QVERIFY(!uuid.isEmpty());
    QVERIFY(QUrl::fromPercentEncoding(server.requestLines().first()).contains(QStringLiteral("&guid=") + uuid + " "));
}

void TestStartup::silentServerDoesNotDelayExit()
{
    ProgramCopy copy;
    QVERIFY(copy.ok());
    HttpServerThread server(HttpServerThread::Silent);
    const QString quitFile = copy.file(QStringLiteral("quit.now"));

    auto a = copy.start({QStringLiteral("FWTEST_ACTION=quitwhen=") + quitFile}, server.baseUrl());
    // However slow the machine, the install count goes out before the window is closed.
    QTRY_COMPARE_WITH_TIMEOUT(server.requestLines().size(), 1, kStartMs);
    QFile marker(quitFile);
    QVERIFY(marker.open(QIODevice::WriteOnly));
    marker.close();
    QVERIFY(a->waitForFinished(kStartMs));
    QElapsedTimer now;
    now.start();
    QCOMPARE(a->exitCode(), 0);
    QCOMPARE(server.requestLines().size(), 1);
    // The request's time limit is 10 s from its sending, before it arrived: a program that
    // waited for the unanswered request would end at least about 10 s after the arrival.
    const qint64 sinceArrival = now.msecsSinceReference() - server.arrivalTimes().constFirst();
    QVERIFY2(sinceArrival < 9000, QByteArray::number(sinceArrival).constData());
}

void TestStartup::startupMarksOnlyWhenAsked_data()
{
    QTest::addColumn<bool>("asked");
    QTest::newRow("asked") << true;
    QTest::newRow("not asked") << false;
}

// The start-up benchmark times the marks on standard output; a normal start writes nothing there.
void TestStartup::startupMarksOnlyWhenAsked()
{
    QFETCH(bool, asked);
    ProgramCopy copy;
    QVERIFY(copy.ok());
    const QString marker = copy.file(QStringLiteral("page.log"));
    // No action on the window: one minimized before its first frame is never painted, and
    // "shown" would rightly never come.
    QStringList vars{QStringLiteral("FWTEST_MARKER=") + marker};
    if (asked)
        vars << QStringLiteral("FIXWRIGHT_STARTUP_MARKS=1");
    auto a = copy.start(vars);
    QByteArray out;
    const auto read = [&] {
        out += a->readAllStandardOutput();
        return out;
    };
    if (asked) {
        QTRY_VERIFY_WITH_TIMEOUT(read().contains("shown\n") && out.contains("ready\n"), kStartMs);
        QTest::qWait(500);
        read();
        QCOMPARE(out.count("shown\n"), 1);
        QCOMPARE(out.count("ready\n"), 1);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(lines(marker).contains(QStringLiteral("shown")), kStartMs);
        QTest::qWait(1000);
        QVERIFY2(read().isEmpty(), out.constData());
    }
    stop(*a);
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
