#pragma once

// The emulated Windows registry: a SQLite store in <system root>/registry.db.
//
// Two faces over the same store:
//  - Win32-shaped calls (RegOpenKeyExW, RegQueryValueExW, SHGetValueW, ...) with HKEY handles,
//    ERROR_* results and Windows buffer rules, so code written against the Windows API keeps
//    its buffers, flags and result codes;
//  - platform::Registry, a small Qt API on full paths ("HKEY_LOCAL_MACHINE\\SOFTWARE\\X").
//
// Rules (as on Windows):
//  - HKEY_CURRENT_USER is HKEY_USERS\<user SID>. HKEY_CLASSES_ROOT is a view: reads look in
//    HKCU\Software\Classes first, then HKLM\SOFTWARE\Classes; values are written under HKCU
//    when the key exists there, otherwise (and new keys always) under HKLM. HKEY_CURRENT_CONFIG
//    is HKLM\SYSTEM\CurrentControlSet\Hardware Profiles\Current.
//  - WOW64: with a 32-bit process on 64-bit Windows (machine.ini), HKLM\SOFTWARE\X in the
//    process's own view is HKLM\SOFTWARE\Wow6432Node\X; KEY_WOW64_64KEY selects the plain
//    path, KEY_WOW64_32KEY the redirected one. The keys Windows 7 shares between the views are
//    not redirected: SOFTWARE\Classes (as a whole), Wow6432Node, Policies,
//    RegisteredApplications, Microsoft\Windows\CurrentVersion\{Policies, App Paths, ...},
//    Microsoft\Windows NT\CurrentVersion\{Fonts, ProfileList, ...} (the list is in
//    registry.cpp); HKCU is shared. On 32-bit Windows both flags are ignored.
//  - Names of keys and values are case-insensitive and keep their case (folded one UTF-16 unit
//    at a time, so "\u00DF" and "SS" stay different names). Subkeys enumerate in
//    case-insensitive name order, values in creation order (an overwrite keeps the position).
//  - String data is UTF-16LE in the buffers, sizes are counted in bytes as Windows counts
//    them (use WCHAR = char16_t buffers). Names passed to and returned by the calls are
//    wchar_t strings; their lengths are counted in characters.
//  - Each key may carry a DACL (platform/security.h). A write to a key whose DACL grants
//    neither the current user nor "Administrators" the access fails with ERROR_ACCESS_DENIED;
//    each right is decided by the first entry of the DACL that names it (SetEntriesInAclW puts
//    explicit denies first). Access is checked when a handle is opened, as on Windows.
//  - Every write is one SQLite transaction (WAL): other threads and processes see all of it
//    or nothing, and a killed writer leaves no half-written value.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------------------------
// Windows base types. Error codes, HRESULT, GetLastError and LocalFree come from
// platform/win32.h, shared by the whole layer; the registry's own codes are added here.
#include "platform/win32.h"

namespace platform {
typedef std::uint8_t BYTE;
typedef std::uint16_t WORD;
typedef std::uint32_t DWORD;
typedef std::int32_t LONG;
typedef std::uint32_t ULONG;
typedef std::uint64_t QWORD;
typedef int BOOL;
typedef unsigned int UINT;
typedef char16_t WCHAR;          // one UTF-16 unit, as in registry data
typedef DWORD ACCESS_MASK;
typedef ACCESS_MASK REGSAM;
typedef void *HLOCAL;

// Blocks that the layer hands out for the caller to release with LocalFree (ACLs, security
// descriptors) come from LocalAlloc (std::malloc, as win32.h's LocalFree expects).
HLOCAL LocalAlloc(UINT flags, std::size_t bytes);   // LMEM_ZEROINIT (0x40) zeroes the block
constexpr UINT LMEM_FIXED = 0x0000;
constexpr UINT LMEM_ZEROINIT = 0x0040;
constexpr UINT LPTR = 0x0040;

constexpr std::uint32_t ERROR_BADDB = 1009;
constexpr std::uint32_t ERROR_CANTREAD = 1012;
constexpr std::uint32_t ERROR_CANTWRITE = 1013;
constexpr std::uint32_t ERROR_REGISTRY_CORRUPT = 1015;
constexpr std::uint32_t ERROR_KEY_DELETED = 1018;
constexpr std::uint32_t ERROR_CHILD_MUST_BE_VOLATILE = 1021;
constexpr std::uint32_t ERROR_NONE_MAPPED = 1332;
constexpr std::uint32_t ERROR_INVALID_ACL = 1336;
constexpr std::uint32_t ERROR_DATATYPE_MISMATCH = 1629;
constexpr std::uint32_t ERROR_UNSUPPORTED_TYPE = 1630;
} // namespace platform

namespace platform {

// ---------------------------------------------------------------------------------------------
// Handles and constants

struct HKEY__;
typedef HKEY__ *HKEY;
typedef HKEY *PHKEY;

inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(std::uintptr_t(0x80000000u));
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(std::uintptr_t(0x80000001u));
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(std::uintptr_t(0x80000002u));
inline HKEY const HKEY_USERS = reinterpret_cast<HKEY>(std::uintptr_t(0x80000003u));
inline HKEY const HKEY_CURRENT_CONFIG = reinterpret_cast<HKEY>(std::uintptr_t(0x80000005u));

// Value types.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

// Access rights.
// Standard and generic access rights (DELETE_ACCESS, READ_CONTROL, ..., GENERIC_READ) come
// from platform/win32.h.
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
constexpr REGSAM KEY_READ = 0x20019;       // READ_CONTROL | QUERY_VALUE | ENUMERATE | NOTIFY
constexpr REGSAM KEY_WRITE = 0x20006;      // READ_CONTROL | SET_VALUE | CREATE_SUB_KEY
constexpr REGSAM KEY_EXECUTE = KEY_READ;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

// RegCreateKeyEx options and dispositions.
constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_OPTION_VOLATILE = 1;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// ---------------------------------------------------------------------------------------------
// Win32-shaped calls. Names are wchar_t strings (nullptr or L"" for the key itself / the
// default value); string data in `data` buffers is UTF-16LE, sizes in bytes.

LONG RegOpenKeyExW(HKEY key, const wchar_t *subKey, DWORD options, REGSAM sam, PHKEY result);
// Opens with the access the key's DACL allows (MAXIMUM_ALLOWED), as RegOpenKey does.
LONG RegOpenKeyW(HKEY key, const wchar_t *subKey, PHKEY result);
// REG_OPTION_VOLATILE makes the new keys volatile: they last until the host starts again
// (its boot id), and take only volatile subkeys (ERROR_CHILD_MUST_BE_VOLATILE otherwise).
LONG RegCreateKeyExW(HKEY key, const wchar_t *subKey, DWORD reserved, wchar_t *keyClass,
                     DWORD options, REGSAM sam, const void *securityAttributes, PHKEY result,
                     DWORD *disposition);
LONG RegCreateKeyW(HKEY key, const wchar_t *subKey, PHKEY result);
LONG RegCloseKey(HKEY key);
// data == nullptr with cbData: *cbData receives the size. A buffer that is too small gives
// ERROR_MORE_DATA and the needed size in *cbData. The bytes are returned as stored (a string
// written without its terminating null is returned without it).
LONG RegQueryValueExW(HKEY key, const wchar_t *valueName, DWORD *reserved, DWORD *type,
                      BYTE *data, DWORD *cbData);
LONG RegSetValueExW(HKEY key, const wchar_t *valueName, DWORD reserved, DWORD type,
                    const BYTE *data, DWORD cbData);
// Reads a value of key\subKey; the RRF_RT_* bits of `flags` restrict the type
// (ERROR_UNSUPPORTED_TYPE otherwise). Types without a bit of their own (REG_LINK, ...) pass
// only RRF_RT_ANY. RRF_RT_DWORD / RRF_RT_QWORD take REG_BINARY data of exactly 4 / 8 bytes
// (ERROR_DATATYPE_MISMATCH for other sizes). Without RRF_NOEXPAND, REG_EXPAND_SZ comes
// expanded (machine.ini's environment) and counts as REG_SZ, so it passes RRF_RT_REG_SZ;
// RRF_RT_REG_EXPAND_SZ is then refused with ERROR_INVALID_PARAMETER (unless within
// RRF_RT_ANY), as are flags without any RRF_RT bit. Strings always come null-terminated
// (REG_MULTI_SZ with its final empty string), also when they were stored without; sizes count
// the terminators.
LONG RegGetValueW(HKEY key, const wchar_t *subKey, const wchar_t *valueName, DWORD flags,
                  DWORD *type, void *data, DWORD *cbData);
LONG RegDeleteValueW(HKEY key, const wchar_t *valueName);
// Deletes a key that has no subkeys (ERROR_ACCESS_DENIED otherwise, as Windows answers).
LONG RegDeleteKeyW(HKEY key, const wchar_t *subKey);
LONG RegDeleteKeyExW(HKEY key, const wchar_t *subKey, REGSAM sam, DWORD reserved);
// Deletes subKey with everything below it; subKey == nullptr empties `key` (values and subkeys).
LONG RegDeleteTreeW(HKEY key, const wchar_t *subKey);
// *cchName: in, the buffer size in characters incl. the null; out, the length without it.
// ERROR_MORE_DATA when the name does not fit, ERROR_NO_MORE_ITEMS past the end.
LONG RegEnumKeyExW(HKEY key, DWORD index, wchar_t *name, DWORD *cchName, DWORD *reserved,
                   wchar_t *keyClass, DWORD *cchClass, void *lastWriteTime);
LONG RegEnumValueW(HKEY key, DWORD index, wchar_t *valueName, DWORD *cchValueName,
                   DWORD *reserved, DWORD *type, BYTE *data, DWORD *cbData);
LONG RegQueryInfoKeyW(HKEY key, wchar_t *keyClass, DWORD *cchClass, DWORD *reserved,
                      DWORD *subKeys, DWORD *maxSubKeyLen, DWORD *maxClassLen, DWORD *values,
                      DWORD *maxValueNameLen, DWORD *maxValueLen, DWORD *securityDescriptor,
                      void *lastWriteTime);
LONG RegFlushKey(HKEY key);

// RegGetValue flags.
constexpr DWORD RRF_RT_REG_NONE = 0x00000001;
constexpr DWORD RRF_RT_REG_SZ = 0x00000002;
constexpr DWORD RRF_RT_REG_EXPAND_SZ = 0x00000004;
constexpr DWORD RRF_RT_REG_BINARY = 0x00000008;
constexpr DWORD RRF_RT_REG_DWORD = 0x00000010;
constexpr DWORD RRF_RT_REG_MULTI_SZ = 0x00000020;
constexpr DWORD RRF_RT_REG_QWORD = 0x00000040;
constexpr DWORD RRF_RT_DWORD = RRF_RT_REG_BINARY | RRF_RT_REG_DWORD;   // 32-bit data
constexpr DWORD RRF_RT_QWORD = RRF_RT_REG_BINARY | RRF_RT_REG_QWORD;   // 64-bit data
constexpr DWORD RRF_RT_ANY = 0x0000ffff;
constexpr DWORD RRF_NOEXPAND = 0x10000000;

// Shell light-weight registry calls (shlwapi shapes). SHGetValueW returns REG_EXPAND_SZ data
// expanded (environment from machine.ini) and reports it as REG_SZ, as the shell does.
LONG SHGetValueW(HKEY key, const wchar_t *subKey, const wchar_t *value, DWORD *type, void *data,
                 DWORD *cbData);
LONG SHSetValueW(HKEY key, const wchar_t *subKey, const wchar_t *value, DWORD type,
                 const void *data, DWORD cbData);
LONG SHDeleteValueW(HKEY key, const wchar_t *subKey, const wchar_t *value);
LONG SHDeleteKeyW(HKEY key, const wchar_t *subKey);   // recursive
LONG SHEnumKeyExW(HKEY key, DWORD index, wchar_t *name, DWORD *cchName);

// Spellings without the W suffix.
inline LONG RegOpenKeyEx(HKEY k, const wchar_t *s, DWORD o, REGSAM sam, PHKEY r)
{ return RegOpenKeyExW(k, s, o, sam, r); }
inline LONG RegCreateKeyEx(HKEY k, const wchar_t *s, DWORD res, wchar_t *c, DWORD o, REGSAM sam,
                           const void *sa, PHKEY r, DWORD *d)
{ return RegCreateKeyExW(k, s, res, c, o, sam, sa, r, d); }
inline LONG RegQueryValueEx(HKEY k, const wchar_t *n, DWORD *res, DWORD *t, BYTE *d, DWORD *cb)
{ return RegQueryValueExW(k, n, res, t, d, cb); }
inline LONG RegSetValueEx(HKEY k, const wchar_t *n, DWORD res, DWORD t, const BYTE *d, DWORD cb)
{ return RegSetValueExW(k, n, res, t, d, cb); }
inline LONG RegDeleteValue(HKEY k, const wchar_t *n) { return RegDeleteValueW(k, n); }
inline LONG RegDeleteKey(HKEY k, const wchar_t *s) { return RegDeleteKeyW(k, s); }
inline LONG RegEnumKeyEx(HKEY k, DWORD i, wchar_t *n, DWORD *cch, DWORD *res, wchar_t *c,
                         DWORD *cchc, void *t)
{ return RegEnumKeyExW(k, i, n, cch, res, c, cchc, t); }
inline LONG RegEnumValue(HKEY k, DWORD i, wchar_t *n, DWORD *cch, DWORD *res, DWORD *t, BYTE *d,
                         DWORD *cb)
{ return RegEnumValueW(k, i, n, cch, res, t, d, cb); }

// ---------------------------------------------------------------------------------------------
// Qt API on full paths. A path is a root ("HKEY_LOCAL_MACHINE", "HKLM", "HKEY_CURRENT_USER",
// "HKCU", "HKEY_CLASSES_ROOT", "HKCR", "HKEY_USERS", "HKU", "HKEY_CURRENT_CONFIG", "HKCC"; any
// case), then "\\" and the subkey path; empty components (a trailing backslash) are ignored.
// The empty value name is the key's default value.

class Registry {
public:
    enum View {
        DefaultView,   // the process's own view (WOW64 redirection when machine.ini says so)
        View64,        // KEY_WOW64_64KEY: the plain path
        View32         // KEY_WOW64_32KEY
    };

    // A raw value as stored: type and bytes (strings as UTF-16LE).
    struct Value {
        DWORD type = REG_NONE;
        QByteArray data;
    };

    // REGSAM view flags for a View (0, KEY_WOW64_64KEY or KEY_WOW64_32KEY).
    static REGSAM samFor(View view);

    // Splits "HKLM\\a\\b" into its predefined root and the subkey ("a\\b"); false when the
    // root is unknown.
    static bool splitPath(const QString &path, HKEY *root, QString *subKey);
    // Canonical root name for a predefined key ("HKEY_LOCAL_MACHINE"); empty for others.
    static QString rootName(HKEY root);

    // The physical path that a key reaches in a view, as stored:
    // "HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\X", "HKEY_USERS\\<sid>\\Software\\X".
    // For HKCR, the HKCU location when the key exists there, else the HKLM one. Empty for an unknown root.
    static QString physicalPath(const QString &path, View view = DefaultView);

    // The reads below give ERROR_SUCCESS, ERROR_FILE_NOT_FOUND (key or value absent) or the
    // failure (ERROR_ACCESS_DENIED, ERROR_REGISTRY_CORRUPT for a damaged store, ...) in *error
    // when it is given: a failed read is not the same as an absent value.
    static bool keyExists(const QString &path, View view = DefaultView, LONG *error = nullptr);
    // Creates the key and its missing parents. ERROR_SUCCESS or an ERROR_* code.
    static LONG createKey(const QString &path, View view = DefaultView);
    // Deletes the key with everything below it. Deleting a key that does not exist gives
    // ERROR_FILE_NOT_FOUND. As RegDeleteTree on Windows it deletes what it can: a key whose
    // DACL refuses deletion stays with the keys above it, the rest goes (in one transaction),
    // and the answer is ERROR_ACCESS_DENIED.
    static LONG deleteTree(const QString &path, View view = DefaultView);

    // Null when the key or the value does not exist. REG_SZ and REG_EXPAND_SZ give QString
    // (unexpanded, up to the first null), REG_MULTI_SZ QStringList, REG_DWORD uint,
    // REG_QWORD qulonglong, REG_BINARY and REG_NONE QByteArray.
    static QVariant value(const QString &path, const QString &name, View view = DefaultView,
                          LONG *error = nullptr);
    static bool rawValue(const QString &path, const QString &name, Value *out,
                         View view = DefaultView, LONG *error = nullptr);
    // Creates the key when missing. QString -> REG_SZ (REG_EXPAND_SZ with expandable),
    // QStringList -> REG_MULTI_SZ, bool/int/uint -> REG_DWORD, qlonglong/qulonglong ->
    // REG_QWORD, QByteArray -> REG_BINARY; anything else is stored as its toString() text.
    static LONG setValue(const QString &path, const QString &name, const QVariant &value,
                         View view = DefaultView, bool expandable = false);
    static LONG setRawValue(const QString &path, const QString &name, const Value &value,
                            View view = DefaultView);
    static LONG deleteValue(const QString &path, const QString &name, View view = DefaultView);

    // Subkey names in enumeration order (case-insensitive name order); empty when missing.
    static QStringList subKeys(const QString &path, View view = DefaultView, LONG *error = nullptr);
    // Value names in creation order ("" is the default value when it is set).
    static QStringList valueNames(const QString &path, View view = DefaultView,
                                  LONG *error = nullptr);

    // Qt value types to registry values: one table for the layer. The conventions differ only
    // where their callers' stored data must stay as it is:
    //  - Plain (Registry::setValue): bool and the integer types up to long -> REG_DWORD,
    //    qlonglong/qulonglong -> REG_QWORD, QStringList -> REG_MULTI_SZ, QByteArray ->
    //    REG_BINARY, anything else its toString() text;
    //  - QtNative (RegSettings, as Qt's registry settings store them): only int and uint are
    //    REG_DWORD; bool and the other small integer types are stored as their text;
    //  - NumbersAndText (Hivemark): bool and every integer type -> REG_DWORD (64-bit ones cut to
    //    32 bits), everything else as text.
    // Text is REG_SZ, or REG_EXPAND_SZ when `expandable`. Reading back: decode() gives what
    // Plain and NumbersAndText callers get; QtNative gives REG_DWORD as int and REG_QWORD as
    // qlonglong, as Qt does.
    enum class Mapping { Plain, QtNative, NumbersAndText };
    static Value encode(const QVariant &value, Mapping mapping = Mapping::Plain,
                        bool expandable = false);
    static QVariant decode(DWORD type, const QByteArray &data, Mapping mapping);

    // Encoding helpers between Qt types and registry bytes.
    static QByteArray encodeString(const QString &s);             // UTF-16LE + null
    static QByteArray encodeMultiString(const QStringList &list); // each + null, final null
    static QByteArray encodeDword(quint32 v);
    static QByteArray encodeQword(quint64 v);
    static QString decodeString(const QByteArray &data);          // up to the first null
    static QStringList decodeMultiString(const QByteArray &data);
    static QVariant decode(DWORD type, const QByteArray &data);
    static QString typeName(DWORD type);                           // "REG_SZ", ...; "" unknown
    static DWORD typeFromName(const QString &name);                // REG_NONE when unknown
                                                                   // ("REG_NONE" itself too)

    // Closes the store of the current process (tests that delete a system root). Handles
    // opened before answer ERROR_INVALID_HANDLE from then on, as they do after a change of root.
    static void closeStore();
};

} // namespace platform
