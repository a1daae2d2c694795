/*
 * Collects the engine names a user can choose from the bytes of search.json. It parses the JSON,
 * walks the "engines" array of each member of the root's "directories" object, and appends each
 * visible name not yet in `names`.
 */
#include "searchjson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace searchjson {

bool visibleEngineNames(const QByteArray &json, QStringList *names)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        return false;
    // A root that is an array gives an empty object here, so it fails the "directories" check
    // below.
    const QJsonObject root = document.object();
    if (!root.contains(QLatin1String("directories")))
        return false;
    const QJsonObject directories = root.value(QLatin1String("directories")).toObject();
    // A member that is no object, or has no "engines" array, is skipped and the walk goes on.
    for (auto it = directories.constBegin(); it != directories.constEnd(); ++it) {
        if (!it.value().isObject())
            continue;
        const QJsonValue engines = it.value().toObject().value(QLatin1String("engines"));
        if (!engines.isArray())
            continue;
        const QJsonArray list = engines.toArray();
        for (const QJsonValue &entry : list) {
            // Break, not continue: a bad entry ends only this member's array, and later members
            // are still read.
            if (!entry.isObject() || !entry.toObject().contains(QLatin1String("_name")))
                break;
            const QJsonObject engine = entry.toObject();
            const QString name = engine.value(QLatin1String("_name")).toString();
            // toBool gives false for a non-boolean value, so a "_hidden" of another type counts as
            // visible.
            if (engine.contains(QLatin1String("_hidden"))
                && !engine.value(QLatin1String("_hidden")).toBool() && !names->contains(name))
                names->append(name);
        }
    }
    return true;
}

} // namespace searchjson
