#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Reading and rewriting Chrome's own JSON files ("Local State", "Preferences"). Plain functions
// on bytes, without file access, so that garbage can be thrown at them directly.

// One profile of "Local State": its folder inside the user-data folder and its display name.
struct ChromeProfileEntry
{
    QString folder;
    QString name;
    bool selected = false;   // the profile Chrome used last
};

// The profiles of "profile"."info_cache", in the object's key order; the one named by
// "profile"."last_used" (ignoring case) is selected. Anything that is not a JSON object gives no
// profiles. Keys that cannot be a single folder name are left out: they come from a file that
// other programs can write and are joined into paths that the items delete and move.
QList<ChromeProfileEntry> parseChromeProfiles(const QByteArray &localState);

// A name usable as one path component on Windows: not empty, not "." or "..", none of
// \ / : * ? " < > | or control characters, no trailing dot or blank.
bool isProfileFolderName(const QString &name);

// The value of "session"."restore_on_startup" for a start-up choice (1 New Tab page, 2 continue
// where the user left off, 3 the page list), or -1 for no choice.
int restoreOnStartupValue(int index);

// Sets the start-up choice and the start pages of a "Preferences" document: "restore_on_startup"
// when `index` is 1 to 3, "startup_urls" (the pages split at every ';', empty parts kept) when
// `pages` is not empty. Every other member stays. False when the document is not a JSON object,
// or (`*lossy` set) when it is one that the written text would not bring back whole (an integer
// past 2^53 without a fraction, which the JSON writer rounds); `out` then stays untouched. The
// result is compact UTF-8 JSON.
bool rewriteStartupPreferences(const QByteArray &preferences, int index, const QString &pages,
                               QByteArray *out, bool *lossy = nullptr);
