/*
 * Tests the emulated Windows machine kept under a host folder and described by machine.ini,
 * reached through SystemRoot's static functions. They cover how the root folder is chosen from the
 * environment, what each profile puts in the environment and on drives C and D, and refusing an
 * unknown profile or a lock file that names another file. They also cover recreating a machine,
 * seeing machine values across writers, fault flags, the tab-separated journal from threads and
 * processes, and the TestMachine fixture. Each test that changes an environment variable calls
 * SystemRoot::reset() afterwards, so the next use resolves the root again.
 */
#include "tests/support/fixture.h"

#include "platform/registry.h"
#include "platform/systemroot.h"
#include "platform/winpath.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QElapsedTimer>
#include <QSettings>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <unistd.h>

#include <vector>

using namespace platform;

// QtTest runs these private slots in the order they are declared, and each slot ending in _data
// supplies the rows for the slot of the same name without it.
class TestSystemRoot : public QObject {
    Q_OBJECT

private slots:
    void defaultRootFromEnvironment();
    void profiles_data();
    void profiles();
    void unknownProfile();
    void makerNeverWritesThroughTheLockFile_data();
    void makerNeverWritesThroughTheLockFile();
    void recreateKeepsFaultsAndDropsOldLayout();
    void machineValuesSeenAcrossWriters();
    void faults();
    void journalFields();
    void journalFromThreadsAndProcesses();
    void fixtureImportsRegistryAndRestores();
};

// Checks the three ways the root is chosen: FIXWRIGHT_SYSROOT as given, then
// $XDG_DATA_HOME/fixwright/sysroot, then $HOME/.local/share/fixwright/sysroot when XDG_DATA_HOME
// is relative. With dir at /tmp/x and XDG_DATA_HOME=data, the last case expects
// /tmp/x/home/.local/share/fixwright/sysroot. The variables are put back at the end.
void TestSystemRoot::defaultRootFromEnvironment()
{
    QTemporaryDir dir;
    const QByteArray old = qgetenv("FIXWRIGHT_SYSROOT");
    qputenv("FIXWRIGHT_SYSROOT", QFile::encodeName(dir.path() + QStringLiteral("/machine")));
    // Drops the resolved root so that the next call reads FIXWRIGHT_SYSROOT again; without it the
    // path from an earlier test would be kept.
    SystemRoot::reset();
    // The first use makes the default machine.
    QCOMPARE(SystemRoot::path(), dir.path() + QStringLiteral("/machine"));
    QVERIFY(QFileInfo::exists(dir.path() + QStringLiteral("/machine/machine.ini")));
    QCOMPARE(SystemRoot::machineValue(QStringLiteral("Machine/Profile")).toString(), QStringLiteral("win7x64"));
    QCOMPARE(SystemRoot::userName(), QStringLiteral("User"));
    // The default machine is the 64-bit win7x64 profile, so the process is expected to report
    // itself as WOW64.
    QVERIFY(SystemRoot::isWow64Process());

    // Without it: $XDG_DATA_HOME/fixwright/sysroot.
    qunsetenv("FIXWRIGHT_SYSROOT");
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path() + QStringLiteral("/data")));
    SystemRoot::reset();
    QCOMPARE(SystemRoot::path(), dir.path() + QStringLiteral("/data/fixwright/sysroot"));
    QVERIFY(QFileInfo(dir.path() + QStringLiteral("/data/fixwright/sysroot/drive_c/Windows")).isDir());
    // A relative XDG_DATA_HOME is not valid: ~/.local/share as when it is unset, never a root
    // that moves with the working folder (whose links would hold relative paths).
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(dir.path() + QStringLiteral("/home")));
    qputenv("XDG_DATA_HOME", "data");
    SystemRoot::reset();
    QCOMPARE(SystemRoot::environmentPath(), dir.path() + QStringLiteral("/home/.local/share/fixwright/sysroot"));
    qputenv("HOME", oldHome);
    qputenv("XDG_DATA_HOME", oldData);
    qputenv("FIXWRIGHT_SYSROOT", old);
    SystemRoot::reset();
}

// One row per profile. An empty string means the machine holds no such variable: toString() on the
// invalid value gives an empty string. On the 64-bit profiles both ProgramFiles and
// ProgramFiles(x86) give the (x86) folder.
void TestSystemRoot::profiles_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("appData");
    QTest::addColumn<QString>("localAppData");
    QTest::addColumn<QString>("programFiles");
    QTest::addColumn<QString>("programFilesX86");
    QTest::addColumn<QString>("allUsers");
    QTest::newRow("xp32") << "xp32" << "C:\\Documents and Settings\\User\\Application Data" << ""
                          << "C:\\Program Files" << "" << "C:\\Documents and Settings\\All Users";
    QTest::newRow("win7x86") << "win7x86" << "C:\\Users\\User\\AppData\\Roaming" << "C:\\Users\\User\\AppData\\Local"
                             << "C:\\Program Files" << "" << "C:\\ProgramData";
    QTest::newRow("win7x64") << "win7x64" << "C:\\Users\\User\\AppData\\Roaming" << "C:\\Users\\User\\AppData\\Local"
                             << "C:\\Program Files (x86)" << "C:\\Program Files (x86)" << "C:\\ProgramData";
    QTest::newRow("win8x64") << "win8x64" << "C:\\Users\\User\\AppData\\Roaming" << "C:\\Users\\User\\AppData\\Local"
                             << "C:\\Program Files (x86)" << "C:\\Program Files (x86)" << "C:\\ProgramData";
    QTest::newRow("win2008r2") << "win2008r2" << "C:\\Users\\User\\AppData\\Roaming" << "C:\\Users\\User\\AppData\\Local"
                               << "C:\\Program Files (x86)" << "C:\\Program Files (x86)" << "C:\\ProgramData";
}

void TestSystemRoot::profiles()
{
    QFETCH(QString, profile);
    QFETCH(QString, appData);
    QFETCH(QString, localAppData);
    QFETCH(QString, programFiles);
    QFETCH(QString, programFilesX86);
    QFETCH(QString, allUsers);
    // TestMachine makes a fresh machine with this profile and points SystemRoot at it for the
    // length of the test.
    TestMachine m(profile);
    QVERIFY(m.isValid());
    // Reads Environment/<name> from machine.ini; a missing key gives an invalid value, which is
    // what the xp32 row relies on for LOCALAPPDATA.
    auto env = [](const char *name) {
        return SystemRoot::machineValue(QStringLiteral("Environment/") + QLatin1String(name)).toString();
    };
    QCOMPARE(env("APPDATA"), appData);
    QCOMPARE(env("LOCALAPPDATA"), localAppData);
    QCOMPARE(env("ProgramFiles"), programFiles);
    QCOMPARE(env("ProgramFiles(x86)"), programFilesX86);
    QCOMPARE(env("ALLUSERSPROFILE"), allUsers);
    QCOMPARE(env("USERNAME"), SystemRoot::userName());
    // The folders the environment names exist on drive C, and drive D exists.
    for (const QString &w : {appData, programFiles, allUsers, env("TEMP"), env("SystemRoot")})
        QVERIFY2(QFileInfo(toHost(w)).isDir(), qPrintable(w));
    QVERIFY(QFileInfo(toHost(QStringLiteral("D:\\"))).isDir());
    // System programs that the product starts by their full path are there.
    QVERIFY(QFileInfo(toHost(env("SystemRoot") + QStringLiteral("\\System32\\netsh.exe"))).isFile());
    // Exactly two drives, C before D.
    QCOMPARE(SystemRoot::drives(), QList<QChar>({QLatin1Char('C'), QLatin1Char('D')}));
    // One folder per name: no "System32" beside "system32".
    const QStringList windows = QDir(toHost(env("SystemRoot"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Holds lower-cased names; any two entries that differ only in case would trip the check on
    // the second one.
    QSet<QString> folded;
    for (const QString &n : windows) {
        QVERIFY2(!folded.contains(n.toLower()), qPrintable(n));
        folded.insert(n.toLower());
    }
    QCOMPARE(SystemRoot::userSid().startsWith(QLatin1String("S-1-5-21-")), true);
    // Key lookup ignores case: "machine/PROFILE" reads the Machine/Profile key.
    QCOMPARE(SystemRoot::machineValue(QStringLiteral("machine/PROFILE")).toString(), profile);
}

// create() fails on an unknown profile name and writes no machine.ini; profiles() gives the five
// known names in the same order as the profiles_data rows.
void TestSystemRoot::unknownProfile()
{
    QTemporaryDir dir;
    QVERIFY(!SystemRoot::create(dir.path(), QStringLiteral("win95")));
    QVERIFY(!QFileInfo::exists(dir.path() + QStringLiteral("/machine.ini")));
    QCOMPARE(SystemRoot::profiles(), QStringList({QStringLiteral("xp32"), QStringLiteral("win7x86"),
                                                  QStringLiteral("win7x64"), QStringLiteral("win8x64"),
                                                  QStringLiteral("win2008r2")}));
}

// Two ways of putting someone else's file behind the lock name: a symbolic link and a hard link.
void TestSystemRoot::makerNeverWritesThroughTheLockFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("link") << "link";
    QTest::newRow("hard link") << "hard link";
}

void TestSystemRoot::makerNeverWritesThroughTheLockFile()
{
    // A maker notes in .machine.lock what it makes: another file behind that name (a link, a
    // second name of someone's file) is never cut or written, and no machine is made.
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString root = dir.path() + QStringLiteral("/m");
    const QString notes = dir.path() + QStringLiteral("/notes.txt");
    const QByteArray text("Someone else's notes.");
    {
        QFile f(notes);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(text), qint64(text.size()));
    }
    QVERIFY(QDir().mkpath(root));
    const QByteArray lock = QFile::encodeName(root + QStringLiteral("/.machine.lock"));
    // The symlink makes .machine.lock point at notes.txt; the hard link gives notes.txt a second
    // name, so both names share one content.
    if (kind == QLatin1String("link"))
        QVERIFY(::symlink(QFile::encodeName(notes).constData(), lock.constData()) == 0);
    else
        QVERIFY(::link(QFile::encodeName(notes).constData(), lock.constData()) == 0);
    // In both cases create() must give up and isMade() stay false, and the notes must still read
    // back byte for byte.
    QVERIFY(!SystemRoot::create(root, QStringLiteral("win7x64")));
    QVERIFY(!SystemRoot::isMade(root));
    QFile f(notes);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), text);
}

// Recreating over an existing root with another profile keeps faults and values set by hand, but
// rebuilds what the profile decides. Switching win7x64 to xp32 gives Windows/Major 5, drops
// LOCALAPPDATA and ends WOW64.
void TestSystemRoot::recreateKeepsFaultsAndDropsOldLayout()
{
    TestMachine m(QStringLiteral("win7x64"));
    m.setFault(QStringLiteral("Anything"));
    m.setValue(QStringLiteral("Test/Kept"), 7);
    QVERIFY(SystemRoot::create(m.root(), QStringLiteral("xp32")));
    QVERIFY(SystemRoot::fault(QStringLiteral("Anything")));
    QCOMPARE(SystemRoot::machineValue(QStringLiteral("Test/Kept")).toInt(), 7);
    QCOMPARE(SystemRoot::machineValue(QStringLiteral("Windows/Major")).toInt(), 5);
    // Vista-only variables do not survive a switch to XP.
    QVERIFY(!SystemRoot::machineValue(QStringLiteral("Environment/LOCALAPPDATA")).isValid());
    QVERIFY(!SystemRoot::isWow64Process());
}

// Writes from SystemRoot itself must read back at once; a write by a separate QSettings on the
// same file must be seen within a second.
void TestSystemRoot::machineValuesSeenAcrossWriters()
{
    TestMachine m;
    // Two quick edits of the same size: the second must not be missed.
    for (int i = 0; i < 20; ++i) {
        // i % 10 keeps every value a single digit, so the file keeps the same length from one
        // write to the next, and 20 rounds wrap from 9 back to 0.
        SystemRoot::setMachineValue(QStringLiteral("Test/N"), i % 10);
        QCOMPARE(SystemRoot::machineValue(QStringLiteral("Test/N")).toInt(), i % 10);
    }
    // An edit by another writer (a test arranging a running program) is picked up, after at
    // most outsideChangeDelayMs.
    {
        // The QSettings lives in its own block, so its destructor writes the file before the
        // polling starts.
        QSettings other(m.root() + QStringLiteral("/machine.ini"), QSettings::IniFormat);
        other.setValue(QStringLiteral("User/Name"), QStringLiteral("Other"));
    }
    QElapsedTimer edited;
    edited.start();
    // Polls every 100 microseconds (usleep takes microseconds), for at most one second.
    while (SystemRoot::userName() != QLatin1String("Other") && edited.elapsed() < 1000)
        QThread::usleep(100);
    QCOMPARE(SystemRoot::userName(), QStringLiteral("Other"));
    // Once the key is removed the built-in user name comes back, and a missing key yields the
    // default passed in, here 3.
    SystemRoot::removeMachineValue(QStringLiteral("User/Name"));
    QCOMPARE(SystemRoot::userName(), QStringLiteral("User"));      // the built-in default
    QCOMPARE(SystemRoot::machineValue(QStringLiteral("No/Such"), 3).toInt(), 3);
}

// A fault is off until set, is found whatever the case of its name, and is off again when set to
// false. A string "false" written by hand under the group name "faults" also reads as off.
void TestSystemRoot::faults()
{
    TestMachine m;
    QVERIFY(!SystemRoot::fault(QStringLiteral("GetVersionEx")));
    m.setFault(QStringLiteral("GetVersionEx"));
    QVERIFY(SystemRoot::fault(QStringLiteral("GetVersionEx")));
    QVERIFY(SystemRoot::fault(QStringLiteral("getversionex")));   // hand-written files vary in case
    m.setFault(QStringLiteral("GetVersionEx"), false);
    QVERIFY(!SystemRoot::fault(QStringLiteral("GetVersionEx")));
    m.setValue(QStringLiteral("faults/Other"), QStringLiteral("false"));
    QVERIFY(!SystemRoot::fault(QStringLiteral("Other")));
}

// Each journal() call adds one line: the name, then the arguments, all joined by tabs. Tabs and
// newlines inside an argument become spaces ("x\ty\nz" gives "x y z"), an empty argument leaves a
// trailing tab, and no arguments leave the bare name. The fixture reads back the same lines.
void TestSystemRoot::journalFields()
{
    TestMachine m;
    QVERIFY(SystemRoot::journalLines().isEmpty());
    SystemRoot::journal(QStringLiteral("ShellExecute"), {QStringLiteral("open"), QStringLiteral("C:\\temp\\a b"),
                                                         QStringLiteral("x\ty\nz"), QString()});
    SystemRoot::journal(QStringLiteral("Bare"), {});
    QCOMPARE(SystemRoot::journalLines(),
             QStringList({QStringLiteral("ShellExecute\topen\tC:\\temp\\a b\tx y z\t"), QStringLiteral("Bare")}));
    QCOMPARE(m.journal(), SystemRoot::journalLines());
}

// Three helper processes and three threads each write 200 lines at the same time. The
// 3000-character padding makes each line long, so two writes mixed together would show up as a
// line with the wrong field count or padding.
void TestSystemRoot::journalFromThreadsAndProcesses()
{
    TestMachine m;
    const int perWriter = 200;
    std::vector<QProcess *> procs;
    for (int p = 0; p < 3; ++p) {
        // Each process is parented to the test object, but is still deleted by hand once it has
        // finished.
        auto *proc = new QProcess(this);
        proc->start(QStringLiteral(FW_JOURNAL_WRITER), {QStringLiteral("proc%1").arg(p), QString::number(perWriter)});
        procs.push_back(proc);
    }
    std::vector<QThread *> threads;
    const QString padding(3000, QLatin1Char('p'));
    for (int t = 0; t < 3; ++t) {
        // t and padding are captured by value, because each thread outlives this loop iteration;
        // perWriter is a constant and needs no capture.
        threads.push_back(QThread::create([t, padding] {
            for (int i = 0; i < perWriter; ++i)
                SystemRoot::journal(QStringLiteral("write"), {QStringLiteral("thread%1").arg(t), QString::number(i), padding});
        }));
        threads.back()->start();
    }
    for (QThread *t : threads) {
        QVERIFY(t->wait(30000));
        delete t;
    }
    for (QProcess *p : procs) {
        QVERIFY(p->waitForFinished(30000));
        QCOMPARE(p->exitCode(), 0);
        delete p;
    }
    // Every line whole, each writer's lines in its own order.
    const QStringList lines = SystemRoot::journalLines();
    // 6 writers times 200 lines gives 1200 lines, none lost and none split.
    QCOMPARE(lines.size(), 6 * perWriter);
    // Maps each writer's name to the index expected next. value() gives 0 for a writer not yet
    // seen, so each writer's first line must be number 0.
    QHash<QString, int> next;
    for (const QString &l : lines) {
        const QStringList f = l.split(QLatin1Char('\t'));
        QCOMPARE(f.size(), 4);
        QCOMPARE(f.at(0), QStringLiteral("write"));
        QCOMPARE(f.at(3), padding);
        QCOMPARE(f.at(2).toInt(), next.value(f.at(1)));
        next[f.at(1)] = f.at(2).toInt() + 1;
    }
    // All six writers appear: proc0 to proc2 and thread0 to thread2.
    QCOMPARE(next.size(), 6);
}

// While the TestMachine lives, the working folder is its workDir and FIXWRIGHT_SYSROOT names its
// root. .reg text is imported with value names matched regardless of case, malformed data is
// refused with an error message, and file paths ignore case. When it goes out of scope, the folder
// and the variable are restored and the root is removed.
void TestSystemRoot::fixtureImportsRegistryAndRestores()
{
    const QByteArray envBefore = qgetenv("FIXWRIGHT_SYSROOT");
    const QString cwdBefore = QDir::currentPath();
    QString root;
    {
        TestMachine m(QStringLiteral("win7x86"));
        root = m.root();
        QCOMPARE(QDir::currentPath(), m.workDir());
        QCOMPARE(qgetenv("FIXWRIGHT_SYSROOT"), QFile::encodeName(m.root()));
        QVERIFY2(m.importReg(QStringLiteral("[HKEY_CURRENT_USER\\Software\\Fixture]\n\"Name\"=\"Value\"\n")),
                 qPrintable(m.lastError()));
        QCOMPARE(Registry::value(QStringLiteral("HKEY_CURRENT_USER\\Software\\Fixture"), QStringLiteral("name")).toString(),
                 QStringLiteral("Value"));
        QVERIFY(!m.importReg(QStringLiteral("[HKEY_CURRENT_USER\\Software\\Bad]\n\"Name\"=garbage\n")));
        QVERIFY(!m.lastError().isEmpty());
        QVERIFY(m.writeFile(QStringLiteral("C:\\Tools\\a.txt"), "abc"));
        QVERIFY(m.exists(QStringLiteral("c:\\tools\\A.TXT")));
        QCOMPARE(m.readFile(QStringLiteral("C:\\Tools\\a.txt")), QByteArray("abc"));
    }
    QCOMPARE(QDir::currentPath(), cwdBefore);
    QCOMPARE(qgetenv("FIXWRIGHT_SYSROOT"), envBefore);
    QVERIFY(!QFileInfo::exists(root));
}

// Builds a QCoreApplication with no GUI and runs the slots; the .moc include that follows is
// needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestSystemRoot)
#include "tst_systemroot.moc"
