// The install-count request against a local server, in process, on a fresh system root each.
#include "httpserver.h"
#include "installcount.h"

#include "hivemark/hivemark.h"
#include "platform/systemroot.h"
#include "tests/support/procstatus.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {
// A time limit no run reaches: such a request ends by the server's answer or refusal alone, and
// one that waited for its limit instead would hold the test until CTest's own timeout.
const int kNoLimitMs = 24 * 3600 * 1000;

const QString kKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\Kestrune\\FixwrightTool");

QVariant storedUuid()
{
    return Hivemark(kKey, false).value(QStringLiteral("uuid"), QVariant());
}

// Runs the request on its own thread, as the program does, and waits for its end.
qint64 runRequest(int timeLimitMs)
{
    QElapsedTimer clock;
    clock.start();
    InstallCountThread thread(nullptr, timeLimitMs);
    thread.start();
    thread.wait();
    return clock.elapsed();
}
}

class TestInstallCount : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void firstStartSendsOnceWithStoredUuid();
    void existingValueSendsNothing_data();
    void existingValueSendsNothing();
    void failedRegistryWriteStillSends();
    void unreachableServerStillStoresUuid();
    void silentServerEndsAtTimeLimit();
    void stoppingTheThreadEndsAWaitingRequest();
    void endlessReplyIsCutOff_data();
    void endlessReplyIsCutOff();

private:
    QTemporaryDir *m_root = nullptr;
};

void TestInstallCount::init()
{
    m_root = new QTemporaryDir;
    QVERIFY(m_root->isValid());
    platform::SystemRoot::setPath(m_root->path());
}

void TestInstallCount::cleanup()
{
    delete m_root;
    m_root = nullptr;
}

void TestInstallCount::firstStartSendsOnceWithStoredUuid()
{
    HttpServerThread server(HttpServerThread::Answer);
    qputenv("FIXWRIGHT_SERVER", server.baseUrl());

    runRequest(kNoLimitMs);
    const QList<QByteArray> lines = server.requestLines();
    QCOMPARE(lines.size(), 1);
    const QRegularExpression request(QStringLiteral(
        "^GET /api2/instal_count\\.php\\?productname=FWT&version=2\\.0&guid=(.*) HTTP/1\\.1$"));
    const QRegularExpressionMatch m = request.match(QString::fromLatin1(lines.first()));
    QVERIFY2(m.hasMatch(), lines.first().constData());

    const QString uuid = storedUuid().toString();
    QVERIFY(QRegularExpression(QStringLiteral("^\\{[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}\\}$"))
                .match(uuid).hasMatch());
    // The braces travel percent-encoded; the identifier is the stored one.
    QCOMPARE(QUrl::fromPercentEncoding(m.captured(1).toLatin1()), uuid);

    // The next start finds the value and sends nothing.
    runRequest(kNoLimitMs);
    QTest::qWait(200);
    QCOMPARE(server.requestLines().size(), 1);
    QCOMPARE(storedUuid().toString(), uuid);
}

void TestInstallCount::existingValueSendsNothing_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::newRow("an identifier") << QVariant(QStringLiteral("{00000000-0000-0000-0000-000000000001}"));
    QTest::newRow("an empty text") << QVariant(QString(""));
    QTest::newRow("a number") << QVariant(7);
}

void TestInstallCount::existingValueSendsNothing()
{
    QFETCH(QVariant, value);
    Hivemark(kKey, false).setValue(QStringLiteral("uuid"), value, false);
    HttpServerThread server(HttpServerThread::Answer);
    qputenv("FIXWRIGHT_SERVER", server.baseUrl());

    runRequest(kNoLimitMs);
    QTest::qWait(200);
    QVERIFY(server.requestLines().isEmpty());
}

void TestInstallCount::failedRegistryWriteStillSends()
{
    platform::SystemRoot::setFault(QStringLiteral("Hivemark.write"));
    HttpServerThread server(HttpServerThread::Answer);
    qputenv("FIXWRIGHT_SERVER", server.baseUrl());

    runRequest(kNoLimitMs);
    QCOMPARE(server.requestLines().size(), 1);
    QVERIFY(storedUuid().isNull());
    // Nothing was kept, so the next start sends again.
    runRequest(kNoLimitMs);
    QCOMPARE(server.requestLines().size(), 2);
    QVERIFY(server.requestLines().at(0) != server.requestLines().at(1));
}

void TestInstallCount::unreachableServerStillStoresUuid()
{
    quint16 port;
    {
        HttpServerThread gone(HttpServerThread::Answer);
        port = gone.port();
    }
    qputenv("FIXWRIGHT_SERVER", "http://127.0.0.1:" + QByteArray::number(port));
    runRequest(kNoLimitMs);
    QVERIFY(!storedUuid().isNull());
}

void TestInstallCount::silentServerEndsAtTimeLimit()
{
    HttpServerThread server(HttpServerThread::Silent);
    qputenv("FIXWRIGHT_SERVER", server.baseUrl());

    // The server never answers: only the time limit ends the request, never before it.
    const qint64 elapsed = runRequest(800);
    QCOMPARE(server.requestLines().size(), 1);
    QVERIFY2(elapsed >= 700, QByteArray::number(elapsed).constData());
    QVERIFY(!storedUuid().isNull());
}

void TestInstallCount::stoppingTheThreadEndsAWaitingRequest()
{
    HttpServerThread server(HttpServerThread::Silent);
    qputenv("FIXWRIGHT_SERVER", server.baseUrl());

    auto *thread = new InstallCountThread(nullptr, kNoLimitMs);
    thread->start();
    QTRY_COMPARE(server.requestLines().size(), 1);
    QVERIFY(thread->isRunning());
    // The identifier was stored before the request went out: a program that ends now, with no
    // reply, does not send again on its next start.
    const QString stored = storedUuid().toString();
    QVERIFY(!stored.isEmpty());
    const QByteArray sent = server.requestLines().first();
    QVERIFY2(QUrl::fromPercentEncoding(sent).contains("&guid=" + stored + ' '), sent.constData());

    // What the window's end does: the request is dropped at once, not after its time limit
    // (which this run never reaches).
    delete thread;
}

void TestInstallCount::endlessReplyIsCutOff_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("plain body without end") << int(HttpServerThread::Endless);
    QTest::newRow("chunked body without end") << int(HttpServerThread::EndlessChunked);
}

void TestInstallCount::endlessReplyIsCutOff()
{
    // The answer is never used: the request reads a little of it and ends, whatever the framing,
    // with the memory it took bounded. (Without a cut the stream runs to the time limit, taking
    // hundreds of megabytes in these seconds.)
    QFETCH(int, mode);
    HttpServerThread server{HttpServerThread::Mode(mode)};
    qputenv("FIXWRIGHT_SERVER", server.baseUrl());
    const qint64 rssBefore = residentKb();

    InstallCountThread thread(nullptr, 3000);
    thread.start();
    thread.wait();
    QCOMPARE(server.requestLines().size(), 1);
    // What was taken is the limit and what the socket buffers held, never the stream.
    QVERIFY2(server.sent() <= kInstallCountMaxReply + 16 * 1024 * 1024, QByteArray::number(server.sent()).constData());
    QVERIFY2(residentKb() - rssBefore < 32 * 1024,
             qPrintable(QStringLiteral("%1 KiB more").arg(residentKb() - rssBefore)));
}

QTEST_GUILESS_MAIN(TestInstallCount)
#include "tst_installcount.moc"
