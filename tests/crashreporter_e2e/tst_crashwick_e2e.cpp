// The real Crashwick program, copied with its dumps into a folder of its own (a name with a space),
// run offscreen the way the main program starts it after a crash: exe="<path>" ver= product=.
// CRASHWICK_TEST_ACTION presses the button once the dialog is up.
#include "tests/crashreporter/httpsink.h"
#include "tests/crashreporter/zipcheck.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class TestCrashwickEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void noDumpEndsAtOnce();
    void quitSendsReportAndCleansUp();
    void restartStartsTheQuotedProgram();
    void closingSendsNothing();

private:
    struct Run
    {
        int exitCode = -1;
        qint64 ms = 0;
    };
    Run run(const QString &action, const QStringList &args);
    QStringList folderContents() const
    {
        return QDir(m_folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                         QDir::Name | QDir::IgnoreCase);
    }
    void writeFile(const QString &name, const QByteArray &bytes)
    {
        QFile f(m_folder + "/" + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    std::unique_ptr<QTemporaryDir> m_temp;
    std::unique_ptr<HttpSink> m_sink;
    QString m_folder;
};

void TestCrashwickEndToEnd::init()
{
    qRegisterMetaType<QProcess::ExitStatus>();
    m_temp.reset(new QTemporaryDir);
    m_sink.reset(new HttpSink);
    m_folder = m_temp->filePath("Program Files");
    QVERIFY(QDir().mkpath(m_folder));
    const QString binary = qEnvironmentVariable("FW_BIN_DIR") + "/Crashwick";
    QVERIFY2(QFile::copy(binary, m_folder + "/Crashwick"), qPrintable(binary));
}

TestCrashwickEndToEnd::Run TestCrashwickEndToEnd::run(const QString &action, const QStringList &args)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("FIXWRIGHT_SERVER", m_sink->base());
    env.insert("XDG_CONFIG_DIRS", m_temp->filePath("xdg"));
    env.insert("CRASHWICK_TEST_ACTION", action);
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(m_temp->path());
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    QSignalSpy finished(&process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
    QElapsedTimer timer;
    timer.start();
    process.start(m_folder + "/Crashwick", args);
    Run r;
    // The local server answers from this thread's event loop: wait with it turning.
    if (!finished.wait(40000)) {
        process.kill();
        process.waitForFinished();
        return r;
    }
    r.ms = timer.elapsed();
    r.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return r;
}

void TestCrashwickEndToEnd::noDumpEndsAtOnce()
{
    writeFile("notes.dmp.txt", "not a dump");
    const Run r = run("quit", {"exe=\"" + m_folder + "/Fixwright\"", "ver=2.0.0", "product=FWT"});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.ms < 10000, qPrintable(QString::number(r.ms)));
    QCOMPARE(m_sink->connections(), 0);
    QCOMPARE(folderContents(), (QStringList{"Crashwick", "notes.dmp.txt"}));
}

void TestCrashwickEndToEnd::quitSendsReportAndCleansUp()
{
    const QByteArray a = QByteArray("MDMP\x93\xa7 stack words ", 18).repeated(4000);
    const QByteArray b = QByteArray(70000, '\0') + "end";
    writeFile("a.dmp", a);
    writeFile("b.dmp", b);
    const Run r = run("quit", {"exe=\"" + m_folder + "/Fixwright\"", "ver=2.0.0", "product=FWT"});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(m_sink->requests().size(), 1);
    const HttpSink::Request &req = m_sink->requests().first();
    QCOMPARE(req.path, QByteArray("/interface/bug/receive"));
    const QByteArray boundary = req.header("content-type").mid(int(strlen("multipart/form-data; boundary=")));
    const QByteArray d = "--" + boundary + "\r\n";
    const QByteArray head = d + "Content-Disposition: form-data; name=\"product\"\r\n\r\nFWT\r\n" + d
                            + "Content-Disposition: form-data; name=\"version\"\r\n\r\n2.0.0\r\n" + d
                            + "Content-Disposition: form-data; name=\"upfile\"; filename=\"bug.zip\"\r\n"
                              "Content-Type: application/octet-stream\r\n\r\n";
    const QByteArray tail = "\r\n--" + boundary + "--\r\n";
    QVERIFY(req.body.startsWith(head));
    QVERIFY(req.body.endsWith(tail));
    const QByteArray archive = req.body.mid(head.size(), req.body.size() - head.size() - tail.size());

    const zipcheck::Archive zip = zipcheck::parse(archive);
    QVERIFY2(zip.error.isEmpty(), qPrintable(zip.error));
    QCOMPARE(zip.entries.size(), 3);
    const QByteArray comment("\xFF\xFE" "E\0m\0a\0i\0l\0:\0 \0\r\0\n\0C\0o\0m\0m\0e\0n\0t\0:\0", 36);
    const QList<QPair<QByteArray, QByteArray>> expected{{"a.dmp", a}, {"b.dmp", b}, {"comment.txt", comment}};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(zip.entries[i].central.name, expected[i].first);
        bool ok = false;
        QCOMPARE(zipcheck::inflateRaw(zip.entries[i].data, &ok), expected[i].second);
        QVERIFY(ok);
    }
    // The standard tools read what was sent.
    QFile saved(m_temp->filePath("sent.zip"));
    QVERIFY(saved.open(QIODevice::WriteOnly));
    saved.write(archive);
    saved.close();
    const zipcheck::ToolResult unzip = zipcheck::unzipTest(saved.fileName());
    QVERIFY2(unzip.exitCode == 0, qPrintable(unzip.output));

    QCOMPARE(folderContents(), QStringList{"Crashwick"});
}

void TestCrashwickEndToEnd::restartStartsTheQuotedProgram()
{
    writeFile("a.dmp", "dump");
    const QString marker = m_temp->filePath("restarted");
    writeFile("Fixwright", "#!/bin/sh\necho \"$0\" > '" + QFile::encodeName(marker) + "'\n");
    QFile::setPermissions(m_folder + "/Fixwright", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // As the main program passes it: the double quotes are part of the argument.
    const Run r = run("restart", {"exe=\"" + m_folder + "/Fixwright\"", "ver=2.0.0", "product=FWT"});
    QCOMPARE(r.exitCode, 0);
    QTRY_VERIFY(QFile::exists(marker));
    QFile f(marker);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll().trimmed(), QFile::encodeName(m_folder + "/Fixwright"));
    QCOMPARE(m_sink->requests().size(), 1);
    QCOMPARE(folderContents(), (QStringList{"Crashwick", "Fixwright"}));
}

void TestCrashwickEndToEnd::closingSendsNothing()
{
    writeFile("a.dmp", "dump a");
    writeFile("b.dmp", "dump b");
    const Run r = run("close", {"exe=\"" + m_folder + "/Fixwright\"", "ver=2.0.0", "product=FWT"});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(m_sink->connections(), 0);
    QCOMPARE(folderContents(), (QStringList{"a.dmp", "b.dmp", "Crashwick"}));
}

QTEST_GUILESS_MAIN(TestCrashwickEndToEnd)
#include "tst_crashwick_e2e.moc"
