#pragma once

#include "platform/registry.h"
#include "platform/security.h"

#include <string>

namespace ns_ie {

// Grants full control of one registry key for the life of the scope and gives the key its
// previous access-control list back at the end. When the rights cannot be granted (or the key
// needs none), nothing is restored and the writes run with the rights the process has.
class RegPrivilegeGuard
{
public:
    RegPrivilegeGuard(platform::HKEY root, const std::wstring &subkey);
    ~RegPrivilegeGuard();

    RegPrivilegeGuard(const RegPrivilegeGuard &) = delete;
    RegPrivilegeGuard &operator=(const RegPrivilegeGuard &) = delete;

    // Whether the rights were changed (and will be restored).
    bool granted() const { return m_previous != nullptr; }

private:
    platform::PACL m_previous;
    platform::HKEY m_root;
    std::wstring m_subkey;
};

} // namespace ns_ie
