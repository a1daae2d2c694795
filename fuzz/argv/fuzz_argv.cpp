// libFuzzer target for commandLineToArgv and CommandLineToArgvW: any text splits without a
// crash, both give the same arguments, and arguments quoted the Windows way (the input split at
// its zero bytes, the first one the program) split back unchanged.
#include "platform/cmdline.h"

#include <QByteArray>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

// One argument as a program's C runtime reads it back: bare when it holds no blank or quote,
// else quoted with 2n backslashes before a closing quote and 2n+1 before a literal one.
QString quoted(const QString &arg)
{
    if (!arg.isEmpty() && !arg.contains(QLatin1Char(' ')) && !arg.contains(QLatin1Char('\t'))
        && !arg.contains(QLatin1Char('"')))
        return arg;
    QString out = QStringLiteral("\"");
    int backslashes = 0;
    for (const QChar c : arg) {
        if (c == QLatin1Char('\\')) {
            ++backslashes;
            continue;
        }
        out += QString(c == QLatin1Char('"') ? 2 * backslashes + 1 : backslashes, QLatin1Char('\\'));
        backslashes = 0;
        out += c;
    }
    out += QString(2 * backslashes, QLatin1Char('\\'));
    return out + QLatin1Char('"');
}

QStringList wide(const QString &line)
{
    const std::wstring text = line.toStdWString();
    int n = -1;
    wchar_t **argv = platform::CommandLineToArgvW(text.c_str(), &n);
    check(argv != nullptr && n >= 1 && argv[n] == nullptr);
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << QString::fromWCharArray(argv[i]);
    platform::LocalFree(argv);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    // The raw text: never empty (that answers this program's own path), no zero (it would end
    // the wide text).
    QString raw = QString::fromUtf8(bytes);
    raw.remove(QChar(0));
    if (!raw.isEmpty()) {
        const QStringList args = platform::commandLineToArgv(raw);
        check(!args.isEmpty());
        check(wide(raw) == args);
    }

    QStringList args;
    for (const QByteArray &part : bytes.split('\0'))
        args << QString::fromUtf8(part);
    // The program is taken up to the next quote, whatever comes before it: it cannot hold one.
    args[0].remove(QLatin1Char('"'));
    QString line = QLatin1Char('"') + args.at(0) + QLatin1Char('"');
    for (int i = 1; i < args.size(); ++i)
        line += QLatin1Char(' ') + quoted(args.at(i));
    check(platform::commandLineToArgv(line) == args);
    check(wide(line) == args);
    return 0;
}
