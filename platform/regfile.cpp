#include "platform/regfile.h"
#include "platform/savefile.h"

#include "platform/codepage.h"
#include "platform/registry_p.h"

#include <QFile>
#include <QTextCodec>

namespace platform {

using namespace regint;

namespace {

struct Op {
    enum Kind { CreateKey, DeleteKey, SetValue, DeleteValue };
    Kind kind = CreateKey;
    HKEY root = nullptr;
    QStringList logical;
    QString path;      // as written, for messages
    QString name;
    DWORD type = REG_NONE;
    QByteArray data;
    int line = 0;
};

struct Parsed {
    RegFile::Result result;
    QVector<Op> ops;
};

RegFile::Result failure(int line, const QString &message)
{
    RegFile::Result r;
    r.ok = false;
    r.line = line;
    r.error = line > 0 ? QStringLiteral("line %1: %2").arg(line).arg(message) : message;
    return r;
}

// UTF-16LE with a byte order mark, UTF-8 with one, and files without one: those are ANSI
// (Windows-1252) as regedit reads them, except that text which is valid UTF-8 is read as
// UTF-8 (files written by the project's tools and editors on Linux; an ANSI file with accented
// letters is almost never valid UTF-8). A NUL byte outside UTF-16 means the file is no text.
bool decodeText(const QByteArray &bytes, QString *text, QString *error)
{
    if (bytes.startsWith("\xFF\xFE")) {
        if (bytes.size() % 2) {
            *error = QStringLiteral("truncated UTF-16 text");
            return false;
        }
        QVector<ushort> u;
        u.reserve(bytes.size() / 2);
        for (int i = 2; i + 1 < bytes.size(); i += 2)
            u.append(ushort(uchar(bytes[i]) | (uchar(bytes[i + 1]) << 8)));
        *text = QString::fromUtf16(u.constData(), u.size());
        return true;
    }
    if (bytes.startsWith("\xFE\xFF")) {
        *error = QStringLiteral("UTF-16 big-endian files are not supported");
        return false;
    }
    if (bytes.contains('\0')) {
        *error = QStringLiteral("the file is not text (a NUL byte outside UTF-16)");
        return false;
    }
    const bool bom = bytes.startsWith("\xEF\xBB\xBF");
    const QByteArray b = bom ? bytes.mid(3) : bytes;
    QTextCodec *codec = QTextCodec::codecForName("UTF-8");
    QTextCodec::ConverterState state;
    *text = codec->toUnicode(b.constData(), b.size(), &state);
    if (state.invalidChars > 0 || state.remainingChars > 0) {
        if (bom) {
            *error = QStringLiteral("the file has a UTF-8 byte order mark but is not UTF-8");
            return false;
        }
        *text = fromWindows1252(b);
    }
    return true;
}

// A quoted string starting at s[*pos] == '"'; \\ and \" are the only escapes.
bool parseQuoted(const QString &s, int *pos, QString *out)
{
    QString r;
    int start = *pos + 1;
    for (int i = start; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == QLatin1Char('"')) {
            r += s.midRef(start, i - start);
            *pos = i + 1;
            *out = r;
            return true;
        }
        if (c == QLatin1Char('\\')) {
            if (i + 1 >= s.size())
                return false;
            const QChar n = s[i + 1];
            if (n != QLatin1Char('\\') && n != QLatin1Char('"'))
                return false;
            r += s.midRef(start, i - start);
            r += n;
            start = ++i + 1;
        }
    }
    return false;
}

int hexDigit(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

bool parseHexBytes(const QString &text, QByteArray *out)
{
    out->clear();
    const QString t = text.trimmed();
    if (t.isEmpty())
        return true;
    for (const QString &part : t.split(QLatin1Char(','))) {
        const QString p = part.trimmed();
        if (p.isEmpty() || p.size() > 2)
            return false;
        int v = 0;
        for (QChar c : p) {
            const int d = hexDigit(c);
            if (d < 0)
                return false;
            v = v * 16 + d;
        }
        out->append(char(v));
    }
    return true;
}

// Bytes in the ANSI code page (Windows-1252) as UTF-16LE, each byte one unit, nulls included.
QByteArray ansiToUtf16(const QByteArray &bytes)
{
    return Registry::encodeString(fromWindows1252(bytes)).chopped(2);
}

Parsed parse(const QByteArray &bytes)
{
    Parsed p;
    QString text;
    QString error;
    if (!decodeText(bytes, &text, &error)) {
        p.result = failure(0, error);
        return p;
    }
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QVector<QStringRef> lines = text.splitRef(QLatin1Char('\n'));
    p.ops.reserve(lines.size());

    int i = 0;
    while (i < lines.size() && lines[i].trimmed().isEmpty())
        ++i;
    if (i >= lines.size()) {
        p.result = failure(0, QStringLiteral("the file is empty"));
        return p;
    }
    const QString header = lines[i].trimmed().toString();
    if (header != QLatin1String("Windows Registry Editor Version 5.00")
        && header != QLatin1String("REGEDIT4")) {
        p.result = failure(i + 1, QStringLiteral("not a registry file: expected \"Windows Registry "
                                                 "Editor Version 5.00\""));
        return p;
    }
    // REGEDIT4 files come from ANSI regedit: their hex string data is one byte per character.
    const bool ansi = header == QLatin1String("REGEDIT4");
    ++i;

    bool haveKey = false;
    HKEY curRoot = nullptr;
    QStringList curLogical;
    QString curPath;
    int keys = 0;
    int values = 0;

    for (; i < lines.size(); ++i) {
        const int lineNo = i + 1;
        const QString line = lines[i].trimmed().toString();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            if (!line.endsWith(QLatin1Char(']'))) {
                p.result = failure(lineNo, QStringLiteral("a key line must end with \"]\""));
                return p;
            }
            QString path = line.mid(1, line.size() - 2);
            const bool del = path.startsWith(QLatin1Char('-'));
            if (del)
                path.remove(0, 1);
            HKEY root = nullptr;
            QStringList logical;
            if (!parsePath(path, &root, &logical)) {
                p.result = failure(lineNo, QStringLiteral("unknown root key in \"%1\"").arg(path));
                return p;
            }
            Op op;
            op.kind = del ? Op::DeleteKey : Op::CreateKey;
            op.root = root;
            op.logical = logical;
            op.path = path;
            op.line = lineNo;
            p.ops.append(op);
            ++keys;
            haveKey = !del;
            curRoot = root;
            curLogical = logical;
            curPath = path;
            continue;
        }
        if (!line.startsWith(QLatin1Char('"')) && !line.startsWith(QLatin1Char('@'))) {
            p.result = failure(lineNo, QStringLiteral("expected [key], \"name\"=value or @=value"));
            return p;
        }
        if (!haveKey) {
            p.result = failure(lineNo, QStringLiteral("a value outside of a key"));
            return p;
        }
        int pos = 0;
        QString name;
        if (line.startsWith(QLatin1Char('@'))) {
            pos = 1;
        } else if (!parseQuoted(line, &pos, &name)) {
            p.result = failure(lineNo, QStringLiteral("bad value name"));
            return p;
        }
        while (pos < line.size() && line[pos].isSpace())
            ++pos;
        if (pos >= line.size() || line[pos] != QLatin1Char('=')) {
            p.result = failure(lineNo, QStringLiteral("expected \"=\" after the value name"));
            return p;
        }
        ++pos;
        while (pos < line.size() && line[pos].isSpace())
            ++pos;
        QString data = line.mid(pos);

        Op op;
        op.kind = Op::SetValue;
        op.root = curRoot;
        op.logical = curLogical;
        op.path = curPath;
        op.name = name;
        op.line = lineNo;

        if (data == QLatin1String("-")) {
            op.kind = Op::DeleteValue;
        } else if (data.startsWith(QLatin1Char('"'))) {
            int q = 0;
            QString s;
            if (!parseQuoted(data, &q, &s) || !data.mid(q).trimmed().isEmpty()) {
                p.result = failure(lineNo, QStringLiteral("bad string value"));
                return p;
            }
            op.type = REG_SZ;
            op.data = Registry::encodeString(s);
        } else if (data.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
            const QString digits = data.mid(6).trimmed();
            bool ok = !digits.isEmpty() && digits.size() <= 8;
            for (QChar c : digits)
                ok = ok && hexDigit(c) >= 0;
            if (!ok) {
                p.result = failure(lineNo, QStringLiteral("dword: needs 1 to 8 hexadecimal digits"));
                return p;
            }
            op.type = REG_DWORD;
            op.data = Registry::encodeDword(digits.toUInt(nullptr, 16));
        } else if (data.startsWith(QLatin1String("hex"), Qt::CaseInsensitive)) {
            int q = 3;
            DWORD type = REG_BINARY;
            if (q < data.size() && data[q] == QLatin1Char('(')) {
                const int close = data.indexOf(QLatin1Char(')'), q);
                const QString t = close < 0 ? QString() : data.mid(q + 1, close - q - 1);
                bool ok = !t.isEmpty() && t.size() <= 8;
                for (QChar c : t)
                    ok = ok && hexDigit(c) >= 0;
                if (!ok) {
                    p.result = failure(lineNo, QStringLiteral("bad hex(type)"));
                    return p;
                }
                type = t.toUInt(nullptr, 16);
                q = close + 1;
            }
            if (q >= data.size() || data[q] != QLatin1Char(':')) {
                p.result = failure(lineNo, QStringLiteral("expected \":\" after hex"));
                return p;
            }
            QString hex = data.mid(q + 1);
            // Continuation lines: a trailing backslash joins the next line.
            while (hex.trimmed().endsWith(QLatin1Char('\\'))) {
                hex = hex.trimmed();
                hex.chop(1);
                if (++i >= lines.size()) {
                    p.result = failure(lineNo, QStringLiteral("the file ends inside a continued value"));
                    return p;
                }
                hex += lines[i].trimmed();
            }
            if (!parseHexBytes(hex, &op.data)) {
                p.result = failure(lineNo, QStringLiteral("bad hexadecimal data"));
                return p;
            }
            if (ansi && (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ))
                op.data = ansiToUtf16(op.data);
            op.type = type;
        } else {
            p.result = failure(lineNo, QStringLiteral("unknown value format"));
            return p;
        }
        p.ops.append(op);
        ++values;
    }
    p.result.ok = true;
    p.result.keys = keys;
    p.result.values = values;
    return p;
}

QString damagedMessage()
{
    return QStringLiteral("the registry database is damaged");
}

QString describe(LONG rc)
{
    switch (rc) {
    case ERROR_REGISTRY_CORRUPT:
        return damagedMessage();
    case ERROR_ACCESS_DENIED:
        return QStringLiteral("access denied");
    case ERROR_INVALID_PARAMETER:
        return QStringLiteral("invalid name");
    default:
        return QStringLiteral("error %1").arg(rc);
    }
}

RegFile::Result apply(const Parsed &p, Registry::View view)
{
    Txn t(true);
    if (t.error() != ERROR_SUCCESS)
        return failure(0, QStringLiteral("the registry cannot be written (%1)").arg(describe(t.error())));
    Store *s = t.store();
    const REGSAM sam = samForView(view);
    // The values of a [key] section reuse the key its line made or found; a key deletion
    // forgets it (it may have removed that key).
    const Op *lastOp = nullptr;
    KeyLoc last;
    auto sameKey = [&](const Op &op) {
        return lastOp && op.root == lastOp->root && op.logical == lastOp->logical;
    };
    for (const Op &op : p.ops) {
        LONG rc = ERROR_SUCCESS;
        KeyLoc k;
        switch (op.kind) {
        case Op::CreateKey:
            if (sameKey(op))
                break;
            rc = locateOrCreate(s, op.root, op.logical, sam, 0, &k, nullptr);
            if (rc == ERROR_SUCCESS) {
                lastOp = &op;
                last = k;
            }
            break;
        case Op::DeleteKey:
            lastOp = nullptr;
            rc = locate(s, op.root, op.logical, sam, 0, &k);
            if (rc == ERROR_FILE_NOT_FOUND)
                rc = ERROR_SUCCESS;   // nothing to delete
            else if (rc == ERROR_SUCCESS)
                rc = removeTree(s, k);
            break;
        case Op::SetValue:
            if (sameKey(op)) {
                if (!(last.granted & KEY_SET_VALUE)) {
                    ACCESS_MASK granted = 0;
                    rc = checkKeyAccess(s, last.id, KEY_SET_VALUE, &granted);
                    last.granted |= granted;
                }
            } else {
                rc = locateOrCreate(s, op.root, op.logical, sam, KEY_SET_VALUE, &last, nullptr);
                lastOp = rc == ERROR_SUCCESS ? &op : nullptr;
            }
            if (rc == ERROR_SUCCESS)
                rc = writeValue(s, last, op.name, op.type, op.data);
            break;
        case Op::DeleteValue:
            rc = locate(s, op.root, op.logical, sam, KEY_SET_VALUE, &k);
            if (rc == ERROR_SUCCESS)
                rc = removeValue(s, k, op.name);
            if (rc == ERROR_FILE_NOT_FOUND)
                rc = ERROR_SUCCESS;
            break;
        }
        rc = t.result(rc);
        if (rc != ERROR_SUCCESS) {
            return failure(op.line, QStringLiteral("cannot change %1: %2; nothing was imported")
                                        .arg(op.path, describe(rc)));
        }
    }
    const LONG rc = t.commit();
    if (rc != ERROR_SUCCESS)
        return failure(0, QStringLiteral("the import could not be committed (%1)").arg(describe(rc)));
    return p.result;
}

// ---------------------------------------------------------------------------------------------
// Export

QString quoted(const QString &s)
{
    QString r = s;
    r.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    r.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + r + QLatin1Char('"');
}

// A REG_SZ that regedit can write as "text": one terminating null, none inside, no line breaks.
bool plainString(const QByteArray &data, QString *out)
{
    if (data.size() < 2 || data.size() % 2)
        return false;
    const QString s = Registry::decodeString(data);
    if (Registry::encodeString(s) != data)
        return false;
    if (s.contains(QLatin1Char('\n')) || s.contains(QLatin1Char('\r')))
        return false;
    // Half a surrogate pair does not survive UTF-8; hex(1) keeps the units in either encoding.
    if (!s.isValidUtf16())
        return false;
    *out = s;
    return true;
}

QString hexValue(const QString &prefix, const QByteArray &data)
{
    QString out = prefix;
    int col = out.size();
    for (int i = 0; i < data.size(); ++i) {
        QString piece = QStringLiteral("%1").arg(uchar(data[i]), 2, 16, QLatin1Char('0'));
        if (i + 1 < data.size())
            piece += QLatin1Char(',');
        if (col + piece.size() > 79) {
            out += QStringLiteral("\\\r\n  ");
            col = 2;
        }
        out += piece;
        col += piece.size();
    }
    return out;
}

QString valueLine(const ValueRow &v)
{
    const QString name = v.name.isEmpty() ? QStringLiteral("@") : quoted(v.name);
    QString s;
    if (v.type == REG_SZ && plainString(v.data, &s))
        return name + QLatin1Char('=') + quoted(s);
    if (v.type == REG_DWORD && v.data.size() == 4)
        return name + QStringLiteral("=dword:%1").arg(Registry::decode(REG_DWORD, v.data).toUInt(), 8, 16,
                                                      QLatin1Char('0'));
    const QString prefix = v.type == REG_BINARY
        ? name + QStringLiteral("=hex:")
        : name + QStringLiteral("=hex(%1):").arg(v.type, 0, 16);
    return hexValue(prefix, v.data);
}

// A name on one line of the file: a line break in it would end the line, and the rest would
// be read as lines of their own (another key, another value).
bool fitsOnALine(const QString &name)
{
    return !name.contains(QLatin1Char('\n')) && !name.contains(QLatin1Char('\r'));
}

// The key and everything below it as the calls see it: under HKEY_CLASSES_ROOT the merged
// view (the user's values first, subkeys of both halves), elsewhere the stored keys.
bool exportKey(Store *s, const KeyLoc &k, const QString &path, QString *out, QString *error)
{
    if (!fitsOnALine(path)) {
        *error = QStringLiteral("the key \"%1\" has a line break in its name, which a .reg file "
                                "cannot hold").arg(path);
        return false;
    }
    *out += QLatin1Char('[') + path + QStringLiteral("]\r\n");
    for (const ValueRow &v : readValues(s, k)) {
        if (!fitsOnALine(v.name)) {
            *error = QStringLiteral("a value of \"%1\" has a line break in its name, which a .reg "
                                    "file cannot hold").arg(path);
            return false;
        }
        *out += valueLine(v) + QStringLiteral("\r\n");
    }
    *out += QStringLiteral("\r\n");
    if (!k.classes) {
        for (qint64 c : s->childIds(k.id)) {
            KeyLoc child = k;
            child.id = c;
            if (!exportKey(s, child, path + QLatin1Char('\\') + s->keyName(c), out, error))
                return false;
        }
        return true;
    }
    for (const QString &name : readSubKeys(s, k)) {
        KeyLoc child = k;
        child.logical << name;
        child.userId = k.userId ? s->child(k.userId, name) : 0;
        child.machineId = k.machineId ? s->child(k.machineId, name) : 0;
        child.id = child.userId ? child.userId : child.machineId;
        if (!exportKey(s, child, path + QLatin1Char('\\') + name, out, error))
            return false;
    }
    return true;
}

bool exportString(const QString &keyPath, Registry::View view, QString *out, QString *error)
{
    HKEY root = nullptr;
    QStringList logical;
    if (!parsePath(keyPath, &root, &logical)) {
        if (error)
            *error = QStringLiteral("unknown root key in \"%1\"").arg(keyPath);
        return false;
    }
    Txn t(false);
    if (t.error() != ERROR_SUCCESS) {
        if (error)
            *error = t.error() == LONG(ERROR_REGISTRY_CORRUPT) || t.error() == LONG(ERROR_BADDB)
                ? damagedMessage()
                : QStringLiteral("the registry cannot be read (error %1)").arg(t.error());
        return false;
    }
    KeyLoc k;
    const LONG found = t.result(locate(t.store(), root, logical, samForView(view), KEY_READ, &k));
    if (found == LONG(ERROR_REGISTRY_CORRUPT)) {
        if (error)
            *error = damagedMessage();
        return false;
    }
    if (found != ERROR_SUCCESS) {
        if (error)
            *error = QStringLiteral("the key \"%1\" does not exist or cannot be read").arg(keyPath);
        return false;
    }
    // The stored spelling of each component below the root.
    QString path = Registry::rootName(root);
    for (const QString &c : logical)
        path += QLatin1Char('\\') + c;
    if (k.id && !logical.isEmpty()) {
        const QString stored = t.store()->keyName(k.id);
        if (!stored.isEmpty() && fold(stored) == fold(logical.last()))
            path = path.left(path.size() - logical.last().size()) + stored;
    }
    // A name the file cannot hold fails the whole export: a file that imports as something
    // else is worse than none.
    QString text = QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n");
    QString why;
    const bool written = exportKey(t.store(), k, path, &text, &why);
    if (const LONG rc = t.result(ERROR_SUCCESS)) {
        if (error)
            *error = rc == LONG(ERROR_REGISTRY_CORRUPT) ? damagedMessage()
                                                         : QStringLiteral("the registry cannot be read (error %1)").arg(rc);
        return false;
    }
    if (!written) {
        if (error)
            *error = why;
        return false;
    }
    *out = text;
    return true;
}

} // namespace

RegFile::Result RegFile::validate(const QByteArray &bytes)
{
    return parse(bytes).result;
}

RegFile::Result RegFile::importData(const QByteArray &bytes, Registry::View view)
{
    const Parsed p = parse(bytes);
    if (!p.result.ok)
        return p.result;
    return apply(p, view);
}

RegFile::Result RegFile::importText(const QString &text, Registry::View view)
{
    return importData(text.toUtf8(), view);
}

RegFile::Result RegFile::importFile(const QString &hostPath, Registry::View view)
{
    QFile f(hostPath);
    if (!f.open(QIODevice::ReadOnly))
        return failure(0, QStringLiteral("cannot open %1: %2").arg(hostPath, f.errorString()));
    return importData(f.readAll(), view);
}

QByteArray RegFile::exportKey(const QString &keyPath, Encoding encoding, Registry::View view,
                              QString *error)
{
    QString text;
    if (!exportString(keyPath, view, &text, error))
        return QByteArray();
    if (encoding == Utf8)
        return text.toUtf8();
    return QByteArray("\xFF\xFE", 2) + Registry::encodeString(text).chopped(2);
}

QString RegFile::exportText(const QString &keyPath, Registry::View view)
{
    QString text;
    exportString(keyPath, view, &text, nullptr);
    return text;
}

bool RegFile::exportFile(const QString &keyPath, const QString &hostPath, Encoding encoding,
                         Registry::View view, QString *error)
{
    const QByteArray bytes = exportKey(keyPath, encoding, view, error);
    if (bytes.isEmpty())
        return false;
    QString reason;
    if (!saveFileAtomically(hostPath, bytes, &reason)) {
        if (error)
            *error = QStringLiteral("cannot write %1: %2").arg(hostPath, reason);
        return false;
    }
    return true;
}

} // namespace platform
