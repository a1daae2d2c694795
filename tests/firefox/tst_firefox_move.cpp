// The move of the Firefox profile folder: the move itself, the folders it refuses before
// touching anything, every failure branch, and the roll-back after a move that failed half way,
// with the rule that no profile data is ever lost.

#include "changecfgdir.h"
#include "changedownloaddir.h"
#include "changesearchengine.h"
#include "pagesexport.h"
#include "firefoxprofiles.h"
#include "profilemove.h"
#include "sethomepage.h"

#include "firefoxtest.h"

#include "framework/repairengine.h"
#include "platform/systemroot.h"

#include <QTemporaryDir>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace firefoxtest;
using namespace firefox_items;

namespace {

// The profiles.ini after a move to `folder`: the group's two values changed, every other line
// as it was.
QByteArray movedIni(const QString &folder)
{
    return crlf(QStringLiteral("[General]\nStartWithLastProfile=1\n\n[Profile0]\nName=default\n"
                               "IsRelative=0\nPath=%1\nDefault=1\n\n")
                    .arg(folder)
                    .toUtf8());
}

// profiles.ini as Firefox 67 and later write it: the installation's group names the profile
// Firefox opens (Profile0, abcd1234.default) while Default=1 marks another one; a second
// installation uses that other profile. %1 is what names abcd1234.default, %2 its IsRelative.
QByteArray firefox67Ini(const QString &path = QStringLiteral("Profiles/abcd1234.default"), int relative = 1)
{
    return crlf(QStringLiteral("[Install308046B0AF4A39CB]\nDefault=%1\nLocked=1\n\n"
                               "[Install6F193CCC56814779]\nDefault=Profiles/other.default\nLocked=1\n\n"
                               "[Profile1]\nName=default\nIsRelative=1\nPath=Profiles/other.default\nDefault=1\n\n"
                               "[Profile0]\nName=default-release\nIsRelative=%2\nPath=%1\n\n"
                               "[General]\nStartWithLastProfile=1\nVersion=2\n\n")
                    .arg(path)
                    .arg(relative)
                    .toUtf8());
}

QByteArray installsIni(const QString &path = QStringLiteral("Profiles/abcd1234.default"))
{
    return crlf(QStringLiteral("[308046B0AF4A39CB]\nDefault=%1\nLocked=1\n\n"
                               "[6F193CCC56814779]\nDefault=Profiles/other.default\nLocked=1\n")
                    .arg(path)
                    .toUtf8());
}

dev_t deviceOf(const QString &hostPath)
{
    struct stat st;
    return ::stat(QFile::encodeName(hostPath).constData(), &st) == 0 ? st.st_dev : dev_t(0);
}

} // namespace

class TestFirefoxMove : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void initTakesTheParentFolder();
    void moveRelativeProfile_data();
    void moveRelativeProfile();
    void moveAgain();
    void profilesIniKeptAsWritten_data();
    void profilesIniKeptAsWritten();
    void installGroupsFollowTheMove();
    void alreadyThere();
    void refusedTargets_data();
    void refusedTargets();
    void driveRootTarget_data();
    void driveRootTarget();
    void guardedProfileFolders_data();
    void guardedProfileFolders();
    void movedFolderKeepsItsModeAndTimes_data();
    void movedFolderKeepsItsModeAndTimes();
    void namesThatAreNoText_data();
    void namesThatAreNoText();
    void targetTaken_data();
    void targetTaken();
    void backupCannotBeMade();
    void noProfile_data();
    void noProfile();
    void failedMoveRollsBack_data();
    void failedMoveRollsBack();
    void applyMovesBeforeOtherSettings();
    void cutOffMove_data();
    void cutOffMove();
    void foreignMoveRecord();
    void profileGroupsFollow_data();
    void profileGroupsFollow();
    void programFilesFolders_data();
    void programFilesFolders();

private:
    // Puts drive D on another file system than drive C, so a move between them copies file by
    // file, as a move between two disks does. False when the machine has no second one.
    bool driveDElsewhere();

    std::unique_ptr<TestMachine> m_m;
    std::unique_ptr<QTemporaryDir> m_elsewhere;
};

void TestFirefoxMove::init()
{
    m_m.reset(new TestMachine);
    QVERIFY(m_m->isValid());
    QVERIFY(layProfile(*m_m));
}

void TestFirefoxMove::cleanup()
{
    profilemove::setObserver(profilemove::Observer());
    m_m.reset();
    m_elsewhere.reset();
}

bool TestFirefoxMove::driveDElsewhere()
{
    m_elsewhere.reset(new QTemporaryDir(QStringLiteral("/dev/shm/fw-firefox-XXXXXX")));
    if (!m_elsewhere->isValid())
        return false;
    const QString drive = platform::SystemRoot::driveFolder('d');
    if (deviceOf(m_elsewhere->path()) == deviceOf(drive))
        return false;
    return QDir(drive).removeRecursively() && QFile::link(m_elsewhere->path(), drive);
}

void TestFirefoxMove::initTakesTheParentFolder()
{
    ChangeCfgDir item;
    QCOMPARE(item.description(), QStringLiteral("Change Firefox Config Dirctory"));
    QVERIFY(!item.selected());
    QVERIFY(item.hasSetting());
    QCOMPARE(item.errorString(1), QStringLiteral("Program failed when moving config files."));
    QCOMPARE(item.errorString(2), QStringLiteral("Inputed new config directory is invalid."));
    QCOMPARE(item.errorString(0), QString());
    QVERIFY(ItemAccess::callInit(item));
    QCOMPARE(item.cfgDir(), firefoxDir() + "\\Profiles");

    // A profile right below a drive root: its parent is the root itself, where it already lies.
    QVERIFY(m_m->writeFile(firefoxDir() + "\\profiles.ini", profilesIni("D:\\abcd1234.default", false)));
    QVERIFY(m_m->makeFolder("D:\\abcd1234.default"));
    QVERIFY(ItemAccess::callInit(item));
    QCOMPARE(item.cfgDir(), QStringLiteral("D:\\"));
    QCOMPARE(ItemAccess::callRepair(item), 1);
    QVERIFY(m_m->exists("D:\\abcd1234.default"));
}

void TestFirefoxMove::moveRelativeProfile_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("folder");   // the profile's new place
    QTest::newRow("backslashes") << "D:\\FF" << "D:\\FF\\abcd1234.default";
    QTest::newRow("forward slashes, as the folder dialog gives them") << "D:/FF" << "D:\\FF\\abcd1234.default";
    QTest::newRow("trailing separator") << "D:\\FF\\" << "D:\\FF\\abcd1234.default";
    QTest::newRow("deep new folder") << "D:\\a\\b\\c" << "D:\\a\\b\\c\\abcd1234.default";
    QTest::newRow("same drive") << "C:\\Firefox Data" << "C:\\Firefox Data\\abcd1234.default";
    // profiles.ini gets the resolved folder: a ".." kept in it would make the profile unusable.
    QTest::newRow("dot and dot-dot components") << "D:\\Other\\..\\.\\FF" << "D:\\FF\\abcd1234.default";
}

void TestFirefoxMove::moveRelativeProfile()
{
    QFETCH(QString, target);
    QFETCH(QString, folder);
    QVERIFY(m_m->writeFile(target + "\\unrelated.txt", "stays"));
    const QStringList before = fileTree(profileDir());
    ChangeCfgDir item;
    QVERIFY(ItemAccess::callInit(item));
    item.setCfgDir(target);
    QCOMPARE(ItemAccess::callRepair(item), 0);

    QCOMPARE(fileTree(folder), before);
    QVERIFY(!m_m->exists(profileDir()));
    QCOMPARE(m_m->readFile(firefoxDir() + "\\profiles.ini"), movedIni(folder));
    QVERIFY(!m_m->exists(firefoxDir() + "\\profiles_bak.ini"));
    QCOMPARE(m_m->readFile(target + "\\unrelated.txt"), QByteArray("stays"));
    QCOMPARE(FirefoxConfigChange::getFirefoxCfgDir(), folder);
    // The cache follows the profile's name, not its place.
    QVERIFY(FirefoxConfigChange::clearFirefoxCache());
    QVERIFY(!m_m->exists(cacheRoot() + "\\" + profileName()));
    // Nothing more to do until the folder changes again.
    QCOMPARE(ItemAccess::callRepair(item), 0);
}

void TestFirefoxMove::moveAgain()
{
    // From an absolute place to another one, Firefox's raw path form read back correctly.
    QVERIFY(FirefoxConfigChange::changeFirefoxCfgDir("D:\\First"));
    const QStringList before = fileTree("D:\\First\\abcd1234.default");
    QVERIFY(FirefoxConfigChange::changeFirefoxCfgDir("D:\\Second"));
    QCOMPARE(fileTree("D:\\Second\\abcd1234.default"), before);
    QVERIFY(!m_m->exists("D:\\First\\abcd1234.default"));
    QCOMPARE(m_m->readFile(firefoxDir() + "\\profiles.ini"), movedIni("D:\\Second\\abcd1234.default"));
}

void TestFirefoxMove::profilesIniKeptAsWritten_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QByteArray>("expected");   // after the move to D:\FF

    // Firefox 67 and later, the profile in use not the first group; an installation group that
    // names no listed profile leaves the choice to Default=1 and is not changed.
    QTest::newRow("install group naming no listed profile")
        << crlf("[Install308046B0AF4A39CB]\nDefault=Profiles/removed.default-release\nLocked=1\n\n"
                "[Profile1]\nName=default\nIsRelative=1\nPath=Profiles/abcd1234.default\nDefault=1\n\n"
                "[Profile0]\nName=default-release\nIsRelative=1\nPath=Profiles/other.default-release\n\n"
                "[General]\nStartWithLastProfile=1\nVersion=2\n")
        << crlf("[Install308046B0AF4A39CB]\nDefault=Profiles/removed.default-release\nLocked=1\n\n"
                "[Profile1]\nName=default\nIsRelative=0\nPath=D:\\FF\\abcd1234.default\nDefault=1\n\n"
                "[Profile0]\nName=default-release\nIsRelative=1\nPath=Profiles/other.default-release\n\n"
                "[General]\nStartWithLastProfile=1\nVersion=2\n");
    QTest::newRow("byte order mark, comments, odd blanks, LF")
        << QByteArray("\xEF\xBB\xBF; by hand\n[General]\nStartWithLastProfile = 1\n\n  [Profile0]  \n"
                      "Name = default\n# note\nIsRelative = 1\nPath = Profiles/abcd1234.default  \n")
        << QByteArray("\xEF\xBB\xBF; by hand\n[General]\nStartWithLastProfile = 1\n\n  [Profile0]  \n"
                      "Name = default\n# note\nIsRelative=0\nPath=D:\\FF\\abcd1234.default\n");
    QTest::newRow("absolute path, no IsRelative, no last line end")
        << QByteArray("[Profile0]\r\nName=default\r\nPath=") + profileDir().toUtf8()
        << QByteArray("[Profile0]\r\nName=default\r\nPath=D:\\FF\\abcd1234.default\r\nIsRelative=0\r\n");
}

void TestFirefoxMove::profilesIniKeptAsWritten()
{
    QFETCH(QByteArray, ini);
    QFETCH(QByteArray, expected);
    QVERIFY(m_m->writeFile(firefoxDir() + "\\profiles.ini", ini));
    QCOMPARE(FirefoxConfigChange::getFirefoxCfgDir().replace('\\', '/'), profileDir().replace('\\', '/'));
    QVERIFY(FirefoxConfigChange::changeFirefoxCfgDir("D:\\FF"));
    QCOMPARE(m_m->readFile(firefoxDir() + "\\profiles.ini"), expected);
    QCOMPARE(FirefoxConfigChange::getFirefoxCfgDir(), QStringLiteral("D:\\FF\\abcd1234.default"));
}

void TestFirefoxMove::installGroupsFollowTheMove()
{
    const QString other = firefoxDir() + "\\Profiles\\other.default";
    QVERIFY(m_m->writeFile(other + "\\prefs.js", "user_pref(\"other\", 1);\r\n"));
    QVERIFY(m_m->writeFile(firefoxDir() + "\\profiles.ini", firefox67Ini()));
    QVERIFY(m_m->writeFile(firefoxDir() + "\\installs.ini", installsIni()));
    const QStringList otherBefore = fileTree(other);
    const QStringList before = fileTree(profileDir());
    QCOMPARE(FirefoxConfigChange::getFirefoxCfgDir(), QString(profileDir()).replace('\\', '/'));

    ChangeCfgDir item;
    QVERIFY(ItemAccess::callInit(item));
    QCOMPARE(item.cfgDir(), firefoxDir() + "\\Profiles");
    item.setCfgDir("D:\\FF");
    QCOMPARE(ItemAccess::callRepair(item), 0);

    // Both files name the new place as "Path" does; the other installation and profile stay.
    const QString moved = "D:\\FF\\abcd1234.default";
    QCOMPARE(m_m->readFile(firefoxDir() + "\\profiles.ini"), firefox67Ini(moved, 0));
    QCOMPARE(m_m->readFile(firefoxDir() + "\\installs.ini"), installsIni(moved));
    QCOMPARE(fileTree(moved), before);
    QCOMPARE(fileTree(other), otherBefore);
    QCOMPARE(FirefoxConfigChange::getFirefoxCfgDir(), moved);

    // And once more from the absolute place.
    QVERIFY(FirefoxConfigChange::changeFirefoxCfgDir("D:\\Second"));
    QCOMPARE(m_m->readFile(firefoxDir() + "\\profiles.ini"), firefox67Ini("D:\\Second\\abcd1234.default", 0));
    QCOMPARE(m_m->readFile(firefoxDir() + "\\installs.ini"), installsIni("D:\\Second\\abcd1234.default"));
    QCOMPARE(fileTree("D:\\Second\\abcd1234.default"), before);
}

void TestFirefoxMove::alreadyThere()
{
    const QStringList before = fileTree(firefoxDir());
    ChangeCfgDir item;
    QVERIFY(ItemAccess::callInit(item));
    // Marked changed by the initialisation alone: applying without a change asks to move the
    // profile where it lies, which does nothing and reports 1.
    QCOMPARE(ItemAccess::callRepair(item), 1);
    item.setCfgDir("D:\\elsewhere");
    item.setCfgDir((firefoxDir() + "\\PROFILES").toLower());
    QCOMPARE(ItemAccess::callRepair(item), 1);
    QVERIFY(!m_m->exists("D:\\elsewhere"));
    QCOMPARE(fileTree(firefoxDir()), before);
}

void TestFirefoxMove::refusedTargets_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("link");   // made a link to this first (a Windows path)
    QTest::newRow("share the machine lacks") << "\\\\server\\share" << QString();
    QTest::newRow("the profile folder") << profileDir() << QString();
    QTest::newRow("inside the profile") << profileDir() + "\\sub\\dir" << QString();
    QTest::newRow("inside the profile, other case") << profileDir().toUpper() + "\\sub" << QString();
    QTest::newRow("inside the profile through a link") << "D:\\Link\\sub" << profileDir();
    QTest::newRow("relative") << "FF" << QString();
    QTest::newRow("drive the machine lacks") << "Q:\\FF" << QString();
    QTest::newRow("empty") << "" << QString();
    // Names Windows cannot create; a quote or a line break would also break profiles.ini.
    QTest::newRow("quote in a name") << "D:\\F\"F" << QString();
    QTest::newRow("wildcard in a name") << "D:\\F*\\G" << QString();
    QTest::newRow("line break in a name") << "D:\\FF\n[Profile0]\nPath=C:\\x" << QString();
    QTest::newRow("colon after the drive") << "D:\\a:b" << QString();
}

void TestFirefoxMove::refusedTargets()
{
    QFETCH(QString, target);
    QFETCH(QString, link);
    if (!link.isEmpty()) {
        const QString at = target.section('\\', 0, 1);
        QVERIFY(QFile::link(TestMachine::host(link), TestMachine::host(at)));
    }
    const QStringList ffBefore = fileTree(firefoxDir());
    const QStringList dBefore = fileTree("D:\\");
    ChangeCfgDir item;
    item.setCfgDir("D:\\placeholder");
    item.setCfgDir(target);
    QCOMPARE(ItemAccess::callRepair(item), 2);
    QVERIFY(!FirefoxConfigChange::changeFirefoxCfgDir(target));
    QCOMPARE(fileTree(firefoxDir()), ffBefore);
    QCOMPARE(fileTree("D:\\"), dBefore);
    QVERIFY(!QFileInfo::exists(platform::SystemRoot::driveFolder('q')));
    QVERIFY(!QFileInfo::exists(QDir::current().filePath("FF")));
}

void TestFirefoxMove::driveRootTarget_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("link");     // made a link to this first (a Windows path)
    QTest::addColumn<QString>("folder");   // the profile's new place
    QTest::newRow("drive root") << "D:\\" << QString() << "D:\\abcd1234.default";
    QTest::newRow("drive root, forward slash") << "D:/" << QString() << "D:\\abcd1234.default";
    QTest::newRow("a link to a drive root") << "D:\\ToRoot" << "C:\\" << "D:\\ToRoot\\abcd1234.default";
}

void TestFirefoxMove::driveRootTarget()
{
    // A failed move removes only its partial copy, so a root may take the profile: it goes
    // right below it, and the rest of the drive is never touched.
    QFETCH(QString, target);
    QFETCH(QString, link);
    QFETCH(QString, folder);
    if (!link.isEmpty())
        QVERIFY(QFile::link(TestMachine::host(link), TestMachine::host(target)));
    QVERIFY(m_m->writeFile("D:\\unrelated.txt", "stays"));
    const QStringList before = fileTree(profileDir());
    ChangeCfgDir item;
    item.setCfgDir(target);
    QCOMPARE(ItemAccess::callRepair(item), 0);
    QCOMPARE(fileTree(folder), before);
    QVERIFY(!m_m->exists(profileDir()));
    QCOMPARE(m_m->readFile(firefoxDir() + "\\profiles.ini"), movedIni(folder));
    QCOMPARE(m_m->readFile("D:\\unrelated.txt"), QByteArray("stays"));
}

void TestFirefoxMove::guardedProfileFolders_data()
{
    // profiles.ini names a folder of the user's (a hijacker's or a slip's doing): moving it
    // would carry off the user's files, or the Firefox folder with profiles.ini itself.
    QTest::addColumn<QString>("path");   // the profile's Path, IsRelative=0
    QTest::newRow("the user's folder") << "C:\\Users\\User";
    QTest::newRow("the Firefox folder") << firefoxDir();
    QTest::newRow("the Mozilla folder, holding the Firefox folder") << "C:\\Users\\User\\AppData\\Roaming\\Mozilla";
    QTest::newRow("AppData") << "C:\\Users\\User\\AppData\\Roaming";
    QTest::newRow("the documents") << "C:\\Users\\User\\Documents";
    QTest::newRow("the default user's folder") << "C:\\Users\\Default";
    QTest::newRow("the Windows folder") << "C:\\Windows";
    QTest::newRow("a folder holding the user's folder") << "C:\\Users";
    QTest::newRow("a link to the user's folder") << "D:\\Link";
}

void TestFirefoxMove::guardedProfileFolders()
{
    QFETCH(QString, path);
    QVERIFY(m_m->writeFile("C:\\Users\\User\\Documents\\thesis.odt", "chapter 1"));
    QVERIFY(m_m->writeFile("C:\\Users\\Default\\NTUSER.DAT", "hive"));
    if (path == QLatin1String("D:\\Link"))
        QVERIFY(QFile::link(TestMachine::host("C:\\Users\\User"), TestMachine::host(path)));
    QVERIFY(m_m->writeFile(firefoxDir() + "\\profiles.ini", profilesIni(path, false)));
    QCOMPARE(FirefoxConfigChange::getFirefoxCfgDir(), path);
    const QStringList c = fileTree("C:\\");
    ChangeCfgDir item;
    item.setCfgDir("D:\\FF");
    QCOMPARE(ItemAccess::callRepair(item), 1);
    QCOMPARE(fileTree("C:\\"), c);
    QCOMPARE(fileTree("D:\\FF"), QStringList());
}

void TestFirefoxMove::movedFolderKeepsItsModeAndTimes_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("otherDisk");
    QTest::newRow("renamed on drive C") << "C:\\FF" << false;
    QTest::newRow("copied to drive D") << "D:\\FF" << false;
    QTest::newRow("copied to another file system") << "D:\\FF" << true;
}

void TestFirefoxMove::movedFolderKeepsItsModeAndTimes()
{
    // A profile only its owner may enter keeps that after the move, as every entry in it keeps
    // its own mode: another user must not reach cookies.sqlite (0644 as Firefox makes it) in a
    // folder that became 0755.
    QFETCH(QString, target);
    QFETCH(bool, otherDisk);
    if (otherDisk && !driveDElsewhere())
        QSKIP("no second file system (/dev/shm) to move across");
    const QByteArray profile = QFile::encodeName(TestMachine::host(profileDir()));
    const QByteArray cookies = QFile::encodeName(TestMachine::host(profileDir() + "\\cookies.sqlite"));
    QCOMPARE(::chmod(cookies.constData(), 0644), 0);
    const struct timespec times[2] = {{1000000000, 5}, {1200000000, 7}};
    QCOMPARE(::chmod(profile.constData(), 0700), 0);
    QCOMPARE(::utimensat(AT_FDCWD, profile.constData(), times, 0), 0);

    ChangeCfgDir item;
    item.setCfgDir(target);
    QCOMPARE(ItemAccess::callRepair(item), 0);

    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(TestMachine::host(target + "\\abcd1234.default")).constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0700));
    QCOMPARE(qint64(st.st_mtim.tv_sec), qint64(1200000000));
    QCOMPARE(qint64(st.st_mtim.tv_nsec), qint64(7));
    // What another user could read: nothing below a folder they cannot enter.
    QCOMPARE(st.st_mode & (S_IXGRP | S_IXOTH | S_IRGRP | S_IROTH), mode_t(0));
    QCOMPARE(::stat(QFile::encodeName(TestMachine::host(target + "\\abcd1234.default\\cookies.sqlite")).constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0644));
}

void TestFirefoxMove::namesThatAreNoText_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("otherDisk");
    QTest::newRow("renamed on drive C") << "C:\\FF" << false;
    QTest::newRow("copied to drive D") << "D:\\FF" << false;
    QTest::newRow("copied to another file system") << "D:\\FF" << true;
}

void TestFirefoxMove::namesThatAreNoText()
{
    // Two names that are not UTF-8 decode to the same text (an "a" and U+FFFD) but are two different
    // names on the disk, not two spellings of one: both move.
    QFETCH(QString, target);
    QFETCH(bool, otherDisk);
    if (otherDisk && !driveDElsewhere())
        QSKIP("no second file system (/dev/shm) to move across");
    const QByteArray profile = QFile::encodeName(TestMachine::host(profileDir()));
    for (const char *name : {"/a\xff", "/a\xfe"}) {
        const int fd = ::open((profile + name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, name + 1, 2), ssize_t(2));
        ::close(fd);
    }
    ChangeCfgDir item;
    item.setCfgDir(target);
    QCOMPARE(ItemAccess::callRepair(item), 0);
    const QByteArray moved = QFile::encodeName(TestMachine::host(target + "\\abcd1234.default"));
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

void TestFirefoxMove::targetTaken_data()
{
    QTest::addColumn<QString>("occupant");   // created at D:\FF\abcd1234.default...
    QTest::addColumn<bool>("folder");
    QTest::newRow("a folder with files") << "D:\\FF\\abcd1234.default\\prefs.js" << false;
    QTest::newRow("an empty folder") << "D:\\FF\\abcd1234.default" << true;
    QTest::newRow("a file") << "D:\\FF\\abcd1234.default" << false;
}

void TestFirefoxMove::targetTaken()
{
    QFETCH(QString, occupant);
    QFETCH(bool, folder);
    if (folder)
        QVERIFY(m_m->makeFolder(occupant));
    else
        QVERIFY(m_m->writeFile(occupant, "someone else's"));
    const QStringList ffBefore = fileTree(firefoxDir());
    const QStringList dBefore = fileTree("D:\\");
    ChangeCfgDir item;
    item.setCfgDir("D:\\FF");
    QCOMPARE(ItemAccess::callRepair(item), 1);
    QCOMPARE(fileTree(firefoxDir()), ffBefore);
    QCOMPARE(fileTree("D:\\"), dBefore);
}

void TestFirefoxMove::backupCannotBeMade()
{
    QVERIFY(m_m->writeFile(firefoxDir() + "\\profiles_bak.ini\\in the way", "x"));
    const QStringList ffBefore = fileTree(firefoxDir());
    QVERIFY(!FirefoxConfigChange::changeFirefoxCfgDir("D:\\FF"));
    QCOMPARE(fileTree(firefoxDir()), ffBefore);
    QVERIFY(!m_m->exists("D:\\FF\\abcd1234.default"));
}

void TestFirefoxMove::noProfile_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::newRow("no profile group") << QByteArray("[General]\r\nStartWithLastProfile=1\r\n");
    QTest::newRow("profile folder missing") << profilesIni("Profiles/gone.default");
    QTest::newRow("profile is a file") << profilesIni("Profiles/abcd1234.default/prefs.js");
}

void TestFirefoxMove::noProfile()
{
    QFETCH(QByteArray, ini);
    QVERIFY(m_m->writeFile(firefoxDir() + "\\profiles.ini", ini));
    const QStringList before = fileTree(firefoxDir());
    ChangeCfgDir item;
    QVERIFY(ItemAccess::callInit(item));
    item.setCfgDir("D:\\FF");
    QCOMPARE(ItemAccess::callRepair(item), 1);
    QCOMPARE(fileTree(firefoxDir()), before);
    QCOMPARE(fileTree("D:\\FF"), QStringList());
}

void TestFirefoxMove::failedMoveRollsBack_data()
{
    QTest::addColumn<bool>("onlyTheSocket");
    QTest::addColumn<QStringList>("twins");   // host entries whose names differ only in case
    QTest::addColumn<bool>("socket");
    QTest::addColumn<bool>("installGroups");   // profiles.ini and installs.ini of Firefox 67+
    // A file that cannot be copied (a socket) stops the move between two disks half way.
    QTest::newRow("part of the profile moved") << false << QStringList() << true << false;
    QTest::newRow("nothing moved") << true << QStringList() << true << false;
    QTest::newRow("installation groups") << false << QStringList() << true << true;
    // Names that are one on Windows refuse the copy; beside a socket, a roll-back that merged
    // them back into the old folder replaced one file by its twin.
    QTest::newRow("names differing in case") << false << QStringList{"Notes=upper", "notes=lower"} << false << false;
    QTest::newRow("names differing in case, and a socket")
        << false << QStringList{"lock/f=upper", "LOCK/f=lower", "LOCK/g=lower only"} << true << false;
}

void TestFirefoxMove::failedMoveRollsBack()
{
    QFETCH(bool, onlyTheSocket);
    QFETCH(QStringList, twins);
    QFETCH(bool, socket);
    QFETCH(bool, installGroups);
    if (!driveDElsewhere())
        QSKIP("no second file system (/dev/shm) to move across");
    if (installGroups) {
        QVERIFY(m_m->writeFile(firefoxDir() + "\\profiles.ini", firefox67Ini()));
        QVERIFY(m_m->writeFile(firefoxDir() + "\\installs.ini", installsIni()));
    }
    if (onlyTheSocket) {
        QVERIFY(QDir(TestMachine::host(profileDir())).removeRecursively());
        QVERIFY(m_m->makeFolder(profileDir()));
    }
    for (const QString &entry : twins) {
        const int eq = entry.indexOf('=');
        const QString host = TestMachine::host(profileDir()) + "/" + entry.left(eq);
        QVERIFY(QDir().mkpath(QFileInfo(host).path()));
        QFile f(host);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(entry.mid(eq + 1).toUtf8());
    }
    const QString socketPath = TestMachine::host(profileDir() + "\\lock\\parent.lock");
    QVERIFY(QDir().mkpath(QFileInfo(socketPath).path()));
    if (socket)
        QCOMPARE(::mknod(QFile::encodeName(socketPath).constData(), S_IFSOCK | 0600, 0), 0);
    // The target folder holds files of its own: the roll-back must not sweep them in.
    QVERIFY(m_m->writeFile("D:\\FF\\keep.txt", "mine"));
    QVERIFY(m_m->writeFile("D:\\FF\\Photos\\a.jpg", "jpeg"));
    const QStringList profileBefore = fileTree(profileDir());
    const QByteArray iniBefore = m_m->readFile(firefoxDir() + "\\profiles.ini");

    ChangeCfgDir item;
    item.setCfgDir("D:\\FF");
    QCOMPARE(ItemAccess::callRepair(item), 1);

    QCOMPARE(fileTree(profileDir()), profileBefore);
    QCOMPARE(m_m->readFile(firefoxDir() + "\\profiles.ini"), iniBefore);
    if (installGroups)
        QCOMPARE(m_m->readFile(firefoxDir() + "\\installs.ini"), installsIni());
    QVERIFY(!m_m->exists(firefoxDir() + "\\profiles_bak.ini"));
    QCOMPARE(fileTree("D:\\FF"), QStringList({"Photos/", "Photos/a.jpg=jpeg", "keep.txt=mine"}));
    QCOMPARE(FirefoxConfigChange::getFirefoxCfgDir(), QString(profileDir()).replace('\\', '/'));
}

void TestFirefoxMove::applyMovesBeforeOtherSettings()
{
    // Applying the settings dialog: the move runs first (ascending keys), and the preference
    // items then change the prefs.js of the moved profile.
    std::vector<std::shared_ptr<RepairItem>> items = createFirefoxItems();
    std::shared_ptr<RepairEngine> engine(new RepairEngine(items));
    engine->setVariantFunc(firefoxEngineVariant);
    QTRY_VERIFY(engine->initOver());
    QCOMPARE(engine->totalCount(), 11);
    std::static_pointer_cast<ChangeCfgDir>(engine->getItem(L"ChangeCfgDir"))->setCfgDir("D:\\FF");
    std::static_pointer_cast<SetHomePage>(engine->getItem(L"SetHomePage"))->setHomePage("http://start.example/");
    std::static_pointer_cast<ChangeSearchEngine>(engine->getItem(L"ChangeSearchEngine"))->setCurEngineIndex(1);
    std::static_pointer_cast<ChangeDownloadDir>(engine->getItem(L"ChangeDownloadDir"))->setDownloadDir("D:\\Dl");
    QVERIFY(engine->doSet());

    const QString moved = "D:\\FF\\abcd1234.default\\prefs.js";
    const QByteArray prefs = m_m->readFile(moved);
    QCOMPARE(prefLines(prefs, "browser.startup.homepage"),
             QStringList{"user_pref(\"browser.startup.homepage\", \"http://start.example/\");"});
    QCOMPARE(prefLines(prefs, "browser.search.selectedEngine"),
             QStringList{"user_pref(\"browser.search.selectedEngine\", \"Bing\");"});
    QCOMPARE(prefLines(prefs, "browser.download.dir"),
             QStringList{"user_pref(\"browser.download.dir\", \"D:\\\\Dl\");"});
    QVERIFY(m_m->exists("D:\\FF\\abcd1234.default\\prefs_molvane_back.js"));
    QVERIFY(!m_m->exists(profileDir()));
}

void TestFirefoxMove::cutOffMove_data()
{
    QTest::addColumn<bool>("kill");        // a process running the move killed there, else a failed copy
    QTest::addColumn<int>("step");         // profilemove::Step where the cut comes
    QTest::addColumn<int>("entry");        // for Entry: the entry of the copy (1-based)
    QTest::addColumn<QString>("target");   // D: takes a copy, C: one rename
    QTest::addColumn<bool>("otherFs");     // drive D on another file system
    QTest::addColumn<bool>("firefoxStarts");   // Firefox makes the missing old folder anew
    const int entry = int(profilemove::Step::Entry);
    const int placed = int(profilemove::Step::Placed);
    const int switched = int(profilemove::Step::Switched);
    const QString d = "D:\\FF", c = "C:\\FF";
    QTest::newRow("copy fails at its first entry") << false << entry << 1 << d << true << false;
    QTest::newRow("copy fails half way") << false << entry << 6 << d << true << false;
    QTest::newRow("copy on one file system fails half way") << false << entry << 6 << d << false << false;
    QTest::newRow("killed at the first entry") << true << entry << 1 << d << true << false;
    QTest::newRow("killed half way through the copy") << true << entry << 6 << d << true << false;
    QTest::newRow("killed near the end of the copy") << true << entry << 12 << d << false << false;
    QTest::newRow("killed with the copy complete, not yet named") << true << placed << 0 << d << true << false;
    QTest::newRow("killed after the switch") << true << switched << 0 << d << true << false;
    QTest::newRow("killed after the old folder went")
        << true << int(profilemove::Step::SourceRemoved) << 0 << d << true << false;
    QTest::newRow("killed after the rename, not yet named") << true << placed << 0 << c << false << false;
    QTest::newRow("killed after the rename, Firefox started meanwhile") << true << placed << 0 << c << false << true;
    QTest::newRow("killed after the rename and the switch") << true << switched << 0 << c << false << false;
}

void TestFirefoxMove::cutOffMove()
{
    QFETCH(bool, kill);
    QFETCH(int, step);
    QFETCH(int, entry);
    QFETCH(QString, target);
    QFETCH(bool, otherFs);
    QFETCH(bool, firefoxStarts);
    if (otherFs && !driveDElsewhere())
        QSKIP("no second file system (/dev/shm) to move across");
    QVERIFY(m_m->writeFile(firefoxDir() + "\\profiles.ini", firefox67Ini()));
    QVERIFY(m_m->writeFile(firefoxDir() + "\\installs.ini", installsIni()));
    for (int i = 0; i < 8; ++i)
        QVERIFY(m_m->writeFile(profileDir() + QStringLiteral("\\storage\\%1.sqlite").arg(i), "data"));
    QVERIFY(m_m->writeFile(target + "\\keep.txt", "mine"));
    const QStringList before = fileTree(profileDir());
    const QString moved = target + "\\abcd1234.default";
    const auto entries = std::make_shared<int>(0);
    const auto reached = [=](profilemove::Step at) {
        return int(at) == step && (at != profilemove::Step::Entry || ++*entries == entry);
    };

    if (kill) {
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            profilemove::setObserver([=](profilemove::Step at, const QString &) {
                if (reached(at))
                    ::raise(SIGSTOP);
            });
            FirefoxConfigChange::changeFirefoxCfgDir(target);
            ::_exit(0);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, WUNTRACED), child);
        const bool stopped = WIFSTOPPED(status);
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        QVERIFY2(stopped, "the move ended before the point of the cut");
    } else {
        // Something in the way of the N-th entry fails the copy there.
        profilemove::setObserver([=](profilemove::Step at, const QString &relative) {
            if (!reached(at))
                return;
            QFile blocker(TestMachine::host(moved) + "/" + relative);
            if (blocker.open(QIODevice::WriteOnly))
                blocker.write("in the way");
        });
        ChangeCfgDir item;
        item.setCfgDir(target);
        QCOMPARE(ItemAccess::callRepair(item), 1);
        profilemove::setObserver(profilemove::Observer());
        QCOMPARE(fileTree(profileDir()), before);
        QVERIFY(!m_m->exists(moved));
    }

    // After the cut both files name a complete profile; only a rename leaves a moment where
    // profiles.ini names the old place, which the next run puts right.
    const bool renameWindow = target.startsWith("C:") && step == int(profilemove::Step::Placed);
    const QString named = FirefoxConfigChange::getFirefoxCfgDir();
    if (!renameWindow)
        QCOMPARE(fileTree(named), before);
    const QByteArray installs = m_m->readFile(firefoxDir() + "\\installs.ini");
    QVERIFY(installs == installsIni() || installs == installsIni(moved));
    if (!renameWindow)
        QCOMPARE(fileTree(installs == installsIni() ? profileDir() : moved), before);
    if (firefoxStarts)
        QVERIFY(m_m->writeFile(profileDir() + "\\times.json", "new"));

    // The next run finishes or undoes what was left, and the profile ends in its new place.
    ChangeCfgDir item;
    QVERIFY(ItemAccess::callInit(item));
    item.setCfgDir(target);
    QCOMPARE(ItemAccess::callRepair(item), 0);
    QCOMPARE(fileTree(moved), before);
    if (firefoxStarts)
        QCOMPARE(fileTree(profileDir()), QStringList{"times.json=new"});
    else
        QVERIFY(!m_m->exists(profileDir()));
    QCOMPARE(m_m->readFile(firefoxDir() + "\\profiles.ini"), firefox67Ini(moved, 0));
    QCOMPARE(m_m->readFile(firefoxDir() + "\\installs.ini"), installsIni(moved));
    QCOMPARE(m_m->readFile(target + "\\keep.txt"), QByteArray("mine"));
    QVERIFY(!m_m->exists(firefoxDir() + "\\profiles_move.ini"));
    QVERIFY(!m_m->exists(firefoxDir() + "\\profiles_bak.ini"));
}

void TestFirefoxMove::foreignMoveRecord()
{
    // A record that names no folder a move of this profile makes is dropped, nothing touched.
    QVERIFY(m_m->writeFile("C:\\Users\\User\\Documents\\thesis.odt", "chapter 1"));
    QVERIFY(m_m->writeFile(firefoxDir() + "\\profiles_move.ini",
                           "[Move]\r\nFrom=" + profileDir().toUtf8()
                               + "\r\nTo=C:\\Users\\User\\Documents\r\nCopy=1\r\n"));
    const QStringList c = fileTree("C:\\Users\\User\\Documents");
    const QStringList profile = fileTree(profileDir());
    QVERIFY(FirefoxConfigChange::resumeInterruptedMove());
    QCOMPARE(fileTree("C:\\Users\\User\\Documents"), c);
    QCOMPARE(fileTree(profileDir()), profile);
    QVERIFY(!m_m->exists(firefoxDir() + "\\profiles_move.ini"));
}

void TestFirefoxMove::profileGroupsFollow_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QStringList>("paths");   // each group's Path after the move to D:\FF, "" when refused
    QTest::addColumn<QString>("link");        // D:\Link made a link to the profile first
    const QByteArray nested = crlf("[Profile0]\nName=all\nIsRelative=1\nPath=Profiles\nDefault=1\n\n"
                                   "[Profile1]\nName=inner\nIsRelative=1\nPath=Profiles/w5xq0d3e.default\n\n"
                                   "[Install308046B0AF4A39CB]\nDefault=Profiles\n");
    // Profile0 holds Profile1's folder: both go, and each group names its own folder again.
    QTest::newRow("a group's folder inside the moved one")
        << nested << QStringList{"D:\\FF\\Profiles", "D:\\FF\\Profiles\\w5xq0d3e.default"} << QString();
    QTest::newRow("two groups naming one folder")
        << crlf("[Profile0]\nName=a\nIsRelative=1\nPath=Profiles/abcd1234.default\nDefault=1\n\n"
                "[Profile1]\nName=b\nIsRelative=0\nPath=" + profileDir().toUtf8() + "\\\n")
        << QStringList{"D:\\FF\\abcd1234.default", "D:\\FF\\abcd1234.default"} << QString();
    // The inner profile moves out of the outer one's folder, which stays.
    QTest::newRow("the inner group moved")
        << crlf("[Profile0]\nName=all\nIsRelative=1\nPath=Profiles\n\n"
                "[Profile1]\nName=inner\nIsRelative=1\nPath=Profiles/abcd1234.default\nDefault=1\n")
        << QStringList{"Profiles", "D:\\FF\\abcd1234.default"} << QString();
    QTest::newRow("a group reaching the folder through a link")
        << crlf("[Profile0]\nName=a\nIsRelative=1\nPath=Profiles/abcd1234.default\nDefault=1\n\n"
                "[Profile1]\nName=b\nIsRelative=0\nPath=D:\\Link\\extensions\n")
        << QStringList() << "D:\\Link";
}

void TestFirefoxMove::profileGroupsFollow()
{
    QFETCH(QByteArray, ini);
    QFETCH(QStringList, paths);
    QFETCH(QString, link);
    QVERIFY(m_m->writeFile(firefoxDir() + "\\Profiles\\w5xq0d3e.default\\prefs.js", "inner"));
    QVERIFY(m_m->writeFile(firefoxDir() + "\\profiles.ini", ini));
    if (!link.isEmpty())
        QVERIFY(QFile::link(TestMachine::host(profileDir()), TestMachine::host(link)));
    const QString profile = FirefoxConfigChange::getFirefoxCfgDir();
    const QStringList tree = fileTree(profile);
    const QStringList ff = fileTree(firefoxDir());

    ChangeCfgDir item;
    item.setCfgDir("D:\\FF");
    QCOMPARE(ItemAccess::callRepair(item), paths.isEmpty() ? 1 : 0);
    if (paths.isEmpty()) {
        QCOMPARE(fileTree(firefoxDir()), ff);
        QVERIFY(!m_m->exists("D:\\FF\\abcd1234.default"));
        return;
    }
    firefoxprofiles::ProfilesIni after;
    QVERIFY(after.load(firefoxDir() + "\\profiles.ini"));
    for (int n = 0; n < paths.size(); ++n) {
        QCOMPARE(after.value(QStringLiteral("Profile%1/Path").arg(n)).toString(), paths.at(n));
        const QString folder = firefoxprofiles::profileFolder(after, QStringLiteral("Profile%1").arg(n), firefoxDir());
        QVERIFY2(QFileInfo(TestMachine::host(folder)).isDir(), qPrintable(folder));
    }
    const QVariant install = after.value("Install308046B0AF4A39CB/Default");
    if (!install.isNull())
        QCOMPARE(install.toString(), paths.at(0));
    QCOMPARE(fileTree(FirefoxConfigChange::getFirefoxCfgDir()), tree);
}

void TestFirefoxMove::programFilesFolders_data()
{
    QTest::addColumn<QString>("machine");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("asProfile");   // profiles.ini names it, else it is the new folder
    for (const char *machine : {"win7x64", "win7x86"}) {
        QStringList folders{"C:\\Program Files"};
        if (QByteArray(machine) == "win7x64")
            folders << "C:\\Program Files (x86)";
        for (const QString &folder : folders) {
            QTest::newRow(qPrintable(QStringLiteral("%1, %2 as the profile").arg(machine, folder)))
                << machine << folder << true;
            QTest::newRow(qPrintable(QStringLiteral("%1, %2 as the new folder").arg(machine, folder)))
                << machine << folder << false;
        }
    }
}

void TestFirefoxMove::programFilesFolders()
{
    // The programs' folders are never carried off; a profile may go into one, beside what is
    // there.
    QFETCH(QString, machine);
    QFETCH(QString, folder);
    QFETCH(bool, asProfile);
    m_m.reset();
    m_m.reset(new TestMachine(machine));
    QVERIFY(m_m->isValid());
    QVERIFY(layProfile(*m_m));
    QVERIFY(m_m->writeFile(folder + "\\Vendor\\app.exe", "MZ"));
    if (asProfile)
        QVERIFY(m_m->writeFile(firefoxDir() + "\\profiles.ini", profilesIni(folder, false)));
    const QStringList programs = fileTree(folder);
    const QStringList profile = fileTree(profileDir());
    ChangeCfgDir item;
    item.setCfgDir(asProfile ? QStringLiteral("D:\\FF") : folder);
    QCOMPARE(ItemAccess::callRepair(item), asProfile ? 1 : 0);
    if (asProfile) {
        QCOMPARE(fileTree(folder), programs);
        QVERIFY(!m_m->exists("D:\\FF\\" + platform::lastPathComponent(folder)));
        return;
    }
    QCOMPARE(fileTree(folder + "\\abcd1234.default"), profile);
    QCOMPARE(fileTree(folder + "\\Vendor"), QStringList{"app.exe=MZ"});
}

QTEST_GUILESS_MAIN(TestFirefoxMove)
#include "tst_firefox_move.moc"
