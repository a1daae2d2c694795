#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

// The emulated machine's environment: machine.ini [Environment], never the Linux environment.
// Names are case-insensitive, as on Windows.
namespace platform {

// Value of one variable; a null QString when it is not defined.
QString environmentVariable(const QString &name);
// Names of all variables as stored.
QStringList environmentNames();

// ExpandEnvironmentStrings rules: each %NAME% of a defined variable is replaced (name matched
// ignoring case); an undefined or empty name is kept verbatim with its percent signs, and its
// closing % may open the next name ("%UNKNOWN%APPDATA%" keeps "%UNKNOWN" and expands
// "%APPDATA%"). A lone % stays.
QString expandEnvironmentStrings(const QString &text);

// ExpandEnvironmentStringsW: writes the expansion and its terminating null into `dst` when it
// fits in `size` characters and answers the characters written including the null. When it
// does not fit, `dst` is left alone and the answer is the size needed (including the null),
// so callers grow the buffer and call again. 0 with ERROR_INVALID_PARAMETER for a null `src`.
// Characters are wchar_t units.
std::uint32_t ExpandEnvironmentStringsW(const wchar_t *src, wchar_t *dst, std::uint32_t size);

// GetEnvironmentVariableW: with enough room writes the value and answers its length without the
// null; otherwise answers the size needed including the null. 0 with ERROR_ENVVAR_NOT_FOUND
// when the variable is not defined.
constexpr std::uint32_t ERROR_ENVVAR_NOT_FOUND = 203;
std::uint32_t GetEnvironmentVariableW(const wchar_t *name, wchar_t *buffer, std::uint32_t size);

} // namespace platform
