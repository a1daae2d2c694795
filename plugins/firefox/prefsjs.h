#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// The lines of Firefox's "prefs.js", in memory. A preference line is
//   user_pref("key", value);
// where the value text is kept exactly as written: strings with their double quotes and
// escapes, booleans as true/false, numbers as digits. Lines are read as raw bytes (UTF-8) and
// every line that is not changed goes back byte for byte, line end included.
namespace prefsjs {

// The lines of `content`, each with its own line end ("\n" or "\r\n"); the last one may have
// none.
QList<QByteArray> splitLines(const QByteArray &content);

// Splits one line: `key` without quotes, `value` as written between the comma and ");" (so it
// still begins with the blank after the comma). False for anything that does not begin with
// user_pref (any case) directly followed by ("
bool parseUserPref(const QString &line, QString &key, QString &value);

// user_pref("key", value);\r\n
QString constructUserPref(const QString &key, const QString &value);

// The value of the first line whose key equals `key` ignoring case, without the blanks around
// it (inner blanks are kept: a folder name may hold a run of them); empty when there is none.
QString findValue(const QByteArray &content, const QString &key);

// Sets the raw value of every key of `items` (exact case) that has a line; stops once as many
// lines were taken as `items` has entries. Returns the number of lines taken.
int findValues(const QByteArray &content, QMap<QString, QString> &items);

// Every line of a key of `items` (exact case) replaced by that key with its new value text;
// keys without a line are not added.
QByteArray rewrite(const QByteArray &content, const QMap<QString, QString> &items);

// The line (key, value) after every line whose key equals `anchorKey` ignoring case, or at the
// end when no line does. A line it follows that lacks a line end gets one first, so the new
// preference always stands on a line of its own.
QByteArray insertAfter(const QByteArray &content, const QString &anchorKey, const QString &key,
                       const QString &value);

// `content` (a user.js) without the lines that set one of `keys` (exact case, as Firefox names
// preferences): a user_pref, pref or sticky_pref call of that name anywhere on the line, blanks
// allowed where Firefox allows them; lines commented out with // stay. Every other byte stays.
QByteArray withoutPrefs(const QByteArray &content, const QStringList &keys);

// A text as the inside of a double-quoted prefs.js string (backslash, quote and line breaks
// escaped, other control characters as \u escapes), and the reverse, which reads the escapes
// Firefox reads (\\ \" \' \n \r \t \xXX \uXXXX) and keeps any other backslash as written.
QString escapeString(const QString &text);
QString unescapeString(const QString &text);

} // namespace prefsjs
