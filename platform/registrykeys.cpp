// The registry's own layer below both APIs: locating a key (views, WOW64 redirection, the
// HKEY_CLASSES_ROOT merge of the user and machine classes), access checks against key DACLs, and
// reading and writing located keys. The Win32 calls are in regapi.cpp, the Qt facade in
// registry.cpp; the store itself in registrystore.cpp.
#include "platform/environment.h"
#include "platform/registry_p.h"
#include "platform/security.h"

#include <QSet>

namespace platform {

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
    // The 64-bit view first: it needs no machine setting (an import asks once per key).
    if (sam & KEY_WOW64_64KEY)
        return false;
    if (!SystemRoot::is64BitWindows())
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
// hive's top level takes no new keys (as HKLM refuses them on Windows). New keys are volatile
// when asked; a volatile key takes no other.
LONG createPhys(Store *s, const PhysPath &p, qint64 *id, bool *created, bool makeVolatile)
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
            // HKU's top level holds the loaded hives: only the current user's own (HKCU) is
            // made on demand; a new top-level key is refused, as on Windows.
            if (c.compare(SystemRoot::userSid(), Qt::CaseInsensitive) != 0)
                return ERROR_ACCESS_DENIED;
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
        if (checkAccess(s, cur, KEY_CREATE_SUB_KEY, nullptr) != ERROR_SUCCESS)
            return ERROR_ACCESS_DENIED;
        if (!makeVolatile && s->isVolatile(cur))
            return ERROR_CHILD_MUST_BE_VOLATILE;
        QByteArray childAcl;
        const bool hasAcl = inheritedAcl(parentNull ? nullptr : &parentAcl, &childAcl);
        const qint64 parent = cur;
        cur = s->createChild(parent, c, hasAcl ? &childAcl : nullptr);
        if (!cur || (makeVolatile && !s->markVolatile(cur, parent)))
            return ERROR_CANTWRITE;
        *created = true;
    }
    *id = cur;
    return ERROR_SUCCESS;
}

} // namespace

ACCESS_MASK allKeyRights()
{
    return KEY_ALL_ACCESS | WRITE_DAC | WRITE_OWNER | READ_CONTROL | DELETE_ACCESS | SYNCHRONIZE;
}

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
    const QString sid = root == HKEY_CURRENT_USER || root == HKEY_CLASSES_ROOT ? SystemRoot::userSid() : QString();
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
                    ACCESS_MASK desired, KeyLoc *out, DWORD *disposition, bool makeVolatile)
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
            rc = createPhys(s, paths[1], &k.machineId, &created, makeVolatile);
        }
        k.id = k.userId ? k.userId : k.machineId;
    } else {
        rc = createPhys(s, paths[0], &k.id, &created, makeVolatile);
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
    // A caller reads or writes the same key again and again (Hivemark, a settings object): the
    // last path of this thread is not split again.
    struct Last {
        QString path;
        HKEY root = nullptr;
        QStringList logical;
    };
    thread_local Last last;
    if (last.root && path == last.path) {
        *root = last.root;
        *logical = last.logical;
        return true;
    }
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
    last.path = path;
    last.root = k;
    last.logical = parts;
    return true;
}

QString expandEnvironment(const QString &text)
{
    return expandEnvironmentStrings(text);
}

} // namespace regint

} // namespace platform
