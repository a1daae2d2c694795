// The Win32-shaped registry calls (Reg*, SH*Value) and their handles, on the key layer of
// registrykeys.cpp.
#include "platform/registry.h"

#include "platform/registry_p.h"
#include "platform/security.h"
#include "platform/systemroot.h"

#include <QSet>

#include <cstdlib>
#include <cstring>
#include <string>

namespace platform {

// Zero bytes still allocate one byte, so a successful call never returns null. LMEM_ZEROINIT
// clears the whole block, that byte included.
HLOCAL LocalAlloc(UINT flags, std::size_t bytes)
{
    void *p = std::malloc(bytes ? bytes : 1);
    if (p && (flags & LMEM_ZEROINIT))
        std::memset(p, 0, bytes ? bytes : 1);
    return p;
}

} // namespace platform

struct platform::HKEY__ {
    // Checked by keyOf together with the handle set and the store generation before a handle is
    // trusted.
    quint32 magic = 0x6B657921;
    quint64 store = 0;     // Store::generation() of the store the key ids belong to
    platform::regint::KeyLoc loc;
    // Each handle keeps where its subkey and value enumerations stopped, for enumSubKey and
    // enumValue.
    platform::regint::EnumCursor subKeys;
    platform::regint::EnumCursor values;
};

namespace platform {

using namespace regint;

namespace {

// Every handle that is open and not predefined, created by newHandle and removed by RegCloseKey. A
// pointer not in this set is rejected as invalid.
QSet<HKEY> &handles()
{
    static QSet<HKEY> h;
    return h;
}

// A name as the wchar_t calls pass it: each wchar_t one character, half a surrogate pair and a
// leading U+FEFF too (QString::fromWCharArray drops a mark at the start).
QString fromW(const wchar_t *s)
{
    QString out;
    // Each wchar_t above U+FFFF becomes a surrogate pair; values past U+10FFFF become U+FFFD. A
    // null pointer gives an empty name.
    for (; s && *s; ++s) {
        const uint c = uint(*s);
        if (c < 0x10000) {
            out += QChar(ushort(c));
        } else if (c <= 0x10FFFF) {
            out += QChar(QChar::highSurrogate(c));
            out += QChar(QChar::lowSurrogate(c));
        } else {
            out += QChar(QChar::ReplacementCharacter);
        }
    }
    return out;
}

// Characters of a name as the wchar_t calls count them. Half a surrogate pair stays the unit it
// is (fromW reads it back as such), where toStdWString would make it U+FFFD.
std::wstring toW(const QString &s)
{
    // Valid UTF-16 takes the library conversion. Otherwise a matched pair is joined into one
    // wchar_t, and a lone half is kept as its own unit, so fromW gives back the same string.
    if (s.isValidUtf16())
        return s.toStdWString();
    std::wstring out;
    out.reserve(size_t(s.size()));
    for (int i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c.isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate())
            out += wchar_t(QChar::surrogateToUcs4(c, s[++i]));
        else
            out += wchar_t(c.unicode());
    }
    return out;
}

// The key a handle stands for; predefined keys are located afresh, with the access their DACL
// gives (as Windows opens them with MAXIMUM_ALLOWED).
LONG keyOf(Store *s, HKEY key, KeyLoc *out)
{
    // A predefined key has no handle record and is located at the root each time. A root that is
    // not stored yet is still accepted, with id 0, and then gets every key right.
    if (isPredefined(key)) {
        KeyLoc k;
        const LONG rc = locate(s, key, QStringList(), 0, 0, &k);
        if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND)
            return rc;
        k.root = key;
        k.classes = key == HKEY_CLASSES_ROOT;
        QByteArray acl;
        bool isNull = true;
        // The rights come from the stored DACL when the key exists; a null DACL is passed as
        // nullptr.
        k.granted = k.id && s->keyDacl(k.id, &acl, &isNull) ? effectiveAccess(isNull ? nullptr : &acl)
                                                            : allKeyRights();
        *out = k;
        return ERROR_SUCCESS;
    }
    // Key ids mean nothing in another store (another system root, or the store reopened).
    if (!key || !handles().contains(key) || key->magic != 0x6B657921
        || key->store != s->generation())
        return ERROR_INVALID_HANDLE;
    *out = key->loc;
    if (out->classes) {
        // The HKCU side may have appeared since the handle was opened.
        const QList<PhysPath> p = physicalPaths(out->root, out->logical, out->view, &s->userSid());
        // The user side is preferred when it exists. A key found on neither side has been deleted
        // since the handle was opened.
        out->userId = findPhys(s, p[0]);
        out->machineId = findPhys(s, p[1]);
        out->id = out->userId ? out->userId : out->machineId;
        return out->id ? ERROR_SUCCESS : ERROR_KEY_DELETED;
    }
    return s->keyExists(out->id) ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

// Where the enumerations of a handle stopped; a predefined key's are the thread's own.
HKEY__ *cursors(HKEY key)
{
    // An ordinary handle keeps its cursors itself. A predefined key shares one slot per thread,
    // indexed by its offset from HKEY_CLASSES_ROOT: 0x80000002 uses slot 2.
    if (!isPredefined(key))
        return key;
    thread_local HKEY__ predefined[6];   // 0x80000000 to 0x80000005
    return &predefined[reinterpret_cast<quintptr>(key) - reinterpret_cast<quintptr>(HKEY_CLASSES_ROOT)];
}

HKEY newHandle(Store *s, const KeyLoc &k)
{
    auto *h = new HKEY__;
    // The current store generation is recorded so that keyOf can reject the handle after the store
    // is reopened.
    h->store = s->generation();
    h->loc = k;
    handles().insert(h);
    return h;
}

// A view flag in `sam` overrides the parent's view; otherwise the child keeps the view of the
// handle it is opened through.
REGSAM childView(const KeyLoc &base, REGSAM sam)
{
    const REGSAM v = sam & (KEY_WOW64_64KEY | KEY_WOW64_32KEY);
    return v ? v : base.view;
}

// The key behind a handle, inside `t`; `need` is checked against the handle's access.
LONG handleKey(Txn &t, HKEY key, ACCESS_MASK need, KeyLoc *k)
{
    // A transaction that has already failed returns its error before the handle is looked at.
    if (t.error() != ERROR_SUCCESS)
        return t.error();
    const LONG rc = keyOf(t.store(), key, k);
    if (rc != ERROR_SUCCESS)
        return rc;
    // A `need` of 0 checks only that the handle is valid and its key still exists.
    return (k->granted & need) == need ? LONG(ERROR_SUCCESS) : LONG(ERROR_ACCESS_DENIED);
}

// Windows keeps no classes here: an empty class name for the calls that ask for one.
void noClass(wchar_t *keyClass, DWORD *cchClass)
{
    if (!cchClass)
        return;
    // The empty string is written only when the buffer has room for its terminator; the length is
    // always set to 0.
    if (keyClass && *cchClass > 0)
        keyClass[0] = 0;
    *cchClass = 0;
}

LONG finish(Txn &t, LONG rc)
{
    if (rc != ERROR_SUCCESS)
        return rc;
    // A failed step is returned without committing; otherwise the result of the commit decides.
    return t.commit();
}

LONG copyData(const QByteArray &bytes, BYTE *data, DWORD *cbData)
{
    const DWORD size = DWORD(bytes.size());
    // A null buffer only asks for the size. A buffer that is too small gets ERROR_MORE_DATA with
    // the needed size: 10 bytes into 8 sets *cbData to 10 and copies nothing.
    if (!data) {
        if (cbData)
            *cbData = size;
        return ERROR_SUCCESS;
    }
    if (!cbData)
        return ERROR_INVALID_PARAMETER;
    if (*cbData < size) {
        *cbData = size;
        return ERROR_MORE_DATA;
    }
    if (size)
        std::memcpy(data, bytes.constData(), size);
    *cbData = size;
    return ERROR_SUCCESS;
}

LONG copyName(const QString &name, wchar_t *buffer, DWORD *cch)
{
    if (!buffer || !cch)
        return ERROR_INVALID_PARAMETER;
    const std::wstring w = toW(name);
    // The terminator must fit as well, so the name "Run" needs *cch of at least 4. On success *cch
    // is the length without the terminator; on ERROR_MORE_DATA it is left unchanged.
    if (DWORD(w.size()) + 1 > *cch)
        return ERROR_MORE_DATA;
    std::memcpy(buffer, w.c_str(), (w.size() + 1) * sizeof(wchar_t));
    *cch = DWORD(w.size());
    return ERROR_SUCCESS;
}

LONG openImpl(HKEY key, const wchar_t *subKey, REGSAM sam, PHKEY result, bool create,
              DWORD *disposition, bool makeVolatile = false)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    // `create` is the flag Txn::run gets, as the changing calls below pass true and the reading
    // ones false.
    return Txn::run(create, [&](Txn &t) -> LONG {
        KeyLoc base;
        LONG rc = handleKey(t, key, 0, &base);
        if (rc != ERROR_SUCCESS)
            return rc;
        const QStringList logical = base.logical + splitSubKey(fromW(subKey));
        KeyLoc k;
        // The view bits choose the view, so they are stripped from the rights asked of the key.
        const ACCESS_MASK desired = sam & ~(KEY_WOW64_64KEY | KEY_WOW64_32KEY);
        if (create)
            rc = locateOrCreate(t.store(), base.root, logical, childView(base, sam), desired, &k,
                                disposition, makeVolatile);
        else
            rc = locate(t.store(), base.root, logical, childView(base, sam), desired, &k);
        if (rc != ERROR_SUCCESS)
            return rc;
        // The handle is made only after the commit has succeeded, so a failed commit does not
        // leave behind a handle in the set.
        rc = t.commit();
        if (rc != ERROR_SUCCESS)
            return rc;
        *result = newHandle(t.store(), k);
        return ERROR_SUCCESS;
    });
}

} // namespace

LONG RegOpenKeyExW(HKEY key, const wchar_t *subKey, DWORD, REGSAM sam, PHKEY result)
{
    return openImpl(key, subKey, sam, result, false, nullptr);
}

LONG RegOpenKeyW(HKEY key, const wchar_t *subKey, PHKEY result)
{
    // With no subkey, a predefined key is given back as the same value, with no new handle; any
    // other key gets a new handle of its own from openImpl.
    if (!subKey || !*subKey) {
        if (!result)
            return ERROR_INVALID_PARAMETER;
        if (isPredefined(key)) {
            *result = key;
            return ERROR_SUCCESS;
        }
    }
    return openImpl(key, subKey, MAXIMUM_ALLOWED, result, false, nullptr);
}

LONG RegCreateKeyExW(HKEY key, const wchar_t *subKey, DWORD, wchar_t *, DWORD options, REGSAM sam,
                     const void *, PHKEY result, DWORD *disposition)
{
    if (!subKey)
        return ERROR_INVALID_PARAMETER;
    // REG_OPTION_VOLATILE in `options` marks a newly created key as volatile.
    return openImpl(key, subKey, sam, result, true, disposition, options & REG_OPTION_VOLATILE);
}

LONG RegCreateKeyW(HKEY key, const wchar_t *subKey, PHKEY result)
{
    return openImpl(key, subKey ? subKey : L"", MAXIMUM_ALLOWED, result, true, nullptr);
}

LONG RegCloseKey(HKEY key)
{
    // Predefined keys have no record to free, so closing them always succeeds.
    if (isPredefined(key))
        return ERROR_SUCCESS;
    QMutexLocker lock(&storeMutex());
    // The handle is removed from the set under the store mutex before it is freed, so a second
    // close of the same value gets ERROR_INVALID_HANDLE.
    if (!key || !handles().remove(key))
        return ERROR_INVALID_HANDLE;
    delete key;
    return ERROR_SUCCESS;
}

LONG RegQueryValueExW(HKEY key, const wchar_t *valueName, DWORD *, DWORD *type, BYTE *data,
                      DWORD *cbData)
{
    // A buffer without a size cannot be bounds-checked.
    if (data && !cbData)
        return ERROR_INVALID_PARAMETER;
    return Txn::run(false, [&](Txn &t) -> LONG {
        KeyLoc k;
        const LONG rc = handleKey(t, key, KEY_QUERY_VALUE, &k);
        if (rc != ERROR_SUCCESS)
            return rc;
        ValueRow v;
        if (!readValue(t.store(), k, fromW(valueName), &v))
            return ERROR_FILE_NOT_FOUND;
        if (type)
            *type = v.type;
        return copyData(v.data, data, cbData);
    });
}

LONG RegSetValueExW(HKEY key, const wchar_t *valueName, DWORD, DWORD type, const BYTE *data,
                    DWORD cbData)
{
    // Data longer than maxValueBytes, or a size with no data, is refused before the key is looked
    // at.
    if ((!data && cbData) || qint64(cbData) > maxValueBytes)
        return ERROR_INVALID_PARAMETER;
    return Txn::run(true, [&](Txn &t) -> LONG {
        KeyLoc k;
        const LONG rc = handleKey(t, key, 0, &k);
        if (rc != ERROR_SUCCESS)
            return rc;
        const QByteArray bytes(reinterpret_cast<const char *>(data), int(cbData));
        return finish(t, writeValue(t.store(), k, fromW(valueName), type, bytes));
    });
}

namespace {

// Windows' type restriction of RegGetValue: ERROR_SUCCESS when `flags` admits a value of this
// type and size. Types without an RRF_RT bit of their own (REG_LINK, REG_RESOURCE_LIST, any
// number) pass only RRF_RT_ANY. RRF_RT_DWORD and RRF_RT_QWORD take REG_BINARY data of exactly
// 4 or 8 bytes; other sizes answer ERROR_DATATYPE_MISMATCH, as Windows does.
LONG restrictType(DWORD flags, DWORD type, int size)
{
    // Only the type bits of `flags` count, and when all of them are set nothing is restricted.
    const DWORD rt = flags & RRF_RT_ANY;
    if (rt == RRF_RT_ANY)
        return ERROR_SUCCESS;
    DWORD bit = 0;
    switch (type) {
    case REG_NONE: bit = RRF_RT_REG_NONE; break;
    case REG_SZ: bit = RRF_RT_REG_SZ; break;
    case REG_EXPAND_SZ: bit = RRF_RT_REG_EXPAND_SZ; break;
    case REG_BINARY: bit = RRF_RT_REG_BINARY; break;
    case REG_DWORD: bit = RRF_RT_REG_DWORD; break;
    case REG_MULTI_SZ: bit = RRF_RT_REG_MULTI_SZ; break;
    case REG_QWORD: bit = RRF_RT_REG_QWORD; break;
    default: return ERROR_UNSUPPORTED_TYPE;
    }
    if (!(rt & bit))
        return ERROR_UNSUPPORTED_TYPE;
    // A DWORD or QWORD restriction takes binary data only in the matching size. With RRF_RT_DWORD
    // alone, 4 bytes pass and 6 bytes give ERROR_DATATYPE_MISMATCH.
    if (type == REG_BINARY) {
        const bool asDword = (rt & RRF_RT_DWORD) == RRF_RT_DWORD;
        const bool asQword = (rt & RRF_RT_QWORD) == RRF_RT_QWORD;
        if ((asDword || asQword) && !(asDword && size == 4) && !(asQword && size == 8))
            return ERROR_DATATYPE_MISMATCH;
    }
    return ERROR_SUCCESS;
}

} // namespace

LONG RegGetValueW(HKEY key, const wchar_t *subKey, const wchar_t *valueName, DWORD flags,
                  DWORD *type, void *data, DWORD *cbData)
{
    if (data && !cbData)
        return ERROR_INVALID_PARAMETER;
    // A call that restricts to no type, or asks for REG_EXPAND_SZ as such while letting it be
    // expanded (RRF_RT_ANY restricts nothing), is refused before the key is looked at.
    const DWORD rt = flags & RRF_RT_ANY;
    if (!rt || (rt != RRF_RT_ANY && (rt & RRF_RT_REG_EXPAND_SZ) && !(flags & RRF_NOEXPAND)))
        return ERROR_INVALID_PARAMETER;
    return Txn::run(false, [&](Txn &t) -> LONG {
        KeyLoc base;
        LONG rc = handleKey(t, key, 0, &base);
        if (rc != ERROR_SUCCESS)
            return rc;
        KeyLoc k;
        // The subkey is reached through the handle's own view, and `sam` plays no part here.
        rc = locate(t.store(), base.root, base.logical + splitSubKey(fromW(subKey)), base.view,
                    KEY_QUERY_VALUE, &k);
        if (rc != ERROR_SUCCESS)
            return rc;
        ValueRow v;
        if (!readValue(t.store(), k, fromW(valueName), &v))
            return ERROR_FILE_NOT_FOUND;
        // A failure reported by the transaction is returned before the value is shaped.
        if (const LONG failure = t.result(ERROR_SUCCESS))
            return failure;
        // REG_EXPAND_SZ comes expanded and is then a REG_SZ, for the restriction too.
        if (v.type == REG_EXPAND_SZ && !(flags & RRF_NOEXPAND)) {
            v.type = REG_SZ;
            v.data = Registry::encodeString(expandEnvironment(Registry::decodeString(v.data)));
        }
        rc = restrictType(flags, v.type, v.data.size());
        if (rc != ERROR_SUCCESS)
            return rc;
        // Strings always come terminated, whatever was stored (lists with their final empty one).
        if (v.type == REG_SZ || v.type == REG_EXPAND_SZ || v.type == REG_MULTI_SZ) {
            // The data are first padded to a whole number of UTF-16 units, and a terminator is
            // added when the last unit is not null. A list also needs its second null:
            // REG_MULTI_SZ "a" stored as 'a',0,0,0 gets two more zero bytes.
            if (v.data.size() % 2)
                v.data.append('\0');
            auto endsWithNull = [](const QByteArray &d, int back) {
                return d.size() >= 2 * back && d.at(d.size() - 2 * back) == 0 && d.at(d.size() - 2 * back + 1) == 0;
            };
            if (!endsWithNull(v.data, 1))
                v.data.append(2, '\0');
            if (v.type == REG_MULTI_SZ && !endsWithNull(v.data, 2))
                v.data.append(2, '\0');
        }
        if (type)
            *type = v.type;
        return copyData(v.data, static_cast<BYTE *>(data), cbData);
    });
}

LONG RegDeleteValueW(HKEY key, const wchar_t *valueName)
{
    return Txn::run(true, [&](Txn &t) -> LONG {
        KeyLoc k;
        const LONG rc = handleKey(t, key, 0, &k);
        if (rc != ERROR_SUCCESS)
            return rc;
        return finish(t, removeValue(t.store(), k, fromW(valueName)));
    });
}

namespace {

// Shared by the key-deleting calls. With `tree` false, the key must have no subkeys. With `tree`
// true and no subkey, the key is emptied and kept; with a subkey, that whole branch is removed.
LONG deleteKeyImpl(HKEY key, const wchar_t *subKey, REGSAM sam, bool tree)
{
    return Txn::run(true, [&](Txn &t) -> LONG {
        KeyLoc base;
        LONG rc = handleKey(t, key, 0, &base);
        if (rc != ERROR_SUCCESS)
            return rc;
        const QStringList rel = splitSubKey(fromW(subKey));
        KeyLoc k;
        rc = locate(t.store(), base.root, base.logical + rel, childView(base, sam),
                    tree ? ACCESS_MASK(0) : DELETE_ACCESS, &k);
        if (rc != ERROR_SUCCESS)
            return rc;
        if (tree && rel.isEmpty()) {
            // Emptying a key through its own handle takes that handle's rights, as on Windows.
            const ACCESS_MASK need = DELETE_ACCESS | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | KEY_SET_VALUE;
            if ((base.granted & need) != need)
                return ERROR_ACCESS_DENIED;
            return finish(t, clearKey(t.store(), k));
        }
        if (!tree) {
            // A merged classes key is checked on its user side when that exists, otherwise on its
            // machine side.
            const qint64 target = k.classes ? (k.userId ? k.userId : k.machineId) : k.id;
            if (t.store()->childCount(target) > 0)
                return ERROR_ACCESS_DENIED;
        }
        return removeTreeCommitted(t, k);
    });
}

} // namespace

LONG RegDeleteKeyW(HKEY key, const wchar_t *subKey)
{
    if (!subKey)
        return ERROR_INVALID_PARAMETER;
    return deleteKeyImpl(key, subKey, 0, false);
}

LONG RegDeleteKeyExW(HKEY key, const wchar_t *subKey, REGSAM sam, DWORD)
{
    if (!subKey)
        return ERROR_INVALID_PARAMETER;
    return deleteKeyImpl(key, subKey, sam, false);
}

LONG RegDeleteTreeW(HKEY key, const wchar_t *subKey)
{
    return deleteKeyImpl(key, subKey, 0, true);
}

LONG RegEnumKeyExW(HKEY key, DWORD index, wchar_t *name, DWORD *cchName, DWORD *, wchar_t *keyClass,
                   DWORD *cchClass, void *)
{
    return Txn::run(false, [&](Txn &t) -> LONG {
        KeyLoc k;
        LONG rc = handleKey(t, key, KEY_ENUMERATE_SUB_KEYS, &k);
        if (rc != ERROR_SUCCESS)
            return rc;
        QString n;
        // The cursor is the handle's own, or the thread's for a predefined key, so enumSubKey can
        // go on from the last index.
        rc = enumSubKey(t.store(), k, index, &cursors(key)->subKeys, &n);
        if (rc != ERROR_SUCCESS)
            return rc;
        rc = copyName(n, name, cchName);
        // The class is filled in only once the name has been copied.
        if (rc == ERROR_SUCCESS)
            noClass(keyClass, cchClass);
        return rc;
    });
}

LONG RegEnumValueW(HKEY key, DWORD index, wchar_t *valueName, DWORD *cchValueName, DWORD *,
                   DWORD *type, BYTE *data, DWORD *cbData)
{
    if (data && !cbData)
        return ERROR_INVALID_PARAMETER;
    return Txn::run(false, [&](Txn &t) -> LONG {
        KeyLoc k;
        LONG rc = handleKey(t, key, KEY_QUERY_VALUE, &k);
        if (rc != ERROR_SUCCESS)
            return rc;
        ValueRow v;
        rc = enumValue(t.store(), k, index, &cursors(key)->values, &v);
        if (rc != ERROR_SUCCESS)
            return rc;
        rc = copyName(v.name, valueName, cchValueName);
        if (rc != ERROR_SUCCESS)
            return rc;
        if (type)
            *type = v.type;
        return copyData(v.data, data, cbData);
    });
}

LONG RegQueryInfoKeyW(HKEY key, wchar_t *keyClass, DWORD *cchClass, DWORD *, DWORD *subKeys,
                      DWORD *maxSubKeyLen, DWORD *maxClassLen, DWORD *values,
                      DWORD *maxValueNameLen, DWORD *maxValueLen, DWORD *securityDescriptor,
                      void *)
{
    return Txn::run(false, [&](Txn &t) -> LONG {
        KeyLoc k;
        const LONG rc = handleKey(t, key, KEY_QUERY_VALUE, &k);
        if (rc != ERROR_SUCCESS)
            return rc;
        // A merged classes key may have subkeys with no id of its own, but its values are read
        // only through an id.
        const QStringList subs = k.classes || k.id ? readSubKeys(t.store(), k) : QStringList();
        const QList<ValueRow> vals = k.id ? readValues(t.store(), k) : QList<ValueRow>();
        // The name maxima count wchar_t units without the terminator; maxValueLen counts bytes.
        DWORD maxSub = 0, maxName = 0, maxData = 0;
        for (const QString &s : subs)
            maxSub = qMax(maxSub, DWORD(toW(s).size()));
        for (const ValueRow &v : vals) {
            maxName = qMax(maxName, DWORD(toW(v.name).size()));
            maxData = qMax(maxData, DWORD(v.data.size()));
        }
        noClass(keyClass, cchClass);
        if (subKeys)
            *subKeys = DWORD(subs.size());
        if (maxSubKeyLen)
            *maxSubKeyLen = maxSub;
        if (maxClassLen)
            *maxClassLen = 0;
        if (values)
            *values = DWORD(vals.size());
        if (maxValueNameLen)
            *maxValueNameLen = maxName;
        if (maxValueLen)
            *maxValueLen = maxData;
        if (securityDescriptor)
            *securityDescriptor = 0;
        return ERROR_SUCCESS;
    });
}

LONG RegFlushKey(HKEY key)
{
    // Only checks that the handle is valid and its key still exists; nothing else is written.
    return Txn::run(false, [&](Txn &t) -> LONG {
        KeyLoc k;
        return handleKey(t, key, 0, &k);
    });
}

LONG SHGetValueW(HKEY key, const wchar_t *subKey, const wchar_t *value, DWORD *type, void *data,
                 DWORD *cbData)
{
    if (data && !cbData)
        return ERROR_INVALID_PARAMETER;
    HKEY h = nullptr;
    // The key is opened, its value is read, and the key is closed before return on every path
    // after the open.
    LONG rc = RegOpenKeyExW(key, subKey, 0, KEY_QUERY_VALUE, &h);
    if (rc != ERROR_SUCCESS)
        return rc;
    DWORD t = REG_NONE;
    DWORD size = 0;
    // The first query gets the size, the second the bytes; `size` then holds the length actually
    // copied, to which the buffer is cut down.
    rc = RegQueryValueExW(h, value, nullptr, &t, nullptr, &size);
    QByteArray bytes(int(size), '\0');
    if (rc == ERROR_SUCCESS)
        rc = RegQueryValueExW(h, value, nullptr, &t, reinterpret_cast<BYTE *>(bytes.data()), &size);
    RegCloseKey(h);
    if (rc != ERROR_SUCCESS)
        return rc;
    bytes.truncate(int(size));
    // The expansion happens after the read, so the caller gets REG_SZ and the length of the
    // expanded text.
    if (t == REG_EXPAND_SZ) {
        bytes = Registry::encodeString(expandEnvironment(Registry::decodeString(bytes)));
        t = REG_SZ;
    }
    if (type)
        *type = t;
    return copyData(bytes, static_cast<BYTE *>(data), cbData);
}

LONG SHSetValueW(HKEY key, const wchar_t *subKey, const wchar_t *value, DWORD type,
                 const void *data, DWORD cbData)
{
    HKEY h = nullptr;
    // The key is created if it does not exist; a null subkey means the key itself.
    LONG rc = RegCreateKeyExW(key, subKey ? subKey : L"", 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                              &h, nullptr);
    if (rc != ERROR_SUCCESS)
        return rc;
    rc = RegSetValueExW(h, value, 0, type, static_cast<const BYTE *>(data), cbData);
    RegCloseKey(h);
    return rc;
}

LONG SHDeleteValueW(HKEY key, const wchar_t *subKey, const wchar_t *value)
{
    HKEY h = nullptr;
    LONG rc = RegOpenKeyExW(key, subKey, 0, KEY_SET_VALUE, &h);
    if (rc != ERROR_SUCCESS)
        return rc;
    rc = RegDeleteValueW(h, value);
    RegCloseKey(h);
    return rc;
}

LONG SHDeleteKeyW(HKEY key, const wchar_t *subKey)
{
    // Unlike RegDeleteTreeW, an empty subkey is refused, so the key behind the handle cannot be
    // emptied through this call.
    if (!subKey || !*subKey)
        return ERROR_INVALID_PARAMETER;
    return deleteKeyImpl(key, subKey, 0, true);
}

LONG SHEnumKeyExW(HKEY key, DWORD index, wchar_t *name, DWORD *cchName)
{
    return RegEnumKeyExW(key, index, name, cchName, nullptr, nullptr, nullptr, nullptr);
}

} // namespace platform
