#include "controls/wmisession.h"

using namespace platform;

WmiSession::WmiSession()
{
    m_comResult = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (m_comResult == RPC_E_CHANGED_MODE)
        m_comResult = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    if (FAILED(CreateWbemLocator(&m_locator)))
        return;
    std::shared_ptr<WbemServices> services;
    if (FAILED(m_locator->ConnectServer(QStringLiteral("ROOT\\CIMV2"), QString(), QString(),
                                        QString(), 0, QString(), &services)))
        return;
    m_services = services;
    CoSetProxyBlanket(m_services.get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                      RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
}

WmiSession::~WmiSession()
{
    close();
}

void WmiSession::close()
{
    if (m_closed)
        return;
    m_closed = true;
    m_services.reset();
    m_locator.reset();
    if (SUCCEEDED(m_comResult))
        CoUninitialize();
}
