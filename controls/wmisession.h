#pragma once

#include "platform/wmi.h"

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

private:
    platform::HRESULT m_comResult = platform::E_FAIL;
    std::shared_ptr<platform::WbemLocator> m_locator;
    std::shared_ptr<platform::WbemServices> m_services;
    bool m_closed = false;
};
