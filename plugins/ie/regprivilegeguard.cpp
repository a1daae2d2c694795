/*
 * Grants a key's rights for the guard's life. The constructor keeps the previous access list; the
 * destructor restores it and frees it with LocalFree.
 */
#include "regprivilegeguard.h"

#include "controls/regsettingwithprivilege.h"

namespace ns_ie {

RegPrivilegeGuard::RegPrivilegeGuard(platform::HKEY root, const std::wstring &subkey)
    : m_previous(RegSettingWithPrivilege::enableRegPrivilege(root, subkey.c_str()))
    , m_root(root)
    , m_subkey(subkey)
{
}

RegPrivilegeGuard::~RegPrivilegeGuard()
{
    if (m_previous) {
        RegSettingWithPrivilege::resetRegPrivilege(m_root, m_subkey.c_str(), m_previous);
        platform::LocalFree(m_previous);
        m_previous = nullptr;
    }
}

} // namespace ns_ie
