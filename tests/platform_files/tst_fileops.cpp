/*
 * Exercises the emulated Windows file calls on a TestMachine: path normalisation through
 * getFullPathName and GetFullPathNameW, MoveFileExW, and shellFileOperation and SHFileOperationW
 * for delete, move, copy and rename. Most tests lay one small tree that holds a junction from
 * C:\a\junc to D:\b, make one call, then read files back by Windows path to check what changed and
 * what did not. Recurring rules are that no operation reaches through a junction into its target,
 * that refused calls change nothing, and that host pipes are never opened for reading.
 */
#include "platform/fileops.h"
#include "platform/junction.h"
#include "platform/winpath.h"

#include "pipewatch.h"
#include "tests/support/fixture.h"

#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace platform;

namespace {

// C:\a\dir1\in.txt, C:\a\dir2\, C:\a\f1.txt, C:\a\f2.txt, D:\b\d.txt, C:\a\junc -> D:\b
void layTree(TestMachine &m)
{
    QVERIFY(m.writeFile(QStringLiteral("C:\\a\\dir1\\in.txt"), "in"));
    QVERIFY(m.makeFolder(QStringLiteral("C:\\a\\dir2")));
    QVERIFY(m.writeFile(QStringLiteral("C:\\a\\f1.txt"), "f1"));
    QVERIFY(m.writeFile(QStringLiteral("C:\\a\\f2.txt"), "f2"));
    QVERIFY(m.writeFile(QStringLiteral("D:\\b\\d.txt"), "d"));
    // The junction starts as an empty folder and only then becomes a mount point to D:\b; the
    // tests later check that d.txt behind it is never touched.
    QVERIFY(m.makeFolder(QStringLiteral("C:\\a\\junc")));
    QVERIFY(setMountPoint(QStringLiteral("C:\\a\\junc"), QStringLiteral("D:\\b")));
}

} // namespace

class TestFileOps : public QObject {
    Q_OBJECT
private slots:
    void fullPathName_data();
    void fullPathName();
    void fullPathNameBuffer();
    void moveFileEx_data();
    void moveFileEx();
    void moveFileExCaseOnlyAndLinks();
    void copyLeavesNoTemporaryFile();
    void deleteRefusals_data();
    void deleteRefusals();
    void deletePatterns();
    void moveFolderIntoFolder();
    void moveContentsBackMerges();
    void moveAndCopyErrors();
    void copyKeepsLinksAsLinks();
    void pipesAreNeverRead();
};

void TestFileOps::fullPathName_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("plain") << "C:\\a\\b" << "C:\\a\\b";
    QTest::newRow("forward slashes") << "C:/a/b" << "C:\\a\\b";
    QTest::newRow("doubled separators") << "C:\\a\\\\b" << "C:\\a\\b";
    QTest::newRow("dot and dotdot") << "C:\\a\\.\\b\\..\\c" << "C:\\a\\c";
    // Each dotdot above the drive root stays at the root, so C:\..\..\x gives C:\x.
    QTest::newRow("dotdot stops at root") << "C:\\..\\..\\x" << "C:\\x";
    QTest::newRow("root") << "C:\\" << "C:\\";
    QTest::newRow("dotdot to root") << "C:\\a\\.." << "C:\\";
    QTest::newRow("trailing separator kept") << "C:\\a\\b\\" << "C:\\a\\b\\";
    // Trailing dots and blanks are stripped from the last component: "b. . " becomes b.
    QTest::newRow("trailing dots and blanks") << "C:\\a\\b. . " << "C:\\a\\b";
    QTest::newRow("single trailing dot of a component") << "C:\\a.\\b" << "C:\\a\\b";
    // One trailing dot of a component is dropped, but "a.." is kept whole.
    QTest::newRow("two trailing dots stay inside") << "C:\\a..\\b" << "C:\\a..\\b";
    // D: is not the current drive, so the relative part resolves against D:\.
    QTest::newRow("drive-relative off the current drive") << "D:x\\y" << "D:\\x\\y";
    // For a UNC path the server and share act as the root, so the two dotdots stop at \\srv\share.
    QTest::newRow("UNC") << "\\\\srv\\share\\x\\..\\..\\y" << "\\\\srv\\share\\y";
    QTest::newRow("long prefix unchanged") << "\\\\?\\C:\\a\\..\\b" << "\\\\?\\C:\\a\\..\\b";
}

void TestFileOps::fullPathName()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    // The machine is made only for its current-folder state; the path itself never touches disk.
    TestMachine m;    // the working folder is outside the drives
    QCOMPARE(getFullPathName(in), out);
}

void TestFileOps::fullPathNameBuffer()
{
    TestMachine m;
    // Relative paths resolve against the current folder, a folder of the machine.
    QVERIFY(m.makeFolder(QStringLiteral("C:\\Work\\Dir")));
    QVERIFY(setCurrentDirectory(QStringLiteral("C:\\Work\\Dir")));
    QCOMPARE(getFullPathName(QStringLiteral("..\\x.txt")), QStringLiteral("C:\\Work\\x.txt"));
    QCOMPARE(getFullPathName(QStringLiteral("\\root.txt")), QStringLiteral("C:\\root.txt"));
    // C: is the current drive, so the drive-relative C:y resolves against the current folder
    // C:\Work\Dir.
    QCOMPARE(getFullPathName(QStringLiteral("C:y")), QStringLiteral("C:\\Work\\Dir\\y"));

    wchar_t buf[8];
    wchar_t *part = nullptr;
    // C:\abc\def is 10 characters; a buffer of 8 is too small, so the call returns the size needed
    // counting the terminator, 11.
    QCOMPARE(GetFullPathNameW(L"C:\\abc\\def", 8, buf, &part), 11u);    // needed, with terminator
    wchar_t big[64];
    // On success the result is the length without the terminator, 10, after the dot is removed.
    QCOMPARE(GetFullPathNameW(L"C:\\abc\\.\\def", 64, big, &part), 10u);
    QCOMPARE(QString::fromWCharArray(big), QStringLiteral("C:\\abc\\def"));
    // The last argument points at the final component inside the output buffer.
    QCOMPARE(QString::fromWCharArray(part), QStringLiteral("def"));
    // An empty path gives 0, the failure value.
    QCOMPARE(GetFullPathNameW(L"", 64, big, &part), 0u);

    // The host working folder plays no part.
    QVERIFY(QDir::setCurrent(m.workDir()));
    QCOMPARE(getFullPathName(QStringLiteral("x.txt")), QStringLiteral("C:\\Work\\Dir\\x.txt"));
}

void TestFileOps::moveFileEx_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<uint>("flags");
    // Expected last error, where 0 means the call must succeed.
    QTest::addColumn<quint32>("error");    // 0: succeeds
    const uint replace = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;

    QTest::newRow("rename folder") << "C:\\a\\dir1" << "C:\\a\\dir1-2014-07-09-04-30-46.tmp" << replace << 0u;
    // Even with replace, an existing folder is never overwritten: access denied; without replace
    // it is already-exists instead.
    QTest::newRow("folder onto folder") << "C:\\a\\dir1" << "C:\\a\\dir2" << replace << ERROR_ACCESS_DENIED;
    QTest::newRow("folder onto folder, no replace") << "C:\\a\\dir1" << "C:\\a\\dir2" << 0u << ERROR_ALREADY_EXISTS;
    QTest::newRow("file onto folder") << "C:\\a\\f1.txt" << "C:\\a\\dir2" << replace << ERROR_ACCESS_DENIED;
    QTest::newRow("folder onto file") << "C:\\a\\dir1" << "C:\\a\\f2.txt" << replace << ERROR_ACCESS_DENIED;
    // A junction counts as a folder here, so a file cannot replace it.
    QTest::newRow("file onto junction") << "C:\\a\\f1.txt" << "C:\\a\\junc" << replace << ERROR_ACCESS_DENIED;
    QTest::newRow("file onto file") << "C:\\a\\f1.txt" << "C:\\a\\f2.txt" << 0u << ERROR_ALREADY_EXISTS;
    QTest::newRow("file replaces file") << "C:\\a\\f1.txt" << "C:\\a\\f2.txt" << replace << 0u;
    // Copying across drives works only for files: a folder gives not-same-device even with
    // MOVEFILE_COPY_ALLOWED.
    QTest::newRow("folder to other drive") << "C:\\a\\dir1" << "D:\\dir1" << uint(MOVEFILE_COPY_ALLOWED)
                                           << ERROR_NOT_SAME_DEVICE;
    QTest::newRow("file to other drive") << "C:\\a\\f1.txt" << "D:\\f1.txt" << 0u << ERROR_NOT_SAME_DEVICE;
    QTest::newRow("file copied to other drive") << "C:\\a\\f1.txt" << "D:\\f1.txt" << uint(MOVEFILE_COPY_ALLOWED)
                                                << 0u;
    // The junction leads to D:\b, so a destination under it is on drive D and, without
    // MOVEFILE_COPY_ALLOWED, gives not-same-device.
    QTest::newRow("through a junction is its target's drive") << "C:\\a\\f1.txt" << "C:\\a\\junc\\f1.txt"
                                                              << 0u << ERROR_NOT_SAME_DEVICE;
    QTest::newRow("missing source") << "C:\\a\\none" << "C:\\a\\x" << 0u << ERROR_FILE_NOT_FOUND;
    // A missing parent folder gives path-not-found, where a missing last component gives
    // file-not-found.
    QTest::newRow("missing source folder") << "C:\\none\\x" << "C:\\a\\x" << 0u << ERROR_PATH_NOT_FOUND;
    QTest::newRow("missing destination folder") << "C:\\a\\f1.txt" << "C:\\none\\x" << 0u << ERROR_PATH_NOT_FOUND;
    QTest::newRow("until reboot") << "C:\\a\\f1.txt" << "C:\\a\\x" << uint(MOVEFILE_DELAY_UNTIL_REBOOT)
                                  << ERROR_NOT_SUPPORTED;
}

void TestFileOps::moveFileEx()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(uint, flags);
    QFETCH(quint32, error);
    TestMachine m;
    layTree(m);
    // For a folder the content compared is that of its in.txt, read before the move.
    const QByteArray before = m.readFile(from.endsWith(QLatin1String(".txt")) ? from : from + QStringLiteral("\\in.txt"));

    // A sentinel value, so a failure that sets no last error compares as 12345 instead of matching
    // the expected code by chance.
    SetLastError(12345);
    const bool ok = MoveFileExW(from, to, flags);
    // Success maps to 0, so one comparison covers both the success and the error rows.
    QCOMPARE(ok ? 0u : GetLastError(), error);
    if (ok) {
        QVERIFY(!m.exists(from));
        QCOMPARE(m.readFile(to.endsWith(QLatin1String(".txt")) ? to : to + QStringLiteral("\\in.txt")), before);
    } else if (m.exists(from)) {
        QCOMPARE(m.readFile(from.endsWith(QLatin1String(".txt")) ? from : from + QStringLiteral("\\in.txt")), before);
    }
    // Nothing ever reaches through the junction.
    QCOMPARE(m.readFile(QStringLiteral("D:\\b\\d.txt")), QByteArray("d"));
    QVERIFY(isReparsePoint(QStringLiteral("C:\\a\\junc")));
}

void TestFileOps::moveFileExCaseOnlyAndLinks()
{
    TestMachine m;
    layTree(m);
    // A case-only rename of the same entry is allowed.
    QVERIFY(MoveFileExW(QStringLiteral("C:\\a\\dir1"), QStringLiteral("C:\\a\\DIR1"), 0));
    // Checked on the host, since a lookup by Windows path ignores case and would find the old name
    // too.
    QVERIFY(QFileInfo::exists(m.root() + QStringLiteral("/drive_c/a/DIR1/in.txt")));
    QVERIFY(!QFileInfo::exists(m.root() + QStringLiteral("/drive_c/a/dir1")));

    // A junction moves as the link.
    QVERIFY(MoveFileExW(QStringLiteral("C:\\a\\junc"), QStringLiteral("C:\\a\\junc2"), 0));
    QVERIFY(isReparsePoint(QStringLiteral("C:\\a\\junc2")));
    QCOMPARE(mountPointTarget(QStringLiteral("C:\\a\\junc2")), QStringLiteral("\\??\\D:\\b"));
    QCOMPARE(m.readFile(QStringLiteral("D:\\b\\d.txt")), QByteArray("d"));

    // Wide form.
    QVERIFY(MoveFileExW(L"C:\\a\\f1.txt", L"C:\\a\\g1.txt", 0));
    QCOMPARE(m.readFile(QStringLiteral("C:\\a\\g1.txt")), QByteArray("f1"));
}

void TestFileOps::copyLeavesNoTemporaryFile()
{
    TestMachine m;
    layTree(m);
    // A temporary file left by a copy that crashed (same process id) does not block a new copy.
    QVERIFY(m.writeFile(QStringLiteral("D:\\.fwcopy-%1-f1.txt").arg(::getpid()), "stale"));
    // The snapshot holds the stale file, so the final comparison requires it to still be there and
    // nothing new besides the two copies.
    const QStringList before = QDir(m.host(QStringLiteral("D:\\"))).entryList(QDir::AllEntries | QDir::Hidden
                                                                            | QDir::NoDotAndDotDot);
    QVERIFY(MoveFileExW(QStringLiteral("C:\\a\\f1.txt"), QStringLiteral("D:\\f1.txt"), MOVEFILE_COPY_ALLOWED));
    QCOMPARE(m.readFile(QStringLiteral("D:\\f1.txt")), QByteArray("f1"));
    // A single source onto an existing folder lands inside it as D:\f2.txt.
    QCOMPARE(shellFileOperation(FO_COPY, {QStringLiteral("C:\\a\\f2.txt")}, {QStringLiteral("D:\\")}, FOF_NO_UI), 0);
    QCOMPARE(m.readFile(QStringLiteral("D:\\f2.txt")), QByteArray("f2"));
    // Nothing but the two copies was added.
    QStringList after = QDir(m.host(QStringLiteral("D:\\"))).entryList(QDir::AllEntries | QDir::Hidden
                                                                     | QDir::NoDotAndDotDot);
    after.removeAll(QStringLiteral("f1.txt"));
    after.removeAll(QStringLiteral("f2.txt"));
    QCOMPARE(after, before);
}

void TestFileOps::deleteRefusals_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("result");
    // Sources that are not absolute with a drive or share are refused as invalid.
    QTest::newRow("empty") << "" << DE_INVALIDFILES;
    QTest::newRow("relative") << "a\\f1.txt" << DE_INVALIDFILES;
    QTest::newRow("rooted without drive") << "\\a\\*" << DE_INVALIDFILES;
    QTest::newRow("drive-relative") << "C:a" << DE_INVALIDFILES;
    QTest::newRow("wildcard at root of current drive") << "\\*" << DE_INVALIDFILES;
    QTest::newRow("drive root") << "C:\\" << DE_ROOTDIR;
    QTest::newRow("drive root entries") << "C:\\*" << DE_ROOTDIR;
    // The root is caught after dotdot is resolved, so C:\a\.. is refused as a root just like C:\.
    QTest::newRow("drive root by dotdot") << "C:\\a\\.." << DE_ROOTDIR;
    QTest::newRow("drive root entries by dotdot") << "C:\\a\\..\\*.*" << DE_ROOTDIR;
    QTest::newRow("share root") << "\\\\srv\\share\\" << DE_ROOTDIR;
    QTest::newRow("host path") << "/" << DE_INVALIDFILES;
}

void TestFileOps::deleteRefusals()
{
    QFETCH(QString, pattern);
    QFETCH(int, result);
    TestMachine m;
    layTree(m);
    QVERIFY(QDir::setCurrent(m.host(QStringLiteral("C:\\"))));
    // A good source next to the refused one: nothing at all is deleted.
    QCOMPARE(shellFileOperation(FO_DELETE, {QStringLiteral("C:\\a\\f2.txt"), pattern}, {}, FOF_NO_UI), result);
    QCOMPARE(m.readFile(QStringLiteral("C:\\a\\f1.txt")), QByteArray("f1"));
    QCOMPARE(m.readFile(QStringLiteral("C:\\a\\f2.txt")), QByteArray("f2"));
    QCOMPARE(m.readFile(QStringLiteral("D:\\b\\d.txt")), QByteArray("d"));
}

void TestFileOps::deletePatterns()
{
    TestMachine m;
    const QString cookies = QStringLiteral("C:\\Users\\User\\AppData\\Roaming\\Microsoft\\Windows\\Cookies");
    QVERIFY(m.writeFile(cookies + QStringLiteral("\\user@a[1].txt")));
    QVERIFY(m.writeFile(cookies + QStringLiteral("\\.hidden")));
    QVERIFY(m.writeFile(cookies + QStringLiteral("\\Low\\user@b[1].txt")));
    QVERIFY(m.writeFile(QStringLiteral("D:\\keep\\k.txt"), "k"));
    QVERIFY(m.makeFolder(cookies + QStringLiteral("\\link")));
    QVERIFY(setMountPoint(cookies + QStringLiteral("\\link"), QStringLiteral("D:\\keep")));

    // Files only: the sub-folder and the junction stay.
    QCOMPARE(shellFileOperation(FO_DELETE, {cookies + QStringLiteral("\\*")}, {}, FOF_NO_UI | FOF_FILESONLY), 0);
    QVERIFY(!m.exists(cookies + QStringLiteral("\\user@a[1].txt")));
    QVERIFY(!m.exists(cookies + QStringLiteral("\\.hidden")));
    QVERIFY(m.exists(cookies + QStringLiteral("\\Low\\user@b[1].txt")));
    QVERIFY(isReparsePoint(cookies + QStringLiteral("\\link")));

    // Everything in the folder (patterns match without regard to case); the folder stays.
    QCOMPARE(shellFileOperation(FO_DELETE, {cookies.toUpper() + QStringLiteral("\\*.*")}, {}, FOF_NO_UI), 0);
    QVERIFY(m.exists(cookies));
    QVERIFY(QDir(m.host(cookies)).isEmpty());
    // Deleting the junction left its target's content in place.
    QCOMPARE(m.readFile(QStringLiteral("D:\\keep\\k.txt")), QByteArray("k"));

    // Nothing matches: refused, as the shell does.
    QCOMPARE(shellFileOperation(FO_DELETE, {cookies + QStringLiteral("\\*")}, {}, FOF_NO_UI), int(ERROR_FILE_NOT_FOUND));
    QCOMPARE(shellFileOperation(FO_DELETE, {cookies + QStringLiteral("\\none")}, {}, FOF_NO_UI),
             int(ERROR_FILE_NOT_FOUND));

    // Several sources in the double-zero form; one missing does not stop the others.
    QVERIFY(m.writeFile(QStringLiteral("C:\\x\\1.txt")));
    QVERIFY(m.writeFile(QStringLiteral("C:\\x\\2.txt")));
    // Sources are separated by single nulls and the list ends with two.
    const std::wstring list = std::wstring(L"C:\\x\\1.txt") + L'\0' + L"C:\\x\\missing" + L'\0' + L"C:\\x\\2.txt"
        + L'\0' + L'\0';
    SHFILEOPSTRUCTW op;
    op.wFunc = FO_DELETE;
    op.pFrom = list.c_str();
    op.fFlags = FOF_NO_UI;
    // The missing middle entry makes the whole call report ERROR_FILE_NOT_FOUND, yet the entries
    // on either side are still deleted.
    QCOMPARE(SHFileOperationW(&op), int(ERROR_FILE_NOT_FOUND));
    QVERIFY(!m.exists(QStringLiteral("C:\\x\\1.txt")));
    QVERIFY(!m.exists(QStringLiteral("C:\\x\\2.txt")));
}

void TestFileOps::moveFolderIntoFolder()
{
    TestMachine m;
    // The configuration-folder move: a profile folder into a folder on another drive.
    const QString profile = QStringLiteral("C:\\Users\\User\\AppData\\Roaming\\Mozilla\\Firefox\\Profiles\\abc.default");
    QVERIFY(m.writeFile(profile + QStringLiteral("\\prefs.js"), "prefs"));
    QVERIFY(m.writeFile(profile + QStringLiteral("\\chrome\\userChrome.css"), "css"));
    QVERIFY(m.makeFolder(QStringLiteral("D:\\FF")));

    SHFILEOPSTRUCTW op;
    op.wFunc = FO_MOVE;
    // Source and destination lists each need the double-null end.
    const std::wstring from = profile.toStdWString() + L'\0' + L'\0';
    const std::wstring to = std::wstring(L"D:\\FF") + L'\0' + L'\0';
    op.pFrom = from.c_str();
    op.pTo = to.c_str();
    op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION;
    // The destination folder exists, so the profile folder moves inside it under its own name,
    // across drives, sub-folders included.
    QCOMPARE(SHFileOperationW(&op), 0);
    QVERIFY(!op.fAnyOperationsAborted);
    QVERIFY(!m.exists(profile));
    QCOMPARE(m.readFile(QStringLiteral("D:\\FF\\abc.default\\prefs.js")), QByteArray("prefs"));
    QCOMPARE(m.readFile(QStringLiteral("D:\\FF\\abc.default\\chrome\\userChrome.css")), QByteArray("css"));

    // One source onto a missing name takes that name.
    QCOMPARE(shellFileOperation(FO_MOVE, {QStringLiteral("D:\\FF\\abc.default")}, {QStringLiteral("C:\\new\\name")},
                                FOF_NO_UI),
             0);
    // When the destination does not exist, the single source takes its name, and the missing
    // parent C:\new is made too.
    QCOMPARE(m.readFile(QStringLiteral("C:\\new\\name\\prefs.js")), QByteArray("prefs"));
}

void TestFileOps::moveContentsBackMerges()
{
    TestMachine m;
    // Roll-back of a failed move: everything in the new folder goes back into the old one,
    // merging with what is still there (names compared without regard to case).
    QVERIFY(m.writeFile(QStringLiteral("D:\\FF\\abc.default\\prefs.js"), "new prefs"));
    QVERIFY(m.writeFile(QStringLiteral("D:\\FF\\abc.default\\Cache\\a"), "a"));
    QVERIFY(m.writeFile(QStringLiteral("D:\\FF\\other.txt"), "other"));
    QVERIFY(m.writeFile(QStringLiteral("C:\\old\\ABC.DEFAULT\\prefs.js"), "old prefs"));
    QVERIFY(m.writeFile(QStringLiteral("C:\\old\\ABC.DEFAULT\\cache\\b"), "b"));

    // The wildcard moves each entry of D:\FF into C:\old; abc.default meets the existing
    // ABC.DEFAULT and merges into it.
    QCOMPARE(shellFileOperation(FO_MOVE, {QStringLiteral("D:\\FF\\*")}, {QStringLiteral("C:\\old")}, FOF_NO_UI), 0);
    QVERIFY(QDir(m.host(QStringLiteral("D:\\FF"))).isEmpty());
    // After the merge the existing names win on the host: ABC.DEFAULT and cache keep their case.
    const QString merged = m.root() + QStringLiteral("/drive_c/old/ABC.DEFAULT");
    // A file present on both sides is replaced by the moved one.
    QCOMPARE(m.readFile(QStringLiteral("C:\\old\\abc.default\\prefs.js")), QByteArray("new prefs"));
    QVERIFY(QFileInfo::exists(merged + QStringLiteral("/cache/a")));
    // Cache merged into the existing cache, so both a and b sit under one folder.
    QVERIFY(QFileInfo::exists(merged + QStringLiteral("/cache/b")));
    QCOMPARE(m.readFile(QStringLiteral("C:\\old\\other.txt")), QByteArray("other"));

    // Into a folder that does not exist yet: it is made.
    QVERIFY(m.writeFile(QStringLiteral("D:\\FF\\x.txt"), "x"));
    QCOMPARE(shellFileOperation(FO_MOVE, {QStringLiteral("D:\\FF\\*")}, {QStringLiteral("C:\\fresh")}, FOF_NO_UI), 0);
    QCOMPARE(m.readFile(QStringLiteral("C:\\fresh\\x.txt")), QByteArray("x"));
}

void TestFileOps::moveAndCopyErrors()
{
    TestMachine m;
    layTree(m);
    // Moving a folder into its own sub-folder is refused with DE_DESTSUBTREE and the tree stays
    // whole.
    QCOMPARE(shellFileOperation(FO_MOVE, {QStringLiteral("C:\\a")}, {QStringLiteral("C:\\a\\dir2")}, FOF_NO_UI),
             DE_DESTSUBTREE);
    QVERIFY(m.exists(QStringLiteral("C:\\a\\dir1\\in.txt")));
    QCOMPARE(shellFileOperation(FO_MOVE, {QStringLiteral("C:\\none")}, {QStringLiteral("D:\\")}, FOF_NO_UI),
             int(ERROR_FILE_NOT_FOUND));
    QCOMPARE(shellFileOperation(FO_MOVE, {QStringLiteral("C:\\")}, {QStringLiteral("D:\\x")}, FOF_NO_UI), DE_ROOTDIR);
    // A move with no destination is refused as invalid.
    QCOMPARE(shellFileOperation(FO_MOVE, {QStringLiteral("C:\\a\\dir1")}, {}, FOF_NO_UI), DE_INVALIDFILES);
    // A folder cannot be copied onto an existing file: DE_FLDDESTISFILE.
    QCOMPARE(shellFileOperation(FO_COPY, {QStringLiteral("C:\\a\\dir1")}, {QStringLiteral("C:\\a\\f1.txt")}, FOF_NO_UI),
             DE_FLDDESTISFILE);
    // A rename never replaces an existing name, even here with no confirmation flags set.
    QCOMPARE(shellFileOperation(FO_RENAME, {QStringLiteral("C:\\a\\f1.txt")}, {QStringLiteral("C:\\a\\f2.txt")}, 0),
             int(ERROR_ALREADY_EXISTS));
    QCOMPARE(shellFileOperation(FO_RENAME, {QStringLiteral("C:\\a\\f1.txt")}, {QStringLiteral("C:\\a\\f3.txt")}, 0), 0);
    QCOMPARE(m.readFile(QStringLiteral("C:\\a\\f3.txt")), QByteArray("f1"));
}

void TestFileOps::copyKeepsLinksAsLinks()
{
    TestMachine m;
    layTree(m);
    QCOMPARE(shellFileOperation(FO_COPY, {QStringLiteral("C:\\a")}, {QStringLiteral("D:\\copy")}, FOF_NO_UI), 0);
    QCOMPARE(m.readFile(QStringLiteral("D:\\copy\\dir1\\in.txt")), QByteArray("in"));
    QCOMPARE(m.readFile(QStringLiteral("C:\\a\\dir1\\in.txt")), QByteArray("in"));
    // The junction is copied as a junction with the same target, not as a copy of D:\b's content.
    QVERIFY(isReparsePoint(QStringLiteral("D:\\copy\\junc")));
    QCOMPARE(mountPointTarget(QStringLiteral("D:\\copy\\junc")), QStringLiteral("\\??\\D:\\b"));
    // Copying again replaces files without asking.
    QVERIFY(m.writeFile(QStringLiteral("C:\\a\\f1.txt"), "changed"));
    // The second copy goes into the existing D:\copy, overwriting files with no prompt since
    // FOF_NO_UI is set.
    QCOMPARE(shellFileOperation(FO_COPY, {QStringLiteral("C:\\a\\*")}, {QStringLiteral("D:\\copy")}, FOF_NO_UI), 0);
    QCOMPARE(m.readFile(QStringLiteral("D:\\copy\\f1.txt")), QByteArray("changed"));
}

void TestFileOps::pipesAreNeverRead()
{
    TestMachine m;
    layTree(m);
    const QString pipe = m.host(QStringLiteral("C:\\a\\pipe"));
    // A host pipe inside C:\a, which the Windows side has no way to show.
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);

    // A copy would wait for a writer forever: a pipe is refused, as Windows has none to copy.
    bool moved = true;
    // Had the move opened the pipe for reading, it would block until the watchdog opened the
    // writing end, and the check would fail.
    QVERIFY(returnsWithoutWaitingOnPipe(pipe, [&] {
        moved = MoveFileExW(QStringLiteral("C:\\a\\pipe"), QStringLiteral("D:\\pipe"), MOVEFILE_COPY_ALLOWED);
    }));
    QVERIFY(!moved);
    // A pipe is refused with access denied and both sides are left as they were.
    QCOMPARE(GetLastError(), ERROR_ACCESS_DENIED);
    QVERIFY(m.exists(QStringLiteral("C:\\a\\pipe")));
    QVERIFY(!m.exists(QStringLiteral("D:\\pipe")));

    // In a tree, the pipe fails the copy and the rest is copied.
    int result = 0;
    QVERIFY(returnsWithoutWaitingOnPipe(pipe, [&] {
        result = shellFileOperation(FO_COPY, {QStringLiteral("C:\\a")}, {QStringLiteral("D:\\copy")}, FOF_NO_UI);
    }));
    // In a tree the pipe makes the result ERROR_ACCESS_DENIED, but the copy carries on past it.
    QCOMPARE(result, int(ERROR_ACCESS_DENIED));
    QCOMPARE(m.readFile(QStringLiteral("D:\\copy\\dir1\\in.txt")), QByteArray("in"));
    QCOMPARE(m.readFile(QStringLiteral("D:\\copy\\f2.txt")), QByteArray("f2"));
    QVERIFY(!m.exists(QStringLiteral("D:\\copy\\pipe")));
    // Every other entry was copied, the junction included, and no pipe or temporary file was left
    // in the destination.
    QCOMPARE(QDir(m.host(QStringLiteral("D:\\copy"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList({QStringLiteral("dir1"), QStringLiteral("dir2"), QStringLiteral("f1.txt"),
                          QStringLiteral("f2.txt"), QStringLiteral("junc")}));
}

QTEST_GUILESS_MAIN(TestFileOps)
#include "tst_fileops.moc"
