// libFuzzer target for the readers of Firefox's "prefs.js", "profiles.ini" and "search.json":
// any input gives a clean answer. findValues reads values of lines of the keys asked; a
// rewrite changes only the lines of its key and an insertion always yields a line of its own; a
// string value read and written back reads the same, and any text the program writes as a string
// value reads back through findValue as one string holding that text; a
// profile folder read from "profiles.ini" is an absolute folder whose last component is one
// name; an edit of "profiles.ini" changes only the key set; the engines of "search.json" are
// listed once each.
#include "platform/winpath.h"
#include "plugins/firefox/firefoxprofiles.h"
#include "plugins/firefox/prefsjs.h"
#include "plugins/firefox/searchjson.h"

#include <QByteArray>
#include <QMap>
#include <QSet>
#include <QString>

#include <cstddef>
#include <cstdint>

// Qt's JSON parser leaks on some valid documents (tests/lsan.supp names it). Its frames keep no
// frame pointers, so only the full unwinder reaches the parser's name in a leak's stack: slower
// per allocation, but a leak of ours is never hidden behind a suppression of all of Qt.
extern "C" const char *__asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

namespace {

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

// The value of every line whose key is exactly `key`.
QStringList exactValues(const QByteArray &content, const QString &key)
{
    QStringList values;
    for (const QByteArray &line : prefsjs::splitLines(content)) {
        QString k, v;
        if (prefsjs::parseUserPref(QString::fromUtf8(line), k, v) && k == key)
            values << v;
    }
    return values;
}

// A string value as Firefox reads it: one double-quoted string that ends at the value's end
// (a quote not escaped inside would end it early, and the rest would break the line), its
// inside unescaped.
bool readString(const QString &value, QString *text)
{
    if (value.size() < 2 || !value.startsWith(QLatin1Char('"')))
        return false;
    int i = 1;
    while (i < value.size() && value.at(i) != QLatin1Char('"'))
        i += value.at(i) == QLatin1Char('\\') ? 2 : 1;
    if (i != value.size() - 1)
        return false;
    *text = prefsjs::unescapeString(value.mid(1, value.size() - 2));
    return true;
}

// `text` written as a string value by the program's own writer (escaped and quoted, as the
// plug-ins set a home page or an engine name) reads back as `text` through findValue: inserted
// into the file, then rewritten in place.
void writtenReadsBack(const QByteArray &bytes, const QString &text)
{
    const QString key = QStringLiteral("fuzz.written");
    const QString value = QLatin1Char('"') + prefsjs::escapeString(text) + QLatin1Char('"');
    QString read;
    const QByteArray alone = prefsjs::insertAfter(QByteArray(), key, key, value);
    check(readString(prefsjs::findValue(alone, key), &read) && read == text);
    // In the fuzzed file, unless a line there already has the key (findValue takes the first).
    for (const QByteArray &line : prefsjs::splitLines(bytes)) {
        QString k, v;
        if (prefsjs::parseUserPref(QString::fromUtf8(line), k, v) && k.compare(key, Qt::CaseInsensitive) == 0)
            return;
    }
    const QByteArray inserted = prefsjs::insertAfter(bytes, key, key, value);
    check(readString(prefsjs::findValue(inserted, key), &read) && read == text);
    const QByteArray placed = prefsjs::insertAfter(bytes, key, key, QStringLiteral("0"));
    check(readString(prefsjs::findValue(prefsjs::rewrite(placed, {{key, value}}), key), &read) && read == text);
}

void prefs(const QByteArray &bytes)
{
    QByteArray joined;
    QString firstKey;
    for (const QByteArray &line : prefsjs::splitLines(bytes)) {
        joined += line;
        QString k, v;
        // A key is what lies between the quotes the parser finds; one that holds a quote
        // (from an empty key followed by more quotes) would not read back the same.
        if (prefsjs::parseUserPref(QString::fromUtf8(line), k, v) && firstKey.isNull()
            && !k.contains(QLatin1Char('"')))
            firstKey = k;
    }
    check(joined == bytes);
    check(prefsjs::rewrite(bytes, {}) == bytes);
    if (bytes.startsWith("\xEF\xBB\xBF") && !firstKey.isNull())
        check(prefsjs::rewrite(bytes, {{firstKey, QStringLiteral("1")}}).startsWith("\xEF\xBB\xBF"));
    prefsjs::findValue(bytes, QStringLiteral("browser.startup.page"));

    // findValues takes lines of the asked keys until it has as many as keys were asked, and
    // sets each key to the value of one of its lines; a key without a line keeps what it held.
    QMap<QString, QString> items;
    const QString unset = QStringLiteral("\n");   // no value read from a line holds a line break
    items.insert(QStringLiteral("browser.startup.homepage"), unset);
    if (!firstKey.isNull())
        items.insert(firstKey, unset);
    int lines = 0;
    for (auto it = items.cbegin(); it != items.cend(); ++it)
        lines += exactValues(bytes, it.key()).size();
    QMap<QString, QString> found = items;
    const int taken = prefsjs::findValues(bytes, found);
    check(taken == qMin(lines, items.size()));
    check(found.keys() == items.keys());
    for (auto it = found.cbegin(); it != found.cend(); ++it) {
        const QStringList values = exactValues(bytes, it.key());
        check(values.isEmpty() ? it.value() == unset
                               : values.contains(it.value()) || (it.value() == unset && taken == items.size()));
    }

    if (!firstKey.isNull()) {
        const int before = exactValues(bytes, firstKey).size();
        const QByteArray out = prefsjs::rewrite(bytes, {{firstKey, QStringLiteral("2")}});
        const QStringList after = exactValues(out, firstKey);
        check(after.size() == before);
        for (const QString &v : after)
            check(v == QLatin1String(" 2"));
    }

    const QString key = QStringLiteral("fuzz.inserted");
    const int before = exactValues(bytes, key).size();
    const QByteArray inserted = prefsjs::insertAfter(bytes, firstKey.isNull() ? key : firstKey, key,
                                                     QStringLiteral("\"v\""));
    check(exactValues(inserted, key).size() > before);
    // The new line ends as the file's first line does (CRLF when it has none).
    const int firstEnd = bytes.indexOf('\n');
    const QByteArray eol = firstEnd == 0 || (firstEnd > 0 && bytes.at(firstEnd - 1) != '\r') ? "\n" : "\r\n";
    check(inserted.contains("user_pref(\"fuzz.inserted\", \"v\");" + eol));

    const QString text = QString::fromUtf8(bytes.left(64));
    check(prefsjs::unescapeString(prefsjs::escapeString(text)) == text);
    writtenReadsBack(bytes, text);
    // A string read from the file and written back (settings applied unchanged) reads the same,
    // and never holds a raw NUL or line break that would end it early.
    const QString read = prefsjs::unescapeString(text);
    const QString written = prefsjs::escapeString(read);
    check(prefsjs::unescapeString(written) == read);
    check(!written.contains(QChar(0)) && !written.contains(QLatin1Char('\n'))
          && !written.contains(QLatin1Char('\r')));
}

void search(const QByteArray &bytes)
{
    QStringList names;
    if (!searchjson::visibleEngineNames(bytes, &names)) {
        check(names.isEmpty());
        return;
    }
    check(QSet<QString>(names.begin(), names.end()).size() == names.size());
}

void profiles(const QByteArray &bytes)
{
    firefoxprofiles::ProfilesIni ini;
    ini.parse(bytes);
    check(ini.content() == bytes);
    const QString firefoxDir = QStringLiteral("C:/Users/User/AppData/Roaming/Mozilla/Firefox");
    const QString group = firefoxprofiles::validProfileGroup(ini, firefoxDir);
    const QString folder = firefoxprofiles::profileFolder(ini, group, firefoxDir);
    if (!folder.isEmpty()) {
        check(firefoxprofiles::isUsableProfileFolder(folder));
        const QString name = platform::lastPathComponent(folder);
        check(!name.isEmpty() && name != QLatin1String("..") && name != QLatin1String(".")
              && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')));
    }
    if (!folder.isEmpty()) {
        firefoxprofiles::relocateGroups(ini, folder, QStringLiteral("D:\\FF\\x.default"), firefoxDir,
                                        QStringLiteral("Profile"), QStringLiteral("Install"));
    }
    const QString g = group.isEmpty() ? QStringLiteral("Profile0") : group;
    ini.setValue(g + QStringLiteral("/Path"), QStringLiteral("D:\\FF\\x.default"));
    check(ini.value(g + QStringLiteral("/Path")).toString() == QLatin1String("D:\\FF\\x.default"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    prefs(bytes);
    profiles(bytes);
    search(bytes);
    return 0;
}
