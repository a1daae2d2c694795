#pragma once

// Security descriptors of registry keys: read a key's DACL, build and merge entries, set it
// back, and the current user's name. Shaped after the Windows security calls
// (GetNamedSecurityInfoW, SetEntriesInAclW, SetNamedSecurityInfoW, GetUserNameW).
//
// An ACL is one contiguous block (header + entries) that can be copied with its AclSize, as
// on Windows. The entries name their trustee ("Administrators", the user's name, "Everyone",
// a SID string) in place of a binary SID.
//
// Object names of registry keys: "CLASSES_ROOT\\...", "CURRENT_USER\\...", "MACHINE\\...",
// "USERS\\...". SE_REGISTRY_KEY names a key in the process's own view (WOW64 redirection as
// for RegOpenKeyEx without flags), SE_REGISTRY_WOW64_32KEY in the 32-bit view, 13
// (SE_REGISTRY_WOW64_64KEY) in the 64-bit view; HKEY_CLASSES_ROOT as the registry resolves it.
// The owner's implicit rights are assumed: reading and setting a DACL needs no entry in it.
// SetNamedSecurityInfoW does not propagate entries to existing subkeys.
//
// A key may have no DACL at all (a null DACL: everyone has full access), which is not the same
// as an empty DACL (nobody has access): GetNamedSecurityInfoW gives *dacl == nullptr for the
// first and an ACL with AceCount 0 for the second; SetNamedSecurityInfoW with dacl == nullptr
// gives the key a null DACL. The hives carry what Windows gives them (Administrators and SYSTEM
// full control, Users read; a user's hive: the user, Administrators and SYSTEM full control), all
// passed on to subkeys, so every key has a DACL unless one is set otherwise. New keys inherit
// their parent's inheritable entries; a parent that passes nothing on gives a null DACL.
//
// Every DACL change is written to the journal as
//   "SetDacl<TAB><object name><TAB><entries>" (entries as in Dacl::toString, "null" for none).
//
// Failure switches (machine.ini [faults]):
//   GetNamedSecurityInfo       GetNamedSecurityInfoW fails (ERROR_ACCESS_DENIED)
//   SetEntriesInAcl            SetEntriesInAclW fails (ERROR_INVALID_PARAMETER)
//   SetEntriesInAcl.user       ... only when an entry names the current user
//   SetNamedSecurityInfo       SetNamedSecurityInfoW fails (ERROR_ACCESS_DENIED)
//   SetNamedSecurityInfo.user  ... only when the new DACL holds an entry for the current user
//   GetUserName                GetUserNameW fails

#include "platform/registry.h"

#include <QList>
#include <QString>

namespace platform {

// ---------------------------------------------------------------------------------------------
// Windows shapes

struct ACL {
    BYTE AclRevision;   // ACL_REVISION
    BYTE Sbz1;
    WORD AclSize;       // bytes of the whole block
    WORD AceCount;
    WORD Sbz2;
};
typedef ACL *PACL;

struct ACE_HEADER {
    BYTE AceType;       // ACCESS_ALLOWED_ACE_TYPE or ACCESS_DENIED_ACE_TYPE
    BYTE AceFlags;      // inheritance flags
    WORD AceSize;       // bytes of this entry, a multiple of 4
};

// One entry: header, mask, then the trustee name as null-terminated UTF-16.
struct ACCESS_ACE {
    ACE_HEADER Header;
    ACCESS_MASK Mask;
    WCHAR Trustee[1];
};

typedef void *PSID;
typedef void *PSECURITY_DESCRIPTOR;
typedef DWORD SECURITY_INFORMATION;

constexpr BYTE ACL_REVISION = 2;
constexpr BYTE ACCESS_ALLOWED_ACE_TYPE = 0;
constexpr BYTE ACCESS_DENIED_ACE_TYPE = 1;

constexpr DWORD OWNER_SECURITY_INFORMATION = 0x1;
constexpr DWORD GROUP_SECURITY_INFORMATION = 0x2;
constexpr DWORD DACL_SECURITY_INFORMATION = 0x4;
constexpr DWORD SACL_SECURITY_INFORMATION = 0x8;

// Inheritance flags (grfInheritance / AceFlags).
constexpr DWORD NO_INHERITANCE = 0x0;
constexpr DWORD OBJECT_INHERIT_ACE = 0x1;
constexpr DWORD CONTAINER_INHERIT_ACE = 0x2;
constexpr DWORD NO_PROPAGATE_INHERIT_ACE = 0x4;
constexpr DWORD INHERIT_ONLY_ACE = 0x8;
constexpr DWORD INHERITED_ACE = 0x10;
constexpr DWORD SUB_CONTAINERS_AND_OBJECTS_INHERIT = 0x3;

enum SE_OBJECT_TYPE {
    SE_UNKNOWN_OBJECT_TYPE = 0,
    SE_FILE_OBJECT = 1,
    SE_SERVICE = 2,
    SE_PRINTER = 3,
    SE_REGISTRY_KEY = 4,
    SE_LMSHARE = 5,
    SE_KERNEL_OBJECT = 6,
    SE_WINDOW_OBJECT = 7,
    SE_DS_OBJECT = 8,
    SE_DS_OBJECT_ALL = 9,
    SE_PROVIDER_DEFINED_OBJECT = 10,
    SE_WMIGUID_OBJECT = 11,
    SE_REGISTRY_WOW64_32KEY = 12
};

enum ACCESS_MODE {
    NOT_USED_ACCESS = 0,
    GRANT_ACCESS = 1,      // adds the rights to the trustee's allow entry; lifts them from its deny entries
    SET_ACCESS = 2,        // replaces every explicit entry of the trustee by one allow entry
    DENY_ACCESS = 3,       // adds a deny entry
    REVOKE_ACCESS = 4,     // removes every explicit entry of the trustee
    SET_AUDIT_SUCCESS = 5,
    SET_AUDIT_FAILURE = 6
};

enum TRUSTEE_FORM { TRUSTEE_IS_SID = 0, TRUSTEE_IS_NAME = 1, TRUSTEE_BAD_FORM = 2 };
enum TRUSTEE_TYPE {
    TRUSTEE_IS_UNKNOWN = 0,
    TRUSTEE_IS_USER = 1,
    TRUSTEE_IS_GROUP = 2,
    TRUSTEE_IS_DOMAIN = 3,
    TRUSTEE_IS_ALIAS = 4,
    TRUSTEE_IS_WELL_KNOWN_GROUP = 5
};
enum MULTIPLE_TRUSTEE_OPERATION { NO_MULTIPLE_TRUSTEE = 0, TRUSTEE_IS_IMPERSONATE = 1 };

struct TRUSTEE_W {
    TRUSTEE_W *pMultipleTrustee;
    MULTIPLE_TRUSTEE_OPERATION MultipleTrusteeOperation;
    TRUSTEE_FORM TrusteeForm;
    TRUSTEE_TYPE TrusteeType;
    wchar_t *ptstrName;      // trustee name (TRUSTEE_IS_NAME) or SID string (TRUSTEE_IS_SID)
};

struct EXPLICIT_ACCESS_W {
    DWORD grfAccessPermissions;
    ACCESS_MODE grfAccessMode;
    DWORD grfInheritance;
    TRUSTEE_W Trustee;
};

// Fills `ea` (trustee form TRUSTEE_IS_NAME, type TRUSTEE_IS_UNKNOWN).
void BuildExplicitAccessWithNameW(EXPLICIT_ACCESS_W *ea, wchar_t *trusteeName, DWORD permissions,
                                  ACCESS_MODE mode, DWORD inheritance);

// Reads the DACL of a key. *securityDescriptor receives a block to release with LocalFree;
// *dacl points into it (nullptr for a null DACL), so securityDescriptor is required whenever a
// part is asked for (ERROR_INVALID_PARAMETER otherwise). Owner, group and SACL are not emulated
// (their pointers receive nullptr). Results: ERROR_SUCCESS, ERROR_FILE_NOT_FOUND (no such
// key), ERROR_INVALID_PARAMETER (bad object name or type), ERROR_ACCESS_DENIED.
DWORD GetNamedSecurityInfoW(const wchar_t *objectName, SE_OBJECT_TYPE objectType,
                            SECURITY_INFORMATION info, PSID *owner, PSID *group, PACL *dacl,
                            PACL *sacl, PSECURITY_DESCRIPTOR *securityDescriptor);
// Sets the DACL of a key (a copy of `dacl`; nullptr gives a null DACL). Only
// DACL_SECURITY_INFORMATION is emulated; other parts are ignored.
DWORD SetNamedSecurityInfoW(wchar_t *objectName, SE_OBJECT_TYPE objectType,
                            SECURITY_INFORMATION info, PSID owner, PSID group, PACL dacl,
                            PACL sacl);
// Merges `count` entries into `oldAcl` (nullptr: start from an empty list) and returns the new
// list in *newAcl (release with LocalFree), in canonical order: explicit deny entries,
// explicit allow entries, inherited entries.
DWORD SetEntriesInAclW(ULONG count, EXPLICIT_ACCESS_W *entries, PACL oldAcl, PACL *newAcl);
// *size: in, the buffer size in characters; out, characters written including the null,
// or the size needed when the buffer is too small (then FALSE).
BOOL GetUserNameW(wchar_t *buffer, DWORD *size);

BOOL IsValidAcl(PACL acl);
BOOL GetAce(PACL acl, DWORD index, void **ace);

// ---------------------------------------------------------------------------------------------
// Qt API

struct AccessEntry {
    bool deny = false;
    ACCESS_MASK mask = 0;
    DWORD flags = 0;        // inheritance flags as in AceFlags
    QString trustee;

    bool operator==(const AccessEntry &o) const
    {
        return deny == o.deny && mask == o.mask && flags == o.flags
            && trustee.compare(o.trustee, Qt::CaseInsensitive) == 0;
    }
    bool operator!=(const AccessEntry &o) const { return !(*this == o); }
};

class Dacl {
public:
    bool isNull = true;              // no DACL: everyone has full access
    QList<AccessEntry> entries;

    static Dacl null() { return Dacl(); }
    static Dacl empty() { Dacl d; d.isNull = false; return d; }

    // "allow:Administrators:0xF003F:0x3;deny:User:0x2:0x0"; "null" for a null DACL, "" empty.
    QString toString() const;
    static bool fromString(const QString &text, Dacl *out);

    // The ACL block (LocalAlloc'ed; nullptr for a null DACL) and back.
    PACL toAcl() const;
    static bool fromAcl(const ACL *acl, Dacl *out);

    // Access the current token (the user, "Administrators", "Everyone", "Users") gets, entry
    // by entry in list order: each right is allowed or denied by the first entry that names
    // it; entries marked INHERIT_ONLY_ACE do not apply.
    ACCESS_MASK effectiveAccess() const;

    bool operator==(const Dacl &o) const { return isNull == o.isNull && entries == o.entries; }
    bool operator!=(const Dacl &o) const { return !(*this == o); }
};

class Security {
public:
    // Object name of a registry path: "HKEY_LOCAL_MACHINE\\X" -> "MACHINE\\X"; empty for an
    // unknown root.
    static QString objectName(const QString &registryPath);
    // Registry path of an object name: "MACHINE\\X" -> "HKEY_LOCAL_MACHINE\\X".
    static QString registryPath(const QString &objectName);

    // DACL of a key given by registry path and view. False when the key does not exist.
    static bool keyDacl(const QString &path, Dacl *out,
                        Registry::View view = Registry::DefaultView);
    // Replaces the DACL of a key (journalled). ERROR_SUCCESS or an ERROR_* code.
    static LONG setKeyDacl(const QString &path, const Dacl &dacl,
                           Registry::View view = Registry::DefaultView);

    // Whether a trustee name denotes the current token (user name, COMPUTER\user, the user's
    // SID, Administrators, Everyone, Users, Authenticated Users, by name or SID string).
    static bool isCurrentToken(const QString &trustee);
    static bool isCurrentUser(const QString &trustee);

    // Maps generic rights to key rights (GENERIC_READ -> KEY_READ, ...).
    static ACCESS_MASK mapGeneric(ACCESS_MASK mask);
};

} // namespace platform
