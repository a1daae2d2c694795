// The user-data folder move: the junction functions, the folder copy and delete, and every
// branch of the move, with the rule that no profile data is ever lost or deleted through a
// junction.

#include "platform/winpath.h"
#include "chromesettings.h"
#include "folderops.h"
#include "junctionpoint.h"
#include "userdatadir.h"

#include "chrometest.h"

#include "framework/repairengine.h"
#include "platform/fileops.h"
#include "platform/junction.h"
#include "platform/systemroot.h"
#include "platform/treecopy.h"
#include "platform/win32.h"
#include "shell/languagetranslator.h"

#include <QDateTime>
#include <QSettings>
#include <QTemporaryDir>
#include <QtEndian>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cwchar>
#include <vector>

using namespace chrometest;
using platform::toHost;

namespace {

std::wstring w(const QString &s)
{
    return s.toStdWString();
}

QString linkOf(const QString &path)
{
    return platform::mountPointTarget(path);
}

// A Chrome profile with a few files and a sub-folder.
QStringList layProfile(TestMachine &m, const QString &folder)
{
    const QStringList files = {"History=history of " + folder, "Preferences={}",
                               "Local Storage/leveldb/000003.log=log", ".hidden=h"};
    for (const QString &f : files) {
        const int eq = f.indexOf('=');
        QString rel = f.left(eq);
        if (!m.writeFile(folder + "\\" + rel.replace('/', '\\'), f.mid(eq + 1).toUtf8()))
            return {};
    }
    return fileTree(folder);
}

// Where the earlier move of movedEarlier() put the profile Default.
const QString kEarlierDataPath = QStringLiteral("E:\\Old\\Fwt_Chrome_UserData\\Default");

// Lays the profile Default and moves it to E:\Old, as an earlier run did; true when it moved.
bool movedEarlier(TestMachine &m, ns_repair::UserDataDir &item)
{
    if (layProfile(m, profile("Default")).isEmpty())
        return false;
    item.setToDirectory("E:\\Old");
    return ItemAccess::callRepair(item, user("Default")) == 0
        && linkOf(profile("Default")) == "\\??\\" + kEarlierDataPath;
}

// A profile of twelve files, for moves that are cut off after some of them.
QStringList layLargerProfile(TestMachine &m, const QString &folder)
{
    for (int k = 0; k < 8; ++k)
        if (!m.writeFile(folder + QStringLiteral("\\Extension State\\10000%1.ldb").arg(k), QByteArray(1000 + k, 'e')))
            return {};
    return layProfile(m, folder);
}

// The state a finished move of Default to D:\Backup leaves: the junction leads to the complete
// copy, and nothing else of the move is left beside the old place or in the settings.
void checkFinishedMove(const QStringList &before, const QString &oldParent)
{
    const QString newPath = "D:\\Backup\\Fwt_Chrome_UserData\\Default";
    QCOMPARE(linkOf(profile("Default")), "\\??\\" + newPath);
    QCOMPARE(fileTree(newPath), before);
    QCOMPARE(fileTree(profile("Default")), before);
    const QStringList left = QDir(toHost(oldParent)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    QCOMPARE(left, oldParent == userDataDir() ? QStringList{"Default"} : QStringList());
    ns_repair::PendingMove pending;
    QVERIFY(!ns_repair::PendingMove::load("Default", profile("Default"), &pending));
}

} // namespace

class TestChromeMove : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void readJunctionOfFolder();
    void junctionRoundTrip();
    void junctionToMissingTarget();
    void junctionTargetTooLong();
    void copyFolder();
    void deleteFolder();
    void errorTexts();

    void noTargetNoJunction();
    void usableTarget_data();
    void usableTarget();
    void moveToOtherDrive();
    void moveAgain();
    void moveFromOneDriveToAnother();
    void longJunctionTarget();
    void refusedTargets_data();
    void refusedTargets();
    void junctionToEnclosingFolder_data();
    void junctionToEnclosingFolder();
    void copyFailsHalfWay_data();
    void copyFailsHalfWay();
    void namesDifferingInCaseFailTheMove_data();
    void namesDifferingInCaseFailTheMove();
    void junctionToAnotherFolder_data();
    void junctionToAnotherFolder();
    void junctionToGuardedFolder_data();
    void junctionToGuardedFolder();
    void programFilesAsTarget_data();
    void programFilesAsTarget();
    void danglingProfileJunction_data();
    void danglingProfileJunction();
    void movedFolderKeepsItsModeAndTimes_data();
    void movedFolderKeepsItsModeAndTimes();
    void namesThatAreNoText();
    void linkOffTheDrives_data();
    void linkOffTheDrives();
    void backupFails_data();
    void backupFails();
    void newJunctionFails_data();
    void newJunctionFails();
    void cutMove_data();
    void cutMove();
    void resumeAfterCut_data();
    void resumeAfterCut();
    void foreignRecordIgnored_data();
    void foreignRecordIgnored();
    void nothingDeletedThroughJunctions();
    void danglingJunctionMoves();
    void checkWithoutTarget_data();
    void checkWithoutTarget();
    void invalidUser();
    void applyMovesEverySelectedProfile();

private:
    std::unique_ptr<TestMachine> m_m;
};

void TestChromeMove::initTestCase()
{
    LanguageTranslator::instance();
}

void TestChromeMove::cleanup()
{
    m_m.reset();
}

void TestChromeMove::readJunctionOfFolder()
{
    m_m.reset(machineWithDriveE());
    QVERIFY(m_m->makeFolder("C:\\Plain"));
    wchar_t out[16] = L"untouched";
    platform::SetLastError(0);
    QCOMPARE(readJunctionTarget(L"C:\\Plain", out, 16), 0);
    QCOMPARE(platform::GetLastError(), platform::ERROR_PATH_NOT_FOUND);
    QCOMPARE(readJunctionTarget(L"C:\\Missing", out, 16), 0);
    QCOMPARE(platform::GetLastError(), platform::ERROR_PATH_NOT_FOUND);
}

void TestChromeMove::junctionRoundTrip()
{
    m_m.reset(machineWithDriveE());
    QVERIFY(m_m->writeFile("D:\\Data\\file", "x"));
    QVERIFY(m_m->makeFolder("C:\\Link"));
    QVERIFY(createJunction(L"C:\\Link", L"D:/Data/./"));
    // The full path name keeps its trailing backslash, and the junction gives back what was set.
    QCOMPARE(linkOf("C:\\Link"), QStringLiteral("\\??\\D:\\Data\\"));
    QCOMPARE(m_m->readFile("C:\\Link\\file"), QByteArray("x"));

    wchar_t out[64] = {};
    const int n = readJunctionTarget(L"C:\\Link", out, 64);
    QCOMPARE(n, int(std::wcslen(L"\\??\\D:\\Data\\")));
    QCOMPARE(QString::fromWCharArray(out), QStringLiteral("\\??\\D:\\Data\\"));

    // The reparse data the request carried, as the system keeps it.
    platform::ReparseHandle h("C:\\Link", platform::GENERIC_READ);
    QByteArray data(16384, '\0');
    std::uint32_t got = 0;
    QVERIFY(h.deviceIoControl(platform::FSCTL_GET_REPARSE_POINT, nullptr, 0, data.data(), 16384, &got));
    const int L = n;
    const auto *p = reinterpret_cast<const uchar *>(data.constData());
    QCOMPARE(qFromLittleEndian<quint32>(p), platform::IO_REPARSE_TAG_MOUNT_POINT);
    QCOMPARE(int(qFromLittleEndian<quint16>(p + 4)), 2 * L + 12);
    QCOMPARE(int(qFromLittleEndian<quint16>(p + 10)), 2 * L);
    QCOMPARE(int(qFromLittleEndian<quint16>(p + 12)), 2 * L + 2);
    QCOMPARE(int(qFromLittleEndian<quint16>(p + 14)), 0);

    // A target given as a substitute name is taken as it stands; re-aiming works.
    QVERIFY(m_m->makeFolder("E:\\Other"));
    QVERIFY(createJunction(L"C:\\Link", L"\\??\\E:\\Other"));
    QCOMPARE(linkOf("C:\\Link"), QStringLiteral("\\??\\E:\\Other"));

    // Removing leaves an empty folder; the target keeps its data.
    QVERIFY(createJunction(L"C:\\Link", L"D:\\Data"));
    QVERIFY(deleteJunction(L"C:\\Link"));
    QVERIFY(!platform::isReparsePoint("C:\\Link"));
    QVERIFY(QDir(toHost("C:\\Link")).isEmpty());
    QCOMPARE(m_m->readFile("D:\\Data\\file"), QByteArray("x"));
    QVERIFY(!deleteJunction(L"C:\\Link"));

    QVERIFY(!createJunction(nullptr, L"D:\\Data"));
    QVERIFY(!createJunction(L"C:\\Link", L""));
}

void TestChromeMove::junctionToMissingTarget()
{
    m_m.reset(machineWithDriveE());
    QVERIFY(m_m->makeFolder("C:\\Link"));
    QVERIFY(!createJunction(L"C:\\Link", L"D:\\Nowhere"));
    QVERIFY(!platform::isReparsePoint("C:\\Link"));
    QVERIFY(!m_m->exists("D:\\Nowhere"));
    // A folder that is not empty cannot become a junction.
    QVERIFY(m_m->makeFolder("D:\\Data"));
    QVERIFY(m_m->writeFile("C:\\Full\\f", "x"));
    QVERIFY(!createJunction(L"C:\\Full", L"D:\\Data"));
    QCOMPARE(m_m->readFile("C:\\Full\\f"), QByteArray("x"));
}

void TestChromeMove::junctionTargetTooLong()
{
    m_m.reset(machineWithDriveE());
    QString target = "D:";
    while (target.size() < 520)
        target += "\\abcdefghijklmnopqrstuvwxyz";
    QVERIFY(m_m->makeFolder(target));
    QVERIFY(m_m->makeFolder("C:\\Link"));
    QVERIFY(createJunction(L"C:\\Link", w(target).c_str()));
    std::vector<wchar_t> out(513, L'\0');
    const int needed = readJunctionTarget(L"C:\\Link", out.data(), 512);
    QCOMPARE(needed, target.size() + 4 + 2);
    QCOMPARE(out[0], L'\0');
    out.assign(std::size_t(needed), L'\0');
    QCOMPARE(readJunctionTarget(L"C:\\Link", out.data(), unsigned(needed)), target.size() + 4);
    QCOMPARE(QString::fromWCharArray(out.data()), "\\??\\" + target);
}

void TestChromeMove::copyFolder()
{
    m_m.reset(machineWithDriveE());
    QVERIFY(m_m->writeFile("C:\\Src\\a.txt", "a"));
    QVERIFY(m_m->writeFile("C:\\Src\\.hidden", "h"));
    QVERIFY(m_m->writeFile("C:\\Src\\Sub\\Deep\\b.log", "b"));
    QVERIFY(m_m->makeFolder("C:\\Src\\Empty"));
    QVERIFY(m_m->writeFile("E:\\Outside\\big", "outside"));
    QVERIFY(m_m->makeFolder("C:\\Src\\Mounted"));
    QVERIFY(platform::setMountPoint("C:\\Src\\Mounted", "E:\\Outside"));
    QVERIFY(m_m->writeFile("D:\\Dst\\a.txt", "old"));

    QStringList entries;
    QVERIFY(copyDir("C:\\Src", "D:\\Dst", true, [&](const QString &path, bool folder) {
        entries << QString(path).replace('\\', '/').mid(QString("D:/Dst/").size()) + (folder ? "/" : "");
    }));
    entries.sort();
    QCOMPARE(entries, QStringList({".hidden", "Empty/", "Mounted/", "Sub/", "Sub/Deep/", "Sub/Deep/b.log", "a.txt"}));
    QCOMPARE(fileTree("D:\\Dst"), QStringList({".hidden=h", "Empty/", "Mounted -> link", "Sub/", "Sub/Deep/",
                                           "Sub/Deep/b.log=b", "a.txt=a"}));
    // The junction is copied as a junction to the same place, not walked.
    QCOMPARE(linkOf("D:\\Dst\\Mounted"), QStringLiteral("\\??\\E:\\Outside"));

    // Without overwrite an existing file stops that file, not the rest.
    QVERIFY(m_m->writeFile("D:\\Dst2\\a.txt", "old"));
    QVERIFY(!copyDir("C:\\Src", "D:\\Dst2", false, nullptr));
    QCOMPARE(m_m->readFile("D:\\Dst2\\a.txt"), QByteArray("old"));
    QCOMPARE(m_m->readFile("D:\\Dst2\\Sub\\Deep\\b.log"), QByteArray("b"));

    QVERIFY(!copyDir("C:\\Missing", "D:\\Dst3", true, nullptr));
    QVERIFY(!m_m->exists("D:\\Dst3"));

    // A junction whose target is gone is still copied as a junction; a pipe is never read (it
    // would block) and fails the copy instead of being dropped.
    QVERIFY(m_m->makeFolder("C:\\Src4\\Gone"));
    QVERIFY(platform::setMountPoint("C:\\Src4\\Gone", "E:\\Gone"));
    QVERIFY(!m_m->exists("E:\\Gone"));
    QVERIFY(copyDir("C:\\Src4", "D:\\Dst4", true, nullptr));
    QCOMPARE(linkOf("D:\\Dst4\\Gone"), QStringLiteral("\\??\\E:\\Gone"));
    QCOMPARE(::mkfifo(QFile::encodeName(toHost("C:\\Src4\\pipe")).constData(), 0600), 0);
    QVERIFY(!copyDir("C:\\Src4", "D:\\Dst5", true, nullptr));
}

void TestChromeMove::deleteFolder()
{
    m_m.reset(machineWithDriveE());
    QVERIFY(m_m->writeFile("C:\\Tree\\a\\b", "x"));
    QVERIFY(m_m->writeFile("E:\\Outside\\keep", "k"));
    QVERIFY(m_m->makeFolder("C:\\Tree\\Mounted"));
    QVERIFY(platform::setMountPoint("C:\\Tree\\Mounted", "E:\\Outside"));
    QVERIFY(deleteDir(L"C:\\Tree"));
    QVERIFY(!m_m->exists("C:\\Tree"));
    QCOMPARE(m_m->readFile("E:\\Outside\\keep"), QByteArray("k"));

    QVERIFY(m_m->writeFile("C:\\A1\\f", "x"));
    QVERIFY(!deleteDir(L"C:\\A*"));
    QVERIFY(!deleteDir(L"C:\\A?"));
    QVERIFY(!deleteDir(L""));
    QVERIFY(!deleteDir(L"C:\\"));
    QVERIFY(!deleteDir(L"A1"));
    QVERIFY(m_m->exists("C:\\A1\\f"));
}

void TestChromeMove::errorTexts()
{
    ns_repair::UserDataDir item;
    const QList<QPair<int, QString>> table = {
        {0, ""}, {1, "Failed to read original links"}, {2, "Failed to delete original links"},
        {3, "Failed to backup files"}, {4, "Unknown error"}, {5, "Failed to create new links"},
        {6, "Failed to move data"}, {7, "Unknown error"}, {-1, "Invalid User"}, {-2, "Directory not set"},
        {-3, "Incorrect Directory"}, {-4, "Clean backup error"}, {-5, "Failed to move data"}, {-6, ""}};
    for (const auto &row : table)
        QCOMPARE(item.errorString(row.first), row.second);
    QCOMPARE(item.tips(), QStringLiteral("Move your user data to another directory to free up disk space of C:"));
}

void TestChromeMove::noTargetNoJunction()
{
    m_m.reset(machineWithDriveE());
    const QStringList before = layProfile(*m_m, profile("Default"));
    ns_repair::UserDataDir item;
    QCOMPARE(ItemAccess::callRepair(item, user("Default")), -3);
    QCOMPARE(fileTree(profile("Default")), before);
    QVERIFY(!platform::isReparsePoint(profile("Default")));
}

void TestChromeMove::usableTarget_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("newPath");
    QTest::newRow("forward slashes") << "D:/Backup" << "D:\\Backup\\Fwt_Chrome_UserData\\Default";
    QTest::newRow("trailing separator") << "D:\\Backup\\" << "D:\\Backup\\Fwt_Chrome_UserData\\Default";
    QTest::newRow("dots") << "D:\\Backup\\x\\..\\." << "D:\\Backup\\Fwt_Chrome_UserData\\Default";
    QTest::newRow("drive only") << "D:" << "D:\\Fwt_Chrome_UserData\\Default";
    QTest::newRow("same drive") << "C:\\Moved" << "C:\\Moved\\Fwt_Chrome_UserData\\Default";
}

void TestChromeMove::usableTarget()
{
    QFETCH(QString, target);
    QFETCH(QString, newPath);
    m_m.reset(machineWithDriveE());
    QCOMPARE(ns_repair::UserDataDir::newPathFor(target, "Default"), newPath);
    const QStringList before = layProfile(*m_m, profile("Default"));
    ns_repair::UserDataDir item;
    item.setToDirectory(target);
    QCOMPARE(ItemAccess::callRepair(item, user("Default")), 0);
    QCOMPARE(linkOf(profile("Default")), "\\??\\" + newPath);
    QCOMPARE(fileTree(newPath), before);
    QCOMPARE(fileTree(profile("Default")), before);   // seen through the junction
    // No backup is left beside the old place.
    QCOMPARE(QDir(toHost(userDataDir())).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"Default"});
}

void TestChromeMove::moveToOtherDrive()
{
    m_m.reset(machineWithDriveE());
    const QStringList before = layProfile(*m_m, profile("Profile 1"));
    QVERIFY(m_m->writeFile(profile("Default") + "\\History", "other profile"));
    ns_repair::UserDataDir item;
    item.setToDirectory("D:/Backup");
    QStringList details;
    QCOMPARE(ItemAccess::callRepair(item, user("Profile 1"), [&](const QString &t) { details << t; }), 0);
    const QString newPath = "D:\\Backup\\Fwt_Chrome_UserData\\Profile 1";
    QCOMPARE(linkOf(profile("Profile 1")), "\\??\\" + newPath);
    QCOMPARE(fileTree(newPath), before);
    details.sort();
    // One text per file, named without its last suffix; folders give none.
    QCOMPARE(details, QStringList({"Move File: ", "Move File: 000003", "Move File: History", "Move File: Preferences"}));
    // The other profile is not touched.
    QVERIFY(!platform::isReparsePoint(profile("Default")));
    QCOMPARE(m_m->readFile(profile("Default") + "\\History"), QByteArray("other profile"));
}

void TestChromeMove::moveAgain()
{
    m_m.reset(machineWithDriveE());
    const QStringList before = layProfile(*m_m, profile("Default"));
    ns_repair::UserDataDir item;
    item.setToDirectory("D:/Backup");
    QCOMPARE(ItemAccess::callRepair(item, user("Default")), 0);
    QStringList details;
    item.setToDirectory("d:\\BACKUP");
    QCOMPARE(ItemAccess::callRepair(item, user("Default"), [&](const QString &t) { details << t; }), 0);
    QVERIFY(details.isEmpty());
    QCOMPARE(linkOf(profile("Default")), QStringLiteral("\\??\\D:\\Backup\\Fwt_Chrome_UserData\\Default"));
    QCOMPARE(fileTree("D:\\Backup\\Fwt_Chrome_UserData\\Default"), before);
}

void TestChromeMove::moveFromOneDriveToAnother()
{
    m_m.reset(machineWithDriveE());
    const QStringList before = layProfile(*m_m, profile("Default"));
    ns_repair::UserDataDir item;
    item.setToDirectory("E:\\Old");
    QCOMPARE(ItemAccess::callRepair(item, user("Default")), 0);
    item.setToDirectory("D:\\New");
    QCOMPARE(ItemAccess::callRepair(item, user("Default")), 0);
    QCOMPARE(linkOf(profile("Default")), QStringLiteral("\\??\\D:\\New\\Fwt_Chrome_UserData\\Default"));
    QCOMPARE(fileTree("D:\\New\\Fwt_Chrome_UserData\\Default"), before);
    // The E: copy was renamed to its backup name and deleted after the copy.
    QCOMPARE(QDir(toHost("E:\\Old\\Fwt_Chrome_UserData")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList());
}

void TestChromeMove::longJunctionTarget()
{
    // A junction whose target does not fit the usual 512-character buffer is still read whole:
    // the profile behind it is moved, not an empty folder.
    m_m.reset(machineWithDriveE());
    QString old = "E:";
    while (old.size() < 520)
        old += "\\abcdefghijklmnopqrstuvwxyz";
    old += "\\Default";
    const QStringList before = layProfile(*m_m, old);
    QVERIFY(m_m->makeFolder(profile("Default")));
    QVERIFY(platform::setMountPoint(profile("Default"), old));
    ns_repair::UserDataDir item;
    item.setToDirectory("D:\\New");
    QCOMPARE(ItemAccess::callRepair(item, user("Default")), 0);
    QCOMPARE(fileTree("D:\\New\\Fwt_Chrome_UserData\\Default"), before);
    QCOMPARE(linkOf(profile("Default")), QStringLiteral("\\??\\D:\\New\\Fwt_Chrome_UserData\\Default"));
}

void TestChromeMove::refusedTargets_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("occupant");   // a file laid in the new path first
    QTest::addColumn<QString>("junction");   // the new path is made a junction to this first
    QTest::newRow("target not empty") << "D:\\Backup" << "D:\\Backup\\Fwt_Chrome_UserData\\Default\\History"
                                      << QString();
    QTest::newRow("target holds a hidden file") << "D:\\Backup" << "D:\\Backup\\Fwt_Chrome_UserData\\Default\\.x"
                                                << QString();
    QTest::newRow("target is a file") << "D:\\Backup" << "D:\\Backup\\Fwt_Chrome_UserData\\Default" << QString();
    QTest::newRow("target is a junction") << "D:\\Backup" << QString() << "E:\\Elsewhere";
    QTest::newRow("inside the profile") << profile("Default") << QString() << QString();
    QTest::newRow("inside the profile, other case") << profile("DEFAULT") + "\\Sub" << QString() << QString();
    QTest::newRow("drive the machine lacks") << "Q:\\Backup" << QString() << QString();
}

void TestChromeMove::refusedTargets()
{
    QFETCH(QString, target);
    QFETCH(QString, occupant);
    QFETCH(QString, junction);
    m_m.reset(machineWithDriveE());
    const QStringList before = layProfile(*m_m, profile("Default"));
    if (!occupant.isEmpty())
        QVERIFY(m_m->writeFile(occupant, "occupant"));
    const QString newPath = ns_repair::UserDataDir::newPathFor(target, "Default");
    if (!junction.isEmpty()) {
        QVERIFY(m_m->makeFolder(junction));
        QVERIFY(m_m->makeFolder(newPath));
        QVERIFY(platform::setMountPoint(newPath, junction));
    }
    const QStringList targetBefore = fileTree(QFileInfo(toHost(newPath)).isDir() ? newPath : QString("D:\\Backup"));

    ns_repair::UserDataDir item;
    item.setToDirectory(target);
    QCOMPARE(ItemAccess::callRepair(item, user("Default")), 6);
    QCOMPARE(item.errorString(6), QStringLiteral("Failed to move data"));
    // Nothing changed anywhere.
    QVERIFY(!platform::isReparsePoint(profile("Default")));
    QCOMPARE(fileTree(profile("Default")), before);
    QCOMPARE(fileTree(QFileInfo(toHost(newPath)).isDir() ? newPath : QString("D:\\Backup")), targetBefore);
    QCOMPARE(QDir(toHost(userDataDir())).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"Default"});
    QVERIFY(!QFileInfo::exists(platform::SystemRoot::driveFolder('q')));
}

void TestChromeMove::junctionToEnclosingFolder_data()
{
    // The profile's junction leads to a folder that holds the profile folder itself: moving that
    // folder would carry off Chrome's whole user-data folder (Local State, the other profiles) or
    // more, and then delete it from its place.
    QTest::addColumn<QString>("linkTo");
    QTest::newRow("user-data folder") << userDataDir();
    QTest::newRow("user-data folder, other case") << userDataDir().toUpper() + "\\";
    QTest::newRow("further up") << QStringLiteral("C:\\Users\\User\\AppData");
}

void TestChromeMove::junctionToEnclosingFolder()
{
    QFETCH(QString, linkTo);
    m_m.reset(machineWithDriveE());
    QVERIFY(m_m->writeFile(userDataDir() + "\\Local State", "{}"));
    QVERIFY(!layProfile(*m_m, profile("Profile 1")).isEmpty());
    QVERIFY(m_m->makeFolder(profile("Default")));
    QVERIFY(platform::setMountPoint(profile("Default"), linkTo));
    const QString link = linkOf(profile("Default"));
    const QStringList before = fileTree("C:\\Users\\User\\AppData");

    ns_repair::UserDataDir item;
    item.setToDirectory("D:\\Backup");
    QCOMPARE(ItemAccess::callRepair(item, user("Default")), 6);
    QCOMPARE(linkOf(profile("Default")), link);
    QCOMPARE(fileTree("C:\\Users\\User\\AppData"), before);
    QVERIFY(!m_m->exists("D:\\Backup\\Fwt_Chrome_UserData\\Default"));
}

void TestChromeMove::copyFailsHalfWay_data()
{
    QTest::addColumn<bool>("movedBefore");
    QTest::newRow("profile in place") << false;
    QTest::newRow("profile behind a junction") << true;
}

void TestChromeMove::copyFailsHalfWay()
{
    QFETCH(bool, movedBefore);
    m_m.reset(machineWithDriveE());
    layProfile(*m_m, profile("Default"));
    // A file larger than what the copy may write.
    QVERIFY(m_m->writeFile(profile("Default") + "\\Web Data", QByteArray(256 * 1024, 'w')));
    ns_repair::UserDataDir item;
    QString dataPath = profile("Default");
    if (movedBefore) {
        QVERIFY(movedEarlier(*m_m, item));
        dataPath = kEarlierDataPath;
    }
    const QStringList before = fileTree(dataPath);
    const QString linkBefore = linkOf(profile("Default"));
    item.setToDirectory("D:\\Backup");

    const int result = withFileSizeLimit(64 * 1024, [&] { return ItemAccess::callRepair(item, user("Default")); });

    QCOMPARE(result, 6);
    // The profile is back where it was, complete, and Chrome finds it at its usual path.
    QCOMPARE(fileTree(dataPath), before);
    QCOMPARE(linkOf(profile("Default")), linkBefore);
    QCOMPARE(fileTree(profile("Default")), before);
    // No backup left, the partial copy removed, so a second try can run.
    const QString parent = dataPath.left(dataPath.lastIndexOf('\\'));
    QCOMPARE(QDir(toHost(parent)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"Default"});
    QVERIFY(!m_m->exists("D:\\Backup\\Fwt_Chrome_UserData\\Default"));
    QCOMPARE(ItemAccess::callRepair(item, user("Default")), 0);
    QCOMPARE(fileTree("D:\\Backup\\Fwt_Chrome_UserData\\Default"), before);
}

void TestChromeMove::namesDifferingInCaseFailTheMove_data()
{
    // Two entries of one folder whose names differ only in case are one name on Windows: the
    // copy would put both on one entry and lose one.
    QTest::addColumn<QStringList>("extra");   // "path=contents", "folder/"
    QTest::newRow("files") << QStringList{"Notes=upper", "notes=lower"};
    QTest::newRow("folders") << QStringList{"Extra/a=upper", "extra/a=lower", "extra/b=only lower"};
    QTest::newRow("a file and a folder") << QStringList{"Cache=file", "cache/x=folder"};
    QTest::newRow("deep inside") << QStringList{"Local Storage/leveldb/LOG=upper", "Local Storage/leveldb/log=lower"};
}

void TestChromeMove::namesDifferingInCaseFailTheMove()
{
    QFETCH(QStringList, extra);
    m_m.reset(machineWithDriveE());
    layProfile(*m_m, profile("Default"));
    for (const QString &entry : extra) {
        const int eq = entry.indexOf('=');
        // Written on the host: the machine's own calls would find the first name for the second.
        const QString host = toHost(profile("Default")) + "/" + entry.left(eq);
        QVERIFY(QDir().mkpath(QFileInfo(host).path()));
        QFile f(host);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(entry.mid(eq + 1).toUtf8());
    }
    const QStringList before = fileTree(profile("Default"));
    const QStringList c = fileTree("C:\\"), d = fileTree("D:\\");
    ns_repair::UserDataDir item;
    item.setToDirectory("D:\\Backup");
    QCOMPARE(ItemAccess::callRepair(item, user("Default")), 6);
    QCOMPARE(fileTree(profile("Default")), before);
    QVERIFY(!platform::isReparsePoint(profile("Default")));
    QCOMPARE(fileTree("C:\\"), c);
    // Nothing remains of the attempt, not even the folders made for the new place.
    QCOMPARE(fileTree("D:\\"), d);
}

void TestChromeMove::junctionToAnotherFolder_data()
{
    // Only a folder named after the profile holds it; a junction to anything else is not moved
    // through.
    QTest::addColumn<QString>("linkTo");
    QTest::addColumn<int>("result");
    QTest::newRow("the user's documents") << "C:\\Users\\User\\Documents" << 6;
    QTest::newRow("a sibling profile") << profile("Profile 1") << 6;
    QTest::newRow("a sibling's moved folder") << "E:\\Old\\Fwt_Chrome_UserData\\Profile 1" << 6;
    QTest::newRow("a folder named after the profile") << "E:\\Mine\\profile 9\\" << 0;
}

void TestChromeMove::junctionToAnotherFolder()
{
    QFETCH(QString, linkTo);
    QFETCH(int, result);
    m_m.reset(machineWithDriveE());
    QVERIFY(m_m->writeFile("C:\\Users\\User\\Documents\\Letter.doc", "dear"));
    layProfile(*m_m, profile("Profile 1"));
    layProfile(*m_m, "E:\\Old\\Fwt_Chrome_UserData\\Profile 1");
    const QStringList data = layProfile(*m_m, "E:\\Mine\\Profile 9");
    QVERIFY(m_m->makeFolder(profile("Profile 9")));
    QVERIFY(platform::setMountPoint(profile("Profile 9"), linkTo));
    const QString link = linkOf(profile("Profile 9"));
    const QStringList c = fileTree("C:\\"), d = fileTree("D:\\"), e = fileTree("E:\\");

    ns_repair::UserDataDir item;
    item.setToDirectory("D:\\Backup");
    QCOMPARE(ItemAccess::callRepair(item, user("Profile 9")), result);
    if (result == 0) {
        QCOMPARE(fileTree("D:\\Backup\\Fwt_Chrome_UserData\\Profile 9"), data);
        QVERIFY(!m_m->exists("E:\\Mine\\Profile 9"));
        return;
    }
    QCOMPARE(linkOf(profile("Profile 9")), link);
    QCOMPARE(fileTree("C:\\"), c);
    QCOMPARE(fileTree("D:\\"), d);
    QCOMPARE(fileTree("E:\\"), e);
}

void TestChromeMove::junctionToGuardedFolder_data()
{
    // A junction named like the profile that leads to a folder of the machine's own: following
    // it would rename that folder aside and carry it off.
    QTest::addColumn<QString>("folder");   // the profile folder's name
    QTest::addColumn<QString>("linkTo");
    QTest::addColumn<QString>("machine");
    const QString x64 = "win7x64";
    QTest::newRow("the default user's folder") << "Default" << "C:\\Users\\Default" << x64;
    QTest::newRow("the user's folder") << "User" << "C:\\Users\\User" << x64;
    QTest::newRow("a known folder") << "Documents" << "C:\\Users\\User\\Documents" << x64;
    QTest::newRow("the Windows folder") << "Windows" << "C:\\Windows" << x64;
    QTest::newRow("on the way to known folders") << "Microsoft" << "C:\\Users\\User\\AppData\\Roaming\\Microsoft" << x64;
    QTest::newRow("on the way to the profiles") << "Users" << "C:\\Users" << x64;
    QTest::newRow("Program Files, 64-bit") << "Program Files" << "C:\\Program Files" << x64;
    QTest::newRow("Program Files (x86), 64-bit") << "Program Files (x86)" << "C:\\Program Files (x86)" << x64;
    QTest::newRow("Program Files, 32-bit") << "Program Files" << "C:\\Program Files" << "win7x86";
}

void TestChromeMove::junctionToGuardedFolder()
{
    QFETCH(QString, folder);
    QFETCH(QString, linkTo);
    QFETCH(QString, machine);
    m_m.reset(machineWithDriveE(machine));
    QVERIFY(m_m->writeFile(linkTo + "\\Vendor\\app.exe", "MZ"));
    QVERIFY(m_m->writeFile("C:\\Users\\Default\\NTUSER.DAT", "hive"));
    QVERIFY(m_m->writeFile("C:\\Users\\User\\Documents\\thesis.odt", "chapter 1"));
    QVERIFY(m_m->writeFile("E:\\photos.zip", "PK"));
    QVERIFY(m_m->makeFolder(profile(folder)));
    QVERIFY(platform::setMountPoint(profile(folder), linkTo));
    const QString link = linkOf(profile(folder));
    const QStringList c = fileTree("C:\\"), d = fileTree("D:\\"), e = fileTree("E:\\");

    ns_repair::UserDataDir item;
    item.setToDirectory("D:\\Backup");
    QCOMPARE(ItemAccess::callRepair(item, user(folder)), 6);
    QCOMPARE(linkOf(profile(folder)), link);
    QCOMPARE(fileTree("C:\\"), c);
    QCOMPARE(fileTree("D:\\"), d);
    QCOMPARE(fileTree("E:\\"), e);
}

void TestChromeMove::programFilesAsTarget_data()
{
    // Either Program Files folder chosen as the target: the profile goes into a folder of its
    // own below it and the folder's programs stay as they are.
    QTest::addColumn<QString>("machine");
    QTest::addColumn<QString>("target");
    QTest::newRow("Program Files, 64-bit") << "win7x64" << "C:\\Program Files";
    QTest::newRow("Program Files (x86), 64-bit") << "win7x64" << "C:\\Program Files (x86)";
    QTest::newRow("Program Files, 32-bit") << "win7x86" << "C:\\Program Files";
}

void TestChromeMove::programFilesAsTarget()
{
    QFETCH(QString, machine);
    QFETCH(QString, target);
    m_m.reset(machineWithDriveE(machine));
    QVERIFY(m_m->writeFile(target + "\\Vendor\\app.exe", "MZ"));
    const QStringList programs = fileTree(target);
    const QStringList before = layProfile(*m_m, profile("Default"));
    ns_repair::UserDataDir item;
    item.setToDirectory(target);
    QCOMPARE(ItemAccess::callRepair(item, user("Default")), 0);
    const QString newPath = target + "\\Fwt_Chrome_UserData\\Default";
    QCOMPARE(linkOf(profile("Default")), "\\??\\" + newPath);
    QCOMPARE(fileTree(newPath), before);
    QStringList after = fileTree(target);
    after.erase(std::remove_if(after.begin(), after.end(),
                               [](const QString &e) { return e.startsWith("Fwt_Chrome_UserData/"); }),
                after.end());
    QCOMPARE(after, programs);

    // A profile behind a junction to the Program Files folder itself is never carried off.
    item.setToDirectory("D:\\Backup");
    QVERIFY(m_m->makeFolder(profile("Program Files")));
    QVERIFY(platform::setMountPoint(profile("Program Files"), target));
    QCOMPARE(ItemAccess::callRepair(item, user("Program Files")), 6);
    QCOMPARE(linkOf(profile("Program Files")), "\\??\\" + target);
    QCOMPARE(fileTree(target).size(), programs.size() + before.size() + 2);
}

void TestChromeMove::danglingProfileJunction_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("result");
    QTest::newRow("moved") << "D:\\Backup" << 0;
    QTest::newRow("target taken") << "D:\\Taken" << 6;
    QTest::newRow("drive the machine lacks") << "Q:\\Backup" << 6;
}

void TestChromeMove::danglingProfileJunction()
{
    // The profile's junction leads to a folder that is gone (an unplugged drive, a deleted
    // folder): there is nothing to copy, and nothing is made at the junction's target.
    QFETCH(QString, target);
    QFETCH(int, result);
    m_m.reset(machineWithDriveE());
    QVERIFY(m_m->writeFile("D:\\Taken\\Fwt_Chrome_UserData\\Default\\History", "someone's"));
    QVERIFY(m_m->makeFolder("E:\\Gone\\Default"));
    QVERIFY(m_m->makeFolder(profile("Default")));
    QVERIFY(platform::setMountPoint(profile("Default"), "E:\\Gone\\Default"));
    QVERIFY(QDir(toHost("E:\\Gone")).removeRecursively());
    const QStringList e = fileTree("E:\\");

    ns_repair::UserDataDir item;
    item.setToDirectory(target);
    QCOMPARE(ItemAccess::callRepair(item, user("Default")), result);
    QCOMPARE(fileTree("E:\\"), e);
    if (result == 0) {
        QCOMPARE(linkOf(profile("Default")), QStringLiteral("\\??\\D:\\Backup\\Fwt_Chrome_UserData\\Default"));
        QVERIFY(QFileInfo(toHost("D:\\Backup\\Fwt_Chrome_UserData\\Default")).isDir());
    } else {
        QCOMPARE(linkOf(profile("Default")), QStringLiteral("\\??\\E:\\Gone\\Default"));
    }
}

void TestChromeMove::movedFolderKeepsItsModeAndTimes_data()
{
    QTest::addColumn<bool>("targetThere");
    QTest::newRow("new folder made") << false;
    QTest::newRow("empty folder there, open to all") << true;
}

void TestChromeMove::movedFolderKeepsItsModeAndTimes()
{
    // A profile only its owner may enter stays so: the moved folder takes the profile folder's
    // mode and times, as every entry inside takes its own, and another user reaches nothing,
    // neither after the move nor while the copy runs.
    QFETCH(bool, targetThere);
    m_m.reset(machineWithDriveE());
    layProfile(*m_m, profile("Default"));
    const QByteArray host = QFile::encodeName(toHost(profile("Default")));
    const QByteArray target = QFile::encodeName(toHost("D:\\Backup\\Fwt_Chrome_UserData\\Default"));
    if (targetThere) {
        QVERIFY(m_m->makeFolder("D:\\Backup\\Fwt_Chrome_UserData\\Default"));
        QCOMPARE(::chmod(target.constData(), 0777), 0);
    }
    QCOMPARE(::chmod(QFile::encodeName(toHost(profile("Default") + "\\History")).constData(), 0644), 0);
    QCOMPARE(::chmod(host.constData(), 0700), 0);
    const struct timespec times[2] = {{1000000000, 5}, {1200000000, 7}};
    QCOMPARE(::utimensat(AT_FDCWD, host.constData(), times, 0), 0);
    ns_repair::UserDataDir item;
    item.setToDirectory("D:\\Backup");
    struct stat st;
    QVector<mode_t> whileCopying;
    QCOMPARE(ItemAccess::callRepair(item, user("Default"), [&](const QString &) {
        whileCopying << (::stat(target.constData(), &st) == 0 ? st.st_mode & 0077 : mode_t(-1));
    }), 0);
    QVERIFY(!whileCopying.isEmpty());
    QCOMPARE(whileCopying, QVector<mode_t>(whileCopying.size(), 0));
    QCOMPARE(::stat(target.constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0700));
    QCOMPARE(qint64(st.st_mtim.tv_sec), qint64(1200000000));
    QCOMPARE(qint64(st.st_mtim.tv_nsec), qint64(7));
    QCOMPARE(st.st_mode & (S_IXGRP | S_IXOTH | S_IRGRP | S_IROTH), mode_t(0));
}

void TestChromeMove::namesThatAreNoText()
{
    // "a\xff" and "a\xfe" are not UTF-8 and both read as the same text, yet they are two names
    // on the disk, not two spellings of one: the move copies both.
    m_m.reset(machineWithDriveE());
    layProfile(*m_m, profile("Default"));
    const QByteArray host = QFile::encodeName(toHost(profile("Default")));
    for (const char *name : {"/a\xff", "/a\xfe"}) {
        const int fd = ::open((host + name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, name + 1, 2), ssize_t(2));
        ::close(fd);
    }
    ns_repair::UserDataDir item;
    item.setToDirectory("D:\\Backup");
    QCOMPARE(ItemAccess::callRepair(item, user("Default")), 0);
    const QByteArray moved = QFile::encodeName(toHost("D:\\Backup\\Fwt_Chrome_UserData\\Default"));
    for (const char *name : {"/a\xff", "/a\xfe"}) {
        char buffer[4] = {};
        const int fd = ::open((moved + name).constData(), O_RDONLY);
        QVERIFY(fd >= 0);
        QCOMPARE(::read(fd, buffer, sizeof buffer), ssize_t(2));
        ::close(fd);
        QCOMPARE(QByteArray(buffer), QByteArray(name + 1));
        // Qt cannot remove a name it cannot decode: the test's folders go only without them.
        QCOMPARE(::unlink((moved + name).constData()), 0);
    }
}

void TestChromeMove::linkOffTheDrives_data()
{
    QTest::addColumn<QString>("target");
    QTest::newRow("with a target folder") << "D:\\Backup";
    QTest::newRow("without one") << QString();
}

void TestChromeMove::linkOffTheDrives()
{
    // The profile path is a link to a host folder that is on none of the machine's drives:
    // nothing is copied from behind it, and the link stays.
    QFETCH(QString, target);
    m_m.reset(machineWithDriveE());
    QTemporaryDir outside;
    QVERIFY(QDir().mkpath(outside.path() + "/data"));
    QFile secret(outside.path() + "/data/secret");
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.write("host");
    secret.close();
    QVERIFY(m_m->makeFolder(userDataDir()));
    // Once the link is there, the profile path no longer maps to a host path at all.
    const QString link = toHost(profile("Default"));
    QVERIFY(QFile::link(outside.path() + "/data", link));
    const QStringList c = fileTree("C:\\"), d = fileTree("D:\\");

    ns_repair::UserDataDir item;
    item.setToDirectory(target);
    QCOMPARE(ItemAccess::callRepair(item, user("Default")), 1);
    QCOMPARE(fileTree("C:\\"), c);
    QCOMPARE(fileTree("D:\\"), d);
    QCOMPARE(QFileInfo(link).symLinkTarget(), outside.path() + "/data");
    QVERIFY(secret.open(QIODevice::ReadOnly));
    QCOMPARE(secret.readAll(), QByteArray("host"));
}

void TestChromeMove::backupFails_data()
{
    QTest::addColumn<bool>("movedBefore");
    QTest::newRow("profile in place") << false;
    QTest::newRow("profile behind a junction") << true;
}

void TestChromeMove::backupFails()
{
    // The data folder cannot take its backup name (something of that name is there). A profile
    // in place stays where it is and the copy goes. Behind a junction the new junction already
    // leads to the complete copy: the old data goes without its backup name.
    QFETCH(bool, movedBefore);
    m_m.reset(machineWithDriveE());
    ns_repair::UserDataDir item;
    QString dataPath = profile("Default");
    if (movedBefore) {
        QVERIFY(movedEarlier(*m_m, item));
        dataPath = kEarlierDataPath;
    } else {
        QVERIFY(!layProfile(*m_m, dataPath).isEmpty());
    }
    const QStringList before = fileTree(dataPath);
    // Every backup name of the coming five minutes is taken; a repair slower than that could not
    // have met one, and says nothing.
    const QDateTime now = QDateTime::currentDateTime();
    const int window = 300;
    for (int s = 0; s < window; ++s)
        QVERIFY(m_m->writeFile(dataPath + now.addSecs(s).toString("-yyyy-MM-dd-hh-mm-ss") + ".tmp", "blocker"));

    item.setToDirectory("D:\\Backup");
    const int result = ItemAccess::callRepair(item, user("Default"));
    if (now.secsTo(QDateTime::currentDateTime()) >= window)
        QSKIP("the repair outlasted the planted backup names");
    const QString newPath = "D:\\Backup\\Fwt_Chrome_UserData\\Default";
    if (movedBefore) {
        QCOMPARE(result, 0);
        QCOMPARE(linkOf(profile("Default")), "\\??\\" + newPath);
        QVERIFY(!m_m->exists(dataPath));
    } else {
        QCOMPARE(result, 3);
        QVERIFY(!platform::isReparsePoint(profile("Default")));
        QVERIFY(!m_m->exists("D:\\Backup"));
    }
    QCOMPARE(fileTree(profile("Default")), before);
}

void TestChromeMove::newJunctionFails_data()
{
    QTest::addColumn<bool>("movedBefore");
    QTest::newRow("profile in place") << false;
    QTest::newRow("profile behind a junction") << true;
}

void TestChromeMove::newJunctionFails()
{
    // A target whose name does not fit a junction: the copy is made, the junction cannot be.
    // The profile stays where Chrome finds it (in place, or behind the old junction) and the
    // copy goes with the folders made for it.
    QFETCH(bool, movedBefore);
    m_m.reset(machineWithDriveE());
    ns_repair::UserDataDir item;
    QString dataPath = profile("Default");
    if (movedBefore) {
        QVERIFY(movedEarlier(*m_m, item));
        dataPath = kEarlierDataPath;
    } else {
        QVERIFY(!layProfile(*m_m, dataPath).isEmpty());
    }
    const QStringList before = fileTree(dataPath);
    const QString linkBefore = linkOf(profile("Default"));
    QString target = "D:\\Long";
    while (target.size() < 1040)
        target += "\\abcdefghijklmnopqrstuvwxyz";
    item.setToDirectory(target);
    QStringList copied;
    QCOMPARE(ItemAccess::callRepair(item, user("Default"), [&](const QString &t) { copied << t; }), 5);
    QVERIFY(!copied.isEmpty());
    QCOMPARE(linkOf(profile("Default")), linkBefore);
    QCOMPARE(fileTree(profile("Default")), before);
    QCOMPARE(fileTree(dataPath), before);
    QVERIFY(!m_m->exists("D:\\Long"));
    const QString parent = dataPath.left(dataPath.lastIndexOf('\\'));
    QCOMPARE(QDir(toHost(parent)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"Default"});
}

void TestChromeMove::cutMove_data()
{
    // A move cut off while it copies: by a copy that fails (an entry of the new place taken), or
    // by a kill -9 of the process running it. Chrome must find its complete profile at the cut,
    // and the next run must finish the move.
    QTest::addColumn<bool>("kill");
    QTest::addColumn<int>("afterFiles");
    QTest::addColumn<bool>("movedBefore");
    for (const bool kill : {false, true})
        for (const int n : {1, 6, 12})
            for (const bool moved : {false, true})
                QTest::addRow("%s after %d files%s", kill ? "kill" : "failure", n, moved ? ", behind a junction" : "")
                    << kill << n << moved;
}

void TestChromeMove::cutMove()
{
    QFETCH(bool, kill);
    QFETCH(int, afterFiles);
    QFETCH(bool, movedBefore);
    m_m.reset(machineWithDriveE());
    ns_repair::UserDataDir item;
    QString dataPath = profile("Default");
    QVERIFY(!layLargerProfile(*m_m, dataPath).isEmpty());
    if (movedBefore) {
        QVERIFY(movedEarlier(*m_m, item));
        dataPath = kEarlierDataPath;
    }
    const QStringList before = fileTree(dataPath);
    QCOMPARE(before.size(), 15);
    const QString linkBefore = linkOf(profile("Default"));
    item.setToDirectory("D:\\Backup");

    if (kill) {
        int fds[2];
        QCOMPARE(::pipe(fds), 0);
        const pid_t pid = ::fork();
        QVERIFY(pid >= 0);
        if (pid == 0) {
            ::close(fds[0]);
            int count = 0;
            ItemAccess::callRepair(item, user("Default"), [&](const QString &) {
                const char c = 'f';
                if (::write(fds[1], &c, 1) != 1 || ++count == afterFiles)
                    for (;;)
                        ::pause();
            });
            ::_exit(0);
        }
        ::close(fds[1]);
        int seen = 0;
        char c;
        while (seen < afterFiles && ::read(fds[0], &c, 1) == 1)
            ++seen;
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(fds[0]);
        QCOMPARE(seen, afterFiles);
    } else {
        // The progress text names the file about to be copied; a folder planted in its place
        // fails that entry.
        QHash<QString, QString> byName;
        for (const QString &entry : before)
            if (!entry.endsWith('/')) {
                const QString rel = entry.left(entry.indexOf('='));
                byName.insert("Move File: " + QFileInfo(rel).completeBaseName(), rel);
            }
        QCOMPARE(byName.size(), 12);
        int count = 0;
        bool completeAtCut = false;
        const int result = ItemAccess::callRepair(item, user("Default"), [&](const QString &text) {
            if (++count != afterFiles)
                return;
            completeAtCut = fileTree(profile("Default")) == before;
            QString rel = byName.value(text);
            m_m->writeFile("D:\\Backup\\Fwt_Chrome_UserData\\Default\\" + rel.replace('/', '\\') + "\\taken", "x");
        });
        QCOMPARE(result, 6);
        QVERIFY(completeAtCut);
        // Nothing of the attempt is left on D:, not even the folders made for the new place.
        QVERIFY(!m_m->exists("D:\\Backup"));
    }
    // What Chrome finds after the cut: its complete profile where it was.
    QCOMPARE(linkOf(profile("Default")), linkBefore);
    QCOMPARE(fileTree(profile("Default")), before);
    QCOMPARE(fileTree(dataPath), before);

    QCOMPARE(ItemAccess::callRepair(item, user("Default")), 0);
    checkFinishedMove(before, dataPath.left(dataPath.lastIndexOf('\\')));
}

void TestChromeMove::resumeAfterCut_data()
{
    // The states a move leaves when it is cut off after its copy, each with its record, as the
    // next run meets them. That run finishes or undoes the move and then moves as asked.
    QTest::addColumn<bool>("movedBefore");
    QTest::addColumn<QString>("state");
    QTest::newRow("copy complete") << false << "copied";
    QTest::newRow("original renamed") << false << "renamed";
    QTest::newRow("original renamed, empty folder made") << false << "folder";
    QTest::newRow("junction made, backup left") << false << "linked";
    QTest::newRow("behind a junction, copy complete") << true << "copied";
    QTest::newRow("behind a junction, re-aimed") << true << "linked";
    QTest::newRow("behind a junction, re-aimed, backup left") << true << "renamed";
}

void TestChromeMove::resumeAfterCut()
{
    QFETCH(bool, movedBefore);
    QFETCH(QString, state);
    m_m.reset(machineWithDriveE());
    ns_repair::UserDataDir item;
    QString dataPath = profile("Default");
    QVERIFY(!layLargerProfile(*m_m, dataPath).isEmpty());
    if (movedBefore) {
        QVERIFY(movedEarlier(*m_m, item));
        dataPath = kEarlierDataPath;
    }
    const QStringList before = fileTree(dataPath);
    const QString newPath = "D:\\Backup\\Fwt_Chrome_UserData\\Default";
    const QString backup = dataPath + "-2026-01-02-03-04-05.tmp";
    ns_repair::PendingMove{newPath, dataPath, backup, "D:\\Backup", movedBefore}.save("Default");
    QVERIFY(m_m->makeFolder(newPath));
    QVERIFY(platform::copyHostTree(toHost(dataPath), toHost(newPath), false));
    if (movedBefore && (state == "linked" || state == "renamed"))
        QVERIFY(platform::setMountPoint(profile("Default"), newPath));
    if (state == "renamed" || state == "folder" || (!movedBefore && state == "linked"))
        QVERIFY(platform::MoveFileExW(dataPath, backup, 0));
    if (state == "folder" || (!movedBefore && state == "linked"))
        QVERIFY(m_m->makeFolder(profile("Default")));
    if (!movedBefore && state == "linked")
        QVERIFY(platform::setMountPoint(profile("Default"), newPath));

    item.setToDirectory("D:\\Backup");
    QCOMPARE(ItemAccess::callRepair(item, user("Default")), 0);
    checkFinishedMove(before, dataPath.left(dataPath.lastIndexOf('\\')));
}

void TestChromeMove::foreignRecordIgnored_data()
{
    // A record of a move in Chrome.ini names folders the next run deletes: one that names
    // anything a move of the profile would not have made is dropped, and nothing is touched.
    QTest::addColumn<QStringList>("record");   // new path, data path, backup, made from, had link
    const QString backup = profile("Default") + "-2026-01-02-03-04-05.tmp";
    QTest::newRow("new path not ours") << QStringList{"D:\\Photos", profile("Default"), backup, "", "0"};
    QTest::newRow("new path of another profile")
        << QStringList{"D:\\Photos\\Fwt_Chrome_UserData\\Other", profile("Default"), backup, "", "0"};
    QTest::newRow("made from above the drive")
        << QStringList{"D:\\Photos\\Fwt_Chrome_UserData\\Default", profile("Default"), backup, "D:\\", "0"};
    QTest::newRow("backup not named after the data")
        << QStringList{"D:\\Photos\\Fwt_Chrome_UserData\\Default", profile("Default"), "D:\\Photos", "", "0"};
    QTest::newRow("data elsewhere without a junction")
        << QStringList{"D:\\Photos\\Fwt_Chrome_UserData\\Default", "D:\\Photos\\Default",
                       "D:\\Photos\\Default-2026-01-02-03-04-05.tmp", "", "0"};
    QTest::newRow("a known folder as data")
        << QStringList{"D:\\Photos\\Fwt_Chrome_UserData\\Default", "C:\\Users\\Default",
                       "C:\\Users\\Default-2026-01-02-03-04-05.tmp", "", "1"};
    QTest::newRow("not a record") << QStringList{"D:\\Photos"};
}

void TestChromeMove::foreignRecordIgnored()
{
    QFETCH(QStringList, record);
    m_m.reset(machineWithDriveE());
    QVERIFY(m_m->writeFile("D:\\Photos\\Fwt_Chrome_UserData\\Default\\a.jpg", "photo"));
    QVERIFY(m_m->writeFile("D:\\Photos\\Fwt_Chrome_UserData\\Other\\b.jpg", "photo"));
    QVERIFY(m_m->writeFile("D:\\Photos\\Default\\c.jpg", "photo"));
    QVERIFY(m_m->writeFile("D:\\Photos\\Default-2026-01-02-03-04-05.tmp\\d.jpg", "photo"));
    QVERIFY(m_m->writeFile("C:\\Users\\Default\\NTUSER.DAT", "hive"));
    const QStringList before = layProfile(*m_m, profile("Default"));
    const QStringList c = fileTree("C:\\"), d = fileTree("D:\\");
    ChromeSettings::setValue("UserDataDir/Moving/Default", record);

    ns_repair::UserDataDir item;
    QCOMPARE(ItemAccess::callRepair(item, user("Default")), -3);
    QCOMPARE(fileTree("C:\\"), c);
    QCOMPARE(fileTree("D:\\"), d);
    ns_repair::PendingMove pending;
    QVERIFY(!ns_repair::PendingMove::load("Default", profile("Default"), &pending));
    QVERIFY(!ChromeSettings::value("UserDataDir/Moving/Default").isValid());
}

void TestChromeMove::nothingDeletedThroughJunctions()
{
    // A profile that holds a junction to data elsewhere: moving it copies the junction, and
    // deleting the backup removes only the junction.
    m_m.reset(machineWithDriveE());
    layProfile(*m_m, profile("Default"));
    QVERIFY(m_m->writeFile("E:\\Media\\movie", "big"));
    QVERIFY(m_m->makeFolder(profile("Default") + "\\Media"));
    QVERIFY(platform::setMountPoint(profile("Default") + "\\Media", "E:\\Media"));
    ns_repair::UserDataDir item;
    item.setToDirectory("D:\\Backup");
    QCOMPARE(ItemAccess::callRepair(item, user("Default")), 0);
    QCOMPARE(m_m->readFile("E:\\Media\\movie"), QByteArray("big"));
    QCOMPARE(linkOf("D:\\Backup\\Fwt_Chrome_UserData\\Default\\Media"), QStringLiteral("\\??\\E:\\Media"));
    // Moving on removes the D: copy's backup, again only the junction inside it.
    item.setToDirectory("C:\\Third");
    QCOMPARE(ItemAccess::callRepair(item, user("Default")), 0);
    QCOMPARE(m_m->readFile("E:\\Media\\movie"), QByteArray("big"));
    QCOMPARE(m_m->readFile(profile("Default") + "\\Media\\movie"), QByteArray("big"));
}

void TestChromeMove::danglingJunctionMoves()
{
    // A junction inside the profile whose target is gone (an unplugged drive) is still the
    // user's: it moves with the profile as a junction, it is not dropped with the backup.
    m_m.reset(machineWithDriveE());
    layProfile(*m_m, profile("Default"));
    QVERIFY(m_m->makeFolder("E:\\Media"));
    QVERIFY(m_m->makeFolder(profile("Default") + "\\Media"));
    QVERIFY(platform::setMountPoint(profile("Default") + "\\Media", "E:\\Media"));
    QVERIFY(QDir(toHost("E:\\Media")).removeRecursively());
    ns_repair::UserDataDir item;
    item.setToDirectory("D:\\Backup");
    QStringList details;
    QCOMPARE(ItemAccess::callRepair(item, user("Default"), [&](const QString &t) { details << t; }), 0);
    QCOMPARE(linkOf("D:\\Backup\\Fwt_Chrome_UserData\\Default\\Media"), QStringLiteral("\\??\\E:\\Media"));
    QVERIFY(!details.contains("Move File: Media"));   // a folder gives no text
}

void TestChromeMove::checkWithoutTarget_data()
{
    QTest::addColumn<QString>("target");      // the item's (unusable) target
    QTest::addColumn<QString>("linkTo");      // the profile's junction target
    QTest::addColumn<bool>("targetExists");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("junctionStays");
    QTest::newRow("junction to a folder") << QString() << "D:\\Data" << true << -3 << true;
    QTest::newRow("relative target") << "Backup" << "D:\\Data" << true << -3 << true;
    QTest::newRow("missing folder is made") << QString() << "D:\\Gone\\Default" << false << -3 << true;
    QTest::newRow("missing drive") << QString() << "E:\\Gone" << false << -3 << false;
}

void TestChromeMove::checkWithoutTarget()
{
    QFETCH(QString, target);
    QFETCH(QString, linkTo);
    QFETCH(bool, targetExists);
    QFETCH(int, result);
    QFETCH(bool, junctionStays);
    m_m.reset(machineWithDriveE());
    QVERIFY(m_m->makeFolder(linkTo));
    QVERIFY(m_m->makeFolder(profile("Default")));
    QVERIFY(platform::setMountPoint(profile("Default"), linkTo));
    if (!targetExists) {
        QVERIFY(QDir(toHost(linkTo)).removeRecursively());
        if (linkTo.startsWith("E:"))   // the drive itself is gone
            QVERIFY(QDir(platform::SystemRoot::driveFolder('e')).removeRecursively());
    }
    ns_repair::UserDataDir item;
    item.setToDirectory(target);
    QCOMPARE(ItemAccess::callRepair(item, user("Default")), result);
    QCOMPARE(platform::isReparsePoint(profile("Default")), junctionStays);
    if (junctionStays) {
        QCOMPARE(linkOf(profile("Default")), "\\??\\" + linkTo);
        QVERIFY(QFileInfo(toHost(linkTo)).isDir());
    } else {
        QVERIFY(QFileInfo(toHost(profile("Default"))).isDir());
    }
}

void TestChromeMove::invalidUser()
{
    m_m.reset(machineWithDriveE());
    ns_repair::UserDataDir item;
    item.setToDirectory("D:\\Backup");
    QCOMPARE(ItemAccess::callRepair(item, std::make_shared<BrowserUser>(L"Default", "x", true)), -1);
    QVERIFY(!m_m->exists("D:\\Backup"));
}

void TestChromeMove::applyMovesEverySelectedProfile()
{
    // Applying the settings repairs the item once per selected profile, as the settings dialog
    // does.
    m_m.reset(machineWithDriveE());
    const QStringList one = layProfile(*m_m, profile("Default"));
    const QStringList two = layProfile(*m_m, profile("Profile 1"));
    const QStringList three = layProfile(*m_m, profile("Profile 2"));
    {
        QSettings ini(platform::toHost(QStringLiteral("RepairConf\\Chrome.ini")), QSettings::IniFormat);
        ini.setValue("UserDataDir/ToDir", "D:/Backup");
    }
    std::vector<std::shared_ptr<RepairItem>> items{std::make_shared<ns_repair::UserDataDir>()};
    std::vector<std::shared_ptr<BrowserUser>> users{user("Default"), user("Profile 1"), user("Profile 2", false)};
    RepairEngineHasUser engine(items, users);
    engine.setVariantFunc([](RepairEngine::GetVariantIds) { return QVariant("chrome.exe"); });
    QTRY_VERIFY(engine.initOver());
    QVERIFY(engine.doSet());
    QCOMPARE(fileTree("D:\\Backup\\Fwt_Chrome_UserData\\Default"), one);
    QCOMPARE(fileTree("D:\\Backup\\Fwt_Chrome_UserData\\Profile 1"), two);
    QVERIFY(!platform::isReparsePoint(profile("Profile 2")));
    QCOMPARE(fileTree(profile("Profile 2")), three);
}

QTEST_MAIN(TestChromeMove)
#include "tst_chrome_move.moc"
