// Every file a Firefox item reads or writes, replaced by something hostile: a FIFO, a link to a
// file outside the machine, a hard link to such a file, a folder, a file past the item's cap.
// Each item must end in time, change nothing outside the machine, and never answer success
// where it did nothing.

#include "changecfgdir.h"
#include "changedownloaddir.h"
#include "changesearchengine.h"
#include "firefoxitems.h"
#include "sethomepage.h"

#include "firefoxtest.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QTemporaryDir>

#include <atomic>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace firefoxtest;
using namespace firefox_items;

namespace {

const QString kMms = QStringLiteral("C:\\Windows\\SysWOW64\\Macromed\\Flash\\mms.cfg");
const QString kSol = QStringLiteral("C:\\Users\\User\\AppData\\Roaming\\Macromedia\\Flash Player\\"
                                    "macromedia.com\\support\\flashplayer\\sys\\Settings.sol");

} // namespace

class TestFirefoxHostile : public QObject
{
    Q_OBJECT

private slots:
    void hostileFiles_data();
    void hostileFiles();
};

void TestFirefoxHostile::hostileFiles_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("file");    // the Windows path replaced
    QTest::addColumn<QString>("kind");    // fifo, symlink, hardlink, folder, oversize
    QTest::addColumn<qint64>("cap");      // what the item reads of it at most
    QTest::addColumn<int>("result");      // the answer expected (-1: the item drops out at init)

    const QString prefs = prefsPath();
    const QString userJs = profileDir() + "\\user.js";
    const QString places = profileDir() + "\\places.sqlite";
    const QString cookies = profileDir() + "\\cookies.sqlite";
    const QString search = profileDir() + "\\search.json";
    const QString ini = firefoxDir() + "\\profiles.ini";
    const qint64 big = qint64(32) << 20, small = qint64(1) << 20, db = qint64(64) << 20;
    struct Row { const char *item; QString file; qint64 cap; int fifo, symlink, hardlink, folder, oversize; };
    // A hard-linked file is replaced under our name only: its other name keeps its bytes, and
    // the item's own file is repaired. A database with a second name is never opened to write.
    // What is only deleted (cookies) goes as whatever it is, a folder excepted.
    const QList<Row> rows = {
        {"SetHomePage", prefs, big, 1, 1, 0, 1, 1},
        {"SetHomePage", userJs, big, 1, 1, 0, 1, 1},
        {"GPUacceleration", prefs, big, 1, 1, 0, 1, 1},
        {"ChangeDownloadDir", prefs, big, 1, 1, 0, 1, 1},
        {"ChangeSearchEngine", prefs, big, 1, 1, 0, 1, 1},
        {"ChangeSearchEngine", search, big, -1, -1, 0, -1, -1},
        {"Browsinghistory", places, db, 1, 1, 1, 1, 1},
        {"Cookies", cookies, db, 0, 0, 0, 1, 0},
        {"FlashCrash", kMms, small, 1, 1, 0, 1, 1},
        {"FlashPlayProblem", kSol, small, 1, 1, 1, 1, 1},
        {"ChangeCfgDir", ini, small, 1, 1, 0, 1, 1},
    };
    for (const Row &row : rows) {
        const QString name = QString::fromLatin1(row.item) + ", " + platform::lastPathComponent(row.file);
        const QList<QPair<const char *, int>> kinds = {{"fifo", row.fifo},     {"symlink", row.symlink},
                                                        {"hardlink", row.hardlink}, {"folder", row.folder},
                                                        {"oversize", row.oversize}};
        for (const auto &kind : kinds)
            QTest::newRow(qPrintable(name + ", " + kind.first))
                << QString::fromLatin1(row.item) << row.file << QString::fromLatin1(kind.first) << row.cap
                << kind.second;
    }
}

void TestFirefoxHostile::hostileFiles()
{
    QFETCH(QString, item);
    QFETCH(QString, file);
    QFETCH(QString, kind);
    QFETCH(qint64, cap);
    QFETCH(int, result);
    TestMachine m;
    QVERIFY(m.isValid());
    QVERIFY(layProfile(m));
    QVERIFY(m.writeFile(kMms, "AutoUpdateDisable=0\r\n"));
    QVERIFY(m.writeFile(kSol, "not a shared object"));
    QVERIFY(m.writeFile(profileDir() + "\\user.js", "user_pref(\"browser.startup.homepage\", \"x\");\r\n"));

    // A host folder beside the machine, with the files links lead to.
    QTemporaryDir outside;
    QVERIFY(outside.isValid());
    const QString target = outside.path() + "/target";
    {
        QFile f(target);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(m.readFile(file));
    }
    {
        QFile f(outside.path() + "/beside.txt");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("untouched");
    }
    const QString host = TestMachine::host(file);
    QVERIFY(QFile::remove(host));
    const QByteArray hostBytes = QFile::encodeName(host);
    if (kind == "fifo") {
        QCOMPARE(::mkfifo(hostBytes.constData(), 0600), 0);
    } else if (kind == "symlink") {
        QVERIFY(QFile::link(target, host));
    } else if (kind == "hardlink") {
        QCOMPARE(::link(QFile::encodeName(target).constData(), hostBytes.constData()), 0);
    } else if (kind == "folder") {
        QVERIFY(QDir().mkpath(host + "/inside"));
    } else {
        QFile f(host);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(cap + 1));   // sparse: costs no disk
    }
    const QStringList before = hostTreeSums(outside.path());

    std::shared_ptr<RepairItem> repair;
    if (item == "SetHomePage") {
        auto home = std::make_shared<SetHomePage>();
        home->setHomePage("http://start.example/");
        repair = home;
    } else if (item == "GPUacceleration") {
        repair = std::make_shared<GPUacceleration>();
    } else if (item == "ChangeDownloadDir") {
        auto download = std::make_shared<ChangeDownloadDir>();
        download->setDownloadDir("D:\\Downloads");
        repair = download;
    } else if (item == "ChangeSearchEngine") {
        repair = std::make_shared<ChangeSearchEngine>();
    } else if (item == "Browsinghistory") {
        repair = std::make_shared<Browsinghistory>();
    } else if (item == "Cookies") {
        repair = std::make_shared<Cookies>();
    } else if (item == "FlashCrash") {
        repair = std::make_shared<FlashCrash>();
    } else if (item == "FlashPlayProblem") {
        repair = std::make_shared<FlashPlayProblem>();
    } else {
        auto move = std::make_shared<ChangeCfgDir>();
        move->setCfgDir("D:\\FF");
        repair = move;
    }

    // On a task of its own, as a repair runs: a hang is seen, not waited for forever (the
    // task is then left behind, holding its own state).
    struct State {
        std::atomic<bool> done{false};
        std::atomic<int> answer{-2};
    };
    const auto state = std::make_shared<State>();
    std::thread worker([repair, item, state] {
        if (item == "ChangeSearchEngine") {
            auto search = std::static_pointer_cast<ChangeSearchEngine>(repair);
            if (!ItemAccess::callInit(*search)) {
                state->answer = -1;
                state->done = true;
                return;
            }
            search->setCurEngineIndex(search->curEngineIndex() == 1 ? 2 : 1);
        }
        state->answer = ItemAccess::callRepair(*repair);
        state->done = true;
    });
    if (!QTest::qWaitFor([&state] { return state->done.load(); }, 120000)) {
        worker.detach();
        QFAIL("the item did not end");
    }
    worker.join();
    const int answer = state->answer;

    QCOMPARE(answer, result);
    QCOMPARE(hostTreeSums(outside.path()), before);
    // The hostile entry itself is left as it was unless the item removed or replaced it.
    if (kind == "fifo" && result != 0)
        QVERIFY(QFileInfo(host).exists() || QFileInfo(host).isSymLink());
    QVERIFY(::unlink(hostBytes.constData()) == 0 || QDir(host).removeRecursively() || !QFileInfo::exists(host));
}

QTEST_GUILESS_MAIN(TestFirefoxHostile)
#include "tst_firefox_hostile.moc"
