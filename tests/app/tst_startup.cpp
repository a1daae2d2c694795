// The real program, started from a copy of the program folder (its name holds a space) with its
// own system root, the test page plug-in as the only plug-in, the stub crash reporter and the
// offscreen platform.
#include "httpserver.h"
#include "programcopy.h"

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

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void secondInstanceActivatesFirstAndExits();
    void killedInstanceLeavesNoLock();
    void endSignalDuringARun_data();
    void endSignalDuringARun();
    void closeWithATaskThatNeverEnds();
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

void TestStartup::endSignalDuringARun_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void TestStartup::endSignalDuringARun()
{
    // A logout, a service manager or Ctrl+C ends the program as a close does, once the item under
    // way has finished; a start made while it ends waits for it and then shows its own window.
    QFETCH(int, signal);
    ProgramCopy copy;
    QVERIFY(copy.ok());
    const QString first = copy.file(QStringLiteral("first.log"));
    const QString second = copy.file(QStringLiteral("second.log"));
    const QString release = copy.file(QStringLiteral("item.release"));
    const QString quit = copy.file(QStringLiteral("quit.now"));

    auto a = copy.start({QStringLiteral("FWTEST_ACTION=run=") + release, QStringLiteral("FWTEST_MARKER=") + first});
    QTRY_VERIFY_WITH_TIMEOUT(lines(first).contains(QStringLiteral("item 1 begun")), kStartMs);
    ::kill(static_cast<pid_t>(a->processId()), signal);
    // The run is told to stop while its first item still runs; the window has gone.
    QTRY_VERIFY_WITH_TIMEOUT(lines(first).contains(QStringLiteral("stop seen")), kStartMs);
    QVERIFY(lines(first).contains(QStringLiteral("hidden")));
    QCOMPARE(a->state(), QProcess::Running);

    auto b = copy.start({QStringLiteral("FWTEST_ACTION=quitwhen=") + quit, QStringLiteral("FWTEST_MARKER=") + second});
    QVERIFY(b->waitForStarted(kStartMs));
    QFile released(release);
    QVERIFY(released.open(QIODevice::WriteOnly));
    released.close();

    QVERIFY(a->waitForFinished(kStartMs));
    QCOMPARE(a->exitStatus(), QProcess::NormalExit);
    QCOMPARE(a->exitCode(), 0);
    const QStringList run = lines(first);
    QVERIFY2(run.contains(QStringLiteral("item 1 done")), qPrintable(run.join(QLatin1Char(','))));
    QVERIFY2(run.contains(QStringLiteral("run stopped")), qPrintable(run.join(QLatin1Char(','))));
    QVERIFY2(!run.contains(QStringLiteral("item 2 begun")), qPrintable(run.join(QLatin1Char(','))));

    // The second start became the program once the first had ended.
    QTRY_VERIFY_WITH_TIMEOUT(lines(second).contains(QStringLiteral("shown")), kStartMs);
    QFile quitNow(quit);
    QVERIFY(quitNow.open(QIODevice::WriteOnly));
    quitNow.close();
    QVERIFY(b->waitForFinished(kStartMs));
    QCOMPARE(b->exitCode(), 0);
}

// Closing waits for background work only up to its limit: a task that never ends is asked to
// stop, logged and left behind, and the process ends, so the next start is the program again.
void TestStartup::closeWithATaskThatNeverEnds()
{
    ProgramCopy copy;
    QVERIFY(copy.ok());
    copy.captureErrors();
    const QString first = copy.file(QStringLiteral("first.log"));
    const QString second = copy.file(QStringLiteral("second.log"));
    const QString never = copy.file(QStringLiteral("never.release"));
    const QString quit = copy.file(QStringLiteral("quit.now"));
    const QString quitSecond = copy.file(QStringLiteral("quit-second.now"));

    auto a = copy.start({QStringLiteral("FWTEST_ACTION=run=%1;quitwhen=%2").arg(never, quit),
                         QStringLiteral("FWTEST_MARKER=") + first, QStringLiteral("FIXWRIGHT_EXIT_WAIT_MS=500")});
    QTRY_VERIFY_WITH_TIMEOUT(lines(first).contains(QStringLiteral("item 1 begun")), kStartMs);
    QVERIFY(lines(first).contains(QStringLiteral("shown")));
    QFile quitNow(quit);
    QVERIFY(quitNow.open(QIODevice::WriteOnly));
    quitNow.close();
    // The limit (0.5 s) and the grace after the stop request (5 s) end well before this.
    QVERIFY(a->waitForFinished(kStartMs));
    QCOMPARE(a->exitStatus(), QProcess::NormalExit);
    QCOMPARE(a->exitCode(), 3);
    const QString errors = QString::fromLocal8Bit(a->readAllStandardError());
    QVERIFY2(errors.contains(QRegularExpression(QStringLiteral("data task .*TestPage::act.* left behind"))),
             qPrintable(errors));
    const QStringList run = lines(first);
    QVERIFY2(run.contains(QStringLiteral("stop seen")) && !run.contains(QStringLiteral("item 1 done")),
             qPrintable(run.join(QLatin1Char(','))));

    auto b = copy.start({QStringLiteral("FWTEST_ACTION=quitwhen=") + quitSecond, QStringLiteral("FWTEST_MARKER=") + second});
    QTRY_VERIFY_WITH_TIMEOUT(lines(second).contains(QStringLiteral("shown")), kStartMs);
    QFile quitSecondNow(quitSecond);
    QVERIFY(quitSecondNow.open(QIODevice::WriteOnly));
    quitSecondNow.close();
    QVERIFY(b->waitForFinished(kStartMs));
    QCOMPARE(b->exitCode(), 0);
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
