#pragma once

#include "framework/browseruser.h"

#include <QString>

#include <QtGlobal>

#include <memory>
#include <string>
#include <vector>

// The most the plug-in reads of one of Chrome's files (Local State, Preferences): far more than
// Chrome writes, so an endless file in their place is refused rather than read.
constexpr qint64 kChromeFileCap = qint64(32) << 20;

// One Chrome profile: key = the profile's folder name (Default, Profile 1, ...), display name =
// Chrome's own name of the profile. Owned through std::shared_ptr.
class ChromeUser : public BrowserUser
{
    Q_OBJECT
public:
    ChromeUser(const QString &folder, const QString &name, bool selected);

    const QString &folderName() const { return m_folder; }

private:
    QString m_folder;
};

// `SHGetFolderPathW(csidl)` with `tail` appended (Windows separators, no trailing backslash);
// CSIDL_FLAG_CREATE is added when `create` is true. Empty when the folder cannot be resolved.
QString specialFolderPath(int csidl, const std::wstring &tail, bool create);

// Chrome's default user-data folder ("<local application data>\Google\Chrome\User Data"),
// resolved once per process (the plug-in resolves it while it is being loaded) and never changed.
const QString &defaultChromeUserDataDir();

// One ChromeUser per profile of "<user-data folder>\Local State"; only the profile Chrome used
// last starts selected. No file, or a file that cannot be read or parsed: no users.
void readChromeUsers(std::vector<std::shared_ptr<BrowserUser>> &users);
