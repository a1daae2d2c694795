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
    QString out;
    QString err;
};

Run runTool(const QStringList &args, const QString &tool = QStringLiteral("fwmachine"),
            const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(qEnvironmentVariable("FW_BIN_DIR") + QLatin1Char('/') + tool, args);
    Run r;
    if (!p.waitForFinished(60000))
        return r;
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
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
    void defaultRootOnFirstUse();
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

// Without FIXWRIGHT_SYSROOT the first tool to run makes the default root with the browsers and
// their damage, in one piece; later runs use it as it is.
void TestFwmachine::defaultRootOnFirstUse()
{
    QTemporaryDir data;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("FIXWRIGHT_SYSROOT");
    env.insert("XDG_DATA_HOME", data.path());
    const QStringList query{"query", "HKCU\\Software\\Microsoft\\Internet Explorer\\Main", "/v", "Start Page"};
    const Run first = runTool(query, "fwreg", env);
    QVERIFY2(first.code == 0, qPrintable(first.err));
    QVERIFY2(first.out.contains("surfmaxsearch.com"), qPrintable(first.out));
    QCOMPARE(QDir(data.path() + "/fixwright").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{"sysroot"});
    QVERIFY(QFileInfo::exists(data.path() + "/fixwright/sysroot/drive_c/Program Files (x86)/Google/Chrome/Application/chrome.exe"));

    // The user's own changes stay.
    const Run set = runTool({"add", "HKCU\\Software\\Microsoft\\Internet Explorer\\Main", "/v", "Start Page",
                             "/t", "REG_SZ", "/d", "about:blank", "/f"}, "fwreg", env);
    QVERIFY2(set.code == 0, qPrintable(set.err));
    const Run again = runTool(query, "fwreg", env);
    QVERIFY2(again.out.contains("about:blank"), qPrintable(again.out));
}

QTEST_MAIN(TestFwmachine)
#include "tst_fwmachine.moc"
