#include "platform/regfile.h"
#include "platform/savefile.h"

#include "platform/codepage.h"
#include "platform/fileops_p.h"
#include "platform/registry_p.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryFile>
#include <QTextCodec>

#include <cstring>


#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace regint {
void (*importPassHook)(int pass, qint64 bytesRead) = nullptr;
// An export returns its file as one QByteArray, which holds less than 2 GiB: an import reads no
// more than that, so a pipe's spool (or a file that keeps growing) cannot fill the disk.
qint64 importByteLimit = kImportByteLimit;
}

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


RegFile::Result failure(int line, const QString &message)
{
    RegFile::Result r;
    r.ok = false;
    r.line = line;
    r.error = line > 0 ? QStringLiteral("line %1: %2").arg(line).arg(message) : message;
    return r;
}

// A quoted string starting at s[*pos] == '"'; \\ and \" are the only escapes.
bool parseQuoted(const QStringRef &s, int *pos, QString *out)
{
    QString r;
    int start = *pos + 1;
    for (int i = start; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c == QLatin1Char('"')) {
            r += s.mid(start, i - start);
            *pos = i + 1;
            *out = r;
            return true;
        }
        if (c == QLatin1Char('\\')) {
            if (i + 1 >= s.size())
                return false;
            const QChar n = s.at(i + 1);
            if (n != QLatin1Char('\\') && n != QLatin1Char('"'))
                return false;
            r += s.mid(start, i - start);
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

// Bytes in the ANSI code page (Windows-1252) as UTF-16LE, each byte one unit, nulls included.
QByteArray ansiToUtf16(const QByteArray &bytes)
{
    return Registry::encodeString(fromWindows1252(bytes)).chopped(2);
}

QString damagedMessage()
{
    return QStringLiteral("the registry database is damaged");
}

QString describe(LONG rc)
{
    switch (rc) {
    case ERROR_REGISTRY_CORRUPT:
    case ERROR_BADDB:
        return damagedMessage();
    case ERROR_ACCESS_DENIED:
        return QStringLiteral("access denied");
    case ERROR_INVALID_PARAMETER:
        return QStringLiteral("invalid name");
    default:
        return QStringLiteral("error %1").arg(rc);
    }
}

// ---------------------------------------------------------------------------------------------
// Reading: the file is read twice in chunks, never whole. The first pass settles the encoding
// (a file without a byte order mark is UTF-8 only when all of it is) and validates every line;
// the second decodes and parses again and applies each entry as it comes, inside the one
// transaction. Memory: two chunks of kChunkBytes, a line held whole (at most kMaxLineChars
// characters) and, in the second pass, the one value being applied: a value's data is decoded
// as it is read (hex line by line, a quoted text piece by piece however long its line), so its
// text is never held, and it is refused past the store's own limit (maxValueBytes). The first
// pass only measures values.

constexpr qint64 kChunkBytes = 256 * 1024;
// Key lines, value names, comments and continuation lines are held whole up to this length.
constexpr int kMaxLineChars = 16 * 1024 * 1024;
// A line longer than this reaches the parser in pieces, so a long quoted value can stream.
constexpr int kPieceChars = 1024 * 1024;

QString valueTooLarge()
{
    return QStringLiteral("the value is larger than %1 bytes, the most the registry holds").arg(maxValueBytes);
}

enum class TextEncoding { Utf16, Utf8, Ansi };

// The file's bytes as text, a chunk at a time, with what the first pass must know about them.
class TextReader {
public:
    TextReader(QIODevice *device, TextEncoding encoding, int skip, int pass)
        : m_device(device)
        , m_encoding(encoding)
        , m_skip(skip)
        , m_pass(pass)
    {
        if (encoding == TextEncoding::Utf16)
            m_codec = QTextCodec::codecForName("UTF-16");
        else if (encoding == TextEncoding::Utf8)
            m_codec = QTextCodec::codecForName("UTF-8");
    }
    // The next piece of text; false at the end of the file or on a read error (readError()).
    bool next(QString *text)
    {
        // A NUL decides the import (refused): the rest, possibly endless (a device), is not read.
        // Neither is the rest of a file without a byte order mark once it is known not to be
        // UTF-8: it is read again from the start as ANSI.
        if (m_nul || m_tooLong || (m_stopIfNotUtf8 && m_state.invalidChars > 0))
            return false;
        qint64 want = kChunkBytes;
        if (m_rest && m_bytes < m_prefix)
            want = qMin(want, m_prefix - m_bytes);
        else if (m_rest && m_device != m_rest)
            m_device = m_rest;   // the spool is read; the pipe goes on where the first pass left it
        m_chunk.resize(int(kChunkBytes));
        const qint64 n = m_device->read(m_chunk.data(), want);
        if (n <= 0) {
            m_readError = n < 0;
            return false;
        }
        if (m_bytes + n > importByteLimit) {
            m_tooLong = true;
            return false;
        }
        m_chunk.resize(int(n));
        if (m_spool && m_device == m_rest && m_spool->write(m_chunk) != n)
            m_readError = true;
        m_digest.addData(m_chunk);
        m_bytes += n;
        if (importPassHook)
            importPassHook(m_pass, m_bytes);
        int from = 0;
        if (m_skip > 0) {
            from = qMin(m_skip, int(n));
            m_skip -= from;
        }
        const char *p = m_chunk.constData() + from;
        const int len = int(n) - from;
        if (m_encoding != TextEncoding::Utf16 && std::memchr(p, 0, size_t(len)))
            m_nul = true;
        if (m_codec)
            *text = m_codec->toUnicode(p, len, &m_state);
        else
            *text = fromWindows1252(QByteArray::fromRawData(p, len));
        if (m_encoding == TextEncoding::Utf16 && text->contains(QChar(0)))
            m_nul = true;
        return true;
    }
    // Copies what is read from `device` into `spool` (a pipe, read once).
    void setSpool(QIODevice *spool)
    {
        m_spool = spool;
        m_rest = m_device;
    }
    // Reads the first `prefix` bytes from the spool (the device given), then goes on reading
    // `rest` into it.
    void resumeAfterSpool(QIODevice *rest, qint64 prefix)
    {
        m_spool = m_device;
        m_rest = rest;
        m_prefix = prefix;
    }
    void stopIfNotUtf8() { m_stopIfNotUtf8 = true; }
    qint64 bytes() const { return m_bytes; }
    QByteArray digest() const { return m_digest.result(); }
    bool readError() const { return m_readError; }
    bool tooLong() const { return m_tooLong; }
    bool hasNul() const { return m_nul; }
    bool invalidUtf8() const
    {
        return m_encoding == TextEncoding::Utf8 && (m_state.invalidChars > 0 || m_state.remainingChars > 0);
    }

private:
    QIODevice *m_device;
    QIODevice *m_spool = nullptr;
    QIODevice *m_rest = nullptr;   // the device the spool copies
    qint64 m_prefix = 0;           // bytes already in the spool
    TextEncoding m_encoding;
    int m_skip;
    int m_pass;
    bool m_stopIfNotUtf8 = false;
    QTextCodec *m_codec = nullptr;
    QTextCodec::ConverterState m_state;
    QCryptographicHash m_digest{QCryptographicHash::Sha256};
    QByteArray m_chunk;
    qint64 m_bytes = 0;
    bool m_nul = false;
    bool m_readError = false;
    bool m_tooLong = false;
};

// Lines as the whole text split at "\r\n", "\r" and "\n" gives them (so a file ending with a
// line break has an empty last line), numbered from 1. A line longer than kPieceChars comes as
// pieces (no line break in them) and then its rest.
class LineReader {
public:
    explicit LineReader(TextReader *text)
        : m_text(text)
    {
    }
    enum Status { Line, Piece, End };
    // *line stays valid until the next call.
    Status next(QStringRef *line)
    {
        for (;;) {
            int cut = -1;
            const QChar *d = m_buf.constData();
            for (int i = qMax(m_pos, m_scanned); i < m_buf.size(); ++i) {
                const ushort c = d[i].unicode();
                if (c == '\n' || c == '\r') {
                    cut = i;
                    break;
                }
            }
            m_scanned = cut >= 0 ? cut : m_buf.size();
            // A "\r" at the end of what is read so far may be the first half of "\r\n".
            if (cut >= 0 && !(m_buf.at(cut) == QLatin1Char('\r') && cut + 1 == m_buf.size() && !m_eof)) {
                *line = m_buf.midRef(m_pos, cut - m_pos);
                m_pos = cut + 1;
                if (m_buf.at(cut) == QLatin1Char('\r') && m_pos < m_buf.size() && m_buf.at(m_pos) == QLatin1Char('\n'))
                    ++m_pos;
                return endLine();
            }
            if (m_eof) {
                if (m_done)
                    return End;
                m_done = true;
                *line = m_buf.midRef(m_pos);
                m_pos = m_buf.size();
                return endLine();
            }
            if (cut < 0 && m_buf.size() - m_pos >= kPieceChars) {
                if (!m_inLine)
                    ++m_lineNo;
                m_inLine = true;
                *line = m_buf.midRef(m_pos);
                m_pos = m_buf.size();
                return Piece;
            }
            m_buf.remove(0, m_pos);
            m_scanned -= m_pos;
            m_pos = 0;
            QString more;
            if (m_text->next(&more))
                m_buf += more;
            else
                m_eof = true;
        }
    }
    int lineNo() const { return m_lineNo; }

private:
    Status endLine()
    {
        if (!m_inLine)
            ++m_lineNo;
        m_inLine = false;
        return Line;
    }

    TextReader *m_text;
    QString m_buf;
    int m_pos = 0;
    int m_scanned = 0;   // no line break before this index (from m_pos on)
    int m_lineNo = 0;
    bool m_inLine = false;   // pieces of the current line were handed out
    bool m_eof = false;
    bool m_done = false;
};

// Where a value line's data starts: after its name (@ or quoted), "=" and spaces. 0 when the
// name is bad, -1 when no "=" follows it.
int valueDataStart(const QStringRef &line, QString *name)
{
    int pos = 0;
    name->clear();
    if (line.startsWith(QLatin1Char('@'))) {
        pos = 1;
    } else if (!parseQuoted(line, &pos, name)) {
        return 0;
    }
    while (pos < line.size() && line.at(pos).isSpace())
        ++pos;
    if (pos >= line.size() || line.at(pos) != QLatin1Char('='))
        return -1;
    ++pos;
    while (pos < line.size() && line.at(pos).isSpace())
        ++pos;
    return pos;
}

// The lines of a .reg file in order: hands each complete entry to `sink` as an Op; false (and
// the error in result()) on the first line that is wrong. Without `keepData` (the checking
// pass) values are checked and measured, and their data is not kept.
class Parser {
public:
    explicit Parser(bool keepData)
        : m_keepData(keepData)
    {
    }
    // A whole line, or the rest of one that came in pieces.
    template<typename Sink>
    bool feed(const QStringRef &raw, int lineNo, Sink &&sink);
    // The start of a long line.
    bool feedPiece(const QStringRef &piece, int lineNo);
    bool finish();
    const RegFile::Result &result() const { return m_result; }

private:
    bool fail(int line, const QString &message)
    {
        m_result = failure(line, message);
        return false;
    }
    template<typename Sink>
    bool feedLine(const QStringRef &raw, int lineNo, Sink &&sink);
    Op valueOp(const QString &name, int lineNo) const;
    void beginValue(Op &&op, DWORD type);
    bool addString(const QStringRef &text);
    bool addHex(const QStringRef &text);
    bool addUnit(ushort unit);
    void keep(const char *bytes, int size)
    {
        if (m_keepData)
            m_pending.data.append(bytes, size);
    }
    template<typename Sink>
    bool finishString(Sink &&sink);
    template<typename Sink>
    bool finishHex(Sink &&sink);
    template<typename Sink>
    bool finishValue(Sink &&sink);

    enum Phase { Header, Body, Continued };
    Phase m_phase = Header;
    RegFile::Result m_result;
    const bool m_keepData;
    const qint64 m_maxBytes = maxValueBytes;
    bool m_ansi = false;   // REGEDIT4: hex string data is one byte per character
    bool m_haveKey = false;
    HKEY m_root = nullptr;
    QStringList m_logical;
    QString m_path;
    int m_keys = 0;
    int m_values = 0;
    // A line that comes in pieces: its start, held until it shows a quoted value (which then
    // streams, leaving m_head empty).
    bool m_long = false;
    QString m_head;
    // The value being read: its op (data kept in the second pass only) and its size as stored.
    Op m_pending;
    qint64 m_size = 0;
    bool m_wide = false;   // each data byte is stored as a UTF-16 unit (REGEDIT4 text)
    // A quoted text: inside the quotes, after a backslash, after the closing quote.
    bool m_inString = false;
    bool m_escape = false;
    bool m_closed = false;
    // Hex data "xx,xx,.." across continuation lines: the item being read, its digits, whether a
    // space followed them, whether a comma was met.
    int m_item = 0;
    int m_digits = 0;
    bool m_spaceAfter = false;
    bool m_comma = false;
};

template<typename Sink>
bool Parser::feed(const QStringRef &raw, int lineNo, Sink &&sink)
{
    if (!m_long)
        return feedLine(raw, lineNo, sink);
    m_long = false;
    if (m_inString)
        return addString(raw) && finishString(sink);
    m_head += raw;
    if (m_head.size() > kMaxLineChars)
        return fail(lineNo, QStringLiteral("the line is longer than %1 characters").arg(kMaxLineChars));
    const QString line = m_head;
    m_head.clear();
    return feedLine(QStringRef(&line), lineNo, sink);
}

bool Parser::feedPiece(const QStringRef &piece, int lineNo)
{
    m_long = true;
    if (m_inString)
        return addString(piece);
    m_head += piece;
    if (m_head.size() > kMaxLineChars)
        return fail(lineNo, QStringLiteral("the line is longer than %1 characters").arg(kMaxLineChars));
    if (m_phase != Body || !m_haveKey)
        return true;
    // A quoted value streams from the piece that holds its opening quote on. Spaces at the end
    // of what came so far may be inside the quotes.
    int start = 0;
    while (start < m_head.size() && m_head.at(start).isSpace())
        ++start;
    const QStringRef line = m_head.midRef(start);
    if (!line.startsWith(QLatin1Char('"')) && !line.startsWith(QLatin1Char('@')))
        return true;
    QString name;
    const int data = valueDataStart(line, &name);
    if (data <= 0 || data >= line.size() || line.at(data) != QLatin1Char('"'))
        return true;
    beginValue(valueOp(name, lineNo), REG_SZ);
    m_inString = true;
    const bool ok = addString(line.mid(data + 1));
    m_head.clear();
    return ok;
}

Op Parser::valueOp(const QString &name, int lineNo) const
{
    Op op;
    op.kind = Op::SetValue;
    op.root = m_root;
    op.logical = m_logical;
    op.path = m_path;
    op.name = name;
    op.line = lineNo;
    return op;
}

void Parser::beginValue(Op &&op, DWORD type)
{
    m_pending = std::move(op);
    m_pending.type = type;
    m_size = 0;
    m_wide = m_ansi && (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ);
    m_inString = m_escape = m_closed = false;
    m_item = m_digits = 0;
    m_spaceAfter = m_comma = false;
}

// One UTF-16 unit of a quoted text.
bool Parser::addUnit(ushort unit)
{
    m_size += 2;
    if (m_size > m_maxBytes)
        return fail(m_pending.line, valueTooLarge());
    const char bytes[2] = {char(unit & 0xff), char(unit >> 8)};
    keep(bytes, 2);
    return true;
}

// More of a quoted text, from after its opening quote; \\ and \" are the only escapes, and
// nothing but spaces may follow the closing quote.
bool Parser::addString(const QStringRef &text)
{
    for (const QChar c : text) {
        if (m_closed) {
            if (!c.isSpace())
                return fail(m_pending.line, QStringLiteral("bad string value"));
        } else if (m_escape) {
            if (c != QLatin1Char('\\') && c != QLatin1Char('"'))
                return fail(m_pending.line, QStringLiteral("bad string value"));
            m_escape = false;
            if (!addUnit(c.unicode()))
                return false;
        } else if (c == QLatin1Char('\\')) {
            m_escape = true;
        } else if (c == QLatin1Char('"')) {
            m_closed = true;
        } else if (!addUnit(c.unicode())) {
            return false;
        }
    }
    return true;
}

template<typename Sink>
bool Parser::finishString(Sink &&sink)
{
    m_inString = false;
    if (!m_closed)
        return fail(m_pending.line, QStringLiteral("bad string value"));
    return addUnit(0) && finishValue(sink);   // the terminating null
}

// More hex data: items of one or two hex digits with spaces around them, separated by commas.
// An item may go on across a continuation, as the lines are joined.
bool Parser::addHex(const QStringRef &text)
{
    char bytes[1024];
    int n = 0;
    for (const QChar c : text) {
        if (c == QLatin1Char(',')) {
            if (m_digits == 0)
                return fail(m_pending.line, QStringLiteral("bad hexadecimal data"));
            m_size += m_wide ? 2 : 1;
            if (m_size > m_maxBytes)
                return fail(m_pending.line, valueTooLarge());
            if (n == int(sizeof bytes)) {
                keep(bytes, n);
                n = 0;
            }
            bytes[n++] = char(m_item);
            m_item = m_digits = 0;
            m_spaceAfter = false;
            m_comma = true;
        } else if (c.isSpace()) {
            m_spaceAfter = m_digits > 0;
        } else {
            const int d = hexDigit(c);
            if (d < 0 || m_spaceAfter || m_digits == 2)
                return fail(m_pending.line, QStringLiteral("bad hexadecimal data"));
            m_item = m_item * 16 + d;
            ++m_digits;
        }
    }
    keep(bytes, n);
    return true;
}

template<typename Sink>
bool Parser::finishHex(Sink &&sink)
{
    // The last item ends the data as a comma would; no text at all is no bytes.
    const QString comma(QLatin1Char(','));
    if ((m_digits > 0 || m_comma) && !addHex(QStringRef(&comma)))
        return false;
    if (m_wide && m_keepData)
        m_pending.data = ansiToUtf16(m_pending.data);
    return finishValue(sink);
}

template<typename Sink>
bool Parser::finishValue(Sink &&sink)
{
    ++m_values;
    const bool ok = sink(m_pending);
    m_pending = Op();
    return ok;
}

template<typename Sink>
bool Parser::feedLine(const QStringRef &raw, int lineNo, Sink &&sink)
{
    if (m_phase == Continued) {
        // Continuation lines: a trailing backslash joins the next line.
        const QStringRef more = raw.trimmed();
        if (more.endsWith(QLatin1Char('\\')))
            return addHex(more.chopped(1));
        m_phase = Body;
        return addHex(more) && finishHex(sink);
    }
    const QString line = raw.trimmed().toString();
    if (m_phase == Header) {
        if (line.isEmpty())
            return true;
        if (line != QLatin1String("Windows Registry Editor Version 5.00") && line != QLatin1String("REGEDIT4"))
            return fail(lineNo, QStringLiteral("not a registry file: expected \"Windows Registry "
                                               "Editor Version 5.00\""));
        m_ansi = line == QLatin1String("REGEDIT4");
        m_phase = Body;
        return true;
    }
    if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
        return true;
    if (line.startsWith(QLatin1Char('['))) {
        if (!line.endsWith(QLatin1Char(']')))
            return fail(lineNo, QStringLiteral("a key line must end with \"]\""));
        QString path = line.mid(1, line.size() - 2);
        const bool del = path.startsWith(QLatin1Char('-'));
        if (del)
            path.remove(0, 1);
        HKEY root = nullptr;
        QStringList logical;
        if (!parsePath(path, &root, &logical))
            return fail(lineNo, QStringLiteral("unknown root key in \"%1\"").arg(path));
        Op op;
        op.kind = del ? Op::DeleteKey : Op::CreateKey;
        op.root = root;
        op.logical = logical;
        op.path = path;
        op.line = lineNo;
        ++m_keys;
        m_haveKey = !del;
        m_root = root;
        m_logical = logical;
        m_path = path;
        return sink(op);
    }
    if (!line.startsWith(QLatin1Char('"')) && !line.startsWith(QLatin1Char('@')))
        return fail(lineNo, QStringLiteral("expected [key], \"name\"=value or @=value"));
    if (!m_haveKey)
        return fail(lineNo, QStringLiteral("a value outside of a key"));
    QString name;
    const int pos = valueDataStart(QStringRef(&line), &name);
    if (pos == 0)
        return fail(lineNo, QStringLiteral("bad value name"));
    if (pos < 0)
        return fail(lineNo, QStringLiteral("expected \"=\" after the value name"));
    const QStringRef data = line.midRef(pos);
    Op op = valueOp(name, lineNo);

    if (data == QLatin1String("-")) {
        op.kind = Op::DeleteValue;
    } else if (data.startsWith(QLatin1Char('"'))) {
        beginValue(std::move(op), REG_SZ);
        m_inString = true;
        return addString(data.mid(1)) && finishString(sink);
    } else if (data.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
        const QStringRef digits = data.mid(6).trimmed();
        bool ok = !digits.isEmpty() && digits.size() <= 8;
        for (QChar c : digits)
            ok = ok && hexDigit(c) >= 0;
        if (!ok)
            return fail(lineNo, QStringLiteral("dword: needs 1 to 8 hexadecimal digits"));
        op.type = REG_DWORD;
        op.data = Registry::encodeDword(digits.toUInt(nullptr, 16));
    } else if (data.startsWith(QLatin1String("hex"), Qt::CaseInsensitive)) {
        int q = 3;
        DWORD type = REG_BINARY;
        if (q < data.size() && data[q] == QLatin1Char('(')) {
            const int close = data.indexOf(QLatin1Char(')'), q);
            const QStringRef t = close < 0 ? QStringRef() : data.mid(q + 1, close - q - 1);
            bool ok = !t.isEmpty() && t.size() <= 8;
            for (QChar c : t)
                ok = ok && hexDigit(c) >= 0;
            if (!ok)
                return fail(lineNo, QStringLiteral("bad hex(type)"));
            type = t.toUInt(nullptr, 16);
            q = close + 1;
        }
        if (q >= data.size() || data[q] != QLatin1Char(':'))
            return fail(lineNo, QStringLiteral("expected \":\" after hex"));
        beginValue(std::move(op), type);
        const QStringRef hex = data.mid(q + 1).trimmed();
        if (hex.endsWith(QLatin1Char('\\'))) {
            m_phase = Continued;
            return addHex(hex.chopped(1));
        }
        return addHex(hex) && finishHex(sink);
    } else {
        return fail(lineNo, QStringLiteral("unknown value format"));
    }
    ++m_values;
    return sink(op);
}

bool Parser::finish()
{
    if (m_phase == Header)
        return fail(0, QStringLiteral("the file is empty"));
    if (m_phase == Continued)
        return fail(m_pending.line, QStringLiteral("the file ends inside a continued value"));
    m_result.ok = true;
    m_result.keys = m_keys;
    m_result.values = m_values;
    return true;
}

// What the first pass learnt: how to decode the file, and the first error if any.
struct Scan {
    RegFile::Result result;
    TextEncoding encoding = TextEncoding::Utf8;
    int skip = 0;          // bytes of the byte order mark
    qint64 bytes = 0;
    QByteArray digest;     // of every byte read
};

// Parses the text of `text`, handing every entry to `sink`; the first failure (or the result).
// Values' data is kept for a sink that applies them (`keepData`).
template<typename Sink>
RegFile::Result readEntries(TextReader *text, bool keepData, Sink &&sink)
{
    LineReader lines(text);
    Parser parser(keepData);
    QStringRef line;
    for (;;) {
        const LineReader::Status st = lines.next(&line);
        if (st == LineReader::End)
            break;
        const bool ok = st == LineReader::Piece ? parser.feedPiece(line, lines.lineNo())
                                                : parser.feed(line, lines.lineNo(), sink);
        if (!ok)
            return parser.result();
    }
    parser.finish();
    return parser.result();
}

RegFile::Result inputTooLong()
{
    return failure(0, QStringLiteral("the file is longer than %1 bytes, more than an export writes").arg(importByteLimit));
}

// What a pass that stopped says about the file, before its parse: refusals that hold whatever
// the text was.
bool refusedBytes(const TextReader &text, QIODevice *device, bool utf16, RegFile::Result *out)
{
    if (text.readError())
        *out = failure(0, QStringLiteral("the file cannot be read: %1").arg(device->errorString()));
    else if (text.tooLong())
        *out = inputTooLong();
    else if (text.hasNul())
        *out = failure(0, QStringLiteral("the file is not text (a NUL character)"));
    else if (utf16 && text.bytes() % 2)
        *out = failure(0, QStringLiteral("truncated UTF-16 text"));
    else
        return false;
    return true;
}

// The first pass: the encoding and the file checked whole, as the import will read it.
// `spool` (for a pipe or another device that cannot be read twice) receives the bytes.
// Reading stops as soon as the answer is a certain refusal: input may be endless (a pipe, a
// device), and a spool holds no more than the checks need. A wrong line is certain in UTF-16
// and behind a UTF-8 mark; without a mark while all of the file so far is UTF-8, as well: read
// as ANSI instead (should a later byte not be UTF-8) every multibyte character becomes a letter
// and its continuation bytes, which no line that was wrong as UTF-8 gets right.
Scan scan(QIODevice *device, QIODevice *spool)
{
    Scan s;
    char head[3] = {0, 0, 0};
    const qint64 got = device->peek(head, 3);
    const QByteArray start(head, int(qMax<qint64>(0, got)));
    if (start.startsWith("\xFE\xFF")) {
        s.result = failure(0, QStringLiteral("UTF-16 big-endian files are not supported"));
        return s;
    }
    const bool utf16 = start.startsWith("\xFF\xFE");
    const bool bom = start.startsWith("\xEF\xBB\xBF");
    s.encoding = utf16 ? TextEncoding::Utf16 : TextEncoding::Utf8;
    s.skip = utf16 ? 2 : bom ? 3 : 0;
    TextReader text(device, s.encoding, s.skip, 1);
    if (spool)
        text.setSpool(spool);
    if (!utf16 && !bom)
        text.stopIfNotUtf8();
    const RegFile::Result parsed = readEntries(&text, false, [](const Op &) { return true; });
    s.bytes = text.bytes();
    s.digest = text.digest();
    if (refusedBytes(text, device, utf16, &s.result))
        return s;
    if (!text.invalidUtf8()) {
        s.result = parsed;
        return s;
    }
    if (bom) {
        s.result = failure(0, QStringLiteral("the file has a UTF-8 byte order mark but is not UTF-8"));
        return s;
    }
    // Not UTF-8 as a whole: ANSI, as regedit reads a file without a byte order mark.
    s.encoding = TextEncoding::Ansi;
    QIODevice *again = spool ? spool : device;
    if (!again->seek(0)) {
        s.result = failure(0, QStringLiteral("the file cannot be read again"));
        return s;
    }
    TextReader ansi(again, TextEncoding::Ansi, 0, 1);
    if (spool)
        ansi.resumeAfterSpool(device, s.bytes);
    s.result = readEntries(&ansi, false, [](const Op &) { return true; });
    s.bytes = ansi.bytes();
    s.digest = ansi.digest();
    refusedBytes(ansi, device, false, &s.result);
    return s;
}

// Applies entries one by one inside the import's transaction. The values of a [key] section
// reuse the key its line made or found; a key deletion forgets it (it may have removed that key).
class Applier {
public:
    Applier(Txn &t, Registry::View view)
        : m_t(t)
        , m_s(t.store())
        , m_sam(samForView(view))
    {
    }
    bool apply(const Op &op);
    bool failed() const { return m_failed; }
    const RegFile::Result &error() const { return m_error; }

private:
    bool sameKey(const Op &op) const { return m_haveLast && op.root == m_lastRoot && op.logical == m_lastLogical; }
    void remember(const Op &op)
    {
        m_haveLast = true;
        m_lastRoot = op.root;
        m_lastLogical = op.logical;
    }

    Txn &m_t;
    Store *m_s;
    REGSAM m_sam;
    bool m_haveLast = false;
    HKEY m_lastRoot = nullptr;
    QStringList m_lastLogical;
    KeyLoc m_last;
    bool m_failed = false;
    RegFile::Result m_error;
};

bool Applier::apply(const Op &op)
{
    LONG rc = ERROR_SUCCESS;
    KeyLoc k;
    switch (op.kind) {
    case Op::CreateKey:
        if (sameKey(op))
            break;
        rc = locateOrCreate(m_s, op.root, op.logical, m_sam, 0, &k, nullptr);
        if (rc == ERROR_SUCCESS) {
            remember(op);
            m_last = k;
        }
        break;
    case Op::DeleteKey:
        m_haveLast = false;
        rc = locate(m_s, op.root, op.logical, m_sam, 0, &k);
        if (rc == ERROR_FILE_NOT_FOUND)
            rc = ERROR_SUCCESS;   // nothing to delete
        else if (rc == ERROR_SUCCESS)
            rc = removeTree(m_s, k);
        break;
    case Op::SetValue:
        if (sameKey(op)) {
            if (!(m_last.granted & KEY_SET_VALUE)) {
                ACCESS_MASK granted = 0;
                rc = checkKeyAccess(m_s, m_last.id, KEY_SET_VALUE, &granted);
                m_last.granted |= granted;
            }
        } else {
            rc = locateOrCreate(m_s, op.root, op.logical, m_sam, KEY_SET_VALUE, &m_last, nullptr);
            if (rc == ERROR_SUCCESS)
                remember(op);
            else
                m_haveLast = false;
        }
        if (rc == ERROR_SUCCESS)
            rc = writeValue(m_s, m_last, op.name, op.type, op.data);
        break;
    case Op::DeleteValue:
        rc = locate(m_s, op.root, op.logical, m_sam, KEY_SET_VALUE, &k);
        if (rc == ERROR_SUCCESS)
            rc = removeValue(m_s, k, op.name);
        if (rc == ERROR_FILE_NOT_FOUND)
            rc = ERROR_SUCCESS;
        break;
    }
    rc = m_t.result(rc);
    if (rc == ERROR_SUCCESS)
        return true;
    m_failed = true;
    m_error = failure(op.line, QStringLiteral("cannot change %1: %2; nothing was imported").arg(op.path, describe(rc)));
    return false;
}

// Both passes over `device`; a device that cannot be read twice (a pipe) is kept in a
// temporary file during the first.
RegFile::Result importDevice(QIODevice *device, Registry::View view)
{
    if (!device->isSequential() && device->size() > importByteLimit)
        return inputTooLong();
    QTemporaryFile spool;
    QIODevice *copy = nullptr;
    if (device->isSequential()) {
        if (!spool.open())
            return failure(0, QStringLiteral("cannot make a temporary file: %1").arg(spool.errorString()));
        copy = &spool;
    }
    const Scan s = scan(device, copy);
    if (!s.result.ok)
        return s.result;
    QIODevice *source = copy ? copy : device;
    if (!source->seek(0))
        return failure(0, QStringLiteral("the file cannot be read again"));
    Txn t(true);
    if (t.error() != ERROR_SUCCESS)
        return failure(0, QStringLiteral("the registry cannot be written (%1)").arg(describe(t.error())));
    Applier applier(t, view);
    TextReader text(source, s.encoding, s.skip, 2);
    const RegFile::Result parsed = readEntries(&text, true, [&applier](const Op &op) { return applier.apply(op); });
    if (applier.failed())
        return applier.error();
    // What was applied must be what was checked, byte for byte: another process may write the
    // file meanwhile, also in place at the same size (the start read before, the end after).
    const bool same = parsed.ok && !text.readError() && text.bytes() == s.bytes && text.digest() == s.digest;
    if (!same)
        return failure(0, QStringLiteral("the file changed while it was imported; nothing was imported"));
    const LONG rc = t.commit();
    if (rc != ERROR_SUCCESS)
        return failure(0, QStringLiteral("the import could not be committed (%1)").arg(describe(rc)));
    return parsed;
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

// The export's file, built in its encoding as the text comes (the text is not held a second
// time). It stays within what an import reads; past that it is full and the export fails.
class ExportWriter {
public:
    explicit ExportWriter(RegFile::Encoding encoding)
        : m_utf16(encoding == RegFile::Utf16)
    {
        if (m_utf16)
            m_bytes = QByteArray("\xFF\xFE", 2);
    }
    void add(const QString &text)
    {
        if (!m_utf16) {
            // UTF-8 has no form for half a surrogate pair (only a name can hold one: such data
            // is written as hex); the file would bring back another name.
            if (!text.isValidUtf16()) {
                m_halfSurrogate = true;
                return;
            }
            const QByteArray utf8 = text.toUtf8();
            if (room(utf8.size()))
                m_bytes += utf8;
            return;
        }
        if (!room(2 * qint64(text.size())))
            return;
        const int at = m_bytes.size();
        m_bytes.resize(at + 2 * text.size());
        char *p = m_bytes.data() + at;
        for (const QChar c : text) {
            *p++ = char(c.unicode() & 0xff);
            *p++ = char(c.unicode() >> 8);
        }
    }
    // ASCII text.
    void add(const char *text, int size)
    {
        if (!room(qint64(size) * (m_utf16 ? 2 : 1)))
            return;
        if (!m_utf16) {
            m_bytes.append(text, size);
            return;
        }
        const int at = m_bytes.size();
        m_bytes.resize(at + 2 * size);
        char *p = m_bytes.data() + at;
        for (int i = 0; i < size; ++i) {
            *p++ = text[i];
            *p++ = 0;
        }
    }
    bool full() const { return m_full || m_halfSurrogate; }
    bool halfSurrogate() const { return m_halfSurrogate; }
    QByteArray take() { return std::move(m_bytes); }

private:
    bool room(qint64 more)
    {
        m_full = m_full || m_bytes.size() + more > importByteLimit;
        return !m_full;
    }

    bool m_utf16;
    bool m_full = false;
    bool m_halfSurrogate = false;
    QByteArray m_bytes;
};

// Data as "xx,xx,..": lines wrapped at 80 columns with "\" as regedit does, `col` columns
// already on the first line.
void hexValue(ExportWriter *out, int col, const QByteArray &data)
{
    static const char digits[] = "0123456789abcdef";
    char buf[4096];
    int n = 0;
    for (int i = 0; i < data.size(); ++i) {
        const bool last = i + 1 == data.size();
        const int width = last ? 2 : 3;
        if (n > int(sizeof buf) - 8) {
            out->add(buf, n);
            n = 0;
        }
        if (col + width > 79) {
            std::memcpy(buf + n, "\\\r\n  ", 5);
            n += 5;
            col = 2;
        }
        buf[n++] = digits[uchar(data[i]) >> 4];
        buf[n++] = digits[uchar(data[i]) & 15];
        if (!last)
            buf[n++] = ',';
        col += width;
    }
    out->add(buf, n);
}

void valueLine(ExportWriter *out, const ValueRow &v)
{
    const QString name = v.name.isEmpty() ? QStringLiteral("@") : quoted(v.name);
    QString s;
    if (v.type == REG_SZ && plainString(v.data, &s)) {
        out->add(name + QLatin1Char('=') + quoted(s));
        return;
    }
    if (v.type == REG_DWORD && v.data.size() == 4) {
        out->add(name + QStringLiteral("=dword:%1").arg(Registry::decode(REG_DWORD, v.data).toUInt(), 8, 16,
                                                         QLatin1Char('0')));
        return;
    }
    const QString prefix = v.type == REG_BINARY
        ? name + QStringLiteral("=hex:")
        : name + QStringLiteral("=hex(%1):").arg(v.type, 0, 16);
    out->add(prefix);
    hexValue(out, prefix.size(), v.data);
}

// A name on one line of the file: a line break in it would end the line, and the rest would
// be read as lines of their own (another key, another value).
bool fitsOnALine(const QString &name)
{
    return !name.contains(QLatin1Char('\n')) && !name.contains(QLatin1Char('\r'));
}

// The key and everything below it as the calls see it: under HKEY_CLASSES_ROOT the merged
// view (the user's values first, subkeys of both halves), in the 32-bit view the shared keys
// with the redirected ones, elsewhere the stored keys.
bool exportKey(Store *s, const KeyLoc &k, const QString &path, ExportWriter *out, QString *error)
{
    if (out->full())
        return false;   // said by the caller
    if (!fitsOnALine(path)) {
        *error = QStringLiteral("the key \"%1\" has a line break in its name, which a .reg file "
                                "cannot hold").arg(path);
        return false;
    }
    out->add(QLatin1Char('[') + path + QStringLiteral("]\r\n"));
    for (const ValueRow &v : readValues(s, k)) {
        if (!fitsOnALine(v.name)) {
            *error = QStringLiteral("a value of \"%1\" has a line break in its name, which a .reg "
                                    "file cannot hold").arg(path);
            return false;
        }
        valueLine(out, v);
        out->add("\r\n", 2);
        if (out->full())
            return false;   // said by the caller
    }
    out->add("\r\n", 2);
    for (const KeyLoc &child : subKeyLocs(s, k)) {
        if (!exportKey(s, child, path + QLatin1Char('\\') + child.logical.last(), out, error))
            return false;
    }
    return true;
}

// The file of the key in `encoding`; empty (and *error) on failure.
QByteArray exportBytes(const QString &keyPath, RegFile::Encoding encoding, Registry::View view, QString *error)
{
    HKEY root = nullptr;
    QStringList logical;
    if (!parsePath(keyPath, &root, &logical)) {
        if (error)
            *error = QStringLiteral("unknown root key in \"%1\"").arg(keyPath);
        return QByteArray();
    }
    Txn t(false);
    if (t.error() != ERROR_SUCCESS) {
        if (error)
            *error = t.error() == LONG(ERROR_REGISTRY_CORRUPT) || t.error() == LONG(ERROR_BADDB)
                ? damagedMessage()
                : QStringLiteral("the registry cannot be read (error %1)").arg(t.error());
        return QByteArray();
    }
    KeyLoc k;
    const LONG found = t.result(locate(t.store(), root, logical, samForView(view), KEY_READ, &k));
    if (found == LONG(ERROR_REGISTRY_CORRUPT)) {
        if (error)
            *error = damagedMessage();
        return QByteArray();
    }
    if (found != ERROR_SUCCESS) {
        if (error)
            *error = QStringLiteral("the key \"%1\" does not exist or cannot be read").arg(keyPath);
        return QByteArray();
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
    ExportWriter out(encoding);
    out.add(QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n"));
    QString why;
    const bool written = exportKey(t.store(), k, path, &out, &why);
    if (const LONG rc = t.result(ERROR_SUCCESS)) {
        if (error)
            *error = rc == LONG(ERROR_REGISTRY_CORRUPT) ? damagedMessage()
                                                         : QStringLiteral("the registry cannot be read (error %1)").arg(rc);
        return QByteArray();
    }
    if (out.halfSurrogate())
        why = QStringLiteral("a key or value name below \"%1\" holds half a surrogate pair, which a "
                             "UTF-8 .reg file cannot hold; export it as UTF-16").arg(keyPath);
    else if (out.full())
        why = QStringLiteral("the export would be longer than %1 bytes, more than an import reads").arg(importByteLimit);
    if (!written || out.full()) {
        if (error)
            *error = why;
        return QByteArray();
    }
    return out.take();
}

} // namespace

RegFile::Result RegFile::validate(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return scan(&buffer, nullptr).result;
}

RegFile::Result RegFile::importData(const QByteArray &bytes, Registry::View view)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return importDevice(&buffer, view);
}

RegFile::Result RegFile::importText(const QString &text, Registry::View view)
{
    return importData(text.toUtf8(), view);
}

RegFile::Result RegFile::importFile(const QString &hostPath, Registry::View view)
{
    // A path on the machine is read only there, as an export writes only there: refused when a
    // link on the way leads off the machine, and opened in the folder the check found, so a
    // link swapped in meanwhile is not followed. Other host paths (a pipe) open as they are.
    const QString absolute = hostPath.contains(QChar(0)) ? QString() : QDir::current().absoluteFilePath(hostPath);
    if (absolute.isEmpty() || !detail::staysInPlace(absolute))
        return failure(0, QStringLiteral("cannot open %1: the path leads outside the machine").arg(hostPath));
    QFile f(hostPath);
    const QString real = detail::realHostLocation(absolute, true);
    if (!real.isEmpty() && detail::isOnMachine(real)) {
        std::uint32_t error = ERROR_SUCCESS;
        const detail::PinnedPath pin = detail::pinHostPath(absolute, &error, true);
        const int fd = error || !pin.isValid() ? -1
            : ::openat(pin.dirFd(), pin.name().constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        const int why = pin.isValid() ? errno : pin.error();
        if (fd < 0)
            return failure(0, QStringLiteral("cannot open %1: %2").arg(hostPath, error ? QStringLiteral("the path leads outside the machine")
                                                                                       : qt_error_string(why)));
        if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            return failure(0, QStringLiteral("cannot open %1: %2").arg(hostPath, f.errorString()));
        }
    } else if (!f.open(QIODevice::ReadOnly)) {
        return failure(0, QStringLiteral("cannot open %1: %2").arg(hostPath, f.errorString()));
    }
    return importDevice(&f, view);
}

QByteArray RegFile::exportKey(const QString &keyPath, Encoding encoding, Registry::View view,
                              QString *error)
{
    return exportBytes(keyPath, encoding, view, error);
}

QString RegFile::exportText(const QString &keyPath, Registry::View view)
{
    // UTF-16 keeps every unit of a name (half a surrogate pair too); the file holds no NUL.
    return Registry::decodeString(exportBytes(keyPath, Utf16, view, nullptr).mid(2));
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
