#pragma once

// Shared pieces of the Chrome plug-in tests: the machine's Chrome folders, profile fixtures and a
// Chrome registration.

#include "chromeuser.h"

#include "framework/repairitem.h"

#include "platform/regfile.h"
#include "platform/registry.h"
#include "platform/systemroot.h"
#include "platform/winpath.h"
#include "tests/support/filesizelimit.h"
#include "tests/support/fixture.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <memory>

namespace chrometest {

// Chrome's user-data folder on the Vista and later machines every test uses.
inline QString userDataDir()
{
    return QStringLiteral("C:\\Users\\User\\AppData\\Local\\Google\\Chrome\\User Data");
}

inline QString profile(const QString &folder)
{
    return userDataDir() + QLatin1Char('\\') + folder;
}

inline QString chromeExe()
{
    return QStringLiteral("C:\\Users\\User\\AppData\\Local\\Google\\Chrome\\Application\\chrome.exe");
}

inline std::shared_ptr<ChromeUser> user(const QString &folder, bool selected = true)
{
    return std::make_shared<ChromeUser>(folder, folder + QStringLiteral(" name"), selected);
}

// A machine with a third drive E: besides C: and D:.
inline TestMachine *machineWithDriveE(const QString &machine = QStringLiteral("win7x64"))
{
    auto *m = new TestMachine(machine);
    m->setValue(QStringLiteral("Drives/List"), QStringLiteral("C,D,E"));
    QDir().mkpath(platform::SystemRoot::driveFolder(QLatin1Char('E')));
    // Relative paths (the settings file "RepairConf\Chrome.ini") land on a share, off the
    // drives whose trees the tests compare.
    QDir().mkpath(platform::toHost(QStringLiteral("\\\\fwtest\\work")));
    platform::setCurrentDirectory(QStringLiteral("\\\\fwtest\\work"));
    return m;
}

// Registers Chrome as installed the way its installer does on Vista and later (in the process's
// own registry view) and lays its executable.
inline bool installChrome(TestMachine &machine)
{
    const QString reg = QStringLiteral(
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\RegisteredApplications]\r\n"
        "\"Google Chrome\"=\"Software\\\\Clients\\\\StartMenuInternet\\\\Google Chrome\\\\Capabilities\"\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Clients\\StartMenuInternet\\Google Chrome\\Capabilities\\URLAssociations]\r\n"
        "\"http\"=\"ChromeHTML\"\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Clients\\StartMenuInternet\\Google Chrome\\InstallInfo]\r\n"
        "\"ReinstallCommand\"=\"\\\"C:\\\\Users\\\\User\\\\AppData\\\\Local\\\\Google\\\\Chrome\\\\Application\\\\chrome.exe\\\" --make-default-browser\"\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\ChromeHTML\\shell\\open\\command]\r\n"
        "@=\"\\\"C:\\\\Users\\\\User\\\\AppData\\\\Local\\\\Google\\\\Chrome\\\\Application\\\\chrome.exe\\\" -- \\\"%1\\\"\"\r\n");
    const platform::RegFile::Result r = platform::RegFile::importText(reg, platform::Registry::DefaultView);
    return r.ok && machine.writeFile(chromeExe(), "MZ");
}

inline QByteArray localState(const QJsonObject &infoCache, const QString &lastUsed = QString())
{
    QJsonObject profileObject{{QStringLiteral("info_cache"), infoCache}};
    if (!lastUsed.isNull())
        profileObject.insert(QStringLiteral("last_used"), lastUsed);
    return QJsonDocument(QJsonObject{{QStringLiteral("profile"), profileObject}}).toJson();
}

// Calls the protected operations the framework calls.
struct ItemAccess : RepairItem
{
    static bool callInit(RepairItem &item) { return (item.*(&ItemAccess::init))(); }
    static int callRepair(RepairItem &item, const std::shared_ptr<BrowserUser> &user,
                          const DetailFunc &detail = [](const QString &) {})
    {
        return (item.*(&ItemAccess::doRepair))(user, detail);
    }
    static int callRepairPublic(RepairItem &item)
    {
        return (item.*(&ItemAccess::doRepairPublic))([](const QString &) {});
    }
};

} // namespace chrometest
