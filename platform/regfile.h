#pragma once

// .reg files ("Windows Registry Editor Version 5.00", also the older "REGEDIT4").
//
// Import: UTF-16LE with BOM, UTF-8 with BOM, and without a BOM the machine's ANSI code page
// (Windows-1252) as regedit reads it, unless the text is valid UTF-8 (then UTF-8, so files
// written on Linux keep working); [key] sections, [-key] deletions,
// "name"="text", "name"=dword:0000002a, "name"=hex:.., hex(0)..hex(b) typed data (hex(2)
// REG_EXPAND_SZ, hex(7) REG_MULTI_SZ, hex(b) REG_QWORD), "name"=- deletions, @ for the default
// value, "\" continuation lines, ";" comments. The whole file is parsed first and applied in
// one transaction: on garbage or a refused write nothing is applied, and the error names the
// line. Paths are taken in the given view (View64 by default: plain paths, as regedit).
// Memory stays flat: a value's data is decoded as it is read, up to the store's own limit for
// one value, and the input may be as long as an export can write (under 2 GiB); longer input
// (an endless pipe, a file that keeps growing) is refused.
//
// Export: the key and everything below it as the registry calls see it (under
// HKEY_CLASSES_ROOT the merged view of the user's and the machine's classes), keys in
// enumeration order, values in creation order; REG_SZ as "text", REG_DWORD as dword:, others as hex(n): lines wrapped at 80 columns
// with "\" as regedit does. UTF-16LE with BOM (as regedit writes) or UTF-8 by option.
// A key or value name holding a line break cannot be written on its line, and a file longer
// than an import reads cannot be returned: the export then fails as a whole, with an error.

#include "platform/registry.h"

#include <QByteArray>
#include <QString>

namespace platform {

class RegFile {
public:
    enum Encoding { Utf16, Utf8 };

    struct Result {
        bool ok = false;
        QString error;   // "line 12: expected \"name\"=value" etc.; empty on success
        int line = 0;    // 1-based line of the error, 0 when not tied to a line
        int keys = 0;    // keys written or deleted
        int values = 0;  // values written or deleted
    };

    static Result importData(const QByteArray &bytes, Registry::View view = Registry::View64);
    static Result importText(const QString &text, Registry::View view = Registry::View64);
    static Result importFile(const QString &hostPath, Registry::View view = Registry::View64);

    // Parses without applying (the same checks as an import).
    static Result validate(const QByteArray &bytes);

    // Empty when the key does not exist or a name cannot be written (then *error says so).
    static QByteArray exportKey(const QString &keyPath, Encoding encoding = Utf16,
                                Registry::View view = Registry::View64, QString *error = nullptr);
    static QString exportText(const QString &keyPath, Registry::View view = Registry::View64);
    // Writes atomically (QSaveFile).
    static bool exportFile(const QString &keyPath, const QString &hostPath,
                           Encoding encoding = Utf16, Registry::View view = Registry::View64,
                           QString *error = nullptr);
};

} // namespace platform
