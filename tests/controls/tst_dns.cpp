#include "controls/commfunc.h"
#include "controls/wmisession.h"

#include "platform/registry.h"
#include "platform/systemroot.h"
#include "platform/wmi.h"

#include "tests/support/fixture.h"

#include <QtTest>

#include <thread>

using namespace platform;

namespace {

// Setting IDs of the two added adapters. Registry keys are addressed by these, while fault names
// and WMI object paths use the Index that addAdapter returns.
const QString kGuidA = QStringLiteral("{11111111-AAAA-4000-8000-000000000001}");
const QString kGuidB = QStringLiteral("{22222222-BBBB-4000-8000-000000000002}");

// Reads NameServer from the 64-bit registry view as text. Tests that must tell an empty string
// from some other stored value check the variant's type instead, as automaticOnlyOnFirstAdapter
// does.
QString nameServer(const QString &guid)
{
    return Registry::value(Wmi::interfaceKey(guid), QStringLiteral("NameServer"),
                           Registry::View64)
        .toString();
}

} // namespace

class TestDns : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void hostAdapterComesFirst();
    void changeSetsEveryAdapter_data();
    void changeSetsEveryAdapter();
    void automaticOnlyOnFirstAdapter();
    void refusingAdapterFailsChange();
    void noEnabledAdapter();
    void automaticOnlyWhenEveryAdapterIs_data();
    void automaticOnlyWhenEveryAdapterIs();
    void adapterStatesAndRestore();
    void nameServerBeyondBuffer_data();
    void nameServerBeyondBuffer();
    void unresolvableHostKeepsEnumerationOrder();
    void hostAddress();
    void sessionGenericOperations();

private:
    // Rebuilt by init for every test function and dropped by cleanup, so each test starts from the
    // same adapters and servers.
    std::unique_ptr<TestMachine> m_machine;
    // WMI Index of adapters A and B, used to aim faults and method calls at one adapter.
    int m_indexA = -1;
    int m_indexB = -1;
};

void TestDns::init()
{
    // reset(new ...) would build the new machine before destroying the old one. Resetting first
    // means two machines never exist at once.
    m_machine.reset();
    m_machine.reset(new TestMachine(QStringLiteral("win7x64")));
    QVERIFY(m_machine->isValid());
    // The profile's own adapter (Index 0, DHCP) stays; two more with fixed servers follow,
    // and the host's address is on the last one.
    m_indexA = Wmi::addAdapter(kGuidA, QStringLiteral("Adapter A"), {QStringLiteral("10.0.0.1")},
                               false, true, QStringLiteral("1.1.1.1"));
    // B's two servers are stored comma-separated, the form the reads split into primary and
    // secondary.
    m_indexB = Wmi::addAdapter(kGuidB, QStringLiteral("Adapter B"), {QStringLiteral("10.0.0.2")},
                               false, true, QStringLiteral("9.9.9.9,149.112.112.112"));
    SystemRoot::setMachineValue(QStringLiteral("Network/HostAddress"), QStringLiteral("10.0.0.2"));
}

void TestDns::cleanup()
{
    m_machine.reset();
}

void TestDns::hostAdapterComesFirst()
{
    QString primary, secondary;
    // B answers first because it holds the host address, so its two servers come back rather than
    // A's single one.
    QVERIFY(CommFunc::getCurDnsSetting(primary, secondary));
    QCOMPARE(primary, QStringLiteral("9.9.9.9"));
    QCOMPARE(secondary, QStringLiteral("149.112.112.112"));
    // A and B both have fixed servers, so the machine does not count as automatic.
    QCOMPARE(CommFunc::isAutoGetDnsOpened(), int(DNS_AUTO_OFF));

    // The same answers on a worker thread (its own COM apartment), as the one-click page
    // reads them.
    bool read = false;
    int automatic = DNS_AUTO_UNKNOWN;
    QString workerPrimary, workerSecondary;
    // Captures by reference; join() completes before any captured value is read, so no further
    // synchronisation is needed.
    std::thread worker([&] {
        read = CommFunc::getCurDnsSetting(workerPrimary, workerSecondary);
        automatic = CommFunc::isAutoGetDnsOpened();
    });
    worker.join();
    QVERIFY(read);
    QCOMPARE(workerPrimary, primary);
    QCOMPARE(workerSecondary, secondary);
    QCOMPARE(automatic, int(DNS_AUTO_OFF));
}

// Columns: the two servers passed to changeDNS, and the NameServer text every adapter should then
// hold. An empty pair means switching back to DHCP.
void TestDns::changeSetsEveryAdapter_data()
{
    QTest::addColumn<QString>("primary");
    QTest::addColumn<QString>("secondary");
    QTest::addColumn<QString>("stored");
    QTest::newRow("pair") << "8.8.8.8" << "8.8.4.4" << "8.8.8.8,8.8.4.4";
    QTest::newRow("one server") << "208.67.222.222" << "" << "208.67.222.222";
    QTest::newRow("no servers: DHCP") << "" << "" << "";
}

void TestDns::changeSetsEveryAdapter()
{
    QFETCH(QString, primary);
    QFETCH(QString, secondary);
    QFETCH(QString, stored);

    QVERIFY(CommFunc::changeDNS(primary, secondary));
    const QList<Wmi::Adapter> adapters = Wmi::adapters();
    // Three adapters: the profile's own plus A and B. Every one of them, the DHCP one included,
    // must hold the same text.
    QCOMPARE(adapters.size(), 3);
    for (const Wmi::Adapter &adapter : adapters)
        QCOMPARE(nameServer(adapter.settingId), stored);

    // Sentinel values show whether getCurDnsSetting wrote its outputs. On the DHCP row it must
    // fail and leave both untouched.
    QString readPrimary = QStringLiteral("unchanged"), readSecondary = QStringLiteral("unchanged");
    const bool fixed = !stored.isEmpty();
    QCOMPARE(CommFunc::getCurDnsSetting(readPrimary, readSecondary), fixed);
    QCOMPARE(readPrimary, fixed ? primary : QStringLiteral("unchanged"));
    QCOMPARE(readSecondary, fixed ? secondary : QStringLiteral("unchanged"));
    // With every adapter cleared the machine counts as automatic; with servers on all of them it
    // does not.
    QCOMPARE(CommFunc::isAutoGetDnsOpened(), fixed ? int(DNS_AUTO_OFF) : int(DNS_AUTO_ON));
}

void TestDns::automaticOnlyOnFirstAdapter()
{
    // Only the first adapter in read order is switched, which is B because it holds the host
    // address.
    QVERIFY(CommFunc::setAutoGetDns());
    QCOMPARE(nameServer(kGuidB), QString());
    // The type check demands a string value, so NameServer must be written as an empty string and
    // not merely read back empty.
    QCOMPARE(Registry::value(Wmi::interfaceKey(kGuidB), QStringLiteral("NameServer"),
                             Registry::View64).userType(),
             int(QMetaType::QString));
    QCOMPARE(nameServer(kGuidA), QStringLiteral("1.1.1.1"));
    // Adapter A still has fixed servers, so the machine's are not all automatic.
    QCOMPARE(CommFunc::isAutoGetDnsOpened(), int(DNS_AUTO_OFF));
    QString primary = QStringLiteral("kept"), secondary = QStringLiteral("kept");
    // Fails because B, which is read first, no longer has fixed servers; both outputs keep their
    // earlier text.
    QVERIFY(!CommFunc::getCurDnsSetting(primary, secondary));
    QCOMPARE(primary, QStringLiteral("kept"));
    QCOMPARE(secondary, QStringLiteral("kept"));
}

void TestDns::refusingAdapterFailsChange()
{
    // Only adapter A's SetDNSServerSearchOrder call is made to fail.
    SystemRoot::setFault(QStringLiteral("SetDNSServerSearchOrder.%1").arg(m_indexA));
    // One refusing adapter makes the whole change report failure, although the other adapters are
    // still written.
    QVERIFY(!CommFunc::changeDNS(QStringLiteral("8.8.8.8"), QStringLiteral("8.8.4.4")));
    // The others still took the servers.
    QCOMPARE(nameServer(kGuidB), QStringLiteral("8.8.8.8,8.8.4.4"));
    QCOMPARE(nameServer(kGuidA), QStringLiteral("1.1.1.1"));

    // A text that is no address is refused by every adapter.
    SystemRoot::setFault(QStringLiteral("SetDNSServerSearchOrder.%1").arg(m_indexA), false);
    // With A's injected failure lifted, this refusal can only come from the server text itself.
    QVERIFY(!CommFunc::changeDNS(QStringLiteral("dns.example"), QString()));
}

void TestDns::noEnabledAdapter()
{
    for (const Wmi::Adapter &adapter : Wmi::adapters()) {
        // Clears IPEnabled under each adapter's entry in the adapter list. Entries are named by
        // the Index padded to four digits, so Index 3 gives \0003.
        Registry::setValue(Wmi::adapterListKey() + QStringLiteral("\\%1").arg(adapter.index, 4, 10, QLatin1Char('0')),
                           QStringLiteral("IPEnabled"), 0u, Registry::View64);
    }
    QString primary, secondary;
    QVERIFY(!CommFunc::changeDNS(QStringLiteral("8.8.8.8"), QStringLiteral("8.8.4.4")));
    QVERIFY(!CommFunc::setAutoGetDns());
    QVERIFY(!CommFunc::getCurDnsSetting(primary, secondary));
    // With no enabled adapter the answer is UNKNOWN rather than ON: having no adapters does not
    // count as all of them being automatic.
    QCOMPARE(CommFunc::isAutoGetDnsOpened(), int(DNS_AUTO_UNKNOWN));
}

void TestDns::automaticOnlyWhenEveryAdapterIs_data()
{
    // NameServer of the adapters (Index 0: DHCP, A, B) and a failing read.
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<QString>("fault");   // %1: A's Index, %2: B's
    QTest::addColumn<int>("answer");
    QTest::newRow("all DHCP") << "" << "" << "" << int(DNS_AUTO_ON);
    QTest::newRow("one fixed, not the first") << "1.1.1.1" << "" << "" << int(DNS_AUTO_OFF);
    QTest::newRow("first fixed") << "" << "9.9.9.9" << "" << int(DNS_AUTO_OFF);
    // When one read fails and the rest are DHCP, the answer is UNKNOWN. In the next row a fixed
    // adapter settles the answer as OFF despite the unreadable one.
    QTest::newRow("DHCP and one unreadable") << "" << "" << "WbemGet.SettingID.%1" << int(DNS_AUTO_UNKNOWN);
    QTest::newRow("fixed and one unreadable") << "" << "9.9.9.9" << "WbemGet.SettingID.%1" << int(DNS_AUTO_OFF);
}

void TestDns::automaticOnlyWhenEveryAdapterIs()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(QString, fault);
    QFETCH(int, answer);
    // Both values are written directly, so the answer depends only on stored data; the profile's
    // adapter stays on DHCP throughout.
    Registry::setValue(Wmi::interfaceKey(kGuidA), QStringLiteral("NameServer"), a, Registry::View64);
    Registry::setValue(Wmi::interfaceKey(kGuidB), QStringLiteral("NameServer"), b, Registry::View64);
    if (!fault.isEmpty())
        SystemRoot::setFault(fault.arg(m_indexA).arg(m_indexB));
    QCOMPARE(CommFunc::isAutoGetDnsOpened(), answer);
}

void TestDns::adapterStatesAndRestore()
{
    // A's server list is unreadable only while the states are taken. The fault is lifted straight
    // afterwards so that the restores below work.
    SystemRoot::setFault(QStringLiteral("WbemGet.DNSServerSearchOrder.%1").arg(m_indexA));
    const QList<AdapterDnsState> states = CommFunc::getAdapterDnsStates();
    SystemRoot::setFault(QStringLiteral("WbemGet.DNSServerSearchOrder.%1").arg(m_indexA), false);
    // The host's adapter (B) first, then in Index order.
    QCOMPARE(states.size(), 3);
    // States are ordered with the host's adapter first and the rest by Index, so states[1] is the
    // profile's adapter and states[2] is A.
    QCOMPARE(states[0].settingId, kGuidB);
    QCOMPARE(states[0].automatic, int(DNS_AUTO_OFF));
    QCOMPARE(states[0].servers, QStringList({"9.9.9.9", "149.112.112.112"}));
    QVERIFY(states[0].restorable());
    // An automatic state can be restored without any server list.
    QCOMPARE(states[1].automatic, int(DNS_AUTO_ON));
    QVERIFY(states[1].restorable());
    // A's servers are fixed but could not be read: nothing to put back.
    QCOMPARE(states[2].settingId, kGuidA);
    QCOMPARE(states[2].automatic, int(DNS_AUTO_OFF));
    QVERIFY(states[2].servers.isEmpty());
    QVERIFY(!states[2].restorable());
    // A fixed state with no known servers is refused rather than turned into DHCP.
    QVERIFY(!CommFunc::restoreAdapterDnsState(states[2]));

    QVERIFY(CommFunc::changeDNS(QStringLiteral("8.8.8.8"), QString()));
    QVERIFY(CommFunc::restoreAdapterDnsState(states[0]));
    QVERIFY(CommFunc::restoreAdapterDnsState(states[1]));
    QCOMPARE(nameServer(kGuidB), QStringLiteral("9.9.9.9,149.112.112.112"));
    // Restoring the automatic state empties NameServer again.
    QCOMPARE(nameServer(states[1].settingId), QString());
    QCOMPARE(nameServer(kGuidA), QStringLiteral("8.8.8.8"));

    // An adapter that refuses reports the failure.
    SystemRoot::setFault(QStringLiteral("SetDNSServerSearchOrder.%1").arg(m_indexB));
    // The saved state is valid, so this failure comes only from B refusing the write.
    QVERIFY(!CommFunc::restoreAdapterDnsState(states[0]));
}

// Lengths around a 256-character read: exactly filling it with no terminator, 255 plus a
// terminator, and longer than 256.
void TestDns::nameServerBeyondBuffer_data()
{
    QTest::addColumn<int>("characters");
    QTest::addColumn<bool>("terminated");
    QTest::newRow("fills the buffer, no null") << 256 << false;
    QTest::newRow("255 and a null") << 255 << true;
    QTest::newRow("longer than the buffer") << 400 << true;
}

void TestDns::nameServerBeyondBuffer()
{
    QFETCH(int, characters);
    QFETCH(bool, terminated);
    QString servers;
    while (servers.size() < characters)
        servers += QStringLiteral("10.0.0.1,");
    servers.truncate(characters);
    Registry::Value raw;
    raw.type = REG_SZ;
    // Unterminated rows store only the UTF-16 units, two bytes per character (512 bytes for 256),
    // with nothing after them. The other rows go through encodeString.
    raw.data = terminated ? Registry::encodeString(servers)
                          : QByteArray(reinterpret_cast<const char *>(servers.utf16()),
                                       characters * 2);
    QCOMPARE(Registry::setRawValue(Wmi::interfaceKey(kGuidB), QStringLiteral("NameServer"), raw,
                                   Registry::View64),
             LONG(ERROR_SUCCESS));
    // At every length B reads as having fixed servers, so the answer stays OFF.
    QCOMPARE(CommFunc::isAutoGetDnsOpened(), int(DNS_AUTO_OFF));
}

void TestDns::unresolvableHostKeepsEnumerationOrder()
{
    SystemRoot::setFault(QStringLiteral("gethostbyname"));
    char ip[260], host[260];
    // Still succeeds: a failed lookup shows in the address, not in the return value.
    QVERIFY(CommFunc::GetHostAddress(ip, host));
    QCOMPARE(QString::fromLatin1(ip), QStringLiteral("0.0.0.0"));
    // The first adapter enumerated is the profile's own one, on DHCP.
    QVERIFY(CommFunc::setAutoGetDns());
    // B is no longer first, so it keeps its servers.
    QCOMPARE(nameServer(kGuidB), QStringLiteral("9.9.9.9,149.112.112.112"));
}

void TestDns::hostAddress()
{
    char ip[260], host[260];
    QVERIFY(CommFunc::GetHostAddress(ip, host));
    QCOMPARE(QString::fromLatin1(ip), QStringLiteral("10.0.0.2"));
    QCOMPARE(QString::fromLatin1(host), Wmi::hostName());

    // With WSAStartup failing, the host address cannot be read, and getCurDnsSetting is expected
    // to fail under the same fault.
    SystemRoot::setFault(QStringLiteral("WSAStartup"));
    QVERIFY(!CommFunc::GetHostAddress(ip, host));
    QString primary, secondary;
    QVERIFY(!CommFunc::getCurDnsSetting(primary, secondary));
}

QTEST_MAIN(TestDns)
#include "tst_dns.moc"

void TestDns::sessionGenericOperations()
{
    // Opens its own WMI connection; services() must be non-null before any query is made.
    WmiSession session;
    QVERIFY(session.services());

    // First object of a query, and its properties.
    const WbemObjectPtr first = session.queryFirst(QStringLiteral(
        "SELECT * FROM Win32_NetworkAdapterConfiguration WHERE IPEnabled = True"));
    QVERIFY(first);
    // __RELPATH is the object's path relative to its namespace, including the key property, such
    // as Win32_NetworkAdapterConfiguration.Index=0.
    const QString path = WmiSession::property(first, QStringLiteral("__RELPATH")).toString();
    QVERIFY(path.startsWith(QLatin1String("Win32_NetworkAdapterConfiguration.Index=")));
    QVERIFY(!WmiSession::property(first, QStringLiteral("NoSuchProperty")).isValid());
    // A null object is accepted and gives an invalid variant, the same as an unknown property
    // name.
    QVERIFY(!WmiSession::property(nullptr, QStringLiteral("__RELPATH")).isValid());
    // A query that matches nothing gives a null pointer; this machine returns no process objects.
    QVERIFY(!session.queryFirst(QStringLiteral("SELECT * FROM Win32_Process")));

    // A method call with named inputs gives the method's ReturnValue.
    const QString pathB = QStringLiteral("Win32_NetworkAdapterConfiguration.Index=%1").arg(m_indexB);
    QVariant returnValue;
    // Inputs go in as name/value pairs; the string list becomes the method's server array.
    QVERIFY(session.callMethod(QStringLiteral("Win32_NetworkAdapterConfiguration"), pathB,
                               QStringLiteral("SetDNSServerSearchOrder"),
                               {{QStringLiteral("DNSServerSearchOrder"),
                                 QStringList{QStringLiteral("8.8.8.8")}}},
                               &returnValue));
    // A ReturnValue of 0 means SetDNSServerSearchOrder succeeded.
    QCOMPARE(returnValue.toUInt(), 0u);
    QCOMPARE(nameServer(kGuidB), QStringLiteral("8.8.8.8"));

    // Unknown inputs or methods fail without a call.
    QVERIFY(!session.callMethod(QStringLiteral("Win32_NetworkAdapterConfiguration"), pathB,
                                QStringLiteral("SetDNSServerSearchOrder"),
                                {{QStringLiteral("NoSuchInput"), 1}}, &returnValue));
    QVERIFY(!session.callMethod(QStringLiteral("Win32_NetworkAdapterConfiguration"), pathB,
                                QStringLiteral("NoSuchMethod"), {}, &returnValue));
    QCOMPARE(nameServer(kGuidB), QStringLiteral("8.8.8.8"));
}
