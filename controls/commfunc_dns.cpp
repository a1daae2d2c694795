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
const wchar_t kInterfaces[] = L"SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\";

// Relative paths of the IP-enabled adapters; the one carrying the host's address first.
QStringList queryEnabledAdapters()
{
    QStringList adapters;
    char ip[260] = {};
    char hostName[260] = {};
    if (!CommFunc::GetHostAddress(ip, hostName))
        return adapters;
    const QString hostAddress = QString::fromLatin1(ip);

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
        enumerator->Next(WBEM_INFINITE, 1, &adapter, &returned);
        if (returned == 0 || !adapter)
            break;
        QVariant relPath, addresses;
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
    const QStringList adapters = queryEnabledAdapters();
    if (adapters.isEmpty())
        return nullptr;
    WbemObjectPtr adapter;
    if (FAILED(session.services()->GetObject(adapters.first(), 0, &adapter)))
        return nullptr;
    return adapter;
}

// The first adapter's TCP/IP interface key, opened with `access`; null on failure.
HKEY openFirstInterfaceKey(REGSAM access)
{
    WmiSession session;
    WbemObjectPtr adapter = firstAdapter(session);
    if (!adapter)
        return nullptr;
    QVariant settingId;
    if (FAILED(adapter->Get(QStringLiteral("SettingID"), &settingId)))
        return nullptr;
    session.close();
    const std::wstring path = kInterfaces + settingId.toString().toStdWString();
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, access, &key) != ERROR_SUCCESS)
        return nullptr;
    return key;
}

} // namespace

bool CommFunc::changeDNS(const QString &primary, const QString &secondary)
{
    WmiSession session;
    if (!session.services())
        return false;
    const QStringList adapters = queryEnabledAdapters();
    if (adapters.isEmpty())
        return false;

    WbemObjectPtr adapterClass, inSignature, inParams;
    if (FAILED(session.services()->GetObject(QStringLiteral("Win32_NetworkAdapterConfiguration"),
                                             0, &adapterClass))
        || FAILED(adapterClass->GetMethod(QStringLiteral("SetDNSServerSearchOrder"),
                                          &inSignature, nullptr))
        || !inSignature || FAILED(inSignature->SpawnInstance(&inParams)) || !inParams)
        return false;

    // An empty text is no address: an empty list hands the servers back to DHCP.
    QStringList servers;
    for (const QString &server : {primary, secondary}) {
        if (!server.isEmpty())
            servers << server;
    }
    if (FAILED(inParams->Put(QStringLiteral("DNSServerSearchOrder"), servers)))
        return false;

    bool allAccepted = true;
    for (const QString &path : adapters) {
        WbemObjectPtr outParams;
        QVariant returnValue;
        if (FAILED(session.services()->ExecMethod(path, QStringLiteral("SetDNSServerSearchOrder"),
                                                  0, inParams, &outParams))
            || !outParams || FAILED(outParams->Get(QStringLiteral("ReturnValue"), &returnValue))
            // 0: done; 1: done, effective after a restart.
            || returnValue.toUInt() > 1)
            allAccepted = false;
    }
    return allAccepted;
}

bool CommFunc::setAutoGetDns()
{
    HKEY key = openFirstInterfaceKey(KEY_WRITE);
    if (!key)
        return false;
    const WCHAR empty[1] = {0};
    const LONG result = RegSetValueExW(key, L"NameServer", 0, REG_SZ,
                                       reinterpret_cast<const BYTE *>(empty), 0);
    RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

bool CommFunc::getCurDnsSetting(QString &primary, QString &secondary)
{
    WmiSession session;
    WbemObjectPtr adapter = firstAdapter(session);
    if (!adapter)
        return false;
    QVariant servers;
    if (FAILED(adapter->Get(QStringLiteral("DNSServerSearchOrder"), &servers)) || servers.isNull())
        return false;
    const QStringList list = servers.toStringList();
    if (list.isEmpty())
        return false;
    primary = list.at(0);
    secondary = list.size() > 1 ? list.at(1) : QString();
    return true;
}

int CommFunc::isAutoGetDnsOpened()
{
    HKEY key = openFirstInterfaceKey(KEY_READ);
    if (!key)
        return DNS_AUTO_UNKNOWN;
    WCHAR buffer[256] = {};
    DWORD type = 0;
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

bool CommFunc::GetHostAddress(char *ip, char *hostName)
{
    WSADATA data;
    if (platform::WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return false;
    char name[260] = {};
    if (platform::gethostname(name, sizeof(name)) != 0) {
        platform::WSACleanup();
        return false;
    }
    name[sizeof(name) - 1] = '\0';
    unsigned char address[4] = {0, 0, 0, 0};
    const ::hostent *host = platform::gethostbyname(name);
    if (host && host->h_addr_list && host->h_addr_list[0] && host->h_length >= 4)
        std::memcpy(address, host->h_addr_list[0], 4);
    platform::WSACleanup();

    std::strncpy(hostName, name, 259);
    hostName[259] = '\0';
    std::snprintf(ip, 260, "%u.%u.%u.%u", address[0], address[1], address[2], address[3]);
    return true;
}
