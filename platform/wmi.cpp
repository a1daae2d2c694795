/*
 * Emulates the COM, WMI and Winsock calls a program uses to list network adapters, set their DNS
 * servers and look up its own host name, all backed by registry data in the 64-bit view.
 * readAdapters turns the adapter class key and each adapter's Tcpip interface key into
 * AdapterData; ExecQuery and GetObject wrap those as WbemObject instances through adapterObject,
 * and ExecMethod writes a new NameServer list back. The calls need an order: an apartment on the
 * thread, then CreateWbemLocator, ConnectServer to ROOT\CIMV2 and the queries; the host-name calls
 * need a prior WSAStartup. Named fault switches make single steps fail.
 */
#include "platform/wmi.h"

#include "platform/systemroot.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstring>

namespace platform {

namespace {

const char kAdapterList[] = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Class\\"
                            "{4D36E972-E325-11CE-BFC1-08002BE10318}";
const char kInterfaces[] = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Tcpip\\"
                           "Parameters\\Interfaces\\";
const char kClass[] = "Win32_NetworkAdapterConfiguration";
const char kQuery[] = "SELECT * FROM Win32_NetworkAdapterConfiguration WHERE IPEnabled = True";
const char kSetDns[] = "SetDNSServerSearchOrder";

// Every registry read and write in this file uses this one view.
constexpr Registry::View kView = Registry::View64;

bool fault(const QString &name)
{
    return SystemRoot::fault(name);
}

// ---------------------------------------------------------------------------------------------
// COM apartments

enum Apartment { NoApartment, SingleThreaded, MultiThreaded };

struct ComState {
    Apartment model = NoApartment;
    int count = 0;
    bool checkedGui = false;
};

// Per-thread apartment state. On first use on the application's main thread it starts as a
// single-threaded apartment with count 1, so there CoInitializeEx with COINIT_MULTITHREADED
// answers RPC_E_CHANGED_MODE and the apartment-threaded form answers S_FALSE.
ComState &comState()
{
    thread_local ComState s;
    if (!s.checkedGui) {
        s.checkedGui = true;
        // Qt's GUI thread lives in a single-threaded apartment on Windows.
        if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread()) {
            s.model = SingleThreaded;
            s.count = 1;
        }
    }
    return s;
}

// ---------------------------------------------------------------------------------------------
// Adapters in the registry

struct AdapterData {
    int index = 0;
    QString settingId;
    QString description;
    bool ipEnabled = false;
    bool dhcp = false;
    QStringList ip;
    QStringList dns;
};

QStringList splitServers(const QString &s)
{
    QStringList out;
    for (const QString &p : s.split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts))
        out << p;
    return out;
}

// The adapters in the registry. A list that cannot be read (a damaged store) sets *ok false:
// it is not a machine without adapters.
QList<AdapterData> readAdapters(bool *ok = nullptr)
{
    // Keyed by index so that values() comes back in ascending index order, which hostAddress,
    // Wmi::adapters and the query enumeration inherit.
    QMap<int, AdapterData> byIndex;
    const QString list = QLatin1String(kAdapterList);
    LONG error = ERROR_SUCCESS;
    const QStringList subs = Registry::subKeys(list, kView, &error);
    // A missing list key counts as readable and gives an empty list with *ok true; any other error
    // sets *ok false.
    if (ok)
        *ok = error == ERROR_SUCCESS || error == LONG(ERROR_FILE_NOT_FOUND);
    for (const QString &sub : subs) {
        bool ok = false;
        const int index = sub.toInt(&ok, 10);
        // Only four-character decimal subkey names such as "0007" are adapters; other subkeys are
        // skipped, and so is a name that parses negative.
        if (!ok || sub.size() != 4 || index < 0)
            continue;
        const QString key = list + QLatin1Char('\\') + sub;
        AdapterData a;
        a.index = index;
        a.settingId = Registry::value(key, QStringLiteral("NetCfgInstanceId"), kView).toString();
        // An entry without NetCfgInstanceId has no interface key to read and is skipped.
        if (a.settingId.isEmpty())
            continue;
        a.description = Registry::value(key, QStringLiteral("DriverDesc"), kView).toString();
        const QString itf = Wmi::interfaceKey(a.settingId);
        const bool hasItf = Registry::keyExists(itf, kView);
        const QVariant enabled = Registry::value(key, QStringLiteral("IPEnabled"), kView);
        // An explicit IPEnabled value decides; without one, an adapter counts as IP-enabled
        // exactly when its Tcpip interface key exists.
        a.ipEnabled = enabled.isNull() ? hasItf : enabled.toUInt() != 0;
        if (hasItf) {
            a.dhcp = Registry::value(itf, QStringLiteral("EnableDHCP"), kView).toUInt() != 0;
            // A DHCP adapter reports only DhcpIPAddress; a static one reports IPAddress, which may
            // be a multi-string or a single comma- or blank-separated string.
            if (a.dhcp) {
                const QString d = Registry::value(itf, QStringLiteral("DhcpIPAddress"), kView).toString();
                if (!d.isEmpty())
                    a.ip << d;
            } else {
                const QVariant v = Registry::value(itf, QStringLiteral("IPAddress"), kView);
                const QStringList l = v.type() == QVariant::StringList ? v.toStringList()
                                                                        : splitServers(v.toString());
                for (const QString &s : l) {
                    if (!s.isEmpty())
                        a.ip << s;
                }
            }
            // NameServer is read in either mode as one separated string, the form ExecMethod
            // writes.
            a.dns = splitServers(Registry::value(itf, QStringLiteral("NameServer"), kView).toString());
        }
        byIndex.insert(index, a);
    }
    return byIndex.values();
}

QString relPath(int index)
{
    // Index 3 gives "Win32_NetworkAdapterConfiguration.Index=3", which indexFromPath parses back
    // to 3.
    return QStringLiteral("%1.Index=%2").arg(QLatin1String(kClass)).arg(index);
}

// "Win32_NetworkAdapterConfiguration.Index=3" -> 3; -1 when not such a path.
int indexFromPath(const QString &path)
{
    // Blanks around the dot and the equals sign are allowed and the class and key names ignore
    // case; the index must be plain digits.
    static const QRegularExpression re(QStringLiteral("^\\s*Win32_NetworkAdapterConfiguration\\s*\\.\\s*"
                                                      "Index\\s*=\\s*(\\d+)\\s*$"),
                                       QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(path);
    if (!m.hasMatch())
        return -1;
    bool ok = false;
    const int i = m.captured(1).toInt(&ok);
    // Digits that overflow int make toInt fail, which also gives -1.
    return ok ? i : -1;
}

WbemObjectPtr adapterObject(const AdapterData &a)
{
    auto o = std::make_shared<WbemObject>();
    o->className = QLatin1String(kClass);
    QVariantMap &p = o->properties;
    p.insert(QStringLiteral("__CLASS"), QLatin1String(kClass));
    p.insert(QStringLiteral("__RELPATH"), relPath(a.index));
    p.insert(QStringLiteral("__PATH"), QStringLiteral("\\\\%1\\root\\cimv2:%2")
                                           .arg(SystemRoot::computerName(), relPath(a.index)));
    p.insert(QStringLiteral("Index"), uint(a.index));
    p.insert(QStringLiteral("SettingID"), a.settingId);
    p.insert(QStringLiteral("Description"), a.description);
    // Index padded to eight digits: index 3 with description "LAN" gives "[00000003] LAN".
    p.insert(QStringLiteral("Caption"), QStringLiteral("[%1] %2").arg(a.index, 8, 10, QLatin1Char('0')).arg(a.description));
    p.insert(QStringLiteral("IPEnabled"), a.ipEnabled);
    p.insert(QStringLiteral("DHCPEnabled"), a.dhcp);
    // Empty address and server lists are stored as null variants rather than empty lists.
    p.insert(QStringLiteral("IPAddress"), a.ip.isEmpty() ? QVariant() : QVariant(a.ip));
    p.insert(QStringLiteral("DNSServerSearchOrder"), a.dns.isEmpty() ? QVariant() : QVariant(a.dns));
    p.insert(QStringLiteral("DNSHostName"), Wmi::hostName());
    // Two fault switches per property mark it unreadable, so Get on it fails while it still
    // appears in propertyNames: "WbemGet.IPAddress" for all adapters, "WbemGet.IPAddress.3" for
    // adapter 3 alone.
    for (auto it = p.constBegin(); it != p.constEnd(); ++it) {
        if (fault(QStringLiteral("WbemGet.") + it.key())
            || fault(QStringLiteral("WbemGet.%1.%2").arg(it.key()).arg(a.index)))
            o->unreadable << it.key();
    }
    return o;
}

bool isIPv4(const QString &s)
{
    static const QRegularExpression re(QStringLiteral("^(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$"));
    const QRegularExpressionMatch m = re.match(s);
    if (!m.hasMatch())
        return false;
    for (int i = 1; i <= 4; ++i) {
        if (m.captured(i).toInt() > 255)
            return false;
    }
    return true;
}

// Process-wide count of WSAStartup calls not yet matched by WSACleanup; the host-name calls fail
// while it is zero.
std::atomic<int> g_wsaCount{0};

} // namespace

// ---------------------------------------------------------------------------------------------
// COM

HRESULT CoInitializeEx(void *, DWORD coInit)
{
    // The first call on a thread picks the apartment; later calls with the same model only count
    // up and answer S_FALSE, while a different model answers RPC_E_CHANGED_MODE without touching
    // the count.
    ComState &s = comState();
    const Apartment want = (coInit & COINIT_APARTMENTTHREADED) ? SingleThreaded : MultiThreaded;
    if (s.model == NoApartment) {
        s.model = want;
        s.count = 1;
        return S_OK;
    }
    if (s.model != want)
        return RPC_E_CHANGED_MODE;
    ++s.count;
    return S_FALSE;
}

void CoUninitialize()
{
    ComState &s = comState();
    // Each call undoes one initialisation; at zero the thread has no apartment again. On the main
    // thread the preset count means one more CoUninitialize than CoInitializeEx is needed, and
    // calls at zero are ignored.
    if (s.count > 0 && --s.count == 0)
        s.model = NoApartment;
}

HRESULT CreateWbemLocator(std::shared_ptr<WbemLocator> *locator)
{
    if (!locator)
        return E_POINTER;
    // The out pointer is cleared first so every failure leaves it null.
    locator->reset();
    // Needs an apartment on the calling thread, from CoInitializeEx or the main thread's preset.
    if (comState().model == NoApartment)
        return CO_E_NOTINITIALIZED;
    if (fault(QStringLiteral("CoCreateInstance.WbemLocator")))
        return REGDB_E_CLASSNOTREG;
    *locator = std::make_shared<WbemLocator>();
    return S_OK;
}

HRESULT CoSetProxyBlanket(WbemServices *services, DWORD, DWORD, const wchar_t *, DWORD, DWORD,
                          void *, DWORD)
{
    // Only checks that a services object was passed; the authentication arguments are ignored.
    return services ? S_OK : E_INVALIDARG;
}

HRESULT WbemLocator::ConnectServer(const QString &nameSpace, const QString &, const QString &,
                                   const QString &, long, const QString &,
                                   std::shared_ptr<WbemServices> *services)
{
    if (!services)
        return WBEM_E_INVALID_PARAMETER;
    services->reset();
    if (fault(QStringLiteral("WbemConnectServer")))
        return WBEM_E_FAILED;
    // Only ROOT\CIMV2, in any case, is served; server, user, password and the other arguments are
    // ignored.
    if (nameSpace.compare(QLatin1String("ROOT\\CIMV2"), Qt::CaseInsensitive) != 0)
        return WBEM_E_INVALID_NAMESPACE;
    *services = std::make_shared<WbemServices>();
    return WBEM_S_NO_ERROR;
}

// ---------------------------------------------------------------------------------------------
// Objects

HRESULT WbemObject::Get(const QString &name, QVariant *value) const
{
    // An exact name match is tried first, then the first case-insensitive one, so "ipaddress"
    // finds "IPAddress".
    auto it = properties.constFind(name);
    if (it == properties.constEnd()) {
        for (auto i = properties.constBegin(); i != properties.constEnd(); ++i) {
            if (i.key().compare(name, Qt::CaseInsensitive) == 0) {
                it = i;
                break;
            }
        }
    }
    if (it == properties.constEnd())
        return WBEM_E_NOT_FOUND;
    // A property marked unreadable by adapterObject's fault switches is found but fails; a null
    // `value` only tests that the property can be read.
    if (unreadable.contains(it.key()))
        return WBEM_E_FAILED;
    if (value)
        *value = it.value();
    return WBEM_S_NO_ERROR;
}

HRESULT WbemObject::Put(const QString &name, const QVariant &value)
{
    // Class objects, method signatures included, refuse writes; values go into instances spawned
    // from them.
    if (isClass)
        return WBEM_E_INVALID_PARAMETER;
    QString key;
    // Only an existing property can be set, matched ignoring case and stored under its existing
    // spelling, so Put never adds a property.
    for (auto i = properties.constBegin(); i != properties.constEnd(); ++i) {
        if (i.key().compare(name, Qt::CaseInsensitive) == 0)
            key = i.key();
    }
    if (key.isEmpty())
        return WBEM_E_NOT_FOUND;
    // DNSServerSearchOrder accepts only null or a string list; a single QString is refused with
    // WBEM_E_TYPE_MISMATCH.
    if (key == QLatin1String("DNSServerSearchOrder") && !value.isNull()
        && value.userType() != QMetaType::QStringList)
        return WBEM_E_TYPE_MISMATCH;
    properties.insert(key, value);
    return WBEM_S_NO_ERROR;
}

HRESULT WbemObject::GetMethod(const QString &name, WbemObjectPtr *inSignature,
                              WbemObjectPtr *outSignature) const
{
    // Only the class object from GetObject knows a method, and only SetDNSServerSearchOrder; both
    // signatures are marked as classes so SpawnInstance can make instances of them.
    if (!isClass || name.compare(QLatin1String(kSetDns), Qt::CaseInsensitive) != 0)
        return WBEM_E_NOT_FOUND;
    if (inSignature) {
        auto in = std::make_shared<WbemObject>();
        in->className = QStringLiteral("__PARAMETERS");
        in->isClass = true;
        in->isSignature = true;
        in->methodOf = QLatin1String(kSetDns);
        in->properties.insert(QStringLiteral("DNSServerSearchOrder"), QVariant());
        *inSignature = in;
    }
    if (outSignature) {
        auto out = std::make_shared<WbemObject>();
        out->className = QStringLiteral("__PARAMETERS");
        out->isClass = true;
        out->isSignature = true;
        out->methodOf = QLatin1String(kSetDns);
        out->properties.insert(QStringLiteral("ReturnValue"), QVariant());
        *outSignature = out;
    }
    return WBEM_S_NO_ERROR;
}

HRESULT WbemObject::SpawnInstance(WbemObjectPtr *instance) const
{
    if (!instance)
        return WBEM_E_INVALID_PARAMETER;
    if (!isClass)
        return WBEM_E_INVALID_PARAMETER;
    // The instance copies the class, keeping properties whose names start with "__" and clearing
    // every other value to null, so a spawned in-parameter object starts with DNSServerSearchOrder
    // null.
    auto o = std::make_shared<WbemObject>(*this);
    o->isClass = false;
    for (auto it = o->properties.begin(); it != o->properties.end(); ++it) {
        if (!it.key().startsWith(QLatin1String("__")))
            it.value() = QVariant();
    }
    *instance = o;
    return WBEM_S_NO_ERROR;
}

QStringList WbemObject::propertyNames() const
{
    return properties.keys();
}

HRESULT WbemEnumerator::Next(long, ULONG count, WbemObjectPtr *object, ULONG *returned)
{
    // Only one object per call is supported; the timeout argument is ignored.
    if (count != 1 || !object || !returned)
        return WBEM_E_INVALID_PARAMETER;
    object->reset();
    // At the end the object is null, *returned is 0 and the answer is WBEM_S_FALSE; `position`
    // only grows, so the enumerator cannot be rewound.
    if (position >= objects.size()) {
        *returned = 0;
        return WBEM_S_FALSE;
    }
    *object = objects[position++];
    *returned = 1;
    return WBEM_S_NO_ERROR;
}

// ---------------------------------------------------------------------------------------------
// Services

HRESULT WbemServices::ExecQuery(const QString &language, const QString &query, long,
                                std::shared_ptr<WbemEnumerator> *result)
{
    if (!result)
        return WBEM_E_INVALID_PARAMETER;
    result->reset();
    if (fault(QStringLiteral("WbemExecQuery")))
        return WBEM_E_FAILED;
    if (language.compare(QLatin1String("WQL"), Qt::CaseInsensitive) != 0)
        return WBEM_E_INVALID_QUERY_TYPE;
    // The query must equal kQuery character for character, including case and spacing; only the
    // language name ignores case.
    if (query != QLatin1String(kQuery))
        return WBEM_E_INVALID_QUERY;
    auto e = std::make_shared<WbemEnumerator>();
    bool ok = false;
    const QList<AdapterData> adapters = readAdapters(&ok);
    // An unreadable adapter list fails the query rather than giving an empty enumeration.
    if (!ok)
        return WBEM_E_FAILED;
    for (const AdapterData &a : adapters) {
        // Adapters that are not IP-enabled are left out, as the query's WHERE clause asks.
        if (a.ipEnabled)
            e->objects.append(adapterObject(a));
    }
    *result = e;
    return WBEM_S_NO_ERROR;
}

HRESULT WbemServices::GetObject(const QString &path, long, WbemObjectPtr *object)
{
    if (!object)
        return WBEM_E_INVALID_PARAMETER;
    object->reset();
    if (fault(QStringLiteral("WbemGetObject")))
        return WBEM_E_NOT_FOUND;
    // The bare class name gives the class object with only __CLASS, the starting point for
    // GetMethod and SpawnInstance.
    if (path.trimmed().compare(QLatin1String(kClass), Qt::CaseInsensitive) == 0) {
        auto c = std::make_shared<WbemObject>();
        c->className = QLatin1String(kClass);
        c->isClass = true;
        c->properties.insert(QStringLiteral("__CLASS"), QLatin1String(kClass));
        *object = c;
        return WBEM_S_NO_ERROR;
    }
    const int index = indexFromPath(path);
    if (index < 0)
        return WBEM_E_INVALID_OBJECT_PATH;
    // Read without the ok flag, so an unreadable adapter list ends in WBEM_E_NOT_FOUND.
    for (const AdapterData &a : readAdapters()) {
        if (a.index == index) {
            *object = adapterObject(a);
            return WBEM_S_NO_ERROR;
        }
    }
    return WBEM_E_NOT_FOUND;
}

HRESULT WbemServices::ExecMethod(const QString &objectPath, const QString &method, long,
                                 const WbemObjectPtr &inParams, WbemObjectPtr *outParams)
{
    if (outParams)
        outParams->reset();
    const int index = indexFromPath(objectPath);
    if (index < 0)
        return WBEM_E_INVALID_OBJECT_PATH;
    if (method.compare(QLatin1String(kSetDns), Qt::CaseInsensitive) != 0)
        return WBEM_E_INVALID_METHOD;
    AdapterData adapter;
    bool found = false;
    // The last adapter with the index wins; readAdapters yields at most one per index.
    for (const AdapterData &a : readAdapters()) {
        if (a.index == index) {
            adapter = a;
            found = true;
        }
    }
    if (!found)
        return WBEM_E_NOT_FOUND;

    QStringList servers;
    if (inParams) {
        QVariant v;
        // A missing, unreadable or null DNSServerSearchOrder leaves the list empty, which clears
        // the adapter's servers when written.
        if (inParams->Get(QStringLiteral("DNSServerSearchOrder"), &v) == WBEM_S_NO_ERROR && !v.isNull())
            servers = v.toStringList();
    }
    uint ret = 0;
    QStringList kept;
    for (const QString &s : qAsConst(servers)) {
        if (s.trimmed().isEmpty())
            continue;
        if (!isIPv4(s.trimmed()))
            ret = 70;
        kept << s.trimmed();
    }
    // Later checks override earlier ones: an adapter that is not IP-enabled gives 84 even with bad
    // addresses, and the fault switch, for all adapters or one index, gives 91 only for an enabled
    // adapter.
    if (!adapter.ipEnabled)
        ret = 84;
    else if (fault(QLatin1String(kSetDns)) || fault(QLatin1String(kSetDns) + QLatin1Char('.') + QString::number(index)))
        ret = 91;
    // The registry is written only when every check passed; a failed write gives 65, a successful
    // one is journalled with the setting ID and the joined list.
    if (ret == 0) {
        const LONG rc = Registry::setValue(Wmi::interfaceKey(adapter.settingId), QStringLiteral("NameServer"),
                                           kept.join(QLatin1Char(',')), kView);
        if (rc != ERROR_SUCCESS)
            ret = 65;
        else
            SystemRoot::journal(QLatin1String(kSetDns), {adapter.settingId, kept.join(QLatin1Char(','))});
    }
    if (outParams) {
        auto out = std::make_shared<WbemObject>();
        out->className = QStringLiteral("__PARAMETERS");
        out->properties.insert(QStringLiteral("ReturnValue"), ret);
        *outParams = out;
    }
    // Once path, method and adapter are valid the call itself succeeds; the outcome is only in the
    // ReturnValue of the out parameters.
    return WBEM_S_NO_ERROR;
}

// ---------------------------------------------------------------------------------------------
// Sockets

int WSAStartup(WORD versionRequested, WSADATA *data)
{
    if (fault(QStringLiteral("WSAStartup")))
        return WSASYSNOTREADY;
    if (!data)
        return 10014;   // WSAEFAULT
    std::memset(data, 0, sizeof *data);
    // The granted version is capped at 2.2 by comparing the WORD values; a lower request such as
    // MAKEWORD(1, 1) is granted as asked.
    data->wVersion = versionRequested > MAKEWORD(2, 2) ? MAKEWORD(2, 2) : versionRequested;
    data->wHighVersion = MAKEWORD(2, 2);
    std::strcpy(data->szDescription, "WinSock 2.0");
    std::strcpy(data->szSystemStatus, "Running");
    // Each successful start counts once and needs its own WSACleanup.
    ++g_wsaCount;
    return 0;
}

int WSACleanup()
{
    int c = g_wsaCount.load();
    // Decrements only while the count is positive; compare_exchange_weak reloads `c` on failure,
    // so concurrent calls each take exactly one. A call at zero answers SOCKET_ERROR.
    while (c > 0 && !g_wsaCount.compare_exchange_weak(c, c - 1)) {
    }
    return c > 0 ? 0 : SOCKET_ERROR;
}

int gethostname(char *name, int length)
{
    if (g_wsaCount.load() <= 0 || fault(QStringLiteral("gethostname")) || !name)
        return SOCKET_ERROR;
    const QByteArray n = Wmi::hostName().toLocal8Bit();
    // The buffer must also hold the terminating zero: a host name of 5 bytes needs a length of at
    // least 6.
    if (length < n.size() + 1)
        return SOCKET_ERROR;
    std::memcpy(name, n.constData(), std::size_t(n.size()) + 1);
    return 0;
}

::hostent *gethostbyname(const char *name)
{
    struct Entry {
        ::hostent h;
        char name[261];
        char *aliases[1];
        char *addrs[2];
        in_addr addr;
    };
    // One entry per thread: the returned pointer stays valid until the next call on the same
    // thread overwrites it.
    thread_local Entry e;
    if (g_wsaCount.load() <= 0 || !name || fault(QStringLiteral("gethostbyname")))
        return nullptr;
    const QString n = QString::fromLocal8Bit(name);
    QString address;
    if (n.compare(Wmi::hostName(), Qt::CaseInsensitive) == 0)
        address = Wmi::hostAddress();
    else if (n.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        address = QStringLiteral("127.0.0.1");
    if (address.isEmpty() || address == QLatin1String("0.0.0.0"))
        return nullptr;
    if (inet_pton(AF_INET, address.toLatin1().constData(), &e.addr) != 1)
        return nullptr;
    // The name is cut to 260 bytes so it and its terminating zero fit the 261-byte buffer.
    const QByteArray hn = n.toLocal8Bit().left(260);
    std::memcpy(e.name, hn.constData(), std::size_t(hn.size()));
    e.name[hn.size()] = 0;
    e.aliases[0] = nullptr;
    e.addrs[0] = reinterpret_cast<char *>(&e.addr);
    e.addrs[1] = nullptr;
    e.h.h_name = e.name;
    e.h.h_aliases = e.aliases;
    e.h.h_addrtype = AF_INET;
    e.h.h_length = 4;
    e.h.h_addr_list = e.addrs;
    return &e.h;
}

// ---------------------------------------------------------------------------------------------
// Qt API

QList<Wmi::Adapter> Wmi::adapters()
{
    QList<Adapter> out;
    // Adapters come back in index order; an unreadable list gives an empty result.
    for (const AdapterData &a : readAdapters())
        out.append({a.index, a.settingId, a.description, a.ipEnabled, a.dhcp, a.ip, a.dns});
    return out;
}

QString Wmi::hostName()
{
    // A configured Network/HostName wins; without it the computer name is used.
    const QString n = SystemRoot::machineValue(QStringLiteral("Network/HostName")).toString();
    return n.isEmpty() ? SystemRoot::computerName() : n;
}

QString Wmi::hostAddress()
{
    const QString a = SystemRoot::machineValue(QStringLiteral("Network/HostAddress")).toString();
    if (!a.isEmpty())
        return a;
    for (const AdapterData &d : readAdapters()) {
        if (d.ipEnabled && !d.ip.isEmpty())
            return d.ip.first();
    }
    return QStringLiteral("0.0.0.0");
}

int Wmi::addAdapter(const QString &settingId, const QString &description,
                    const QStringList &addresses, bool dhcp, bool ipEnabled, const QString &nameServer)
{
    // A list that cannot be read gives no free index: adapter 0000 would be overwritten.
    int index = 0;
    bool ok = false;
    const QList<AdapterData> adapters = readAdapters(&ok);
    if (!ok)
        return -1;
    // The new index is one past the highest in use, or 0 without adapters: indexes 0, 1 and 7 give
    // 8, written as subkey "0008".
    for (const AdapterData &a : adapters)
        index = qMax(index, a.index + 1);
    const QString key = adapterListKey() + QStringLiteral("\\%1").arg(index, 4, 10, QLatin1Char('0'));
    Registry::setValue(key, QStringLiteral("NetCfgInstanceId"), settingId, kView);
    Registry::setValue(key, QStringLiteral("DriverDesc"), description, kView);
    Registry::setValue(key, QStringLiteral("IPEnabled"), uint(ipEnabled ? 1 : 0), kView);
    const QString itf = interfaceKey(settingId);
    Registry::setValue(itf, QStringLiteral("EnableDHCP"), uint(dhcp ? 1 : 0), kView);
    // A DHCP adapter keeps only the first address, as DhcpIPAddress; a static one gets the whole
    // list as IPAddress.
    if (dhcp)
        Registry::setValue(itf, QStringLiteral("DhcpIPAddress"), addresses.value(0), kView);
    else
        Registry::setValue(itf, QStringLiteral("IPAddress"), addresses, kView);
    Registry::setValue(itf, QStringLiteral("NameServer"), nameServer, kView);
    return index;
}

QString Wmi::adapterListKey()
{
    return QLatin1String(kAdapterList);
}

QString Wmi::interfaceKey(const QString &settingId)
{
    // The Tcpip Interfaces key followed directly by the setting ID, the key readAdapters,
    // ExecMethod and addAdapter all share.
    return QLatin1String(kInterfaces) + settingId;
}

} // namespace platform
