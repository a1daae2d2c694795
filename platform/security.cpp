/*
 * Emulates Windows DACLs on keys of the emulated registry, together with the Win32 calls that
 * read, build and store them. A DACL is kept as bytes in the ACL layout: an 8-byte header, then
 * allow or deny entries, each holding type, flags, size, mask and a NUL-terminated 16-bit trustee
 * name. parseBytes and buildBytes convert between those bytes and Dacl's entry list. Dacl's text
 * form ("allow|deny:trustee:mask[:flags]" joined by ';') is what gets journaled. Trustees are
 * compared through canonical(), and tokenHas decides which of them count for the current token,
 * which drives the effective access that the registry asks for through per-thread caches keyed by
 * DACL bytes.
 */
#include "platform/security.h"

#include "platform/registry_p.h"
#include "platform/systemroot.h"

#include <QHash>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

// Header layout: revision at byte 0, 16-bit total size at offset 2, 16-bit entry count at offset
// 4; buildBytes leaves the remaining bytes zero and entries start at byte 8.
constexpr int kAclHeader = 8;
// Type at byte 0, flags at byte 1, 16-bit entry size (padding included) at offset 2, mask at
// offset 4; the trustee name follows.
constexpr int kAceFixed = 8;   // header + mask
// Only these flag bits are written by buildBytes, and fromString refuses any other bit.
constexpr DWORD kInheritMask = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE
    | NO_PROPAGATE_INHERIT_ACE | INHERIT_ONLY_ACE | INHERITED_ACE;

quint16 rd16(const uchar *p) { return qFromLittleEndian<quint16>(p); }
quint32 rd32(const uchar *p) { return qFromLittleEndian<quint32>(p); }

// Reads at most `available` bytes and returns false on a wrong revision, a declared size beyond
// the buffer, an entry overrunning that size, a type other than allow or deny, or an empty or
// unterminated name; *out is written only on success.
bool parseBytes(const uchar *p, int available, Dacl *out)
{
    if (available < kAclHeader)
        return false;
    // The ACL's own size bounds every read below, so bytes past it within `available` are ignored.
    const int size = rd16(p + 2);
    const int count = rd16(p + 4);
    if ((p[0] != ACL_REVISION && p[0] != 4) || size < kAclHeader || size > available)
        return false;
    Dacl d;
    d.isNull = false;
    int pos = kAclHeader;
    for (int i = 0; i < count; ++i) {
        if (pos + kAceFixed > size)
            return false;
        const uchar type = p[pos];
        const uchar flags = p[pos + 1];
        const int aceSize = rd16(p + pos + 2);
        // The smallest accepted entry is 10 bytes: the fixed part plus one 16-bit unit, which must
        // be the terminator.
        if (aceSize < kAceFixed + 2 || pos + aceSize > size || (type != ACCESS_ALLOWED_ACE_TYPE
                                                              && type != ACCESS_DENIED_ACE_TYPE))
            return false;
        AccessEntry e;
        e.deny = type == ACCESS_DENIED_ACE_TYPE;
        e.flags = flags;
        e.mask = rd32(p + pos + 4);
        // The loop stops at the first zero unit, so padding after the name is never inspected.
        const int nameUnits = (aceSize - kAceFixed) / 2;
        QVector<ushort> name;
        bool terminated = false;
        for (int j = 0; j < nameUnits; ++j) {
            const ushort u = rd16(p + pos + kAceFixed + 2 * j);
            if (!u) {
                terminated = true;
                break;
            }
            name.append(u);
        }
        if (!terminated || name.isEmpty())
            return false;
        e.trustee = QString::fromUtf16(name.constData(), name.size());
        d.entries.append(e);
        pos += aceSize;
    }
    *out = d;
    return true;
}

// The size field holds 16 bits, so *ok tells whether the total fits; callers must check it before
// using the bytes.
QByteArray buildBytes(const QList<AccessEntry> &entries, bool *ok)
{
    QByteArray out(kAclHeader, '\0');
    for (const AccessEntry &e : entries) {
        QByteArray ace(kAceFixed, '\0');
        ace[0] = char(e.deny ? ACCESS_DENIED_ACE_TYPE : ACCESS_ALLOWED_ACE_TYPE);
        ace[1] = char(e.flags & kInheritMask);
        qToLittleEndian<quint32>(e.mask, ace.data() + 4);
        ace += Registry::encodeString(e.trustee);
        // Pads each entry to a multiple of 4 so the next one starts aligned; the size written next
        // includes that padding.
        while (ace.size() % 4)
            ace.append('\0');
        qToLittleEndian<quint16>(quint16(ace.size()), ace.data() + 2);
        out += ace;
    }
    *ok = out.size() <= 0xFFFF;
    // The header is filled only after the loop, once the total size is known.
    out[0] = char(ACL_REVISION);
    qToLittleEndian<quint16>(quint16(out.size()), out.data() + 2);
    qToLittleEndian<quint16>(quint16(entries.size()), out.data() + 4);
    return out;
}

// Trustees compare by a canonical form: the user (by name, COMPUTER\name or SID) is "@user",
// well-known groups are their SID strings, anything else its upper-case name.
QString canonical(const QString &trustee)
{
    // Example: "builtin\\Administrators" becomes "BUILTIN\\ADMINISTRATORS", the prefix strip
    // leaves "ADMINISTRATORS", and the table below returns its SID string. Only the first matching
    // prefix is removed.
    QString t = trustee.trimmed();
    const QString upper = t.toUpper();
    const QString user = SystemRoot::userName().toUpper();
    const QString computer = SystemRoot::computerName().toUpper();
    QString bare = upper;
    for (const QString &prefix : {QStringLiteral("BUILTIN\\"), QStringLiteral("NT AUTHORITY\\"),
                                  computer + QLatin1Char('\\')}) {
        if (bare.startsWith(prefix)) {
            bare = bare.mid(prefix.size());
            break;
        }
    }
    // The user is checked before the table, so a user name equal to a group name canonicalises to
    // "@user".
    if (bare == user || upper == SystemRoot::userSid().toUpper())
        return QStringLiteral("@user");
    // Names are matched against the stripped form and SIDs against the whole upper-case text; two
    // names map to the same SID.
    static const struct { const char *name; const char *sid; } known[] = {
        {"ADMINISTRATORS", "S-1-5-32-544"},
        {"USERS", "S-1-5-32-545"},
        {"GUESTS", "S-1-5-32-546"},
        {"EVERYONE", "S-1-1-0"},
        {"SYSTEM", "S-1-5-18"},
        {"LOCAL SYSTEM", "S-1-5-18"},
        {"AUTHENTICATED USERS", "S-1-5-11"},
        {"INTERACTIVE", "S-1-5-4"},
        {"CREATOR OWNER", "S-1-3-0"},
        {"RESTRICTED", "S-1-5-12"},
    };
    for (const auto &k : known) {
        if (bare == QLatin1String(k.name) || upper == QLatin1String(k.sid))
            return QLatin1String(k.sid);
    }
    // Unknown names come back upper-cased, so comparisons between them ignore case.
    return upper;
}

// Any text whose upper-case form starts "S-1-" counts as known, even a SID absent from the table.
bool knownTrustee(const QString &trustee)
{
    const QString c = canonical(trustee);
    return c == QLatin1String("@user") || c.startsWith(QLatin1String("S-1-"));
}

// The fixed set of trustees the current token is treated as holding; every other canonical
// trustee, SYSTEM and Guests included, is ignored by effectiveAccess.
bool tokenHas(const QString &canonicalTrustee)
{
    static const char *const mine[] = {"@user", "S-1-5-32-544", "S-1-5-32-545", "S-1-1-0",
                                       "S-1-5-11", "S-1-5-4"};
    for (const char *m : mine) {
        if (canonicalTrustee == QLatin1String(m))
            return true;
    }
    return false;
}

// Sits at the start of the block GetNamedSecurityInfoW hands out; hasDacl is 0 when no DACL bytes
// follow it.
struct DescriptorHeader {
    quint32 magic;
    quint32 hasDacl;
};
constexpr quint32 kDescriptorMagic = 0x53444553;

// Turns the object type into the registry view flag; *ok is false for every other type, and
// callers answer that with ERROR_INVALID_PARAMETER.
REGSAM samForObjectType(SE_OBJECT_TYPE type, bool *ok)
{
    *ok = true;
    if (type == SE_REGISTRY_KEY)
        return 0;
    if (type == SE_REGISTRY_WOW64_32KEY)
        return KEY_WOW64_32KEY;
    if (int(type) == 13)   // SE_REGISTRY_WOW64_64KEY
        return KEY_WOW64_64KEY;
    *ok = false;
    return 0;
}

// An object name whose prefix registryPath does not know gives an empty path and
// ERROR_INVALID_PARAMETER; errors from locate are passed through unchanged.
LONG keyForObject(regint::Store *s, const QString &objectName, REGSAM sam, qint64 *id)
{
    const QString path = Security::registryPath(objectName);
    HKEY root = nullptr;
    QStringList logical;
    if (path.isEmpty() || !regint::parsePath(path, &root, &logical))
        return ERROR_INVALID_PARAMETER;
    regint::KeyLoc k;
    const LONG rc = regint::locate(s, root, logical, sam, 0, &k);
    if (rc != ERROR_SUCCESS)
        return rc;
    *id = k.id;
    return ERROR_SUCCESS;
}

// Used only to decide whether the "SetNamedSecurityInfo.user" fault applies.
bool daclMentionsUser(const Dacl &d)
{
    for (const AccessEntry &e : d.entries) {
        if (Security::isCurrentUser(e.trustee))
            return true;
    }
    return false;
}

// Stores a DACL (nullptr: a null DACL) on the key an object name denotes, and journals it.
DWORD storeDacl(const QString &objectName, REGSAM sam, const QByteArray *acl, const QString &text)
{
    {
        // A writing transaction; its scope ends before the journal line, so a DACL is journaled
        // only after the commit succeeded.
        regint::Txn t(true);
        if (t.error() != ERROR_SUCCESS)
            return DWORD(t.error());
        qint64 id = 0;
        const LONG rc = t.result(keyForObject(t.store(), objectName, sam, &id));
        if (rc != ERROR_SUCCESS)
            return DWORD(rc);
        if (!t.store()->setKeyDacl(id, acl))
            return DWORD(t.result(ERROR_CANTWRITE));
        if (t.commit() != ERROR_SUCCESS)
            return ERROR_CANTWRITE;
    }
    // The journal gets the object name and the DACL's text form, "null" for a null DACL.
    SystemRoot::journal(QStringLiteral("SetDacl"), {objectName, text});
    return ERROR_SUCCESS;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Internals used by the registry

namespace regint {

// Declared here because inheritedAcl, defined above it, calls it.
bool inheritedAclOf(const QByteArray &parentAcl, QByteArray *childAcl);

// A null DACL grants every bit except the generic ones and MAXIMUM_ALLOWED.
ACCESS_MASK effectiveAccess(const QByteArray *acl)
{
    if (!acl)
        return ACCESS_MASK(0xFFFFFFFFu) & ~(GENERIC_ALL | GENERIC_READ | GENERIC_WRITE
                                            | GENERIC_EXECUTE | MAXIMUM_ALLOWED);
    // The keys of a hive carry a few DACLs between them (inherited copies): each one's answer
    // is kept for the token it was worked out for.
    struct Answers {
        quint64 generation = 0;
        bool known = false;
        QString token;
        QHash<QByteArray, ACCESS_MASK> byAcl;
    };
    // Per thread, so no locking is needed; each thread fills its own answers.
    thread_local Answers cache;
    const quint64 generation = SystemRoot::settingsGeneration();
    // The identity is rebuilt only when the settings generation moves, and answers are dropped
    // only if user, computer or SID changed; NUL separators keep "ab"+"c" from matching "a"+"bc".
    if (!cache.known || cache.generation != generation) {
        const QString token = SystemRoot::userName() + QChar(0) + SystemRoot::computerName() + QChar(0)
            + SystemRoot::userSid();
        if (cache.token != token) {
            cache.token = token;
            cache.byAcl.clear();
        }
        cache.generation = generation;
        cache.known = true;
    }
    const auto it = cache.byAcl.constFind(*acl);
    if (it != cache.byAcl.constEnd())
        return it.value();
    Dacl d;
    // Bytes that do not parse grant nothing, and that 0 is cached like any other answer.
    const ACCESS_MASK mask = parseBytes(reinterpret_cast<const uchar *>(acl->constData()), acl->size(), &d)
        ? d.effectiveAccess()
        : 0;
    // At 256 entries the whole cache is dropped rather than single answers evicted.
    if (cache.byAcl.size() >= 256)
        cache.byAcl.clear();
    cache.byAcl.insert(*acl, mask);
    return mask;
}

namespace {

// What a new key gets when its parent passes nothing on (a null DACL, or no inheritable entry):
// the creating token's default DACL, full control for the user and SYSTEM, as on Windows.
bool creatorDefaultAcl(QByteArray *childAcl)
{
    // Falls back to the user name when no SID is known; false only when that text fails to build.
    const QString sid = SystemRoot::userSid();
    *childAcl = aclFromText(QStringLiteral("allow:%1:0xf003f:0x0;allow:SYSTEM:0xf003f:0x0")
                                .arg(sid.isEmpty() ? SystemRoot::userName() : sid));
    return !childAcl->isEmpty();
}

} // namespace

// Caches the pair (had inheritable entries, child bytes) per parent; when the pair says none, the
// creator default overwrites *childAcl on every call.
bool inheritedAcl(const QByteArray *parentAcl, QByteArray *childAcl)
{
    if (!parentAcl)
        return creatorDefaultAcl(childAcl);
    // Siblings inherit from the same parent DACL: work each one out once.
    thread_local QHash<QByteArray, QPair<bool, QByteArray>> known;
    const auto it = known.constFind(*parentAcl);
    if (it != known.constEnd()) {
        *childAcl = it.value().second;
        return it.value().first || creatorDefaultAcl(childAcl);
    }
    if (known.size() >= 256)
        known.clear();
    const bool has = inheritedAclOf(*parentAcl, childAcl);
    known.insert(*parentAcl, qMakePair(has, *childAcl));
    return has || creatorDefaultAcl(childAcl);
}

// Only container-inherit entries reach a subkey. Each copy is marked INHERITED_ACE and loses
// INHERIT_ONLY_ACE, so it applies to the child; a no-propagate entry keeps no inherit bits and
// stops there. Example: CONTAINER_INHERIT|INHERIT_ONLY becomes INHERITED_ACE|CONTAINER_INHERIT.
bool inheritedAclOf(const QByteArray &parentAclBytes, QByteArray *childAcl)
{
    const QByteArray *parentAcl = &parentAclBytes;
    Dacl parent;
    if (!parseBytes(reinterpret_cast<const uchar *>(parentAcl->constData()), parentAcl->size(),
                    &parent))
        return false;
    QList<AccessEntry> entries;
    for (const AccessEntry &e : qAsConst(parent.entries)) {
        if (!(e.flags & CONTAINER_INHERIT_ACE))
            continue;
        AccessEntry c = e;
        c.flags = INHERITED_ACE;
        if (!(e.flags & NO_PROPAGATE_INHERIT_ACE))
            c.flags |= e.flags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
        entries.append(c);
    }
    // With nothing inheritable *childAcl is left untouched, and inheritedAcl falls back to the
    // creator default.
    if (entries.isEmpty())
        return false;
    bool ok = false;
    *childAcl = buildBytes(entries, &ok);
    return ok;
}

// An empty array is returned for text that fails to parse, for "null", and for entries too large
// for the size field.
QByteArray aclFromText(const QString &text)
{
    Dacl d;
    if (!Dacl::fromString(text, &d) || d.isNull)
        return QByteArray();
    bool ok = false;
    const QByteArray bytes = buildBytes(d.entries, &ok);
    return ok ? bytes : QByteArray();
}

} // namespace regint

// ---------------------------------------------------------------------------------------------
// Dacl

QString Dacl::toString() const
{
    // Mask and flags are always written in hex, e.g. "allow:SYSTEM:0xf003f:0x0"; the trustee is
    // written as stored, not canonicalised.
    if (isNull)
        return QStringLiteral("null");
    QStringList parts;
    for (const AccessEntry &e : entries) {
        parts << QStringLiteral("%1:%2:0x%3:0x%4")
                     .arg(e.deny ? QStringLiteral("deny") : QStringLiteral("allow"), e.trustee)
                     .arg(e.mask, 0, 16)
                     .arg(e.flags, 0, 16);
    }
    return parts.join(QLatin1Char(';'));
}

// "null" in any case gives a null DACL, while empty text gives an empty non-null one. Base 0 reads
// "0x" as hex, a leading 0 as octal and anything else as decimal; *out is written only on success.
bool Dacl::fromString(const QString &text, Dacl *out)
{
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0) {
        *out = Dacl::null();
        return true;
    }
    Dacl d = Dacl::empty();
    // Empty parts are skipped, so a trailing ';' or ";;" is accepted; a trustee containing ':'
    // cannot be expressed.
    for (const QString &part : t.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList f = part.split(QLatin1Char(':'));
        if (f.size() < 3 || f.size() > 4)
            return false;
        AccessEntry e;
        if (f[0].compare(QLatin1String("allow"), Qt::CaseInsensitive) == 0)
            e.deny = false;
        else if (f[0].compare(QLatin1String("deny"), Qt::CaseInsensitive) == 0)
            e.deny = true;
        else
            return false;
        e.trustee = f[1].trimmed();
        bool ok = false;
        e.mask = f[2].trimmed().toUInt(&ok, 0);
        if (!ok || e.trustee.isEmpty())
            return false;
        if (f.size() == 4) {
            e.flags = f[3].trimmed().toUInt(&ok, 0);
            if (!ok || (e.flags & ~kInheritMask))
                return false;
        }
        d.entries.append(e);
    }
    *out = d;
    return true;
}

// Returns a LocalAlloc copy for the caller to LocalFree, or nullptr for a null DACL, an oversize
// one, or a failed allocation.
PACL Dacl::toAcl() const
{
    if (isNull)
        return nullptr;
    bool ok = false;
    const QByteArray bytes = buildBytes(entries, &ok);
    if (!ok)
        return nullptr;
    void *p = LocalAlloc(LMEM_FIXED, std::size_t(bytes.size()));
    if (p)
        std::memcpy(p, bytes.constData(), std::size_t(bytes.size()));
    return static_cast<PACL>(p);
}

// The length is taken from the ACL's own size field, so parsing stays within what the ACL
// declares.
bool Dacl::fromAcl(const ACL *acl, Dacl *out)
{
    if (!acl) {
        *out = Dacl::null();
        return true;
    }
    const auto *p = reinterpret_cast<const uchar *>(acl);
    return parseBytes(p, rd16(p + 2), out);
}

ACCESS_MASK Dacl::effectiveAccess() const
{
    if (isNull)
        return regint::effectiveAccess(nullptr);
    // As the access check walks a DACL: each right is decided by the first entry that names
    // it, so an explicit grant placed before an inherited deny wins over it.
    ACCESS_MASK allowed = 0;
    ACCESS_MASK denied = 0;
    for (const AccessEntry &e : entries) {
        // Inherit-only entries apply only to children, never to this key.
        if (e.flags & INHERIT_ONLY_ACE)
            continue;
        if (!tokenHas(canonical(e.trustee)))
            continue;
        const ACCESS_MASK m = Security::mapGeneric(e.mask);
        // Example: allow KEY_READ then deny KEY_ALL_ACCESS yields KEY_READ, because read was
        // already allowed; in the reverse order the result is 0.
        if (e.deny)
            denied |= m & ~allowed;
        else
            allowed |= m & ~denied;
    }
    return allowed;
}

// ---------------------------------------------------------------------------------------------
// Security

QString Security::objectName(const QString &registryPath)
{
    // Example: "HKEY_LOCAL_MACHINE\\Software\\X" gives "MACHINE\\Software\\X"; any other root
    // gives an empty string.
    HKEY root = nullptr;
    QString sub;
    if (!Registry::splitPath(registryPath, &root, &sub))
        return QString();
    QString prefix;
    if (root == HKEY_CLASSES_ROOT)
        prefix = QStringLiteral("CLASSES_ROOT");
    else if (root == HKEY_CURRENT_USER)
        prefix = QStringLiteral("CURRENT_USER");
    else if (root == HKEY_LOCAL_MACHINE)
        prefix = QStringLiteral("MACHINE");
    else if (root == HKEY_USERS)
        prefix = QStringLiteral("USERS");
    else
        return QString();
    return sub.isEmpty() ? prefix : prefix + QLatin1Char('\\') + sub;
}

// The prefix is matched case-insensitively, and the rest keeps its leading backslash and case:
// "machine\\Software" gives "HKEY_LOCAL_MACHINE\\Software".
QString Security::registryPath(const QString &objectName)
{
    const int slash = objectName.indexOf(QLatin1Char('\\'));
    const QString head = (slash < 0 ? objectName : objectName.left(slash)).toUpper();
    const QString rest = slash < 0 ? QString() : objectName.mid(slash);
    QString root;
    if (head == QLatin1String("CLASSES_ROOT"))
        root = QStringLiteral("HKEY_CLASSES_ROOT");
    else if (head == QLatin1String("CURRENT_USER"))
        root = QStringLiteral("HKEY_CURRENT_USER");
    else if (head == QLatin1String("MACHINE"))
        root = QStringLiteral("HKEY_LOCAL_MACHINE");
    else if (head == QLatin1String("USERS"))
        root = QStringLiteral("HKEY_USERS");
    else
        return QString();
    return root + rest;
}

// False for an unparsable path, a missing key, a store failure or stored bytes that do not parse.
bool Security::keyDacl(const QString &path, Dacl *out, Registry::View view)
{
    HKEY root = nullptr;
    QStringList logical;
    if (!regint::parsePath(path, &root, &logical))
        return false;
    regint::Txn t(false);
    if (t.error() != ERROR_SUCCESS)
        return false;
    regint::KeyLoc k;
    if (regint::locate(t.store(), root, logical, regint::samForView(view), 0, &k) != ERROR_SUCCESS)
        return false;
    QByteArray acl;
    bool isNull = true;
    if (!t.store()->keyDacl(k.id, &acl, &isNull))
        return false;
    if (isNull) {
        *out = Dacl::null();
        return true;
    }
    return parseBytes(reinterpret_cast<const uchar *>(acl.constData()), acl.size(), out);
}

// An oversize DACL is refused before the path is looked at; the path becomes an object name so
// this call shares storeDacl and its journaling with SetNamedSecurityInfoW.
LONG Security::setKeyDacl(const QString &path, const Dacl &dacl, Registry::View view)
{
    QByteArray bytes;
    if (!dacl.isNull) {
        bool ok = false;
        bytes = buildBytes(dacl.entries, &ok);
        if (!ok)
            return ERROR_INVALID_ACL;
    }
    const QString name = objectName(path);
    if (name.isEmpty())
        return ERROR_INVALID_PARAMETER;
    return LONG(storeDacl(name, regint::samForView(view), dacl.isNull ? nullptr : &bytes,
                          dacl.toString()));
}

bool Security::isCurrentToken(const QString &trustee)
{
    return tokenHas(canonical(trustee));
}

bool Security::isCurrentUser(const QString &trustee)
{
    return canonical(trustee) == QLatin1String("@user");
}

// Example: GENERIC_READ|KEY_SET_VALUE maps to KEY_READ|KEY_SET_VALUE, because specific bits are
// kept as they are.
ACCESS_MASK Security::mapGeneric(ACCESS_MASK mask)
{
    ACCESS_MASK m = mask & ~(GENERIC_ALL | GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE);
    if (mask & GENERIC_ALL)
        m |= KEY_ALL_ACCESS;
    if (mask & GENERIC_READ)
        m |= KEY_READ;
    if (mask & GENERIC_WRITE)
        m |= KEY_WRITE;
    if (mask & GENERIC_EXECUTE)
        m |= KEY_EXECUTE;
    return m;
}

// ---------------------------------------------------------------------------------------------
// Win32 shapes

void BuildExplicitAccessWithNameW(EXPLICIT_ACCESS_W *ea, wchar_t *trusteeName, DWORD permissions,
                                  ACCESS_MODE mode, DWORD inheritance)
{
    // The name pointer is stored, not copied, so it must outlive every use of *ea.
    if (!ea)
        return;
    ea->grfAccessPermissions = permissions;
    ea->grfAccessMode = mode;
    ea->grfInheritance = inheritance;
    ea->Trustee.pMultipleTrustee = nullptr;
    ea->Trustee.MultipleTrusteeOperation = NO_MULTIPLE_TRUSTEE;
    ea->Trustee.TrusteeForm = TRUSTEE_IS_NAME;
    ea->Trustee.TrusteeType = TRUSTEE_IS_UNKNOWN;
    ea->Trustee.ptstrName = trusteeName;
}

DWORD GetNamedSecurityInfoW(const wchar_t *objectName, SE_OBJECT_TYPE objectType,
                            SECURITY_INFORMATION info, PSID *owner, PSID *group, PACL *dacl,
                            PACL *sacl, PSECURITY_DESCRIPTOR *securityDescriptor)
{
    // Outputs are cleared first, so every failure leaves them null.
    if (owner)
        *owner = nullptr;
    if (group)
        *group = nullptr;
    if (sacl)
        *sacl = nullptr;
    if (dacl)
        *dacl = nullptr;
    if (securityDescriptor)
        *securityDescriptor = nullptr;
    if (!objectName || !*objectName)
        return ERROR_INVALID_PARAMETER;
    // The parts point into the descriptor: without it there is nothing they could point to (and
    // a null *dacl would read as a null DACL).
    if (!securityDescriptor && (owner || group || dacl || sacl))
        return ERROR_INVALID_PARAMETER;
    // A requested DACL needs somewhere to go.
    if ((info & DACL_SECURITY_INFORMATION) && !dacl && !securityDescriptor)
        return ERROR_INVALID_PARAMETER;
    bool okType = false;
    const REGSAM sam = samForObjectType(objectType, &okType);
    if (!okType)
        return ERROR_INVALID_PARAMETER;
    // When SystemRoot::fault reports this call's name, access is denied before the store is
    // opened.
    if (SystemRoot::fault(QStringLiteral("GetNamedSecurityInfo")))
        return ERROR_ACCESS_DENIED;

    QByteArray acl;
    bool isNull = true;
    {
        regint::Txn t(false);
        if (t.error() != ERROR_SUCCESS)
            return DWORD(t.error());
        qint64 id = 0;
        const LONG rc = t.result(keyForObject(t.store(), QString::fromWCharArray(objectName), sam, &id));
        if (rc != ERROR_SUCCESS)
            return DWORD(rc);
        if (!t.store()->keyDacl(id, &acl, &isNull))
            return DWORD(t.result(ERROR_FILE_NOT_FOUND));
    }
    // Without the DACL flag the descriptor carries no DACL, just as for a null one.
    if (!(info & DACL_SECURITY_INFORMATION))
        isNull = true;
    // One LPTR (zero-filled) block holds the header and then the DACL bytes; *dacl points into it,
    // so freeing the descriptor frees the DACL as well.
    const std::size_t size = sizeof(DescriptorHeader) + std::size_t(isNull ? 0 : acl.size());
    auto *block = static_cast<uchar *>(LocalAlloc(LPTR, size));
    if (!block)
        return ERROR_NOT_ENOUGH_MEMORY;
    DescriptorHeader h{kDescriptorMagic, isNull ? 0u : 1u};
    std::memcpy(block, &h, sizeof h);
    if (!isNull)
        std::memcpy(block + sizeof h, acl.constData(), std::size_t(acl.size()));
    // For a null or unrequested DACL, *dacl stays nullptr.
    if (dacl && !isNull)
        *dacl = reinterpret_cast<PACL>(block + sizeof h);
    if (securityDescriptor)
        *securityDescriptor = block;
    else
        LocalFree(block);   // nothing asked for any part of it
    return ERROR_SUCCESS;
}

// Owner, group and SACL are ignored; without the DACL flag the call succeeds before any key is
// looked up, even for a key that does not exist.
DWORD SetNamedSecurityInfoW(wchar_t *objectName, SE_OBJECT_TYPE objectType,
                            SECURITY_INFORMATION info, PSID, PSID, PACL dacl, PACL)
{
    if (!objectName || !*objectName)
        return ERROR_INVALID_PARAMETER;
    bool okType = false;
    const REGSAM sam = samForObjectType(objectType, &okType);
    if (!okType)
        return ERROR_INVALID_PARAMETER;
    if (!(info & DACL_SECURITY_INFORMATION))
        return ERROR_SUCCESS;
    Dacl d;
    if (dacl && !Dacl::fromAcl(dacl, &d))
        return ERROR_INVALID_ACL;
    if (!dacl)
        d = Dacl::null();
    if (SystemRoot::fault(QStringLiteral("SetNamedSecurityInfo")))
        return ERROR_ACCESS_DENIED;
    if (SystemRoot::fault(QStringLiteral("SetNamedSecurityInfo.user")) && daclMentionsUser(d))
        return ERROR_ACCESS_DENIED;
    QByteArray bytes;
    // The caller's bytes are stored as given, up to their declared size, while the journal gets
    // the text of the parsed form.
    if (dacl)
        bytes = QByteArray(reinterpret_cast<const char *>(dacl), rd16(reinterpret_cast<const uchar *>(dacl) + 2));
    return storeDacl(QString::fromWCharArray(objectName), sam, dacl ? &bytes : nullptr,
                     d.toString());
}

// Starts from the old ACL's entries, applies each request in order on a local list, then reorders;
// on any failure *newAcl stays nullptr, even if earlier requests were already applied to the local
// list.
DWORD SetEntriesInAclW(ULONG count, EXPLICIT_ACCESS_W *entries, PACL oldAcl, PACL *newAcl)
{
    if (!newAcl || (count && !entries))
        return ERROR_INVALID_PARAMETER;
    *newAcl = nullptr;
    Dacl d = Dacl::empty();
    if (oldAcl && !Dacl::fromAcl(oldAcl, &d))
        return ERROR_INVALID_ACL;
    // Even without an old ACL, the result is a non-null DACL.
    d.isNull = false;
    if (SystemRoot::fault(QStringLiteral("SetEntriesInAcl")))
        return ERROR_INVALID_PARAMETER;

    QList<AccessEntry> list = d.entries;
    for (ULONG i = 0; i < count; ++i) {
        const EXPLICIT_ACCESS_W &ea = entries[i];
        if (ea.grfAccessMode == NOT_USED_ACCESS)
            continue;
        if (!ea.Trustee.ptstrName)
            return ERROR_INVALID_PARAMETER;
        const QString trustee = QString::fromWCharArray(ea.Trustee.ptstrName);
        if (trustee.isEmpty())
            return ERROR_INVALID_PARAMETER;
        if (!knownTrustee(trustee))
            return ERROR_NONE_MAPPED;
        if (SystemRoot::fault(QStringLiteral("SetEntriesInAcl.user"))
            && Security::isCurrentUser(trustee))
            return ERROR_INVALID_PARAMETER;
        const QString who = canonical(trustee);
        const ACCESS_MASK mask = Security::mapGeneric(ea.grfAccessPermissions);
        // INHERITED_ACE from the caller is dropped, so every new entry is explicit.
        const DWORD flags = ea.grfInheritance & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE
                                                 | NO_PROPAGATE_INHERIT_ACE | INHERIT_ONLY_ACE);
        // Matches only explicit entries of the same canonical trustee; inherited entries are never
        // changed by the requests.
        auto mine = [&who](const AccessEntry &e) {
            return !(e.flags & INHERITED_ACE) && canonical(e.trustee) == who;
        };
        switch (ea.grfAccessMode) {
        // Replaces all of the trustee's explicit entries, deny ones included, with one allow
        // entry.
        case SET_ACCESS:
            list.erase(std::remove_if(list.begin(), list.end(), mine), list.end());
            list.append({false, mask, flags, trustee});
            break;
        // Example: an existing deny of 0x3 followed by a grant of 0x1 leaves deny 0x2 and adds an
        // allow of 0x1. Denies left empty are removed, and the grant merges into the first allow
        // with equal flags.
        case GRANT_ACCESS: {
            bool merged = false;
            for (AccessEntry &e : list) {
                if (!mine(e))
                    continue;
                if (e.deny)
                    e.mask &= ~mask;
                else if (e.flags == flags && !merged) {
                    e.mask |= mask;
                    merged = true;
                }
            }
            list.erase(std::remove_if(list.begin(), list.end(),
                                      [&](const AccessEntry &e) { return mine(e) && e.deny && !e.mask; }),
                       list.end());
            if (!merged)
                list.append({false, mask, flags, trustee});
            break;
        }
        // Merges into the first deny with equal flags; allow entries are left as they are, and the
        // reordering below puts denies first.
        case DENY_ACCESS: {
            bool merged = false;
            for (AccessEntry &e : list) {
                if (mine(e) && e.deny && e.flags == flags) {
                    e.mask |= mask;
                    merged = true;
                    break;
                }
            }
            if (!merged)
                list.append({true, mask, flags, trustee});
            break;
        }
        // Removes the trustee's explicit allow and deny entries alike.
        case REVOKE_ACCESS:
            list.erase(std::remove_if(list.begin(), list.end(), mine), list.end());
            break;
        default:
            return ERROR_INVALID_PARAMETER;
        }
    }

    // Canonical order: explicit deny, explicit allow, inherited.
    QList<AccessEntry> ordered;
    for (const AccessEntry &e : qAsConst(list))
        if (!(e.flags & INHERITED_ACE) && e.deny)
            ordered.append(e);
    for (const AccessEntry &e : qAsConst(list))
        if (!(e.flags & INHERITED_ACE) && !e.deny)
            ordered.append(e);
    for (const AccessEntry &e : qAsConst(list))
        if (e.flags & INHERITED_ACE)
            ordered.append(e);
    Dacl out = Dacl::empty();
    out.entries = ordered;
    bool ok = false;
    // The size is checked before allocating, so an oversize result reports ERROR_INVALID_ACL
    // rather than a memory error.
    buildBytes(ordered, &ok);
    if (!ok)
        return ERROR_INVALID_ACL;
    *newAcl = out.toAcl();
    return *newAcl ? ERROR_SUCCESS : ERROR_NOT_ENOUGH_MEMORY;
}

BOOL GetUserNameW(wchar_t *buffer, DWORD *size)
{
    if (!size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (SystemRoot::fault(QStringLiteral("GetUserName"))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    const std::wstring name = SystemRoot::userName().toStdWString();
    // Counted in wchar_t including the terminator: for "bob", needed is 4, and a *size of 3 fails
    // with *size set to 4.
    const DWORD needed = DWORD(name.size() + 1);
    if (!buffer || *size < needed) {
        *size = needed;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(buffer, name.c_str(), needed * sizeof(wchar_t));
    *size = needed;
    return 1;
}

BOOL IsValidAcl(PACL acl)
{
    Dacl d;
    // Valid means the bytes parse within their own declared size.
    return acl && Dacl::fromAcl(acl, &d) ? 1 : 0;
}

BOOL GetAce(PACL acl, DWORD index, void **ace)
{
    if (!acl || !ace || !IsValidAcl(acl)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (index >= acl->AceCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto *p = reinterpret_cast<uchar *>(acl);
    int pos = kAclHeader;
    // Safe to step by the stored entry sizes only because IsValidAcl has parsed the whole ACL
    // above.
    for (DWORD i = 0; i < index; ++i)
        pos += rd16(p + pos + 2);
    *ace = p + pos;
    return 1;
}

} // namespace platform
