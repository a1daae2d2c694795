// The one writer behind every rewrite of a user's file: the old file stays whole unless the new
// one was written completely, a read-only file is never replaced, the new file is its user's as
// the old one was, and what killed saves left beside it goes with the next save.
#include "platform/machinefiles.h"
#include "platform/savefile.h"

#include "tests/support/filesizelimit.h"
#include "tests/support/fixture.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {
QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool write(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

struct stat statOf(const QString &path)
{
    struct stat st = {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

// Names in a host folder, hidden ones too, links and folders included.
QStringList namesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// A QLockFile of another process at `lockPath`, held while the process runs.
bool startLockHolder(QProcess *holder, const QString &lockPath)
{
    holder->start(QStringLiteral(FW_SAVE_HELPER), {QStringLiteral("hold-lock"), lockPath});
    return holder->waitForStarted(60000) && holder->waitForReadyRead(60000)
        && holder->readAllStandardOutput().startsWith("locked");
}

const QString kPrefs = QStringLiteral("C:\\Profile\\prefs.js");
const QString kIeIni = QStringLiteral("RepairConf\\IE.ini");
}

class TestSaveFile : public QObject
{
    Q_OBJECT

private slots:
    void replacesOrKeepsTheOldFile_data()
    {
        QTest::addColumn<QByteArray>("old");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<qint64>("sizeLimit");   // 0: none
        QTest::addColumn<bool>("saved");

        const QByteArray big(8 * 1024, 'x');   // fits the write buffer
        QTest::newRow("new file") << QByteArray() << QByteArray("new") << false << qint64(0) << true;
        QTest::newRow("replaced") << QByteArray("old") << QByteArray("new") << false << qint64(0) << true;
        QTest::newRow("emptied") << QByteArray("old") << QByteArray() << false << qint64(0) << true;
        // The write fails only when the buffer is flushed: commit() would still replace the file.
        QTest::newRow("short write") << QByteArray("old") << big << false << qint64(1024) << false;
        QTest::newRow("read-only") << QByteArray("old") << QByteArray("new") << true << qint64(0) << false;
    }

    void replacesOrKeepsTheOldFile()
    {
        QFETCH(QByteArray, old);
        QFETCH(QByteArray, data);
        QFETCH(bool, readOnly);
        QFETCH(qint64, sizeLimit);
        QFETCH(bool, saved);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("prefs.js"));
        const bool existed = !old.isNull();
        if (existed)
            QVERIFY(write(path, old));
        if (readOnly)
            QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));

        QString error;
        const auto save = [&] { return platform::saveFileAtomically(path, data, &error); };
        const bool ok = sizeLimit ? withFileSizeLimit(rlim_t(sizeLimit), save) : save();

        QCOMPARE(ok, saved);
        QCOMPARE(error.isEmpty(), saved);
        QCOMPARE(contents(path), saved ? data : old);
        // No temporary file is left beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), existed || saved ? 1 : 0);
    }

    // prefs.js of user 1000 (group 1001, 0640) saved by root stays that user's, with its mode:
    // the user can still read it.
    void keepsOwnerGroupAndMode_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("through the gate") << "gate";
        QTest::newRow("by host path") << "host";
        // A new file standing in for it (its backup) is the user's too.
        QTest::newRow("backup through the gate") << "backup";
    }

    void keepsOwnerGroupAndMode()
    {
        QFETCH(QString, how);
        if (::geteuid() != 0)
            QSKIP("giving a file to another user needs root");
        TestMachine m;
        QVERIFY(m.writeFile(kPrefs, "old"));
        const QString host = TestMachine::host(kPrefs);
        QVERIFY(::chown(QFile::encodeName(host).constData(), 1000, 1001) == 0);
        QVERIFY(::chmod(QFile::encodeName(host).constData(), 0640) == 0);

        const QString backup = QStringLiteral("C:\\Profile\\prefs_back.js");
        QVERIFY(how == QLatin1String("gate") ? platform::writeMachineFile(kPrefs, "new")
                : how == QLatin1String("host") ? platform::saveFileAtomically(host, "new")
                                                : platform::writeMachineFile(backup, "new", kPrefs));

        const QString written = how == QLatin1String("backup") ? backup : kPrefs;
        QCOMPARE(m.readFile(written), QByteArray("new"));
        const struct stat st = statOf(TestMachine::host(written));
        QCOMPARE(st.st_uid, uid_t(1000));
        QCOMPARE(st.st_gid, gid_t(1001));
        QCOMPARE(st.st_mode & 07777, mode_t(0640));
    }

    // A save that cannot give the new file the old one's owner leaves the old file as it was
    // and answers failure. Provoked for real: the save runs as root of a user namespace in which
    // user 1000 does not exist, so no file can be given to it.
    void ownerThatCannotBeKeptLeavesTheFile()
    {
        if (::geteuid() != 0)
            QSKIP("giving a file to another user needs root");
        TestMachine m;
        QVERIFY(m.writeFile(kPrefs, "old"));
        QVERIFY(m.writeFile(QStringLiteral("C:\\Profile\\own.js"), "old"));
        const QString host = TestMachine::host(kPrefs);
        QVERIFY(::chown(QFile::encodeName(host).constData(), 1000, 1001) == 0);
        QVERIFY(::chmod(QFile::encodeName(host).constData(), 0640) == 0);
        const auto saveInNamespace = [](const QString &path) {
            QProcess save;
            save.start(QStringLiteral(FW_SAVE_HELPER), {QStringLiteral("userns-save"), path, QStringLiteral("new")});
            return save.waitForFinished(60000) && save.exitStatus() == QProcess::NormalExit ? save.exitCode() : -1;
        };

        // The same save of a file whose owner exists there goes through: only the owner stops it.
        const int own = saveInNamespace(QStringLiteral("C:\\Profile\\own.js"));
        if (own == 77)
            QSKIP("no user namespace may be made here");
        QCOMPARE(own, 0);
        QCOMPARE(m.readFile(QStringLiteral("C:\\Profile\\own.js")), QByteArray("new"));

        QCOMPARE(saveInNamespace(kPrefs), 1);
        QCOMPARE(m.readFile(kPrefs), QByteArray("old"));
        const struct stat st = statOf(host);
        QCOMPARE(st.st_uid, uid_t(1000));
        QCOMPARE(st.st_gid, gid_t(1001));
        QCOMPARE(st.st_mode & 07777, mode_t(0640));
        QCOMPARE(namesIn(TestMachine::host(QStringLiteral("C:\\Profile"))),
                 QStringList({QStringLiteral("own.js"), QStringLiteral("prefs.js")}));
    }

    // What a killed save or settings write left in a folder: the next save there removes the
    // temporary files and locks of processes that ended, and nothing else.
    void leftoversOfEndedProcessesGo_data()
    {
        QTest::addColumn<QString>("name");     // in the saved file's folder; %1: the process id
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("ended");       // of a process that ended, or of one that runs
        QTest::addColumn<bool>("gone");

        const QString temp = QStringLiteral(".prefs.js.fwsave-%1-0-k3j9x");
        QTest::newRow("temporary file") << temp << "file" << true << true;
        QTest::newRow("temporary file of a running save") << temp << "file" << false << false;
        QTest::newRow("temporary file of another file") << QStringLiteral(".user.js.fwsave-%1-7-a0") << "file" << true << true;
        QTest::newRow("lock") << QStringLiteral("IE.ini.lock") << "lock" << true << true;
        QTest::newRow("lock of a running process") << QStringLiteral("IE.ini.lock") << "lock" << false << false;
        QTest::newRow("lock taken on another machine") << QStringLiteral("IE.ini.lock") << "foreign lock" << true << false;
        QTest::newRow("lock of another format") << QStringLiteral("IE.ini.lock") << "junk" << true << false;
        QTest::newRow("link named as a temporary file") << temp << "link" << true << false;
        QTest::newRow("link named as a lock") << QStringLiteral("IE.ini.lock") << "lock link" << true << false;
        QTest::newRow("folder named as a temporary file") << temp << "folder" << true << false;
        QTest::newRow("FIFO named as a lock") << QStringLiteral("IE.ini.lock") << "lock fifo" << true << false;
        QTest::newRow("name that is not ours") << QStringLiteral("prefs.js.fwsave-%1-0-k3j9x") << "file" << true << false;
    }

    void leftoversOfEndedProcessesGo()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(bool, ended);
        QFETCH(bool, gone);
        TestMachine m;
        QVERIFY(m.writeFile(kPrefs, "old"));
        QVERIFY(m.makeFolder(QStringLiteral("RepairConf")));
        QTemporaryDir outside;
        QVERIFY(outside.isValid());

        // A real QLockFile of another process, killed while it holds the lock, or still running.
        QProcess holder;
        QVERIFY(startLockHolder(&holder, outside.filePath(QStringLiteral("held.lock"))));
        const qint64 pid = holder.processId();
        QByteArray lock = contents(outside.filePath(QStringLiteral("held.lock")));
        if (ended) {
            holder.kill();
            QVERIFY(holder.waitForFinished(60000));
        }
        if (kind == QLatin1String("foreign lock")) {
            QList<QByteArray> lines = lock.split('\n');
            lines[2] = "elsewhere";
            lock = lines.join('\n');
        }

        // Temporary files beside prefs.js are left by saving it; locks by the IE settings.
        const bool isLock = kind.contains(QLatin1String("lock")) || kind == QLatin1String("junk");
        const QString folder = TestMachine::host(isLock ? QStringLiteral("RepairConf") : QStringLiteral("C:\\Profile"));
        const QString planted = QString(name).replace(QLatin1String("%1"), QString::number(pid));
        const QString path = folder + QLatin1Char('/') + planted;
        const QByteArray target = QFile::encodeName(outside.filePath(QStringLiteral("target")));
        QVERIFY(write(QString::fromLocal8Bit(target), lock));
        if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(path));
        else if (kind.endsWith(QLatin1String("fifo")))
            QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0666) == 0);
        else if (kind.endsWith(QLatin1String("link")))
            QVERIFY(::symlink(target.constData(), QFile::encodeName(path).constData()) == 0);
        else
            QVERIFY(write(path, kind == QLatin1String("file") ? QByteArray("half")
                                : kind == QLatin1String("junk") ? QByteArray::number(pid) + "\nnot a lock\n" : lock));

        if (isLock) {
            platform::MachineSettings ini(kIeIni);
            ini->setValue(QStringLiteral("HomePage/Page"), QStringLiteral("about:blank"));
            QVERIFY(ini.sync());
        } else {
            QVERIFY(platform::writeMachineFile(kPrefs, "new"));
        }

        QCOMPARE(statOf(path).st_mode != 0, !gone);
        QCOMPARE(contents(QString::fromLocal8Bit(target)), lock);
        // Nothing else is left or taken: the saved file and what was planted.
        QStringList expected = {isLock ? QStringLiteral("IE.ini") : QStringLiteral("prefs.js")};
        if (!gone)
            expected << planted;
        expected.sort();
        QCOMPARE(namesIn(folder), expected);
        holder.kill();
        holder.waitForFinished(60000);
    }
};

QTEST_GUILESS_MAIN(TestSaveFile)
#include "tst_savefile.moc"
