#pragma once

// Shared pieces of the Firefox plug-in tests: the machine's Firefox folders, a profile laid out
// as Firefox 25 leaves it, a Firefox registration, access to the items' protected operations.

#include "firefoxconfigchange.h"

#include "framework/repairitem.h"
#include "platform/regfile.h"
#include "platform/registry.h"
#include "platform/winpath.h"
#include "tests/support/fixture.h"

#include <QDir>
#include <QFile>
#include <QtTest>

namespace firefoxtest {

// The folders of the Vista and later machines the tests use.
inline QString firefoxDir()
{
    return QStringLiteral("C:\\Users\\User\\AppData\\Roaming\\Mozilla\\Firefox");
}

inline QString profileName()
{
    return QStringLiteral("abcd1234.default");
}

inline QString profileDir()
{
    return firefoxDir() + QStringLiteral("\\Profiles\\") + profileName();
}

inline QString prefsPath()
{
    return profileDir() + QStringLiteral("\\prefs.js");
}

inline QString cacheRoot()
{
    return QStringLiteral("C:\\Users\\User\\AppData\\Local\\Mozilla\\Firefox\\Profiles");
}

inline QString firefoxExe()
{
    return QStringLiteral("C:\\Program Files (x86)\\Mozilla Firefox\\firefox.exe");
}

inline QString fixture(const QString &name)
{
    return QStringLiteral(FIREFOX_FIXTURES "/") + name;
}

// A fixture file with Windows line ends, as Firefox writes its files on Windows.
inline QByteArray fixtureBytes(const QString &name)
{
    QFile file(fixture(name));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QByteArray bytes = file.readAll();
    bytes.replace("\r\n", "\n");
    bytes.replace("\n", "\r\n");
    return bytes;
}

// CRLF form of a text written with '\n'.
inline QByteArray crlf(QByteArray text)
{
    return text.replace("\n", "\r\n");
}

inline QByteArray profilesIni(const QString &path = QStringLiteral("Profiles/abcd1234.default"),
                              bool relative = true)
{
    return crlf(QStringLiteral("[General]\nStartWithLastProfile=1\n\n[Profile0]\nName=default\n"
                               "IsRelative=%1\nPath=%2\nDefault=1\n\n")
                    .arg(relative ? 1 : 0)
                    .arg(path)
                    .toUtf8());
}

// A profile as Firefox leaves it: profiles.ini, prefs.js, the databases, a sub-folder and the
// profile's cache folder.
inline bool layProfile(TestMachine &m, const QByteArray &prefs = fixtureBytes(QStringLiteral("prefs.js")))
{
    return m.writeFile(firefoxDir() + "\\profiles.ini", profilesIni())
        && m.writeFile(prefsPath(), prefs)
        && m.writeFile(profileDir() + "\\places.sqlite", "SQLite format 3 places")
        && m.writeFile(profileDir() + "\\downloads.sqlite", "SQLite format 3 downloads")
        && m.writeFile(profileDir() + "\\cookies.sqlite", "SQLite format 3 cookies")
        && m.writeFile(profileDir() + "\\extensions\\toolbar@example.xpi", "PK extension")
        && m.writeFile(profileDir() + "\\search.json", fixtureBytes(QStringLiteral("search.json")))
        && m.writeFile(cacheRoot() + "\\" + profileName() + "\\Cache\\_CACHE_MAP_", "cache map")
        && m.writeFile(cacheRoot() + "\\" + profileName() + "\\startupCache\\startupCache.4.little", "sc");
}

// Registers Firefox as installed the way its installer does on Vista and later (in the
// process's own registry view) and lays its executable.
inline bool installFirefox(TestMachine &m)
{
    const QString reg = QStringLiteral(
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\RegisteredApplications]\r\n"
        "\"Firefox\"=\"Software\\\\Clients\\\\StartMenuInternet\\\\FIREFOX.EXE\\\\Capabilities\"\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Clients\\StartMenuInternet\\FIREFOX.EXE\\Capabilities]\r\n"
        "\"ApplicationName\"=\"Firefox\"\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Clients\\StartMenuInternet\\FIREFOX.EXE\\Capabilities\\URLAssociations]\r\n"
        "\"http\"=\"FirefoxURL\"\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Clients\\StartMenuInternet\\FIREFOX.EXE\\InstallInfo]\r\n"
        "\"ReinstallCommand\"=\"\\\"C:\\\\Program Files (x86)\\\\Mozilla Firefox\\\\uninstall\\\\helper.exe\\\" /SetAsDefaultAppGlobal\"\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\FirefoxURL\\shell\\open\\command]\r\n"
        "@=\"\\\"C:\\\\Program Files (x86)\\\\Mozilla Firefox\\\\firefox.exe\\\" -osint -url \\\"%1\\\"\"\r\n");
    const platform::RegFile::Result r = platform::RegFile::importText(reg, platform::Registry::DefaultView);
    return r.ok && m.writeFile(firefoxExe(), "MZ");
}

// The items' protected operations.
struct ItemAccess : RepairItem
{
    static bool callInit(RepairItem &item) { return (item.*(&ItemAccess::init))(); }
    static int callRepair(RepairItem &item)
    {
        return (item.*(&ItemAccess::doRepairPublic))([](const QString &) {});
    }
};

// The lines of prefs.js holding `key` (exact), line ends dropped.
inline QStringList prefLines(const QByteArray &prefs, const QString &key)
{
    QStringList out;
    const QList<QByteArray> lines = prefs.split('\n');
    for (QByteArray line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.startsWith("user_pref(\"" + key.toUtf8() + "\","))
            out << QString::fromUtf8(line);
    }
    return out;
}

} // namespace firefoxtest
