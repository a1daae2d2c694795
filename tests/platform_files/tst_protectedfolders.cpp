// One protected set for every call that carries a folder off: the shell's delete, move and
// rename, MoveFileExW, RemoveDirectoryW and the plug-ins' own check refuse the same folders,
// named directly, through a junction, in another case or with a trailing dot.
#include "platform/fileops.h"
#include "platform/junction.h"
#include "platform/knownfolders.h"
#include "platform/machinefiles.h"
#include "platform/registry.h"
#include "platform/winpath.h"

#include "tests/support/fixture.h"

#include <QFile>
#include <QTest>

using namespace platform;

namespace {

// There are fourteen profile-relative folders. everyCallRefuses makes each of them under the Other
// profile in every row, and builds one row for each under both the User and the Other profile.
const char *const kProfileFolders[] = {
    "Documents", "Desktop", "Downloads", "Favorites", "Links", "Music", "Pictures", "Videos",
    "Saved Games", "AppData", "AppData\\Roaming", "AppData\\Local", "AppData\\LocalLow", "AppData\\Local\\Temp",
};

// Every call that would carry `path` off; each must refuse and leave the folder.
void verifyRefused(const QString &path, TestMachine &m, const QString &stored)
{
    // The shell operations return nonzero on failure. Only RemoveDirectoryW, the last call, has
    // its error code compared. `stored` is the folder as it was created, which differs from `path`
    // for the upper-case, trailing-dot and junction spellings.
    QVERIFY2(isProtectedOrKnownFolder(path), qPrintable(path));
    QVERIFY2(shellFileOperation(FO_DELETE, {path}, {}, FOF_NO_UI) != 0, qPrintable(path));
    QVERIFY2(shellFileOperation(FO_MOVE, {path}, {QStringLiteral("C:\\moved")}, FOF_NO_UI) != 0, qPrintable(path));
    QVERIFY2(shellFileOperation(FO_RENAME, {path}, {QStringLiteral("C:\\renamed")}, FOF_NO_UI) != 0, qPrintable(path));
    QVERIFY2(!MoveFileExW(path, QStringLiteral("C:\\moved2"), MOVEFILE_COPY_ALLOWED), qPrintable(path));
    QVERIFY2(!RemoveDirectoryW(path), qPrintable(path));
    QCOMPARE(GetLastError(), ERROR_ACCESS_DENIED);
    // After all five refusals the folder still exists, and none of the three destinations came
    // into being.
    QVERIFY2(isMachineFolder(stored), qPrintable(stored));
    QVERIFY(!m.exists(QStringLiteral("C:\\moved")) && !m.exists(QStringLiteral("C:\\renamed"))
            && !m.exists(QStringLiteral("C:\\moved2")));
}

} // namespace

class TestProtectedFolders : public QObject {
    Q_OBJECT
private slots:
    void everyCallRefuses_data();
    void everyCallRefuses();
    void theirEntriesMayGoWhereAnItemOwnsThem();
    void aDamagedStoreProtectsEverything();
};

// `contents`: whether a pattern on the folder's entries is refused as well.
void TestProtectedFolders::everyCallRefuses_data()
{
    // System folders get contents true: a "\\*" pattern over their entries must be refused as well
    // as the folder itself.
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("contents");
    for (const char *system : {"C:\\Windows", "C:\\Windows\\System32", "C:\\Windows\\SysWOW64", "C:\\Program Files",
                               "C:\\Program Files (x86)", "C:\\Program Files\\Common Files",
                               "C:\\Program Files (x86)\\Common Files", "C:\\ProgramData", "C:\\Users",
                               "C:\\Users\\User", "C:\\Users\\Default", "C:\\Users\\Public", "C:\\Users\\Other"})
        QTest::newRow(system) << QString::fromLatin1(system) << true;
    // Fourteen folders under two profiles give 28 rows. Together with 13 system rows and the
    // redirected one, that makes 42 rows.
    for (const char *profile : {"User", "Other"}) {
        for (const char *folder : kProfileFolders) {
            const QString path = QStringLiteral("C:\\Users\\%1\\%2").arg(QLatin1String(profile), QLatin1String(folder));
            QTest::newRow(qPrintable(path)) << path << false;
        }
    }
    // Where the registry sends the user's documents.
    QTest::newRow("redirected documents") << "D:\\MyDocs" << false;
}

void TestProtectedFolders::everyCallRefuses()
{
    QFETCH(QString, folder);
    QFETCH(bool, contents);
    TestMachine m(QStringLiteral("win7x64"));
    QVERIFY(m.makeFolder(folder));
    QVERIFY(m.writeFile(folder + QStringLiteral("\\kept.txt"), "kept"));
    for (const char *rel : kProfileFolders)
        QVERIFY(m.makeFolder(QStringLiteral("C:\\Users\\Other\\") + QLatin1String(rel)));
    // This sets Personal to D:\MyDocs, which is what makes the "redirected documents" row
    // protected.
    QVERIFY(m.importReg(QStringLiteral("[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\"
                                       "User Shell Folders]\n\"Personal\"=\"D:\\\\MyDocs\"\n")));
    QVERIFY(m.makeFolder(QStringLiteral("C:\\J")));
    // C:\J is a junction to the folder's drive root. For example, "C:\\Windows\\System32" gives
    // rest "Windows\\System32" and the path "C:\\J\\Windows\\System32", while "D:\\MyDocs" gives
    // "C:\\J\\MyDocs".
    QVERIFY(setMountPoint(QStringLiteral("C:\\J"), folder.left(3)));

    const QString rest = folder.mid(3);
    // The four spellings are: the name as created, the upper-case name, the name with a trailing
    // dot, and the path through the junction.
    for (const QString &path : {folder, folder.toUpper(), folder + QLatin1Char('.'),
                                QStringLiteral("C:\\J\\") + rest}) {
        verifyRefused(path, m, folder);
        if (contents) {
            QVERIFY2(shellFileOperation(FO_DELETE, {path + QStringLiteral("\\*")}, {}, FOF_NO_UI) != 0, qPrintable(path));
            QVERIFY2(shellFileOperation(FO_MOVE, {path + QStringLiteral("\\*")}, {QStringLiteral("C:\\moved")}, FOF_NO_UI) != 0,
                     qPrintable(path));
        }
    }
    // kept.txt surviving every call shows that no call removed or emptied the folder.
    QCOMPARE(m.readFile(folder + QStringLiteral("\\kept.txt")), QByteArray("kept"));
}

// A repair item empties its own folder (Internet Explorer's cookies): the folder stays, its
// entries go.
void TestProtectedFolders::theirEntriesMayGoWhereAnItemOwnsThem()
{
    TestMachine m(QStringLiteral("win7x64"));
    // The second argument asks for the path to be made. An empty answer would mean there is no
    // cookies folder to test.
    const QString cookies = knownFolderPath(CSIDL_COOKIES, true);
    QVERIFY(!cookies.isEmpty());
    QVERIFY(m.writeFile(cookies + QStringLiteral("\\user@site[1].txt"), "c"));
    QVERIFY(m.makeFolder(cookies + QStringLiteral("\\Low")));
    QVERIFY(isProtectedOrKnownFolder(cookies));
    // When the caller names the owning item's CSIDL and name, the folder no longer counts as
    // protected. So deleting "\\*" inside it returns 0.
    QVERIFY(!isProtectedOrKnownFolder(cookies, CSIDL_COOKIES, QStringLiteral("Cookies")));
    QCOMPARE(shellFileOperation(FO_DELETE, {cookies + QStringLiteral("\\*")}, {}, FOF_NO_UI), 0);
    QVERIFY(isMachineFolder(cookies));
    QList<MachineEntry> left;
    QVERIFY(listMachineFolder(cookies, 10, &left));
    QVERIFY(left.isEmpty());
    // Its own folder counts when it lies inside the one asked about.
    QVERIFY(isProtectedOrKnownFolder(cookies + QStringLiteral("\\.."), CSIDL_COOKIES, QStringLiteral("Cookies")));
}

// A store that cannot be read leaves the redirected folders unknown: every folder counts as
// protected rather than none of them.
void TestProtectedFolders::aDamagedStoreProtectsEverything()
{
    TestMachine m(QStringLiteral("win7x64"));
    QVERIFY(m.importReg(QStringLiteral("[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\"
                                       "User Shell Folders]\n\"Personal\"=\"D:\\\\MyDocs\"\n")));
    QVERIFY(m.makeFolder(QStringLiteral("D:\\MyDocs")));
    QVERIFY(m.makeFolder(QStringLiteral("C:\\Tools\\old")));
    QVERIFY(isProtectedOrKnownFolder(QStringLiteral("D:\\MyDocs")));
    // The store is closed first, so the open connection does not keep the old contents while the
    // file is overwritten.
    Registry::closeStore();
    QFile db(m.root() + QStringLiteral("/registry.db"));
    // The file is overwritten with 8192 'Z' bytes. The -wal and -shm files beside it are removed,
    // so only the damaged file remains to be read.
    QVERIFY(db.open(QIODevice::WriteOnly | QIODevice::Truncate) && db.write(QByteArray(8192, 'Z')) == 8192);
    db.close();
    QFile::remove(m.root() + QStringLiteral("/registry.db-wal"));
    QFile::remove(m.root() + QStringLiteral("/registry.db-shm"));

    QVERIFY(isProtectedOrKnownFolder(QStringLiteral("D:\\MyDocs")));
    // C:\Tools\old is neither a known nor a redirected folder, yet it is refused like D:\MyDocs
    // once the store cannot be read.
    QCOMPARE(shellFileOperation(FO_DELETE, {QStringLiteral("D:\\MyDocs")}, {}, FOF_NO_UI), int(ERROR_ACCESS_DENIED));
    QCOMPARE(shellFileOperation(FO_DELETE, {QStringLiteral("C:\\Tools\\old")}, {}, FOF_NO_UI), int(ERROR_ACCESS_DENIED));
    QVERIFY(!RemoveDirectoryW(QStringLiteral("C:\\Tools\\old")));
    QVERIFY(isMachineFolder(QStringLiteral("D:\\MyDocs")));
    QVERIFY(isMachineFolder(QStringLiteral("C:\\Tools\\old")));
    // The store is closed again, so the damaged file is not left open after the test.
    Registry::closeStore();
}

QTEST_GUILESS_MAIN(TestProtectedFolders)
#include "tst_protectedfolders.moc"
