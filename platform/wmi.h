#pragma once

// Emulated WMI: the network adapters' configuration (Win32_NetworkAdapterConfiguration) over
// the registry, and the host's name and address. Nothing here touches the real network.
//
// Where the adapters live (all under HKLM, plain paths):
//   SYSTEM\CurrentControlSet\Control\Class\{4D36E972-E325-11CE-BFC1-08002BE10318}\NNNN
//       the adapter list: NNNN is the adapter's Index (0000, 0001, ...), enumerated in Index
//       order. Values: NetCfgInstanceId (REG_SZ, the "{GUID}" setting id), DriverDesc (REG_SZ,
//       the description), IPEnabled (REG_DWORD; when absent the adapter is IP-enabled iff its
//       Tcpip interface key exists).
//   SYSTEM\CurrentControlSet\Services\Tcpip\Parameters\Interfaces\{GUID}
//       EnableDHCP (REG_DWORD), DhcpIPAddress (REG_SZ), IPAddress (REG_MULTI_SZ),
//       NameServer (REG_SZ, servers separated by commas; empty or absent: DNS from DHCP).
// A new system root has one IP-enabled adapter, Index 0, on DHCP with address 192.0.2.10.
//
// Properties of an adapter object: __CLASS, __RELPATH ("Win32_NetworkAdapterConfiguration.
// Index=N"), __PATH, Index (uint), SettingID, Description, IPEnabled (bool), DHCPEnabled
// (bool), IPAddress (QStringList: DhcpIPAddress with DHCP, else IPAddress; null when none),
// DNSServerSearchOrder (QStringList from NameServer; null when NameServer is empty or absent).
// Arrays are QStringList with lower bound 0; a null QVariant is VT_NULL.
//
// ExecQuery accepts exactly the WQL text
//   "SELECT * FROM Win32_NetworkAdapterConfiguration WHERE IPEnabled = True"
// and fails every other text with WBEM_E_INVALID_QUERY.
//
// SetDNSServerSearchOrder (ExecMethod on an adapter path, input "DNSServerSearchOrder"):
// writes NameServer as the non-empty entries joined by commas (a null or empty list clears it)
// and answers "ReturnValue" 0; 70 when an entry is not a dotted IPv4 address, 84 when the
// adapter is not IP-enabled, 91 when a fault switch makes the adapter refuse (nothing written).
//
// Host name and address (machine.ini): Network/HostName (default: Computer/Name),
// Network/HostAddress (default: the first IP-enabled adapter's first address).
// gethostbyname answers only the host name (any case) and "localhost".
//
// Failure switches (machine.ini [faults]):
//   CoCreateInstance.WbemLocator     the locator cannot be created (REGDB_E_CLASSNOTREG)
//   WbemConnectServer                ConnectServer fails (WBEM_E_FAILED)
//   WbemExecQuery                    ExecQuery fails (WBEM_E_FAILED)
//   WbemGetObject                    GetObject fails (WBEM_E_NOT_FOUND)
//   WbemGet.<Property>               reading that property of an adapter fails
//                                    (e.g. WbemGet.IPAddress, WbemGet.SettingID, WbemGet.__RELPATH)
//   WbemGet.<Property>.<Index>       reading that property of the adapter with that Index fails
//   SetDNSServerSearchOrder          every adapter refuses (ReturnValue 91)
//   SetDNSServerSearchOrder.<Index>  the adapter with that Index refuses
//   WSAStartup, gethostname, gethostbyname   those calls fail

#include "platform/registry.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <memory>

#include <netdb.h>

namespace platform {

// HRESULT, S_OK, E_FAIL, SUCCEEDED, FAILED: platform/win32.h.
constexpr HRESULT RPC_E_CHANGED_MODE = HRESULT(0x80010106u);
constexpr HRESULT CO_E_NOTINITIALIZED = HRESULT(0x800401F0u);
constexpr HRESULT REGDB_E_CLASSNOTREG = HRESULT(0x80040154u);

constexpr HRESULT WBEM_S_NO_ERROR = 0;
constexpr HRESULT WBEM_S_FALSE = 1;
constexpr HRESULT WBEM_E_FAILED = HRESULT(0x80041001u);
constexpr HRESULT WBEM_E_NOT_FOUND = HRESULT(0x80041002u);
constexpr HRESULT WBEM_E_TYPE_MISMATCH = HRESULT(0x80041005u);
constexpr HRESULT WBEM_E_INVALID_PARAMETER = HRESULT(0x80041008u);
constexpr HRESULT WBEM_E_INVALID_NAMESPACE = HRESULT(0x8004100Eu);
constexpr HRESULT WBEM_E_INVALID_CLASS = HRESULT(0x80041010u);
constexpr HRESULT WBEM_E_INVALID_QUERY = HRESULT(0x80041017u);
constexpr HRESULT WBEM_E_INVALID_QUERY_TYPE = HRESULT(0x80041018u);
constexpr HRESULT WBEM_E_INVALID_METHOD = HRESULT(0x8004102Eu);
constexpr HRESULT WBEM_E_INVALID_OBJECT_PATH = HRESULT(0x8004103Au);

constexpr long WBEM_FLAG_RETURN_IMMEDIATELY = 0x10;
constexpr long WBEM_FLAG_FORWARD_ONLY = 0x20;
constexpr long WBEM_INFINITE = -1;

constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;

constexpr DWORD RPC_C_AUTHN_WINNT = 10;
constexpr DWORD RPC_C_AUTHZ_NONE = 0;
constexpr DWORD RPC_C_AUTHN_LEVEL_CALL = 3;
constexpr DWORD RPC_C_IMP_LEVEL_IMPERSONATE = 3;
constexpr DWORD EOAC_NONE = 0;

// COM apartments per thread: the first CoInitializeEx on a thread gives S_OK, a repeat of the
// same model S_FALSE, the other model RPC_E_CHANGED_MODE (not counted). The thread of the
// QCoreApplication counts as initialised single-threaded from the start, as Qt's GUI thread is
// on Windows. Each successful call (S_OK or S_FALSE) needs one CoUninitialize.
HRESULT CoInitializeEx(void *reserved, DWORD coInit);
void CoUninitialize();

class WbemObject;
class WbemEnumerator;
class WbemServices;
class WbemLocator;
typedef std::shared_ptr<WbemObject> WbemObjectPtr;

class WbemObject {
public:
    // A property; WBEM_E_NOT_FOUND for an unknown name.
    HRESULT Get(const QString &name, QVariant *value) const;
    // Sets a property of an input-parameter object; WBEM_E_NOT_FOUND for an unknown name,
    // WBEM_E_TYPE_MISMATCH for a value of the wrong kind.
    HRESULT Put(const QString &name, const QVariant &value);
    // The input and output signatures of a method of a class object.
    HRESULT GetMethod(const QString &name, WbemObjectPtr *inSignature,
                      WbemObjectPtr *outSignature) const;
    // A new instance of a signature (or class) object.
    HRESULT SpawnInstance(WbemObjectPtr *instance) const;
    QStringList propertyNames() const;

    // Internal.
    QString className;
    QVariantMap properties;
    bool isClass = false;
    bool isSignature = false;
    QString methodOf;                 // for signatures
    QStringList unreadable;           // properties a fault makes unreadable
};

class WbemEnumerator {
public:
    // One object per call (count must be 1); WBEM_S_FALSE with *returned 0 past the end.
    HRESULT Next(long timeout, ULONG count, WbemObjectPtr *object, ULONG *returned);

    // Internal.
    QList<WbemObjectPtr> objects;
    int position = 0;
};

class WbemServices {
public:
    HRESULT ExecQuery(const QString &language, const QString &query, long flags,
                      std::shared_ptr<WbemEnumerator> *result);
    // "Win32_NetworkAdapterConfiguration" gives the class object, an adapter's relative
    // path ("Win32_NetworkAdapterConfiguration.Index=0") the adapter, read afresh.
    HRESULT GetObject(const QString &path, long flags, WbemObjectPtr *object);
    HRESULT ExecMethod(const QString &objectPath, const QString &method, long flags,
                       const WbemObjectPtr &inParams, WbemObjectPtr *outParams);
};

class WbemLocator {
public:
    // Only the namespace "ROOT\\CIMV2" (any case) exists.
    HRESULT ConnectServer(const QString &nameSpace, const QString &user, const QString &password,
                          const QString &locale, long securityFlags, const QString &authority,
                          std::shared_ptr<WbemServices> *services);
};

// CoCreateInstance(CLSID_WbemLocator, ..., IID_IWbemLocator): CO_E_NOTINITIALIZED unless
// the thread initialised COM.
HRESULT CreateWbemLocator(std::shared_ptr<WbemLocator> *locator);
HRESULT CoSetProxyBlanket(WbemServices *services, DWORD authnService, DWORD authzService,
                          const wchar_t *serverPrincipalName, DWORD authnLevel, DWORD impLevel,
                          void *authInfo, DWORD capabilities);

// ---------------------------------------------------------------------------------------------
// Windows sockets, host name and address. Call them qualified (platform::gethostname): the
// C library has functions of the same names.

struct WSADATA {
    WORD wVersion;
    WORD wHighVersion;
    char szDescription[257];
    char szSystemStatus[129];
};
constexpr WORD MAKEWORD(BYTE low, BYTE high) { return WORD(low | (WORD(high) << 8)); }
constexpr int SOCKET_ERROR = -1;
constexpr int WSASYSNOTREADY = 10091;
constexpr int WSANOTINITIALISED = 10093;

int WSAStartup(WORD versionRequested, WSADATA *data);   // 0 or a WSA error code
int WSACleanup();
int gethostname(char *name, int length);                 // 0 or SOCKET_ERROR
// Result in thread-local storage, valid until the next call on the thread; nullptr when the
// name is unknown. h_addr_list holds IPv4 addresses in network byte order.
::hostent *gethostbyname(const char *name);

// ---------------------------------------------------------------------------------------------
// Qt API (tools and tests)

class Wmi {
public:
    struct Adapter {
        int index = 0;
        QString settingId;
        QString description;
        bool ipEnabled = false;
        bool dhcpEnabled = false;
        QStringList ipAddresses;
        QStringList dnsServers;        // empty: DNS from DHCP
    };
    static QList<Adapter> adapters();  // in Index order
    static QString hostName();
    static QString hostAddress();      // "0.0.0.0" when there is none
    // Adds an adapter (tests, fixtures): returns its Index, or -1 when the list cannot be read.
    static int addAdapter(const QString &settingId, const QString &description,
                          const QStringList &addresses, bool dhcp, bool ipEnabled = true,
                          const QString &nameServer = QString());
    static QString adapterListKey();   // "HKEY_LOCAL_MACHINE\\SYSTEM\\...\\{4D36E972-...}"
    static QString interfaceKey(const QString &settingId);
};

} // namespace platform
