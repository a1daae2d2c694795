#pragma once

#include "platform/wmi.h"

#include <QString>
#include <QVariantMap>

#include <memory>

// One connection to the WMI namespace ROOT\CIMV2, opened at construction and closed by close()
// or the destructor. Initialises COM for the calling thread: a multithreaded apartment, or the
// thread's single-threaded one when it already has it (the GUI thread). Internal to Trellic.
class WmiSession
{
public:
    WmiSession();
    ~WmiSession();

    WmiSession(const WmiSession &) = delete;
    WmiSession &operator=(const WmiSession &) = delete;

    // Null when setting the connection up failed.
    platform::WbemServices *services() const { return m_services.get(); }
    void close();

    // Runs a WQL query and gives its first object; null when the query fails or finds nothing.
    platform::WbemObjectPtr queryFirst(const QString &wql) const;
    // Calls `method` on the object at `objectPath` (of class `className`) with the named input
    // values and stores the method's "ReturnValue"; false when any step fails.
    bool callMethod(const QString &className, const QString &objectPath, const QString &method,
                    const QVariantMap &inputs, QVariant *returnValue) const;
    // One property of an object; an invalid QVariant when it cannot be read.
    static QVariant property(const platform::WbemObjectPtr &object, const QString &name);

private:
    platform::HRESULT m_comResult = platform::E_FAIL;
    std::shared_ptr<platform::WbemLocator> m_locator;
    std::shared_ptr<platform::WbemServices> m_services;
    bool m_closed = false;
};
