/*
 * Reads and edits Firefox preference text as bytes, line by line. splitLines cuts the content
 * while keeping each line's end, and parseUserPref recognizes user_pref("key", value); lines. The
 * find functions read values, while rewrite, insertAfter and withoutPrefs return new content in
 * which only the lines they touch differ. escapeString and unescapeString convert between plain
 * text and a string literal's escapes.
 */
#include "prefsjs.h"

#include <QRegularExpression>

namespace prefsjs {

namespace {

const QLatin1String kUserPref("user_pref");

bool keyOf(const QByteArray &line, QString &key)
{
    QString value;
    return parseUserPref(QString::fromUtf8(line), key, value);
}

bool endsWithLineBreak(const QByteArray &bytes)
{
    return bytes.endsWith('\n');
}

const char kUtf8Bom[] = "\xEF\xBB\xBF";

// The line end the file uses, as its first line shows it; CRLF, Firefox's own on Windows, for a
// file without any.
QByteArray lineEndOf(const QByteArray &content)
{
    const int end = content.indexOf('\n');
    // Only the first '\n' decides: "a\r\nb" gives CRLF, while "a\nb" or a file starting with '\n'
    // gives '\n'. A file with no '\n' at all gives CRLF.
    return end == 0 || (end > 0 && content.at(end - 1) != '\r') ? QByteArray("\n") : QByteArray("\r\n");
}

// constructUserPref with the file's line end.
QByteArray prefLine(const QString &key, const QString &value, const QByteArray &eol)
{
    QByteArray line = constructUserPref(key, value).toUtf8();
    // constructUserPref always ends in CRLF, and those two characters are cut so that `eol`
    // replaces them: key a, value 1 and "\n" give user_pref("a", 1); followed by "\n".
    line.chop(2);
    return line + eol;
}

// The value of `digits` hexadecimal digits at `from`, or -1.
int hexValue(const QString &text, int from, int digits)
{
    if (from + digits > text.size())
        return -1;
    int value = 0;
    for (int i = from; i < from + digits; ++i) {
        const ushort c = text.at(i).unicode();
        const int digit = c >= '0' && c <= '9' ? c - '0'
            : c >= 'a' && c <= 'f'             ? c - 'a' + 10
            : c >= 'A' && c <= 'F'             ? c - 'A' + 10
                                               : -1;
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

} // namespace

// Each line keeps its own '\n' (and any '\r' before it), and the last line may lack one. Empty
// content gives no lines, and the lines joined give back the content byte for byte.
QList<QByteArray> splitLines(const QByteArray &content)
{
    QList<QByteArray> lines;
    int start = 0;
    while (start < content.size()) {
        const int end = content.indexOf('\n', start);
        if (end < 0) {
            lines.append(content.mid(start));
            break;
        }
        lines.append(content.mid(start, end - start + 1));
        start = end + 1;
    }
    return lines;
}

bool parseUserPref(const QString &line, QString &key, QString &value)
{
    if (!line.startsWith(kUserPref, Qt::CaseInsensitive))
        return false;
    // user_pref(" is eleven characters; a blank before the parenthesis is not Firefox's form.
    if (line.size() < 12 || line.at(9) != QLatin1Char('(') || line.at(10) != QLatin1Char('"'))
        return false;
    // Searching from 12 always takes the character at 11 into the key, so a key has at least one
    // character. The key ends at the next quote, with no escapes inside it.
    const int quote = line.indexOf(QLatin1Char('"'), 12);
    if (quote < 0)
        return false;
    // Skips the closing quote and the one character after it (the comma): for user_pref("a.b",
    // true); rest is " true);" and the value " true" keeps its leading blank.
    const QString rest = line.mid(quote + 2);
    if (rest.size() < 2)
        return false;
    // The last ");" ends the value, so one inside a string value does not cut it short. Whatever
    // follows it, the line end included, is dropped.
    const int end = rest.lastIndexOf(QLatin1String(");"));
    if (end < 0)
        return false;
    key = line.mid(11, quote - 11);
    value = rest.left(end);
    return true;
}

QString constructUserPref(const QString &key, const QString &value)
{
    // The value goes in exactly as written, so a string value must arrive already quoted and
    // escaped (see escapeString).
    return QStringLiteral("user_pref(\"%1\", %2);\r\n").arg(key, value);
}

QString findValue(const QByteArray &content, const QString &key)
{
    const QList<QByteArray> lines = splitLines(content);
    for (const QByteArray &line : lines) {
        QString k, v;
        // The first line with the key wins; keys are compared ignoring case, and the value is
        // trimmed.
        if (parseUserPref(QString::fromUtf8(line), k, v) && k.compare(key, Qt::CaseInsensitive) == 0)
            return v.trimmed();
    }
    return QString();
}

int findValues(const QByteArray &content, QMap<QString, QString> &items)
{
    int taken = 0;
    const QList<QByteArray> lines = splitLines(content);
    for (const QByteArray &line : lines) {
        if (taken >= items.size())
            break;
        QString k, v;
        // Here keys are matched with case and values are kept untrimmed; entries that are not
        // found keep the value the caller put in.
        if (parseUserPref(QString::fromUtf8(line), k, v) && items.contains(k)) {
            items[k] = v;
            ++taken;
        }
    }
    return taken;
}

QByteArray rewrite(const QByteArray &content, const QMap<QString, QString> &items)
{
    QByteArray out;
    out.reserve(content.size() + 256);
    const QByteArray eol = lineEndOf(content);
    const QList<QByteArray> lines = splitLines(content);
    for (const QByteArray &line : lines) {
        QString key;
        // Keys are matched with case. Every line of such a key is replaced, and keys that have no
        // line are not added.
        if (keyOf(line, key) && items.contains(key)) {
            // The parse reads past a byte order mark; the file keeps it.
            if (line.startsWith(kUtf8Bom))
                out += kUtf8Bom;
            // The line keeps its own line end; a last line without one gets the file's.
            const QByteArray own = line.endsWith("\r\n") ? QByteArray("\r\n")
                : line.endsWith('\n')                    ? QByteArray("\n")
                                                         : eol;
            out += prefLine(key, items.value(key), own);
        } else
            out += line;
    }
    return out;
}

QByteArray insertAfter(const QByteArray &content, const QString &anchorKey, const QString &key,
                       const QString &value)
{
    const QByteArray eol = lineEndOf(content);
    const QByteArray newLine = prefLine(key, value, eol);
    QByteArray out;
    out.reserve(content.size() + newLine.size() + 2);
    bool inserted = false;
    const QList<QByteArray> lines = splitLines(content);
    for (const QByteArray &line : lines) {
        out += line;
        QString k;
        // The new line follows every line of the anchor key (ignoring case); a last line without a
        // break first gets the file's line end.
        if (keyOf(line, k) && k.compare(anchorKey, Qt::CaseInsensitive) == 0) {
            if (!endsWithLineBreak(line))
                out += eol;
            out += newLine;
            inserted = true;
        }
    }
    if (!inserted) {
        if (!out.isEmpty() && !endsWithLineBreak(out))
            out += eol;
        out += newLine;
    }
    return out;
}

QByteArray withoutPrefs(const QByteArray &content, const QStringList &keys)
{
    if (keys.isEmpty())
        return content;
    QStringList names;
    for (const QString &key : keys)
        names << QRegularExpression::escape(key);
    const QRegularExpression call(QStringLiteral("\\b(?:user_pref|pref|sticky_pref)\\s*\\(\\s*\"(?:%1)\"")
                                      .arg(names.join(QLatin1Char('|'))));
    QByteArray out;
    out.reserve(content.size());
    const QList<QByteArray> lines = splitLines(content);
    for (const QByteArray &line : lines) {
        const QString text = QString::fromUtf8(line);
        // Lines starting with // are kept. Any other line holding such a call anywhere is dropped
        // whole, along with its line end.
        if (!text.trimmed().startsWith(QLatin1String("//")) && call.match(text).hasMatch())
            continue;
        out += line;
    }
    return out;
}

QString escapeString(const QString &text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '"': out += QLatin1String("\\\""); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        default:
            // Other control characters as \u escapes: a raw NUL would end Firefox's reading.
            if (c.unicode() < 0x20 && c != QLatin1Char('\t'))
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
            break;
        }
    }
    return out;
}

QString unescapeString(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\\') || i + 1 == text.size()) {
            out += c;
            continue;
        }
        const QChar next = text.at(i + 1);
        int code = -1;
        int length = 2;   // of the escape
        switch (next.unicode()) {
        case 'n': code = '\n'; break;
        case 'r': code = '\r'; break;
        case 't': code = '\t'; break;
        case '\\': case '"': case '\'': code = next.unicode(); break;
        case 'x': code = hexValue(text, i + 2, 2); length = 4; break;
        case 'u': code = hexValue(text, i + 2, 4); length = 6; break;
        default: break;
        }
        if (code < 0) {
            // Not an escape Firefox knows: kept as written.
            out += c;
            continue;
        }
        // A surrogate pair arrives as two \u escapes, one UTF-16 unit each.
        out += QChar(ushort(code));
        i += length - 1;
    }
    return out;
}

} // namespace prefsjs
