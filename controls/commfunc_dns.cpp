// DNS servers of the network adapters, over WMI and the TCP/IP interface keys.
#include "controls/commfunc.h"

#include "controls/wmisession.h"
#include "platform/registry.h"
#include "platform/wmi.h"

#include <QStringList>

#include <cstdio>
#include <cstring>
#include <string>

using namespace platform;

namespace {

const char kEnabledAdapters[] =
    "SELECT * FROM Win32_NetworkAdapterConfiguration WHERE IPEnabled = True";
// Prefix of the per-adapter keys under HKEY_LOCAL_MACHINE. openInterfaceKey appends the SettingID
// directly after it, so the trailing backslash is needed.
const wchar_t kInterfaces[] = L"SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\";

// Relative paths of the IP-enabled adapters; the one carrying the host's address first.
QStringList queryEnabledAdapters()
{
    QStringList adapters;
    char ip[260] = {};
    char hostName[260] = {};
    // Without the host's address no adapter can be put first, so the list comes back empty and
    // every caller acts as if the machine had no adapters.
    if (!CommFunc::GetHostAddress(ip, hostName))
        return adapters;
    const QString hostAddress = QString::fromLatin1(ip);

    // Opens a session of its own, separate from any the caller holds; only relative paths leave
    // this function.
    WmiSession session;
    if (!session.services())
        return adapters;
    std::shared_ptr<WbemEnumerator> enumerator;
    if (FAILED(session.services()->ExecQuery(QStringLiteral("WQL"),
                                             QString::fromLatin1(kEnabledAdapters),
                                             WBEM_FLAG_RETURN_IMMEDIATELY | WBEM_FLAG_FORWARD_ONLY,
                                             &enumerator))
        || !enumerator)
        return adapters;

    for (;;) {
        WbemObjectPtr adapter;
        ULONG returned = 0;
        // Asks for one object per call and waits without a timeout. The first call that returns
        // nothing ends the loop, both at the end of the enumeration and on an error.
        enumerator->Next(WBEM_INFINITE, 1, &adapter, &returned);
        if (returned == 0 || !adapter)
            break;
        QVariant relPath, addresses;
        // An adapter whose path or address list cannot be read is skipped, and the loop goes on
        // with the next one.
        if (FAILED(adapter->Get(QStringLiteral("__RELPATH"), &relPath)))
            continue;
        if (FAILED(adapter->Get(QStringLiteral("IPAddress"), &addresses))
            || addresses.userType() != QMetaType::QStringList)
            continue;
        const QStringList list = addresses.toStringList();
        if (!list.isEmpty() && list.first() == hostAddress)
            adapters.prepend(relPath.toString());
        else
            adapters.append(relPath.toString());
    }
    session.close();
    return adapters;
}

// The first adapter's object; null when there is none or it cannot be fetched.
WbemObjectPtr firstAdapter(WmiSession &session)
{
    if (!session.services())
        return nullptr;
    // The list comes from a separate session and only its first path is fetched through `session`,
    // so the caller must keep `session` open while it uses the returned object.
    const QStringList adapters = queryEnabledAdapters();
    if (adapters.isEmpty())
        return nullptr;
    WbemObjectPtr adapter;
    if (FAILED(session.services()->GetObject(adapters.first(), 0, &adapter)))
        return nullptr;
    return adapter;
}

// The TCP/IP interface key of the adapter with `settingId`, opened with `access`; null on
// failure.
HKEY openInterfaceKey(const QString &settingId, REGSAM access)
{
    // The SettingID is appended as it is, braces included, as the last part of the key path.
    const std::wstring path = kInterfaces + settingId.toStdWString();
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, access, &key) != ERROR_SUCCESS)
        return nullptr;
    return key;
}

// Whether one adapter's servers come from DHCP, from its stored "NameServer": empty, missing
// or unreadable counts as DHCP.
int nameServerState(const QString &settingId)
{
    HKEY key = openInterfaceKey(settingId, KEY_READ);
    // A key that cannot be opened counts as unknown, not as DHCP, so isAutoGetDnsOpened can tell
    // the two apart.
    if (!key)
        return DNS_AUTO_UNKNOWN;
    WCHAR buffer[256] = {};
    DWORD type = 0;
    // Size in bytes, as the registry call expects; on return it holds the number of bytes written.
    DWORD size = sizeof(buffer);
    const LONG result = RegQueryValueExW(key, L"NameServer", nullptr, &type,
                                         reinterpret_cast<BYTE *>(buffer), &size);
    RegCloseKey(key);
    // Longer than the buffer: that many characters are fixed servers, not DHCP.
    if (result == ERROR_MORE_DATA)
        return DNS_AUTO_OFF;
    if (result != ERROR_SUCCESS)
        return DNS_AUTO_ON;
    // Only what was read counts, also when it carries no terminating null.
    const DWORD units = qMin<DWORD>(size, sizeof(buffer)) / sizeof(WCHAR);
    DWORD length = 0;
    while (length < units && buffer[length] != 0)
        ++length;
    return length == 0 ? DNS_AUTO_ON : DNS_AUTO_OFF;
}

// One adapter's state; its fixed servers only when `withServers`.
AdapterDnsState readAdapterState(WmiSession &session, const QString &relPath, bool withServers)
{
    AdapterDnsState state;
    // The path is set before anything can fail, so an adapter that cannot be read still appears in
    // the list; restorable decides later whether the state can be used.
    state.relPath = relPath;
    WbemObjectPtr adapter;
    QVariant settingId;
    if (FAILED(session.services()->GetObject(relPath, 0, &adapter)) || !adapter)
        return state;
    QVariant description;
    if (SUCCEEDED(adapter->Get(QStringLiteral("Description"), &description)))
        state.description = description.toString();
    if (FAILED(adapter->Get(QStringLiteral("SettingID"), &settingId)))
        return state;
    state.settingId = settingId.toString();
    // Fixed or DHCP is decided by the registry alone. WMI's server list is read only for fixed
    // servers, so a DHCP adapter's state carries no servers.
    state.automatic = nameServerState(state.settingId);
    QVariant servers;
    if (withServers && state.automatic == DNS_AUTO_OFF
        && SUCCEEDED(adapter->Get(QStringLiteral("DNSServerSearchOrder"), &servers))
        && !servers.isNull()) {
        for (const QString &server : servers.toStringList()) {
            if (!server.isEmpty())
                state.servers << server;
        }
    }
    return state;
}

// Runs SetDNSServerSearchOrder with `servers` on every adapter of `paths`; false when the
// request cannot be prepared or any adapter refuses.
bool setServers(WmiSession &session, const QStringList &paths, const QStringList &servers)
{
    WbemObjectPtr adapterClass, inSignature, inParams;
    // The input parameters are built once from the class's method signature and reused for every
    // adapter in `paths`.
    if (FAILED(session.services()->GetObject(QStringLiteral("Win32_NetworkAdapterConfiguration"),
                                             0, &adapterClass))
        || FAILED(adapterClass->GetMethod(QStringLiteral("SetDNSServerSearchOrder"),
                                          &inSignature, nullptr))
        || !inSignature || FAILED(inSignature->SpawnInstance(&inParams)) || !inParams)
        return false;
    // An empty list is put as it is, which per serverList hands the servers back to DHCP.
    if (FAILED(inParams->Put(QStringLiteral("DNSServerSearchOrder"), servers)))
        return false;

    bool allAccepted = true;
    for (const QString &path : paths) {
        WbemObjectPtr outParams;
        QVariant returnValue;
        // Every adapter is tried even after one has refused, and a single refusal makes the result
        // false.
        if (FAILED(session.services()->ExecMethod(path, QStringLiteral("SetDNSServerSearchOrder"),
                                                  0, inParams, &outParams))
            || !outParams || FAILED(outParams->Get(QStringLiteral("ReturnValue"), &returnValue))
            // 0: done; 1: done, effective after a restart.
            || returnValue.toUInt() > 1)
            allAccepted = false;
    }
    return allAccepted;
}

// An empty text is no address: an empty list hands the servers back to DHCP.
QStringList serverList(const QString &primary, const QString &secondary)
{
    QStringList servers;
    for (const QString &server : {primary, secondary}) {
        if (!server.isEmpty())
            servers << server;
    }
    return servers;
}

// Empties one adapter's stored servers, which hands them back to DHCP.
bool setAutomatic(const QString &settingId)
{
    HKEY key = openInterfaceKey(settingId, KEY_WRITE);
    if (!key)
        return false;
    const WCHAR empty[1] = {0};
    // Writes zero bytes, which leaves an empty REG_SZ that nameServerState reads as DHCP. Only the
    // stored value changes; no WMI call is made.
    const LONG result = RegSetValueExW(key, L"NameServer", 0, REG_SZ,
                                       reinterpret_cast<const BYTE *>(empty), 0);
    RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

} // namespace

// Sets the same servers on every IP-enabled adapter. Returns false with no session, no adapters,
// or any refusal.
bool CommFunc::changeDNS(const QString &primary, const QString &secondary)
{
    WmiSession session;
    if (!session.services())
        return false;
    const QStringList adapters = queryEnabledAdapters();
    if (adapters.isEmpty())
        return false;
    return setServers(session, adapters, serverList(primary, secondary));
}

bool CommFunc::changeAdaptersDNS(const QStringList &relPaths, const QString &primary,
                                 const QString &secondary)
{
    // An empty list is turned down before any session is opened.
    if (relPaths.isEmpty())
        return false;
    WmiSession session;
    if (!session.services())
        return false;
    return setServers(session, relPaths, serverList(primary, secondary));
}

bool CommFunc::setAutoGetDns()
{
    WmiSession session;
    // Only the first adapter, the one carrying the host's address when there is one, is switched
    // to DHCP.
    WbemObjectPtr adapter = firstAdapter(session);
    if (!adapter)
        return false;
    QVariant settingId;
    if (FAILED(adapter->Get(QStringLiteral("SettingID"), &settingId)))
        return false;
    // The session is closed before the registry write; the SettingID has already been read into
    // the QVariant.
    session.close();
    return setAutomatic(settingId.toString());
}

bool CommFunc::getCurDnsSetting(QString &primary, QString &secondary)
{
    WmiSession session;
    WbemObjectPtr adapter = firstAdapter(session);
    if (!adapter)
        return false;
    QVariant servers;
    // Reads WMI's list without checking the stored NameServer value, so servers are returned
    // whether or not they come from DHCP.
    if (FAILED(adapter->Get(QStringLiteral("DNSServerSearchOrder"), &servers)) || servers.isNull())
        return false;
    const QStringList list = servers.toStringList();
    if (list.isEmpty())
        return false;
    primary = list.at(0);
    // With a single server the secondary is cleared rather than left unchanged.
    secondary = list.size() > 1 ? list.at(1) : QString();
    return true;
}

int CommFunc::isAutoGetDnsOpened()
{
    WmiSession session;
    if (!session.services())
        return DNS_AUTO_UNKNOWN;
    const QStringList adapters = queryEnabledAdapters();
    if (adapters.isEmpty())
        return DNS_AUTO_UNKNOWN;
    // Fixed servers on any adapter are fixed servers of the machine.
    bool unknown = false;
    for (const QString &path : adapters) {
        // Servers are not read here; only the registry state of each adapter is checked.
        const int state = readAdapterState(session, path, false).automatic;
        if (state == DNS_AUTO_OFF)
            return DNS_AUTO_OFF;
        if (state == DNS_AUTO_UNKNOWN)
            unknown = true;
    }
    // All adapters are on DHCP only when none was unknown.
    return unknown ? DNS_AUTO_UNKNOWN : DNS_AUTO_ON;
}

QList<AdapterDnsState> CommFunc::getAdapterDnsStates()
{
    QList<AdapterDnsState> states;
    WmiSession session;
    if (!session.services())
        return states;
    // Same order as queryEnabledAdapters: the host adapter first. Adapters that cannot be read are
    // still listed, with empty fields.
    for (const QString &path : queryEnabledAdapters())
        states << readAdapterState(session, path, true);
    return states;
}

bool CommFunc::restoreAdapterDnsState(const AdapterDnsState &state)
{
    if (!state.restorable())
        return false;
    // Restoring DHCP goes through the registry and needs no WMI session.
    if (state.automatic == DNS_AUTO_ON)
        return setAutomatic(state.settingId);
    WmiSession session;
    if (!session.services())
        return false;
    // Restores fixed servers through WMI on this one adapter only.
    return setServers(session, {state.relPath}, state.servers);
}

bool CommFunc::GetHostAddress(char *ip, char *hostName)
{
    WSADATA data;
    // Asks for Winsock 2.2. Every exit after a successful startup calls WSACleanup.
    if (platform::WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return false;
    char name[260] = {};
    if (platform::gethostname(name, sizeof(name)) != 0) {
        platform::WSACleanup();
        return false;
    }
    // gethostname need not null-terminate a name that was cut short.
    name[sizeof(name) - 1] = '\0';
    unsigned char address[4] = {0, 0, 0, 0};
    const ::hostent *host = platform::gethostbyname(name);
    if (host && host->h_addr_list && host->h_addr_list[0] && host->h_length >= 4)
        std::memcpy(address, host->h_addr_list[0], 4);
    platform::WSACleanup();

    // Both buffers must hold at least 260 chars: hostName gets at most 259 plus a null, and ip is
    // written with a limit of 260.
    std::strncpy(hostName, name, 259);
    hostName[259] = '\0';
    std::snprintf(ip, 260, "%u.%u.%u.%u", address[0], address[1], address[2], address[3]);
    return true;
}
