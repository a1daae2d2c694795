// libFuzzer target for the expansion of %NAME% references on a scratch machine: any text
// expands as the rules say (checked against a plain walk over the text written here), and
// ExpandEnvironmentStringsW gives the same text, or the size it needs without touching a buffer
// that is too small.
#include "platform/environment.h"

#include "fuzz/scratchroot.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

// Each %NAME% of a defined variable is replaced; an undefined or empty name stays with its
// percent signs, and its closing % may open the next name.
QString expected(const QString &text)
{
    QString out;
    int i = 0;
    while (i < text.size()) {
        if (text.at(i) != QLatin1Char('%')) {
            out += text.at(i++);
            continue;
        }
        const int close = text.indexOf(QLatin1Char('%'), i + 1);
        if (close < 0) {
            out += text.mid(i);
            break;
        }
        const QString name = text.mid(i + 1, close - i - 1);
        const QString value = name.isEmpty() ? QString() : platform::environmentVariable(name);
        if (value.isNull()) {
            out += text.mid(i, close - i);
            i = close;
        } else {
            out += value;
            i = close + 1;
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzroot::make("fuzz_envexpand");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    const QString expanded = platform::expandEnvironmentStrings(text);
    check(expanded == expected(text));
    if (!text.contains(QLatin1Char('%')))
        check(expanded == text);

    // The wide form ends at the first zero, as a C string does.
    text.truncate(text.indexOf(QChar(0)) < 0 ? text.size() : text.indexOf(QChar(0)));
    const std::wstring src = text.toStdWString();
    const std::wstring want = platform::expandEnvironmentStrings(text).toStdWString();
    const std::uint32_t needed = platform::ExpandEnvironmentStringsW(src.c_str(), nullptr, 0);
    check(needed == want.size() + 1);
    std::vector<wchar_t> buffer(needed + 1, L'#');
    check(platform::ExpandEnvironmentStringsW(src.c_str(), buffer.data(), needed - 1) == needed);
    check(buffer[0] == L'#');   // too small: left alone
    check(platform::ExpandEnvironmentStringsW(src.c_str(), buffer.data(), needed) == needed);
    check(std::wstring(buffer.data()) == want && buffer[needed] == L'#');
    return 0;
}
