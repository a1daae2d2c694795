/*
 * Reads the emulated machine's environment from the Environment group of the machine settings
 * through SystemRoot, and answers lookups, expansion and two wide-character Win32-style calls.
 * Each lookup rebuilds a hash keyed by upper-cased names, so names match ignoring case and a
 * change to the settings shows on the next call. expandEnvironmentStrings hands that hash to
 * detail::expandWith. The wide entry points convert from wchar_t, run the QString versions, and
 * copy out only when the result and its null fit.
 */
#include "platform/environment.h"

#include "platform/environment_p.h"
#include "platform/systemroot.h"
#include "platform/win32.h"

#include <QHash>
#include <QVariant>

#include <cstring>
#include <cwchar>

namespace platform {

namespace {

const QString kGroup = QStringLiteral("Environment");

QString valueText(const QVariant &v)
{
    // A hand-written value with unquoted commas comes back from QSettings as a list.
    if (v.type() == QVariant::StringList)
        return v.toStringList().join(QLatin1Char(','));
    return v.toString();
}

// Built afresh on every call; two stored names differing only in case fold to one key, and the
// later one in machineKeys order wins.
QHash<QString, QString> foldedEnvironment()
{
    QHash<QString, QString> env;
    const QStringList names = SystemRoot::machineKeys(kGroup);
    for (const QString &name : names)
        env.insert(name.toUpper(), valueText(SystemRoot::machineValue(kGroup + QLatin1Char('/') + name)));
    return env;
}

QString fromWide(const wchar_t *s)
{
    return QString::fromWCharArray(s, int(std::wcslen(s)));
}

// Copies `text` with its null into `dst` when it fits in `size` wchar_t units.
bool copyOut(const std::wstring &text, wchar_t *dst, std::uint32_t size)
{
    // A null or too small buffer is left untouched; the callers still answer the size needed.
    if (!dst || text.size() + 1 > size)
        return false;
    std::memcpy(dst, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    return true;
}

} // namespace

QString environmentVariable(const QString &name)
{
    if (name.isEmpty())
        return QString();
    const QHash<QString, QString> env = foldedEnvironment();
    const auto it = env.constFind(name.toUpper());
    return it == env.constEnd() ? QString() : it.value();
}

QStringList environmentNames()
{
    return SystemRoot::machineKeys(kGroup);
}

QString detail::expandWith(const QString &text, const QHash<QString, QString> &upperCaseEnv)
{
    QString out;
    out.reserve(text.size());
    int i = 0;
    while (i < text.size()) {
        // Example: with A defined, "%A%x" gives A's value then "x"; with X undefined, "%X%A%"
        // keeps "%X" and restarts at the second %, so "%A%" still expands.
        const int open = text.indexOf(QLatin1Char('%'), i);
        if (open < 0) {
            out += text.midRef(i);
            break;
        }
        out += text.midRef(i, open - i);
        const int close = text.indexOf(QLatin1Char('%'), open + 1);
        if (close < 0) {
            out += text.midRef(open);
            break;
        }
        const QString name = text.mid(open + 1, close - open - 1);
        // "%%" has an empty name and never matches, so one % is kept and the second opens the next
        // candidate.
        const auto it = name.isEmpty() ? upperCaseEnv.constEnd() : upperCaseEnv.constFind(name.toUpper());
        if (it != upperCaseEnv.constEnd()) {
            out += it.value();
            i = close + 1;
        } else {
            // Keep "%NAME" and let the closing % start the next candidate.
            out += text.midRef(open, close - open);
            i = close;
        }
    }
    return out;
}

QString expandEnvironmentStrings(const QString &text)
{
    // Text without any % skips reading the settings.
    if (!text.contains(QLatin1Char('%')))
        return text;
    return detail::expandWith(text, foldedEnvironment());
}

std::uint32_t ExpandEnvironmentStringsW(const wchar_t *src, wchar_t *dst, std::uint32_t size)
{
    if (!src) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::wstring out = expandEnvironmentStrings(fromWide(src)).toStdWString();
    // Includes the null and is answered whether or not the copy happened.
    const std::uint32_t needed = std::uint32_t(out.size() + 1);
    copyOut(out, dst, size);
    SetLastError(ERROR_SUCCESS);
    return needed;
}

std::uint32_t GetEnvironmentVariableW(const wchar_t *name, wchar_t *buffer, std::uint32_t size)
{
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const QString value = environmentVariable(fromWide(name));
    if (value.isNull()) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    const std::wstring w = value.toStdWString();
    SetLastError(ERROR_SUCCESS);
    // Example: value "abc" with size 4 is written and answers 3; with size 3 nothing is written
    // and it answers 4, so an answer below `size` means success.
    if (copyOut(w, buffer, size))
        return std::uint32_t(w.size());
    return std::uint32_t(w.size() + 1);
}

} // namespace platform
