// The fwmachine tool: a machine made from the command line, and the refusals that leave nothing
// behind.

#include "tests/support/fixture.h"

#include "platform/registry.h"
#include "platform/systemroot.h"
#include "platform/winpath.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct Run {
    int code = -1;
    QString err;
};

Run runTool(const QStringList &args)
{
    QProcess p;
    p.start(qEnvironmentVariable("FW_BIN_DIR") + QStringLiteral("/fwmachine"), args);
    Run r;
    if (!p.waitForFinished(60000))
        return r;
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace

class TestFwmachine : public QObject
{
    Q_OBJECT

private slots:
    void makesChosenMachine();
    void refuses_data();
    void refuses();
};

void TestFwmachine::makesChosenMachine()
{
    QTemporaryDir dir;
    const QString root = dir.path() + "/xp";
    const Run r = runTool({"new", root, "--profile", "xp32", "--browsers", "firefox,chrome", "--clean"});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    platform::SystemRoot::setPath(root);
    QCOMPARE(platform::SystemRoot::machineValue("Machine/Profile").toString(), QStringLiteral("xp32"));
    QVERIFY(QFileInfo::exists(platform::toHost("C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe")));
    QVERIFY(QFileInfo::exists(platform::toHost("C:\\Program Files\\Mozilla Firefox\\firefox.exe")));
    QVERIFY(!QFileInfo::exists(platform::toHost("C:\\Program Files\\Internet Explorer\\iexplore.exe")));
    // XP keeps its profiles under "Local Settings" and "Application Data".
    QVERIFY(QFileInfo::exists(platform::toHost(
        "C:\\Documents and Settings\\User\\Local Settings\\Application Data\\Google\\Chrome\\User Data\\Local State")));
    QVERIFY(QFileInfo::exists(platform::toHost(
        "C:\\Documents and Settings\\User\\Application Data\\Mozilla\\Firefox\\profiles.ini")));
    // Clean: the proxy is off.
    QCOMPARE(platform::Registry::value("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\"
                                       "Internet Settings", "ProxyEnable").toUInt(), 0u);
    platform::Registry::closeStore();
    platform::SystemRoot::reset();
}

void TestFwmachine::refuses_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("occupied");
    QTest::addColumn<QString>("message");
    QTest::newRow("profile") << QStringList{"--profile", "win95"} << false << "unknown profile";
    QTest::newRow("browser") << QStringList{"--browsers", "ie,opera"} << false << "unknown browser";
    QTest::newRow("no value") << QStringList{"--browsers"} << false << "needs a value";
    QTest::newRow("option") << QStringList{"--dirty"} << false << "unknown option";
    QTest::newRow("firefox") << QStringList{"--firefox", "old"} << false << "--firefox takes";
    QTest::newRow("occupied folder") << QStringList() << true << "not an empty folder";
}

void TestFwmachine::refuses()
{
    QFETCH(QStringList, options);
    QFETCH(bool, occupied);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString root = dir.path() + "/m";
    if (occupied) {
        QVERIFY(QDir().mkpath(root));
        QFile keep(root + "/notes.txt");
        QVERIFY(keep.open(QIODevice::WriteOnly));
    }
    const Run r = runTool(QStringList{"new", root} + options);
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    QCOMPARE(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             occupied ? QStringList{"notes.txt"} : QStringList());
}

QTEST_MAIN(TestFwmachine)
#include "tst_fwmachine.moc"
