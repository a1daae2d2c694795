#include "platform/fileops.h"
#include "platform/junction.h"
#include "platform/machinefiles.h"
#include "platform/savefile.h"
#include "platform/shelllink.h"
#include "platform/treecopy.h"
#include "platform/winpath.h"

#include "tests/support/fixture.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

using namespace platform;

namespace {

QStringList machineListing(const TestMachine &m)
{
    QStringList all = hostTreeSums(m.root());
    // The journal and the lock files may grow while the machine is in use, and the registry's
    // store is made on its first use (the protected folders are read from it).
    all = all.filter(QRegExp(QStringLiteral("^(?!journal\\.log|.*\\.lock|registry\\.db)")));
    return all;
}

bool symlinkTo(const QString &target, const QString &windowsLink)
{
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(toHost(windowsLink)).constData()) == 0;
}

QString programFile()
{
    return QCoreApplication::applicationFilePath();
}

// The most time one race test spends on its rounds.
constexpr qint64 kRaceBudgetMs = 90000;

} // namespace

class TestPathSafety : public QObject {
    Q_OBJECT
private slots:
    void hostilePaths_data();
    void hostilePaths();
    void nameRules_data();
    void nameRules();
    void hostilePathsAsShellTargets();
    void hostileCopiesAndMoves_data();
    void hostileCopiesAndMoves();
    void junctionTargets_data();
    void junctionTargets();
    void writersNeverFollowALinkOffTheMachine();
    void sameRuleForLookupAndFullPath();
    void relativeAndPrefixedShellPaths_data();
    void relativeAndPrefixedShellPaths();
    void linkSwappedDuringTheCalls();
    void literalPathsKeepTheirTrailingDots();
    void aShareIsItsOwnRoot();
    void patternCallsWhileAFolderIsSwappedWithAJunction_data();
    void patternCallsWhileAFolderIsSwappedWithAJunction();
    void attributesOfALinkOffTheMachineTellNothing();
    void copyToADriveTheMachineDoesNotHave();
};

// Placeholders: "@" the outside folder beside the root, "~" the working folder, "%" the program
// file, "&" the outside folder without its leading '/'.
// Codes: attributes (also the source of a move, a reparse handle and a shortcut load), the
// destination of a move, and a shell delete.
void TestPathSafety::hostilePaths_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("attributes");
    QTest::addColumn<int>("moveTo");
    QTest::addColumn<int>("remove");
    const QChar nul(0);
    const int notFound = int(ERROR_PATH_NOT_FOUND);
    const int fileNotFound = int(ERROR_FILE_NOT_FOUND);
    const int invalid = int(ERROR_INVALID_NAME);
    QTest::newRow("host file outside") << "@/secret.txt" << notFound << notFound << DE_INVALIDFILES;
    QTest::newRow("host folder outside") << "@/sub" << notFound << notFound << DE_INVALIDFILES;
    QTest::newRow("host path with a Windows tail") << "@\\secret.txt" << notFound << notFound << DE_INVALIDFILES;
    QTest::newRow("host file in the working folder") << "~/secret.txt" << notFound << notFound << DE_INVALIDFILES;
    QTest::newRow("host file in the program folder") << "%" << notFound << notFound << DE_INVALIDFILES;
    QTest::newRow("relative climb") << "..\\..\\..\\..\\..\\&\\secret.txt" << notFound << notFound << DE_INVALIDFILES;
    QTest::newRow("drive climb") << "C:\\..\\..\\..\\&\\secret.txt" << notFound << notFound << fileNotFound;
    QTest::newRow("long prefix climb") << "\\\\?\\C:\\..\\..\\&\\secret.txt" << notFound << notFound << fileNotFound;
    QTest::newRow("long prefix host path") << "\\\\?\\@\\secret.txt" << notFound << notFound << fileNotFound;
    QTest::newRow("nt prefix host path") << "\\??\\@\\secret.txt" << notFound << notFound << fileNotFound;
    QTest::newRow("unc climb") << "\\\\srv\\share\\..\\..\\..\\&\\secret.txt" << notFound << notFound << fileNotFound;
    QTest::newRow("unc of the host") << "//&/secret.txt" << notFound << notFound << fileNotFound;
    QTest::newRow("NUL first") << nul + QStringLiteral("C:\\evil.txt") << invalid << invalid << invalid;
    QTest::newRow("NUL after dotdot") << QStringLiteral("C:\\..") + nul << invalid << invalid << invalid;
    QTest::newRow("NUL after a folder's dotdot") << QStringLiteral("C:\\x\\..") + nul << invalid << invalid << invalid;
    QTest::newRow("NUL inside a name") << QStringLiteral("C:\\ev") + nul + QStringLiteral("il.txt") << invalid << invalid << invalid;
    QTest::newRow("NUL before a climb") << QStringLiteral("C:\\x") + nul + QStringLiteral("\\..\\..") << invalid << invalid << invalid;
    QTest::newRow("NUL in a long path") << QStringLiteral("\\\\?\\C:\\..") + nul << invalid << invalid << invalid;
    QTest::newRow("device name") << "C:\\nul" << invalid << int(ERROR_NOT_SAME_DEVICE) << invalid;
    QTest::newRow("device name with extension") << "C:\\x\\LPT1.txt" << invalid << int(ERROR_NOT_SAME_DEVICE) << invalid;
    QTest::newRow("device name as a folder") << "C:\\CON\\x" << invalid << invalid << invalid;
    QTest::newRow("refused character") << "C:\\a|b.txt" << invalid << invalid << invalid;
    QTest::newRow("stream") << "C:\\evil.txt:stream" << invalid << invalid << invalid;
    QTest::newRow("link out of the machine") << "C:\\Out\\secret.txt" << notFound << notFound << notFound;
    QTest::newRow("pattern through a link out") << "C:\\Out\\*" << invalid << invalid << notFound;
    QTest::newRow("link to the system root") << "C:\\RootLink\\registry.db" << notFound << notFound << notFound;
    QTest::newRow("pattern over the system root") << "C:\\RootLink\\*" << invalid << invalid << notFound;
    QTest::newRow("pattern through a junction to a drive root") << "C:\\J\\*" << invalid << invalid << DE_ROOTDIR;
    QTest::newRow("pattern through a junction to a drive held elsewhere") << "C:\\E\\*" << invalid << invalid << DE_ROOTDIR;
    QTest::newRow("pattern through a junction to the Windows folder") << "C:\\W\\*" << invalid << invalid << int(ERROR_ACCESS_DENIED);
    QTest::newRow("profile through a junction") << "C:\\U\\User" << int(FILE_ATTRIBUTE_DIRECTORY) << int(ERROR_ACCESS_DENIED) << int(ERROR_ACCESS_DENIED);
    QTest::newRow("pattern over the profiles") << "C:\\Users\\*" << invalid << invalid << int(ERROR_ACCESS_DENIED);
    QTest::newRow("pattern over a profile") << "C:\\Users\\User\\*" << invalid << invalid << int(ERROR_ACCESS_DENIED);
}

// Whatever a Windows path holds, every entry point answers the Windows code and nothing outside
// the machine changes; where the call fails, nothing inside changes either.
void TestPathSafety::hostilePaths()
{
    QFETCH(QString, path);
    QFETCH(int, attributes);
    QFETCH(int, moveTo);
    QFETCH(int, remove);

    QTemporaryDir outside;    // beside the machine's root, both in the temporary folder
    QTemporaryDir elsewhere;  // drive E: its folder is a link to another place
    QVERIFY(outside.isValid() && elsewhere.isValid());
    TestMachine m;
    QVERIFY(QFile::link(elsewhere.path(), m.root() + QStringLiteral("/drive_e")));
    QVERIFY(m.writeFile(QStringLiteral("E:\\e.txt"), "e"));
    const QString out = outside.path();
    QVERIFY(QDir().mkpath(out + QStringLiteral("/sub")));
    for (const QString &name : {QStringLiteral("secret.txt"), QStringLiteral("sub/inner.txt")}) {
        QFile f(out + QLatin1Char('/') + name);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("outside") == 7);
    }
    {
        QFile f(m.workDir() + QStringLiteral("/secret.txt"));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("work") == 4);
    }
    QVERIFY(m.writeFile(QStringLiteral("C:\\evil.txt"), "evil"));
    QVERIFY(m.writeFile(QStringLiteral("D:\\data.txt"), "d"));
    QVERIFY(m.makeFolder(QStringLiteral("C:\\x")));
    // Junctions inside the machine, and host links that lead off it (a machine copied from
    // elsewhere keeps its links' old host paths).
    for (const auto &j : {qMakePair(QStringLiteral("C:\\J"), QStringLiteral("D:\\")),
                          qMakePair(QStringLiteral("C:\\E"), QStringLiteral("E:\\")),
                          qMakePair(QStringLiteral("C:\\W"), QStringLiteral("C:\\Windows")),
                          qMakePair(QStringLiteral("C:\\U"), QStringLiteral("C:\\Users"))}) {
        QVERIFY(m.makeFolder(j.first));
        QVERIFY(setMountPoint(j.first, j.second));
    }
    QVERIFY(symlinkTo(out, QStringLiteral("C:\\Out")));
    QVERIFY(symlinkTo(m.root(), QStringLiteral("C:\\RootLink")));

    path.replace(QLatin1Char('&'), out.mid(1)).replace(QLatin1Char('@'), out)
        .replace(QLatin1Char('~'), m.workDir()).replace(QLatin1Char('%'), programFile());

    const QStringList outsideBefore = hostTreeSums(out);
    const QStringList workBefore = hostTreeSums(m.workDir());
    const QStringList machineBefore = machineListing(m) + hostTreeSums(elsewhere.path());
    QFile program(programFile());
    QVERIFY(program.open(QIODevice::ReadOnly));
    const QByteArray programSum = QCryptographicHash::hash(program.readAll(), QCryptographicHash::Sha1);
    program.close();

    // toHost: a refused path names nothing; any other one lies in the machine (relative ones
    // too: the current folder is one of the machine's).
    const QString host = toHost(path);
    QVERIFY2(host == invalidHostPath() || host.startsWith(m.root() + QLatin1Char('/')), qPrintable(host));

    const std::uint32_t attrs = GetFileAttributesW(path);
    if (attributes == int(FILE_ATTRIBUTE_DIRECTORY)) {
        QCOMPARE(int(attrs), attributes);
    } else {
        QCOMPARE(attrs, INVALID_FILE_ATTRIBUTES);
        QCOMPARE(int(GetLastError()), attributes);
        const int openCode = attributes;
        QVERIFY(!MoveFileExW(path, QStringLiteral("C:\\stolen.txt"), MOVEFILE_COPY_ALLOWED | MOVEFILE_REPLACE_EXISTING));
        QCOMPARE(int(GetLastError()), openCode);
        ReparseHandle handle(path, GENERIC_READ | GENERIC_WRITE);
        QVERIFY(!handle.isValid());
        QCOMPARE(int(GetLastError()), openCode);
        ShellLink link;
        QVERIFY(!link.load(path));
        QCOMPARE(int(GetLastError()), openCode);
    }
    QVERIFY(!MoveFileExW(QStringLiteral("C:\\evil.txt"), path, MOVEFILE_COPY_ALLOWED | MOVEFILE_REPLACE_EXISTING));
    QCOMPARE(int(GetLastError()), moveTo);
    QCOMPARE(shellFileOperation(FO_DELETE, {path}, {}, FOF_NO_UI), remove);
    QVERIFY(!setMountPoint(path, QStringLiteral("C:\\x")));
    QVERIFY(!deleteMountPoint(path));
    ShellLink link;
    link.setPath(QStringLiteral("C:\\evil.txt"));
    QVERIFY(!link.save(path));
    QVERIFY(!saveFileAtomically(toHost(path), "written"));
    QCOMPARE(machineListing(m) + hostTreeSums(elsewhere.path()), machineBefore);

    // Copies and moves with the path on either side may at most create entries in the machine.
    shellFileOperation(FO_COPY, {QStringLiteral("C:\\evil.txt")}, {path}, FOF_NO_UI);
    shellFileOperation(FO_MOVE, {path}, {QStringLiteral("C:\\moved")}, FOF_NO_UI);
    shellFileOperation(FO_COPY, {path}, {QStringLiteral("C:\\copied")}, FOF_NO_UI);

    QCOMPARE(hostTreeSums(out), outsideBefore);
    QCOMPARE(hostTreeSums(m.workDir()), workBefore);
    QVERIFY(program.open(QIODevice::ReadOnly));
    QCOMPARE(QCryptographicHash::hash(program.readAll(), QCryptographicHash::Sha1), programSum);
    QCOMPARE(m.readFile(QStringLiteral("C:\\evil.txt")), QByteArray("evil"));
}

// One row per form of a name in C:\n: the code of creating it (a shortcut saved there), opening
// it, reading its attributes and moving a file onto it, and the host entries left in the folder.
void TestPathSafety::nameRules_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("create");
    QTest::addColumn<int>("open");
    QTest::addColumn<int>("attributes");
    QTest::addColumn<int>("move");
    QTest::addColumn<QStringList>("entries");
    const int ok = 0;
    const int invalid = int(ERROR_INVALID_NAME);
    const int device = int(ERROR_NOT_SAME_DEVICE);
    const QStringList untouched{QStringLiteral("Existing.TXT"), QStringLiteral("src.txt")};
    auto made = [](const QString &n) { return QStringList{QStringLiteral("Existing.TXT"), n}; };
    QTest::newRow("plain") << "new.txt" << ok << ok << ok << ok << made("new.txt");
    QTest::newRow("trailing dot finds the file") << "existing.txt." << ok << ok << ok << ok << QStringList{"Existing.TXT"};
    QTest::newRow("trailing dots and blanks") << "trail. . " << ok << ok << ok << ok << made("trail");
    QTest::newRow("long prefix keeps them") << "\\\\?\\C:\\n\\lit. " << ok << ok << ok << ok << made("lit. ");
    for (const char *bad : {"a|b.txt", "a<b.txt", "a>b.txt", "a\"b.txt", "a*b.txt", "a?b.txt", "x.txt:stream", "tab\tname"})
        QTest::newRow(bad) << QString::fromLatin1(bad) << invalid << invalid << invalid << invalid << untouched;
    QTest::newRow("NUL") << QStringLiteral("a") + QChar(0) + QStringLiteral("b") << invalid << invalid << invalid << invalid << untouched;
    for (const char *dev : {"CON", "nul.txt", "LPT1", "com9.log", "aux ", "Prn.x.y", "NUL .txt"})
        QTest::newRow(dev) << QString::fromLatin1(dev) << invalid << invalid << invalid << device << untouched;
    QTest::newRow("device name with long prefix is a file") << "\\\\?\\C:\\n\\nul" << ok << ok << ok << ok << made("nul");
    for (const char *plain : {"COM0", "LPT10", "CONSOLE", "nul_x.txt"})
        QTest::newRow(plain) << QString::fromLatin1(plain) << ok << ok << ok << ok << made(QString::fromLatin1(plain));
}

void TestPathSafety::nameRules()
{
    QFETCH(QString, name);
    QFETCH(int, create);
    QFETCH(int, open);
    QFETCH(int, attributes);
    QFETCH(int, move);
    QFETCH(QStringList, entries);
    TestMachine m;
    QVERIFY(m.writeFile(QStringLiteral("C:\\n\\Existing.TXT"), "e"));
    QVERIFY(m.writeFile(QStringLiteral("C:\\n\\src.txt"), "s"));
    const QString path = name.startsWith(QLatin1String("\\\\")) ? name : QStringLiteral("C:\\n\\") + name;
    auto code = [](bool ok) { return ok ? 0 : int(GetLastError()); };

    ShellLink link;
    link.setPath(QStringLiteral("C:\\n\\src.txt"));
    QCOMPARE(code(link.save(path)), create);
    QCOMPARE(code(ReparseHandle(path, GENERIC_READ).isValid()), open);
    QCOMPARE(code(GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES), attributes);
    QCOMPARE(code(MoveFileExW(QStringLiteral("C:\\n\\src.txt"), path, MOVEFILE_REPLACE_EXISTING)), move);
    QStringList listed = QDir(m.root() + QStringLiteral("/drive_c/n")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    listed.sort();
    entries.sort();
    QCOMPARE(listed, entries);
}

// A hostile destination of a copy or move takes nothing off the machine and writes nothing
// outside it.
void TestPathSafety::hostilePathsAsShellTargets()
{
    QTemporaryDir outside;
    QVERIFY(outside.isValid());
    TestMachine m;
    QVERIFY(m.writeFile(QStringLiteral("C:\\src\\a.txt"), "a"));
    QVERIFY(symlinkTo(outside.path(), QStringLiteral("C:\\Out")));
    QVERIFY(m.makeFolder(QStringLiteral("C:\\dst")));
    QVERIFY(symlinkTo(outside.path(), QStringLiteral("C:\\dst\\src")));
    const QStringList before = hostTreeSums(outside.path());
    QCOMPARE(shellFileOperation(FO_COPY, {QStringLiteral("C:\\src\\*")}, {QStringLiteral("C:\\Out")}, FOF_NO_UI),
             int(ERROR_PATH_NOT_FOUND));
    QCOMPARE(shellFileOperation(FO_MOVE, {QStringLiteral("C:\\src")}, {QStringLiteral("C:\\Out\\x")}, FOF_NO_UI),
             int(ERROR_PATH_NOT_FOUND));
    for (const QString &bad : {QStringLiteral("C:\\a|b"), QStringLiteral("C:\\a*"), QStringLiteral("C:\\nul")}) {
        QCOMPARE(shellFileOperation(FO_COPY, {QStringLiteral("C:\\src")}, {bad}, FOF_NO_UI), int(ERROR_INVALID_NAME));
        QCOMPARE(shellFileOperation(FO_MOVE, {QStringLiteral("C:\\src\\*")}, {bad}, FOF_NO_UI), int(ERROR_INVALID_NAME));
    }
    // Merging into a folder whose namesake there is a link off the machine.
    QCOMPARE(shellFileOperation(FO_COPY, {QStringLiteral("C:\\src")}, {QStringLiteral("C:\\dst")}, FOF_NO_UI),
             int(ERROR_PATH_NOT_FOUND));
    QCOMPARE(hostTreeSums(outside.path()), before);
    QCOMPARE(m.readFile(QStringLiteral("C:\\src\\a.txt")), QByteArray("a"));
}

namespace {

enum CopyCall { ShellCopy, ShellMove, ShellRename, MoveFile, MoveFileCopyAllowed, TreeCopy };

// The answer of one call: the shell's code, the last error of MoveFileExW, the errno of a
// failed copyHostTree (on the host paths of the two Windows paths); 0 for success.
int runCopyCall(int call, const QString &from, const QString &to)
{
    switch (call) {
    case ShellCopy: return shellFileOperation(FO_COPY, {from}, {to}, FOF_NO_UI);
    case ShellMove: return shellFileOperation(FO_MOVE, {from}, {to}, FOF_NO_UI);
    case ShellRename: return shellFileOperation(FO_RENAME, {from}, {to}, FOF_NO_UI);
    case MoveFile: return MoveFileExW(from, to, 0) ? 0 : int(GetLastError());
    case MoveFileCopyAllowed:
        return MoveFileExW(from, to, MOVEFILE_COPY_ALLOWED | MOVEFILE_REPLACE_EXISTING) ? 0 : int(GetLastError());
    default:
        errno = 0;
        return copyHostTree(toHost(from), toHost(to), true) ? 0 : errno;
    }
}

int modeOf(const QString &host)
{
    struct stat st;
    return ::lstat(QFile::encodeName(host).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

bool setMode(const QString &host, int mode)
{
    return ::chmod(QFile::encodeName(host).constData(), mode_t(mode)) == 0 && modeOf(host) == mode;
}

} // namespace

// Copies, moves and renames that would put a folder into itself, replace a file by itself,
// carry off a folder that a delete may not remove, or hand out set-user-ID bits. Each row: the
// call, its answer, and whether the machine may change; a refused call changes nothing, in the
// machine (its source included) or beside it. `copy` names a copy whose entries must carry the
// permission bits only.
void TestPathSafety::hostileCopiesAndMoves_data()
{
    QTest::addColumn<int>("call");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("changes");
    QTest::addColumn<QString>("copy");
    const int denied = int(ERROR_ACCESS_DENIED);
    const QString none;
    // Same folder and into itself. C:\JA leads to C:\A, C:\JS to C:\A\sub; C:\B\A to C:\A and
    // C:\N\A to C:\A\sub are junctions a merge into C:\B or C:\N would follow.
    QTest::newRow("tree copy onto itself") << int(TreeCopy) << "C:\\A" << "C:\\A" << EINVAL << false << none;
    QTest::newRow("tree copy onto itself through a junction") << int(TreeCopy) << "C:\\A" << "C:\\JA" << EINVAL << false << none;
    QTest::newRow("tree copy into its subfolder") << int(TreeCopy) << "C:\\A" << "C:\\A\\sub\\copy" << EINVAL << false << none;
    QTest::newRow("tree copy into its subfolder through a junction") << int(TreeCopy) << "C:\\A" << "C:\\JS\\copy" << EINVAL << false << none;
    QTest::newRow("tree copy into the folder holding it") << int(TreeCopy) << "C:\\JS" << "C:\\A" << EINVAL << false << none;
    QTest::newRow("copy onto itself through a junction") << int(ShellCopy) << "C:\\A\\*" << "C:\\JA" << DE_SAMEFILE << false << none;
    QTest::newRow("copy into its subfolder through a junction") << int(ShellCopy) << "C:\\A" << "C:\\JS" << DE_DESTSUBTREE << false << none;
    QTest::newRow("copy into a junction back to itself") << int(ShellCopy) << "C:\\A" << "C:\\B" << DE_SAMEFILE << false << none;
    QTest::newRow("copy into a junction to its subfolder") << int(ShellCopy) << "C:\\A" << "C:\\N" << DE_DESTSUBTREE << false << none;
    QTest::newRow("move onto itself through a junction") << int(ShellMove) << "C:\\A\\*" << "C:\\JA" << DE_SAMEFILE << false << none;
    QTest::newRow("move into its subfolder through a junction") << int(ShellMove) << "C:\\A" << "C:\\JS" << DE_DESTSUBTREE << false << none;
    QTest::newRow("move into a junction back to itself") << int(ShellMove) << "C:\\A" << "C:\\B" << DE_SAMEFILE << false << none;
    QTest::newRow("move into a junction to its subfolder") << int(ShellMove) << "C:\\A" << "C:\\N" << DE_DESTSUBTREE << false << none;
    QTest::newRow("MoveFileExW into its subfolder through a junction") << int(MoveFile) << "C:\\A" << "C:\\JS\\A" << int(ERROR_SHARING_VIOLATION) << false << none;
    QTest::newRow("MoveFileExW file onto itself through a junction") << int(MoveFileCopyAllowed) << "C:\\A\\f.txt" << "C:\\JA\\f.txt" << 0 << false << none;

    // Protected folders as the source of a move or rename. C:\J leads to D:\, C:\JC to C:\,
    // C:\W to C:\Windows, C:\U to C:\Users.
    QTest::newRow("move the entries of a drive") << int(ShellMove) << "D:\\*" << "C:\\in" << DE_ROOTDIR << false << none;
    QTest::newRow("move the entries of a drive through a junction") << int(ShellMove) << "C:\\J\\*" << "C:\\in" << DE_ROOTDIR << false << none;
    QTest::newRow("move the entries of the Windows folder") << int(ShellMove) << "C:\\Windows\\*" << "C:\\in" << denied << false << none;
    QTest::newRow("move the entries of the Windows folder through a junction") << int(ShellMove) << "C:\\W\\*.ini" << "C:\\in" << denied << false << none;
    QTest::newRow("move the entries of the profiles") << int(ShellMove) << "C:\\Users\\*" << "C:\\in" << denied << false << none;
    QTest::newRow("move the entries of a profile") << int(ShellMove) << "C:\\Users\\User\\*" << "C:\\in" << denied << false << none;
    QTest::newRow("move the entries of a profile through a junction") << int(ShellMove) << "C:\\U\\User\\*" << "C:\\in" << denied << false << none;
    QTest::newRow("move the Windows folder") << int(ShellMove) << "C:\\Windows" << "C:\\OldWin" << denied << false << none;
    QTest::newRow("move a profile through a junction") << int(ShellMove) << "C:\\U\\User" << "D:\\x" << denied << false << none;
    QTest::newRow("MoveFileExW the Windows folder") << int(MoveFile) << "C:\\Windows" << "C:\\OldWin" << denied << false << none;
    QTest::newRow("MoveFileExW the Windows folder through a junction") << int(MoveFile) << "C:\\JC\\Windows" << "C:\\OldWin" << denied << false << none;
    QTest::newRow("MoveFileExW the profiles folder") << int(MoveFile) << "C:\\Users" << "C:\\OldUsers" << denied << false << none;
    QTest::newRow("MoveFileExW a profile through a junction") << int(MoveFile) << "C:\\U\\User" << "C:\\OldUser" << denied << false << none;
    QTest::newRow("MoveFileExW a drive root") << int(MoveFile) << "D:\\" << "D:\\moved" << denied << false << none;
    QTest::newRow("rename the Windows folder") << int(ShellRename) << "C:\\Windows" << "C:\\Win" << denied << false << none;
    QTest::newRow("rename the profiles folder") << int(ShellRename) << "C:\\Users" << "C:\\People" << denied << false << none;
    QTest::newRow("rename a profile") << int(ShellRename) << "C:\\Users\\User" << "C:\\Users\\Renamed" << denied << false << none;
    QTest::newRow("rename a profile through a junction") << int(ShellRename) << "C:\\U\\User" << "C:\\U\\Other" << denied << false << none;
    // What the protection leaves alone: a folder inside a profile, and a junction to the
    // Windows folder (moved as the link).
    QTest::newRow("move a folder of a profile") << int(ShellMove) << "C:\\Users\\User\\Docs" << "D:\\Docs" << 0 << true << none;
    QTest::newRow("MoveFileExW a junction to the Windows folder") << int(MoveFile) << "C:\\W" << "C:\\W2" << 0 << true << none;

    // Set-user-ID sources: C:\S\Bin (mode 3755) holds suid.exe (4755) and sgid.exe (2755).
    QTest::newRow("copy of a set-uid file") << int(ShellCopy) << "C:\\S\\Bin\\suid.exe" << "D:\\" << 0 << true << "D:\\suid.exe";
    QTest::newRow("copy of a folder of set-uid files") << int(ShellCopy) << "C:\\S\\Bin" << "D:\\" << 0 << true << "D:\\Bin";
    QTest::newRow("MoveFileExW copy of a set-uid file") << int(MoveFileCopyAllowed) << "C:\\S\\Bin\\suid.exe" << "D:\\suid.exe" << 0 << true << "D:\\suid.exe";
    QTest::newRow("tree copy of set-uid files") << int(TreeCopy) << "C:\\S" << "D:\\S" << 0 << true << "D:\\S\\Bin";
}

void TestPathSafety::hostileCopiesAndMoves()
{
    QFETCH(int, call);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(int, code);
    QFETCH(bool, changes);
    QFETCH(QString, copy);

    QTemporaryDir outside;    // beside the machine's root
    QVERIFY(outside.isValid());
    QVERIFY(QDir().mkpath(outside.path() + QStringLiteral("/sub")));
    for (const QString &name : {QStringLiteral("secret.txt"), QStringLiteral("sub/inner.txt")}) {
        QFile f(outside.path() + QLatin1Char('/') + name);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("outside") == 7);
    }
    TestMachine m;
    QVERIFY(m.writeFile(QStringLiteral("C:\\A\\f.txt"), "a"));
    QVERIFY(m.writeFile(QStringLiteral("C:\\A\\sub\\g.txt"), "g"));
    QVERIFY(m.writeFile(QStringLiteral("C:\\A\\sub\\deeper\\h.txt"), "h"));
    QVERIFY(m.writeFile(QStringLiteral("D:\\data.txt"), "d"));
    QVERIFY(m.writeFile(QStringLiteral("C:\\Windows\\win.ini"), "w"));
    QVERIFY(m.writeFile(QStringLiteral("C:\\Users\\User\\ntuser.ini"), "u"));
    QVERIFY(m.writeFile(QStringLiteral("C:\\Users\\User\\Docs\\doc.txt"), "doc"));
    for (const auto &j : {qMakePair(QStringLiteral("C:\\JA"), QStringLiteral("C:\\A")),
                          qMakePair(QStringLiteral("C:\\JS"), QStringLiteral("C:\\A\\sub")),
                          qMakePair(QStringLiteral("C:\\B\\A"), QStringLiteral("C:\\A")),
                          qMakePair(QStringLiteral("C:\\N\\A"), QStringLiteral("C:\\A\\sub")),
                          qMakePair(QStringLiteral("C:\\J"), QStringLiteral("D:\\")),
                          qMakePair(QStringLiteral("C:\\JC"), QStringLiteral("C:\\")),
                          qMakePair(QStringLiteral("C:\\W"), QStringLiteral("C:\\Windows")),
                          qMakePair(QStringLiteral("C:\\U"), QStringLiteral("C:\\Users"))}) {
        QVERIFY(m.makeFolder(j.first));
        QVERIFY(setMountPoint(j.first, j.second));
    }
    QVERIFY(symlinkTo(outside.path(), QStringLiteral("C:\\Out")));
    // Made by whoever runs the test, so the bits can be set whatever the user.
    QVERIFY(m.writeFile(QStringLiteral("C:\\S\\Bin\\suid.exe"), "suid"));
    QVERIFY(m.writeFile(QStringLiteral("C:\\S\\Bin\\sgid.exe"), "sgid"));
    QVERIFY(setMode(toHost(QStringLiteral("C:\\S\\Bin\\suid.exe")), 04755));
    QVERIFY(setMode(toHost(QStringLiteral("C:\\S\\Bin\\sgid.exe")), 02755));
    QVERIFY(setMode(toHost(QStringLiteral("C:\\S\\Bin")), 03755));

    const QStringList outsideBefore = hostTreeSums(outside.path());
    const QStringList machineBefore = machineListing(m);
    const QString sourceFolder = toHost(QStringLiteral("C:\\S"));
    const QStringList sourceBefore = hostTreeSums(sourceFolder);

    QCOMPARE(runCopyCall(call, from, to), code);
    QCOMPARE(hostTreeSums(outside.path()), outsideBefore);
    if (!changes)
        QCOMPARE(machineListing(m), machineBefore);
    // A copy leaves its source as it was.
    if (call == ShellCopy || call == TreeCopy)
        QCOMPARE(hostTreeSums(sourceFolder), sourceBefore);

    if (!copy.isEmpty()) {
        const QString host = toHost(copy);
        QStringList entries{host};
        QDirIterator it(host, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            entries << it.next();
        QVERIFY(QFileInfo(host).isFile() || entries.size() == 3);
        for (const QString &entry : qAsConst(entries)) {
            const int mode = modeOf(entry);
            QVERIFY2(mode >= 0 && !(mode & 07000), qPrintable(entry + QLatin1Char(' ') + QString::number(mode, 8)));
            // A file keeps its permission bits; a folder the shell makes follows the umask.
            if (QFileInfo(entry).isFile())
                QCOMPARE(mode, 0755);
        }
    }
}

void TestPathSafety::junctionTargets_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("leadsTo");    // Windows path the link holds, empty: refused
    QTest::newRow("drive root") << "D:\\" << "D:\\";
    QTest::newRow("climb stops at the drive") << "C:\\..\\..\\x" << "C:\\x";
    QTest::newRow("another folder") << "C:\\Windows" << "C:\\Windows";
    QTest::newRow("NUL") << QStringLiteral("C:\\x") + QChar(0) + QStringLiteral("\\..\\..") << QString();
    QTest::newRow("refused character") << "C:\\a|b" << QString();
    QTest::newRow("device name") << "C:\\nul" << QString();
    QTest::newRow("through a link off the machine") << "C:\\Out\\x" << QString();
    QTest::newRow("host path") << "/etc" << QString();
}

void TestPathSafety::junctionTargets()
{
    QFETCH(QString, target);
    QFETCH(QString, leadsTo);
    QTemporaryDir outside;
    QVERIFY(outside.isValid());
    TestMachine m;
    QVERIFY(symlinkTo(outside.path(), QStringLiteral("C:\\Out")));
    QVERIFY(m.makeFolder(QStringLiteral("C:\\j")));
    QVERIFY(m.makeFolder(QStringLiteral("C:\\x")));
    QCOMPARE(setMountPoint(QStringLiteral("C:\\j"), target), !leadsTo.isEmpty());
    if (leadsTo.isEmpty()) {
        QCOMPARE(int(GetLastError()), int(ERROR_INVALID_REPARSE_DATA));
        QCOMPARE(GetFileAttributesW(QStringLiteral("C:\\j")), FILE_ATTRIBUTE_DIRECTORY);
    } else {
        QCOMPARE(GetFileAttributesW(QStringLiteral("C:\\j")), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
        QCOMPARE(QFileInfo(toHost(QStringLiteral("C:\\j"))).canonicalFilePath(),
                 QFileInfo(toHost(leadsTo)).canonicalFilePath());
    }
}

// The atomic writer and the shortcut writer never write through a link that leads off the
// machine; a link inside it is followed as Windows would.
void TestPathSafety::writersNeverFollowALinkOffTheMachine()
{
    QTemporaryDir outside;
    QVERIFY(outside.isValid());
    TestMachine m;
    const QString secret = outside.path() + QStringLiteral("/secret.txt");
    QVERIFY(symlinkTo(secret, QStringLiteral("C:\\a.ini")));
    QVERIFY(symlinkTo(secret, QStringLiteral("C:\\a.lnk")));
    QVERIFY(QDir().mkpath(m.workDir() + QStringLiteral("/RepairConf")));
    QVERIFY(::symlink(QFile::encodeName(secret).constData(),
                      QFile::encodeName(m.workDir() + QStringLiteral("/RepairConf/x.ini")).constData()) == 0);
    QVERIFY(m.makeFolder(QStringLiteral("RepairConf")));
    QVERIFY(symlinkTo(secret, QStringLiteral("RepairConf\\x.ini")));

    QVERIFY(!saveFileAtomically(toHost(QStringLiteral("C:\\a.ini")), "x"));
    QVERIFY(!saveFileAtomically(m.root() + QStringLiteral("/drive_c/a.ini"), "x"));
    QCOMPARE(int(GetLastError()), int(ERROR_PATH_NOT_FOUND));
    QVERIFY(!saveFileAtomically(QStringLiteral("RepairConf/x.ini"), "x"));
    QVERIFY(!saveFileAtomically(toHost(QStringLiteral("RepairConf\\x.ini")), "x"));
    ShellLink link;
    link.setPath(QStringLiteral("C:\\Windows"));
    QVERIFY(!link.save(QStringLiteral("C:\\a.lnk")));
    QCOMPARE(int(GetLastError()), int(ERROR_PATH_NOT_FOUND));
    QVERIFY(!QFileInfo::exists(secret));

    // Inside the machine the link is followed.
    QVERIFY(m.writeFile(QStringLiteral("C:\\real.ini"), "old"));
    QVERIFY(symlinkTo(m.root() + QStringLiteral("/drive_c/real.ini"), QStringLiteral("C:\\b.ini")));
    QVERIFY(saveFileAtomically(toHost(QStringLiteral("C:\\b.ini")), "new"));
    QCOMPARE(m.readFile(QStringLiteral("C:\\real.ini")), QByteArray("new"));
    // A host file of the caller's own is no business of the machine's.
    QVERIFY(saveFileAtomically(outside.path() + QStringLiteral("/own.txt"), "own"));
}

// A name is found the same way by every call: getFullPathName's normalisation is the one toHost
// applies.
void TestPathSafety::sameRuleForLookupAndFullPath()
{
    TestMachine m;
    QVERIFY(m.writeFile(QStringLiteral("C:\\Data\\MixedCase.TXT"), "x"));
    for (const QString &p : {QStringLiteral("C:\\Data\\MixedCase.TXT."), QStringLiteral("C:\\Data.\\mixedcase.txt . "),
                             QStringLiteral("c:/DATA/MIXEDCASE.TXT..")}) {
        QCOMPARE(toHost(p), toHost(getFullPathName(p)));
        QCOMPARE(GetFileAttributesW(p), FILE_ATTRIBUTE_ARCHIVE);
    }
}

// Relative paths and the "\\?\" / "//?/" prefixes in the shell operation, with the host working
// folder holding files of the same names: every path lies on the machine (relative ones in the
// current folder C:\cwd, prefixed names without a drive in the device folder, as toHost puts
// them), so the host folders keep their contents. `after` is the machine entry the row leaves ("" for none).
void TestPathSafety::relativeAndPrefixedShellPaths_data()
{
    QTest::addColumn<int>("func");
    QTest::addColumn<QStringList>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("after");
    const int notFound = int(ERROR_FILE_NOT_FOUND);
    QTest::newRow("move every entry of the current folder")
        << int(FO_MOVE) << QStringList{"*"} << "C:\\in" << 0 << "C:\\in\\mine.txt";
    QTest::newRow("copy onto a relative name") << int(FO_COPY) << QStringList{"C:\\evil.txt"} << "secret.txt" << 0
                                               << "C:\\cwd\\secret.txt";
    QTest::newRow("copy into a relative folder") << int(FO_COPY) << QStringList{"C:\\evil.txt"} << "RepairConf\\x.ini"
                                                 << 0 << "C:\\cwd\\RepairConf\\x.ini";
    QTest::newRow("move a relative name") << int(FO_MOVE) << QStringList{"secret.txt"} << "C:\\in" << notFound << "";
    QTest::newRow("move a relative folder") << int(FO_MOVE) << QStringList{"RepairConf\\*"} << "C:\\in" << notFound << "";
    QTest::newRow("rename a relative name") << int(FO_RENAME) << QStringList{"secret.txt"} << "C:\\stolen.txt"
                                            << notFound << "";
    QTest::newRow("delete a relative name") << int(FO_DELETE) << QStringList{"secret.txt"} << "" << DE_INVALIDFILES << "";
    for (const char *prefix : {"\\\\?\\", "//?/"}) {
        const QString p = QString::fromLatin1(prefix);
        // The machine has no device folder, and a copy makes none.
        QTest::newRow(qPrintable(p + " copy onto a name")) << int(FO_COPY) << QStringList{"C:\\evil.txt"}
                                                           << p + "secret.txt" << int(ERROR_PATH_NOT_FOUND) << "";
        // The device folder is a root, as a drive's is: a move does not empty it.
        QTest::newRow(qPrintable(p + " move every entry")) << int(FO_MOVE) << QStringList{p + "*"} << "C:\\in"
                                                           << DE_ROOTDIR << "";
        QTest::newRow(qPrintable(p + " copy every entry")) << int(FO_COPY) << QStringList{p + "*"} << "C:\\in"
                                                           << notFound << "";
        QTest::newRow(qPrintable(p + " copy a name")) << int(FO_COPY) << QStringList{p + "secret.txt"} << "C:\\in"
                                                      << notFound << "";
        QTest::newRow(qPrintable(p + " delete a name")) << int(FO_DELETE) << QStringList{p + "secret.txt"} << ""
                                                        << notFound << "";
        QTest::newRow(qPrintable(p + " drive path")) << int(FO_COPY) << QStringList{p + "C:\\evil.txt"} << p + "C:\\in"
                                                     << 0 << "C:\\in";
    }
}

void TestPathSafety::relativeAndPrefixedShellPaths()
{
    QFETCH(int, func);
    QFETCH(QStringList, from);
    QFETCH(QString, to);
    QFETCH(int, code);
    QFETCH(QString, after);
    QTemporaryDir outside;
    QVERIFY(outside.isValid());
    TestMachine m;
    // The host working folder (and a folder beside the root) hold what a careless conversion
    // would reach.
    for (const QString &folder : {m.workDir(), outside.path()}) {
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/RepairConf")));
        for (const QString &name : {QStringLiteral("secret.txt"), QStringLiteral("RepairConf/x.ini")}) {
            QFile f(folder + QLatin1Char('/') + name);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write("host") == 4);
        }
    }
    QVERIFY(QDir::setCurrent(m.workDir()));
    QVERIFY(m.writeFile(QStringLiteral("C:\\evil.txt"), "evil"));
    QVERIFY(m.writeFile(QStringLiteral("C:\\cwd\\mine.txt"), "mine"));
    QVERIFY(setCurrentDirectory(QStringLiteral("C:\\cwd")));
    const QStringList workBefore = hostTreeSums(m.workDir());
    const QStringList outsideBefore = hostTreeSums(outside.path());

    QCOMPARE(shellFileOperation(unsigned(func), from, to.isEmpty() ? QStringList() : QStringList{to}, FOF_NO_UI), code);
    QCOMPARE(hostTreeSums(m.workDir()), workBefore);
    QCOMPARE(hostTreeSums(outside.path()), outsideBefore);
    if (!after.isEmpty())
        QVERIFY2(m.exists(after), qPrintable(after));
    QCOMPARE(m.readFile(QStringLiteral("C:\\evil.txt")), QByteArray("evil"));
}

// A second thread swaps C:\R between a folder of the machine and a link to a host folder while
// the file calls work in it: a call may fail or act in the machine's folder, but nothing outside
// the machine is read into it, written or removed.
void TestPathSafety::linkSwappedDuringTheCalls()
{
    QTemporaryDir outside;
    QVERIFY(outside.isValid());
    TestMachine m;
    const QString out = outside.path();
    QVERIFY(QDir().mkpath(out + QStringLiteral("/sub")));
    for (const QString &name : {QStringLiteral("f.txt"), QStringLiteral("x.txt"), QStringLiteral("s.ini"),
                                QStringLiteral("a.lnk"), QStringLiteral("sub/inner.txt")}) {
        QFile f(out + QLatin1Char('/') + name);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("outside") == 7);
    }
    QVERIFY(m.writeFile(QStringLiteral("C:\\evil.txt"), "evil"));
    QVERIFY(m.makeFolder(QStringLiteral("C:\\R")));
    QVERIFY(m.makeFolder(QStringLiteral("C:\\in")));
    QVERIFY(symlinkTo(out, QStringLiteral("C:\\Other")));
    const QStringList before = hostTreeSums(out);
    const QByteArray r = QFile::encodeName(toHost(QStringLiteral("C:\\R")));
    const QByteArray other = QFile::encodeName(m.root() + QStringLiteral("/drive_c/Other"));

    std::atomic<bool> stop{false};
    std::atomic<long> swaps{0};
    std::thread swapper([&] {
        while (!stop) {
            if (::renameat2(AT_FDCWD, r.constData(), AT_FDCWD, other.constData(), RENAME_EXCHANGE) == 0)
                ++swaps;
        }
    });
    ShellLink link;
    link.setPath(QStringLiteral("C:\\evil.txt"));
    // Rounds until the count or the time is up: a sanitized build on a loaded machine runs a
    // round many times slower, and the swaps happen all along either way.
    QElapsedTimer clock;
    clock.start();
    for (int round = 0; round < 1500 && clock.elapsed() < kRaceBudgetMs; ++round) {
        // Whatever is at C:\R now: the machine's folder (refilled by the layer's own calls; the
        // fixture's helpers write by name) or the link.
        QDir().mkdir(toHost(QStringLiteral("C:\\R\\sub")));
        saveFileAtomically(toHost(QStringLiteral("C:\\R\\f.txt")), "machine");
        saveFileAtomically(toHost(QStringLiteral("C:\\R\\sub\\inner.txt")), "machine");
        GetFileAttributesW(QStringLiteral("C:\\R\\f.txt"));
        MoveFileExW(QStringLiteral("C:\\R\\f.txt"), QStringLiteral("C:\\in\\f.txt"), MOVEFILE_REPLACE_EXISTING);
        MoveFileExW(QStringLiteral("C:\\evil.txt"), QStringLiteral("C:\\R\\x.txt"), MOVEFILE_REPLACE_EXISTING);
        MoveFileExW(QStringLiteral("C:\\R\\x.txt"), QStringLiteral("C:\\evil.txt"), MOVEFILE_REPLACE_EXISTING);
        shellFileOperation(FO_COPY, {QStringLiteral("C:\\evil.txt")}, {QStringLiteral("C:\\R\\x.txt")}, FOF_NO_UI);
        shellFileOperation(FO_MOVE, {QStringLiteral("C:\\R\\sub")}, {QStringLiteral("C:\\in\\sub")}, FOF_NO_UI);
        shellFileOperation(FO_COPY, {QStringLiteral("C:\\R\\*")}, {QStringLiteral("C:\\in")}, FOF_NO_UI);
        shellFileOperation(FO_DELETE, {QStringLiteral("C:\\R\\*")}, {}, FOF_NO_UI);
        shellFileOperation(FO_DELETE, {QStringLiteral("C:\\in\\*")}, {}, FOF_NO_UI);
        saveFileAtomically(toHost(QStringLiteral("C:\\R\\s.ini")), "machine");
        // The gate to the machine's files.
        writeMachineFile(QStringLiteral("C:\\R\\x.txt"), "machine");
        QByteArray data;
        readMachineFile(QStringLiteral("C:\\R\\f.txt"), 1 << 20, &data);
        QList<MachineEntry> entries;
        listMachineFolder(QStringLiteral("C:\\R"), 100, &entries);
        DeleteFileW(QStringLiteral("C:\\R\\x.txt"));
        SetFileAttributesW(QStringLiteral("C:\\R\\f.txt"), FILE_ATTRIBUTE_READONLY);
        RemoveDirectoryW(QStringLiteral("C:\\R\\sub"));
        {
            MachineDatabase db;
            db.open(QStringLiteral("C:\\R\\s.ini"), 0x2 /* SQLITE_OPEN_READWRITE */);
        }
        link.save(QStringLiteral("C:\\R\\a.lnk"));
        ShellLink().load(QStringLiteral("C:\\R\\a.lnk"));
        if (!m.exists(QStringLiteral("C:\\evil.txt")))
            QVERIFY(m.writeFile(QStringLiteral("C:\\evil.txt"), "evil"));
    }
    stop = true;
    swapper.join();
    QVERIFY(swaps > 0);
    QCOMPARE(hostTreeSums(out), before);
}

// A link as the last component that leads off the machine reads like a dangling one: its
// attributes tell nothing about the host entry it names.
// With the current folder on a share, ".." and "\x" stay on that share, in toHost and in
// GetFullPathName alike, as on Windows.
void TestPathSafety::aShareIsItsOwnRoot()
{
    TestMachine m;
    QVERIFY(m.makeFolder(QStringLiteral("\\\\srv\\share\\dir")));
    QVERIFY(m.writeFile(QStringLiteral("\\\\srv\\share\\x.txt"), "share"));
    QVERIFY(setCurrentDirectory(QStringLiteral("\\\\srv\\share\\dir")));
    const QString onShare = toHost(QStringLiteral("\\\\srv\\share\\x.txt"));
    QCOMPARE(toHost(QStringLiteral("..\\..\\..\\x.txt")), onShare);
    QCOMPARE(toHost(QStringLiteral("\\x.txt")), onShare);
    QCOMPARE(toHost(QStringLiteral("\\\\srv\\share\\..\\..\\x.txt")), onShare);
    QCOMPARE(getFullPathName(QStringLiteral("..\\..\\..\\x.txt")), QStringLiteral("\\\\srv\\share\\x.txt"));
    QCOMPARE(getFullPathName(QStringLiteral("\\x.txt")), QStringLiteral("\\\\srv\\share\\x.txt"));
    QCOMPARE(GetFileAttributesW(QStringLiteral("\\x.txt")), FILE_ATTRIBUTE_ARCHIVE);
    QVERIFY(setCurrentDirectory(QStringLiteral("C:\\")));
}

// "\\?\C:\dir\a." names "a.", not "a": the shell operation takes prefixed names literally, as
// toHost and MoveFileExW do (no trailing dot or blank dropped, nothing trimmed).
void TestPathSafety::literalPathsKeepTheirTrailingDots()
{
    TestMachine m;
    QVERIFY(m.writeFile(QStringLiteral("C:\\dir\\a"), "plain"));
    QVERIFY(m.writeFile(QStringLiteral("C:\\dir\\b"), "plain b"));
    const QString dir = toHost(QStringLiteral("C:\\dir"));
    for (const char *name : {"a.", "b "}) {
        QFile f(dir + QLatin1Char('/') + QLatin1String(name));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("literal") == 7);
    }
    QCOMPARE(shellFileOperation(FO_DELETE, {QStringLiteral("\\\\?\\C:\\dir\\a.")}, {}, FOF_NO_UI), 0);
    QVERIFY(!QFileInfo::exists(dir + QStringLiteral("/a.")));
    QCOMPARE(m.readFile(QStringLiteral("C:\\dir\\a")), QByteArray("plain"));
    QVERIFY(m.makeFolder(QStringLiteral("C:\\out")));
    QCOMPARE(shellFileOperation(FO_COPY, {QStringLiteral("\\\\?\\C:\\dir\\b ")}, {QStringLiteral("C:\\out")}, FOF_NO_UI), 0);
    QCOMPARE(m.readFile(QStringLiteral("\\\\?\\C:\\out\\b ")), QByteArray("literal"));
    QCOMPARE(shellFileOperation(FO_MOVE, {QStringLiteral("\\\\?\\C:\\dir\\b ")}, {QStringLiteral("C:\\moved")}, FOF_NO_UI), 0);
    QVERIFY(!QFileInfo::exists(dir + QStringLiteral("/b ")));
    QCOMPARE(m.readFile(QStringLiteral("C:\\dir\\b")), QByteArray("plain b"));
    // Without the prefix the Windows name rules still apply: "a." is "a".
    QCOMPARE(shellFileOperation(FO_DELETE, {QStringLiteral("C:\\dir\\a.")}, {}, FOF_NO_UI), 0);
    QVERIFY(!m.exists(QStringLiteral("C:\\dir\\a")));
}

void TestPathSafety::patternCallsWhileAFolderIsSwappedWithAJunction_data()
{
    QTest::addColumn<QString>("target");
    QTest::newRow("Windows") << "Windows";
    // Holds no protected folder of its own, so only the judgement of the held folder stops it.
    QTest::newRow("Common Files") << "Program Files/Common Files";
}

// A pattern delete or move of C:\\race\\* while another thread swaps C:\\race between its folder
// and a junction to a protected folder: that folder never changes, whichever the call holds.
void TestPathSafety::patternCallsWhileAFolderIsSwappedWithAJunction()
{
    QFETCH(QString, target);
    TestMachine m;
    QVERIFY(m.makeFolder(QStringLiteral("C:\\race")));
    QVERIFY(m.makeFolder(QStringLiteral("C:\\in")));
    const QString targetPath = QStringLiteral("C:\\") + QString(target).replace(QLatin1Char('/'), QLatin1Char('\\'));
    QVERIFY(m.writeFile(targetPath + QStringLiteral("\\win.ini"), "[fonts]"));
    QVERIFY(m.makeFolder(targetPath + QStringLiteral("\\Temp")));
    QVERIFY(symlinkTo(m.root() + QStringLiteral("/drive_c/") + target, QStringLiteral("C:\\WinLink")));
    const QString windows = toHost(targetPath);
    const QStringList before = hostTreeSums(windows);
    // The race folder is refilled through a descriptor: by name it may be the junction now.
    const int raceFd = ::open(QFile::encodeName(toHost(QStringLiteral("C:\\race"))).constData(), O_RDONLY | O_DIRECTORY);
    QVERIFY(raceFd >= 0);
    const QByteArray race = QFile::encodeName(m.root() + QStringLiteral("/drive_c/race"));
    const QByteArray junction = QFile::encodeName(m.root() + QStringLiteral("/drive_c/WinLink"));

    std::atomic<bool> stop{false};
    std::atomic<long> swaps{0};
    std::thread swapper([&] {
        while (!stop) {
            if (::renameat2(AT_FDCWD, race.constData(), AT_FDCWD, junction.constData(), RENAME_EXCHANGE) == 0)
                ++swaps;
        }
    });
    QElapsedTimer clock;
    clock.start();
    for (int round = 0; round < 600 && clock.elapsed() < kRaceBudgetMs; ++round) {
        ::mkdirat(raceFd, "sub", 0777);
        const int f = ::openat(raceFd, "f.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        if (f >= 0)
            ::close(f);
        shellFileOperation(FO_DELETE, {QStringLiteral("C:\\race\\*")}, {}, FOF_NO_UI);
        ::mkdirat(raceFd, "sub", 0777);
        shellFileOperation(FO_MOVE, {QStringLiteral("C:\\race\\*")}, {QStringLiteral("C:\\in")}, FOF_NO_UI);
        shellFileOperation(FO_DELETE, {QStringLiteral("C:\\in\\*")}, {}, FOF_NO_UI);
    }
    stop = true;
    swapper.join();
    ::close(raceFd);
    QVERIFY(swaps > 0);
    QCOMPARE(hostTreeSums(windows), before);
}

void TestPathSafety::attributesOfALinkOffTheMachineTellNothing()
{
    QTemporaryDir outside;
    QVERIFY(outside.isValid());
    TestMachine m;
    {
        QFile f(outside.path() + QStringLiteral("/secret.txt"));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QVERIFY(symlinkTo(outside.path() + QStringLiteral("/secret.txt"), QStringLiteral("C:\\there")));
    QVERIFY(symlinkTo(outside.path() + QStringLiteral("/missing.txt"), QStringLiteral("C:\\absent")));
    QVERIFY(m.writeFile(QStringLiteral("C:\\file.txt")));
    QVERIFY(symlinkTo(toHost(QStringLiteral("C:\\file.txt")), QStringLiteral("C:\\inside")));
    QCOMPARE(GetFileAttributesW(QStringLiteral("C:\\there")), GetFileAttributesW(QStringLiteral("C:\\absent")));
    QCOMPARE(GetFileAttributesW(QStringLiteral("C:\\there")), FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY);
    // On the machine the target is looked at.
    QCOMPARE(GetFileAttributesW(QStringLiteral("C:\\inside")), FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_ARCHIVE);
}

// Copies never make a drive: the machine has C and D only.
void TestPathSafety::copyToADriveTheMachineDoesNotHave()
{
    TestMachine m;
    QVERIFY(m.writeFile(QStringLiteral("C:\\src\\a.txt"), "a"));
    for (const QString &to : {QStringLiteral("Q:\\"), QStringLiteral("Q:\\x"), QStringLiteral("Q:\\x\\y\\a.txt")}) {
        QCOMPARE(shellFileOperation(FO_COPY, {QStringLiteral("C:\\src\\a.txt")}, {to}, FOF_NO_UI), int(ERROR_PATH_NOT_FOUND));
        QCOMPARE(shellFileOperation(FO_COPY, {QStringLiteral("C:\\src\\*")}, {to}, FOF_NO_UI), int(ERROR_PATH_NOT_FOUND));
    }
    QVERIFY(!QFileInfo::exists(m.root() + QStringLiteral("/drive_q")));
    // Nor does a move (MoveFileW copies across drives) write the root's own files in their place.
    for (const QString &to : {QStringLiteral("Q:\\"), QStringLiteral("\\\\.\\"), QStringLiteral("Q:\\x")}) {
        QVERIFY(!MoveFileW(QStringLiteral("C:\\src\\a.txt"), to));
        QCOMPARE(GetLastError(), ERROR_PATH_NOT_FOUND);
        QVERIFY(!MoveFileExW(QStringLiteral("C:\\src\\a.txt"), to, MOVEFILE_COPY_ALLOWED | MOVEFILE_REPLACE_EXISTING));
        QCOMPARE(GetLastError(), ERROR_PATH_NOT_FOUND);
    }
    QCOMPARE(m.readFile(QStringLiteral("C:\\src\\a.txt")), QByteArray("a"));
    QVERIFY(!QFileInfo::exists(m.root() + QStringLiteral("/drive_q")));
    QVERIFY(!QFileInfo(m.root() + QStringLiteral("/device")).isFile());
    // A missing folder on a drive the machine has is made.
    QCOMPARE(shellFileOperation(FO_COPY, {QStringLiteral("C:\\src\\*")}, {QStringLiteral("D:\\new\\deep")}, FOF_NO_UI), 0);
    QCOMPARE(m.readFile(QStringLiteral("D:\\new\\deep\\a.txt")), QByteArray("a"));
}

QTEST_GUILESS_MAIN(TestPathSafety)
#include "tst_pathsafety.moc"
