#include "controls/regsettingwithprivilege.h"

#include <cstring>
#include <string>

using namespace platform;

namespace {

constexpr DWORD kFullControl = 0xF003F;   // KEY_ALL_ACCESS
constexpr DWORD kInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;

// A LocalAlloc'ed copy of an ACL, released by the caller with LocalFree.
PACL copyAcl(const ACL *acl)
{
    auto *copy = static_cast<PACL>(LocalAlloc(LPTR, acl->AclSize));
    if (copy)
        std::memcpy(copy, acl, acl->AclSize);
    return copy;
}

// Reads the key's DACL: *dacl points into *sd (null for a null DACL), which the caller releases
// with LocalFree.
bool readDacl(const std::wstring &objectName, PACL *dacl, PSECURITY_DESCRIPTOR *sd)
{
    return GetNamedSecurityInfoW(objectName.c_str(), SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION,
                                 nullptr, nullptr, dacl, nullptr, sd)
        == ERROR_SUCCESS;
}

// Reads the key's DACL and merges a full-control entry for `trustee` into it.
// On success *merged is a LocalAlloc'ed list. A null DACL fails: it would turn into a list of
// only the new entry and shut everyone else out.
bool mergeFullControl(const std::wstring &objectName, wchar_t *trustee, PACL *merged)
{
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!readDacl(objectName, &dacl, &sd))
        return false;
    bool ok = false;
    if (dacl) {
        EXPLICIT_ACCESS_W access;
        BuildExplicitAccessWithNameW(&access, trustee, kFullControl, SET_ACCESS, kInheritance);
        ok = SetEntriesInAclW(1, &access, dacl, merged) == ERROR_SUCCESS;
    }
    LocalFree(sd);
    return ok;
}

bool setDacl(const std::wstring &objectName, PACL acl)
{
    std::wstring name = objectName;
    return SetNamedSecurityInfoW(name.data(), SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr,
                                 nullptr, acl, nullptr)
        == ERROR_SUCCESS;
}

// Merges a full-control entry for `trustee` and sets the result as the key's DACL.
bool grantFullControl(const std::wstring &objectName, wchar_t *trustee)
{
    PACL merged = nullptr;
    if (!mergeFullControl(objectName, trustee, &merged))
        return false;
    const bool ok = setDacl(objectName, merged);
    LocalFree(merged);
    return ok;
}

} // namespace

std::wstring RegSettingWithPrivilege::getObjNameFromHkeyAndSubstr(HKEY root, const wchar_t *subKey)
{
    std::wstring prefix;
    if (root == HKEY_CLASSES_ROOT)
        prefix = L"CLASSES_ROOT\\";
    else if (root == HKEY_CURRENT_USER)
        prefix = L"CURRENT_USER\\";
    else if (root == HKEY_LOCAL_MACHINE)
        prefix = L"MACHINE\\";
    else if (root == HKEY_USERS)
        prefix = L"USERS\\";
    else
        return std::wstring();
    return prefix + (subKey ? subKey : L"");
}

PACL RegSettingWithPrivilege::enableRegPrivilege(HKEY root, const wchar_t *subKey,
                                                 bool *openToEveryone)
{
    if (openToEveryone)
        *openToEveryone = false;
    const std::wstring objectName = getObjNameFromHkeyAndSubstr(root, subKey);
    if (objectName.empty())
        return nullptr;

    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!readDacl(objectName, &dacl, &sd))
        return nullptr;
    if (!dacl) {
        // No DACL: everyone already has full access. Granting would replace "everyone" by two
        // entries, so the key stays as it is and there is nothing to restore.
        LocalFree(sd);
        if (openToEveryone)
            *openToEveryone = true;
        return nullptr;
    }
    PACL previous = copyAcl(dacl);
    LocalFree(sd);
    if (!previous)
        return nullptr;

    wchar_t administrators[] = L"Administrators";
    if (!grantFullControl(objectName, administrators)) {
        LocalFree(previous);
        return nullptr;
    }

    // From here on the key carries the Administrators entry: any failure puts the previous
    // list back, since the caller, receiving null, restores nothing.
    wchar_t userName[260] = {};
    DWORD size = 260;
    if (!GetUserNameW(userName, &size) || !grantFullControl(objectName, userName)) {
        setDacl(objectName, previous);
        LocalFree(previous);
        return nullptr;
    }
    return previous;
}

bool RegSettingWithPrivilege::resetRegPrivilege(HKEY root, const wchar_t *subKey, PACL acl)
{
    const std::wstring objectName = getObjNameFromHkeyAndSubstr(root, subKey);
    if (objectName.empty())
        return false;
    // A null list would give the key a null DACL: never what a caller of enableRegPrivilege
    // means, since that never hands out null as something to restore.
    if (!acl)
        return false;
    return setDacl(objectName, acl);
}

bool RegSettingWithPrivilege::regSetValue(HKEY root, const wchar_t *subKey,
                                          const wchar_t *valueName, const void *data, DWORD size)
{
    bool openToEveryone = false;
    PACL previous = enableRegPrivilege(root, subKey, &openToEveryone);
    if (!previous && !openToEveryone)
        return false;
    const bool written =
        SHSetValueW(root, subKey, valueName, REG_SZ, data, size) == ERROR_SUCCESS;
    if (previous) {
        resetRegPrivilege(root, subKey, previous);
        LocalFree(previous);
    }
    return written;
}
