/*
 * TestMachine builds a throwaway Windows machine for one test: the machine maker fills a temporary
 * system root, and a second temporary folder becomes the working folder. FIXWRIGHT_SYSROOT and the
 * current directory point at these two folders while the object lives. The destructor puts the old
 * values back and resets SystemRoot. File helpers turn Windows paths into host paths with
 * platform::toHost before touching the disk. Registry imports, machine values, faults and the
 * journal go straight to RegFile and SystemRoot. The two free functions list a folder tree as
 * sorted text, so a test can compare it before and after.
 */
#include "fixture.h"

#include "platform/regfile.h"
#include "platform/systemroot.h"
#include "platform/winpath.h"

#include <QDir>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

#include <sys/stat.h>

using platform::SystemRoot;

namespace {

// The registry helper's importer; kept behind one function so the fixture has a single
// place that knows how .reg text reaches the store.
bool importRegText(const QString &text, QString *error)
{
    const platform::RegFile::Result r = platform::RegFile::importText(text);
    if (!r.ok && error)
        *error = r.error;
    return r.ok;
}

// Uses lstat, so a link counts as present even when its target is gone; a check that follows links
// would report a dangling link as missing.
bool lexists(const QString &hostPath)
{
    struct stat st;
    return ::lstat(QFile::encodeName(hostPath).constData(), &st) == 0;
}

} // namespace

TestMachine::TestMachine(const QString &profile, const fwmachine::Contents &contents)
    : m_profile(profile), m_oldCwd(QDir::currentPath())
{
    // The old environment is saved before any early return, so the destructor puts back exactly
    // what was there, even when construction failed.
    m_hadEnv = qEnvironmentVariableIsSet("FIXWRIGHT_SYSROOT");
    m_oldEnv = qgetenv("FIXWRIGHT_SYSROOT");
    if (!m_root.isValid() || !m_work.isValid()) {
        m_error = QStringLiteral("cannot make temporary folders");
        return;
    }
    // On failure m_error already holds the maker's message, and m_valid stays false, which also
    // turns off the stray check at destruction.
    if (!fwmachine::make(m_root.path(), profile, contents, &m_error))
        return;
    qputenv("FIXWRIGHT_SYSROOT", QFile::encodeName(m_root.path()));
    QDir::setCurrent(m_work.path());
    m_valid = true;
}

TestMachine::~TestMachine()
{
    // The stray list is taken while the machine is still fully set up; the failure is reported
    // only after the working folder, environment and SystemRoot are restored, so a failing check
    // still leaves the process clean.
    const QStringList stray = m_valid && m_strayCheck ? strayFiles() : QStringList();
    QDir::setCurrent(m_oldCwd);
    if (m_hadEnv)
        qputenv("FIXWRIGHT_SYSROOT", m_oldEnv);
    else
        qunsetenv("FIXWRIGHT_SYSROOT");
    SystemRoot::reset();
    if (!stray.isEmpty()) {
        QTest::qFail(qPrintable(QStringLiteral("a Windows path was used without toHost(); stray files: ")
                                + stray.join(QLatin1String(", "))),
                     __FILE__, __LINE__);
    }
}

bool TestMachine::isValid() const
{
    return m_valid;
}

QString TestMachine::root() const
{
    return m_root.path();
}

QString TestMachine::workDir() const
{
    return m_work.path();
}

bool TestMachine::importReg(const QString &regText)
{
    // Text that does not start with a header, ignoring leading blanks, gets the version 5.00
    // header and a blank line in front. For example, "[HKEY_CURRENT_USER\Software\X]…" is imported
    // as "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER…".
    QString text = regText;
    const QString trimmed = text.trimmed();
    if (!trimmed.startsWith(QLatin1String("Windows Registry Editor")) && !trimmed.startsWith(QLatin1String("REGEDIT4")))
        text = QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n") + text;
    // Cleared first so that lastError() describes only this call.
    m_error.clear();
    return importRegText(text, &m_error);
}

bool TestMachine::importRegFile(const QString &hostPath)
{
    m_error.clear();
    const platform::RegFile::Result r = platform::RegFile::importFile(hostPath);
    if (!r.ok)
        m_error = r.error;
    return r.ok;
}

QString TestMachine::host(const QString &windowsPath)
{
    return platform::toHost(windowsPath);
}

bool TestMachine::makeFolder(const QString &windowsPath)
{
    return QDir().mkpath(host(windowsPath));
}

bool TestMachine::writeFile(const QString &windowsPath, const QByteArray &data)
{
    const QString path = host(windowsPath);
    // The mkpath result is ignored; if the parent cannot be made, open fails and the call answers
    // false. Success also needs every byte written.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

bool TestMachine::copyFile(const QString &hostSource, const QString &windowsPath)
{
    const QString path = host(windowsPath);
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QFile::copy does not overwrite an existing file, so any old file is removed first.
    QFile::remove(path);
    return QFile::copy(hostSource, path);
}

QByteArray TestMachine::readFile(const QString &windowsPath) const
{
    QFile f(host(windowsPath));
    // An unreadable or missing file gives the same empty array as an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool TestMachine::exists(const QString &windowsPath) const
{
    return lexists(host(windowsPath));
}

void TestMachine::setValue(const QString &key, const QVariant &value)
{
    SystemRoot::setMachineValue(key, value);
}

QVariant TestMachine::value(const QString &key) const
{
    return SystemRoot::machineValue(key);
}

void TestMachine::setFault(const QString &name, bool on)
{
    SystemRoot::setFault(name, on);
}

QStringList TestMachine::journal() const
{
    return SystemRoot::journalLines();
}

QStringList TestMachine::strayFiles() const
{
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
    QStringList out;
    QDirIterator it(m_work.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QString name = it.fileName();
        // A Windows path passed to the disk without toHost becomes one host file whose name is the
        // whole path: "C:\Tools\a.txt" appears in the working folder as a single entry with a
        // drive prefix and backslashes.
        if (name.contains(QLatin1Char('\\')) || drive.match(name).hasMatch())
            out << QDir(m_work.path()).relativeFilePath(it.filePath());
    }
    return out;
}

QStringList hostTreeSums(const QString &hostFolder)
{
    QStringList out;
    QDirIterator it(hostFolder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Drops the folder and its separator: folder "/tmp/r", entry "/tmp/r/a/b.txt" gives
        // "a/b.txt".
        const QString rel = path.mid(hostFolder.size() + 1);
        struct stat st;
        // An entry that was listed but cannot be lstat'ed vanished in between and is reported as
        // gone, not skipped.
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
            out << rel + QStringLiteral(" (gone)");
        } else if (S_ISLNK(st.st_mode)) {
            out << rel + QStringLiteral(" -> ") + QFile::symLinkTarget(path);
        } else if (S_ISDIR(st.st_mode)) {
            out << rel + QLatin1Char('/');
        } else if (!S_ISREG(st.st_mode)) {
            out << rel + QStringLiteral(" (special)");
        } else {
            QFile f(path);
            QCryptographicHash sum(QCryptographicHash::Sha1);
            // A file that cannot be opened is still listed, with its size and the hash of no data.
            if (f.open(QIODevice::ReadOnly))
                sum.addData(&f);
            out << rel + QLatin1Char(' ') + QString::number(st.st_size) + QLatin1Char(' ')
                       + QString::fromLatin1(sum.result().toHex());
        }
    }
    // Sorted, so the listing does not depend on the order the directory iterator returns.
    out.sort();
    return out;
}

QStringList fileTree(const QString &windowsFolder)
{
    QStringList out;
    const QString root = platform::toHost(windowsFolder);
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const QString rel = path.mid(root.size() + 1);
        // The link test comes first because QFileInfo's isDir and isFile follow links.
        if (info.isSymLink()) {
            out << rel + QStringLiteral(" -> link");
        } else if (info.isDir()) {
            out << rel + QLatin1Char('/');
        } else if (!info.isFile()) {
            out << rel + QStringLiteral(" (special)");
        } else {
            QFile f(path);
            // Contents are read as UTF-8 text; a file that cannot be opened shows as "name=" with
            // nothing after it.
            f.open(QIODevice::ReadOnly);
            out << rel + QLatin1Char('=') + QString::fromUtf8(f.readAll());
        }
    }
    out.sort();
    return out;
}
