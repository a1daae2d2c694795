/*
 * Holds one COM initialization and a WMI connection to ROOT\CIMV2 for this thread, used to fetch
 * the first result of a WQL query, call a method on an object and read an object's properties. The
 * constructor does all the setup; when any step fails the services stay null, and queryFirst and
 * callMethod then answer null or false. close, also run by the destructor, releases the services
 * and then the locator before COM is uninitialized, and does so once.
 */
#include "controls/wmisession.h"

using namespace platform;

WmiSession::WmiSession()
{
    m_comResult = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // RPC_E_CHANGED_MODE means the thread already has a single-threaded apartment; the second call
    // then succeeds with S_FALSE and still has to be balanced by CoUninitialize.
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

WbemObjectPtr WmiSession::queryFirst(const QString &wql) const
{
    if (!m_services)
        return nullptr;
    std::shared_ptr<WbemEnumerator> enumerator;
    if (FAILED(m_services->ExecQuery(QStringLiteral("WQL"), wql,
                                     WBEM_FLAG_RETURN_IMMEDIATELY | WBEM_FLAG_FORWARD_ONLY,
                                     &enumerator))
        || !enumerator)
        return nullptr;
    WbemObjectPtr object;
    ULONG returned = 0;
    // Blocks until one object arrives or the forward-only enumeration ends; only the first object
    // is read.
    enumerator->Next(WBEM_INFINITE, 1, &object, &returned);
    return returned == 1 ? object : nullptr;
}

bool WmiSession::callMethod(const QString &className, const QString &objectPath,
                            const QString &method, const QVariantMap &inputs,
                            QVariant *returnValue) const
{
    if (!m_services)
        return false;
    WbemObjectPtr classObject, inSignature, inParams, outParams;
    if (FAILED(m_services->GetObject(className, 0, &classObject)) || !classObject
        || FAILED(classObject->GetMethod(method, &inSignature, nullptr)))
        return false;
    // A method without inputs has no in-signature, so it accepts no named inputs.
    if (inSignature) {
        if (FAILED(inSignature->SpawnInstance(&inParams)) || !inParams)
            return false;
        for (auto it = inputs.constBegin(); it != inputs.constEnd(); ++it) {
            if (FAILED(inParams->Put(it.key(), it.value())))
                return false;
        }
    } else if (!inputs.isEmpty()) {
        return false;
    }
    if (FAILED(m_services->ExecMethod(objectPath, method, 0, inParams, &outParams)) || !outParams)
        return false;
    QVariant value;
    // Success here means only that the method ran; its own status is the ReturnValue handed back.
    if (FAILED(outParams->Get(QStringLiteral("ReturnValue"), &value)))
        return false;
    if (returnValue)
        *returnValue = value;
    return true;
}

QVariant WmiSession::property(const WbemObjectPtr &object, const QString &name)
{
    QVariant value;
    if (!object || FAILED(object->Get(name, &value)))
        return QVariant();
    return value;
}
