// Items, users, the engine's initialisation and the repair run.

#include "platform/winpath.h"
#include "fakeitems.h"
#include "testenv.h"

#include "framework/repairengine.h"
#include "framework/selectionfile.h"
#include "framework/latesttextrelay.h"
#include "framework/repairingreply.h"
#include "platform/registry.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <limits>
#include <thread>

using namespace fwtest;

namespace {

// No process is ever registered under this name, so engines built without an explicit name see the
// browser as not running.
const char *const kIdleBrowser = "fwtestbrowser.exe";

// The item is returned as the fake's own type, so a test can set its fields and still pass it
// where a RepairItem is expected.
std::shared_ptr<Item> makeItem(const wchar_t *key, bool selected, Journal *journal = nullptr)
{
    return std::shared_ptr<Item>(new Item(key, selected, journal));
}

// The engine type is a template parameter so that a subclass can be built the same way. The
// variant function answers only the executable name and leaves every other id empty.
template <class Engine = RepairEngine>
std::shared_ptr<Engine> makeEngine(std::vector<std::shared_ptr<RepairItem>> items,
                                   const QString &exe = QString::fromLatin1(kIdleBrowser))
{
    auto engine = std::make_shared<Engine>(items);
    engine->setVariantFunc([exe](RepairEngine::GetVariantIds id) {
        return id == RepairEngine::VARIANT_EXE_NAME ? QVariant(exe) : QVariant();
    });
    return engine;
}

std::shared_ptr<RepairEngineHasUser> makeUserEngine(std::vector<std::shared_ptr<RepairItem>> items,
                                                    std::vector<std::shared_ptr<BrowserUser>> users,
                                                    const QString &exe = QString::fromLatin1(kIdleBrowser))
{
    // This mirrors makeEngine for the per-user engine, which also takes the user list.
    auto engine = std::make_shared<RepairEngineHasUser>(items, users);
    engine->setVariantFunc([exe](RepairEngine::GetVariantIds id) {
        return id == RepairEngine::VARIANT_EXE_NAME ? QVariant(exe) : QVariant();
    });
    return engine;
}

// The keys are listed in the engine's order, for comparing both order and membership.
QStringList keysOf(const std::vector<std::shared_ptr<RepairItem>> &items)
{
    QStringList keys;
    for (const auto &item : items)
        keys << QString::fromStdWString(item->key());
    return keys;
}

// Records every signal of a reply, as emitted, from whatever thread.
class Recorder
{
public:
    // Every connection is direct, so each lambda runs on the emitting thread at the moment of
    // emission, and line order follows emission order. The reply is the context object, so the
    // connections go away with it.
    explicit Recorder(RepairingReply *reply)
    {
        // A null item prints as "?" instead of being dereferenced.
        auto name = [](const RepairItemSharedPtr &item) {
            return item ? QString::fromStdWString(item->key()) : QStringLiteral("?");
        };
        QObject::connect(reply, &RepairingReply::begin, reply, [this] { add("begin"); }, Qt::DirectConnection);
        QObject::connect(reply, &RepairingReply::itemInit, reply, [=](RepairItemSharedPtr i) { add("itemInit " + name(i)); }, Qt::DirectConnection);
        QObject::connect(reply, &RepairingReply::itemBegin, reply, [=](RepairItemSharedPtr i) { add("itemBegin " + name(i)); }, Qt::DirectConnection);
        QObject::connect(reply, &RepairingReply::itemEnd, reply, [=](RepairItemSharedPtr i) { add("itemEnd " + name(i)); }, Qt::DirectConnection);
        QObject::connect(reply, &RepairingReply::itemDetail, reply, [=](const QString &t) { add("itemDetail " + t); }, Qt::DirectConnection);
        QObject::connect(reply, &RepairingReply::itemResult, reply, [=](RepairResultSharedPtr r) {
            // Statuses 0, 1 and 2 index repaired, failed and skipped. This matches summary_data,
            // where statuses 0, 0, 1 count two repaired and one failed.
            static const char *const names[] = {"repaired", "failed", "skipped"};
            QString line = "itemResult " + name(r->item) + " " + names[r->status];
            // The user key is appended only to per-user results, giving lines such as "itemResult
            // P failed a".
            if (r->user)
                line += " " + QString::fromStdWString(r->user->key());
            add(line);
        }, Qt::DirectConnection);
        QObject::connect(reply, &RepairingReply::end, reply, [this](bool cancelled) {
            add(cancelled ? "end true" : "end false");
            // Ends are counted apart from the lines, so a test can wait for the end and also check
            // that it fired only once.
            ++m_ends;
        }, Qt::DirectConnection);
    }
    QStringList lines() const { return m_journal.lines(); }
    int ends() const { return m_ends.load(); }
    // Matching is by prefix, so "itemBegin" matches any item.
    bool has(const QString &prefix) const
    {
        for (const QString &l : lines())
            if (l.startsWith(prefix))
                return true;
        return false;
    }

private:
    void add(const QString &line) { m_journal.add(line); }
    Journal m_journal;
    std::atomic<int> m_ends{0};
};

} // namespace

class TestRepairCore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { m_env.initProgram(); }
    void init() { m_env.initTest(); }
    void cleanup()
    {
        // Deferred deletes are flushed before the working folder goes, so objects queued with
        // deleteLater by this test die within it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_env.cleanupTest();
    }

    void setSelected_data();
    void setSelected();
    void errorString_data();
    void errorString();
    void repairCallsTheUserOrPublicOperation();
    void selectionKeyIsTheQualifiedClassName();
    void metaTypesAreRegisteredByName();

    void initialisationIsQueuedAndOffTheGuiThread();
    void initialisationKeepsKeyOrderAndDropsItems();
    void selectionFileIsReadButNotWritten();
    void garbageSelectionFileGivesDefaults();
    void oversizedSelectionFileGivesDefaultsAndIsRewrittenSmall();
    void hostileSelectionFileGivesDefaults_data();
    void hostileSelectionFileGivesDefaults();
    void engineDestroyedDuringInitialisation();

    void isRunning_data();
    void isRunning();
    void refusals_data();
    void refusals();

    void runSignalOrder();
    void codeMapping();
    void perUserResultsInUserKeyOrder();
    void cancellation_data();
    void cancellation();
    void replyDroppedMidRun();
    void throwingItemIsRecordedAsFailed();
    void machineRemovedRepairsNothing();
    void replyIsDeletedOnItsThread();
    void textRelayOutlivesItsPage();

    void doSet_data();
    void doSet();
    void summary_data();
    void summary();

private:
    // QTRY keeps the event loop turning, which the queued initialisation needs in order to start
    // and to finish.
    template <class E>
    void waitInit(const std::shared_ptr<E> &engine) { QTRY_VERIFY(engine->initOver()); }

    TestEnv m_env;
};

void TestRepairCore::setSelected_data()
{
    QTest::addColumn<bool>("initial");
    QTest::addColumn<bool>("value");
    QTest::addColumn<bool>("changed");

    // changed is true only when the new value differs from the initial one.
    QTest::newRow("selected, select") << true << true << false;
    QTest::newRow("selected, unselect") << true << false << true;
    QTest::newRow("unselected, select") << false << true << true;
    QTest::newRow("unselected, unselect") << false << false << false;
}

void TestRepairCore::setSelected()
{
    QFETCH(bool, initial);
    QFETCH(bool, value);
    QFETCH(bool, changed);

    auto item = makeItem(L"A", initial);
    QSignalSpy itemSpy(item.get(), &RepairItem::selectedChanged);
    QCOMPARE(item->setSelected(value), changed);
    QCOMPARE(item->selected(), value);
    QCOMPARE(itemSpy.count(), changed ? 1 : 0);

    // The signal follows the unlock: a receiver on another thread can take the lock at once.
    std::atomic<bool> reentered{false};
    // The slot takes the shared lock from a second thread and joins it. If setSelected still held
    // the recursive lock while emitting, the join would never return.
    QObject::connect(item.get(), &RepairItem::selectedChanged, [&](bool) {
        std::thread t([&] {
            std::lock_guard<std::recursive_mutex> lock(RepairItem::_dataLock);
            reentered = true;
        });
        t.join();
    });
    // After the first call, selected() equals value, so !value always differs and the signal
    // fires.
    item->setSelected(!value);
    QVERIFY(reentered.load());
    QCOMPARE(item->selectDefault(), initial != !value);

    // A user's selection signals on the same rule as an item's: once per real change and never for
    // the same value.
    User user(L"u", "U", initial);
    QSignalSpy userSpy(&user, &BrowserUser::selectedChanged);
    user.setSelected(value);
    QCOMPARE(user.selected(), value);
    QCOMPARE(userSpy.count(), changed ? 1 : 0);
}

void TestRepairCore::errorString_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    // Zero and negative codes have no text. Any positive code without a text of its own falls back
    // to "Unknown error".
    QTest::newRow("0") << 0 << QString();
    QTest::newRow("-5") << -5 << QString();
    QTest::newRow("1") << 1 << QStringLiteral("Unknown error");
    QTest::newRow("42") << 42 << QStringLiteral("Unknown error");
}

void TestRepairCore::errorString()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    auto item = makeItem(L"A", true);
    QCOMPARE(item->errorString(code), text);
    // A result's errorText takes the same mapping. Positive codes are built as failures here, the
    // others as repairs.
    QCOMPARE(RepairResult(item, code > 0 ? RESULT_FAILED : RESULT_REPAIRED, code).errorText(), text);
}

void TestRepairCore::repairCallsTheUserOrPublicOperation()
{
    Journal journal;
    auto item = makeItem(L"A", true, &journal);
    item->code = 3;
    QElapsedTimer timer;
    timer.start();
    // A null user takes the public path and a user takes the per-user path; both return the item's
    // code unchanged.
    QCOMPARE(item->repair([](const QString &) {}, nullptr), 3);
    auto user = std::make_shared<User>(L"u1", "One", true);
    QCOMPARE(item->repair([](const QString &) {}, user), 3);
    // Two calls take at least 1200 ms, which is the 600 ms each repair() call spends around the
    // item's own work.
    QVERIFY2(timer.elapsed() >= 1200, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(journal.lines(), QStringList({"A repair", "A repair user u1"}));
}

void TestRepairCore::selectionKeyIsTheQualifiedClassName()
{
    History history(L"H", true);
    Item item(L"I", true);
    // The key keeps the "class " prefix and the namespace, the same form the selection file stores
    // escaped, so History and Item keep separate entries.
    QCOMPARE(history.selectionKey(), QStringLiteral("class fwtest::History"));
    QCOMPARE(item.selectionKey(), QStringLiteral("class fwtest::Item"));
}

void TestRepairCore::metaTypesAreRegisteredByName()
{
    // String-based queued connections of the plug-ins look the types up by these names.
    QCOMPARE(QMetaType::type("RepairItemSharedPtr"), qMetaTypeId<RepairItemSharedPtr>());
    QCOMPARE(QMetaType::type("RepairResultSharedPtr"), qMetaTypeId<RepairResultSharedPtr>());
    QCOMPARE(QMetaType::type("RepairingReplySharedPtr"), qMetaTypeId<RepairingReplySharedPtr>());

    Item item(L"A", true);
    QVERIFY(item.qt_metacast("std::enable_shared_from_this<RepairItem>"));
    QCOMPARE(RepairItem::staticMetaObject.className(), "RepairItem");
    QVERIFY(!item.openSetsWidget());   // no settings
}

void TestRepairCore::initialisationIsQueuedAndOffTheGuiThread()
{
    Gate gate;
    auto a = makeItem(L"A", true);
    auto b = makeItem(L"B", false);
    // Holding A inside init lets the test look at the engine while initialisation is still
    // running.
    a->initGate = &gate;
    auto engine = makeEngine({a, b});
    QSignalSpy over(engine.get(), &RepairEngine::asycInitOver);
    QSignalSpy counts(engine.get(), &RepairEngine::selectedCountChanged);

    // Nothing starts before the event loop turns.
    QCOMPARE(a->initCalls.load(), 0);
    // The first pass of the event loop starts the task, and waitArrived returns once A's init has
    // been entered.
    QCoreApplication::processEvents();
    QVERIFY(gate.waitArrived());
    QVERIFY(a->initThread.load() != QThread::currentThread());

    // While the task runs the engine answers nothing.
    QCoreApplication::processEvents();
    // Until initialisation ends, every query reads as empty, as though there were no items at all.
    QVERIFY(!engine->initOver());
    QCOMPARE(engine->selectedCount(), 0);
    QCOMPARE(engine->totalCount(), 0);
    QVERIFY(engine->items().empty());
    QVERIFY(!engine->getItem(L"A"));
    QCOMPARE(over.count(), 0);

    // Releasing the gate lets A and then B finish. Exactly one asycInitOver follows, and one
    // selectedCountChanged carrying 1, since only A is selected by default.
    gate.pass.release();
    waitInit(engine);
    QCOMPARE(over.count(), 1);
    QCOMPARE(counts.count(), 1);
    QCOMPARE(counts.at(0).at(0).toInt(), 1);
    QCOMPARE(engine->selectedCount(), 1);
    QCOMPARE(engine->totalCount(), 2);
    QCOMPARE(engine->getItem(L"B"), std::shared_ptr<RepairItem>(b));

    // Later changes reach the count, also from another thread.
    b->setSelected(true);
    QCOMPARE(engine->selectedCount(), 2);
    // A change made on another thread reaches the count later, so QTRY waits instead of comparing
    // at once.
    std::thread([&] { a->setSelected(false); }).join();
    QTRY_COMPARE(engine->selectedCount(), 1);
    // The last signal carries the new count: A is off and B is on, so one is selected.
    QCOMPARE(counts.last().at(0).toInt(), 1);
}

void TestRepairCore::initialisationKeepsKeyOrderAndDropsItems()
{
    Journal journal;
    auto b = makeItem(L"B", true, &journal);
    auto a = makeItem(L"A", false, &journal);
    auto c = makeItem(L"C", true, &journal);
    auto duplicate = makeItem(L"A", true, &journal);
    auto failing = makeItem(L"D", true, &journal);
    failing->initResult = false;
    // The items are given as B, A, null, C, a second A and D. The engine orders them by key, drops
    // the null, keeps the first A, and drops D because its init returns false.
    std::vector<std::shared_ptr<RepairItem>> list{b, a, nullptr, c, duplicate, failing};
    auto engine = std::make_shared<RepairEngine>(list);
    // The constructor takes the list's contents, leaving the caller's vector empty.
    QVERIFY(list.empty());
    waitInit(engine);

    // All five non-null items are initialised, the second A and D included, yet only three remain.
    QCOMPARE(keysOf(engine->items()), QStringList({"A", "B", "C"}));
    QCOMPARE(engine->totalCount(), 3);
    QCOMPARE(engine->getItem(L"A"), std::shared_ptr<RepairItem>(a));
    QVERIFY(!engine->getItem(L"D"));
    QCOMPARE(engine->selectedCount(), 2);   // B and C by default; the dropped ones count nowhere
    // Items are initialised in the plug-in's order.
    QCOMPARE(journal.lines(), QStringList({"B init", "A init", "C init", "A init", "D init"}));

    // A dropped item's changes no longer reach the engine.
    duplicate->setSelected(false);
    failing->setSelected(false);
    // The count is still 2, since neither dropped item is connected to the engine's count.
    QCOMPARE(engine->selectedCount(), 2);
}

void TestRepairCore::selectionFileIsReadButNotWritten()
{
    // The form the Windows program wrote: the key escaped by the settings library.
    QDir().mkpath(platform::toHost(QStringLiteral("RepairConf")));
    // Keys are stored escaped, with the space as %20 and each colon as %3A. Item is set true
    // against its default of false, and History false against its default of true.
    const QByteArray content = "[General]\nclass%20fwtest%3A%3AHistory=false\nclass%20fwtest%3A%3AItem=true\n";
    {
        // This backslash path is relative to the emulated current folder set by initTest; toHost
        // maps it to the host file.
        QFile f(platform::toHost(QStringLiteral("RepairConf\\Selection.ini")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    auto history = std::shared_ptr<History>(new History(L"H", true));
    auto item = makeItem(L"I", false);
    auto other = std::shared_ptr<PerUser>(new PerUser(L"P", true));   // no entry: its default
    auto engine = makeEngine({history, item, other});
    waitInit(engine);

    QVERIFY(!history->selected());
    QVERIFY(item->selected());
    QVERIFY(other->selected());
    // History reads false, Item reads true and PerUser keeps its default true, so two are
    // selected.
    QCOMPARE(engine->selectedCount(), 2);

    // Selecting from code, or back to the defaults, leaves the file alone.
    QVERIFY(engine->SelectedUseDefault());
    // The first call reports true because it changed selections. The second call, with everything
    // already at the defaults, reports false.
    QVERIFY(history->selected());
    QVERIFY(!item->selected());
    QVERIFY(!engine->SelectedUseDefault());
    history->setSelected(false);
    QFile f(platform::toHost(QStringLiteral("RepairConf\\Selection.ini")));
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The file is byte for byte unchanged, so neither the reset nor setSelected wrote to it.
    QCOMPARE(f.readAll(), content);
}

void TestRepairCore::garbageSelectionFileGivesDefaults()
{
    QDir().mkpath(platform::toHost(QStringLiteral("RepairConf")));
    QByteArray junk;
    // These junk bytes are deterministic: 7919 is odd, so i * 7919 mod 256 takes every byte value
    // 16 times over 4096 steps.
    for (int i = 0; i < 4096; ++i)
        junk.append(char((i * 7919) % 256));
    // Each newline also gets an unclosed section header and an Item entry with a control-byte
    // value, so the junk holds lines close to valid ones.
    junk.replace('\n', "\n[class fwtest::Item=\x01\n");
    {
        QFile f(platform::toHost(QStringLiteral("RepairConf\\Selection.ini")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(junk);
    }
    auto a = makeItem(L"A", true);
    auto b = std::shared_ptr<History>(new History(L"B", false));
    auto engine = makeEngine({a, b});
    waitInit(engine);
    // Both items keep their constructor defaults, and the file is left as written.
    QVERIFY(a->selected());
    QVERIFY(!b->selected());
    QFile f(platform::toHost(QStringLiteral("RepairConf\\Selection.ini")));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), junk);
}

void TestRepairCore::oversizedSelectionFileGivesDefaultsAndIsRewrittenSmall()
{
    // Valid entries, padded past the cap: read whole, such a file froze the window on every
    // click and held gigabytes.
    QDir().mkpath(platform::toHost(QStringLiteral("RepairConf")));
    QByteArray big = "[General]\nclass%20fwtest%3A%3AItem=true\nclass%20fwtest%3A%3AHistory=false\n";
    // Filler entries are appended until the file is just over SelectionFile::kMaxBytes.
    for (int i = 0; big.size() <= SelectionFile::kMaxBytes; ++i)
        big += "class%20fwtest%3A%3AFiller" + QByteArray::number(i) + "=true\n";
    {
        QFile f(platform::toHost(QStringLiteral("RepairConf\\Selection.ini")));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(big) == big.size());
    }
    auto item = makeItem(L"I", false);
    auto history = std::shared_ptr<History>(new History(L"H", true));
    auto engine = makeEngine({item, history});
    waitInit(engine);
    // Item=true and History=false sit at the very top, yet both items keep their defaults, because
    // a file over the cap is not read at all.
    QVERIFY(!item->selected());
    QVERIFY(history->selected());
    // The size is unchanged, so reading neither truncated nor rewrote the file.
    QCOMPARE(QFileInfo(platform::toHost(QStringLiteral("RepairConf\\Selection.ini"))).size(), qint64(big.size()));

    // The next stored choice replaces it with a small file of what is stored from now on.
    item->setSelected(true);
    // The store is written asynchronously, and waitForWrites blocks for up to 60 s until it lands.
    SelectionFile::store(*item, true);
    QVERIFY(SelectionFile::waitForWrites(60000));
    QFile f(platform::toHost(QStringLiteral("RepairConf\\Selection.ini")));
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Only the entry just stored remains; the History entry from the oversized file is gone.
    QCOMPARE(f.readAll(), QByteArray("[General]\nclass%20fwtest%3A%3AItem=true\n"));
}

void TestRepairCore::hostileSelectionFileGivesDefaults_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("fifo") << "fifo";
    QTest::newRow("link to a host file") << "link";
    QTest::newRow("folder") << "folder";
}

// Whatever sits at the selection file, the engine starts with the defaults without waiting, and
// a selection stored later never writes through a link to a host file.
void TestRepairCore::hostileSelectionFileGivesDefaults()
{
    QFETCH(QString, kind);
    QTemporaryDir outside;
    // This file lies outside the working folder and has a known content; in the link case the
    // selection file points at it.
    const QString secret = outside.filePath(QStringLiteral("secret.ini"));
    {
        QFile f(secret);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("[General]\nclass%20fwtest%3A%3AItem=true\n") > 0);
    }
    QDir().mkpath(platform::toHost(QStringLiteral("RepairConf")));
    const QByteArray at = QFile::encodeName(platform::toHost(QStringLiteral("RepairConf\\Selection.ini")));
    // There are three cases. A fifo would block a reader. A symlink leads out to the host file. A
    // folder makes the path exist without being a file.
    if (kind == QLatin1String("fifo"))
        QVERIFY(::mkfifo(at.constData(), 0666) == 0);
    else if (kind == QLatin1String("link"))
        QVERIFY(::symlink(QFile::encodeName(secret).constData(), at.constData()) == 0);
    else
        QVERIFY(QDir().mkpath(QFile::decodeName(at)));
    auto a = makeItem(L"A", false);
    auto engine = makeEngine({a});
    waitInit(engine);
    // In every case the item keeps its default of false.
    QVERIFY(!a->selected());
    a->setSelected(true);
    SelectionFile::store(*a, true);
    QVERIFY(SelectionFile::waitForWrites(60000));
    QFile f(secret);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("[General]\nclass%20fwtest%3A%3AItem=true\n"));
}

void TestRepairCore::engineDestroyedDuringInitialisation()
{
    Gate gate;
    auto a = makeItem(L"A", true);
    auto b = makeItem(L"B", true);
    a->initGate = &gate;
    Journal journal;
    // The user carries a journal, which shows whether user init ran.
    std::vector<std::shared_ptr<BrowserUser>> users{std::make_shared<User>(L"u", "U", true, &journal)};
    auto engine = makeUserEngine({a, b}, users);
    QCoreApplication::processEvents();
    QVERIFY(gate.waitArrived());

    // The destructor waits for the task, which stops before the next item.
    std::thread opener([&] {
        // The delay makes the release arrive while engine.reset() is already inside the
        // destructor.
        QThread::msleep(100);
        gate.pass.release();
    });
    // This drops the last owner, so the destructor runs here on the test thread and waits for A's
    // init to return.
    engine.reset();
    opener.join();
    // B was never initialised, and the user had not been initialised before A either.
    QCOMPARE(b->initCalls.load(), 0);
    QVERIFY(journal.lines().isEmpty());
    QCoreApplication::processEvents();
}

void TestRepairCore::isRunning_data()
{
    QTest::addColumn<QString>("exe");
    QTest::addColumn<QString>("process");
    QTest::addColumn<bool>("snapshotFails");
    QTest::addColumn<bool>("running");

    // An empty executable name reports running.
    QTest::newRow("no name") << QString() << QString() << false << true;
    QTest::newRow("not running") << "fwcore.exe" << "chrome.exe" << false << false;
    QTest::newRow("running") << "fwcore.exe" << "fwcore.exe" << false << true;
    // A name without a suffix gets ".exe" added, and matching ignores case, so "fwcore" finds
    // "FwCore.exe".
    QTest::newRow("suffix added") << "fwcore" << "FwCore.exe" << false << true;
    // "FWCORE.EXE" gets a second suffix and then no longer matches "fwcore.exe".
    QTest::newRow("capital suffix doubled") << "FWCORE.EXE" << "fwcore.exe" << false << false;
    // If the process snapshot fails, the browser counts as not running.
    QTest::newRow("no snapshot") << "fwcore.exe" << "fwcore.exe" << true << false;
}

void TestRepairCore::isRunning()
{
    QFETCH(QString, exe);
    QFETCH(QString, process);
    QFETCH(bool, snapshotFails);
    QFETCH(bool, running);

    // The process list lives in the emulated machine's Processes values, which initTest clears
    // before every test.
    if (!process.isEmpty())
        TestEnv::addProcess(5000001, process);
    platform::SystemRoot::setFault("CreateToolhelp32Snapshot", snapshotFails);
    // The engine has no items; isRunning needs no initialisation.
    auto engine = makeEngine({}, exe);
    QCOMPARE(engine->isRunning(), running);
}

void TestRepairCore::refusals_data()
{
    QTest::addColumn<bool>("initialised");
    QTest::addColumn<bool>("perUser");
    QTest::addColumn<bool>("itemSelected");
    QTest::addColumn<bool>("userSelected");
    QTest::addColumn<bool>("browserRunning");
    QTest::addColumn<int>("status");

    // Each variant row differs from its plain row by a single bit. For example, "not initialised"
    // is 0x05, its running variant is 0x15 (adding 0x10), and its per-user variant is 0x0D (adding
    // 0x08).
    QTest::newRow("not initialised") << false << false << true << true << false << 0x05;
    QTest::newRow("not initialised, per user") << false << true << true << true << false << 0x0D;
    QTest::newRow("not initialised, running") << false << false << true << true << true << 0x15;
    QTest::newRow("not initialised, per user, running") << false << true << true << true << true << 0x1D;
    QTest::newRow("nothing selected, running") << true << false << false << true << true << 0x14;
    QTest::newRow("running") << true << false << true << true << true << 0x10;
    QTest::newRow("no user selected") << true << true << true << false << false << 0x08;
}

void TestRepairCore::refusals()
{
    QFETCH(bool, initialised);
    QFETCH(bool, perUser);
    QFETCH(bool, itemSelected);
    QFETCH(bool, userSelected);
    QFETCH(bool, browserRunning);
    QFETCH(int, status);

    if (browserRunning)
        TestEnv::addProcess(5000002, "fwcore.exe");
    std::vector<std::shared_ptr<RepairItem>> items{makeItem(L"A", itemSelected)};
    std::shared_ptr<RepairEngine> engine;
    if (perUser)
        engine = makeUserEngine(items, {std::make_shared<User>(L"u", "U", userSelected)}, "fwcore.exe");
    else
        engine = makeEngine(items, "fwcore.exe");
    if (initialised)
        waitInit(engine);

    // A refused run returns a reply whose non-zero status is set before repair() returns.
    std::shared_ptr<RepairingReply> reply = engine->repair();
    QCOMPARE(reply->status(), status);
    // The recorder is attached after repair(); the 300 ms wait gives a run that was wrongly
    // started time to emit something.
    Recorder recorder(reply.get());
    QTest::qWait(300);
    QCOMPARE(reply->status(), status);
    QVERIFY(recorder.lines().isEmpty());
    // Even a refused reply has a results record, and it is empty.
    QVERIFY(reply->results());
    QVERIFY(reply->results()->results.empty());
    reply->cancelWork();   // nothing to cancel
    QCOMPARE(reply->status(), status);
}

void TestRepairCore::runSignalOrder()
{
    auto a = makeItem(L"A", false);
    auto b = makeItem(L"B", true);
    auto c = makeItem(L"C", false);
    b->details = QStringList({"one", "two"});
    // The items are given as C, B, A; the run goes in key order A, B, C.
    auto engine = makeEngine({c, b, a});
    waitInit(engine);

    QElapsedTimer timer;
    timer.start();
    // Only B is selected, so one item does real work and the other two are reported as skipped.
    std::shared_ptr<RepairingReply> reply = engine->repair();
    QCOMPARE(reply->status(), 0);
    // The run starts on a later pass of the event loop: connecting now misses nothing.
    Recorder recorder(reply.get());
    // The reply holds every item, selected or not.
    QCOMPARE(reply->items().size(), size_t(3));
    QTRY_COMPARE(recorder.ends(), 1);

    // Every item is announced first. Then each gets begin, result and end in turn, with B's
    // details arriving between its begin and its result.
    QCOMPARE(recorder.lines(), QStringList({
        "begin", "itemInit A", "itemInit B", "itemInit C",
        "itemBegin A", "itemResult A skipped", "itemEnd A",
        "itemBegin B", "itemDetail one", "itemDetail two", "itemResult B repaired", "itemEnd B",
        "itemBegin C", "itemResult C skipped", "itemEnd C",
        "end false"}));
    QVERIFY(timer.elapsed() >= 600 + 198);
    QCOMPARE(reply->status(), int(REPLY_FINISHED));
    auto results = reply->results();
    QCOMPARE(results->results.size(), size_t(3));
    QCOMPARE(results->skipped, 2);
    QCOMPARE(results->repaired, 1);
    QCOMPARE(results->failed, 0);
    // Results follow key order too, so A comes first: skipped, with code 0 and no user.
    QCOMPARE(results->results[0]->item, std::shared_ptr<RepairItem>(a));
    QCOMPARE(results->results[0]->code, 0);
    QVERIFY(!results->results[0]->user);

    // A reply runs once.
    RepairingReply::ariseRepair(reply);
    // The wait gives a second run time to show up, if it were started.
    QTest::qWait(100);
    QCOMPARE(recorder.ends(), 1);
}

void TestRepairCore::codeMapping()
{
    auto a = makeItem(L"A", true);
    auto b = makeItem(L"B", true);
    auto c = makeItem(L"C", true);
    a->code = 5;
    b->code = 0;
    // Positive codes fail, while zero and negative codes count as repaired: 5 fails, and 0 and -3
    // are repaired.
    c->code = -3;
    auto engine = makeEngine({a, b, c});
    waitInit(engine);
    std::shared_ptr<RepairingReply> reply = engine->repair();
    Recorder recorder(reply.get());
    // Three repairs at 600 ms each exceed QTRY's default wait, hence the longer limit.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.ends(), 1, 10000);

    auto results = reply->results();
    QCOMPARE(results->results.size(), size_t(3));
    QCOMPARE(results->results[0]->status, int(RESULT_FAILED));
    QCOMPARE(results->results[0]->code, 5);
    QCOMPARE(results->results[0]->errorText(), QStringLiteral("Unknown error"));
    QCOMPARE(results->results[1]->status, int(RESULT_REPAIRED));
    QCOMPARE(results->results[2]->status, int(RESULT_REPAIRED));
    // -3 keeps its code, but being a repair it has no error text.
    QCOMPARE(results->results[2]->code, -3);
    QCOMPARE(results->results[2]->errorText(), QString());
    QCOMPARE(results->repaired, 2);
    QCOMPARE(results->failed, 1);
    // Two repaired and one failed give the mixed summary.
    QCOMPARE(results->summary(), int(SUMMARY_MIXED));
}

void TestRepairCore::perUserResultsInUserKeyOrder()
{
    auto perUser = std::shared_ptr<PerUser>(new PerUser(L"P", true));
    auto plain = makeItem(L"Q", true);
    perUser->code = 7;
    // The users are b, a, c (unselected), a repeated key a, and d (unselected) added below. The
    // engine keeps four users in key order, and for a repeated key the first one stays.
    std::vector<std::shared_ptr<BrowserUser>> users{
        std::make_shared<User>(L"b", "Bea", true), std::make_shared<User>(L"a", "Al", true),
        std::make_shared<User>(L"c", "Cy", false), std::make_shared<User>(L"a", "Dup", true)};
    Journal journal;
    users.push_back(std::make_shared<User>(L"d", "Di", false, &journal));
    auto engine = makeUserEngine({plain, perUser}, users);
    waitInit(engine);
    // Only d has a journal, and its line shows that unselected users are initialised too.
    QCOMPARE(journal.lines(), QStringList({"user init d"}));
    const auto walked = engine->users();
    QCOMPARE(walked.size(), size_t(4));
    QCOMPARE(walked[0]->name(), QStringLiteral("Al"));   // the first of a repeated key stays

    std::shared_ptr<RepairingReply> reply = engine->repair();
    QCOMPARE(reply->status(), 0);
    Recorder recorder(reply.get());
    QTRY_COMPARE_WITH_TIMEOUT(recorder.ends(), 1, 10000);
    // mid(3) skips the begin line and the two itemInit lines. P, being per user, runs for the
    // selected users a and b in key order; c and d get no result. Q runs once, without a user.
    QCOMPARE(recorder.lines().mid(3), QStringList({
        "itemBegin P", "itemResult P failed a", "itemResult P failed b", "itemEnd P",
        "itemBegin Q", "itemResult Q repaired", "itemEnd Q", "end false"}));
    auto results = reply->results();
    QCOMPARE(results->results[0]->user->name(), QStringLiteral("Al"));
    // Code 7 reaches the item's own text through the result.
    QCOMPARE(results->results[0]->errorText(), QStringLiteral("Seven went wrong"));
    QCOMPARE(results->failed, 2);
    QCOMPARE(results->repaired, 1);
}

void TestRepairCore::cancellation_data()
{
    QTest::addColumn<QString>("point");
    QTest::addColumn<QStringList>("expected");

    // A cancel before the run starts is ignored, and the run completes normally.
    QTest::newRow("before the start: no effect") << "before"
        << QStringList({"begin", "itemInit A", "itemInit B", "itemBegin A", "itemResult A repaired",
                        "itemEnd A", "itemBegin B", "itemResult B repaired", "itemEnd B", "end false"});
    // Cancelling from the first itemInit stops the announcement pass at once, so B is never
    // announced.
    QTest::newRow("announcement pass") << "announce"
        << QStringList({"begin", "itemInit A", "end true"});
    // A cancel while A repairs lets A finish and record its result, then the run stops before B.
    QTest::newRow("during an item") << "item"
        << QStringList({"begin", "itemInit A", "itemInit B", "itemBegin A", "itemResult A repaired",
                        "itemEnd A", "end true"});
    QTest::newRow("after the end: no effect") << "after"
        << QStringList({"begin", "itemInit A", "itemInit B", "itemBegin A", "itemResult A repaired",
                        "itemEnd A", "itemBegin B", "itemResult B repaired", "itemEnd B", "end false"});
}

void TestRepairCore::cancellation()
{
    QFETCH(QString, point);
    QFETCH(QStringList, expected);

    Gate gate;
    auto a = makeItem(L"A", true);
    auto b = makeItem(L"B", true);
    // Only the "item" case holds A inside its repair.
    if (point == "item")
        a->repairGate = &gate;
    auto engine = makeEngine({a, b});
    waitInit(engine);
    std::shared_ptr<RepairingReply> reply = engine->repair();
    Recorder recorder(reply.get());
    RepairingReply *raw = reply.get();
    if (point == "before")
        reply->cancelWork();
    if (point == "announce") {
        // The connection is direct, so the cancel runs on the worker during the first
        // announcement.
        QObject::connect(raw, &RepairingReply::itemInit, raw, [raw] { raw->cancelWork(); },
                         Qt::DirectConnection);
    }
    if (point == "item") {
        QVERIFY(gate.waitArrived());
        reply->cancelWork();
        gate.pass.release();
    }
    // Repairs take 600 ms each, so the wait allows for the full two-item run.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.ends(), 1, 10000);
    if (point == "after") {
        reply->cancelWork();
        QTest::qWait(50);
    }
    QCOMPARE(recorder.lines(), expected);
    QCOMPARE(recorder.ends(), 1);
    QCOMPARE(reply->status(), int(REPLY_FINISHED));
    // There is one result per itemResult line, so a cancelled run keeps only what it finished.
    QCOMPARE(int(reply->results()->results.size()), expected.filter("itemResult").size());
}

void TestRepairCore::replyDroppedMidRun()
{
    Gate gate;
    auto a = makeItem(L"A", true);
    auto b = makeItem(L"B", true);
    a->repairGate = &gate;
    auto engine = makeEngine({a, b});
    waitInit(engine);

    std::shared_ptr<RepairingReply> reply = engine->repair();
    std::shared_ptr<RepairingReply> copy = reply;   // two holders, one count
    // The QPointer turns null once the reply object is deleted.
    QPointer<RepairingReply> watch(reply.get());
    Recorder recorder(reply.get());
    QVERIFY(gate.waitArrived());
    // Dropping every holder while A is held acts as a cancel. A finishes and records its result, B
    // is never begun, and the end reports a cancel.
    reply.reset();
    copy.reset();
    gate.pass.release();
    QTRY_COMPARE(recorder.ends(), 1);
    QCOMPARE(recorder.lines().last(), QStringLiteral("end true"));
    QVERIFY(!recorder.has("itemBegin B"));
    QVERIFY(recorder.has("itemResult A repaired"));
    // The object itself is deleted afterwards, while the event loop turns.
    QTRY_VERIFY(watch.isNull());

    // Dropped before the start: the run stops at its first test.
    reply = engine->repair();
    // Here the reply is dropped before the run has started at all.
    Recorder early(reply.get());
    reply.reset();
    QTRY_COMPARE(early.ends(), 1);
    QVERIFY(!early.has("itemBegin"));
    QCOMPARE(early.lines().last(), QStringLiteral("end true"));
}

void TestRepairCore::throwingItemIsRecordedAsFailed()
{
    auto a = makeItem(L"A", true);
    auto b = makeItem(L"B", true);
    a->throws = true;
    a->failText = QStringLiteral("Program failed when moving config files.");
    auto engine = makeEngine({a, b});
    waitInit(engine);
    std::shared_ptr<RepairingReply> reply = engine->repair();
    Recorder recorder(reply.get());
    QTRY_COMPARE_WITH_TIMEOUT(recorder.ends(), 1, 10000);
    // The short wait checks that no second end follows the thrown exception.
    QTest::qWait(50);
    QCOMPARE(recorder.ends(), 1);
    QCOMPARE(recorder.lines().last(), QStringLiteral("end false"));
    QCOMPARE(reply->status(), int(REPLY_FINISHED));
    auto results = reply->results();
    QCOMPARE(results->results.size(), size_t(2));
    QCOMPARE(results->results[0]->status, int(RESULT_FAILED));
    QCOMPARE(results->results[0]->code, 1);
    QCOMPARE(results->results[0]->errorText(), QStringLiteral("Unknown error"));
    // B still runs and is repaired after A threw.
    QCOMPARE(results->results[1]->status, int(RESULT_REPAIRED));
}

// The system root removed while the program runs: no item runs on a machine that is not there,
// nothing reports a repair, and the registry is not made anew with the machine's defaults.
void TestRepairCore::machineRemovedRepairsNothing()
{
    QTemporaryDir dir;
    const QString root = dir.path() + "/gone";
    // This test uses a root of its own, so removing it leaves the program's root intact; the
    // program's root is set back at the end.
    QVERIFY(platform::SystemRoot::create(root));
    platform::SystemRoot::setPath(root);
    const QString key = QStringLiteral("HKEY_CURRENT_USER\\Software\\Gone");
    // The value is written while the root exists, to check later that the store is not made again.
    QCOMPARE(platform::Registry::setValue(key, "v", 1), platform::LONG(platform::ERROR_SUCCESS));

    auto a = makeItem(L"A", true);
    auto b = makeItem(L"B", true);
    Journal journal;
    a->journal = &journal;
    auto engine = makeEngine({a, b});
    waitInit(engine);
    std::shared_ptr<RepairingReply> first = engine->repair();
    Recorder firstRun(first.get());
    QTRY_COMPARE_WITH_TIMEOUT(firstRun.ends(), 1, 10000);
    QCOMPARE(first->results()->repaired, 2);
    // A's repairs are counted so the second run can be shown to add none.
    const int repairsBefore = journal.lines().count(QStringLiteral("A repair"));

    // The root is removed while the engine is still alive.
    QVERIFY(QDir(root).removeRecursively());
    std::shared_ptr<RepairingReply> second = engine->repair();
    Recorder secondRun(second.get());
    QTRY_COMPARE_WITH_TIMEOUT(secondRun.ends(), 1, 10000);
    const auto results = second->results();
    QCOMPARE(results->repaired, 0);
    // Both items count as failed rather than skipped, and A's repair is never called.
    QCOMPARE(results->failed, 2);
    QCOMPARE(journal.lines().count(QStringLiteral("A repair")), repairsBefore);

    // Writes now fail with ERROR_BADDB and reads give nothing, and neither the registry file nor
    // the root is made again.
    QCOMPARE(platform::Registry::setValue(key, "v", 2), platform::LONG(platform::ERROR_BADDB));
    QVERIFY(platform::Registry::value(key, "v").isNull());
    QVERIFY(!QFileInfo::exists(root + "/registry.db"));
    QVERIFY(!platform::SystemRoot::isMade(root));

    // The store left open for the removed root is closed before the program's root is set back.
    platform::Registry::closeStore();
    platform::SystemRoot::setPath(m_env.rootPath() + "/sysroot");
}

void TestRepairCore::replyIsDeletedOnItsThread()
{
    auto engine = makeEngine({makeItem(L"A", false), makeItem(L"B", true)});
    waitInit(engine);
    std::shared_ptr<RepairingReply> reply = engine->repair();
    Recorder recorder(reply.get());
    std::atomic<QThread *> deletedOn{nullptr};
    // The direct connection records the thread on which the destructor runs.
    QObject::connect(reply.get(), &QObject::destroyed, reply.get(),
                     [&] { deletedOn = QThread::currentThread(); }, Qt::DirectConnection);
    QTRY_COMPARE(recorder.ends(), 1);
    std::shared_ptr<ReplyResult> results = reply->results();
    // The last reference is dropped after the run, and deletion must happen on the test thread
    // rather than the worker.
    reply.reset();
    QTRY_VERIFY(deletedOn.load() != nullptr);
    QCOMPARE(deletedOn.load(), QThread::currentThread());
    QCOMPARE(results->skipped, 1);   // the record outlives the reply
}

void TestRepairCore::doSet_data()
{
    QTest::addColumn<bool>("perUser");
    QTest::addColumn<bool>("initialised");
    QTest::addColumn<QString>("exe");          // the executable name the plug-in gives
    QTest::addColumn<bool>("running");
    QTest::addColumn<QVariant>("browserFiles");   // the settings use the browser's own files
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QStringList>("repairs");

    // doSet applies every item that has settings, selected or not: S1 and S2, but never N, which
    // has none. It goes in key order.
    const QStringList plain({"S1 repair", "S2 repair"});
    // Per user, the items are repaired inside each selected user in key order, a then c; b is
    // unselected.
    const QStringList perUser({"S1 repair user a", "S2 repair user a", "S1 repair user c", "S2 repair user c"});
    // notSaid is an invalid QVariant, meaning the plug-in gives no answer.
    const QVariant files(true), registry(false), notSaid;
    QTest::newRow("plain") << false << true << "fwcore.exe" << false << files << true << plain;
    QTest::newRow("per user") << true << true << "fwcore.exe" << false << files << true << perUser;
    // While initialisation is running, doSet answers false and repairs nothing.
    QTest::newRow("initialising") << false << false << "fwcore.exe" << false << registry << false << QStringList();
    // Settings in the browser's files wait until it is closed; registry settings apply at once;
    // a plug-in that does not say how its settings apply waits too.
    QTest::newRow("browser running, its files") << true << true << "fwcore.exe" << true << files << false
                                                << QStringList();
    QTest::newRow("browser running, registry") << false << true << "fwcore.exe" << true << registry << true
                                               << plain;
    QTest::newRow("browser running, not said") << false << true << "fwcore.exe" << true << notSaid << false
                                               << QStringList();
    // An empty name counts as running (see isRunning), so registry settings still apply while file
    // settings wait.
    QTest::newRow("no executable name, registry") << false << true << "" << false << registry << true << plain;
    QTest::newRow("no executable name, its files") << true << true << "" << false << files << false
                                                   << QStringList();
}

void TestRepairCore::doSet()
{
    QFETCH(bool, perUser);
    QFETCH(bool, initialised);
    QFETCH(QString, exe);
    QFETCH(bool, running);
    QFETCH(QVariant, browserFiles);
    QFETCH(bool, answer);
    QFETCH(QStringList, repairs);

    if (running)
        TestEnv::addProcess(5000003, "fwcore.exe");
    Journal journal;
    Gate gate;
    auto s2 = makeItem(L"S2", false, &journal);
    auto s1 = makeItem(L"S1", true, &journal);
    auto plain = makeItem(L"N", true, &journal);
    s1->settings = s2->settings = true;
    // Holding N's init keeps the engine initialising for the "initialising" row.
    if (!initialised)
        plain->initGate = &gate;
    std::vector<std::shared_ptr<RepairItem>> items{s2, plain, s1};
    std::shared_ptr<RepairEngine> engine;
    if (perUser) {
        engine = makeUserEngine(items, {std::make_shared<User>(L"c", "C", true),
                                        std::make_shared<User>(L"b", "B", false),
                                        std::make_shared<User>(L"a", "A", true)});
    } else {
        engine = makeEngine(items);
    }
    // This replaces the helper's variant function so that it also answers whether settings use the
    // browser's files.
    engine->setVariantFunc([exe, browserFiles](RepairEngine::GetVariantIds id) {
        if (id == RepairEngine::VARIANT_EXE_NAME)
            return QVariant(exe);
        return id == RepairEngine::VARIANT_SETS_USE_BROWSER_FILES ? browserFiles : QVariant();
    });
    if (initialised)
        waitInit(engine);
    else
        QVERIFY(gate.waitArrived());
    // The init lines are dropped, so the journal holds only what doSet repairs.
    journal.clear();

    // No pauses: a single repair() sleeps 600 ms, so a paused apply never takes less. A loaded
    // machine may slow any one run by as much: runs repeat until one is quicker, which a
    // paused apply never is, with a generous limit (the condition is waited for, not timed).
    qint64 best = std::numeric_limits<qint64>::max();
    QElapsedTimer trying;
    trying.start();
    // The loop runs at least once, and it stops when a run beats 600 ms or after 60 s of trying.
    for (int run = 0; best >= 600 && (run == 0 || trying.elapsed() < 60000); ++run) {
        QElapsedTimer timer;
        timer.start();
        // The time to list processes is measured on its own and subtracted, so only doSet's own
        // time is compared.
        engine->isRunning();
        const qint64 listingMs = timer.restart();
        bool result = false;
        // doSet runs on a thread of its own and is joined; result is read only after the join.
        std::thread([&] { result = engine->doSet(); }).join();   // the settings-save worker
        best = qMin(best, timer.elapsed() - listingMs);
        QCOMPARE(result, answer);
        // Only the first run's journal is compared; later runs append further lines that are never
        // checked.
        if (run == 0)
            QCOMPARE(journal.lines(), repairs);
    }
    QVERIFY2(best < 600, qPrintable(QString::number(best)));
    // Without the release, the engine's destructor would wait on a task still blocked at the gate.
    if (!initialised) {
        gate.pass.release();
        waitInit(engine);
    }
}

void TestRepairCore::summary_data()
{
    QTest::addColumn<QList<int>>("statuses");
    QTest::addColumn<int>("summary");
    // Statuses 0, 1 and 2 stand for repaired, failed and skipped.
    QTest::newRow("2 repaired, 1 failed") << QList<int>({0, 0, 1}) << int(SUMMARY_MIXED);
    // Skipped results alone count as nothing done, the same as an empty record.
    QTest::newRow("3 skipped") << QList<int>({2, 2, 2}) << int(SUMMARY_NONE);
    QTest::newRow("nothing") << QList<int>() << int(SUMMARY_NONE);
    // Failed results with skipped ones and no repairs give "all failed".
    QTest::newRow("all failed") << QList<int>({1, 2, 1}) << int(SUMMARY_ALL_FAILED);
    // Repaired results with skipped ones and no failures give "all repaired".
    QTest::newRow("all repaired") << QList<int>({0, 2}) << int(SUMMARY_ALL_REPAIRED);
    // A status outside 0 to 2 is still kept in the list, but counts in no total.
    QTest::newRow("odd status counts nowhere") << QList<int>({7}) << int(SUMMARY_NONE);
}

void TestRepairCore::summary()
{
    QFETCH(QList<int>, statuses);
    QFETCH(int, summary);
    ReplyResult record;
    auto item = makeItem(L"A", true);
    for (int s : statuses)
        QVERIFY(record.add(std::make_shared<RepairResult>(item, s, 0)));
    // add refuses a null result and a result without an item, returning false for both.
    QVERIFY(!record.add(nullptr));
    QVERIFY(!record.add(std::make_shared<RepairResult>(nullptr, RESULT_FAILED, 1)));
    QCOMPARE(int(record.results.size()), statuses.size());
    QCOMPARE(record.summary(), summary);
}

void TestRepairCore::textRelayOutlivesItsPage()
{
    // A run keeps posting texts while the page that shows them is destroyed on the GUI thread:
    // the worker must never reach the page object itself (the sanitizer build sees a use after
    // free otherwise). Each round destroys the page right after a delivery, when the worker is
    // most likely to be posting the next text.
    for (int round = 0; round < 300; ++round) {
        // This is the relay's target object; it is deleted partway through each round.
        auto *page = new QObject;
        // The counter is held by shared_ptr, so the callback's copy stays valid however long the
        // relay keeps it.
        auto shown = std::make_shared<std::atomic<int>>(0);
        const std::shared_ptr<LatestTextRelay> relay =
            LatestTextRelay::create(page, [page, shown](const QString &text) {
                page->setObjectName(text);
                ++*shown;
            });
        std::atomic<bool> stop{false};
        // The relay is captured by value, so it lives as long as the worker, which posts numbers
        // as fast as it can until stop is set.
        std::thread worker([relay, &stop] {
            for (int i = 0; !stop; ++i)
                relay->post(QString::number(i));
        });
        // The test waits for one delivery, then runs events once more, so that another text is
        // likely queued at the moment of the delete.
        QTRY_VERIFY(*shown > 0);
        QCoreApplication::processEvents();
        delete page;
        // Events processed after the delete must not deliver a pending text to the deleted page.
        QCoreApplication::processEvents();
        stop = true;
        worker.join();
        const int atEnd = *shown;
        // Nothing is shown once the page is gone.
        relay->post(QStringLiteral("late"));
        QCoreApplication::processEvents();
        // The count is unchanged, so neither the late post nor anything still queued reached the
        // callback.
        QCOMPARE(int(*shown), atEnd);
    }
}

QTEST_MAIN(TestRepairCore)
#include "tst_repaircore.moc"
