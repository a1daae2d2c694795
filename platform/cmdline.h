#pragma once

#include <QString>
#include <QStringList>

#include "platform/win32.h"

namespace platform {

// Splits a Windows command line the way CommandLineToArgvW does:
// - the first argument (the program) ends at the next double quote when it starts with one,
//   else at the first blank; backslashes and quotes have no special meaning in it;
// - later arguments are separated by blanks (space, tab) outside quotes;
// - 2n backslashes before a quote give n backslashes and the quote opens or closes quoting;
//   2n+1 backslashes before a quote give n backslashes and a literal quote;
//   backslashes not followed by a quote are literal;
// - inside quotes, a doubled quote ("") gives a literal quote and ends the quoted part;
//   three quotes in a row give one literal quote and keep quoting.
// An empty command line gives one argument: this program's own path (a Windows path when the
// program lies on an emulated drive, else its host path), as Windows answers.
QStringList commandLineToArgv(const QString &commandLine);

// Windows shape: an array of `*numArgs` wide strings followed by a null pointer, in one block
// released with LocalFree. Null with ERROR_INVALID_PARAMETER when `numArgs` is null.
wchar_t **CommandLineToArgvW(const wchar_t *commandLine, int *numArgs);

} // namespace platform
