/*
 * Gives one test function a fresh emulated machine. The constructor builds a system root from a
 * profile in one temporary folder, points platform::SystemRoot and the FIXWRIGHT_SYSROOT variable
 * at it, and makes a second temporary folder the host's current folder. The static helpers take
 * Windows paths, map them with platform::toHost and act on the host file. The destructor puts the
 * old current folder back and fails the test when a name in the working folder looks like an
 * unmapped Windows path.
 */
#pragma once

#include "platform/systemroot.h"
#include "platform/winpath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

// A fresh emulated machine in a temporary system root plus a temporary working folder made
// current, for one test function.
class FilesMachine {
public:
    explicit FilesMachine(const QString &profile = QStringLiteral("win7x64"))
        : m_oldCwd(QDir::currentPath())
    {
        platform::SystemRoot::create(m_root.path(), profile);
        platform::SystemRoot::setPath(m_root.path());
        qputenv("FIXWRIGHT_SYSROOT", QFile::encodeName(m_root.path()));
        QDir::setCurrent(m_work.path());
    }
    ~FilesMachine()
    {
        // Runs in the destructor body, before the members are destroyed, so m_work is no longer
        // current when its QTemporaryDir removes it.
        QDir::setCurrent(m_oldCwd);
        // A Windows path used without toHost() leaves a file named "C:\\..." in the working folder.
        const QStringList names = QDir(m_work.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const QString &n : names) {
            // A backslash anywhere, or a colon as second character (as in "C:x"), marks a name
            // that came from a Windows path handed straight to the host.
            if (n.contains(QLatin1Char('\\')) || (n.size() >= 2 && n.at(1) == QLatin1Char(':')))
                QTest::qFail(qPrintable(QStringLiteral("stray file in the working folder: ") + n), __FILE__, __LINE__);
        }
    }
    QString root() const { return m_root.path(); }
    QString work() const { return m_work.path(); }

    static QString host(const QString &windowsPath) { return platform::toHost(windowsPath); }
    static bool mkdir(const QString &windowsPath) { return QDir().mkpath(host(windowsPath)); }
    static bool write(const QString &windowsPath, const QByteArray &data = QByteArray("x"))
    {
        // Makes the missing parent folders first, so C:\x\y\f.txt can be written when C:\x is
        // absent; a failure here shows up as a failed open.
        QDir().mkpath(QFileInfo(host(windowsPath)).absolutePath());
        QFile f(host(windowsPath));
        return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
    }
    static QByteArray read(const QString &windowsPath)
    {
        QFile f(host(windowsPath));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static bool exists(const QString &windowsPath)
    {
        // QFileInfo::exists follows links, so a dangling symlink reports false; the isSymLink test
        // counts it as present.
        return QFileInfo::exists(host(windowsPath)) || QFileInfo(host(windowsPath)).isSymLink();
    }

private:
    QTemporaryDir m_root;
    QTemporaryDir m_work;
    QString m_oldCwd;
};
