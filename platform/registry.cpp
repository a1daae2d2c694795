#include "platform/registry.h"

#include "platform/environment.h"
#include "platform/registry_p.h"
#include "platform/security.h"
#include "platform/systemroot.h"

#include <QSet>
#include <QtEndian>

#include <cstdlib>
#include <cstring>
#include <string>

namespace platform {

HLOCAL LocalAlloc(UINT flags, std::size_t bytes)
{
    void *p = std::malloc(bytes ? bytes : 1);
    if (p && (flags & LMEM_ZEROINIT))
        std::memset(p, 0, bytes ? bytes : 1);
    return p;
}

namespace regint {

namespace {

constexpr int kMaxKeyNameLength = 255;
constexpr int kMaxValueNameLength = 16383;

bool sameFold(const QString &a, const char *b)
{
    return fold(a) == QLatin1String(b);
}

bool effective32(REGSAM sam)
{
    if (!SystemRoot::is64BitWindows())
        return false;
    if (sam & KEY_WOW64_64KEY)
        return false;
    if (sam & KEY_WOW64_32KEY)
        return true;
    return SystemRoot::isWow64Process();
}

// Keys below HKLM\SOFTWARE that both views share on 64-bit Windows 7 and later (the rest of
// SOFTWARE is redirected). Classes is shared as a whole here.
const char *const kSharedKeys[] = {
    "CLASSES",
    "WOW6432NODE",
    "POLICIES",
    "REGISTEREDAPPLICATIONS",
    "MICROSOFT\\COM3",
    "MICROSOFT\\CRYPTOGRAPHY\\CALAIS\\CURRENT",
    "MICROSOFT\\CRYPTOGRAPHY\\CALAIS\\READERS",
    "MICROSOFT\\CRYPTOGRAPHY\\SERVICES",
    "MICROSOFT\\CTF\\SYSTEMSHARED",
    "MICROSOFT\\CTF\\TIP",
    "MICROSOFT\\DFS",
    "MICROSOFT\\DRIVER SIGNING",
    "MICROSOFT\\ENTERPRISECERTIFICATES",
    "MICROSOFT\\EVENTSYSTEM",
    "MICROSOFT\\MSMQ",
    "MICROSOFT\\NON-DRIVER SIGNING",
    "MICROSOFT\\NOTEPAD\\DEFAULTFONTS",
    "MICROSOFT\\OLE",
    "MICROSOFT\\RAS",
    "MICROSOFT\\RPC",
    "MICROSOFT\\SHARED TOOLS\\MSINFO",
    "MICROSOFT\\SYSTEMCERTIFICATES",
    "MICROSOFT\\TERMSERVLICENSING",
    "MICROSOFT\\TRANSACTION SERVER",
    "MICROSOFT\\WINDOWS\\CURRENTVERSION\\APP PATHS",
    "MICROSOFT\\WINDOWS\\CURRENTVERSION\\CONTROL PANEL\\CURSORS\\SCHEMES",
    "MICROSOFT\\WINDOWS\\CURRENTVERSION\\EXPLORER\\AUTOPLAYHANDLERS",
    "MICROSOFT\\WINDOWS\\CURRENTVERSION\\EXPLORER\\DRIVEICONS",
    "MICROSOFT\\WINDOWS\\CURRENTVERSION\\EXPLORER\\KINDMAP",
    "MICROSOFT\\WINDOWS\\CURRENTVERSION\\GROUP POLICY",
    "MICROSOFT\\WINDOWS\\CURRENTVERSION\\POLICIES",
    "MICROSOFT\\WINDOWS\\CURRENTVERSION\\PREVIEWHANDLERS",
    "MICROSOFT\\WINDOWS\\CURRENTVERSION\\SETUP",
    "MICROSOFT\\WINDOWS\\CURRENTVERSION\\TELEPHONY\\LOCATIONS",
    "MICROSOFT\\WINDOWS NT\\CURRENTVERSION\\CONSOLE",
    "MICROSOFT\\WINDOWS NT\\CURRENTVERSION\\FONTDPI",
    "MICROSOFT\\WINDOWS NT\\CURRENTVERSION\\FONTLINK",
    "MICROSOFT\\WINDOWS NT\\CURRENTVERSION\\FONTMAPPER",
    "MICROSOFT\\WINDOWS NT\\CURRENTVERSION\\FONTS",
    "MICROSOFT\\WINDOWS NT\\CURRENTVERSION\\FONTSUBSTITUTES",
    "MICROSOFT\\WINDOWS NT\\CURRENTVERSION\\GRE_INITIALIZE",
    "MICROSOFT\\WINDOWS NT\\CURRENTVERSION\\IMAGE FILE EXECUTION OPTIONS",
    "MICROSOFT\\WINDOWS NT\\CURRENTVERSION\\LANGUAGEPACK",
    "MICROSOFT\\WINDOWS NT\\CURRENTVERSION\\NETWORKCARDS",
    "MICROSOFT\\WINDOWS NT\\CURRENTVERSION\\PERFLIB",
    "MICROSOFT\\WINDOWS NT\\CURRENTVERSION\\PORTS",
    "MICROSOFT\\WINDOWS NT\\CURRENTVERSION\\PRINT",
    "MICROSOFT\\WINDOWS NT\\CURRENTVERSION\\PROFILELIST",
    "MICROSOFT\\WINDOWS NT\\CURRENTVERSION\\TIME ZONES",
};

// Whether SOFTWARE\<below...> lies in (or is) one of the shared keys.
bool isShared(const QStringList &below)
{
    static const QList<QStringList> shared = [] {
        QList<QStringList> out;
        for (const char *k : kSharedKeys)
            out << QString::fromLatin1(k).split(QLatin1Char('\\'));
        return out;
    }();
    for (const QStringList &k : shared) {
        if (below.size() < k.size())
            continue;
        int i = 0;
        while (i < k.size() && fold(below[i]) == k[i])
            ++i;
        if (i == k.size())
            return true;
    }
    return false;
}

// SOFTWARE itself is redirected too: the 32-bit view of it lists the 32-bit keys.
QStringList redirect(const QStringList &logical, REGSAM sam)
{
    if (logical.isEmpty() || !sameFold(logical[0], "SOFTWARE") || !effective32(sam))
        return logical;
    if (isShared(logical.mid(1)))
        return logical;
    QStringList out = logical;
    out.insert(1, QStringLiteral("Wow6432Node"));
    return out;
}

ACCESS_MASK allKeyRights()
{
    return KEY_ALL_ACCESS | WRITE_DAC | WRITE_OWNER | READ_CONTROL | DELETE_ACCESS | SYNCHRONIZE;
}

LONG checkAccess(Store *s, qint64 id, ACCESS_MASK desired, ACCESS_MASK *granted)
{
    QByteArray acl;
    bool isNull = true;
    if (!s->keyDacl(id, &acl, &isNull))
        return ERROR_KEY_DELETED;
    const ACCESS_MASK eff = effectiveAccess(isNull ? nullptr : &acl);
    const ACCESS_MASK want = Security::mapGeneric(desired)
        & ~(KEY_WOW64_64KEY | KEY_WOW64_32KEY | MAXIMUM_ALLOWED | SYNCHRONIZE);
    if (desired & MAXIMUM_ALLOWED) {
        if (!eff)
            return ERROR_ACCESS_DENIED;
        if (want & ~eff)
            return ERROR_ACCESS_DENIED;
        if (granted)
            *granted = eff;
        return ERROR_SUCCESS;
    }
    if (want & ~eff)
        return ERROR_ACCESS_DENIED;
    if (granted)
        *granted = want;
    return ERROR_SUCCESS;
}

// Creates the physical path; KEY_CREATE_SUB_KEY is needed on each existing parent, and a
// hive's top level takes no new keys (as HKLM refuses them on Windows).
LONG createPhys(Store *s, const PhysPath &p, qint64 *id, bool *created)
{
    qint64 cur = p.machine ? s->hklm() : s->hku();
    *created = false;
    for (int i = 0; i < p.parts.size(); ++i) {
        const QString &c = p.parts[i];
        if (c.size() > kMaxKeyNameLength)
            return ERROR_INVALID_PARAMETER;
        const qint64 next = s->child(cur, c);
        if (next) {
            cur = next;
            continue;
        }
        if (i == 0 && p.machine)
            return ERROR_ACCESS_DENIED;
        if (i == 0) {
            // A user's hive (HKU\\<sid>) belongs to that user.
            cur = s->ensureUserHive(c);
            if (!cur)
                return ERROR_CANTWRITE;
            *created = true;
            continue;
        }
        QByteArray parentAcl;
        bool parentNull = true;
        if (!s->keyDacl(cur, &parentAcl, &parentNull))
            return ERROR_KEY_DELETED;
        // A user's hive (HKU\<sid>) may be made; below that the parent must allow it.
        if (i > 0 && checkAccess(s, cur, KEY_CREATE_SUB_KEY, nullptr) != ERROR_SUCCESS)
            return ERROR_ACCESS_DENIED;
        QByteArray childAcl;
        const bool hasAcl = inheritedAcl(parentNull ? nullptr : &parentAcl, &childAcl);
        cur = s->createChild(cur, c, hasAcl ? &childAcl : nullptr);
        if (!cur)
            return ERROR_CANTWRITE;
        *created = true;
    }
    *id = cur;
    return ERROR_SUCCESS;
}

} // namespace

LONG checkKeyAccess(Store *s, qint64 id, ACCESS_MASK desired, ACCESS_MASK *granted)
{
    return checkAccess(s, id, desired, granted);
}

bool isPredefined(HKEY key)
{
    return key == HKEY_CLASSES_ROOT || key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE
        || key == HKEY_USERS || key == HKEY_CURRENT_CONFIG;
}

QStringList splitSubKey(const QString &subKey)
{
    return subKey.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
}

REGSAM samForView(int view)
{
    switch (view) {
    case Registry::View64:
        return KEY_WOW64_64KEY;
    case Registry::View32:
        return KEY_WOW64_32KEY;
    default:
        return 0;
    }
}

QList<PhysPath> physicalPaths(HKEY root, const QStringList &logical, REGSAM sam)
{
    QList<PhysPath> out;
    const QString sid = SystemRoot::userSid();
    if (root == HKEY_LOCAL_MACHINE) {
        out.append({true, redirect(logical, sam)});
    } else if (root == HKEY_CURRENT_USER) {
        out.append({false, QStringList{sid} + logical});
    } else if (root == HKEY_USERS) {
        out.append({false, logical});
    } else if (root == HKEY_CURRENT_CONFIG) {
        out.append({true, QStringList{QStringLiteral("SYSTEM"), QStringLiteral("CurrentControlSet"),
                                      QStringLiteral("Hardware Profiles"), QStringLiteral("Current")}
                              + logical});
    } else if (root == HKEY_CLASSES_ROOT) {
        out.append({false, QStringList{sid, QStringLiteral("Software"), QStringLiteral("Classes")} + logical});
        out.append({true, QStringList{QStringLiteral("SOFTWARE"), QStringLiteral("Classes")} + logical});
    }
    return out;
}

qint64 findPhys(Store *s, const PhysPath &p)
{
    qint64 cur = p.machine ? s->hklm() : s->hku();
    for (const QString &c : p.parts) {
        cur = s->child(cur, c);
        if (!cur)
            return 0;
    }
    return cur;
}

namespace {

// A key not located yet: its root, logical path and view.
KeyLoc unlocated(HKEY root, const QStringList &logical, REGSAM sam)
{
    KeyLoc k;
    k.root = root;
    k.logical = logical;
    k.view = sam & (KEY_WOW64_64KEY | KEY_WOW64_32KEY);
    k.classes = root == HKEY_CLASSES_ROOT;
    return k;
}

} // namespace

LONG locate(Store *s, HKEY root, const QStringList &logical, REGSAM sam, ACCESS_MASK desired,
            KeyLoc *out)
{
    if (!isPredefined(root))
        return ERROR_INVALID_HANDLE;
    KeyLoc k = unlocated(root, logical, sam);
    const QList<PhysPath> paths = physicalPaths(root, logical, sam);
    if (k.classes) {
        k.userId = findPhys(s, paths[0]);
        k.machineId = findPhys(s, paths[1]);
        k.id = k.userId ? k.userId : k.machineId;
    } else {
        k.id = findPhys(s, paths[0]);
    }
    if (!k.id)
        return ERROR_FILE_NOT_FOUND;
    const LONG rc = checkAccess(s, k.id, desired, &k.granted);
    if (rc != ERROR_SUCCESS)
        return rc;
    *out = k;
    return ERROR_SUCCESS;
}

LONG locateOrCreate(Store *s, HKEY root, const QStringList &logical, REGSAM sam,
                    ACCESS_MASK desired, KeyLoc *out, DWORD *disposition)
{
    if (!isPredefined(root))
        return ERROR_INVALID_HANDLE;
    KeyLoc k = unlocated(root, logical, sam);
    const QList<PhysPath> paths = physicalPaths(root, logical, sam);
    bool created = false;
    LONG rc = ERROR_SUCCESS;
    if (k.classes) {
        k.userId = findPhys(s, paths[0]);
        if (k.userId) {
            k.machineId = findPhys(s, paths[1]);
        } else {
            rc = createPhys(s, paths[1], &k.machineId, &created);
        }
        k.id = k.userId ? k.userId : k.machineId;
    } else {
        rc = createPhys(s, paths[0], &k.id, &created);
    }
    if (rc != ERROR_SUCCESS)
        return rc;
    rc = checkAccess(s, k.id, desired, &k.granted);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (disposition)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *out = k;
    return ERROR_SUCCESS;
}

bool readValue(Store *s, const KeyLoc &k, const QString &name, ValueRow *out)
{
    if (k.classes) {
        if (k.userId && s->value(k.userId, name, out))
            return true;
        return k.machineId && s->value(k.machineId, name, out);
    }
    return s->value(k.id, name, out);
}

QList<ValueRow> readValues(Store *s, const KeyLoc &k)
{
    if (!k.classes)
        return s->values(k.id);
    QList<ValueRow> out;
    QSet<QString> seen;
    if (k.userId) {
        out = s->values(k.userId);
        for (const ValueRow &r : qAsConst(out))
            seen.insert(fold(r.name));
    }
    if (k.machineId) {
        const QList<ValueRow> machine = s->values(k.machineId);
        for (const ValueRow &r : machine) {
            if (!seen.contains(fold(r.name)))
                out.append(r);
        }
    }
    return out;
}

QStringList readSubKeys(Store *s, const KeyLoc &k)
{
    if (!k.classes)
        return s->children(k.id);
    QMap<QString, QString> merged;   // folded -> name; the user's spelling wins
    if (k.machineId) {
        for (const QString &n : s->children(k.machineId))
            merged.insert(fold(n), n);
    }
    if (k.userId) {
        for (const QString &n : s->children(k.userId))
            merged.insert(fold(n), n);
    }
    return merged.values();
}

LONG writeValue(Store *s, const KeyLoc &k, const QString &name, DWORD type, const QByteArray &d)
{
    if (!(k.granted & KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    if (name.size() > kMaxValueNameLength)
        return ERROR_INVALID_PARAMETER;
    const qint64 target = k.classes ? (k.userId && s->keyExists(k.userId) ? k.userId : k.machineId)
                                    : k.id;
    if (!s->keyExists(target))
        return ERROR_KEY_DELETED;
    s->setValue(target, name, type, d);
    return s->failed() ? ERROR_CANTWRITE : ERROR_SUCCESS;
}

LONG removeValue(Store *s, const KeyLoc &k, const QString &name)
{
    if (!(k.granted & KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    if (k.classes) {
        if (k.userId && s->deleteValue(k.userId, name))
            return ERROR_SUCCESS;
        if (k.machineId && s->deleteValue(k.machineId, name))
            return ERROR_SUCCESS;
        return s->failed() ? ERROR_CANTWRITE : ERROR_FILE_NOT_FOUND;
    }
    if (!s->keyExists(k.id))
        return ERROR_KEY_DELETED;
    if (s->deleteValue(k.id, name))
        return ERROR_SUCCESS;
    return s->failed() ? ERROR_CANTWRITE : ERROR_FILE_NOT_FOUND;
}

namespace {

LONG checkSubtree(Store *s, const QList<qint64> &ids)
{
    for (qint64 id : ids) {
        const LONG rc = checkAccess(s, id, DELETE_ACCESS, nullptr);
        if (rc != ERROR_SUCCESS)
            return rc;
    }
    return ERROR_SUCCESS;
}

} // namespace

LONG removeTree(Store *s, const KeyLoc &k)
{
    const qint64 target = k.classes ? (k.userId ? k.userId : k.machineId) : k.id;
    if (!target || !s->keyExists(target))
        return ERROR_KEY_DELETED;
    // A predefined key itself (HKCR's and HKCC's keys too), a hive or its top level.
    if (k.logical.isEmpty() || target == s->hklm() || target == s->hku()
        || s->parentOf(target) == s->hklm() || s->parentOf(target) == s->hku()
        || (k.root == HKEY_LOCAL_MACHINE && k.logical.size() == 1))   // SOFTWARE in the 32-bit view
        return ERROR_ACCESS_DENIED;
    const QList<qint64> ids = s->subtree(target);
    const LONG rc = checkSubtree(s, ids);
    if (rc != ERROR_SUCCESS)
        return rc;
    s->deleteKeys(ids);
    return s->failed() ? ERROR_CANTWRITE : ERROR_SUCCESS;
}

LONG clearKey(Store *s, const KeyLoc &k)
{
    const qint64 target = k.classes ? (k.userId ? k.userId : k.machineId) : k.id;
    if (!target || !s->keyExists(target))
        return ERROR_KEY_DELETED;
    if (checkAccess(s, target, KEY_SET_VALUE, nullptr) != ERROR_SUCCESS)
        return ERROR_ACCESS_DENIED;
    // Emptying HKLM or HKU would delete the hives' top-level keys, which removeTree keeps.
    if (target == s->hklm() || target == s->hku())
        return ERROR_ACCESS_DENIED;
    QList<qint64> below;
    for (qint64 c : s->childIds(target))
        below += s->subtree(c);
    const LONG rc = checkSubtree(s, below);
    if (rc != ERROR_SUCCESS)
        return rc;
    s->deleteKeys(below);
    s->deleteAllValues(target);
    return s->failed() ? ERROR_CANTWRITE : ERROR_SUCCESS;
}

bool parsePath(const QString &path, HKEY *root, QStringList *logical)
{
    QStringList parts = splitSubKey(path);
    if (parts.isEmpty())
        return false;
    const QString r = fold(parts.takeFirst());
    HKEY k = nullptr;
    if (r == QLatin1String("HKEY_LOCAL_MACHINE") || r == QLatin1String("HKLM"))
        k = HKEY_LOCAL_MACHINE;
    else if (r == QLatin1String("HKEY_CURRENT_USER") || r == QLatin1String("HKCU"))
        k = HKEY_CURRENT_USER;
    else if (r == QLatin1String("HKEY_CLASSES_ROOT") || r == QLatin1String("HKCR"))
        k = HKEY_CLASSES_ROOT;
    else if (r == QLatin1String("HKEY_USERS") || r == QLatin1String("HKU"))
        k = HKEY_USERS;
    else if (r == QLatin1String("HKEY_CURRENT_CONFIG") || r == QLatin1String("HKCC"))
        k = HKEY_CURRENT_CONFIG;
    if (!k)
        return false;
    *root = k;
    *logical = parts;
    return true;
}

QString expandEnvironment(const QString &text)
{
    return expandEnvironmentStrings(text);
}

} // namespace regint

// =============================================================================================
// Handles and the Win32-shaped calls

} // namespace platform

struct platform::HKEY__ {
    quint32 magic = 0x6B657921;
    quint64 store = 0;     // Store::generation() of the store the key ids belong to
    platform::regint::KeyLoc loc;
};

namespace platform {

using namespace regint;

namespace {

QSet<HKEY> &handles()
{
    static QSet<HKEY> h;
    return h;
}

QString fromW(const wchar_t *s)
{
    return s ? QString::fromWCharArray(s) : QString();
}

// Characters of a name as the wchar_t calls count them.
std::wstring toW(const QString &s)
{
    return s.toStdWString();
}

// The key a handle stands for; predefined keys are located afresh, with the access their DACL
// gives (as Windows opens them with MAXIMUM_ALLOWED).
LONG keyOf(Store *s, HKEY key, KeyLoc *out)
{
    if (isPredefined(key)) {
        KeyLoc k;
        const LONG rc = locate(s, key, QStringList(), 0, 0, &k);
        if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND)
            return rc;
        k.root = key;
        k.classes = key == HKEY_CLASSES_ROOT;
        QByteArray acl;
        bool isNull = true;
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
        const QList<PhysPath> p = physicalPaths(out->root, out->logical, out->view);
        out->userId = findPhys(s, p[0]);
        out->machineId = findPhys(s, p[1]);
        out->id = out->userId ? out->userId : out->machineId;
        return out->id ? ERROR_SUCCESS : ERROR_KEY_DELETED;
    }
    return s->keyExists(out->id) ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

HKEY newHandle(Store *s, const KeyLoc &k)
{
    auto *h = new HKEY__;
    h->store = s->generation();
    h->loc = k;
    handles().insert(h);
    return h;
}

REGSAM childView(const KeyLoc &base, REGSAM sam)
{
    const REGSAM v = sam & (KEY_WOW64_64KEY | KEY_WOW64_32KEY);
    return v ? v : base.view;
}

// The key behind a handle, inside `t`; `need` is checked against the handle's access.
LONG handleKey(Txn &t, HKEY key, ACCESS_MASK need, KeyLoc *k)
{
    if (t.error() != ERROR_SUCCESS)
        return t.error();
    const LONG rc = keyOf(t.store(), key, k);
    if (rc != ERROR_SUCCESS)
        return rc;
    return (k->granted & need) == need ? LONG(ERROR_SUCCESS) : LONG(ERROR_ACCESS_DENIED);
}

// Windows keeps no classes here: an empty class name for the calls that ask for one.
void noClass(wchar_t *keyClass, DWORD *cchClass)
{
    if (!cchClass)
        return;
    if (keyClass && *cchClass > 0)
        keyClass[0] = 0;
    *cchClass = 0;
}

LONG finish(Txn &t, LONG rc)
{
    if (rc != ERROR_SUCCESS)
        return rc;
    return t.commit();
}

LONG copyData(const QByteArray &bytes, BYTE *data, DWORD *cbData)
{
    const DWORD size = DWORD(bytes.size());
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
    if (DWORD(w.size()) + 1 > *cch)
        return ERROR_MORE_DATA;
    std::memcpy(buffer, w.c_str(), (w.size() + 1) * sizeof(wchar_t));
    *cch = DWORD(w.size());
    return ERROR_SUCCESS;
}

LONG openImpl(HKEY key, const wchar_t *subKey, REGSAM sam, PHKEY result, bool create,
              DWORD *disposition)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    Txn t(create);
    KeyLoc base;
    LONG rc = handleKey(t, key, 0, &base);
    if (rc != ERROR_SUCCESS)
        return t.result(rc);
    const QStringList logical = base.logical + splitSubKey(fromW(subKey));
    KeyLoc k;
    const ACCESS_MASK desired = sam & ~(KEY_WOW64_64KEY | KEY_WOW64_32KEY);
    if (create)
        rc = locateOrCreate(t.store(), base.root, logical, childView(base, sam), desired, &k,
                            disposition);
    else
        rc = locate(t.store(), base.root, logical, childView(base, sam), desired, &k);
    if (rc != ERROR_SUCCESS)
        return t.result(rc);
    rc = t.commit();
    if (rc != ERROR_SUCCESS)
        return t.result(rc);
    *result = newHandle(t.store(), k);
    return t.result(ERROR_SUCCESS);
}

} // namespace

LONG RegOpenKeyExW(HKEY key, const wchar_t *subKey, DWORD, REGSAM sam, PHKEY result)
{
    return openImpl(key, subKey, sam, result, false, nullptr);
}

LONG RegOpenKeyW(HKEY key, const wchar_t *subKey, PHKEY result)
{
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

LONG RegCreateKeyExW(HKEY key, const wchar_t *subKey, DWORD, wchar_t *, DWORD, REGSAM sam,
                     const void *, PHKEY result, DWORD *disposition)
{
    if (!subKey)
        return ERROR_INVALID_PARAMETER;
    return openImpl(key, subKey, sam, result, true, disposition);
}

LONG RegCreateKeyW(HKEY key, const wchar_t *subKey, PHKEY result)
{
    return openImpl(key, subKey ? subKey : L"", MAXIMUM_ALLOWED, result, true, nullptr);
}

LONG RegCloseKey(HKEY key)
{
    if (isPredefined(key))
        return ERROR_SUCCESS;
    QMutexLocker lock(&storeMutex());
    if (!key || !handles().remove(key))
        return ERROR_INVALID_HANDLE;
    delete key;
    return ERROR_SUCCESS;
}

LONG RegQueryValueExW(HKEY key, const wchar_t *valueName, DWORD *, DWORD *type, BYTE *data,
                      DWORD *cbData)
{
    if (data && !cbData)
        return ERROR_INVALID_PARAMETER;
    Txn t(false);
    KeyLoc k;
    const LONG rc = handleKey(t, key, KEY_QUERY_VALUE, &k);
    if (rc != ERROR_SUCCESS)
        return t.result(rc);
    ValueRow v;
    if (!readValue(t.store(), k, fromW(valueName), &v))
        return t.result(ERROR_FILE_NOT_FOUND);
    if (type)
        *type = v.type;
    return t.result(copyData(v.data, data, cbData));
}

LONG RegSetValueExW(HKEY key, const wchar_t *valueName, DWORD, DWORD type, const BYTE *data,
                    DWORD cbData)
{
    if ((!data && cbData) || cbData > DWORD(INT32_MAX))
        return ERROR_INVALID_PARAMETER;
    Txn t(true);
    KeyLoc k;
    const LONG rc = handleKey(t, key, 0, &k);
    if (rc != ERROR_SUCCESS)
        return t.result(rc);
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(cbData));
    return t.result(finish(t, writeValue(t.store(), k, fromW(valueName), type, bytes)));
}

LONG RegGetValueW(HKEY key, const wchar_t *subKey, const wchar_t *valueName, DWORD flags,
                  DWORD *type, void *data, DWORD *cbData)
{
    if (data && !cbData)
        return ERROR_INVALID_PARAMETER;
    Txn t(false);
    KeyLoc base;
    LONG rc = handleKey(t, key, 0, &base);
    if (rc != ERROR_SUCCESS)
        return t.result(rc);
    KeyLoc k;
    rc = locate(t.store(), base.root, base.logical + splitSubKey(fromW(subKey)), base.view,
                KEY_QUERY_VALUE, &k);
    if (rc != ERROR_SUCCESS)
        return t.result(rc);
    ValueRow v;
    if (!readValue(t.store(), k, fromW(valueName), &v))
        return t.result(ERROR_FILE_NOT_FOUND);
    if (const LONG failure = t.result(ERROR_SUCCESS))
        return failure;
    // REG_EXPAND_SZ comes expanded, as REG_SZ, unless RRF_NOEXPAND; asked for as either type.
    const bool expand = v.type == REG_EXPAND_SZ && !(flags & RRF_NOEXPAND);
    if (expand) {
        if (!(flags & (RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ)))
            return ERROR_UNSUPPORTED_TYPE;
        v.type = REG_SZ;
        v.data = Registry::encodeString(expandEnvironment(Registry::decodeString(v.data)));
    }
    DWORD bit = 0;
    switch (v.type) {
    case REG_NONE: bit = RRF_RT_REG_NONE; break;
    case REG_SZ: bit = RRF_RT_REG_SZ; break;
    case REG_EXPAND_SZ: bit = RRF_RT_REG_EXPAND_SZ; break;
    case REG_BINARY: bit = RRF_RT_REG_BINARY; break;
    case REG_DWORD: bit = RRF_RT_REG_DWORD; break;
    case REG_MULTI_SZ: bit = RRF_RT_REG_MULTI_SZ; break;
    case REG_QWORD: bit = RRF_RT_REG_QWORD; break;
    default: bit = RRF_RT_ANY; break;
    }
    if (!expand && !(flags & bit & RRF_RT_ANY))
        return ERROR_UNSUPPORTED_TYPE;
    // Strings always come terminated, whatever was stored (lists with their final empty one).
    if (v.type == REG_SZ || v.type == REG_EXPAND_SZ || v.type == REG_MULTI_SZ) {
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
}

LONG RegDeleteValueW(HKEY key, const wchar_t *valueName)
{
    Txn t(true);
    KeyLoc k;
    const LONG rc = handleKey(t, key, 0, &k);
    if (rc != ERROR_SUCCESS)
        return t.result(rc);
    return t.result(finish(t, removeValue(t.store(), k, fromW(valueName))));
}

namespace {

LONG deleteKeyImpl(HKEY key, const wchar_t *subKey, REGSAM sam, bool tree)
{
    Txn t(true);
    KeyLoc base;
    LONG rc = handleKey(t, key, 0, &base);
    if (rc != ERROR_SUCCESS)
        return t.result(rc);
    const QStringList rel = splitSubKey(fromW(subKey));
    KeyLoc k;
    rc = locate(t.store(), base.root, base.logical + rel, childView(base, sam),
                tree ? ACCESS_MASK(0) : DELETE_ACCESS, &k);
    if (rc != ERROR_SUCCESS)
        return t.result(rc);
    if (tree && rel.isEmpty()) {
        // Emptying a key through its own handle takes that handle's rights, as on Windows.
        const ACCESS_MASK need = DELETE_ACCESS | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | KEY_SET_VALUE;
        if ((base.granted & need) != need)
            return t.result(ERROR_ACCESS_DENIED);
        return t.result(finish(t, clearKey(t.store(), k)));
    }
    if (!tree) {
        const qint64 target = k.classes ? (k.userId ? k.userId : k.machineId) : k.id;
        if (t.store()->childCount(target) > 0)
            return t.result(ERROR_ACCESS_DENIED);
    }
    return t.result(finish(t, removeTree(t.store(), k)));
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
    Txn t(false);
    KeyLoc k;
    LONG rc = handleKey(t, key, KEY_ENUMERATE_SUB_KEYS, &k);
    if (rc != ERROR_SUCCESS)
        return t.result(rc);
    QString n;
    if (k.classes) {
        const QStringList all = readSubKeys(t.store(), k);
        if (index >= DWORD(all.size()))
            return t.result(ERROR_NO_MORE_ITEMS);
        n = all[int(index)];
    } else if (index > DWORD(INT32_MAX) || !t.store()->childAt(k.id, int(index), &n)) {
        return t.result(ERROR_NO_MORE_ITEMS);
    }
    rc = copyName(n, name, cchName);
    if (rc == ERROR_SUCCESS)
        noClass(keyClass, cchClass);
    return t.result(rc);
}

LONG RegEnumValueW(HKEY key, DWORD index, wchar_t *valueName, DWORD *cchValueName, DWORD *,
                   DWORD *type, BYTE *data, DWORD *cbData)
{
    if (data && !cbData)
        return ERROR_INVALID_PARAMETER;
    Txn t(false);
    KeyLoc k;
    LONG rc = handleKey(t, key, KEY_QUERY_VALUE, &k);
    if (rc != ERROR_SUCCESS)
        return t.result(rc);
    ValueRow v;
    if (k.classes) {
        const QList<ValueRow> all = readValues(t.store(), k);
        if (index >= DWORD(all.size()))
            return t.result(ERROR_NO_MORE_ITEMS);
        v = all[int(index)];
    } else if (index > DWORD(INT32_MAX) || !t.store()->valueAt(k.id, int(index), &v)) {
        return t.result(ERROR_NO_MORE_ITEMS);
    }
    rc = copyName(v.name, valueName, cchValueName);
    if (rc != ERROR_SUCCESS)
        return t.result(rc);
    if (type)
        *type = v.type;
    return t.result(copyData(v.data, data, cbData));
}

LONG RegQueryInfoKeyW(HKEY key, wchar_t *keyClass, DWORD *cchClass, DWORD *, DWORD *subKeys,
                      DWORD *maxSubKeyLen, DWORD *maxClassLen, DWORD *values,
                      DWORD *maxValueNameLen, DWORD *maxValueLen, DWORD *securityDescriptor,
                      void *)
{
    Txn t(false);
    KeyLoc k;
    const LONG rc = handleKey(t, key, KEY_QUERY_VALUE, &k);
    if (rc != ERROR_SUCCESS)
        return t.result(rc);
    const QStringList subs = k.classes ? readSubKeys(t.store(), k)
                                       : (k.id ? t.store()->children(k.id) : QStringList());
    const QList<ValueRow> vals = k.id ? readValues(t.store(), k) : QList<ValueRow>();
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
    return t.result(ERROR_SUCCESS);
}

LONG RegFlushKey(HKEY key)
{
    Txn t(false);
    KeyLoc k;
    return t.result(handleKey(t, key, 0, &k));
}

LONG SHGetValueW(HKEY key, const wchar_t *subKey, const wchar_t *value, DWORD *type, void *data,
                 DWORD *cbData)
{
    if (data && !cbData)
        return ERROR_INVALID_PARAMETER;
    HKEY h = nullptr;
    LONG rc = RegOpenKeyExW(key, subKey, 0, KEY_QUERY_VALUE, &h);
    if (rc != ERROR_SUCCESS)
        return rc;
    DWORD t = REG_NONE;
    DWORD size = 0;
    rc = RegQueryValueExW(h, value, nullptr, &t, nullptr, &size);
    QByteArray bytes(int(size), '\0');
    if (rc == ERROR_SUCCESS)
        rc = RegQueryValueExW(h, value, nullptr, &t, reinterpret_cast<BYTE *>(bytes.data()), &size);
    RegCloseKey(h);
    if (rc != ERROR_SUCCESS)
        return rc;
    bytes.truncate(int(size));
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
    if (!subKey || !*subKey)
        return ERROR_INVALID_PARAMETER;
    return deleteKeyImpl(key, subKey, 0, true);
}

LONG SHEnumKeyExW(HKEY key, DWORD index, wchar_t *name, DWORD *cchName)
{
    return RegEnumKeyExW(key, index, name, cchName, nullptr, nullptr, nullptr, nullptr);
}

// =============================================================================================
// Qt API

REGSAM Registry::samFor(View view)
{
    return samForView(view);
}

bool Registry::splitPath(const QString &path, HKEY *root, QString *subKey)
{
    QStringList logical;
    HKEY r = nullptr;
    if (!parsePath(path, &r, &logical))
        return false;
    if (root)
        *root = r;
    if (subKey)
        *subKey = logical.join(QLatin1Char('\\'));
    return true;
}

QString Registry::rootName(HKEY root)
{
    if (root == HKEY_LOCAL_MACHINE)
        return QStringLiteral("HKEY_LOCAL_MACHINE");
    if (root == HKEY_CURRENT_USER)
        return QStringLiteral("HKEY_CURRENT_USER");
    if (root == HKEY_CLASSES_ROOT)
        return QStringLiteral("HKEY_CLASSES_ROOT");
    if (root == HKEY_USERS)
        return QStringLiteral("HKEY_USERS");
    if (root == HKEY_CURRENT_CONFIG)
        return QStringLiteral("HKEY_CURRENT_CONFIG");
    return QString();
}

QString Registry::physicalPath(const QString &path, View view)
{
    HKEY root = nullptr;
    QStringList logical;
    if (!parsePath(path, &root, &logical))
        return QString();
    QList<PhysPath> paths = physicalPaths(root, logical, samForView(view));
    PhysPath p = paths.first();
    if (paths.size() > 1) {
        Txn t(false);
        if (!t.store() || !findPhys(t.store(), p))
            p = paths[1];
    }
    return (p.machine ? QStringLiteral("HKEY_LOCAL_MACHINE") : QStringLiteral("HKEY_USERS"))
        + (p.parts.isEmpty() ? QString() : QStringLiteral("\\") + p.parts.join(QLatin1Char('\\')));
}

namespace {

// Runs `op` on a located key inside one transaction.
template <typename Op>
LONG withKey(const QString &path, Registry::View view, bool write, bool create,
             ACCESS_MASK desired, Op op)
{
    HKEY root = nullptr;
    QStringList logical;
    if (!parsePath(path, &root, &logical))
        return ERROR_BAD_PATHNAME;
    Txn t(write);
    if (t.error() != ERROR_SUCCESS)
        return t.result(t.error());
    KeyLoc k;
    LONG rc = create ? locateOrCreate(t.store(), root, logical, samForView(view), desired, &k, nullptr)
                     : locate(t.store(), root, logical, samForView(view), desired, &k);
    if (rc != ERROR_SUCCESS)
        return t.result(rc);
    rc = op(t.store(), k);
    if (rc != ERROR_SUCCESS)
        return t.result(rc);
    return t.result(t.commit());
}

LONG report(LONG rc, LONG *error)
{
    if (error)
        *error = rc;
    return rc;
}

} // namespace

bool Registry::keyExists(const QString &path, View view, LONG *error)
{
    return report(withKey(path, view, false, false, 0,
                          [](Store *, const KeyLoc &) { return LONG(ERROR_SUCCESS); }),
                  error)
        == ERROR_SUCCESS;
}

LONG Registry::createKey(const QString &path, View view)
{
    return withKey(path, view, true, true, 0, [](Store *, const KeyLoc &) { return LONG(ERROR_SUCCESS); });
}

LONG Registry::deleteTree(const QString &path, View view)
{
    return withKey(path, view, true, false, 0,
                   [](Store *s, const KeyLoc &k) { return removeTree(s, k); });
}

QVariant Registry::value(const QString &path, const QString &name, View view, LONG *error)
{
    Value v;
    if (!rawValue(path, name, &v, view, error))
        return QVariant();
    return decode(v.type, v.data);
}

bool Registry::rawValue(const QString &path, const QString &name, Value *out, View view,
                        LONG *error)
{
    ValueRow row;
    const LONG rc = withKey(path, view, false, false, KEY_QUERY_VALUE,
                            [&](Store *s, const KeyLoc &k) {
                                return readValue(s, k, name, &row) ? LONG(ERROR_SUCCESS)
                                                                   : LONG(ERROR_FILE_NOT_FOUND);
                            });
    if (report(rc, error) != ERROR_SUCCESS)
        return false;
    if (out) {
        out->type = row.type;
        out->data = row.data;
    }
    return true;
}

LONG Registry::setValue(const QString &path, const QString &name, const QVariant &value, View view,
                        bool expandable)
{
    return setRawValue(path, name, encode(value, Mapping::Plain, expandable), view);
}

LONG Registry::setRawValue(const QString &path, const QString &name, const Value &value, View view)
{
    return withKey(path, view, true, true, KEY_SET_VALUE, [&](Store *s, const KeyLoc &k) {
        return writeValue(s, k, name, value.type, value.data);
    });
}

LONG Registry::deleteValue(const QString &path, const QString &name, View view)
{
    return withKey(path, view, true, false, KEY_SET_VALUE,
                   [&](Store *s, const KeyLoc &k) { return removeValue(s, k, name); });
}

QStringList Registry::subKeys(const QString &path, View view, LONG *error)
{
    QStringList out;
    if (report(withKey(path, view, false, false, KEY_ENUMERATE_SUB_KEYS,
                       [&](Store *s, const KeyLoc &k) {
                           out = readSubKeys(s, k);
                           return LONG(ERROR_SUCCESS);
                       }),
               error)
        != ERROR_SUCCESS)
        out.clear();
    return out;
}

QStringList Registry::valueNames(const QString &path, View view, LONG *error)
{
    QStringList out;
    if (report(withKey(path, view, false, false, KEY_QUERY_VALUE,
                       [&](Store *s, const KeyLoc &k) {
                           for (const ValueRow &r : readValues(s, k))
                               out << r.name;
                           return LONG(ERROR_SUCCESS);
                       }),
               error)
        != ERROR_SUCCESS)
        out.clear();
    return out;
}

QByteArray Registry::encodeString(const QString &s)
{
    QByteArray out;
    out.reserve((s.size() + 1) * 2);
    for (QChar c : s) {
        const ushort u = c.unicode();
        out.append(char(u & 0xff));
        out.append(char(u >> 8));
    }
    out.append('\0');
    out.append('\0');
    return out;
}

QByteArray Registry::encodeMultiString(const QStringList &list)
{
    QByteArray out;
    for (const QString &s : list)
        out += encodeString(s);
    out.append('\0');
    out.append('\0');
    return out;
}

QByteArray Registry::encodeDword(quint32 v)
{
    QByteArray out(4, '\0');
    qToLittleEndian<quint32>(v, out.data());
    return out;
}

QByteArray Registry::encodeQword(quint64 v)
{
    QByteArray out(8, '\0');
    qToLittleEndian<quint64>(v, out.data());
    return out;
}

namespace {

QVector<ushort> units(const QByteArray &data)
{
    QVector<ushort> u;
    u.reserve(data.size() / 2);
    for (int i = 0; i + 1 < data.size(); i += 2)
        u.append(ushort(uchar(data[i]) | (uchar(data[i + 1]) << 8)));
    return u;
}

// The units as they are: QString::fromUtf16 would drop a leading U+FEFF and byte-swap the whole
// text after a leading U+FFFE, taking them for byte order marks.
QString fromUnits(const ushort *u, int n)
{
    return QString(reinterpret_cast<const QChar *>(u), n);
}

QString nonNull(QString s)
{
    if (s.isNull())
        s = QStringLiteral("");
    return s;
}

} // namespace

QString Registry::decodeString(const QByteArray &data)
{
    const QVector<ushort> u = units(data);
    int n = 0;
    while (n < u.size() && u[n] != 0)
        ++n;
    return nonNull(fromUnits(u.constData(), n));
}

QStringList Registry::decodeMultiString(const QByteArray &data)
{
    const QVector<ushort> u = units(data);
    QStringList out;
    int start = 0;
    for (int i = 0; i < u.size(); ++i) {
        if (u[i] != 0)
            continue;
        if (i == start)
            return out;   // the empty string that ends the list
        out << fromUnits(u.constData() + start, i - start);
        start = i + 1;
    }
    if (start < u.size())
        out << fromUnits(u.constData() + start, u.size() - start);   // unterminated
    return out;
}

QVariant Registry::decode(DWORD type, const QByteArray &data)
{
    switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
        return decodeString(data);
    case REG_MULTI_SZ:
        return decodeMultiString(data);
    case REG_DWORD: {
        QByteArray d = data.left(4);
        d.append(QByteArray(4 - d.size(), '\0'));
        return uint(qFromLittleEndian<quint32>(d.constData()));
    }
    case REG_QWORD: {
        QByteArray d = data.left(8);
        d.append(QByteArray(8 - d.size(), '\0'));
        return qulonglong(qFromLittleEndian<quint64>(d.constData()));
    }
    default:
        return data.isNull() ? QByteArray("") : data;
    }
}

Registry::Value Registry::encode(const QVariant &value, Mapping mapping, bool expandable)
{
    enum Kind { Text, List, Bytes, Int, SmallInt, Int64 };
    Kind kind = Text;
    switch (int(value.userType())) {
    case QMetaType::QStringList: kind = List; break;
    case QMetaType::QByteArray: kind = Bytes; break;
    case QMetaType::Int:
    case QMetaType::UInt: kind = Int; break;
    case QMetaType::Bool:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Long:
    case QMetaType::ULong: kind = SmallInt; break;
    case QMetaType::LongLong:
    case QMetaType::ULongLong: kind = Int64; break;
    default: break;
    }
    // The stored type of each kind, per convention (REG_SZ: as text).
    static const DWORD table[][3] = {
        //           Plain          QtNative       NumbersAndText
        /* Text */  {REG_SZ,        REG_SZ,        REG_SZ},
        /* List */  {REG_MULTI_SZ,  REG_MULTI_SZ,  REG_SZ},
        /* Bytes */ {REG_BINARY,    REG_BINARY,    REG_SZ},
        /* Int */   {REG_DWORD,     REG_DWORD,     REG_DWORD},
        /* Small */ {REG_DWORD,     REG_SZ,        REG_DWORD},
        /* Int64 */ {REG_QWORD,     REG_QWORD,     REG_DWORD},
    };
    Value v;
    v.type = table[kind][int(mapping)];
    switch (v.type) {
    case REG_MULTI_SZ:
        v.data = encodeMultiString(value.toStringList());
        break;
    case REG_BINARY:
        v.data = value.toByteArray();
        break;
    case REG_DWORD:
        v.data = encodeDword(quint32(value.toLongLong()));
        break;
    case REG_QWORD:
        v.data = encodeQword(value.toULongLong());
        break;
    default:
        v.type = expandable ? REG_EXPAND_SZ : REG_SZ;
        v.data = encodeString(value.toString());
        break;
    }
    return v;
}

QVariant Registry::decode(DWORD type, const QByteArray &data, Mapping mapping)
{
    const QVariant v = decode(type, data);
    if (mapping != Mapping::QtNative)
        return v;
    if (type == REG_DWORD)
        return int(v.toUInt());
    if (type == REG_QWORD)
        return qlonglong(v.toULongLong());
    return v;
}

QString Registry::typeName(DWORD type)
{
    switch (type) {
    case REG_NONE: return QStringLiteral("REG_NONE");
    case REG_SZ: return QStringLiteral("REG_SZ");
    case REG_EXPAND_SZ: return QStringLiteral("REG_EXPAND_SZ");
    case REG_BINARY: return QStringLiteral("REG_BINARY");
    case REG_DWORD: return QStringLiteral("REG_DWORD");
    case REG_MULTI_SZ: return QStringLiteral("REG_MULTI_SZ");
    case REG_QWORD: return QStringLiteral("REG_QWORD");
    default: return QString();
    }
}

DWORD Registry::typeFromName(const QString &name)
{
    const QString n = name.toUpper();
    for (DWORD t : {REG_SZ, REG_EXPAND_SZ, REG_BINARY, REG_DWORD, REG_MULTI_SZ, REG_QWORD}) {
        if (typeName(t) == n)
            return t;
    }
    return REG_NONE;
}

void Registry::closeStore()
{
    QMutexLocker lock(&storeMutex());
    Store::close();
}

} // namespace platform
