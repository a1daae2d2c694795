/*
 * Parses Chrome's Local State into profile entries and rewrites the start-up members of a
 * Preferences document, working only on bytes in memory. parseChromeProfiles passes each
 * info_cache key through isProfileFolderName before it becomes an entry. rewriteStartupPreferences
 * maps the start-up choice through restoreOnStartupValue, writes the edited object as text, then
 * parses that text again and refuses when the result differs from the edited object.
 */
#include "chromeprefs.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

QList<ChromeProfileEntry> parseChromeProfiles(const QByteArray &localState)
{
    // A document that is not an object reads as an empty object.
    const QJsonObject root = QJsonDocument::fromJson(localState).object();
    // A missing "profile" member, or one that is not an object, gives an empty object here, and
    // then an empty cache and an empty last name, so the loop adds nothing.
    const QJsonObject profile = root.value(QLatin1String("profile")).toObject();
    const QString last = profile.value(QLatin1String("last_used")).toString();
    const QJsonObject cache = profile.value(QLatin1String("info_cache")).toObject();

    QList<ChromeProfileEntry> out;
    for (auto it = cache.constBegin(); it != cache.constEnd(); ++it) {
        if (!isProfileFolderName(it.key()))
            continue;
        ChromeProfileEntry entry;
        entry.folder = it.key();
        entry.name = it.value().toObject().value(QLatin1String("name")).toString();
        // An empty last_used selects nothing, because every accepted folder name is non-empty;
        // "profile 1" matches "Profile 1".
        entry.selected = entry.folder.compare(last, Qt::CaseInsensitive) == 0;
        out.append(entry);
    }
    return out;
}

bool isProfileFolderName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        // Code units below 0x20 are the control characters; the literal holds the nine characters
        // that cannot appear in a name.
        if (c.unicode() < 0x20 || QStringLiteral("\\/:*?\"<>|").contains(c))
            return false;
    }
    // The name is known to be non-empty here, so the last index exists; "Profile 1." and "Profile
    // 1 " are refused.
    const QChar last = name.at(name.size() - 1);
    return last != QLatin1Char('.') && last != QLatin1Char(' ');
}

int restoreOnStartupValue(int index)
{
    switch (index) {
    case 1: return 0;
    case 2: return 1;
    case 3: return 4;
    default: return -1;
    }
}

bool rewriteStartupPreferences(const QByteArray &preferences, int index, const QString &pages,
                               QByteArray *out, bool *lossy)
{
    // Both out and lossy are optional; lossy is cleared first, so a false answer with lossy still
    // false means the input was not a JSON object.
    if (lossy)
        *lossy = false;
    const QJsonDocument doc = QJsonDocument::fromJson(preferences);
    if (!doc.isObject())
        return false;
    QJsonObject root = doc.object();
    QJsonObject session = root.value(QLatin1String("session")).toObject();
    const int restore = restoreOnStartupValue(index);
    // Index 0, or any index outside 1..3, gives -1 and leaves an existing restore_on_startup as it
    // was.
    if (restore >= 0)
        session.insert(QLatin1String("restore_on_startup"), restore);
    if (!pages.isEmpty()) {
        QJsonArray urls;
        // Empty parts are kept: "a;;b" gives ["a","","b"] and a lone ";" gives two empty strings.
        for (const QString &page : pages.split(QLatin1Char(';'), Qt::KeepEmptyParts, Qt::CaseSensitive))
            urls.append(page);
        session.insert(QLatin1String("startup_urls"), urls);
    }
    // session is a copy of the member, so it must be stored back for root to carry the changes;
    // this also adds a session object when there was none.
    root.insert(QLatin1String("session"), session);
    const QByteArray text = QJsonDocument(root).toJson(QJsonDocument::Compact);
    // The writer turns an integer past 2^53 into a rounded double: the user's other settings
    // would change with the start page. Such a file is left as it is.
    if (QJsonDocument::fromJson(text).object() != root) {
        if (lossy)
            *lossy = true;
        return false;
    }
    if (out)
        *out = text;
    return true;
}
