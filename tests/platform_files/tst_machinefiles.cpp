// The gate to the machine's files: whatever sits at a Windows path (a FIFO, a link to a host
// file, a hard link to a file outside, a folder, a socket, a file past the cap, a dangling
// link), each call ends at once, changes nothing outside the root and answers a Windows error
// instead of a success with nothing done.
#include "platform/fileops.h"
#include "platform/junction.h"
#include "platform/registry.h"
#include "platform/systemroot.h"
#include "platform/machinefiles.h"
#include "platform/winpath.h"

#include "tests/support/fixture.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace platform;

namespace {

// kFile is the Windows path where each kind of entry is planted. A read returning kSecret means it
// reached the host file outside the root; a regular file holds kOriginal.
const QString kFile = QStringLiteral("C:\\Profile\\prefs.js");
const QByteArray kSecret("[Secret]\nkey=2\n");
const QByteArray kOriginal("[Section]\nkey=1\n");

// Creates a Unix-domain socket node at hostPath by binding to it. Closing the descriptor leaves
// the node on disk, which is all the tests need.
bool makeSocket(const QString &hostPath)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    const QByteArray p = QFile::encodeName(hostPath);
    // addr is zeroed, so a path shorter than sun_path keeps a trailing zero. A longer one, or a
    // failed socket(), returns false.
    if (fd < 0 || p.size() >= int(sizeof addr.sun_path))
        return false;
    std::memcpy(addr.sun_path, p.constData(), std::size_t(p.size()));
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// Puts `kind` at `windowsPath`; `outside` is a host folder beside the root holding "secret".
bool plant(const QString &kind, const QString &host, const QString &outside)
{
    // h is the host path in the file-system encoding, for the POSIX calls below.
    const QByteArray h = QFile::encodeName(host);
    const QString secret = outside + QStringLiteral("/secret");
    // Three kinds are regular files. "over cap" holds 4096 bytes, above the 1024-byte cap
    // hostileEntries uses. "unreadable" gets mode 0 after being written.
    if (kind == QLatin1String("file") || kind == QLatin1String("over cap") || kind == QLatin1String("unreadable")) {
        QFile f(host);
        const QByteArray data = kind == QLatin1String("over cap") ? QByteArray(4096, 'x') : kOriginal;
        return f.open(QIODevice::WriteOnly) && f.write(data) == data.size()
            && (kind != QLatin1String("unreadable") || ::chmod(h.constData(), 0) == 0);
    }
    if (kind == QLatin1String("fifo"))
        return ::mkfifo(h.constData(), 0666) == 0;
    // A symlink to the secret outside the root. A read through it would return kSecret.
    if (kind == QLatin1String("link to a host file"))
        return ::symlink(QFile::encodeName(secret).constData(), h.constData()) == 0;
    // A link to /dev/zero, a device whose reads never reach an end.
    if (kind == QLatin1String("link to a device"))
        return ::symlink("/dev/zero", h.constData()) == 0;
    // The link's target outside/new does not exist, so a write that followed it would create a
    // file outside the root.
    if (kind == QLatin1String("dangling link"))
        return ::symlink(QFile::encodeName(outside + QStringLiteral("/new")).constData(), h.constData()) == 0;
    // The hard link shares the secret's inode. It is a regular file on the host, but writing into
    // it would change the outside file.
    if (kind == QLatin1String("hard link outside"))
        return ::link(QFile::encodeName(secret).constData(), h.constData()) == 0;
    // mkpath of host/sub makes the entry a folder that is not empty.
    if (kind == QLatin1String("folder"))
        return QDir().mkpath(host + QStringLiteral("/sub"));
    if (kind == QLatin1String("socket"))
        return makeSocket(host);
    // An unknown kind plants nothing, so QVERIFY(fresh()) fails.
    return false;
}

} // namespace

class TestMachineFiles : public QObject {
    Q_OBJECT
private slots:
    void hostileEntries_data();
    void hostileEntries();
    void readsAreCapped();
    void listingStopsAtItsBudget();
    void listingDescribesEntriesThemselves();
    void folderCalls();
    void databasesOpenOnlyTheirOwnFile();
    void databaseSideFilesStayBeside();
    void settingsGoThroughTheGate();
    void treesCopyOnTheMachine();
    void junctionsInsideTheRootAreRelative();
    void rootFilesAreNeverFollowed_data();
    void rootFilesAreNeverFollowed();
};

// Each call on each kind of entry. Codes: the last error of read, entry kind, delete, database
// open for writing and of an INI file read (0: success).
void TestMachineFiles::hostileEntries_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("read");
    QTest::addColumn<int>("entryKind");
    QTest::addColumn<int>("remove");
    QTest::addColumn<int>("database");
    QTest::addColumn<bool>("settingsRead");

    const int denied = int(ERROR_ACCESS_DENIED);
    // The regular file succeeds at every call and reads back as kOriginal.
    QTest::newRow("regular file") << "file" << 0 << int(MachineEntry::File) << 0 << 0 << true;
    QTest::newRow("fifo") << "fifo" << denied << int(MachineEntry::Other) << 0 << denied << false;
    QTest::newRow("link to a host file") << "link to a host file" << denied << int(MachineEntry::Link) << 0 << denied << false;
    QTest::newRow("link to a device") << "link to a device" << denied << int(MachineEntry::Link) << 0 << denied << false;
    QTest::newRow("dangling link") << "dangling link" << denied << int(MachineEntry::Link) << 0 << denied << false;
    // A hard link reads and its settings load, but opening it as a database for writing is
    // refused.
    QTest::newRow("hard link outside") << "hard link outside" << 0 << int(MachineEntry::File) << 0 << denied << true;
    QTest::newRow("folder") << "folder" << denied << int(MachineEntry::Folder) << denied << denied << false;
    QTest::newRow("socket") << "socket" << denied << int(MachineEntry::Other) << 0 << denied << false;
    // Over the cap the read fails with ERROR_FILE_TOO_LARGE and the settings do not load. The
    // database open, which takes no cap here, still succeeds.
    QTest::newRow("over cap") << "over cap" << int(ERROR_FILE_TOO_LARGE) << int(MachineEntry::File) << 0 << 0 << false;
    // This row is added only when not running as root, since root can read a mode-0 file anyway.
    if (::geteuid() != 0)
        QTest::newRow("unreadable") << "unreadable" << denied << int(MachineEntry::File) << 0 << denied << false;
}

void TestMachineFiles::hostileEntries()
{
    QFETCH(QString, kind);
    QFETCH(int, read);
    QFETCH(int, entryKind);
    QFETCH(int, remove);
    QFETCH(int, database);
    QFETCH(bool, settingsRead);

    TestMachine m;
    // `outside` is a temporary host folder beside the root. hostTreeSums snapshots it so each call
    // can be shown to change nothing there.
    QTemporaryDir outsideDir;
    const QString outside = outsideDir.path();
    QFile secret(outside + QStringLiteral("/secret"));
    QVERIFY(secret.open(QIODevice::WriteOnly) && secret.write(kSecret) > 0);
    secret.close();
    const QStringList outsideBefore = hostTreeSums(outside);
    QVERIFY(m.makeFolder(QStringLiteral("C:\\Profile")));
    // 1024 bytes: above kOriginal's 16, below "over cap"'s 4096.
    const qint64 cap = 1024;

    // Each call on a fresh entry: it ends, answers as Windows would and leaves the outside alone.
    const QString host = TestMachine::host(kFile);
    // Clears the previous entry and plants a new one, since earlier calls may have replaced or
    // removed it. Only a real folder is removed recursively; anything else, including a link to a
    // folder, is just unlinked, so clearing never goes through a link.
    const auto fresh = [&] {
        if (QFileInfo(host).isDir() && !QFileInfo(host).isSymLink())
            QDir(host).removeRecursively();
        ::unlink(QFile::encodeName(host).constData());
        return plant(kind, host, outside);
    };

    QVERIFY(fresh());
    // Preset to "stale" so that a failing read is seen to empty it rather than leave it.
    QByteArray data("stale");
    // The read succeeds exactly when the expected code is 0, and GetLastError then equals that
    // code, 0 included.
    QCOMPARE(readMachineFile(kFile, cap, &data), read == 0);
    QCOMPARE(int(GetLastError()), read);
    // A hard link reads as the file it is (reading changes nothing).
    QCOMPARE(data, read != 0 ? QByteArray() : kind == QLatin1String("hard link outside") ? kSecret : kOriginal);

    const MachineEntry entry = machineEntry(kFile);
    QCOMPARE(int(entry.kind), entryKind);
    QCOMPARE(entry.name, QStringLiteral("prefs.js"));
    // linkCount is checked only for file entries, and exceeds one only for the hard link.
    if (entry.isFile())
        QCOMPARE(entry.linkCount > 1, kind == QLatin1String("hard link outside"));

    // A write replaces whatever is there by the file (never through a link, never into the
    // other names of a hard link), but never a folder.
    const bool writes = kind != QLatin1String("folder");
    // Every kind except the folder is replaced by "new". The unchanged outside sums show that
    // links and hard links were replaced, not written through.
    QCOMPARE(writeMachineFile(kFile, "new"), writes);
    QCOMPARE(m.readFile(kFile), writes ? QByteArray("new") : QByteArray());
    QCOMPARE(hostTreeSums(outside), outsideBefore);

    QVERIFY(fresh());
    // DeleteFileW removes any entry that is not a folder, the link itself for links. A folder
    // gives ERROR_ACCESS_DENIED and stays.
    QCOMPARE(DeleteFileW(kFile), remove == 0);
    QCOMPARE(int(GetLastError()), remove);
    QCOMPARE(m.exists(kFile), remove != 0);
    QCOMPARE(hostTreeSums(outside), outsideBefore);

    QVERIFY(fresh());
    {
        // Scoped so the database is closed before the outside tree is checked.
        MachineDatabase db;
        QCOMPARE(db.open(kFile, SQLITE_OPEN_READWRITE), database == 0);
        QCOMPARE(int(GetLastError()), database);
        QCOMPARE(db.isOpen(), database == 0);
    }
    QCOMPARE(hostTreeSums(outside), outsideBefore);

    QVERIFY(fresh());
    {
        // The settings read uses the same cap, and status is NoError only when that read worked. A
        // value is set either way, so sync shows whether a failed read blocks the write.
        MachineSettings ini(kFile, cap);
        QCOMPARE(ini.status() == QSettings::NoError, settingsRead);
        ini->setValue(QStringLiteral("General/x"), 1);
        // An entry that could not be read is never replaced by what was set on an empty copy.
        QCOMPARE(ini.sync(), settingsRead);
    }
    QCOMPARE(hostTreeSums(outside), outsideBefore);
    // After a failed sync the planted entry still has its planted kind, so nothing replaced it.
    if (!settingsRead && kind != QLatin1String("folder"))
        QCOMPARE(int(machineEntry(kFile).kind), entryKind);
}

void TestMachineFiles::readsAreCapped()
{
    TestMachine m;
    QVERIFY(m.writeFile(kFile, QByteArray(100, 'a')));
    QByteArray data;
    // The cap is inclusive: 100 bytes pass under a cap of 100. Under 99 the read fails with
    // ERROR_FILE_TOO_LARGE and `data` is emptied.
    QVERIFY(readMachineFile(kFile, 100, &data));
    QCOMPARE(data.size(), 100);
    QVERIFY(!readMachineFile(kFile, 99, &data));
    QCOMPARE(GetLastError(), ERROR_FILE_TOO_LARGE);
    QVERIFY(data.isEmpty());
    QVERIFY(m.writeFile(QStringLiteral("C:\\Profile\\empty"), QByteArray()));
    // A zero-byte file reads under a cap of 0.
    QVERIFY(readMachineFile(QStringLiteral("C:\\Profile\\empty"), 0, &data));
    // A missing file in an existing folder gives ERROR_FILE_NOT_FOUND. A missing folder gives
    // ERROR_PATH_NOT_FOUND.
    QVERIFY(!readMachineFile(QStringLiteral("C:\\Profile\\missing"), 10, &data));
    QCOMPARE(GetLastError(), ERROR_FILE_NOT_FOUND);
    QVERIFY(!readMachineFile(QStringLiteral("C:\\Nowhere\\missing"), 10, &data));
    QCOMPARE(GetLastError(), ERROR_PATH_NOT_FOUND);
}

void TestMachineFiles::listingStopsAtItsBudget()
{
    TestMachine m;
    // Ten .lnk files plus other.txt make 11 entries.
    for (int i = 0; i < 10; ++i)
        QVERIFY(m.writeFile(QStringLiteral("C:\\Many\\f%1.lnk").arg(i)));
    QVERIFY(m.writeFile(QStringLiteral("C:\\Many\\other.txt")));
    QList<MachineEntry> entries;
    // With a budget of 4 the list holds 4 entries and the call fails with ERROR_MORE_DATA.
    QVERIFY(!listMachineFolder(QStringLiteral("C:\\Many"), 4, &entries));
    QCOMPARE(GetLastError(), ERROR_MORE_DATA);
    QCOMPARE(entries.size(), 4);
    // A budget of exactly 11 succeeds. The list is refilled rather than appended to (11, not 15),
    // and the folder path matches regardless of case.
    QVERIFY(listMachineFolder(QStringLiteral("c:\\MANY"), 11, &entries));
    QCOMPARE(entries.size(), 11);
    // The pattern also matches regardless of case, selecting the 10 .lnk files.
    QVERIFY(listMachineFolder(QStringLiteral("C:\\Many"), 100, &entries, QStringLiteral("*.LNK")));
    QCOMPARE(entries.size(), 10);
}

void TestMachineFiles::listingDescribesEntriesThemselves()
{
    TestMachine m;
    QTemporaryDir outside;
    QVERIFY(m.makeFolder(QStringLiteral("C:\\Dir\\sub")));
    QVERIFY(m.makeFolder(QStringLiteral("C:\\Real")));
    QVERIFY(plant(QStringLiteral("fifo"), TestMachine::host(QStringLiteral("C:\\Dir\\fifo")), outside.path()));
    // "out" is a host symlink to the outside folder. "Junction" is a symlink to the host folder of
    // C:\Real, inside the root, the form junctionsInsideTheRootAreRelative shows for a junction.
    QVERIFY(::symlink(QFile::encodeName(outside.path()).constData(),
                      QFile::encodeName(TestMachine::host(QStringLiteral("C:\\Dir\\out"))).constData()) == 0);
    QVERIFY(::symlink(QFile::encodeName(TestMachine::host(QStringLiteral("C:\\Real"))).constData(),
                      QFile::encodeName(TestMachine::host(QStringLiteral("C:\\Junction"))).constData()) == 0);
    QList<MachineEntry> entries;
    QVERIFY(listMachineFolder(QStringLiteral("C:\\Dir"), 10, &entries));
    QMap<QString, int> kinds;
    // Each entry is described by itself, not by where it leads, so "out" is a Link even though it
    // points at a folder.
    for (const MachineEntry &e : entries)
        kinds.insert(e.name, e.kind);
    QCOMPARE(kinds.value(QStringLiteral("sub")), int(MachineEntry::Folder));
    QCOMPARE(kinds.value(QStringLiteral("fifo")), int(MachineEntry::Other));
    QCOMPARE(kinds.value(QStringLiteral("out")), int(MachineEntry::Link));
    // A link off the machine is never listed; one on it is listed where it leads.
    QVERIFY(!listMachineFolder(QStringLiteral("C:\\Dir\\out"), 10, &entries));
    QCOMPARE(GetLastError(), ERROR_PATH_NOT_FOUND);
    QVERIFY(listMachineFolder(QStringLiteral("C:\\Junction"), 10, &entries));
    // A FIFO is not a folder, so listing it fails with ERROR_DIRECTORY.
    QVERIFY(!listMachineFolder(QStringLiteral("C:\\Dir\\fifo"), 10, &entries));
    QCOMPARE(GetLastError(), ERROR_DIRECTORY);
}

void TestMachineFiles::folderCalls()
{
    TestMachine m;
    QVERIFY(CreateDirectoryW(QStringLiteral("C:\\New")));
    // Creating it again gives ERROR_ALREADY_EXISTS. CreateDirectoryW makes no missing parents, so
    // the next call gives ERROR_PATH_NOT_FOUND.
    QVERIFY(!CreateDirectoryW(QStringLiteral("C:\\New")));
    QCOMPARE(GetLastError(), ERROR_ALREADY_EXISTS);
    QVERIFY(!CreateDirectoryW(QStringLiteral("C:\\Missing\\New")));
    QCOMPARE(GetLastError(), ERROR_PATH_NOT_FOUND);
    // A drive the machine does not have is never made.
    QVERIFY(!CreateDirectoryW(QStringLiteral("Z:\\")));
    QVERIFY(!CreateDirectoryW(QStringLiteral("Z:\\x")));
    QVERIFY(!createMachineFolder(QStringLiteral("Z:\\x\\y")));
    // Drives live under the root as drive_<letter> folders, and none was made for Z.
    QVERIFY(!QFileInfo::exists(m.root() + QStringLiteral("/drive_z")));
    // createMachineFolder makes every missing intermediate folder.
    QVERIFY(createMachineFolder(QStringLiteral("C:\\Deep\\er\\folder")));
    QVERIFY(isMachineFolder(QStringLiteral("C:\\Deep\\er\\folder")));
    QVERIFY(m.writeFile(QStringLiteral("C:\\Deep\\file")));
    // An existing file at the path gives ERROR_ALREADY_EXISTS.
    QVERIFY(!createMachineFolder(QStringLiteral("C:\\Deep\\file")));
    QCOMPARE(GetLastError(), ERROR_ALREADY_EXISTS);

    // Refused for a folder that is not empty and for a file; an empty folder goes.
    QVERIFY(!RemoveDirectoryW(QStringLiteral("C:\\Deep")));
    QCOMPARE(GetLastError(), ERROR_DIR_NOT_EMPTY);
    QVERIFY(!RemoveDirectoryW(QStringLiteral("C:\\Deep\\file")));
    QCOMPARE(GetLastError(), ERROR_DIRECTORY);
    QVERIFY(RemoveDirectoryW(QStringLiteral("C:\\Deep\\er\\folder")));
    QVERIFY(!m.exists(QStringLiteral("C:\\Deep\\er\\folder")));
    // A junction goes as the link; its target stays whole.
    QVERIFY(::symlink(QFile::encodeName(TestMachine::host(QStringLiteral("C:\\Windows"))).constData(),
                      QFile::encodeName(TestMachine::host(QStringLiteral("C:\\Deep\\win"))).constData()) == 0);
    // Snapshot of C:\Windows's host tree, compared after the link to it is removed.
    const QStringList windowsBefore = hostTreeSums(TestMachine::host(QStringLiteral("C:\\Windows")));
    QVERIFY(RemoveDirectoryW(QStringLiteral("C:\\Deep\\win")));
    QVERIFY(!m.exists(QStringLiteral("C:\\Deep\\win")));
    QCOMPARE(hostTreeSums(TestMachine::host(QStringLiteral("C:\\Windows"))), windowsBefore);
    // Deleting a file through DeleteFileW: a read-only file is refused, as on Windows.
    QVERIFY(SetFileAttributesW(QStringLiteral("C:\\Deep\\file"), FILE_ATTRIBUTE_READONLY));
    QVERIFY(!DeleteFileW(QStringLiteral("C:\\Deep\\file")));
    QCOMPARE(GetLastError(), ERROR_ACCESS_DENIED);
    QVERIFY(machineEntry(QStringLiteral("C:\\Deep\\file")).readOnly);
    QVERIFY(SetFileAttributesW(QStringLiteral("C:\\Deep\\file"), FILE_ATTRIBUTE_NORMAL));
    QVERIFY(DeleteFileW(QStringLiteral("C:\\Deep\\file")));
    QVERIFY(!DeleteFileW(QStringLiteral("C:\\Deep\\file")));
    QCOMPARE(GetLastError(), ERROR_FILE_NOT_FOUND);
    // The attribute call never follows a link.
    QTemporaryDir outside;
    QFile target(outside.filePath(QStringLiteral("t")));
    QVERIFY(target.open(QIODevice::WriteOnly));
    target.close();
    // The outside target's permissions are recorded. Setting attributes on a link to it is refused
    // and leaves them unchanged.
    const QFile::Permissions before = QFileInfo(target.fileName()).permissions();
    QVERIFY(::symlink(QFile::encodeName(target.fileName()).constData(),
                      QFile::encodeName(TestMachine::host(QStringLiteral("C:\\Deep\\ln"))).constData()) == 0);
    QVERIFY(!SetFileAttributesW(QStringLiteral("C:\\Deep\\ln"), FILE_ATTRIBUTE_READONLY));
    QCOMPARE(QFileInfo(target.fileName()).permissions(), before);
}

void TestMachineFiles::databasesOpenOnlyTheirOwnFile()
{
    TestMachine m;
    const QString places = QStringLiteral("C:\\Profile\\places.sqlite");
    QVERIFY(m.makeFolder(QStringLiteral("C:\\Profile")));
    {
        MachineDatabase db;
        // Without SQLITE_OPEN_CREATE a missing file gives ERROR_FILE_NOT_FOUND.
        QVERIFY(!db.open(places, SQLITE_OPEN_READWRITE));
        QCOMPARE(GetLastError(), ERROR_FILE_NOT_FOUND);
        QVERIFY(db.open(places, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE));
        QCOMPARE(sqlite3_exec(db.handle(), "CREATE TABLE t(x); INSERT INTO t VALUES(1);", nullptr, nullptr, nullptr),
                 SQLITE_OK);
    }
    // The scope above closed the database, so its file now starts with the SQLite header.
    QVERIFY(m.readFile(places).startsWith("SQLite format 3"));
    // A hard link elsewhere may be read, never written.
    QTemporaryDir outside;
    const QString other = outside.filePath(QStringLiteral("other.sqlite"));
    // The hard link outside shares the database's inode.
    QVERIFY(::link(QFile::encodeName(TestMachine::host(places)).constData(), QFile::encodeName(other).constData()) == 0);
    MachineDatabase db;
    // With a second name outside, opening for writing is refused with ERROR_ACCESS_DENIED, while a
    // read-only open still works.
    QVERIFY(!db.open(places, SQLITE_OPEN_READWRITE));
    QCOMPARE(GetLastError(), ERROR_ACCESS_DENIED);
    QVERIFY(db.open(places, SQLITE_OPEN_READONLY));
}

void TestMachineFiles::databaseSideFilesStayBeside()
{
    TestMachine m;
    QTemporaryDir outside;
    const QString places = QStringLiteral("C:\\Profile\\places.sqlite");
    QVERIFY(m.makeFolder(QStringLiteral("C:\\Profile")));
    {
        MachineDatabase db;
        QVERIFY(db.open(places, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE));
        // WAL mode makes the -wal file exist beside the database while the connection is open.
        QCOMPARE(sqlite3_exec(db.handle(), "PRAGMA journal_mode=WAL; CREATE TABLE t(x); INSERT INTO t VALUES(1);",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
        QVERIFY(m.exists(places + QStringLiteral("-wal")));
    }
    // A journal that is a link to a host file refuses the open: SQLite would write through it.
    QFile secret(outside.filePath(QStringLiteral("secret")));
    QVERIFY(secret.open(QIODevice::WriteOnly) && secret.write("host") == 4);
    secret.close();
    QVERIFY(::symlink(QFile::encodeName(secret.fileName()).constData(),
                      QFile::encodeName(TestMachine::host(places + QStringLiteral("-journal"))).constData()) == 0);
    MachineDatabase db;
    QVERIFY(!db.open(places, SQLITE_OPEN_READWRITE));
    QCOMPARE(GetLastError(), ERROR_ACCESS_DENIED);
    // The secret still holds "host", so the refused open wrote nothing through the link.
    QFile check(secret.fileName());
    QVERIFY(check.open(QIODevice::ReadOnly));
    QCOMPARE(check.readAll(), QByteArray("host"));
}

void TestMachineFiles::settingsGoThroughTheGate()
{
    TestMachine m;
    // Neither C:\Conf nor its New subfolder exists yet; the sync makes them.
    const QString ini = QStringLiteral("C:\\Conf\\New\\a.ini");
    {
        // No cap is given here. Each scope closes its instance before the file is checked or read
        // again.
        MachineSettings s(ini);
        QCOMPARE(s.status(), QSettings::NoError);
        s->setValue(QStringLiteral("Section/key"), QStringLiteral("value"));
        QVERIFY(s.sync());
    }
    QVERIFY(m.readFile(ini).contains("key=value"));
    {
        MachineSettings s(ini);
        QCOMPARE(s->value(QStringLiteral("Section/key")).toString(), QStringLiteral("value"));
        QCOMPARE(s->childGroups(), QStringList{QStringLiteral("Section")});
    }
    // A write that fails is reported.
    QVERIFY(SetFileAttributesW(ini, FILE_ATTRIBUTE_READONLY));
    MachineSettings s(ini);
    s->setValue(QStringLiteral("Section/key"), QStringLiteral("other"));
    QVERIFY(!s.sync());
    QCOMPARE(s.status(), QSettings::AccessError);
    QCOMPARE(s.lastError(), ERROR_ACCESS_DENIED);
    QVERIFY(m.readFile(ini).contains("key=value"));
}

void TestMachineFiles::treesCopyOnTheMachine()
{
    TestMachine m;
    QTemporaryDir outside;
    QVERIFY(m.writeFile(QStringLiteral("C:\\Src\\a.txt"), "a"));
    QVERIFY(m.writeFile(QStringLiteral("C:\\Src\\sub\\b.txt"), "b"));
    QStringList seen;
    // The callback gets each copied entry's relative path with '/' separators, folders included.
    // The list is sorted because no order is checked. The missing parent D:\New is made.
    QVERIFY(copyMachineTree(QStringLiteral("C:\\Src"), QStringLiteral("D:\\New\\Dst"), false,
                            [&seen](const QString &rel, bool) { seen << rel; }));
    seen.sort();
    QCOMPARE(seen, QStringList({QStringLiteral("a.txt"), QStringLiteral("sub"), QStringLiteral("sub/b.txt")}));
    QCOMPARE(m.readFile(QStringLiteral("D:\\New\\Dst\\sub\\b.txt")), QByteArray("b"));
    QVERIFY(copyMachineFolderAttributes(QStringLiteral("C:\\Src"), QStringLiteral("D:\\New\\Dst")));

    // The own subfolder counts as inside, and the match ignores case.
    QVERIFY(isSameOrInsideMachineFolder(QStringLiteral("C:\\Src\\sub"), QStringLiteral("c:\\src")));
    QVERIFY(!isSameOrInsideMachineFolder(QStringLiteral("D:\\New"), QStringLiteral("C:\\Src")));
    // A destination inside the source is refused with ERROR_INVALID_PARAMETER before anything is
    // made.
    QVERIFY(!copyMachineTree(QStringLiteral("C:\\Src"), QStringLiteral("C:\\Src\\sub\\in"), false));
    QCOMPARE(GetLastError(), ERROR_INVALID_PARAMETER);
    QVERIFY(!m.exists(QStringLiteral("C:\\Src\\sub\\in")));
    // A link as either end is refused; one off the machine is never reached.
    QVERIFY(::symlink(QFile::encodeName(outside.path()).constData(),
                      QFile::encodeName(TestMachine::host(QStringLiteral("C:\\Out"))).constData()) == 0);
    // C:\Out is a symlink leading out of the root, so either end of a copy through it is refused.
    QVERIFY(!copyMachineTree(QStringLiteral("C:\\Src"), QStringLiteral("C:\\Out"), true));
    QVERIFY(!copyMachineTree(QStringLiteral("C:\\Out"), QStringLiteral("C:\\Copy"), true));
    // A path through an off-machine link fails with ERROR_PATH_NOT_FOUND.
    QVERIFY(!isSameOrInsideMachineFolder(QStringLiteral("C:\\Out\\x"), QStringLiteral("C:\\Out")));
    QCOMPARE(GetLastError(), ERROR_PATH_NOT_FOUND);
    // The outside folder stays empty, so nothing was copied through the link.
    QVERIFY(QDir(outside.path()).isEmpty());

    // Where a path really leads, as a Windows path.
    QVERIFY(m.makeFolder(QStringLiteral("D:\\Real\\Cookies")));
    QVERIFY(m.makeFolder(QStringLiteral("C:\\J")));
    QVERIFY(setMountPoint(QStringLiteral("C:\\J"), QStringLiteral("D:\\Real")));
    // The path resolves through the junction C:\J and takes the stored case for existing parts
    // ("Cookies"). The trailing part that does not exist ("new") is kept as given.
    QCOMPARE(finalMachinePath(QStringLiteral("c:\\j\\COOKIES\\new")), QStringLiteral("D:\\Real\\Cookies\\new"));
    QCOMPARE(finalMachinePath(QStringLiteral("C:\\Src")), QStringLiteral("C:\\Src"));
    // A path through an off-machine link gives an empty string and ERROR_PATH_NOT_FOUND.
    QVERIFY(finalMachinePath(QStringLiteral("C:\\Out\\x")).isEmpty());
    QCOMPARE(GetLastError(), ERROR_PATH_NOT_FOUND);
}

// A junction the platform makes inside the root holds a relative text: a root copied elsewhere
// keeps its junctions leading into itself, and a tree copy keeps them leading where they did.
void TestMachineFiles::junctionsInsideTheRootAreRelative()
{
    TestMachine m;
    QVERIFY(m.writeFile(QStringLiteral("D:\\Data\\Cookies"), "old root"));
    QVERIFY(m.makeFolder(QStringLiteral("C:\\Users\\User\\Link")));
    QVERIFY(setMountPoint(QStringLiteral("C:\\Users\\User\\Link"), QStringLiteral("D:\\Data")));
    // The host link for C:\Users\User\Link sits at drive_c/Users/User/Link under the root.
    const QString text = QFile::symLinkTarget(m.root() + QStringLiteral("/drive_c/Users/User/Link"));
    QVERIFY(!text.isEmpty());
    char buffer[4096];
    // readlink returns the raw text without a terminator, so only buffer[0] is read. A first
    // character other than '/' means the text is relative.
    const ssize_t n = ::readlink(QFile::encodeName(m.root() + QStringLiteral("/drive_c/Users/User/Link")).constData(),
                                 buffer, sizeof buffer);
    QVERIFY(n > 0 && buffer[0] != '/');
    QCOMPARE(mountPointTarget(QStringLiteral("C:\\Users\\User\\Link")), QStringLiteral("\\??\\D:\\Data"));

    // A tree copy keeps it leading to D:\Data.
    QVERIFY(copyMachineTree(QStringLiteral("C:\\Users\\User"), QStringLiteral("C:\\Copy\\Deeper"), false));
    QCOMPARE(mountPointTarget(QStringLiteral("C:\\Copy\\Deeper\\Link")), QStringLiteral("\\??\\D:\\Data"));
    QByteArray data;
    QVERIFY(readMachineFile(QStringLiteral("C:\\Copy\\Deeper\\Link\\Cookies"), 100, &data));
    QCOMPARE(data, QByteArray("old root"));

    // The whole root copied: its junction leads into the copy, never back to the old root.
    QTemporaryDir copyDir;
    const QString copy = copyDir.path() + QStringLiteral("/machine");
    // cp -a copies links as links, so the copied root holds the same relative text.
    QCOMPARE(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), m.root(), copy}), 0);
    const QString oldRoot = SystemRoot::path();
    // setPath moves the platform onto the copy, so the write through the junction lands in the
    // copy's drive_d.
    SystemRoot::setPath(copy);
    QVERIFY(writeMachineFile(QStringLiteral("C:\\Users\\User\\Link\\Cookies"), "new root"));
    QCOMPARE(mountPointTarget(QStringLiteral("C:\\Users\\User\\Link")), QStringLiteral("\\??\\D:\\Data"));
    // The old root is restored before its file is read through m, and that file is unchanged.
    SystemRoot::setPath(oldRoot);
    QCOMPARE(m.readFile(QStringLiteral("D:\\Data\\Cookies")), QByteArray("old root"));
    QFile copied(copy + QStringLiteral("/drive_d/Data/Cookies"));
    QVERIFY(copied.open(QIODevice::ReadOnly));
    QCOMPARE(copied.readAll(), QByteArray("new root"));

    // A link written absolute (by an older version) still reads.
    QVERIFY(m.makeFolder(QStringLiteral("C:\\Old")));
    // A link whose text is an absolute host path into drive_d.
    QVERIFY(::symlink(QFile::encodeName(m.root() + QStringLiteral("/drive_d/Data")).constData(),
                      QFile::encodeName(m.root() + QStringLiteral("/drive_c/Old/j")).constData()) == 0);
    QCOMPARE(mountPointTarget(QStringLiteral("C:\\Old\\j")), QStringLiteral("\\??\\D:\\Data"));
}

// The root's own files (the registry store, the journal, the junction records): a link or a
// FIFO put in their place is never followed nor waited on.
void TestMachineFiles::rootFilesAreNeverFollowed_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("kind");
    QTest::newRow("registry store as a link") << "registry.db" << "link";
    QTest::newRow("registry store as a fifo") << "registry.db" << "fifo";
    QTest::newRow("journal as a link") << "journal.log" << "link";
    QTest::newRow("journal as a fifo") << "journal.log" << "fifo";
    QTest::newRow("junction records as a link") << ".reparse" << "link";
}

void TestMachineFiles::rootFilesAreNeverFollowed()
{
    QFETCH(QString, file);
    QFETCH(QString, kind);
    TestMachine m;
    QTemporaryDir outsideDir;
    const QString outside = outsideDir.path();
    QVERIFY(m.makeFolder(QStringLiteral("C:\\j")));
    QVERIFY(m.makeFolder(QStringLiteral("C:\\target")));
    // Releases the registry store so its file can be removed and replaced.
    Registry::closeStore();
    const QString at = m.root() + QLatin1Char('/') + file;
    const QString hostTarget = outside + QLatin1Char('/') + file;
    // The link target matches each root file: a folder for .reparse, a copy of the real file if
    // one exists, otherwise a 4-byte file holding "host".
    if (file == QLatin1String(".reparse")) {
        QVERIFY(QDir().mkpath(hostTarget));
    } else if (QFileInfo::exists(at)) {
        QVERIFY(QFile::copy(at, hostTarget));
    } else {
        QFile f(hostTarget);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("host") == 4);
    }
    // Both removals run so the entry goes whether it is a folder or a file. Its side files go too,
    // so only the planted entry stands in its place.
    QDir(at).removeRecursively();
    QFile::remove(at);
    for (const char *side : {"-wal", "-shm", "-checked"})
        QFile::remove(at + QLatin1String(side));
    if (kind == QLatin1String("fifo"))
        QVERIFY(::mkfifo(QFile::encodeName(at).constData(), 0666) == 0);
    else
        QVERIFY(::symlink(QFile::encodeName(hostTarget).constData(), QFile::encodeName(at).constData()) == 0);
    // Snapshot taken after planting, so any later change outside comes from the calls below.
    const QStringList before = hostTreeSums(outside);

    // Each ends at once (a wait would run into the test's time limit) and writes nothing outside.
    LONG error = ERROR_SUCCESS;
    // Registry read and write, journal write and read, and mount-point set, read and delete each
    // touch one of the root files. Their results are ignored except the registry error.
    Registry::value(QStringLiteral("HKEY_CURRENT_USER\\Software"), QStringLiteral("x"), Registry::DefaultView, &error);
    Registry::setValue(QStringLiteral("HKEY_CURRENT_USER\\Software\\Fw"), QStringLiteral("x"), 1);
    // The read must fail, but not as ERROR_FILE_NOT_FOUND, so the planted store was not taken for
    // a missing one.
    if (file == QLatin1String("registry.db"))
        QVERIFY(error != ERROR_SUCCESS && error != LONG(ERROR_FILE_NOT_FOUND));
    SystemRoot::journal(QStringLiteral("Test"), {QStringLiteral("line")});
    SystemRoot::journalLines();
    setMountPoint(QStringLiteral("C:\\j"), QStringLiteral("C:\\target"));
    mountPointTarget(QStringLiteral("C:\\j"));
    QCOMPARE(hostTreeSums(outside), before);
    deleteMountPoint(QStringLiteral("C:\\j"));
    // Closing the store again, then comparing, shows that nothing is written outside on close
    // either.
    Registry::closeStore();
    QCOMPARE(hostTreeSums(outside), before);
}

QTEST_GUILESS_MAIN(TestMachineFiles)
#include "tst_machinefiles.moc"
