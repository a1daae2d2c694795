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

#include <QRandomGenerator>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray kEmptyComment("\xFF\xFE" "E\0m\0a\0i\0l\0:\0 \0\r\0\n\0C\0o\0m\0m\0e\0n\0t\0:\0", 36);

// Sets or clears the immutable flag: a file even root cannot open for writing. False where the
// file system or the process cannot.
bool setImmutable(const QString &path, bool on)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

// A sparse file of the given size with marks at both ends.
bool writeSparse(const QString &path, qint64 size, const QByteArray &mark)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(mark) == mark.size() && f.resize(size) && f.seek(size - mark.size())
           && f.write(mark) == mark.size();
}

} // namespace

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
    void thingsInTheWayAreLeftAlone_data();
    void thingsInTheWayAreLeftAlone();
    void dumpsInTheWay_data();
    void dumpsInTheWay();
    void undecodableNameIsSentAndRemoved();
    void entryNamesAreTheFilesOwn();
    void namesThatStoreAlikeAllArrive();
    void dumpTooLargeForTheArchiveStays();
    void dumpsPast4GiBGoWithLaterReports();
    void twoReportersInOneFolder();

private:
    struct Run
    {
        int exitCode = -1;
        QString output;
    };
    // Runs the reporter to its end; one that is still running after waitMs is killed (exit code -1).
    Run run(const QString &action, const QStringList &args = {"ver=2.0.0", "product=FWT"}, int waitMs = 40000);
    // Starts the reporter without waiting for it.
    std::unique_ptr<QProcess> start(const QString &action, int uploadTimeoutMs = 1500,
                                    const QStringList &args = {"ver=2.0.0", "product=FWT"});
    // Checks one request's form; gives the archive it carried (empty after a failure).
    QByteArray archiveOf(const TestHttpServer::Request &req);
    // The archive of the one request the sink got, after checking the form around it; the
    // entries' names and inflated data.
    QList<QPair<QByteArray, QByteArray>> sentEntries();
    QStringList folderContents() const
    {
        return QDir(m_folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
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

std::unique_ptr<QProcess> TestCrashwickEndToEnd::start(const QString &action, int uploadTimeoutMs,
                                                        const QStringList &args)
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("FIXWRIGHT_SERVER", m_server);
    env.insert("CRASHWICK_TEST_UPLOAD_TIMEOUT_MS", QString::number(uploadTimeoutMs));
    env.insert("XDG_CONFIG_DIRS", m_temp->filePath("xdg"));
    env.insert("CRASHWICK_TEST_ACTION", action);
    process->setProcessEnvironment(env);
    process->setWorkingDirectory(m_temp->path());
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->start(m_folder + "/Crashwick", args);
    return process;
}

TestCrashwickEndToEnd::Run TestCrashwickEndToEnd::run(const QString &action, const QStringList &args, int waitMs)
{
    std::unique_ptr<QProcess> process = start(action, 1500, args);
    QSignalSpy finished(process.get(), QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
    Run r;
    // The local server answers from this thread's event loop: wait with it turning.
    if (process->state() != QProcess::NotRunning && !finished.wait(waitMs)) {
        process->kill();
        process->waitForFinished();
        return r;
    }
    r.exitCode = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    r.output = QString::fromLocal8Bit(process->readAll());
    return r;
}

QByteArray TestCrashwickEndToEnd::archiveOf(const TestHttpServer::Request &req)
{
    const QByteArray boundary = req.header("content-type").mid(int(strlen("multipart/form-data; boundary=")));
    const QByteArray head = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"upfile\"; filename=\"bug.zip\"\r\n"
                                              "Content-Type: application/octet-stream\r\n\r\n";
    const QByteArray tail = "\r\n--" + boundary + "--\r\n";
    const int start = req.body.indexOf(head);
    if (boundary.isEmpty() || start < 0 || !req.body.endsWith(tail)) {
        QTest::qFail("not the reporter's form", __FILE__, __LINE__);
        return {};
    }
    return req.body.mid(start + head.size(), req.body.size() - start - head.size() - tail.size());
}

QList<QPair<QByteArray, QByteArray>> TestCrashwickEndToEnd::sentEntries()
{
    QList<QPair<QByteArray, QByteArray>> entries;
    if (m_sink->requests().size() != 1) {
        QTest::qFail(qPrintable(QString("%1 requests").arg(m_sink->requests().size())), __FILE__, __LINE__);
        return entries;
    }
    const QByteArray archive = archiveOf(m_sink->requests().first());
    if (archive.isEmpty())
        return entries;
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

void TestCrashwickEndToEnd::thingsInTheWayAreLeftAlone_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    for (const char *name : {"comment.txt", "bug.zip"}) {
        for (const char *kind : {"fifo", "hard link", "symlink", "dangling symlink", "read-only file", "folder"})
            QTest::newRow(qPrintable(QStringLiteral("%1 at %2").arg(kind, name))) << name << kind;
    }
}

void TestCrashwickEndToEnd::thingsInTheWayAreLeftAlone()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    writeFile("a.dmp", "dump a");
    const QString outside = m_temp->filePath("outside");
    const QString missing = m_temp->filePath("missing");
    {
        QFile f(outside);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("a private file of the user");
    }
    const QString inTheWay = m_folder + "/" + name;
    const QByteArray wayPath = QFile::encodeName(inTheWay);
    bool immutable = true;
    if (kind == "fifo") {
        QCOMPARE(::mkfifo(wayPath.constData(), 0666), 0);
    } else if (kind == "hard link") {
        QCOMPARE(::link(QFile::encodeName(outside).constData(), wayPath.constData()), 0);
    } else if (kind == "symlink") {
        QVERIFY(QFile::link(outside, inTheWay));
    } else if (kind == "dangling symlink") {
        QVERIFY(QFile::link(missing, inTheWay));
    } else if (kind == "read-only file") {
        writeFile(name, "a leftover of someone else");
        QVERIFY(QFile::setPermissions(inTheWay, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        // Root writes to read-only files: an immutable one refuses even root.
        immutable = ::geteuid() != 0 || setImmutable(inTheWay, true);
    } else {
        QVERIFY(QDir(m_folder).mkpath(name + "/inside"));
    }

    // However the way is blocked, the reporter finishes within the time the run allows.
    const Run r = run("quit");
    if (kind == "read-only file" && ::geteuid() == 0)
        setImmutable(inTheWay, false);
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(immutable, "the read-only file could not be made immutable");

    // Nothing outside the reporter's own files was written or created...
    QFile f(outside);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("a private file of the user"));
    QVERIFY(!QFile::exists(missing));
    // ...what was in the way is still there as it was...
    const QFileInfo way(inTheWay);
    if (kind == "fifo") {
        struct stat st;
        QCOMPARE(::lstat(wayPath.constData(), &st), 0);
        QVERIFY(S_ISFIFO(st.st_mode));
    } else if (kind == "symlink" || kind == "dangling symlink") {
        QCOMPARE(way.symLinkTarget(), kind == "symlink" ? outside : missing);
    } else if (kind == "read-only file") {
        QFile left(inTheWay);
        QVERIFY(left.open(QIODevice::ReadOnly));
        QCOMPARE(left.readAll(), QByteArray("a leftover of someone else"));
    } else if (kind == "folder") {
        QVERIFY(QFileInfo(inTheWay + "/inside").isDir());
    }
    // ...and the server got this run's report, nothing else.
    const auto entries = sentEntries();
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries[0], qMakePair(QByteArray("a.dmp"), QByteArray("dump a")));
    QCOMPARE(entries[1], qMakePair(QByteArray("comment.txt"), kEmptyComment));
    const QStringList left = folderContents();
    QCOMPARE(QSet<QString>(left.begin(), left.end()), (QSet<QString>{"Crashwick", name}));
}

void TestCrashwickEndToEnd::dumpsInTheWay_data()
{
    QTest::addColumn<QString>("kind");
    // Not what the crash handler writes: never opened, sent or removed.
    QTest::newRow("symlink to a file of the user") << "symlink";
    QTest::newRow("hard link to a file of the user") << "hard link";
    QTest::newRow("symlink to /proc/self/environ") << "environ";
    QTest::newRow("symlink to /proc/self/pagemap") << "pagemap";
    // More than an entry can record (0xFFFFFFFF is also the writer's "unknown size"): refused
    // before a byte is read, and the others go.
    QTest::newRow("dump of 4 GiB - 1") << "4 GiB - 1";
    // Changed while the server holds the answer: sent as it was packed, but not deleted.
    QTest::newRow("appended during the upload") << "appended";
    QTest::newRow("replaced during the upload") << "replaced";
}

void TestCrashwickEndToEnd::dumpsInTheWay()
{
    QFETCH(QString, kind);
    writeFile("a.dmp", "dump a");
    const QString outside = m_temp->filePath("outside");
    {
        QFile f(outside);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("a private file of the user");
        QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    }
    // Listed before a.dmp: the first dump of the report.
    const QString b = m_folder + "/0.dmp";
    const QByteArray bPath = QFile::encodeName(b);
    if (kind == "symlink") {
        QVERIFY(QFile::link(outside, b));
    } else if (kind == "hard link") {
        QCOMPARE(::link(QFile::encodeName(outside).constData(), bPath.constData()), 0);
    } else if (kind == "environ" || kind == "pagemap") {
        QVERIFY(QFile::link("/proc/self/" + kind, b));
    } else if (kind == "4 GiB - 1") {
        QVERIFY(writeSparse(b, (qint64(4) << 30) - 1, "dump 0 marks"));
    } else {
        writeFile("0.dmp", "dump 0");
        m_sink->beforeAnswer = [&] {
            if (kind == "appended") {
                QFile f(b);
                if (f.open(QIODevice::Append))
                    f.write(" and more");
            } else {
                QFile f(b + ".new");
                if (f.open(QIODevice::WriteOnly))
                    f.write("dump 0, the next one");
                f.close();
                QFile::remove(b);
                QFile::rename(b + ".new", b);
            }
        };
    }

    const Run r = run("quit");
    QCOMPARE(r.exitCode, 0);
    const auto entries = sentEntries();
    const bool changed = kind == "appended" || kind == "replaced";
    QCOMPARE(entries.size(), changed ? 3 : 2);
    if (changed)
        QCOMPARE(entries[0], qMakePair(QByteArray("0.dmp"), QByteArray("dump 0")));
    QCOMPARE(entries[changed ? 1 : 0], qMakePair(QByteArray("a.dmp"), QByteArray("dump a")));
    QCOMPARE(entries.last().first, QByteArray("comment.txt"));

    // The user's file is as it was, and 0.dmp is still there, as the test left it.
    QFile f(outside);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("a private file of the user"));
    QCOMPARE(folderContents(), (QStringList{"0.dmp", "Crashwick"}));
    if (kind == "appended" || kind == "replaced") {
        QFile left(b);
        QVERIFY(left.open(QIODevice::ReadOnly));
        QCOMPARE(left.readAll(), QByteArray(kind == "appended" ? "dump 0 and more" : "dump 0, the next one"));
        QVERIFY2(r.output.contains("Dumps: changed since it was packed, kept"), qPrintable(r.output));
    } else if (kind == "4 GiB - 1") {
        QCOMPARE(QFileInfo(b).size(), (qint64(4) << 30) - 1);
    } else {
        QVERIFY2(r.output.contains("Dumps: left in place"), qPrintable(r.output));
    }
}

void TestCrashwickEndToEnd::entryNamesAreTheFilesOwn()
{
    // Backslashes are no folders, and a name of many undecodable bytes (three bytes each in the
    // archive) is cut to what an entry can hold.
    const QByteArray folder = QFile::encodeName(m_folder);
    const QByteArray longName = "crash-" + QByteArray(120, '\xff') + ".dmp";
    const QList<QByteArray> names{"x\\..\\..\\..\\evil.dmp", "\\rooted.dmp", longName};
    for (const QByteArray &name : names) {
        const int fd = ::open((folder + "/" + name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        QVERIFY(fd >= 0);
        const QByteArray content = "dump " + name;
        QCOMPARE(::write(fd, content.constData(), size_t(content.size())), ssize_t(content.size()));
        ::close(fd);
    }
    const Run r = run("quit");
    QCOMPARE(r.exitCode, 0);
    const auto entries = sentEntries();
    QCOMPARE(entries.size(), 4);
    QHash<QByteArray, QByteArray> sent;
    for (const auto &e : entries)
        sent.insert(e.first, e.second);
    QCOMPARE(sent.value("x_.._.._.._evil.dmp"), "dump " + names[0]);
    QCOMPARE(sent.value("_rooted.dmp"), "dump " + names[1]);
    const QByteArray cut = "crash-" + QString(83, QChar::ReplacementCharacter).toUtf8() + ".dmp";
    QCOMPARE(cut.size(), 259);
    QCOMPARE(sent.value(cut), "dump " + longName);
    QVERIFY(sent.contains("comment.txt"));
    // The standard tools find no folder and no way out in them.
    QFile saved(m_temp->filePath("sent.zip"));
    QVERIFY(saved.open(QIODevice::WriteOnly));
    saved.write(archiveOf(m_sink->requests().first()));
    saved.close();
    const zipcheck::ToolResult unzip = zipcheck::unzipTest(saved.fileName());
    QVERIFY2(unzip.exitCode == 0, qPrintable(unzip.output));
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

void TestCrashwickEndToEnd::namesThatStoreAlikeAllArrive()
{
    // Both names carry one byte that is not UTF-8: the archive stores U+FFFD for either.
    const QByteArray folder = QFile::encodeName(m_folder);
    for (const char *name : {"/x\xfe.dmp", "/x\xff.dmp", "/X\xfd.DMP"}) {
        const int fd = ::open((folder + name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        QVERIFY(fd >= 0);
        const QByteArray content = QByteArray("dump ") + name;
        QCOMPARE(::write(fd, content.constData(), size_t(content.size())), ssize_t(content.size()));
        ::close(fd);
    }
    const Run r = run("quit");
    QCOMPARE(r.exitCode, 0);
    const auto entries = sentEntries();
    QCOMPARE(entries.size(), 4);
    QStringList names;
    QSet<QByteArray> contents;
    for (int i = 0; i < 3; ++i) {
        names << QString::fromUtf8(entries[i].first).toCaseFolded();
        contents << entries[i].second;
    }
    // Every deleted dump arrived, under a name of its own.
    QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), 3);
    QCOMPARE(contents, (QSet<QByteArray>{"dump /x\xfe.dmp", "dump /x\xff.dmp", "dump /X\xfd.DMP"}));
    QCOMPARE(entries[3].first, QByteArray("comment.txt"));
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

void TestCrashwickEndToEnd::dumpsPast4GiBGoWithLaterReports()
{
    // Two sparse dumps that together pass what one archive can hold.
    const qint64 size = (qint64(2) << 30) + (1 << 20);
    QVERIFY(writeSparse(m_folder + "/a.dmp", size, "dump a marks"));
    QVERIFY(writeSparse(m_folder + "/b.dmp", size, "dump b marks"));

    for (const char *dump : {"a.dmp", "b.dmp"}) {
        m_sink.reset(new HttpSink);
        m_server = m_sink->base();
        // Packing 2 GiB takes a while in a sanitizer build: the wait only catches a reporter that
        // never ends.
        const Run r = run("quit", {"ver=2.0.0", "product=FWT"}, 600000);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(m_sink->requests().size(), 1);
        const QByteArray archive = archiveOf(m_sink->requests().first());
        const zipcheck::Archive zip = zipcheck::parse(archive);
        QVERIFY2(zip.error.isEmpty(), qPrintable(zip.error));
        QCOMPARE(zip.entries.size(), 2);
        QCOMPARE(zip.entries[0].central.name, QByteArray(dump));
        QCOMPARE(qint64(zip.entries[0].central.uncompressedSize), size);
        QCOMPARE(zip.entries[1].central.name, QByteArray("comment.txt"));
        // The whole dump inflates to its bytes (unzip checks the CRC).
        QFile saved(m_temp->filePath("sent.zip"));
        QVERIFY(saved.open(QIODevice::WriteOnly));
        saved.write(archive);
        saved.close();
        // Inflating 2 GiB takes its time on a loaded machine: the wait only catches a hang.
        QProcess unzip;
        unzip.setProcessChannelMode(QProcess::MergedChannels);
        unzip.start("unzip", {"-t", saved.fileName()});
        QVERIFY(unzip.waitForFinished(600000));
        QVERIFY2(unzip.exitStatus() == QProcess::NormalExit && unzip.exitCode() == 0, unzip.readAll().constData());
        // The first report leaves the second dump for the next one.
        if (QByteArray(dump) == "a.dmp") {
            QVERIFY2(r.output.contains("Dumps: left for the next report"), qPrintable(r.output));
            QCOMPARE(folderContents(), (QStringList{"b.dmp", "Crashwick"}));
        } else {
            QCOMPARE(folderContents(), QStringList{"Crashwick"});
        }
    }
}

void TestCrashwickEndToEnd::twoReportersInOneFolder()
{
    // An incompressible dump larger than what the sockets buffer: the first upload is still going
    // out when the second reporter packs and sends.
    QByteArray noise(40 << 20, Qt::Uninitialized);
    QRandomGenerator(11).fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
    writeFile("d.dmp", noise);
    HoldingSink sink;
    m_server = sink.base();

    std::unique_ptr<QProcess> first = start("quit", 120000);
    QSignalSpy firstDone(first.get(), QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
    // The first reporter is uploading, held by the server.
    QTRY_VERIFY_WITH_TIMEOUT(sink.uploads().size() == 1, 60000);
    std::unique_ptr<QProcess> second = start("quit", 120000);
    QSignalSpy secondDone(second.get(), QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
    QTRY_VERIFY_WITH_TIMEOUT(firstDone.count() == 1 && secondDone.count() == 1, 180000);
    QCOMPARE(first->exitCode(), 0);
    QCOMPARE(second->exitCode(), 0);

    // Both archives arrived whole and hold the dump; none of the two spoiled the other.
    QCOMPARE(sink.uploads().size(), 2);
    for (const HoldingSink::Upload &u : sink.uploads()) {
        QVERIFY(u.whole);
        TestHttpServer::Request req;
        req.headers.append(qMakePair(QByteArray("content-type"), u.contentType));
        req.body = u.body;
        const QByteArray archive = archiveOf(req);
        const zipcheck::Archive zip = zipcheck::parse(archive);
        QVERIFY2(zip.error.isEmpty(), qPrintable(zip.error));
        QCOMPARE(zip.entries.size(), 2);
        QCOMPARE(zip.entries[0].central.name, QByteArray("d.dmp"));
        bool ok = false;
        QVERIFY(zipcheck::inflateRaw(zip.entries[0].data, &ok) == noise);
        QVERIFY(ok);
        QCOMPARE(zip.entries[1].central.name, QByteArray("comment.txt"));
    }
    QCOMPARE(folderContents(), QStringList{"Crashwick"});
}

QTEST_GUILESS_MAIN(TestCrashwickEndToEnd)
#include "tst_crashwick_e2e.moc"
