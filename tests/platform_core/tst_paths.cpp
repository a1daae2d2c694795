/*
 * Checks how Windows-style paths map to host paths under a test machine's system root, and back
 * again. It also covers the machine's emulated current folder and the helpers that judge, join and
 * trim Windows paths. Each test builds a TestMachine and writes "@" where the expected value needs
 * its root(). toHost and fromHost resolve relative, rooted and drive-relative input against the
 * current folder that setCurrentDirectory sets. That folder starts at the machine's profile folder
 * and belongs to that machine. Tests that move the host working folder with QDir::setCurrent set
 * it back to m.workDir().
 */
#include "tests/support/fixture.h"

#include "platform/fileops.h"
#include "platform/systemroot.h"
#include "platform/win32.h"
#include "platform/winpath.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace platform;

class TestPaths : public QObject {
    Q_OBJECT

private slots:
    void toHostRules_data();
    void toHostRules();
    void caseInsensitiveMatching();
    void outsideDataStaysInside_data();
    void outsideDataStaysInside();
    void currentFolderOnADrive();
    void currentFolderRules_data();
    void currentFolderRules();
    void currentFolderBelongsToTheRoot();
    void roundTrip_data();
    void roundTrip();
    void fromHostOutsideDrives();
    void absoluteRules_data();
    void absoluteRules();
    void joinAndSeparators();
    void trailingSeparatorsAndLastComponent_data();
    void trailingSeparatorsAndLastComponent();
    void strayFileCheck();
};

// Expected host paths are relative to the system root ("@/"). The current folder for Windows
// calls is the user's profile folder (C:\Users\User) unless a test sets another.
void TestPaths::toHostRules_data()
{
    // In every row "@" stands for the machine root, which toHostRules puts into both columns; a
    // drive letter of either case becomes a lower-case "drive_" folder, e.g. "D:\\Backup\\x"
    // expects "<root>/drive_d/Backup/x".
    QTest::addColumn<QString>("windows");
    QTest::addColumn<QString>("host");
    QTest::newRow("drive") << "D:\\Backup\\x" << "@/drive_d/Backup/x";
    QTest::newRow("forward slashes") << "d:/Backup/x" << "@/drive_d/Backup/x";
    QTest::newRow("drive root") << "C:\\" << "@/drive_c";
    QTest::newRow("trailing separator") << "C:\\Users\\" << "@/drive_c/Users";
    QTest::newRow("doubled separators") << "C:\\\\Users\\\\User" << "@/drive_c/Users/User";
    QTest::newRow("dot and dotdot") << "C:\\Users\\.\\User\\..\\Public" << "@/drive_c/Users/Public";
    // ".." at a drive root goes no higher, so "C:\\..\\..\\Windows" still ends in drive_c/Windows.
    QTest::newRow("dotdot stops at the drive") << "C:\\..\\..\\Windows" << "@/drive_c/Windows";
    QTest::newRow("long path prefix") << "\\\\?\\C:\\Windows" << "@/drive_c/Windows";
    QTest::newRow("nt prefix") << "\\??\\D:\\Target" << "@/drive_d/Target";
    QTest::newRow("unc") << "\\\\srv\\share\\x" << "@/unc/srv/share/x";
    QTest::newRow("long unc") << "\\\\?\\UNC\\srv\\share" << "@/unc/srv/share";
    // A rooted path takes the current folder's drive, C: from the profile folder, and the existing
    // "System32" folder gives its stored spelling to "system32".
    QTest::newRow("rooted") << "\\Windows\\system32" << "@/drive_c/Windows/System32";
    // A drive-relative path on the current folder's drive follows that folder; on D: (next row) it
    // starts from the drive root.
    QTest::newRow("drive relative") << "C:AppData" << "@/drive_c/Users/User/AppData";
    QTest::newRow("drive relative on another drive") << "D:x" << "@/drive_d/x";
    QTest::newRow("relative") << "RepairConf\\Selection.ini" << "@/drive_c/Users/User/RepairConf/Selection.ini";
    QTest::newRow("relative up") << "..\\x" << "@/drive_c/Users/x";
    QTest::newRow("relative up stops at the drive") << "..\\..\\..\\..\\x" << "@/drive_c/x";
    QTest::newRow("device namespace") << "\\\\.\\pipe\\x" << "@/device/pipe/x";
    // A host path is not recognised as one: it is taken as a rooted Windows path, so the root's
    // spelling appears twice in the result.
    QTest::newRow("host path in the root is rooted too") << "@/drive_c/Users\\x.dmp" << "@/drive_c@/drive_c/Users/x.dmp";
    QTest::newRow("other host path is rooted") << "/tmp/a\\b.dmp" << "@/drive_c/tmp/a/b.dmp";
    // Trailing dots and blanks of the last name go: "x. . " becomes "x".
    QTest::newRow("trailing dots and blanks of the last name") << "C:\\Users\\x. . " << "@/drive_c/Users/x";
    // In an inner name one trailing dot is dropped ("Users." to "Users"), while "a.." keeps both
    // of its dots.
    QTest::newRow("one trailing dot of another name") << "C:\\Users.\\a..\\x" << "@/drive_c/Users/a../x";
    // With a separator after it, the name "x " keeps its trailing blank.
    QTest::newRow("trailing separator keeps the blanks") << "C:\\x \\" << "@/drive_c/x ";
    // After the "\\\\?\\" prefix no dots or blanks are trimmed.
    QTest::newRow("long prefix is literal") << "\\\\?\\C:\\x. " << "@/drive_c/x. ";
}

void TestPaths::toHostRules()
{
    QFETCH(QString, windows);
    QFETCH(QString, host);
    TestMachine m;
    // Both columns get the same substitution before the comparison, so the rows hold wherever the
    // root lies.
    windows.replace(QLatin1String("@"), m.root());
    host.replace(QLatin1String("@"), m.root());
    QCOMPARE(toHost(windows), host);
}

void TestPaths::outsideDataStaysInside_data()
{
    QTest::addColumn<QString>("windows");
    // Every row tries to leave the root: through "..", prefixes, UNC and device forms, or host
    // paths whose "@" and "~" placeholders name real host places.
    QTest::newRow("relative climb") << "..\\..\\..\\..\\..\\etc\\passwd";
    QTest::newRow("relative climb, slashes") << "./../../../../etc/passwd";
    QTest::newRow("drive climb") << "C:\\..\\..\\..\\etc\\passwd";
    QTest::newRow("drive climb, mixed separators") << "C:\\Users/..\\../..\\etc/passwd";
    QTest::newRow("drive-relative climb") << "C:..\\..\\..\\etc";
    QTest::newRow("rooted climb") << "\\..\\..\\etc\\passwd";
    QTest::newRow("unc climb") << "\\\\srv\\share\\..\\..\\..\\..\\etc";
    QTest::newRow("unc made of dots") << "\\\\..\\..\\etc";
    QTest::newRow("nt prefix climb") << "\\??\\..\\..\\..\\etc\\passwd";
    QTest::newRow("long prefix climb") << "\\\\?\\..\\..\\etc";
    QTest::newRow("device climb") << "\\\\.\\..\\..\\etc";
    // A prefix with nothing after it must still give a host path inside the root, or the invalid
    // path.
    QTest::newRow("bare prefix") << "\\\\?\\";
    QTest::newRow("host file") << "/etc/passwd";
    QTest::newRow("host climb out of the root") << "@/../../etc/passwd";
    QTest::newRow("host climb out of the working folder") << "~/../../etc/passwd";
    QTest::newRow("host root") << "/";
}

// Whatever a Windows path read from outside data holds, its host path lies in the system root,
// never elsewhere on the host (the host working folder included).
void TestPaths::outsideDataStaysInside()
{
    QFETCH(QString, windows);
    TestMachine m;
    // "~" becomes the host working folder, so the last rows aim at host folders outside the
    // machine.
    windows.replace(QLatin1String("@"), m.root()).replace(QLatin1String("~"), m.workDir());
    // The invalid host path counts as a refusal; any other result must lie strictly below the
    // root, and the added "/" stops a sibling folder whose name begins with the root's name from
    // passing.
    auto inside = [&m](const QString &host) {
        return host == invalidHostPath() || host.startsWith(m.root() + QLatin1Char('/'));
    };
    const QString fromProfile = toHost(windows);
    QVERIFY2(inside(fromProfile), qPrintable(fromProfile));
    // Also with the current folder on another drive, and with the host working folder inside
    // the machine.
    QVERIFY(m.makeFolder(QStringLiteral("D:\\Work")));
    QVERIFY(setCurrentDirectory(QStringLiteral("D:\\Work")));
    QVERIFY(QDir::setCurrent(m.host(QStringLiteral("C:\\Users\\User"))));
    const QString fromDrive = toHost(windows);
    // Set back before the check, so a failing QVERIFY does not leave later tests in the machine's
    // folder.
    QDir::setCurrent(m.workDir());
    QVERIFY2(inside(fromDrive), qPrintable(fromDrive));
}

void TestPaths::currentFolderOnADrive()
{
    TestMachine m;
    QVERIFY(m.makeFolder(QStringLiteral("D:\\Work\\Dir")));
    // The given spelling is kept, lower-case drive included, but the trailing separator is
    // dropped.
    QVERIFY(setCurrentDirectory(QStringLiteral("d:\\Work\\Dir\\")));
    QCOMPARE(currentDirectory(), QStringLiteral("d:\\Work\\Dir"));
    // Relative, rooted and drive-relative paths follow the current folder, as on Windows.
    QCOMPARE(toHost(QStringLiteral("..\\x.txt")), m.root() + QStringLiteral("/drive_d/Work/x.txt"));
    // Four ".." from D:\\Work\\Dir stop at D:\\, giving drive_d/x.txt.
    QCOMPARE(toHost(QStringLiteral("..\\..\\..\\..\\x.txt")), m.root() + QStringLiteral("/drive_d/x.txt"));
    QCOMPARE(toHost(QStringLiteral("\\root.txt")), m.root() + QStringLiteral("/drive_d/root.txt"));
    QCOMPARE(toHost(QStringLiteral("D:y")), m.root() + QStringLiteral("/drive_d/Work/Dir/y"));
    // With the current folder on D:, "C:y" starts from the root of C:.
    QCOMPARE(toHost(QStringLiteral("C:y")), m.root() + QStringLiteral("/drive_c/y"));
    // getFullPathName uses the same current folder and collapses "a\\..".
    QCOMPARE(getFullPathName(QStringLiteral("a\\..\\b")), QStringLiteral("d:\\Work\\Dir\\b"));
    // A host path is a rooted path on the current folder's drive: it never names the host file.
    QCOMPARE(toHost(m.root() + QStringLiteral("/drive_d/Work/Dir\\a.dmp")),
             m.root() + QStringLiteral("/drive_d") + m.root() + QStringLiteral("/drive_d/Work/Dir/a.dmp"));
    // The host working folder plays no part, wherever it is.
    QVERIFY(QDir::setCurrent(m.host(QStringLiteral("C:\\Users"))));
    // The host working folder is inside the machine here, yet the result still follows the
    // emulated current folder.
    QCOMPARE(toHost(QStringLiteral("x.ini")), m.root() + QStringLiteral("/drive_d/Work/Dir/x.ini"));
    QDir::setCurrent(m.workDir());
    QCOMPARE(toHost(QStringLiteral("x.ini")), m.root() + QStringLiteral("/drive_d/Work/Dir/x.ini"));
}

// SetCurrentDirectory takes existing folders of the machine only; a refusal keeps the folder.
void TestPaths::currentFolderRules_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("current");
    // The columns give the path to set, the expected GetLastError code (0 on success) and
    // currentDirectory afterwards; each failing row expects the profile folder to remain.
    QTest::newRow("folder") << "C:\\Windows" << 0 << "C:\\Windows";
    QTest::newRow("relative") << "..\\Public" << 0 << "C:\\Users\\Public";
    QTest::newRow("long prefix") << "\\\\?\\C:\\Windows\\" << 0 << "C:\\Windows";
    // A drive root keeps its separator, unlike the other folders.
    QTest::newRow("drive root") << "D:\\" << 0 << "D:\\";
    QTest::newRow("missing") << "C:\\Missing" << int(ERROR_PATH_NOT_FOUND) << "C:\\Users\\User";
    QTest::newRow("file") << "C:\\file.txt" << int(ERROR_DIRECTORY) << "C:\\Users\\User";
    // C:\\Out is made a host link to a temporary folder outside the machine; a folder reached that
    // way is reported as not found.
    QTest::newRow("link off the machine") << "C:\\Out" << int(ERROR_PATH_NOT_FOUND) << "C:\\Users\\User";
    QTest::newRow("device namespace") << "\\\\.\\pipe" << int(ERROR_PATH_NOT_FOUND) << "C:\\Users\\User";
    QTest::newRow("refused name") << "C:\\a|b" << int(ERROR_INVALID_NAME) << "C:\\Users\\User";
}

void TestPaths::currentFolderRules()
{
    QFETCH(QString, path);
    QFETCH(int, error);
    QFETCH(QString, current);
    QTemporaryDir outside;
    QVERIFY(outside.isValid());
    TestMachine m;
    QVERIFY(m.writeFile(QStringLiteral("C:\\file.txt"), "x"));
    // toHost gives the link's place inside the machine; QFile::link creates it on the host.
    QVERIFY(QFile::link(outside.path(), toHost(QStringLiteral("C:\\Out"))));
    QCOMPARE(setCurrentDirectory(path), error == 0);
    // The last error is compared on success too, so a successful call must leave it at 0.
    QCOMPARE(int(GetLastError()), error);
    QCOMPARE(currentDirectory(), current);
}

// The current folder is the machine's: another root starts again from its profile folder.
void TestPaths::currentFolderBelongsToTheRoot()
{
    {
        // The block ends this machine before the next is built, so its changed current folder must
        // not carry over.
        TestMachine m;
        QVERIFY(setCurrentDirectory(QStringLiteral("C:\\Windows")));
        QCOMPARE(currentDirectory(), QStringLiteral("C:\\Windows"));
    }
    // The "xp32" machine has another profile folder, and the current folder and relative paths
    // start there.
    TestMachine xp(QStringLiteral("xp32"));
    QCOMPARE(currentDirectory(), QStringLiteral("C:\\Documents and Settings\\User"));
    QCOMPARE(toHost(QStringLiteral("RepairConf\\IE.ini")),
             xp.root() + QStringLiteral("/drive_c/Documents and Settings/User/RepairConf/IE.ini"));
}

void TestPaths::caseInsensitiveMatching()
{
    TestMachine m;
    // Existing components take their stored spelling; new ones keep the given spelling.
    QCOMPARE(toHost(QStringLiteral("c:\\USERS\\user\\appdata\\LOCAL\\New\\File.TXT")),
             m.root() + QStringLiteral("/drive_c/Users/User/AppData/Local/New/File.TXT"));
    // The file is read back through a path spelled in other case, which must reach the same host
    // file.
    QVERIFY(m.writeFile(QStringLiteral("C:\\Data\\Mixed.Txt"), "x"));
    QCOMPARE(m.readFile(QStringLiteral("c:\\DATA\\mixed.txt")), QByteArray("x"));
    // An exact match wins over a case-insensitive one.
    QVERIFY(QDir().mkpath(m.root() + QStringLiteral("/drive_c/Data/sub")));
    // Both "sub" and "SUB" exist on the host; the exact spelling "SUB" must be picked.
    QVERIFY(QDir().mkpath(m.root() + QStringLiteral("/drive_c/Data/SUB")));
    QCOMPARE(toHost(QStringLiteral("C:\\Data\\SUB")), m.root() + QStringLiteral("/drive_c/Data/SUB"));
    // Relative paths match against the current folder.
    QVERIFY(m.makeFolder(QStringLiteral("C:\\Users\\User\\RepairConf")));
    // "repairconf" takes the stored spelling of the folder just made under the current folder.
    QCOMPARE(toHost(QStringLiteral("repairconf\\Selection.ini")),
             m.root() + QStringLiteral("/drive_c/Users/User/RepairConf/Selection.ini"));
}

void TestPaths::roundTrip_data()
{
    // The "back" column is fromHost(toHost(windows)): the drive letter in upper case and existing
    // names in their stored spelling.
    QTest::addColumn<QString>("windows");
    QTest::addColumn<QString>("back");
    QTest::newRow("file") << "C:\\Users\\User\\Desktop\\a.lnk" << "C:\\Users\\User\\Desktop\\a.lnk";
    QTest::newRow("drive root") << "D:\\" << "D:\\";
    QTest::newRow("lower-case drive") << "d:\\x y\\z" << "D:\\x y\\z";
    QTest::newRow("case taken from disk") << "c:\\windows\\SYSTEM32" << "C:\\Windows\\System32";
    QTest::newRow("unc") << "\\\\srv\\share\\f" << "\\\\srv\\share\\f";
    // Non-ASCII names must pass through both conversions unchanged.
    QTest::newRow("unicode") << "C:\\Users\\Jos\u00e9\\\u6587\u4ef6" << "C:\\Users\\Jos\u00e9\\\u6587\u4ef6";
}

void TestPaths::roundTrip()
{
    QFETCH(QString, windows);
    QFETCH(QString, back);
    TestMachine m;
    QCOMPARE(fromHost(toHost(windows)), back);
}

void TestPaths::fromHostOutsideDrives()
{
    TestMachine m;
    // fromHost gives an empty string for anything not below a drive folder: a host path, the root
    // itself and a file directly in the root.
    QCOMPARE(fromHost(QStringLiteral("/etc/passwd")), QString());
    QCOMPARE(fromHost(m.root()), QString());
    QCOMPARE(fromHost(m.root() + QStringLiteral("/registry.db")), QString());
    // "drive_cx" is not a drive folder.
    QCOMPARE(fromHost(m.root() + QStringLiteral("/drive_cx/a")), QString());
    // Relative host paths are taken from the working folder, which is not on a drive here.
    QCOMPARE(fromHost(QStringLiteral("a/b")), QString());
    // With the host working folder at the host spelling of C:\\Users, the relative "User/x" maps
    // to C:\\Users\\User\\x.
    QDir::setCurrent(m.host(QStringLiteral("C:\\Users")));
    QCOMPARE(fromHost(QStringLiteral("User/x")), QStringLiteral("C:\\Users\\User\\x"));
    QDir::setCurrent(m.workDir());
}

void TestPaths::absoluteRules_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("absolute");
    // Only a drive letter followed by a separator, a UNC form or a long prefix counts as absolute;
    // drive-relative, rooted, host and empty paths do not.
    QTest::newRow("drive") << "C:\\x" << true;
    QTest::newRow("drive slash") << "C:/x" << true;
    QTest::newRow("drive root") << "c:\\" << true;
    QTest::newRow("drive relative") << "C:x" << false;
    QTest::newRow("bare drive") << "C:" << false;
    QTest::newRow("unc") << "\\\\srv\\share" << true;
    QTest::newRow("unc slashes") << "//srv/share" << true;
    QTest::newRow("long prefix") << "\\\\?\\C:\\x" << true;
    QTest::newRow("rooted") << "\\x" << false;
    QTest::newRow("relative") << "x\\y" << false;
    QTest::newRow("host path") << "/home/x" << false;
    QTest::newRow("empty") << "" << false;
    // A digit is no drive letter, and three leading backslashes are not a UNC start.
    QTest::newRow("digit drive") << "1:\\x" << false;
    QTest::newRow("three separators") << "\\\\\\x" << false;
}

void TestPaths::absoluteRules()
{
    QFETCH(QString, path);
    QFETCH(bool, absolute);
    QCOMPARE(isAbsoluteWindowsPath(path), absolute);
}

void TestPaths::joinAndSeparators()
{
    // No separator is doubled where the parts meet, and an empty base gives the second part
    // unchanged.
    QCOMPARE(joinWindowsPath(QStringLiteral("C:\\a\\"), QStringLiteral("\\b")), QStringLiteral("C:\\a\\b"));
    QCOMPARE(joinWindowsPath(QStringLiteral("C:\\"), QStringLiteral("b")), QStringLiteral("C:\\b"));
    QCOMPARE(joinWindowsPath(QString(), QStringLiteral("b")), QStringLiteral("b"));
    QCOMPARE(toWindowsSeparators(QStringLiteral("C:/a/b")), QStringLiteral("C:\\a\\b"));
}

void TestPaths::trailingSeparatorsAndLastComponent_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("trimmed");
    QTest::addColumn<QString>("last");
    // Trailing separators go, except the one after a drive or a lone root, which keeps its first
    // spelling ("C:\\\\/" gives "C:\\", "/\\\\" gives "/"); a root's last component is empty.
    QTest::newRow("drive root") << "C:\\" << "C:\\" << "";
    QTest::newRow("drive root, repeated") << "C:\\\\/" << "C:\\" << "";
    QTest::newRow("drive root, slash") << "C:/" << "C:/" << "";
    // A drive prefix is not split off: "C:" and "C:x" are their own last components.
    QTest::newRow("drive-relative") << "C:" << "C:" << "C:";
    QTest::newRow("drive-relative name") << "C:x\\" << "C:x" << "C:x";
    QTest::newRow("folder") << "C:\\a\\b" << "C:\\a\\b" << "b";
    // Doubled separators inside the path stay; only trailing ones are removed.
    QTest::newRow("repeated") << "C:\\a\\\\b\\\\\\" << "C:\\a\\\\b" << "b";
    QTest::newRow("mixed") << "C:/a\\b/" << "C:/a\\b" << "b";
    QTest::newRow("slash last") << "C:\\a\\b/c" << "C:\\a\\b/c" << "c";
    // For a UNC share path the last component is the share name.
    QTest::newRow("UNC share") << "\\\\srv\\share\\" << "\\\\srv\\share" << "share";
    QTest::newRow("UNC folder") << "\\\\srv\\share\\x\\\\" << "\\\\srv\\share\\x" << "x";
    QTest::newRow("rooted") << "\\" << "\\" << "";
    QTest::newRow("separators only") << "/\\\\" << "/" << "";
    QTest::newRow("empty") << "" << "" << "";
    QTest::newRow("bare name") << "name" << "name" << "name";
    QTest::newRow("bare name, separator") << "ab\\" << "ab" << "ab";
    QTest::newRow("relative") << "a\\b.d\\" << "a\\b.d" << "b.d";
}

void TestPaths::trailingSeparatorsAndLastComponent()
{
    QFETCH(QString, path);
    QFETCH(QString, trimmed);
    QFETCH(QString, last);
    QCOMPARE(withoutTrailingSeparators(path), trimmed);
    QCOMPARE(lastPathComponent(path), last);
}

void TestPaths::strayFileCheck()
{
    TestMachine m;
    m.setStrayCheck(false);
    // With no deliberate strays made yet, the list must start empty.
    QVERIFY(m.strayFiles().isEmpty());
    // What a forgotten conversion does on Linux.
    QFile f(QStringLiteral("C:\\Users\\User\\a.txt"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    // This makes a host folder named "D:", which alone is expected in the list, not its "Backup"
    // subfolder.
    QVERIFY(QDir().mkpath(QStringLiteral("D:/Backup")));
    QVERIFY(QDir().mkpath(QStringLiteral("ok")));
    // "ok" is not expected in the list, but the file whose name holds a backslash is, under its
    // path relative to the working folder.
    QFile g(QStringLiteral("ok/RepairConf\\Selection.ini"));
    QVERIFY(g.open(QIODevice::WriteOnly));
    g.close();
    QStringList stray = m.strayFiles();
    // Sorted so the comparison does not depend on the listing order.
    stray.sort();
    QCOMPARE(stray, QStringList({QStringLiteral("C:\\Users\\User\\a.txt"), QStringLiteral("D:"),
                                 QStringLiteral("ok/RepairConf\\Selection.ini")}));
}

// The test application is built without a GUI.
QTEST_GUILESS_MAIN(TestPaths)
#include "tst_paths.moc"
