#pragma once

// The maker's shared pieces: the facts of the machine being furnished and the writers every
// browser's part uses. A failed write is remembered (the first one) and the rest still runs.

#include "machine/machinemaker.h"

#include "platform/registry.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace fwmachine {
namespace detail {

using View = platform::Registry::View;

// The address hijackers plant, and their search engine.
inline const QString kHijackHome = QStringLiteral("http://www.surfmaxsearch.com/?src=hp");
inline const QString kHijackLinkArgument = QStringLiteral("http://www.surfmaxsearch.com/?src=lnk");
inline const QString kHijackEngine = QStringLiteral("Surfmax Search");
inline const QString kHijackSearchUrl = QStringLiteral("http://search.surfmaxsearch.com/results?q={searchTerms}");
inline const QString kHijackScope = QStringLiteral("{5E0C9C77-41B2-4D3A-9F2C-8A61E3B0D5A4}");

// The machine's classes, which HKEY_CLASSES_ROOT shows; a class name follows.
inline const QString kClasses = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\");

class Machine {
public:
    explicit Machine(const Contents &contents);

    const Contents contents;
    bool is64 = false;        // 64-bit Windows
    bool xp = false;          // XP folder layout and registrations
    bool win8 = false;
    QString programFiles;     // native programs
    QString programFiles32;   // 32-bit programs (the same folder on 32-bit Windows)
    QString windows;
    QString appData, localAppData, userProfile;
    QString desktop, commonDesktop, programs, commonPrograms, quickLaunch, pinnedTaskbar;
    QString favorites, history, cookies;
    QDateTime now;            // the machine's "today": fixed, so machines compare equal

    bool has(Browser b) const { return contents.browsers & b; }

    // HKLM\SOFTWARE\... as a 32-bit installer writes it (Wow6432Node on 64-bit Windows).
    void set32(const QString &path, const QString &name, const QVariant &value, bool expandable = false);
    // The plain path (the 64-bit view on 64-bit Windows).
    void set64(const QString &path, const QString &name, const QVariant &value, bool expandable = false);
    // Both views: what Windows itself registers for its 32- and 64-bit programs.
    void setBoth(const QString &path, const QString &name, const QVariant &value, bool expandable = false);
    void removeTree(const QString &path, View view);

    void file(const QString &windowsPath, const QByteArray &data);
    void folder(const QString &windowsPath);
    // A shortcut in the Shell Link format.
    void link(const QString &windowsPath, const QString &target, const QString &arguments,
              const QString &description);
    // A SQLite database made from `statements` (an existing file is replaced).
    void database(const QString &windowsPath, const QStringList &statements);

    void fail(const QString &what);
    QString error;

    // Time stamps in the browsers' own units.
    qint64 unixSeconds(int daysAgo) const;
    qint64 unixMicros(int daysAgo) const;        // Firefox (PRTime)
    qint64 windowsMicros(int daysAgo) const;     // Chrome (microseconds since 1601)
};

// SQL text literal.
QString sqlText(const QString &text);

// A browser as Windows' "Internet" start-menu entry and Default Programs list know it: its key
// under HKLM\SOFTWARE\Clients\StartMenuInternet (32-bit view) and its registered application.
struct StartMenuClient {
    QString key;                 // the key's name; also the StartMenu capability
    QString displayName;         // the key's default value
    QString exe;                 // the browser's program
    QList<QPair<QString, QString>> extraVerbs; // shell verbs beside "open": verb, command
    QString reinstallCommand;
    QString hideIconsCommand;
    QString showIconsCommand;
    QString applicationName;
    QString applicationDescription;
    QString htmlProgId;          // for the web-page file types
    QStringList protocols;
    QString urlProgId;           // for `protocols`
    QString registeredName;      // its value name under RegisteredApplications (not on XP)
};
void registerStartMenuClient(Machine &m, const StartMenuClient &client);

void layWindows(Machine &m);
void layInternetExplorer(Machine &m);
void layChrome(Machine &m);
void layFirefox(Machine &m);
void layFlashPlayer(Machine &m);
void layDefaultBrowser(Machine &m);
void layWindowsDamage(Machine &m);

// Where each browser's part put its program, and Firefox's key under StartMenuInternet: the
// default browser names them.
QString ieExe(const Machine &m);
QString chromeExe(const Machine &m);
QString firefoxExe(const Machine &m);
QString firefoxMenuName(const Machine &m);

} // namespace detail
} // namespace fwmachine
