/*
 * Splits a Windows command line into arguments and, for the wide entry point, packs them into one
 * allocated block. The program name is read with its own rule, then later arguments go through a
 * state machine that counts quotes and backslashes. CommandLineToArgvW converts its input, calls
 * commandLineToArgv, and lays out a pointer table followed by the strings it points at.
 */
#include "platform/cmdline.h"

#include "platform/winpath.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

QString ownProgramPath()
{
    // Without a QCoreApplication the executable comes from the /proc/self/exe link; an empty
    // answer from fromHost keeps the host path.
    QString host = QCoreApplication::instance() ? QCoreApplication::applicationFilePath()
                                                : QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    const QString windows = fromHost(host);
    return windows.isEmpty() ? host : windows;
}

} // namespace

QStringList commandLineToArgv(const QString &commandLine)
{
    if (commandLine.isEmpty())
        return {ownProgramPath()};

    QStringList args;
    const int n = commandLine.size();
    int i = 0;

    // The program: up to the closing quote when quoted, else up to the first white space.
    // Neither backslashes nor quotes inside it are special.
    QString program;
    if (commandLine.at(0) == QLatin1Char('"')) {
        ++i;
        while (i < n && commandLine.at(i) != QLatin1Char('"'))
            program += commandLine.at(i++);
        if (i < n)
            ++i;    // closing quote
    } else {
        while (i < n && !isBlank(commandLine.at(i)))
            program += commandLine.at(i++);
    }
    args << program;

    // Trailing blanks after the program add no empty argument.
    while (i < n && isBlank(commandLine.at(i)))
        ++i;
    if (i >= n)
        return args;

    // The other arguments. `quotes` is 0 outside quotes and 1 inside; a run of quotes counts
    // up from there and every third one of a run is a literal quote.
    QString current;
    int quotes = 0;
    int backslashes = 0;
    while (i < n) {
        const QChar c = commandLine.at(i);
        // A blank inside quotes falls to the last branch and stays in the argument.
        if (isBlank(c) && quotes == 0) {
            args << current;
            current.clear();
            backslashes = 0;
            while (i < n && isBlank(commandLine.at(i)))
                ++i;
            if (i >= n)
                return args;
        } else if (c == QLatin1Char('\\')) {
            current += c;
            ++backslashes;
            ++i;
        } else if (c == QLatin1Char('"')) {
            // 2n backslashes before a quote are n backslashes; 2n+1 are n and a literal quote.
            current.chop(backslashes / 2 + (backslashes % 2));
            // The backslashes are already in current. Three backslashes then a quote: chop removes
            // 1 + 1 = 2, one stays, and a literal quote follows.
            if (backslashes % 2 == 0)
                ++quotes;
            else
                current += QLatin1Char('"');
            backslashes = 0;
            ++i;
            // Example: in x "a""b" the run after a counts 2 then 3, adding a literal quote and
            // resetting to 0; the last quote reopens quoting, giving a"b.
            while (i < n && commandLine.at(i) == QLatin1Char('"')) {
                if (++quotes == 3) {
                    current += QLatin1Char('"');
                    quotes = 0;
                }
                ++i;
            }
            // Two quotes met outside quoting open and close at once, so x "" still ends with an
            // empty argument.
            if (quotes == 2)
                quotes = 0;
        } else {
            current += c;
            backslashes = 0;
            ++i;
        }
    }
    args << current;
    return args;
}

wchar_t **CommandLineToArgvW(const wchar_t *commandLine, int *numArgs)
{
    if (!numArgs) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const QStringList args = commandLineToArgv(commandLine ? QString::fromWCharArray(commandLine) : QString());

    std::vector<std::wstring> wide;
    wide.reserve(args.size());
    std::size_t chars = 0;
    for (const QString &a : args) {
        wide.push_back(a.toStdWString());
        chars += wide.back().size() + 1;
    }
    // One pointer per argument plus the closing null, then the text: arguments a and bc take 3
    // pointers followed by 5 wchar_t.
    const std::size_t tableBytes = (wide.size() + 1) * sizeof(wchar_t *);
    void *block = std::malloc(tableBytes + chars * sizeof(wchar_t));
    if (!block) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto **table = static_cast<wchar_t **>(block);
    auto *text = reinterpret_cast<wchar_t *>(static_cast<char *>(block) + tableBytes);
    for (std::size_t k = 0; k < wide.size(); ++k) {
        table[k] = text;
        std::memcpy(text, wide[k].c_str(), (wide[k].size() + 1) * sizeof(wchar_t));
        text += wide[k].size() + 1;
    }
    table[wide.size()] = nullptr;
    *numArgs = static_cast<int>(wide.size());
    return table;
}

} // namespace platform
