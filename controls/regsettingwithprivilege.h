#pragma once

#include "platform/registry.h"
#include "platform/security.h"

#include <string>

// Grants full control of one registry key to "Administrators" and the current user, and puts
// the key's previous DACL back afterwards. Callers write between the two steps:
//
//     PACL previous = RegSettingWithPrivilege::enableRegPrivilege(root, subKey);
//     if (previous) {
//         ... write ...
//         RegSettingWithPrivilege::resetRegPrivilege(root, subKey, previous);
//         platform::LocalFree(previous);
//     }
//
// A key without any DACL (a null DACL: everyone has full access) needs no grant: it is left
// as it is and the answer is null ("nothing to restore"); `openToEveryone`, when given, tells
// this case apart from a failure. On a failure after the key was changed, the previous DACL is
// put back before null is returned.
class RegSettingWithPrivilege
{
public:
    static platform::PACL enableRegPrivilege(platform::HKEY root, const wchar_t *subKey,
                                             bool *openToEveryone = nullptr);
    // Sets `acl` as the key's DACL again; the caller still owns `acl`.
    static bool resetRegPrivilege(platform::HKEY root, const wchar_t *subKey,
                                  platform::PACL acl);
    // Writes one REG_SZ value of `size` bytes between the two steps.
    static bool regSetValue(platform::HKEY root, const wchar_t *subKey, const wchar_t *valueName,
                            const void *data, platform::DWORD size);

private:
    friend class TestRegSettingWithPrivilege;

    // "MACHINE\\<subKey>", ...; empty for a root other than HKCR, HKCU, HKLM and HKU.
    static std::wstring getObjNameFromHkeyAndSubstr(platform::HKEY root, const wchar_t *subKey);
};
