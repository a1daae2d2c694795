// The real Crashwick program, copied with its dumps into a folder of its own (a name with a space),
// run offscreen the way the main program starts it after a crash: exe="<path>" ver= product=.
// CRASHWICK_TEST_ACTION presses the button once the dialog is up. A report leaves the folder only
// once a server has taken it.
#include "tests/crashreporter/httpsink.h"
#include "tests/crashreporter/zipcheck.h"

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

class TestCrashwickEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void noDumpEndsAtOnce();
    void quitSendsReportAndCleansUp();
    void restartStartsTheQuotedProgram();
    void closingSendsNothing();
    void failedUploadKeepsDumps_data();
    void failedUploadKeepsDumps();
    void linksAreReplacedNotWrittenThrough();
    void undecodableNameIsSentAndRemoved();
    void dumpTooLargeForTheArchiveStays();

private:
    struct Run
    {
        int exitCode = -1;
        QString output;
    };
    Run run(const QString &action, const QStringList &args = {"ver=2.0.0", "product=FWT"});
    // The archive of the one request the sink got, after checking the form around it; the
    // entries' names and inflated data.
    QList<QPair<QByteArray, QByteArray>> sentEntries();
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
    QString m_server; // the base URL the reporter is given
    QString m_folder;
};

void TestCrashwickEndToEnd::init()
{
    qRegisterMetaType<QProcess::ExitStatus>();
    m_temp.reset(new QTemporaryDir);
    m_sink.reset(new HttpSink);
    m_server = m_sink->base();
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
    env.insert("FIXWRIGHT_SERVER", m_server);
    env.insert("CRASHWICK_TEST_UPLOAD_TIMEOUT_MS", "1500");
    env.insert("XDG_CONFIG_DIRS", m_temp->filePath("xdg"));
    env.insert("CRASHWICK_TEST_ACTION", action);
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(m_temp->path());
    process.setProcessChannelMode(QProcess::MergedChannels);
    QSignalSpy finished(&process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
    process.start(m_folder + "/Crashwick", args);
    Run r;
    // The local server answers from this thread's event loop: wait with it turning.
    if (!finished.wait(40000)) {
        process.kill();
        process.waitForFinished();
        return r;
    }
    r.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    r.output = QString::fromLocal8Bit(process.readAll());
    return r;
}

QList<QPair<QByteArray, QByteArray>> TestCrashwickEndToEnd::sentEntries()
{
    QList<QPair<QByteArray, QByteArray>> entries;
    if (m_sink->requests().size() != 1) {
        QTest::qFail(qPrintable(QString("%1 requests").arg(m_sink->requests().size())), __FILE__, __LINE__);
        return entries;
    }
    const HttpSink::Request &req = m_sink->requests().first();
    const QByteArray boundary = req.header("content-type").mid(int(strlen("multipart/form-data; boundary=")));
    const QByteArray head = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"upfile\"; filename=\"bug.zip\"\r\n"
                                              "Content-Type: application/octet-stream\r\n\r\n";
    const QByteArray tail = "\r\n--" + boundary + "--\r\n";
    const int start = req.body.indexOf(head);
    if (start < 0 || !req.body.endsWith(tail)) {
        QTest::qFail("not the reporter's form", __FILE__, __LINE__);
        return entries;
    }
    const QByteArray archive = req.body.mid(start + head.size(), req.body.size() - start - head.size() - tail.size());
    const zipcheck::Archive zip = zipcheck::parse(archive);
    if (!zip.error.isEmpty()) {
        QTest::qFail(qPrintable(zip.error), __FILE__, __LINE__);
        return entries;
    }
    for (const zipcheck::Entry &e : zip.entries) {
        bool ok = false;
        entries << qMakePair(e.central.name, zipcheck::inflateRaw(e.data, &ok));
        if (!ok)
            QTest::qFail("entry does not inflate", __FILE__, __LINE__);
    }
    return entries;
}

void TestCrashwickEndToEnd::noDumpEndsAtOnce()
{
    writeFile("notes.dmp.txt", "not a dump");
    // No button is pressed: a dialog, had one been shown, would keep the process running.
    const Run r = run(QString(), {"exe=\"" + m_folder + "/Fixwright\"", "ver=2.0.0", "product=FWT"});
    QCOMPARE(r.exitCode, 0);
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

void TestCrashwickEndToEnd::failedUploadKeepsDumps_data()
{
    QTest::addColumn<int>("mode"); // -1: nothing listens
    QTest::newRow("server error") << int(HttpSink::ServerError);
    QTest::newRow("connection refused") << -1;
    QTest::newRow("connection reset") << int(HttpSink::Reset);
    QTest::newRow("silent server") << int(HttpSink::Silent);
}

void TestCrashwickEndToEnd::failedUploadKeepsDumps()
{
    QFETCH(int, mode);
    if (mode < 0) {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        m_server = QString("http://127.0.0.1:%1").arg(closed.serverPort());
    } else {
        m_sink.reset(new HttpSink(static_cast<HttpSink::Mode>(mode)));
        m_server = m_sink->base();
    }
    writeFile("a.dmp", "dump a");
    writeFile("b.dmp", "dump b");
    const Run r = run("quit");
    QCOMPARE(r.exitCode, 0);
    if (mode >= 0)
        QVERIFY(!m_sink->requests().isEmpty());
    QVERIFY2(r.output.contains("Dumps: kept for the next run"), qPrintable(r.output));
    QCOMPARE(folderContents(), (QStringList{"a.dmp", "b.dmp", "Crashwick"}));
}

void TestCrashwickEndToEnd::linksAreReplacedNotWrittenThrough()
{
    writeFile("a.dmp", "dump a");
    // One link to a file outside, one to a name that does not exist yet.
    const QString outsideComment = m_temp->filePath("outside.txt");
    const QString outsideArchive = m_temp->filePath("outside.zip");
    {
        QFile f(outsideComment);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not the reporter's");
    }
    QVERIFY(QFile::link(outsideComment, m_folder + "/comment.txt"));
    QVERIFY(QFile::link(outsideArchive, m_folder + "/bug.zip"));

    const Run r = run("quit");
    QCOMPARE(r.exitCode, 0);
    QFile f(outsideComment);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("not the reporter's"));
    QVERIFY(!QFile::exists(outsideArchive));
    const auto entries = sentEntries();
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries[1].first, QByteArray("comment.txt"));
    QCOMPARE(entries[1].second, QByteArray("\xFF\xFE" "E\0m\0a\0i\0l\0:\0 \0\r\0\n\0C\0o\0m\0m\0e\0n\0t\0:\0", 36));
    QCOMPARE(folderContents(), QStringList{"Crashwick"});
}

void TestCrashwickEndToEnd::undecodableNameIsSentAndRemoved()
{
    writeFile("a.dmp", "dump a");
    // Bytes that are not UTF-8; the test's own Qt cannot even list this name.
    const QByteArray odd = QFile::encodeName(m_folder) + "/crash-\xff\xfe.dmp";
    const int fd = ::open(odd.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, "odd dump", 8), ssize_t(8));
    ::close(fd);

    const Run r = run("quit");
    QCOMPARE(r.exitCode, 0);
    const auto entries = sentEntries();
    QCOMPARE(entries.size(), 3);
    QCOMPARE(entries[0], qMakePair(QByteArray("a.dmp"), QByteArray("dump a")));
    QCOMPARE(entries[1], qMakePair(QByteArray("crash-\uFFFD\uFFFD.dmp"), QByteArray("odd dump")));
    QCOMPARE(entries[2].first, QByteArray("comment.txt"));
    QCOMPARE(::access(odd.constData(), F_OK), -1);
    QCOMPARE(folderContents(), QStringList{"Crashwick"});
}

void TestCrashwickEndToEnd::dumpTooLargeForTheArchiveStays()
{
    writeFile("a.dmp", "dump a");
    // Sparse: 4 GiB and a byte, more than an entry can record.
    QFile big(m_folder + "/big.dmp");
    QVERIFY(big.open(QIODevice::WriteOnly));
    QVERIFY(big.resize((qint64(4) << 30) + 1));
    big.close();

    const Run r = run("quit");
    QCOMPARE(r.exitCode, 0);
    const auto entries = sentEntries();
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries[0], qMakePair(QByteArray("a.dmp"), QByteArray("dump a")));
    QCOMPARE(entries[1].first, QByteArray("comment.txt"));
    QCOMPARE(folderContents(), (QStringList{"big.dmp", "Crashwick"}));
}

QTEST_GUILESS_MAIN(TestCrashwickEndToEnd)
#include "tst_crashwick_e2e.moc"
