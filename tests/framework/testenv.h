#pragma once

// A temporary system root and working folder for one test program.

#include "platform/systemroot.h"
#include "platform/winpath.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class TestEnv
{
public:
    // Makes the system root (default machine) once per program.
    void initProgram()
    {
        QVERIFY(m_root.isValid());
        QVERIFY(platform::SystemRoot::create(m_root.path() + "/sysroot"));
        platform::SystemRoot::setPath(m_root.path() + "/sysroot");
        m_programFolder = QDir::currentPath();
    }
    // A fresh working folder, current for one test function, and a fresh current folder for
    // Windows calls on the machine (where "RepairConf\..." lands); no emulated processes.
    void initTest()
    {
        for (const QString &key : platform::SystemRoot::machineKeys(QStringLiteral("Processes")))
            platform::SystemRoot::removeMachineValue(QStringLiteral("Processes/") + key);
        platform::SystemRoot::setFault(QStringLiteral("CreateToolhelp32Snapshot"), false);
        m_work.reset(new QTemporaryDir);
        QVERIFY(m_work->isValid());
        QVERIFY(QDir::setCurrent(m_work->path()));
        const QString folder = QStringLiteral("C:\\Work\\") + QDir(m_work->path()).dirName();
        QVERIFY(QDir().mkpath(platform::toHost(folder)));
        QVERIFY(platform::setCurrentDirectory(folder));
    }
    void cleanupTest()
    {
        QDir::setCurrent(m_programFolder);
        m_work.reset();
    }
    QString workPath() const { return m_work->path(); }
    QString rootPath() const { return m_root.path(); }

    static void addProcess(int pid, const QString &entry)
    {
        platform::SystemRoot::setMachineValue(QStringLiteral("Processes/%1").arg(pid), entry);
    }

private:
    QTemporaryDir m_root;
    std::unique_ptr<QTemporaryDir> m_work;
    QString m_programFolder;
};
