#include "tests/support/fixture.h"

#include "platform/singleinstance.h"
#include "platform/systemroot.h"

#include <QGuiApplication>
#include <QProcess>
#include <QTest>
#include <QThread>
#include <QWindow>

#include <atomic>
#include <memory>

using namespace platform;

class TestSingleInstance : public QObject {
    Q_OBJECT

private slots:
    void eventNamesInProcess();
    void secondProcessActivatesFirstAndExits();
    void killedOwnerFreesTheName();
    void windowLookupInOwnProcess();
    void lookupDoesNotTakeTheName();

private:
    static QString startFirst(QProcess &p, const QString &title);
};

QString TestSingleInstance::startFirst(QProcess &p, const QString &title)
{
    p.start(QStringLiteral(FW_INSTANCE), {title});
    if (!p.waitForStarted(5000))
        return QStringLiteral("not started");
    while (!p.canReadLine()) {
        if (!p.waitForReadyRead(10000))
            return QStringLiteral("no answer");
    }
    return QString::fromUtf8(p.readLine()).trimmed();
}

void TestSingleInstance::eventNamesInProcess()
{
    TestMachine m;
    EventHandle a = CreateEventW(nullptr, 1, 0, L"Global\\Name");
    QVERIFY(a);
    QCOMPARE(GetLastError(), ERROR_SUCCESS);
    EventHandle b = CreateEventW(nullptr, 1, 0, L"Global\\Name");
    QVERIFY(b);
    QCOMPARE(GetLastError(), ERROR_ALREADY_EXISTS);
    // Names are case-sensitive, as kernel object names are.
    EventHandle c = CreateEventW(nullptr, 1, 0, L"Global\\NAME");
    QCOMPARE(GetLastError(), ERROR_SUCCESS);
    QVERIFY(CloseHandle(b));
    QVERIFY(CloseHandle(a));
    EventHandle d = CreateEventW(nullptr, 1, 0, L"Global\\Name");
    QCOMPARE(GetLastError(), ERROR_SUCCESS);
    QVERIFY(CloseHandle(c));
    QVERIFY(CloseHandle(d));
    QVERIFY(!CloseHandle(nullptr));

    m.setFault(QStringLiteral("CreateEvent"));
    QVERIFY(!CreateEventW(nullptr, 1, 0, L"Global\\Name"));
    QCOMPARE(GetLastError(), ERROR_ACCESS_DENIED);
}

void TestSingleInstance::secondProcessActivatesFirstAndExits()
{
    TestMachine m;
    QProcess first;
    QCOMPARE(startFirst(first, QStringLiteral("Fixwright")), QStringLiteral("first"));

    QProcess second;
    second.start(QStringLiteral(FW_INSTANCE), {QStringLiteral("Fixwright")});
    QVERIFY(second.waitForFinished(15000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(second.readAllStandardOutput()).trimmed(), QStringLiteral("second found=1 activated=1"));

    // The first instance raised its (minimised) window.
    const QString pid = QString::number(first.processId());
    QVERIFY(m.journal().contains(QStringLiteral("SetForegroundWindow\tFixwright\t") + pid));
    QVERIFY(m.journal().contains(QStringLiteral("BringWindowToTop\tFixwright\t") + pid));

    // A window of another title is not found; the second instance still ends with 0.
    QProcess other;
    other.start(QStringLiteral(FW_INSTANCE), {QStringLiteral("Other")});
    QVERIFY(other.waitForFinished(15000));
    QCOMPARE(other.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(other.readAllStandardOutput()).trimmed(), QStringLiteral("second found=0 activated=0"));

    // A refused activation is reported as such.
    m.setFault(QStringLiteral("SetForegroundWindow"));
    QProcess refused;
    refused.start(QStringLiteral(FW_INSTANCE), {QStringLiteral("Fixwright")});
    QVERIFY(refused.waitForFinished(15000));
    QCOMPARE(QString::fromUtf8(refused.readAllStandardOutput()).trimmed(), QStringLiteral("second found=1 activated=0"));

    // Another machine is another namespace.
    {
        TestMachine other2;
        QProcess elsewhere;
        QCOMPARE(startFirst(elsewhere, QStringLiteral("Fixwright")), QStringLiteral("first"));
        elsewhere.kill();
        elsewhere.waitForFinished(5000);
    }
    first.kill();
    first.waitForFinished(5000);
}

void TestSingleInstance::killedOwnerFreesTheName()
{
    TestMachine m;
    QProcess first;
    QCOMPARE(startFirst(first, QStringLiteral("Fixwright")), QStringLiteral("first"));
    first.kill();                                   // SIGKILL: no clean-up of any kind
    QVERIFY(first.waitForFinished(5000));

    QProcess next;
    QCOMPARE(startFirst(next, QStringLiteral("Fixwright")), QStringLiteral("first"));
    // And it serves its window over the socket the killed process left behind.
    QProcess second;
    second.start(QStringLiteral(FW_INSTANCE), {QStringLiteral("Fixwright")});
    QVERIFY(second.waitForFinished(15000));
    QCOMPARE(QString::fromUtf8(second.readAllStandardOutput()).trimmed(), QStringLiteral("second found=1 activated=1"));
    next.kill();
    next.waitForFinished(5000);
}

void TestSingleInstance::windowLookupInOwnProcess()
{
    TestMachine m;
    EventHandle e = CreateEventW(nullptr, 1, 0, L"Local\\Self");
    QWindow w;
    w.setTitle(QStringLiteral("Own Window"));
    w.show();
    HWND found = FindWindowW(L"qt5qwindowicon", L"own window");
    QVERIFY(found);
    QVERIFY(!FindWindowW(L"Qt5QWindowToolSaveBits", L"Own Window"));
    QVERIFY(!FindWindowW(nullptr, L"Nothing"));
    QVERIFY(SetForegroundWindow(found));
    const QString pid = QString::number(QCoreApplication::applicationPid());
    QCOMPARE(m.journal(), QStringList({QStringLiteral("SetForegroundWindow\tOwn Window\t") + pid}));
    QVERIFY(!SetForegroundWindow(reinterpret_cast<HWND>(quintptr(999999))));
    QVERIFY(SetForegroundWindow(GetForegroundWindow()));
    CloseHandle(e);
}

void TestSingleInstance::lookupDoesNotTakeTheName()
{
    // A window lookup checks which events are held while another process may be creating one:
    // the check must never make that creation see the name as taken.
    TestMachine m;
    CloseHandle(CreateEventW(nullptr, 1, 0, L"Local\\Probed"));      // leaves the event's file
    std::atomic<bool> stop{false};
    std::atomic<int> clashes{0};
    std::unique_ptr<QThread> prober(QThread::create([&stop] {
        while (!stop)
            FindWindowW(L"NoSuchClass", L"No Such Window");
    }));
    std::unique_ptr<QThread> creator(QThread::create([&stop, &clashes] {
        for (int i = 0; i < 300; ++i) {
            EventHandle e = CreateEventW(nullptr, 1, 0, L"Local\\Probed");
            if (!e || GetLastError() != ERROR_SUCCESS)
                ++clashes;
            CloseHandle(e);
        }
        stop = true;
    }));
    prober->start();
    creator->start();
    // The owner's window answers run on this thread: keep its events flowing.
    QTRY_VERIFY_WITH_TIMEOUT(creator->isFinished(), 120000);
    QVERIFY(prober->wait(10000));
    QCOMPARE(clashes.load(), 0);
}

QTEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
