#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

// Firefox's "profiles.ini". Groups "Profile0", "Profile1", ... describe the profiles by "Path",
// "IsRelative" and "Default". Firefox 67 and later also keep one group "Install<hash>" per
// installation whose "Default" names the profile that installation opens, written as that
// profile's "Path" is ("Profiles/x.default-release" below the Firefox folder, or absolute);
// "installs.ini" beside it holds the same groups, named by the hash alone.
namespace firefoxprofiles {

// The file as Firefox reads and writes it: "[Group]" lines and raw "key=value" lines (no escapes,
// no quoting: "Path=D:\FF\x.default" is that path), names matched with case, blanks around
// keys and values dropped, ';' and '#' lines are comments. Qt's INI format would read
// backslashes as escapes and quote what it writes, which Firefox takes literally. Edits change
// only the lines of the keys set; everything else stays byte for byte.
class ProfilesIni
{
public:
    // Reads the file at a Windows path through the machine-file gate (no link, no FIFO, capped).
    // A missing file is an empty one; false when something else stands there or it cannot be
    // read.
    bool load(const QString &windowsPath);
    void parse(const QByteArray &content);

    // "Profile0/Path": the value of the key's last line in that group; null when absent. The
    // key is what follows the last '/' (a group's name may hold one).
    QVariant value(const QString &groupKey) const;
    bool contains(const QString &groupKey) const;
    // Each group whose name starts with `prefix`, in the order the groups first appear, with the
    // value of `key` in it (as value() gives it: null when absent). One pass over the file.
    QList<QPair<QString, QVariant>> groupValues(const QString &prefix, const QString &key) const;
    // Replaces every line of the key in its group, or adds one at the group's end (the group at
    // the file's end when missing).
    void setValue(const QString &groupKey, const QString &value);

    QByteArray content() const;
    // Writes the content atomically at a Windows path (a link there is replaced, never written
    // through).
    bool save(const QString &windowsPath) const;

private:
    QList<QByteArray> m_lines;   // each with its line end
};

// The group of the profile to work on. The scan of "Profile<n>" ends at the first number without
// "Path" (at most 50 groups). The first "Install..." group (in file order) whose "Default" names
// the folder of a scanned group gives that group: it is the profile Firefox opens, whatever
// "Default=1" says. Without one: the only group when there is one, else the last group that has
// "Default" (any value); empty when there is none.
QString validProfileGroup(const ProfilesIni &ini, const QString &firefoxDir);

// The folder of `group`: "Path" below `firefoxDir` when "IsRelative" is 1, else "Path" as
// written; blanks around it removed (inner runs kept, a folder name may hold them), trailing
// separators dropped. Empty when the result is no usable profile folder (see isUsableProfileFolder).
QString profileFolder(const ProfilesIni &ini, const QString &group, const QString &firefoxDir);

// The place `folder` takes when `from` moves to `to` (backslashes): `to` itself, or the same
// place below it for a folder inside `from`; empty for any other folder. Separators and letter
// case are ignored, as Windows ignores them.
QString relocatedFolder(const QString &folder, const QString &from, const QString &to);

// Re-points the groups a move of `from` to `to` carries along: every group whose name starts
// with `profilePrefix` (none for a null prefix) and whose folder is `from` or lies inside it
// gets its new place as an absolute "Path"; every group starting with `defaultPrefix` whose
// "Default" names such a folder gets it too. True when anything changed.
bool relocateGroups(ProfilesIni &ini, const QString &from, const QString &to, const QString &firefoxDir,
                    const QString &profilePrefix, const QString &defaultPrefix);

// An absolute Windows path below a drive or share root, without "." or ".." components, whose
// last component names a folder (no wildcard): what a profile folder read from an outside file
// must be before anything is moved or deleted by its name.
bool isUsableProfileFolder(const QString &path);

} // namespace firefoxprofiles
