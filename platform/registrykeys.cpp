// The registry's own layer below both APIs: locating a key (views, WOW64 redirection, the
// HKEY_CLASSES_ROOT merge of the user and machine classes), access checks against key DACLs, and
// reading and writing located keys. The Win32 calls are in regapi.cpp, the Qt facade in
// registry.cpp; the store itself in registrystore.cpp.
#include "platform/environment.h"
#include "platform/registry_p.h"
#include "platform/security.h"

#include <QSet>

#include <algorithm>
#include <initializer_list>

namespace platform {

namespace regint {

qint64 maxValueBytes = kMaxValueBytes;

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

const QList<QStringList> &sharedPaths()
{
    static const QList<QStringList> shared = [] {
        QList<QStringList> out;
        for (const char *k : kSharedKeys)
            out << QString::fromLatin1(k).split(QLatin1Char('\\'));
        return out;
    }();
    return shared;
}

// Whether SOFTWARE\<below...> lies in (or is) one of the shared keys.
bool isShared(const QStringList &below)
{
    for (const QStringList &k : sharedPaths()) {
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

QList<PhysPath> physicalPaths(HKEY root, const QStringList &logical, REGSAM sam, const QString *userSid)
{
    QList<PhysPath> out;
    const QString sid = root == HKEY_CURRENT_USER || root == HKEY_CLASSES_ROOT
                            ? (userSid ? *userSid : SystemRoot::userSid())
                            : QString();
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
    const QList<PhysPath> paths = physicalPaths(root, logical, sam, &s->userSid());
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
    const QList<PhysPath> paths = physicalPaths(root, logical, sam, &s->userSid());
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

namespace {

// Where a listing of a located key finds its subkeys. `whole` are physical keys listed whole, in
// order of precedence (HKCR: the user's classes first). In the 32-bit view of a redirected key
// below HKLM\SOFTWARE, a name that is a shared key opens that key on the plain path: the
// redirected key's own child of that name is left out (`hidden`) and the shared one, where it
// exists, is listed instead (`shared`, sorted; `sharedParent` is the plain path's key).
struct SubKeySources {
    QList<qint64> whole;
    QList<QByteArray> hidden;
    QList<ChildRow> shared;
    qint64 sharedParent = 0;
};

SubKeySources subKeySources(Store *s, const KeyLoc &k)
{
    SubKeySources src;
    if (k.classes) {
        for (qint64 id : {k.userId, k.machineId}) {
            if (id)
                src.whole << id;
        }
        return src;
    }
    if (k.id)
        src.whole << k.id;
    if (k.root != HKEY_LOCAL_MACHINE || k.logical.isEmpty() || !sameFold(k.logical[0], "SOFTWARE")
        || !effective32(k.view))
        return src;
    const QStringList below = k.logical.mid(1);
    if (isShared(below))
        return src;
    for (const QStringList &p : sharedPaths()) {
        if (p.size() != below.size() + 1)
            continue;
        int i = 0;
        while (i < below.size() && fold(below[i]) == p[i])
            ++i;
        if (i == below.size())
            src.hidden << p.last().toLatin1();
    }
    if (src.hidden.isEmpty())
        return src;
    src.sharedParent = findPhys(s, PhysPath{true, k.logical});
    for (const QByteArray &name : qAsConst(src.hidden)) {
        // SOFTWARE\Wow6432Node opens itself in the 32-bit view, but a listing leaves it out, as
        // Windows does: walking it would list every 32-bit key a second time below it.
        if (!src.sharedParent || name == "WOW6432NODE")
            continue;
        ChildRow r;
        r.id = s->child(src.sharedParent, QString::fromLatin1(name), &r.name);
        r.folded = name;
        if (r.id)
            src.shared << r;
    }
    std::sort(src.shared.begin(), src.shared.end(),
              [](const ChildRow &a, const ChildRow &b) { return a.folded < b.folded; });
    return src;
}

bool simpleListing(const SubKeySources &src)
{
    return src.whole.size() == 1 && src.hidden.isEmpty();
}

// The first subkey whose folded name sorts after `after` (the first of all without), in the
// listing's order: by folded name as stored, the first source winning a name found in two.
bool nextSubKey(Store *s, const SubKeySources &src, const QByteArray *after, ChildRow *out)
{
    bool found = false;
    for (int i = 0; i < src.whole.size(); ++i) {
        ChildRow r;
        QByteArray from = after ? *after : QByteArray();
        bool got = s->childAfter(src.whole[i], after ? &from : nullptr, &r);
        while (got && i == 0 && src.hidden.contains(r.folded)) {
            from = r.folded;
            got = s->childAfter(src.whole[i], &from, &r);
        }
        if (got && (!found || r.folded < out->folded)) {
            *out = r;
            found = true;
        }
    }
    for (const ChildRow &r : src.shared) {
        if (after && !(*after < r.folded))
            continue;
        if (!found || r.folded < out->folded) {
            *out = r;
            found = true;
        }
        break;
    }
    return found;
}

// Whether `c` stopped in the listing of `keys` (0: none) as it is now. `state` is that listing.
bool resumes(Store *s, const EnumCursor &c, std::initializer_list<qint64> keys, EnumCursor *state)
{
    state->generation = s->generation();
    state->stamp = 0;
    int i = 0;
    for (qint64 id : keys) {
        state->keys[i++] = id;
        if (id)
            state->stamp = qMax(state->stamp, s->listStamp(id));
    }
    return c.valid && c.generation == state->generation && c.stamp == state->stamp
        && std::equal(c.keys, c.keys + EnumCursor::kKeys, state->keys);
}

void settle(EnumCursor *c, const EnumCursor &state, DWORD index)
{
    c->valid = true;
    c->generation = state.generation;
    c->stamp = state.stamp;
    std::copy(state.keys, state.keys + EnumCursor::kKeys, c->keys);
    c->index = index;
}

} // namespace

QList<KeyLoc> subKeyLocs(Store *s, const KeyLoc &k)
{
    const SubKeySources src = subKeySources(s, k);
    struct Entry {
        ChildRow row;
        qint64 parent;
    };
    QList<Entry> all;
    for (int i = 0; i < src.whole.size(); ++i) {
        for (ChildRow &r : s->childRows(src.whole[i])) {
            if (i == 0 && src.hidden.contains(r.folded))
                continue;
            all.append({std::move(r), src.whole[i]});
        }
    }
    for (const ChildRow &r : src.shared)
        all.append({r, src.sharedParent});
    if (!simpleListing(src))
        std::stable_sort(all.begin(), all.end(),
                         [](const Entry &a, const Entry &b) { return a.row.folded < b.row.folded; });
    QList<KeyLoc> out;
    out.reserve(all.size());
    for (int i = 0; i < all.size(); ++i) {
        const Entry &e = all[i];
        if (i > 0 && all[i - 1].row.folded == e.row.folded) {
            // The same name in the machine's classes: the HKCR key reaches it too.
            if (k.classes && e.parent == k.machineId)
                out.last().machineId = e.row.id;
            continue;
        }
        KeyLoc c = k;
        c.logical << e.row.name;
        c.id = e.row.id;
        if (k.classes) {
            c.userId = e.parent == k.userId ? e.row.id : 0;
            c.machineId = e.parent == k.machineId ? e.row.id : 0;
        }
        out.append(c);
    }
    return out;
}

QStringList readSubKeys(Store *s, const KeyLoc &k)
{
    QStringList out;
    for (const KeyLoc &c : subKeyLocs(s, k))
        out << c.logical.last();
    return out;
}

LONG enumSubKey(Store *s, const KeyLoc &k, DWORD index, EnumCursor *c, QString *name)
{
    const SubKeySources src = subKeySources(s, k);
    // For HKCR, k.id is one of userId and machineId.
    EnumCursor now;
    const bool resume = resumes(s, *c, {k.userId, k.machineId, k.classes ? 0 : k.id, src.sharedParent}, &now);
    if (resume && index == c->index) {
        *name = c->name;
        return ERROR_SUCCESS;
    }
    ChildRow r;
    bool found = false;
    if (resume && index == c->index + 1) {
        found = nextSubKey(s, src, &c->folded, &r);
    } else if (simpleListing(src) && index > 0) {
        found = index <= DWORD(INT32_MAX) && s->childAt(src.whole[0], int(index), &r);
    } else {
        // Counted from the start: the listing changed since the cursor stopped in it.
        found = nextSubKey(s, src, nullptr, &r);
        for (DWORD i = 0; found && i < index; ++i) {
            const QByteArray after = r.folded;
            found = nextSubKey(s, src, &after, &r);
        }
    }
    c->valid = false;
    if (!found)
        return ERROR_NO_MORE_ITEMS;
    settle(c, now, index);
    c->folded = r.folded;
    c->name = r.name;
    *name = r.name;
    return ERROR_SUCCESS;
}

namespace {

// The values of a located key in listing order: HKCR lists the user's values, then the
// machine's that the user's do not shadow.
struct ValueSource {
    qint64 key = 0;
    qint64 shadow = 0;
};

int valueSources(const KeyLoc &k, ValueSource out[2])
{
    if (!k.classes) {
        out[0] = {k.id, 0};
        return k.id ? 1 : 0;
    }
    int n = 0;
    if (k.userId)
        out[n++] = {k.userId, 0};
    if (k.machineId)
        out[n++] = {k.machineId, k.userId};
    return n;
}

// The value after row `afterId` of source `from` (from 0, afterId 0: the first value).
bool nextValue(Store *s, const ValueSource *src, int n, int from, qint64 afterId, ValueRow *out,
               int *source, qint64 *id)
{
    for (int i = from; i < n; ++i) {
        if (s->valueAfter(src[i].key, i == from ? afterId : 0, src[i].shadow, out, id)) {
            *source = i;
            return true;
        }
    }
    return false;
}

} // namespace

LONG enumValue(Store *s, const KeyLoc &k, DWORD index, EnumCursor *c, ValueRow *out)
{
    ValueSource src[2];
    const int n = valueSources(k, src);
    EnumCursor now;
    const bool resume = resumes(s, *c, {k.userId, k.machineId, k.classes ? 0 : k.id, 0}, &now);
    int source = 0;
    qint64 id = 0;
    bool found = false;
    if (resume && (index == c->index || index == c->index + 1)) {
        int at = 0;
        while (at < n && src[at].key != c->valueKey)
            ++at;
        // The same index reads its row again (a caller's second try with a larger buffer).
        const qint64 after = index == c->index ? c->valueId - 1 : c->valueId;
        found = nextValue(s, src, n, at, after, out, &source, &id);
    } else if (n == 1 && !src[0].shadow && index > 0) {
        found = index <= DWORD(INT32_MAX) && s->valueAt(src[0].key, int(index), out, &id);
    } else {
        found = nextValue(s, src, n, 0, 0, out, &source, &id);
        for (DWORD i = 0; found && i < index; ++i)
            found = nextValue(s, src, n, source, id, out, &source, &id);
    }
    c->valid = false;
    if (!found)
        return ERROR_NO_MORE_ITEMS;
    settle(c, now, index);
    c->valueKey = src[source].key;
    c->valueId = id;
    return ERROR_SUCCESS;
}

LONG writeValue(Store *s, const KeyLoc &k, const QString &name, DWORD type, const QByteArray &d)
{
    if (!(k.granted & KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    if (name.size() > kMaxValueNameLength || d.size() > maxValueBytes)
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
    // Key by key, as Windows deletes a tree: a key whose DACL refuses its deletion stays, and
    // with it every key above it up to `target`; everything else goes. The deletions are one
    // transaction, so a process killed in between leaves the tree as it was.
    const QList<qint64> ids = s->subtree(target);
    QSet<qint64> stays;
    for (qint64 id : ids) {
        const LONG rc = checkAccess(s, id, DELETE_ACCESS, nullptr);
        if (rc == ERROR_SUCCESS)
            continue;
        if (rc != ERROR_ACCESS_DENIED)
            return rc;
        for (qint64 k = id; k && !stays.contains(k); k = k == target ? 0 : s->parentOf(k))
            stays.insert(k);
    }
    if (s->failed())
        return ERROR_CANTWRITE;
    QList<qint64> gone;
    gone.reserve(ids.size() - stays.size());
    for (qint64 id : ids) {
        if (!stays.contains(id))
            gone << id;
    }
    s->deleteKeys(gone);
    if (s->failed())
        return ERROR_CANTWRITE;
    // Something stayed: the caller commits what went and reports the refusal.
    return stays.isEmpty() ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

LONG removeTreeCommitted(Txn &t, const KeyLoc &k)
{
    const LONG removed = removeTree(t.store(), k);
    if (removed != ERROR_SUCCESS && removed != ERROR_ACCESS_DENIED)
        return removed;
    const LONG committed = t.commit();
    return committed != ERROR_SUCCESS ? committed : removed;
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
