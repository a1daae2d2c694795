#pragma once

// What the two halves of the registry store share: registrystore.cpp (rows, statements,
// transactions) and registrystorefile.cpp (the file, its check, its schema). Not for use
// elsewhere.

#include "platform/registry_p.h"

#include <QByteArray>
#include <QString>

#include <sqlite3.h>

namespace platform {
namespace regint {

inline constexpr int kBusyTimeoutMs = 20000;

// What a Windows machine gives its hives: full control for Administrators and SYSTEM, reading for
// Users, passed on to every subkey; a user's hive belongs to the user.
inline constexpr char kHiveAcl[] = "allow:Administrators:0xf003f:0x2;allow:SYSTEM:0xf003f:0x2;allow:Users:0x20019:0x2";
inline constexpr char kUserHiveAcl[] = "allow:%1:0xf003f:0x2;allow:Administrators:0xf003f:0x2;allow:SYSTEM:0xf003f:0x2";

// Names as the store holds them: UTF-8, except that half a surrogate pair (which Windows keeps
// in a name like any other unit) is written as the three bytes its value would take (ED A0 80
// to ED BF BF), a form valid UTF-8 never holds. Every name that is valid UTF-16 is stored as it
// always was; byte order stays code point order, with such a unit at its own value.
QByteArray utf8(const QString &s);
QString fromStored(const char *p, int n);

inline QString text(sqlite3_stmt *s, int col)
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(s, col));
    const int n = sqlite3_column_bytes(s, col);
    return p ? fromStored(p, n) : QString();
}

inline QByteArray blob(sqlite3_stmt *s, int col)
{
    const void *p = sqlite3_column_blob(s, col);
    const int n = sqlite3_column_bytes(s, col);
    return p ? QByteArray(static_cast<const char *>(p), n) : QByteArray();
}

inline void bindText(sqlite3_stmt *s, int i, const QString &v)
{
    const QByteArray b = utf8(v);
    sqlite3_bind_text(s, i, b.constData(), b.size(), SQLITE_TRANSIENT);
}

inline void bindBlob(sqlite3_stmt *s, int i, const QByteArray &v)
{
    // A zero-length blob, never NULL: NULL means "no DACL" in keys.dacl.
    sqlite3_bind_blob(s, i, v.isEmpty() ? "" : v.constData(), v.size(), SQLITE_TRANSIENT);
}

} // namespace regint
} // namespace platform
