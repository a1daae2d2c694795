// libFuzzer target for the readers of Chrome's JSON files: any input gives a clean answer. The
// profiles read from "Local State" are always single folder names, and a rewritten
// "Preferences" is a JSON object again that holds the start-up values it was given and every
// other member unchanged.
#include "plugins/chrome/chromeprefs.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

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

// Every member of `after` but the `except` ones is in `before` with the same value, and the
// other way round.
bool sameExcept(const QJsonObject &before, const QJsonObject &after, const QStringList &except)
{
    QJsonObject a = before, b = after;
    for (const QString &key : except) {
        a.remove(key);
        b.remove(key);
    }
    return a == b;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));

    for (const ChromeProfileEntry &entry : parseChromeProfiles(bytes)) {
        if (!isProfileFolderName(entry.folder) || entry.folder.contains(QLatin1Char('\\'))
            || entry.folder.contains(QLatin1Char('/')) || entry.folder == QLatin1String(".."))
            __builtin_trap();
    }

    // The first byte picks the start-up choice, the rest of a short prefix the page list.
    const int index = size ? data[0] % 5 : 0;
    const QString pages = QString::fromUtf8(bytes.left(int(size > 1 ? data[1] % 16 : 0)));
    QByteArray out;
    if (!rewriteStartupPreferences(bytes, index, pages, &out)) {
        if (!out.isEmpty())
            __builtin_trap();
        return 0;
    }
    const QJsonDocument again = QJsonDocument::fromJson(out);
    if (!again.isObject())
        __builtin_trap();
    // The members' survival is a property of JSON: control characters other than white space
    // are not JSON (Qt's parser takes them raw inside names, then its writer escapes them).
    bool json = true;
    for (const char c : bytes)
        json = json && (uchar(c) >= 0x20 || c == '\t' || c == '\n' || c == '\r');
    const QJsonObject before = QJsonDocument::fromJson(bytes).object();
    if (json && !sameExcept(before, again.object(), {QStringLiteral("session")}))
        __builtin_trap();
    const QJsonObject session = again.object().value(QLatin1String("session")).toObject();
    const QJsonValue oldSession = before.value(QLatin1String("session"));
    if (json && oldSession.isObject()
        && !sameExcept(oldSession.toObject(), session,
                       {QStringLiteral("restore_on_startup"), QStringLiteral("startup_urls")}))
        __builtin_trap();
    const int restore = restoreOnStartupValue(index);
    if (restore >= 0 && session.value(QLatin1String("restore_on_startup")).toInt(-1) != restore)
        __builtin_trap();
    if (!pages.isEmpty()
        && session.value(QLatin1String("startup_urls")).toArray().size()
               != pages.split(QLatin1Char(';')).size())
        __builtin_trap();
    return 0;
}
