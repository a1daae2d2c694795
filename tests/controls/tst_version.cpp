#include "controls/commfunc.h"
#include "controls/versioninfo.h"

#include "platform/systemroot.h"

#include "tests/support/fixture.h"

#include <QtTest>

using namespace platform;

class TestVersion : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void profiles_data();
    void profiles();
    void table_data();
    void table();
    void unreadableVersion();

private:
    std::unique_ptr<TestMachine> m_machine;
};

void TestVersion::cleanup()
{
    m_machine.reset();
}

void TestVersion::profiles_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("family");
    // The program is a 32-bit process: 64-bit Windows gives no suffix.
    QTest::newRow("xp32") << "xp32" << "WINXP" << int(Version_XP);
    QTest::newRow("win7x86") << "win7x86" << "WIN7" << int(Version_Win7);
    QTest::newRow("win7x64") << "win7x64" << "WIN7" << int(Version_Win7);
    QTest::newRow("win8x64") << "win8x64" << "WIN8" << int(Version_Win8);
    QTest::newRow("win2008r2") << "win2008r2" << "WIN2008R2" << int(Version_Win7);
}

void TestVersion::profiles()
{
    QFETCH(QString, profile);
    QFETCH(QString, name);
    QFETCH(int, family);
    m_machine.reset();
    m_machine.reset(new TestMachine(profile));
    QVERIFY(m_machine->isValid());
    QCOMPARE(VersionInfo::systemVersion(), name);
    QCOMPARE(int(CommFunc::winVersion()), family);
}

void TestVersion::table_data()
{
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<int>("platformId");
    QTest::addColumn<int>("productType");
    QTest::addColumn<bool>("serverR2");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("family");
    const int ws = 1, server = 3, nt = 2, w9x = 1;
    QTest::newRow("4.0 NT") << 4 << 0 << nt << ws << false << "WINNT" << 1;
    QTest::newRow("4.0 9x") << 4 << 0 << w9x << ws << false << "WIN95" << 1;
    QTest::newRow("4.0 other platform") << 4 << 0 << 0 << ws << false << "" << 1;
    QTest::newRow("4.10") << 4 << 10 << w9x << ws << false << "WIN98" << 1;
    QTest::newRow("4.90") << 4 << 90 << w9x << ws << false << "WINME" << 1;
    QTest::newRow("5.0") << 5 << 0 << nt << ws << false << "WIN2000" << 0;
    QTest::newRow("5.1") << 5 << 1 << nt << ws << false << "WINXP" << 0;
    QTest::newRow("5.2 workstation (XP x64)") << 5 << 2 << nt << ws << true << "WINXP" << 0;
    QTest::newRow("5.2 server") << 5 << 2 << nt << server << false << "WIN2003" << 0;
    QTest::newRow("5.2 server R2") << 5 << 2 << nt << server << true << "WIN2003R2" << 0;
    QTest::newRow("6.0 workstation") << 6 << 0 << nt << ws << false << "VISTA" << 1;
    QTest::newRow("6.0 server") << 6 << 0 << nt << server << false << "WIN2008" << 1;
    QTest::newRow("6.0 domain controller") << 6 << 0 << nt << 2 << false << "WIN2008" << 1;
    QTest::newRow("6.1 workstation") << 6 << 1 << nt << ws << false << "WIN7" << 1;
    QTest::newRow("6.1 server") << 6 << 1 << nt << server << false << "WIN2008R2" << 1;
    QTest::newRow("6.2") << 6 << 2 << nt << server << false << "WIN8" << 2;
    QTest::newRow("6.3") << 6 << 3 << nt << ws << false << "" << 1;
    QTest::newRow("10.0") << 10 << 0 << nt << ws << false << "" << 1;
}

void TestVersion::table()
{
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(int, platformId);
    QFETCH(int, productType);
    QFETCH(bool, serverR2);
    QFETCH(QString, name);
    QFETCH(int, family);
    m_machine.reset();
    m_machine.reset(new TestMachine(QStringLiteral("win7x86")));
    QVERIFY(m_machine->isValid());
    SystemRoot::setMachineValue(QStringLiteral("Windows/Major"), major);
    SystemRoot::setMachineValue(QStringLiteral("Windows/Minor"), minor);
    SystemRoot::setMachineValue(QStringLiteral("Windows/PlatformId"), platformId);
    SystemRoot::setMachineValue(QStringLiteral("Windows/ProductType"), productType);
    SystemRoot::setMachineValue(QStringLiteral("Windows/ServerR2"), serverR2);

    QCOMPARE(VersionInfo::systemVersion(), name);
    QCOMPARE(int(CommFunc::winVersion()), family);

    // A process of the 64-bit (or Itanium) architecture itself gets the suffix.
    for (int architecture : {9, 6}) {
        SystemRoot::setMachineValue(QStringLiteral("Process/Architecture"), architecture);
        QCOMPARE(VersionInfo::systemVersion(), name.isEmpty() ? name : name + QStringLiteral("64"));
    }
}

void TestVersion::unreadableVersion()
{
    m_machine.reset();
    m_machine.reset(new TestMachine(QStringLiteral("xp32")));
    QVERIFY(m_machine->isValid());
    SystemRoot::setFault(QStringLiteral("GetVersionEx"));
    QCOMPARE(VersionInfo::systemVersion(), QString());
    QCOMPARE(int(CommFunc::winVersion()), int(Version_Win7));
}

QTEST_MAIN(TestVersion)
#include "tst_version.moc"
