#pragma once

// Shared pieces of the Chrome plug-in tests: the machine's Chrome folders, profile fixtures and a
// Chrome registration.

#include "chromeuser.h"

#include "platform/regfile.h"
#include "platform/registry.h"
#include "platform/systemroot.h"
#include "platform/winpath.h"
#include "tests/support/fixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <memory>

#include <sys/resource.h>

#include <csignal>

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
inline TestMachine *machineWithDriveE()
{
    auto *m = new TestMachine;
    m->setValue(QStringLiteral("Drives/List"), QStringLiteral("C,D,E"));
    QDir().mkpath(platform::SystemRoot::driveFolder(QLatin1Char('E')));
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

// Every file below a Windows folder (links not followed), as "relative/path=contents".
inline QStringList tree(const QString &windowsFolder)
{
    QStringList out;
    const QString root = platform::toHost(windowsFolder);
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const QString rel = path.mid(root.size() + 1);
        if (info.isSymLink()) {
            out << rel + QStringLiteral(" -> link");
        } else if (info.isDir()) {
            out << rel + QLatin1Char('/');
        } else {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            out << rel + QLatin1Char('=') + QString::fromUtf8(f.readAll());
        }
    }
    out.sort();
    return out;
}

// Runs `work` while every file write past `bytes` fails (EFBIG), whoever runs the test, and
// answers its result.
template <typename Work>
auto withFileSizeLimit(rlim_t bytes, Work work) -> decltype(work())
{
    rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &small);
    const auto result = work();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    return result;
}

} // namespace chrometest
