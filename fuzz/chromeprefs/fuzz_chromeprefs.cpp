// libFuzzer target for the readers of Chrome's JSON files: any input gives a clean answer. The
// profiles read from "Local State" are always single folder names, and a rewritten
// "Preferences" is a JSON object again that keeps the start-up values it was given.
#include "plugins/chrome/chromeprefs.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>

// Qt 5.15's JSON parser leaks the first value of a nested object's repeated key when more
// members follow ({"b":{"a":{"n":"x"},"a":{}},"c":1}, valid JSON). Its frames carry no symbols,
// so the suppression names the module; this target allocates nothing outside Qt's containers.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt5Core.so\n";
}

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
    const QJsonObject session = again.object().value(QLatin1String("session")).toObject();
    const int restore = restoreOnStartupValue(index);
    if (restore >= 0 && session.value(QLatin1String("restore_on_startup")).toInt(-1) != restore)
        __builtin_trap();
    if (!pages.isEmpty()
        && session.value(QLatin1String("startup_urls")).toArray().size()
               != pages.split(QLatin1Char(';')).size())
        __builtin_trap();
    return 0;
}
