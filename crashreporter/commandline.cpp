/*
 * Turns program arguments into a map from upper-cased keys to values, either from Qt's argument
 * list or from one raw command-line text that it splits into tokens itself. Each token passes
 * through parseToken, which drops one leading "-" or "/", and then parseArg, which stores the
 * value. Later tokens with the same key overwrite earlier ones.
 */
#include "commandline.h"

#include <QCoreApplication>

CommandLine *CommandLine::instance()
{
    // A function-local static, built from QCoreApplication::arguments() on the first call, so a
    // QCoreApplication must exist by then.
    static CommandLine parser(QCoreApplication::arguments());
    return &parser;
}

CommandLine::CommandLine(const QStringList &arguments)
{
    for (const QString &arg : arguments) {
        if (!arg.isEmpty())
            parseToken(arg);
    }
}

CommandLine::CommandLine(const QString &commandLine, int length)
{
    QString text = commandLine;
    // A negative length, or one past the end, keeps the whole text.
    if (length >= 0 && length < text.size())
        text.truncate(length);
    // Tokens are compacted in place: quotes are dropped, so the write position never passes the
    // read position.
    QChar *buf = text.data();
    const int n = text.size();
    const QChar dquote(QLatin1Char('"'));
    const QChar squote(QLatin1Char('\''));
    const QChar backslash(QLatin1Char('\\'));
    int i = 0;
    for (;;) {
        while (i < n && buf[i].isSpace())
            ++i;
        if (i >= n)
            break;
        const int start = i;
        int out = i;
        QChar quote;
        if (buf[i] == dquote || buf[i] == squote)
            quote = buf[i++];
        while (i < n) {
            const QChar c = buf[i];
            // A backslash escapes only a quote character; any other backslash is copied as it is.
            if (c == backslash && i + 1 < n && (buf[i + 1] == dquote || buf[i + 1] == squote)) {
                buf[out++] = buf[i + 1];
                i += 2;
                continue;
            }
            if (!quote.isNull()) {
                if (c == quote) {
                    ++i;
                    quote = QChar();
                    // A closing quote followed by whitespace ends the token there.
                    if (i < n && buf[i].isSpace()) {
                        ++i;
                        break;
                    }
                    continue; // a closing quote inside a token: the token goes on unquoted
                }
                buf[out++] = c;
                ++i;
                continue;
            }
            if (c == dquote || c == squote) {
                quote = c;
                ++i;
                continue;
            }
            if (c.isSpace()) {
                ++i;
                break;
            }
            buf[out++] = c;
            ++i;
        }
        // Example: the input "a b"c gives the single token a bc, because the closing quote is not
        // followed by a space.
        parseToken(QString(buf + start, out - start));
    }
}

void CommandLine::parseToken(const QString &token)
{
    if (token.startsWith(QLatin1Char('-')) || token.startsWith(QLatin1Char('/')))
        parseArg(token.mid(1));
    else
        parseArg(token);
}

bool CommandLine::parseArg(const QString &arg)
{
    if (arg.isEmpty())
        return false;
    // Only the first two pieces count: "k=a=b" stores "a" under "K", and "=x" stores "x" under an
    // empty key.
    const QStringList pieces = arg.split(QLatin1Char('='), Qt::KeepEmptyParts, Qt::CaseSensitive);
    if (pieces.size() >= 2)
        m_values.insert(pieces.at(0).toUpper(), pieces.at(1));
    else
        m_values.insert(arg.toUpper(), QStringLiteral("true"));
    return true;
}

QString CommandLine::value(const QString &key) const
{
    return m_values.value(key.toUpper(), QLatin1String(""));
}

bool CommandLine::isTrue(const QString &key) const
{
    // A bare key such as "-debug" stored "true", so it passes here.
    return value(key).compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0;
}

bool CommandLine::isFalse(const QString &key) const
{
    return value(key).compare(QLatin1String("FALSE"), Qt::CaseInsensitive) == 0;
}
