#pragma once

#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>

// Where Firefox keeps the current user's data, and Firefox's preferences file.
//
// The profile comes from "profiles.ini" in the Firefox folder (%APPDATA%\Mozilla\Firefox); it is
// read anew by every call, nothing is cached. Paths answered here use '/' separators and are
// Windows paths, which file calls hand to the machine-file gate. A profile whose folder, as
// "profiles.ini" gives it, is not an absolute folder below a root counts as no profile: nothing
// is then read, moved or deleted by its name.
//
// Rewrites of "prefs.js" keep the previous content in "<folder>/prefs_molvane_back.js" and
// replace the file atomically: on any failure the file is left as it was.
class FirefoxConfigChange : public QObject
{
    Q_OBJECT
public:
    // An empty path works on getDefaultConfigFilePath().
    explicit FirefoxConfigChange(QString cfgFilePath = QString(), QObject *parent = nullptr);
    ~FirefoxConfigChange() override;

    // The Firefox folder, e.g. "C:/Users/User/AppData/Roaming/Mozilla/Firefox".
    static QString getFirefoxCfgIniFileDir();
    // The folder of the profile in use, or empty.
    static QString getFirefoxCfgDir();
    // The profile's "prefs.js", or empty without a profile.
    static QString getDefaultConfigFilePath();
    // The root of the profiles' cache folders: %LOCALAPPDATA%\Mozilla\Firefox\Profiles.
    static QString getFirefoxCacheDir();

    // The value text of `key` (matched ignoring case) as written, without the blanks around it
    // (inner runs kept): strings keep their quotes. Empty when the key has no line or the file cannot be read.
    QString getCfgItemValue(const QString &key);
    // Fills the raw values of the keys of `items` (exact case); the number of lines taken.
    int getCfgItemsValue(QMap<QString, QString> &items);
    // Rewrites every line of each key of `items` (exact case) with its new value text; keys
    // without a line are not added. False, with the file unchanged, on any failure.
    bool setCfgItemsValue(QMap<QString, QString> &items);
    // Adds the line (key, value) after every line of `anchorKey` (ignoring case), or at the end
    // when there is none. False, with the file unchanged, on any failure.
    bool insertItemToCfgFile(QString anchorKey, QPair<QString, QString> &item);
    void setCfgFilePath(const QString &path);

    // Removes from the profile's "user.js" (read by Firefox at every start, after prefs.js, so
    // its values win) every line that sets one of `keys`; the rest stays byte for byte. True
    // when no such line is left: also without a profile or a user.js. False when the file
    // cannot be read or rewritten (a link, no regular file, larger than any user.js).
    static bool removeUserJsPrefs(const QStringList &keys);
    QString cfgFilePath() const { return m_cfgFilePath; }

    // Whether `newDir` may receive the profile folder: an absolute folder with names Windows
    // can create that is neither a drive or share root nor the profile folder or a folder
    // inside it (real locations, so a link into the profile counts as inside). Nothing is
    // created or changed.
    static bool isValidNewCfgDir(const QString &newDir);

    // Moves the profile folder into `folder` and points "profiles.ini" (and "installs.ini") at
    // its new place once it is complete there and flushed to disk; the old folder is removed
    // last. Every profile group living in the folder (the same folder, or one inside it)
    // follows, and so does every installation group naming one of them. A record
    // ("profiles_move.ini") lives beside profiles.ini while the move runs, and
    // "profiles_bak.ini" holds the old profiles.ini. False when there is no profile, the
    // profile already lies in `folder`, `folder` is refused by isValidNewCfgDir, the folder
    // `folder\<profile name>` already exists, another group reaches the profile through a link,
    // or a step fails; a failed move leaves the profile where it was and removes its partial
    // copy.
    static bool changeFirefoxCfgDir(const QString &folder);
    // Finishes or undoes what an interrupted move left, by its record: a profile named in its
    // new place loses its old folder; a copy never named is removed; a folder renamed but not
    // yet named gets named. `finishedAt`, when given, is set to the new place of a move
    // finished here. True when no record is left.
    static bool resumeInterruptedMove(QString *finishedAt = nullptr);
    // Removes the profile's cache folder (getFirefoxCacheDir() + the profile folder's name)
    // with everything in it; links inside are removed as links.
    static bool clearFirefoxCache();
    // Points "browser.download.dir" at `dir` and sets "browser.download.useDownloadDir" (only
    // lines that exist are rewritten).
    static bool changeFirefoxDownloadDir(const QString &dir);

private:
    static QString getValidProfileString();

    // Replaces the file's bytes by edit(bytes) after saving the old ones as the backup; a file
    // that still holds what this program last wrote keeps the backup of the run's first rewrite.
    template <typename Edit>
    bool rewriteFile(Edit edit);

    QString m_cfgFilePath;
};
