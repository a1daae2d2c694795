#pragma once

// The machine maker: lays out an emulated Windows PC as it looks after a user installed and used
// the browsers. One maker serves the program's default system root, the fwmachine tool and the
// tests' machines.
//
// Bare (no browsers, no damage): the profile's machine as platform::SystemRoot::create makes
// it. With browsers: Internet Explorer as the profile's Windows ships it, Chrome and Firefox as
// their installers register them, used profiles in the browsers' own formats, shortcuts on the
// desktop, in Quick Launch and in the Start Menu; with Firefox, Flash Player's plug-in as its
// installer left it and the settings it writes on first use. With damage: what hijackers leave behind
// (start pages and search engines changed in every laid browser, a shortcut with an appended
// address, Internet Options locked by policy, a browser helper object, hijacked .exe and .lnk
// associations, a proxy).

#include <QString>
#include <QStringList>

namespace fwmachine {

enum Browser {
    InternetExplorer = 0x1,
    Chrome = 0x2,
    Firefox = 0x4,
    AllBrowsers = 0x7
};

struct Contents {
    int browsers = 0;             // Browser bits
    bool damage = false;
    bool firefoxCurrent = false;  // Firefox laid out as today's versions keep their profiles
    bool flash = false;           // Flash Player's plug-in beside Firefox (only with Firefox)
};

// All three browsers, Flash Player and the damage: the machine a user gets on first use.
Contents fullContents();

// "ie,chrome,firefox" (any order and case) into Browser bits; false for an unknown or empty
// name.
bool parseBrowsers(const QString &list, int *browsers);

// Makes the machine in `root` and leaves it the active system root of this process. False, with
// *error, for an unknown profile or a part that could not be written.
bool make(const QString &root, const QString &profile, const Contents &contents,
          QString *error = nullptr);

// The program's first use: without FIXWRIGHT_SYSROOT, a default root that has no machine yet is
// made with fullContents(). It is made in a side folder and renamed into place, so no process
// ever sees half a machine. True when the root is there (or another one was chosen).
bool ensureDefaultMachine(QString *error = nullptr);

} // namespace fwmachine
