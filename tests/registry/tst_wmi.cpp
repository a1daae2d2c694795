// Emulated WMI adapter configuration, COM apartments and the host name/address calls.

#include "regfixture.h"

#include "platform/registry.h"
#include "platform/systemroot.h"
#include "platform/wmi.h"

#include <QThread>
#include <QtTest>

#include <arpa/inet.h>

using namespace platform;

namespace {

// ExecQuery accepts only this exact text; the data rows show that a missing WHERE clause or a
// change in spacing is refused, while the language name WQL may be given in any case.
const char kQuery[] = "SELECT * FROM Win32_NetworkAdapterConfiguration WHERE IPEnabled = True";

// The connection set-up of the DNS helpers: COM, locator, namespace, blanket.
std::shared_ptr<WbemServices> connectWmi()
{
    // Each step returns null at its first failure, so a fault at the locator or at ConnectServer
    // leaves the caller with no services, which faults() relies on.
    std::shared_ptr<WbemLocator> locator;
    if (FAILED(CreateWbemLocator(&locator)))
        return nullptr;
    std::shared_ptr<WbemServices> services;
    if (FAILED(locator->ConnectServer(QStringLiteral("ROOT\\CIMV2"), QString(), QString(), QString(), 0, QString(),
                                      &services)))
        return nullptr;
    if (FAILED(CoSetProxyBlanket(services.get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                                 RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE)))
        return nullptr;
    return services;
}

// Runs kQuery and collects the __RELPATH of each adapter the enumerator returns, in enumeration
// order; a failed query gives an empty list.
QStringList relPaths(const std::shared_ptr<WbemServices> &services)
{
    QStringList out;
    std::shared_ptr<WbemEnumerator> e;
    if (FAILED(services->ExecQuery(QStringLiteral("WQL"), QLatin1String(kQuery),
                                   WBEM_FLAG_RETURN_IMMEDIATELY | WBEM_FLAG_FORWARD_ONLY, &e)))
        return out;
    for (;;) {
        WbemObjectPtr o;
        ULONG n = 0;
        e->Next(WBEM_INFINITE, 1, &o, &n);
        // Next is asked for one object at a time and a count of zero ends the loop; its return
        // code is not looked at.
        if (!n)
            break;
        QVariant v;
        o->Get(QStringLiteral("__RELPATH"), &v);
        out << v.toString();
    }
    return out;
}

// Goes through the steps of a WMI method call: the class object, the input signature of
// SetDNSServerSearchOrder, an instance of it holding the servers, and ExecMethod on the adapter's
// path. Any failed step gives 9999, which differs from every ReturnValue the tests expect (0, 70,
// 84, 91); otherwise ReturnValue is returned as an unsigned number.
uint setDns(const std::shared_ptr<WbemServices> &services, const QString &path, const QVariant &servers)
{
    WbemObjectPtr cls, inDef, in, out;
    if (FAILED(services->GetObject(QStringLiteral("Win32_NetworkAdapterConfiguration"), 0, &cls))
        || FAILED(cls->GetMethod(QStringLiteral("SetDNSServerSearchOrder"), &inDef, nullptr))
        || FAILED(inDef->SpawnInstance(&in)) || FAILED(in->Put(QStringLiteral("DNSServerSearchOrder"), servers))
        || FAILED(services->ExecMethod(path, QStringLiteral("SetDNSServerSearchOrder"), 0, in, &out)))
        return 9999;
    QVariant rv;
    out->Get(QStringLiteral("ReturnValue"), &rv);
    return rv.toUInt();
}

} // namespace

// Each slot that touches adapters builds a TempMachine first; the adapter at Index=0 is already
// there, and addAdapter appends after it.
class TestWmi : public QObject {
    Q_OBJECT

private slots:
    void apartments();
    void defaultMachine();
    void onlyTheKnownQuery_data();
    void onlyTheKnownQuery();
    void adaptersAndProperties();
    void setDnsServerSearchOrder();
    void faults_data();
    void faults();
    void hostNameAndAddress();
    void aDamagedStoreIsNoMachineWithoutAdapters();
};

void TestWmi::apartments()
{
    // The application's thread is a single-threaded apartment from the start.
    QCOMPARE(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    // A second apartment-threaded call on this thread answers S_FALSE and still counts, so the
    // CoUninitialize below balances it.
    QCOMPARE(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
    CoUninitialize();
    std::shared_ptr<WbemLocator> locator;
    // With COM already set up on this thread, a locator can be created straight away.
    QCOMPARE(CreateWbemLocator(&locator), S_OK);

    // A worker thread starts without COM.
    QList<HRESULT> results;
    // A worker thread starts without COM; the expected results show that only calls answering S_OK
    // or S_FALSE count, so two CoUninitialize calls undo both and the last locator fails again,
    // while the RPC_E_CHANGED_MODE call adds nothing to undo.
    QThread *t = QThread::create([&results] {
        std::shared_ptr<WbemLocator> l;
        results << CreateWbemLocator(&l);
        results << CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        results << CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        results << CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        results << CreateWbemLocator(&l);
        CoUninitialize();
        CoUninitialize();
        results << CreateWbemLocator(&l);
    });
    t->start();
    // results is captured by reference, so the thread must have finished before it is compared;
    // the wait is bounded at ten seconds.
    QVERIFY(t->wait(10000));
    delete t;
    QCOMPARE(results, (QList<HRESULT>{CO_E_NOTINITIALIZED, S_OK, S_FALSE, RPC_E_CHANGED_MODE, S_OK,
                                      CO_E_NOTINITIALIZED}));
}

void TestWmi::defaultMachine()
{
    TempMachine m;
    auto services = connectWmi();
    QVERIFY(services);
    QCOMPARE(relPaths(services), QStringList{"Win32_NetworkAdapterConfiguration.Index=0"});
    WbemObjectPtr o;
    QCOMPARE(services->GetObject(QStringLiteral("Win32_NetworkAdapterConfiguration.Index=0"), 0, &o), WBEM_S_NO_ERROR);
    QVariant v;
    QCOMPARE(o->Get(QStringLiteral("DNSServerSearchOrder"), &v), WBEM_S_NO_ERROR);
    QVERIFY(v.isNull());   // DNS from DHCP
    QCOMPARE(o->Get(QStringLiteral("IPAddress"), &v), WBEM_S_NO_ERROR);
    QCOMPARE(v.toStringList(), QStringList{"192.0.2.10"});
    QCOMPARE(Wmi::hostAddress(), QStringLiteral("192.0.2.10"));
}

void TestWmi::onlyTheKnownQuery_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("query");
    QTest::addColumn<HRESULT>("result");
    // Language names are compared without regard to case and queries exactly; a wrong query gives
    // WBEM_E_INVALID_QUERY and a wrong language WBEM_E_INVALID_QUERY_TYPE.
    QTest::newRow("the query") << "WQL" << kQuery << WBEM_S_NO_ERROR;
    QTest::newRow("lower-case language") << "wql" << kQuery << WBEM_S_NO_ERROR;
    QTest::newRow("all adapters") << "WQL" << "SELECT * FROM Win32_NetworkAdapterConfiguration" << WBEM_E_INVALID_QUERY;
    QTest::newRow("other class") << "WQL" << "SELECT * FROM Win32_Process" << WBEM_E_INVALID_QUERY;
    QTest::newRow("spacing") << "WQL" << "SELECT * FROM Win32_NetworkAdapterConfiguration WHERE IPEnabled=True"
                             << WBEM_E_INVALID_QUERY;
    QTest::newRow("other language") << "SQL" << kQuery << WBEM_E_INVALID_QUERY_TYPE;
}

void TestWmi::onlyTheKnownQuery()
{
    QFETCH(QString, language);
    QFETCH(QString, query);
    QFETCH(HRESULT, result);
    TempMachine m;
    auto services = connectWmi();
    QVERIFY(services);
    std::shared_ptr<WbemEnumerator> e;
    QCOMPARE(services->ExecQuery(language, query, 48, &e), result);
    // An enumerator is handed out only when the query succeeds.
    QCOMPARE(bool(e), result == WBEM_S_NO_ERROR);
    std::shared_ptr<WbemServices> other;
    std::shared_ptr<WbemLocator> locator;
    CreateWbemLocator(&locator);
    // ConnectServer refuses ROOT\DEFAULT; the helpers connect to ROOT\CIMV2.
    QCOMPARE(locator->ConnectServer(QStringLiteral("ROOT\\DEFAULT"), {}, {}, {}, 0, {}, &other), WBEM_E_INVALID_NAMESPACE);
}

void TestWmi::adaptersAndProperties()
{
    TempMachine m;
    // addAdapter returns the new adapter's index, here 1 and 2 after the built-in 0. Off, added
    // with false as its fifth argument, is left out of the query, which asks for IPEnabled = True,
    // while Wi-Fi, given true there, reports IPEnabled true.
    const int second = Wmi::addAdapter(QStringLiteral("{22222222-2222-2222-2222-222222222222}"), QStringLiteral("Wi-Fi"),
                                       {"198.51.100.7", "198.51.100.8"}, false, true, QStringLiteral("8.8.8.8,8.8.4.4"));
    const int off = Wmi::addAdapter(QStringLiteral("{33333333-3333-3333-3333-333333333333}"), QStringLiteral("Off"),
                                    {"203.0.113.1"}, false, false);
    QCOMPARE(second, 1);
    QCOMPARE(off, 2);
    auto services = connectWmi();
    QCOMPARE(relPaths(services), (QStringList{"Win32_NetworkAdapterConfiguration.Index=0",
                                              "Win32_NetworkAdapterConfiguration.Index=1"}));
    WbemObjectPtr o;
    QCOMPARE(services->GetObject(QStringLiteral("Win32_NetworkAdapterConfiguration.Index=1"), 0, &o), WBEM_S_NO_ERROR);
    QVariant v;
    o->Get(QStringLiteral("IPAddress"), &v);
    QCOMPARE(v.toStringList(), (QStringList{"198.51.100.7", "198.51.100.8"}));
    o->Get(QStringLiteral("DNSServerSearchOrder"), &v);
    // The comma-separated DNS string passed to addAdapter comes back as a list of two servers.
    QCOMPARE(v.toStringList(), (QStringList{"8.8.8.8", "8.8.4.4"}));
    o->Get(QStringLiteral("SettingID"), &v);
    QCOMPARE(v.toString(), QStringLiteral("{22222222-2222-2222-2222-222222222222}"));
    o->Get(QStringLiteral("IPEnabled"), &v);
    QCOMPARE(v, QVariant(true));
    // An unknown property, an index past the last adapter and an unknown class each give their own
    // error.
    QCOMPARE(o->Get(QStringLiteral("NoSuchProperty"), &v), WBEM_E_NOT_FOUND);
    QCOMPARE(services->GetObject(QStringLiteral("Win32_NetworkAdapterConfiguration.Index=9"), 0, &o), WBEM_E_NOT_FOUND);
    QCOMPARE(services->GetObject(QStringLiteral("Win32_Nothing"), 0, &o), WBEM_E_INVALID_OBJECT_PATH);
}

void TestWmi::setDnsServerSearchOrder()
{
    TempMachine m;
    Wmi::addAdapter(QStringLiteral("{22222222-2222-2222-2222-222222222222}"), QStringLiteral("Second"), {"198.51.100.7"},
                    false);
    Wmi::addAdapter(QStringLiteral("{33333333-3333-3333-3333-333333333333}"), QStringLiteral("Off"), {"203.0.113.1"},
                    false, false);
    auto services = connectWmi();
    const QString first = QStringLiteral("Win32_NetworkAdapterConfiguration.Index=0");
    // The interface key of adapter 0 is found through its SettingID; its NameServer value is read
    // in the 64-bit view.
    const QString itf0 = Wmi::interfaceKey(Wmi::adapters().at(0).settingId);

    // An empty secondary is passed along and dropped.
    QCOMPARE(setDns(services, first, QStringList{"8.8.8.8", ""}), 0u);
    QCOMPARE(Registry::value(itf0, QStringLiteral("NameServer"), Registry::View64).toString(), QStringLiteral("8.8.8.8"));
    QCOMPARE(setDns(services, QStringLiteral("Win32_NetworkAdapterConfiguration.Index=1"),
                    QStringList{"1.1.1.1", "1.0.0.1"}),
             0u);
    QCOMPARE(Wmi::adapters().at(1).dnsServers, (QStringList{"1.1.1.1", "1.0.0.1"}));
    // By this point exactly the two accepted calls have left a line in the journal.
    QVERIFY(SystemRoot::journalLines().filter(QStringLiteral("SetDNSServerSearchOrder")).size() == 2);

    // Refusals leave the servers as they were.
    QCOMPARE(setDns(services, first, QStringList{"8.8.8.8", "not-an-ip"}), 70u);
    // Index=2 is the adapter added with false as its last argument and is expected to answer 84,
    // while an entry that is not an IP address gives 70.
    QCOMPARE(setDns(services, QStringLiteral("Win32_NetworkAdapterConfiguration.Index=2"), QStringList{"8.8.8.8"}), 84u);
    // Neither refusal changed what was stored for adapter 0.
    QCOMPARE(Registry::value(itf0, QStringLiteral("NameServer"), Registry::View64).toString(), QStringLiteral("8.8.8.8"));

    // A null list goes back to DHCP-supplied servers.
    QCOMPARE(setDns(services, first, QVariant()), 0u);
    // Reading the object back shows the null list again, as on a fresh machine.
    WbemObjectPtr o;
    services->GetObject(first, 0, &o);
    QVariant v;
    o->Get(QStringLiteral("DNSServerSearchOrder"), &v);
    QVERIFY(v.isNull());

    WbemObjectPtr outSig;
    // Only SetDNSServerSearchOrder is served; another method name gives WBEM_E_INVALID_METHOD.
    QCOMPARE(services->ExecMethod(first, QStringLiteral("EnableStatic"), 0, nullptr, &outSig), WBEM_E_INVALID_METHOD);
    WbemObjectPtr cls, inDef, in;
    services->GetObject(QStringLiteral("Win32_NetworkAdapterConfiguration"), 0, &cls);
    cls->GetMethod(QStringLiteral("SetDNSServerSearchOrder"), &inDef, nullptr);
    inDef->SpawnInstance(&in);
    // The input parameter takes a list: an int is a type mismatch, and a parameter name the method
    // lacks is not found.
    QCOMPARE(in->Put(QStringLiteral("DNSServerSearchOrder"), 5), WBEM_E_TYPE_MISMATCH);
    QCOMPARE(in->Put(QStringLiteral("Nope"), QStringList()), WBEM_E_NOT_FOUND);
}

void TestWmi::faults_data()
{
    QTest::addColumn<QString>("fault");
    // Each row names the fault point handed to SystemRoot::setFault; faults() then follows the
    // calls up to the point that fault affects.
    QTest::newRow("locator") << "CoCreateInstance.WbemLocator";
    QTest::newRow("connect") << "WbemConnectServer";
    QTest::newRow("query") << "WbemExecQuery";
    QTest::newRow("relpath") << "WbemGet.__RELPATH";
    QTest::newRow("address") << "WbemGet.IPAddress";
    QTest::newRow("setting id") << "WbemGet.SettingID";
    QTest::newRow("get object") << "WbemGetObject";
    QTest::newRow("all refuse") << "SetDNSServerSearchOrder";
    QTest::newRow("one refuses") << "SetDNSServerSearchOrder.0";
}

void TestWmi::faults()
{
    QFETCH(QString, fault);
    TempMachine m;
    Wmi::addAdapter(QStringLiteral("{22222222-2222-2222-2222-222222222222}"), QStringLiteral("Second"), {"198.51.100.7"},
                    false);
    SystemRoot::setFault(fault);
    auto services = connectWmi();
    // Only these two faults stop connectWmi; every other row expects a working services object.
    if (fault == QLatin1String("CoCreateInstance.WbemLocator") || fault == QLatin1String("WbemConnectServer")) {
        QVERIFY(!services);
        return;
    }
    QVERIFY(services);
    WbemObjectPtr o;
    const HRESULT got = services->GetObject(QStringLiteral("Win32_NetworkAdapterConfiguration.Index=0"), 0, &o);
    if (fault == QLatin1String("WbemGetObject")) {
        QVERIFY(FAILED(got));
        return;
    }
    QVERIFY(SUCCEEDED(got));
    // A query fault leaves GetObject working but makes relPaths come back empty.
    if (fault == QLatin1String("WbemExecQuery")) {
        QVERIFY(relPaths(services).isEmpty());
        return;
    }
    // fault.mid(8) drops the eight characters of "WbemGet." to get the property name; only that
    // property fails, and Index stays readable.
    if (fault.startsWith(QLatin1String("WbemGet."))) {
        QVariant v;
        QCOMPARE(o->Get(fault.mid(8), &v), WBEM_E_FAILED);
        QCOMPARE(o->Get(QStringLiteral("Index"), &v), WBEM_S_NO_ERROR);
        return;
    }
    // Adapter 0 refuses with 91 in both rows; with the suffix .0 only adapter 0 refuses, so
    // adapter 1 answers 0, while the plain fault makes it refuse too.
    const uint expectSecond = fault == QLatin1String("SetDNSServerSearchOrder") ? 91u : 0u;
    QCOMPARE(setDns(services, QStringLiteral("Win32_NetworkAdapterConfiguration.Index=0"), QStringList{"8.8.8.8"}), 91u);
    QCOMPARE(setDns(services, QStringLiteral("Win32_NetworkAdapterConfiguration.Index=1"), QStringList{"8.8.8.8"}),
             expectSecond);
    // The refused call left adapter 0 with no DNS servers.
    QVERIFY(Wmi::adapters().at(0).dnsServers.isEmpty());
}

void TestWmi::hostNameAndAddress()
{
    TempMachine m;
    char name[260] = {};
    // The Winsock calls fail until WSAStartup has succeeded.
    QCOMPARE(platform::gethostname(name, 260), SOCKET_ERROR);   // before WSAStartup
    WSADATA data;
    QCOMPARE(WSAStartup(MAKEWORD(2, 2), &data), 0);
    QCOMPARE(platform::gethostname(name, 260), 0);
    // By default the host name is the machine's computer name, and looking it up gives adapter 0's
    // address.
    QCOMPARE(QString::fromLocal8Bit(name), SystemRoot::computerName());
    hostent *h = platform::gethostbyname(name);
    QVERIFY(h);
    // h_addr_list[0] holds the four address bytes, read as an in_addr for inet_ntoa.
    QCOMPARE(QString::fromLatin1(inet_ntoa(*reinterpret_cast<in_addr *>(h->h_addr_list[0]))), QStringLiteral("192.0.2.10"));
    QVERIFY(!platform::gethostbyname("www.example.com"));   // never the real resolver

    // The machine values Network/HostName and Network/HostAddress override both answers.
    SystemRoot::setMachineValue(QStringLiteral("Network/HostName"), QStringLiteral("box"));
    SystemRoot::setMachineValue(QStringLiteral("Network/HostAddress"), QStringLiteral("198.51.100.99"));
    QCOMPARE(platform::gethostname(name, 260), 0);
    QCOMPARE(QByteArray(name), QByteArray("box"));
    // A buffer of 3 cannot hold "box" and its terminating zero, so the call fails.
    QCOMPARE(platform::gethostname(name, 3), SOCKET_ERROR);
    // Name lookups ignore case.
    h = platform::gethostbyname("BOX");
    QVERIFY(h);
    QCOMPARE(QString::fromLatin1(inet_ntoa(*reinterpret_cast<in_addr *>(h->h_addr_list[0]))), QStringLiteral("198.51.100.99"));

    SystemRoot::setFault(QStringLiteral("gethostbyname"));
    QVERIFY(!platform::gethostbyname("box"));
    SystemRoot::setFault(QStringLiteral("WSAStartup"));
    // A failed WSAStartup does not count: one WSACleanup balances the earlier success, and a
    // second finds nothing left to clean up.
    QCOMPARE(WSAStartup(MAKEWORD(2, 2), &data), WSASYSNOTREADY);
    QCOMPARE(WSACleanup(), 0);
    QCOMPARE(WSACleanup(), SOCKET_ERROR);
}

// A list of adapters that cannot be read fails the query; it is not an empty list, and no
// adapter is added over adapter 0000.
void TestWmi::aDamagedStoreIsNoMachineWithoutAdapters()
{
    TempMachine m;
    QVERIFY(m.ok);
    // The store is closed before its file is truncated and filled with 8192 'Z' bytes, so the
    // calls below meet the damaged file.
    Registry::closeStore();
    QFile db(m.root() + QStringLiteral("/registry.db"));
    QVERIFY(db.open(QIODevice::WriteOnly | QIODevice::Truncate) && db.write(QByteArray(8192, 'Z')) == 8192);
    db.close();
    const std::shared_ptr<WbemServices> services = connectWmi();
    // Connecting still works; it is the adapter query that fails, with WBEM_E_FAILED rather than
    // an empty result, and addAdapter refuses with -1.
    QVERIFY(services);
    std::shared_ptr<WbemEnumerator> e;
    QCOMPARE(services->ExecQuery(QStringLiteral("WQL"), QLatin1String(kQuery),
                                 WBEM_FLAG_RETURN_IMMEDIATELY | WBEM_FLAG_FORWARD_ONLY, &e),
             WBEM_E_FAILED);
    QCOMPARE(Wmi::addAdapter(QStringLiteral("{44444444-4444-4444-4444-444444444444}"), QStringLiteral("New"),
                             {QStringLiteral("10.0.0.9")}, false),
             -1);
    // The store is closed again before TempMachine goes out of scope.
    Registry::closeStore();
}

QTEST_GUILESS_MAIN(TestWmi)
#include "tst_wmi.moc"
