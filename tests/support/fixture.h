#pragma once

#include "machine/machinemaker.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

// A temporary emulated Windows machine for one test:
//  - a system root made by the machine maker from a profile ("xp32", "win7x86", "win7x64",
//    "win8x64", "win2008r2"), bare unless `contents` asks for browsers or their damage, made
//    active in this process (SystemRoot::setPath) and for child processes (FIXWRIGHT_SYSROOT);
//  - a temporary working folder made current (relative paths such as "RepairConf\Selection.ini"
//    resolve there);
//  - the stray-file check: a Windows path used without toHost() creates a file named
//    "C:\..." or "RepairConf\x.ini" in the working folder. When the machine goes away, any
//    entry there whose name holds a backslash or starts with a drive letter and a colon fails
//    the running test.
// Everything is put back (working folder, environment) and removed when the object dies.
//
//   TestMachine m(QStringLiteral("xp32"));
//   TestMachine used(QStringLiteral("win7x64"), fwmachine::fullContents());   // browsers, damage
//   QVERIFY(m.importReg(QStringLiteral("[HKEY_CURRENT_USER\\Software\\X]\n\"a\"=\"b\"\n")));
//   QVERIFY(m.writeFile(QStringLiteral("C:\\Tools\\a.txt"), "data"));
//   m.setFault(QStringLiteral("GetVersionEx"));
class TestMachine {
public:
    explicit TestMachine(const QString &profile = QStringLiteral("win7x64"),
                         const fwmachine::Contents &contents = fwmachine::Contents());
    ~TestMachine();
    TestMachine(const TestMachine &) = delete;
    TestMachine &operator=(const TestMachine &) = delete;

    bool isValid() const;
    QString profile() const { return m_profile; }
    QString root() const;            // host path of the system root
    QString workDir() const;         // host path of the working folder

    // Registry: .reg text (the "Windows Registry Editor Version 5.00" line may be left out) or
    // a .reg file (UTF-8 or UTF-16LE with BOM). False, with lastError(), on a refused import.
    bool importReg(const QString &regText);
    bool importRegFile(const QString &hostPath);
    QString lastError() const { return m_error; }

    // Files at Windows paths ("C:\Users\User\Desktop\a.lnk"); parents are made as needed.
    static QString host(const QString &windowsPath);
    bool makeFolder(const QString &windowsPath);
    bool writeFile(const QString &windowsPath, const QByteArray &data = QByteArray());
    bool copyFile(const QString &hostSource, const QString &windowsPath);
    QByteArray readFile(const QString &windowsPath) const;
    bool exists(const QString &windowsPath) const;   // links count, also dangling ones

    // machine.ini.
    void setValue(const QString &key, const QVariant &value);
    QVariant value(const QString &key) const;
    void setFault(const QString &name, bool on = true);

    QStringList journal() const;

    // Entries of the working folder (at any depth) that a forgotten toHost() would make.
    QStringList strayFiles() const;
    // The check at destruction is on by default.
    void setStrayCheck(bool on) { m_strayCheck = on; }

private:
    QString m_profile;
    QTemporaryDir m_root;
    QTemporaryDir m_work;
    QString m_oldCwd;
    QByteArray m_oldEnv;
    bool m_hadEnv = false;
    bool m_valid = false;
    bool m_strayCheck = true;
    QString m_error;
};

// Every entry below a host folder (links not followed, nothing but regular files opened), sorted,
// as "relative/path size sha1", "folder/", "link -> target" or "fifo (special)": what a test
// compares before and after to show nothing there changed.
QStringList hostTreeSums(const QString &hostFolder);

// Every entry below a Windows folder (links not followed), sorted, as "relative/path=contents",
// "folder/", "link -> link" or "fifo (special)".
QStringList fileTree(const QString &windowsFolder);

// Fails the running test when `machine` has stray files now.
#define FW_VERIFY_NO_STRAY_FILES(machine) \
    QVERIFY2((machine).strayFiles().isEmpty(), qPrintable((machine).strayFiles().join(QLatin1String(", "))))
