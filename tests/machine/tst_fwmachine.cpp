// The fwmachine tool: a machine made from the command line, and the refusals that leave nothing
// behind.

#include "tests/support/fixture.h"

#include "platform/registry.h"
#include "platform/systemroot.h"
#include "platform/winpath.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace {

struct Run {
    int code = -1;
    QString out;
    QString err;
};

Run runTool(const QStringList &args, const QString &tool = QStringLiteral("fwmachine"),
            const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(qEnvironmentVariable("FW_BIN_DIR") + QLatin1Char('/') + tool, args);
    Run r;
    if (!p.waitForFinished(60000))
        return r;
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace

class TestFwmachine : public QObject
{
    Q_OBJECT

private slots:
    void makesChosenMachine();
    void refuses_data();
    void refuses();
    void defaultRootOnFirstUse();
    void unfinishedDefaultRootMovesAside();
    void unfinishedChosenRootIsLeftAlone();
    void deadMakersRoot_data();
    void deadMakersRoot();
    void processesStartingTogetherOnANewRoot();
    void permissionsOfMadeRoots_data();
    void permissionsOfMadeRoots();
    void abandonedSideFoldersGo();
};

void TestFwmachine::makesChosenMachine()
{
    QTemporaryDir dir;
    const QString root = dir.path() + "/xp";
    const Run r = runTool({"new", root, "--profile", "xp32", "--browsers", "firefox,chrome", "--clean"});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    // Points this process at the made root, so the machine value, the host paths and the registry
    // read below all look inside it.
    platform::SystemRoot::setPath(root);
    QCOMPARE(platform::SystemRoot::machineValue("Machine/Profile").toString(), QStringLiteral("xp32"));
    QVERIFY(QFileInfo::exists(platform::toHost("C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe")));
    QVERIFY(QFileInfo::exists(platform::toHost("C:\\Program Files\\Mozilla Firefox\\firefox.exe")));
    // Internet Explorer was not in the browsers list, so its program must be missing even on the
    // XP profile.
    QVERIFY(!QFileInfo::exists(platform::toHost("C:\\Program Files\\Internet Explorer\\iexplore.exe")));
    // XP keeps its profiles under "Local Settings" and "Application Data".
    QVERIFY(QFileInfo::exists(platform::toHost(
        "C:\\Documents and Settings\\User\\Local Settings\\Application Data\\Google\\Chrome\\User Data\\Local State")));
    QVERIFY(QFileInfo::exists(platform::toHost(
        "C:\\Documents and Settings\\User\\Application Data\\Mozilla\\Firefox\\profiles.ini")));
    // Clean: the proxy is off.
    QCOMPARE(platform::Registry::value("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\"
                                       "Internet Settings", "ProxyEnable").toUInt(), 0u);
    // Closes the registry store and clears the chosen root before `dir` is destroyed and deletes
    // the folder, so later test functions start with no root set.
    platform::Registry::closeStore();
    platform::SystemRoot::reset();
}

// Each row gives the options added after `new <root>`, whether the folder already holds a file,
// and text that stderr must contain. In "no value" the option comes last with nothing after it.
// "occupied folder" adds no options, so the leftover file is the only reason for the refusal.
void TestFwmachine::refuses_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("occupied");
    QTest::addColumn<QString>("message");
    QTest::newRow("profile") << QStringList{"--profile", "win95"} << false << "unknown profile";
    QTest::newRow("browser") << QStringList{"--browsers", "ie,opera"} << false << "unknown browser";
    QTest::newRow("no value") << QStringList{"--browsers"} << false << "needs a value";
    QTest::newRow("option") << QStringList{"--dirty"} << false << "unknown option";
    QTest::newRow("firefox") << QStringList{"--firefox", "old"} << false << "--firefox takes";
    QTest::newRow("occupied folder") << QStringList() << true << "not an empty folder";
}

void TestFwmachine::refuses()
{
    QFETCH(QStringList, options);
    QFETCH(bool, occupied);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString root = dir.path() + "/m";
    if (occupied) {
        QVERIFY(QDir().mkpath(root));
        // The file is created empty and closed when `keep` leaves scope at the end of the block,
        // before the tool runs.
        QFile keep(root + "/notes.txt");
        QVERIFY(keep.open(QIODevice::WriteOnly));
    }
    const Run r = runTool(QStringList{"new", root} + options);
    // The exit code must be exactly 1, not just nonzero, so a crash or timeout (code -1 from
    // runTool) does not count as a refusal.
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    // The folder must hold exactly what it held before: nothing (an absent folder also lists as
    // empty), or only notes.txt. Hidden entries are listed too, so a leftover dot file such as a
    // marker or lock would fail the check.
    QCOMPARE(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             occupied ? QStringList{"notes.txt"} : QStringList());
}

// Without FIXWRIGHT_SYSROOT the first tool to run makes the default root with the browsers and
// their damage, in one piece; later runs use it as it is.
void TestFwmachine::defaultRootOnFirstUse()
{
    // XDG_DATA_HOME points at a temporary folder, so the default root lands at
    // `<data>/fixwright/sysroot` and is removed afterwards. The first tool run here is fwreg, not
    // fwmachine.
    QTemporaryDir data;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("FIXWRIGHT_SYSROOT");
    env.insert("XDG_DATA_HOME", data.path());
    const QStringList query{"query", "HKCU\\Software\\Microsoft\\Internet Explorer\\Main", "/v", "Start Page"};
    const Run first = runTool(query, "fwreg", env);
    QVERIFY2(first.code == 0, qPrintable(first.err));
    // The hijacked start page shows the damage was written along with the browsers.
    QVERIFY2(first.out.contains("surfmaxsearch.com"), qPrintable(first.out));
    // The parent holds only `sysroot`: no side folder or lock is left behind after the root is
    // made.
    QCOMPARE(QDir(data.path() + "/fixwright").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{"sysroot"});
    QVERIFY(QFileInfo::exists(data.path() + "/fixwright/sysroot/drive_c/Program Files (x86)/Google/Chrome/Application/chrome.exe"));

    // The user's own changes stay.
    const Run set = runTool({"add", "HKCU\\Software\\Microsoft\\Internet Explorer\\Main", "/v", "Start Page",
                             "/t", "REG_SZ", "/d", "about:blank", "/f"}, "fwreg", env);
    QVERIFY2(set.code == 0, qPrintable(set.err));
    const Run again = runTool(query, "fwreg", env);
    QVERIFY2(again.out.contains("about:blank"), qPrintable(again.out));

    // A whole root made before the maker wrote its marker is taken as made.
    QVERIFY(QFile::remove(data.path() + "/fixwright/sysroot/.made"));
    const Run unmarked = runTool(query, "fwreg", env);
    QVERIFY2(unmarked.out.contains("about:blank"), qPrintable(unmarked.out + unmarked.err));
    QCOMPARE(QDir(data.path() + "/fixwright").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{"sysroot"});
}

namespace {

// Builds the same environment as defaultRootOnFirstUse: the system environment without
// FIXWRIGHT_SYSROOT and with XDG_DATA_HOME set to `dataHome`.
QProcessEnvironment defaultRootEnvironment(const QString &dataHome)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("FIXWRIGHT_SYSROOT");
    env.insert("XDG_DATA_HOME", dataHome);
    return env;
}

// Makes the parent folders first. The result of mkpath is ignored, because open fails if they
// could not be made. Returns true only when every byte was written. The file is closed by QFile's
// destructor on return.
bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

} // namespace

// A default root that holds half a machine (what a program wrote into its root after the root
// was removed under it) is neither filled with defaults nor taken as a machine: it goes aside,
// kept, and the whole default machine takes its place.
void TestFwmachine::unfinishedDefaultRootMovesAside()
{
    // The half root has a journal, a machine.ini and a Windows folder but no `.made` marker.
    QTemporaryDir data;
    const QString root = data.path() + "/fixwright/sysroot";
    QVERIFY(writeFile(root + "/journal.log", "shell\topen\n"));
    QVERIFY(writeFile(root + "/machine.ini", "[faults]\nx=true\n"));
    QVERIFY(QDir().mkpath(root + "/drive_c/Windows"));
    const Run r = runTool({"query", "HKCU\\Software\\Microsoft\\Internet Explorer\\Main", "/v", "Start Page"},
                          "fwreg", defaultRootEnvironment(data.path()));
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QVERIFY2(r.out.contains("surfmaxsearch.com"), qPrintable(r.out));
    QVERIFY(QFileInfo::exists(root + "/.made"));
    QVERIFY(QFileInfo::exists(root + "/drive_c/Program Files (x86)/Google/Chrome/Application/chrome.exe"));
    // The old contents survive under `sysroot-unfinished-1`; that is the name taken when no
    // earlier aside folder exists. The name is also reported on stderr.
    QVERIFY(QFileInfo::exists(data.path() + "/fixwright/sysroot-unfinished-1/journal.log"));
    QVERIFY(r.err.contains("sysroot-unfinished-1"));
}

// A root that FIXWRIGHT_SYSROOT names and whose maker did not finish is left as it is: its
// registry does not open, and no bare machine is made in it.
void TestFwmachine::unfinishedChosenRootIsLeftAlone()
{
    QTemporaryDir dir;
    const QString root = dir.path() + "/half";
    QVERIFY(writeFile(root + "/journal.log", "shell\topen\n"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("FIXWRIGHT_SYSROOT", root);
    const Run r = runTool({"add", "HKCU\\Software\\Test", "/v", "x", "/t", "REG_SZ", "/d", "y", "/f"}, "fwreg", env);
    // The chosen root holds only journal.log. fwreg must fail and say "unfinished".
    QVERIFY(r.code != 0);
    QVERIFY2(r.err.contains("unfinished"), qPrintable(r.err));
    // Nothing in it is damaged: the registry is not called corrupt.
    QVERIFY2(!r.err.contains("corrupt"), qPrintable(r.err));
    // Afterwards the folder still holds only journal.log: no store, marker or lock was created in
    // it.
    QCOMPARE(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{"journal.log"});

    // While a maker works on it, another process waits for the maker and then uses the machine.
    const QString making = dir.path() + "/making";
    // Starts a machine in this process and leaves it unfinished, so the root stays in the making
    // state until finish() is called.
    QVERIFY(platform::SystemRoot::create(making, "win7x64", platform::SystemRoot::Unfinished));
    env.insert("FIXWRIGHT_SYSROOT", making);
    QProcess other;
    other.setProcessEnvironment(env);
    other.start(qEnvironmentVariable("FW_BIN_DIR") + "/fwreg",
                {"add", "HKCU\\Software\\Test", "/v", "x", "/t", "REG_SZ", "/d", "y", "/f"});
    QByteArray err;
    // Polls until the child reports that it is waiting, or exits. `err` collects stderr across
    // polls, because each read returns only the new bytes.
    QTRY_VERIFY_WITH_TIMEOUT((err += other.readAllStandardError()).contains("waiting for it")
                                 || other.state() == QProcess::NotRunning, 60000);
    // If the child had already exited, it did not wait for the maker.
    QVERIFY2(other.state() == QProcess::Running, err.constData());
    // While the maker is unfinished, the waiting process must not have created the store.
    QVERIFY(!QFileInfo::exists(making + "/registry.db"));
    QVERIFY(platform::SystemRoot::finish(making));
    QVERIFY(other.waitForFinished(60000));
    // After finish(), the waiting process goes on and must exit with 0.
    QVERIFY2(other.exitCode() == 0, (err + other.readAllStandardError()).constData());
    // A separate query shows that the value written by the waiting process is in the store.
    const Run after = runTool({"query", "HKCU\\Software\\Test", "/v", "x"}, "fwreg", env);
    QVERIFY2(after.code == 0 && after.out.contains("REG_SZ"), qPrintable(after.out + after.err));
    platform::SystemRoot::reset();
}

// A maker killed midway leaves its lock file saying what it was making. A bare machine is
// finished by the next process; the machine maker's is never passed off as made.
void TestFwmachine::deadMakersRoot_data()
{
    // The lock file's text says what the dead maker was making. "bare <profile>" names a bare
    // machine and its profile, "maker" names the machine maker, an empty file comes from an older
    // program, and win95 is an unknown profile. Only the first row may be finished.
    QTest::addColumn<QByteArray>("making");
    QTest::addColumn<bool>("finished");
    QTest::newRow("bare machine") << QByteArray("bare win8x64\n") << true;
    QTest::newRow("machine maker") << QByteArray("maker\n") << false;
    QTest::newRow("older program") << QByteArray() << false;
    QTest::newRow("unknown profile") << QByteArray("bare win95\n") << false;
}

void TestFwmachine::deadMakersRoot()
{
    QFETCH(QByteArray, making);
    QFETCH(bool, finished);
    QTemporaryDir dir;
    const QString root = dir.path() + "/m";
    // Leftovers of a dead maker: a lock file nobody holds, machine.ini naming win8x64, and a
    // Windows folder, but no `.made` marker.
    QVERIFY(writeFile(root + "/.machine.lock", making));
    QVERIFY(writeFile(root + "/machine.ini", "[Machine]\nProfile=win8x64\n"));
    QVERIFY(QDir().mkpath(root + "/drive_c/Windows"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("FIXWRIGHT_SYSROOT", root);
    const Run r = runTool({"add", "HKCU\\Software\\Test", "/v", "x", "/t", "REG_SZ", "/d", "y", "/f"}, "fwreg", env);
    // The fwreg add succeeds exactly in the rows where the root gets finished, and `.made` appears
    // only then.
    QCOMPARE(r.code == 0, finished);
    QCOMPARE(QFileInfo::exists(root + "/.made"), finished);
    QVERIFY2(!r.err.contains("corrupt"), qPrintable(r.err));
    if (finished) {
        platform::SystemRoot::setPath(root);
        // The finished machine carries the win8x64 profile's values and files, as if made from
        // scratch.
        QCOMPARE(platform::SystemRoot::machineValue("Windows/Minor").toInt(), 2);
        QVERIFY(QFileInfo(root + "/drive_c/Windows/System32/netsh.exe").isFile());
        platform::SystemRoot::reset();
    } else {
        // A root that is not finished never gets a store.
        QVERIFY(!QFileInfo::exists(root + "/registry.db"));
    }
}

// Programs starting together on a new machine: one makes it, the others wait for it, and every
// one of them does its work.
void TestFwmachine::processesStartingTogetherOnANewRoot()
{
    QTemporaryDir dir;
    // Each of 20 rounds uses a fresh root `r<round>`. Five fwreg processes are all started before
    // any is waited on, so they race to make the root.
    const int processes = 5;
    for (int round = 0; round < 20; ++round) {
        const QString root = dir.path() + QStringLiteral("/r%1").arg(round);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("FIXWRIGHT_SYSROOT", root);
        std::vector<std::unique_ptr<QProcess>> started;
        for (int i = 0; i < processes; ++i) {
            started.emplace_back(new QProcess);
            started.back()->setProcessEnvironment(env);
            started.back()->start(qEnvironmentVariable("FW_BIN_DIR") + "/fwreg",
                                  {"add", "HKCU\\Software\\Together", "/v", QStringLiteral("v%1").arg(i),
                                   "/t", "REG_DWORD", "/d", QString::number(i), "/f"});
        }
        for (const auto &p : started) {
            // Every process must end within 120 s, exit normally and exit with 0. The round and
            // the stderr are shown on failure.
            QVERIFY(p->waitForFinished(120000));
            QVERIFY2(p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0,
                     qPrintable(QStringLiteral("round %1: %2").arg(round).arg(QString::fromUtf8(p->readAllStandardError()))));
        }
        const Run q = runTool({"query", "HKCU\\Software\\Together"}, "fwreg", env);
        QVERIFY2(q.code == 0, qPrintable(q.err));
        for (int i = 0; i < processes; ++i) {
            // The expected line reuses `i` for both the decimal value and the hex digits. This
            // only matches while `i` < 10: for i = 3 the line is "v3    REG_DWORD    0x3", but 10
            // would print as 0xa.
            QVERIFY2(q.out.contains(QStringLiteral("v%1    REG_DWORD    0x%1").arg(i)),
                     qPrintable(QStringLiteral("round %1: %2").arg(round).arg(q.out)));
        }
    }
}

// A machine holds its user's registry and browsers' data: a made root and its store are the
// owner's alone.
void TestFwmachine::permissionsOfMadeRoots_data()
{
    // Row 1 runs `new --clean` into an absent folder. Row 2 runs `new` into an existing empty
    // folder with mode 0755, which must be tightened to 0700. Row 3, with no options and no
    // folder, is the first use of the chosen root by fwreg.
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("emptyFolderFirst");
    QTest::newRow("fwmachine new") << QStringList{"--clean"} << false;
    QTest::newRow("fwmachine new, empty folder") << QStringList{"--browsers", "ie"} << true;
    QTest::newRow("first use of a chosen root") << QStringList() << false;
}

void TestFwmachine::permissionsOfMadeRoots()
{
    QFETCH(QStringList, options);
    QFETCH(bool, emptyFolderFirst);
    QTemporaryDir dir;
    const QString root = dir.path() + "/m";
    if (emptyFolderFirst) {
        QVERIFY(QDir().mkpath(root));
        QVERIFY(QFile::setPermissions(root, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                                                | QFileDevice::ReadOther | QFileDevice::ExeOther));
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("FIXWRIGHT_SYSROOT", root);
    // Only the third row takes this branch: empty options and no folder made first.
    if (options.isEmpty() && !emptyFolderFirst) {
        const Run r = runTool({"add", "HKCU\\Software\\Test", "/v", "x", "/t", "REG_SZ", "/d", "y", "/f"}, "fwreg", env);
        QVERIFY2(r.code == 0, qPrintable(r.err));
    } else {
        const Run r = runTool(QStringList{"new", root} + options);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        // A query after `new` opens the store through fwreg as well, so the store files are
        // checked after both tools have used them.
        QVERIFY(runTool({"query", "HKLM\\SOFTWARE"}, "fwreg", env).code == 0);
    }
    // Uses lstat, which does not follow links, and keeps the permission bits including setuid,
    // setgid and sticky. Returns -1 for a missing path, so a missing file fails the comparison.
    const auto mode = [](const QString &path) {
        struct stat st;
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    QCOMPARE(mode(root), 0700);
    QCOMPARE(mode(root + "/registry.db"), 0600);
    QCOMPARE(mode(root + "/.machine.lock"), 0600);
    // These files beside the store are checked only when they exist.
    for (const char *log : {"/registry.db-wal", "/registry.db-shm"}) {
        if (QFileInfo::exists(root + log))
            QCOMPARE(mode(root + log), 0600);
    }
}

// Side folders of first starts killed before they finished go at the next first start; one a
// live maker holds stays.
void TestFwmachine::abandonedSideFoldersGo()
{
    QTemporaryDir data;
    const QString parent = data.path() + "/fixwright";
    // Three side folders are named like the leftovers of first starts. Ab12Cd and Ef34Gh are
    // abandoned and must go; Held01 is locked below and must stay.
    QVERIFY(writeFile(parent + "/.sysroot-new-Ab12Cd/registry.db", "half"));
    QVERIFY(writeFile(parent + "/.sysroot-new-Ef34Gh/drive_c/x", "half"));
    QVERIFY(writeFile(parent + "/.sysroot-new-Held01/registry.db", "busy"));
    // Not a side folder of ours: a link with the name leads elsewhere, and other names.
    QVERIFY(writeFile(data.path() + "/elsewhere/keep", "keep"));
    // A symlink with a matching name leads to a folder outside the parent. It must stay, and its
    // target must be left intact.
    QVERIFY(QFile::link(data.path() + "/elsewhere", parent + "/.sysroot-new-Link01"));
    QVERIFY(writeFile(parent + "/notes/keep", "keep"));

    // This process plays a live maker: it holds an exclusive flock on Held01's directory until
    // after fwreg has finished.
    const int held = ::open(QFile::encodeName(parent + "/.sysroot-new-Held01").constData(), O_RDONLY | O_DIRECTORY);
    QVERIFY(held >= 0);
    QCOMPARE(::flock(held, LOCK_EX), 0);
    const Run r = runTool({"query", "HKLM\\SOFTWARE"}, "fwreg", defaultRootEnvironment(data.path()));
    ::close(held);
    QVERIFY2(r.code == 0, qPrintable(r.err));
    // System is included so that the symlink is also listed. The list is sorted because entry
    // order is not fixed.
    QStringList left = QDir(parent).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    left.sort();
    QCOMPARE(left, QStringList({".sysroot-new-Held01", ".sysroot-new-Link01", "notes", "sysroot"}));
    // The link's target is untouched, so the cleanup did not follow the link.
    QVERIFY(QFileInfo::exists(data.path() + "/elsewhere/keep"));
}

QTEST_MAIN(TestFwmachine)
#include "tst_fwmachine.moc"
