#pragma once

// Registry fixtures and helpers shared by the Internet Explorer tests.

#include "tests/support/fixture.h"

#include "platform/registry.h"
#include "platform/security.h"

#include <QString>
#include <QVariant>
#include <QtTest>

namespace iefix {

using platform::Registry;

// Internet Explorer as Windows Vista and later register it (64-bit machines: the 32-bit view,
// which the 32-bit program sees), with its program file present.
inline bool installIe(TestMachine &m)
{
    const bool wow = m.profile().endsWith(QLatin1String("64")) || m.profile() == QLatin1String("win2008r2");
    const QString sw = wow ? QStringLiteral("SOFTWARE\\Wow6432Node") : QStringLiteral("SOFTWARE");
    QString reg;
    if (m.profile() == QLatin1String("xp32")) {
        reg = QStringLiteral(
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Clients\\StartMenuInternet\\IEXPLORE.EXE]\n"
            "@=\"Internet Explorer\"\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Clients\\StartMenuInternet\\IEXPLORE.EXE\\shell\\open\\command]\n"
            "@=\"\\\"C:\\\\Program Files\\\\Internet Explorer\\\\iexplore.exe\\\"\"\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Clients\\StartMenuInternet\\IEXPLORE.EXE\\InstallInfo]\n"
            "\"ReinstallCommand\"=\"\\\"C:\\\\WINDOWS\\\\system32\\\\shmgrate.exe\\\" OCInstallReinstallIE\"\n");
    } else {
        reg = QStringLiteral(
                  "[HKEY_LOCAL_MACHINE\\SOFTWARE\\RegisteredApplications]\n"
                  "\"Internet Explorer\"=\"SOFTWARE\\\\Microsoft\\\\Internet Explorer\\\\Capabilities\"\n"
                  "[HKEY_LOCAL_MACHINE\\{SW}\\Microsoft\\Internet Explorer\\Capabilities]\n"
                  "\"ApplicationName\"=\"Internet Explorer\"\n"
                  "[HKEY_LOCAL_MACHINE\\{SW}\\Microsoft\\Internet Explorer\\Capabilities\\URLAssociations]\n"
                  "\"http\"=\"IE.HTTP\"\n"
                  "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\IE.HTTP\\shell\\open\\command]\n"
                  "@=\"\\\"C:\\\\Program Files\\\\Internet Explorer\\\\iexplore.exe\\\" %1\"\n")
                  .replace(QLatin1String("{SW}"), sw);
    }
    return m.importReg(reg)
           && m.writeFile(QStringLiteral("C:\\Program Files\\Internet Explorer\\iexplore.exe"), "MZ");
}

// Sets Internet Explorer's "Version" where the 32-bit program reads it.
inline void setIeVersion(TestMachine &m, const QString &version)
{
    Q_UNUSED(m);
    QCOMPARE(Registry::setValue(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Internet Explorer"),
                                QStringLiteral("Version"), version, Registry::DefaultView),
             platform::LONG(platform::ERROR_SUCCESS));
}

// Makes a key read-only for everybody (values cannot be written or removed, the key cannot be
// deleted), in the 64-bit and in the 32-bit view (the same key where they coincide).
inline bool lockKey(const QString &path)
{
    platform::Dacl readOnly;
    if (!platform::Dacl::fromString(QStringLiteral("allow:Everyone:0x20019:0x0"), &readOnly))
        return false;
    return platform::Security::setKeyDacl(path, readOnly, Registry::View64) == platform::ERROR_SUCCESS
           && platform::Security::setKeyDacl(path, readOnly, Registry::View32) == platform::ERROR_SUCCESS;
}

// Denies writing values to a key for everybody; a grant of full control does not lift it.
inline bool denyWrites(const QString &path, Registry::View view)
{
    platform::Dacl dacl;
    if (!platform::Dacl::fromString(
            QStringLiteral("deny:Everyone:0x2:0x0;allow:Everyone:0x20019:0x0"), &dacl))
        return false;
    return platform::Security::setKeyDacl(path, dacl, view) == platform::ERROR_SUCCESS;
}

inline QVariant value64(const QString &path, const QString &name)
{
    return Registry::value(path, name, Registry::View64);
}

inline QVariant value32(const QString &path, const QString &name)
{
    return Registry::value(path, name, Registry::View32);
}

inline bool keyIn64(const QString &path)
{
    return Registry::keyExists(path, Registry::View64);
}

inline bool keyIn32(const QString &path)
{
    return Registry::keyExists(path, Registry::View32);
}

// A "User Shell Folders" value of the user, as Windows stores it (expandable).
inline void setUserShellFolder(const QString &name, const QString &value)
{
    QCOMPARE(Registry::setValue(QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\"
                                               "CurrentVersion\\Explorer\\User Shell Folders"),
                                name, value, Registry::DefaultView, true),
             platform::LONG(platform::ERROR_SUCCESS));
}

} // namespace iefix
