// libFuzzer target for the crash reporter's command line: any text (and any cut of it) parses
// without a crash, and key=value arguments quoted by the reporter's rules (the input split at
// its zero bytes into values) read back unchanged, from the raw text and from an argument list.
#include "crashreporter/commandline.h"

#include <QByteArray>
#include <QStringList>

#include <cstddef>
#include <cstdint>

namespace {

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

// Double-quoted, each quote behind a backslash.
QString quoted(const QString &arg)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : arg) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\''))
            out += QLatin1Char('\\');
        out += c;
    }
    return out + QLatin1Char('"');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    const QString raw = QString::fromUtf8(bytes);
    const CommandLine whole(raw);
    const CommandLine cut(raw, size ? data[0] % (raw.size() + 1) : 0);
    whole.value(QStringLiteral("exe"));
    cut.value(QStringLiteral("exe"));

    // Values as the main program hands them over: no "=" (text after a second one is dropped)
    // and no backslash at the end (it would take the closing quote literally).
    QStringList values;
    for (const QByteArray &part : bytes.split('\0')) {
        QString v = QString::fromUtf8(part);
        v.remove(QLatin1Char('='));
        while (v.endsWith(QLatin1Char('\\')))
            v.chop(1);
        values << v;
    }
    QString line;
    QStringList list = {QStringLiteral("Crashwick.exe")};
    for (int i = 0; i < values.size(); ++i) {
        const QString arg = QStringLiteral("k%1=").arg(i) + values.at(i);
        line += (i % 2 ? QStringLiteral(" /") : QStringLiteral("  -")) + quoted(arg);
        list << arg;
    }
    const CommandLine parsed(line);
    const CommandLine fromList(list);
    for (int i = 0; i < values.size(); ++i) {
        const QString key = QStringLiteral("K%1").arg(i);
        check(parsed.value(key) == values.at(i));
        check(fromList.value(key) == values.at(i));
    }
    check(fromList.isTrue(QStringLiteral("crashwick.exe")));
    return 0;
}
