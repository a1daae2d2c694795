// Every file a Chrome item reads, writes or deletes, replaced by something hostile: a FIFO, a
// link to a file of the host, a hard link to a file outside the machine, a folder, a file the
// owner may not read, a file larger than any Chrome writes. Each item must end in time, change
// nothing outside the machine (a host folder beside it is compared before and after), and never
// answer success for work it did not do.

#include "chromeitems.h"
#include "chromeprefs.h"
#include "chromesettings.h"
#include "chromeuser.h"
#include "startpage.h"
#include "userdatadir.h"

#include "chrometest.h"

#include "framework/repairitem.h"
#include "platform/junction.h"
#include "platform/machinefiles.h"
#include "shell/languagetranslator.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

using namespace chrometest;
using platform::toHost;

namespace {

const QString kNewPath = QStringLiteral("D:\\Backup\\Fwt_Chrome_UserData\\Default");

} // namespace

class TestChromeHostile : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void hostileFiles_data();
    void hostileFiles();
};

void TestChromeHostile::initTestCase()
{
    LanguageTranslator::instance();
}

void TestChromeHostile::hostileFiles_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("form");
    const QStringList forms = {"fifo", "host link", "hard link", "folder", "unreadable", "over the cap"};
    for (const char *item : {"Local State", "Preferences", "Cookies", "Move", "Chrome.ini"})
        for (const QString &form : forms)
            if (!(QByteArray(item) == "Move" && form == "over the cap"))   // a copy has no cap
                QTest::addRow("%s, %s", item, qPrintable(form)) << QString::fromLatin1(item) << form;
}

void TestChromeHostile::hostileFiles()
{
    QFETCH(QString, item);
    QFETCH(QString, form);
    TestMachine m;
    QVERIFY(m.writeFile("D:\\Other\\keep", "drive D"));
    QVERIFY(m.writeFile(profile("Default") + "\\Bookmarks", "{}"));
    QVERIFY(m.writeFile(profile("Default") + "\\Preferences", "{}"));

    // What each item works on, and what a real one holds.
    QString path;
    QByteArray real;
    if (item == "Local State") {
        path = userDataDir() + "\\Local State";
        real = localState(QJsonObject{{"Default", QJsonObject{{"name", "Person 1"}}}}, "Default");
    } else if (item == "Preferences") {
        path = profile("Default") + "\\Preferences";
        real = "{\"session\":{\"restore_on_startup\":4}}";
    } else if (item == "Cookies") {
        path = profile("Default") + "\\Network\\Cookies";
        real = QByteArray("SQLite format 3") + '\0';
    } else if (item == "Move") {
        path = profile("Default") + "\\History";
        real = "history";
    } else {
        path = "RepairConf\\Chrome.ini";
        real = "[UserDataDir]\nToDir=D:\\\\Elsewhere\n";
    }
    const QString host = toHost(path);
    QVERIFY(QDir().mkpath(QFileInfo(host).path()));
    ::unlink(QFile::encodeName(host).constData());

    // A host folder beside the machine, which nothing may change.
    QTemporaryDir outside;
    QVERIFY(outside.isValid());
    const QString outsideFile = outside.path() + "/file";
    {
        QFile f(outsideFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(real);
    }
    QVERIFY(QDir().mkpath(outside.path() + "/sub"));
    QVERIFY(QFile::copy(outsideFile, outside.path() + "/sub/copy"));

    const QByteArray h = QFile::encodeName(host);
    if (form == "fifo") {
        QCOMPARE(::mkfifo(h.constData(), 0600), 0);
    } else if (form == "host link") {
        QCOMPARE(::symlink(QFile::encodeName(outsideFile).constData(), h.constData()), 0);
    } else if (form == "hard link") {
        QCOMPARE(::link(QFile::encodeName(outsideFile).constData(), h.constData()), 0);
    } else if (form == "folder") {
        QVERIFY(QDir().mkpath(host + "/inner"));
    } else {
        QFile f(host);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(real);
        if (form == "over the cap")
            QVERIFY(f.resize(platform::kMachineFileReadCap + 1));
        f.close();
        if (form == "unreadable")
            QVERIFY(QFile::setPermissions(host, QFileDevice::Permissions()));
    }
    const QStringList outsideBefore = hostTreeSums(outside.path());
    const QStringList profileBefore = fileTree(profile("Default"));

    // The item runs on a thread of its own; a FIFO that holds it is opened from here so that
    // it ends, and the row fails.
    int result = 0;
    std::vector<std::shared_ptr<BrowserUser>> users;
    ns_repair::StartPage start;
    ns_repair::Cookies cookies;
    ns_repair::UserDataDir move;
    start.setIndex(1);
    std::atomic<bool> done{false};
    std::thread worker([&] {
        const auto chrome = user("Default");
        if (item == "Local State")
            readChromeUsers(users);
        else if (item == "Preferences")
            result = ItemAccess::callRepair(start, chrome);
        else if (item == "Cookies")
            result = ItemAccess::callRepair(cookies, chrome);
        else if (item == "Move") {
            move.setToDirectory("D:\\Backup");
            result = ItemAccess::callRepair(move, chrome);
        } else {
            ItemAccess::callInit(move);
            move.setToDirectory("D:\\Chosen");
            ChromeSettings::setValue("UserDataDir/Other", 1);
        }
        done = true;
    });
    const QDeadlineTimer limit(60000);
    while (!done && !limit.hasExpired())
        QThread::msleep(10);
    const bool inTime = done;
    // Each open of the FIFO that waits gets a writer that goes at once, until the item ends.
    while (!done) {
        const int fd = ::open(h.constData(), O_RDWR | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
        QThread::msleep(10);
    }
    worker.join();
    QVERIFY2(inTime, "the item waited on the file");
    QCOMPARE(hostTreeSums(outside.path()), outsideBefore);
    QCOMPARE(m.readFile("D:\\Other\\keep"), QByteArray("drive D"));

    // Whatever read the file as one of Chrome's found a regular file of its own: only the hard
    // link's (its bytes are the machine's to read) and, for a process that may read anything,
    // the unreadable one.
    const bool readable = form == "hard link" || (form == "unreadable" && ::access(h.constData(), R_OK) == 0);
    const platform::MachineEntry after = platform::machineEntry(path);
    if (item == "Local State") {
        QCOMPARE(users.size(), size_t(readable ? 1 : 0));
    } else if (item == "Preferences") {
        QVERIFY2(readable ? result == 0 : result > 0, qPrintable(QString::number(result)));
        if (result == 0) {
            QByteArray now;
            QVERIFY(platform::readMachineFile(path, 1 << 20, &now));
            const QJsonObject session = QJsonDocument::fromJson(now).object().value("session").toObject();
            QCOMPARE(session.value("restore_on_startup").toInt(), restoreOnStartupValue(1));
        }
    } else if (item == "Cookies") {
        // Deleted, or a failure with the entry still there.
        QVERIFY(result == 0 || result == 2);
        QCOMPARE(after.kind == platform::MachineEntry::Missing, result == 0);
    } else if (item == "Move") {
        if (result == 0) {
            QCOMPARE(platform::mountPointTarget(profile("Default")), "\\??\\" + kNewPath);
        } else {
            QVERIFY(result > 0);
            QVERIFY(!platform::isReparsePoint(profile("Default")));
            QCOMPARE(fileTree(profile("Default")), profileBefore);
            QVERIFY(!m.exists("D:\\Backup"));
        }
    }
}

QTEST_GUILESS_MAIN(TestChromeHostile)
#include "tst_chrome_hostile.moc"
