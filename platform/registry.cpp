// The Qt facade of the registry (paths as text, QVariant values, views) and the value
// encodings, on the key layer of registrykeys.cpp.
#include "platform/registry.h"

#include "platform/registry_p.h"

#include <QtEndian>
#include <QVector>

namespace platform {

using namespace regint;

// Turns registry paths given as text into a root and logical parts, then runs each read or write
// inside one transaction on the store: parse the path, locate (or create) the key, run the
// operation, and commit only if every step returned ERROR_SUCCESS. Failures come back as Win32
// error codes, either returned directly or copied into an optional LONG out-parameter. The second
// half converts between QVariant values and the raw byte forms the store keeps: NUL-terminated
// UTF-16LE strings, double-NUL-terminated string lists, and little-endian DWORD and QWORD
// integers.
REGSAM Registry::samFor(View view)
{
    return samForView(view);
}

// Either out pointer may be null; when parsePath rejects the path, false is returned and neither
// output is touched.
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
    // The first candidate is kept if it exists in the store; otherwise, or when the store cannot
    // be opened, the second candidate is used.
    QList<PhysPath> paths = physicalPaths(root, logical, samForView(view));
    PhysPath p = paths.first();
    if (paths.size() > 1) {
        Txn t(false);
        if (!t.store() || !findPhys(t.store(), p))
            p = paths[1];
    }
    // The result is rooted at HKEY_LOCAL_MACHINE for a machine path and at HKEY_USERS otherwise;
    // with no parts it is the root name alone.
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
    // An error from starting the transaction is returned before anything is located.
    return Txn::run(write, [&](Txn &t) -> LONG {
        if (t.error() != ERROR_SUCCESS)
            return t.error();
        KeyLoc k;
        // Only writers that create keys pass create, so a missing path yields the locate error for
        // reads and deletes.
        LONG rc = create ? locateOrCreate(t.store(), root, logical, samForView(view), desired, &k, nullptr)
                         : locate(t.store(), root, logical, samForView(view), desired, &k);
        if (rc != ERROR_SUCCESS)
            return rc;
        rc = op(t.store(), k);
        if (rc != ERROR_SUCCESS)
            return rc;
        // Commit is reached only when both locate and op succeed; any earlier return skips it.
        return t.commit();
    });
}

// Copies rc into *error when a pointer is given and passes rc through, so callers can report and
// compare in one expression.
LONG report(LONG rc, LONG *error)
{
    if (error)
        *error = rc;
    return rc;
}

} // namespace

bool Registry::keyExists(const QString &path, View view, LONG *error)
{
    // The operation does nothing, so success means the whole path could be located.
    return report(withKey(path, view, false, false, 0,
                          [](Store *, const KeyLoc &) { return LONG(ERROR_SUCCESS); }),
                  error)
        == ERROR_SUCCESS;
}

LONG Registry::createKey(const QString &path, View view)
{
    // The operation is a no-op; the commit persists whatever keys locateOrCreate added along the
    // path.
    return withKey(path, view, true, true, 0, [](Store *, const KeyLoc &) { return LONG(ERROR_SUCCESS); });
}

LONG Registry::deleteTree(const QString &path, View view)
{
    HKEY root = nullptr;
    QStringList logical;
    if (!parsePath(path, &root, &logical))
        return ERROR_BAD_PATHNAME;
    return Txn::run(true, [&](Txn &t) -> LONG {
        if (t.error() != ERROR_SUCCESS)
            return t.error();
        KeyLoc k;
        const LONG rc = locate(t.store(), root, logical, samForView(view), 0, &k);
        if (rc != ERROR_SUCCESS)
            return rc;
        // The transaction itself is passed on, so removeTreeCommitted does the commit, not this
        // lambda.
        return removeTreeCommitted(t, k);
    });
}

QVariant Registry::value(const QString &path, const QString &name, View view, LONG *error)
{
    Value v;
    // Any failure yields a null QVariant, and the code is available through error.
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
                                // A missing value maps to ERROR_FILE_NOT_FOUND, so it aborts the
                                // transaction like any other error.
                                return readValue(s, k, name, &row) ? LONG(ERROR_SUCCESS)
                                                                   : LONG(ERROR_FILE_NOT_FOUND);
                            });
    if (report(rc, error) != ERROR_SUCCESS)
        return false;
    // out may be null, which makes this usable as a pure existence check.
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
    // Writes create missing keys along the path, because create is true.
    return withKey(path, view, true, true, KEY_SET_VALUE, [&](Store *s, const KeyLoc &k) {
        return writeValue(s, k, name, value.type, value.data);
    });
}

LONG Registry::deleteValue(const QString &path, const QString &name, View view)
{
    // Unlike setRawValue, deleting never creates the key.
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

// Each UTF-16 unit is written low byte first, then a two-byte terminator. For example, "ab"
// becomes 61 00 62 00 00 00, six bytes, matching the reserve of (2+1)*2.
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

// Each string carries its own terminator, then one more ends the list: ["a","b"] gives 61 00 00 00
// 62 00 00 00 00 00, and an empty list gives just 00 00.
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

// Byte pairs are read little-endian; a trailing odd byte is dropped, so 3 bytes give one unit.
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

// Turns a null string into an empty one, so a decoded value always reads as a valid string.
QString nonNull(QString s)
{
    if (s.isNull())
        s = QStringLiteral("");
    return s;
}

} // namespace

// Reads up to the first zero unit; data with no terminator is taken whole.
QString Registry::decodeString(const QByteArray &data)
{
    const QVector<ushort> u = units(data);
    int n = 0;
    while (n < u.size() && u[n] != 0)
        ++n;
    return nonNull(fromUnits(u.constData(), n));
}

// For units a,0,b,0,0, "a" ends at i=1, "b" at i=3, and at i=4 the zero sits at start, so the list
// ends. A leading zero unit gives an empty list.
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
    // Short data is zero-padded and extra bytes are ignored: 2a 00 becomes 2a 00 00 00, which is
    // 42.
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
        // Null data comes back as an empty, non-null array.
        return data.isNull() ? QByteArray("") : data;
    }
}

Registry::Value Registry::encode(const QVariant &value, Mapping mapping, bool expandable)
{
    // Any type not listed, such as QString or double, stays Text.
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
    // The rows follow the Kind enum order, and the columns follow the order in the header comment,
    // so int(mapping) must index them in that order.
    v.type = table[kind][int(mapping)];
    switch (v.type) {
    case REG_MULTI_SZ:
        v.data = encodeMultiString(value.toStringList());
        break;
    case REG_BINARY:
        v.data = value.toByteArray();
        break;
    case REG_DWORD:
        // The value is truncated to 32 bits: -1 stores ff ff ff ff, and an Int64 under
        // NumbersAndText such as 0x100000001 stores 1.
        v.data = encodeDword(quint32(value.toLongLong()));
        break;
    case REG_QWORD:
        v.data = encodeQword(value.toULongLong());
        break;
    default:
        // Every REG_SZ outcome lands here, including lists and bytes under NumbersAndText;
        // expandable alone chooses REG_EXPAND_SZ.
        v.type = expandable ? REG_EXPAND_SZ : REG_SZ;
        v.data = encodeString(value.toString());
        break;
    }
    return v;
}

QVariant Registry::decode(DWORD type, const QByteArray &data, Mapping mapping)
{
    const QVariant v = decode(type, data);
    // Only QtNative changes the result: integers come back signed, so a DWORD of 0xffffffff
    // decodes to int -1.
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

// Matching is case-insensitive through toUpper; an unknown name, and REG_NONE itself, yield
// REG_NONE.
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
    // The store is closed while holding storeMutex().
    QMutexLocker lock(&storeMutex());
    Store::close();
}

} // namespace platform
