#include "platform/tasks.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QSemaphore>
#include <QSet>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <stdexcept>

using namespace platform;

Q_DECLARE_METATYPE(TaskStatus)

class TestTasks : public QObject {
    Q_OBJECT

private slots:
    void cancellationBetweenSteps();
    void continuationToldHowTaskEnded_data();
    void continuationToldHowTaskEnded();
    void continuationAttachedAfterEnd();
    void nestedEventLoopOnReusedWorkers();
    void deferredDeletesRunOnWorker();
    void ownPoolNotStarvedByGlobalOne();
    void waitForDataTasksDeliversBlockingSignals();
    void dataTasksFinishWhenTheLoopEnds();
    void networkTaskTimeLimit();
    void shutdownCutsNetworkTasks();
    // Last: it asks every data task of the process to stop, for good.
    void exitWaitHasALimit();
};

void TestTasks::cancellationBetweenSteps()
{
    CancellationTokenSource source;
    QSemaphore stepStarted;
    QSemaphore mayFinishStep;
    std::atomic<int> finishedSteps{0};
    std::atomic<bool> sawCancel{false};
    Task t = Task::run([&] {
        for (int i = 0; i < 10; ++i) {
            if (isTaskCancellationRequested()) {
                sawCancel = true;
                cancelCurrentTask();
            }
            stepStarted.release();
            mayFinishStep.acquire();
            ++finishedSteps;
        }
    }, source.token());
    std::atomic<int> told{-1};
    QSemaphore continued;
    t.then([&](TaskStatus s) {
        told = int(s);
        continued.release();
    });

    QVERIFY(stepStarted.tryAcquire(1, 5000));
    mayFinishStep.release();
    QVERIFY(stepStarted.tryAcquire(1, 5000));     // step 2 running
    source.cancel();
    QVERIFY(!t.isDone());
    mayFinishStep.release();                       // the step in progress completes
    QVERIFY(t.wait(5000));
    QCOMPARE(finishedSteps.load(), 2);
    QVERIFY(sawCancel);
    QCOMPARE(t.status(), TaskStatus::Canceled);
    QVERIFY(continued.tryAcquire(1, 5000));
    QCOMPARE(told.load(), int(TaskStatus::Canceled));
    source.cancel();                               // again: nothing happens
    QVERIFY(source.isCanceled());
}

void TestTasks::continuationToldHowTaskEnded_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("bodyRuns");
    QTest::addColumn<TaskStatus>("status");
    QTest::newRow("completes") << "complete" << true << TaskStatus::Completed;
    QTest::newRow("cancels itself") << "cancel" << true << TaskStatus::Canceled;
    QTest::newRow("throws") << "throw" << true << TaskStatus::Failed;
    QTest::newRow("cancelled before start") << "precancel" << false << TaskStatus::Canceled;
    QTest::newRow("token cancelled while running, body ignores it") << "ignore" << true << TaskStatus::Completed;
}

void TestTasks::continuationToldHowTaskEnded()
{
    QFETCH(QString, how);
    QFETCH(bool, bodyRuns);
    QFETCH(TaskStatus, status);
    CancellationTokenSource source;
    if (how == QLatin1String("precancel"))
        source.cancel();
    std::atomic<bool> ran{false};
    if (how == QLatin1String("throw"))
        QTest::ignoreMessage(QtWarningMsg, "background task failed: broken");
    Task t = Task::run([&ran, &source, how] {
        ran = true;
        if (how == QLatin1String("cancel"))
            cancelCurrentTask();
        if (how == QLatin1String("throw"))
            throw std::runtime_error("broken");
        if (how == QLatin1String("ignore"))
            source.cancel();                       // asked to stop, finishes all the same
    }, source.token());
    std::atomic<int> told{-1};
    Task c = t.then([&told](TaskStatus s) { told = int(s); });
    QVERIFY(c.wait(5000));
    QCOMPARE(ran.load(), bodyRuns);
    QCOMPARE(t.status(), status);
    QCOMPARE(told.load(), int(status));
    QCOMPARE(c.status(), TaskStatus::Completed);
    QVERIFY(!isTaskCancellationRequested());      // outside any task
}

void TestTasks::continuationAttachedAfterEnd()
{
    Task t = Task::run([] {});
    QVERIFY(t.wait(5000));
    std::atomic<int> told{-1};
    std::atomic<bool> onWorker{false};
    QThread *self = QThread::currentThread();
    QVERIFY(t.then([&](TaskStatus s) {
                 told = int(s);
                 onWorker = QThread::currentThread() != self;
             }).wait(5000));
    QCOMPARE(told.load(), int(TaskStatus::Completed));
    QVERIFY(onWorker);
    QVERIFY(Task().then([](TaskStatus) {}).isDone());
}

void TestTasks::nestedEventLoopOnReusedWorkers()
{
    // Each task runs a local event loop ended by QThread::currentThread()->quit(), as a network
    // request does. Run one after another, they land on reused workers: a quit left over from
    // an earlier task must not end the next task's loop early.
    QSet<QThread *> workers;
    for (int i = 0; i < 8; ++i) {
        std::atomic<qint64> waited{-1};
        QThread *worker = nullptr;
        Task t = Task::run([&] {
            worker = QThread::currentThread();
            QElapsedTimer timer;
            timer.start();
            QEventLoop loop;
            QTimer::singleShot(30, [] { QThread::currentThread()->quit(); });
            loop.exec();
            waited = timer.elapsed();
        });
        QVERIFY(t.wait(5000));
        QVERIFY2(waited.load() >= 25, qPrintable(QString::number(waited.load())));
        workers.insert(worker);
    }
    QVERIFY(workers.size() < 8);
}

void TestTasks::deferredDeletesRunOnWorker()
{
    QPointer<QObject> left;
    std::atomic<bool> destroyedOnWorker{false};
    Task t = Task::run([&] {
        auto *o = new QObject;
        QThread *worker = QThread::currentThread();
        connect(o, &QObject::destroyed, [&destroyedOnWorker, worker] {
            destroyedOnWorker = QThread::currentThread() == worker;
        });
        left = o;
        o->deleteLater();
    });
    QVERIFY(t.wait(5000));
    QVERIFY(destroyedOnWorker);
}

void TestTasks::ownPoolNotStarvedByGlobalOne()
{
    QThreadPool *global = QThreadPool::globalInstance();
    QSemaphore release;
    QSemaphore started;
    const int n = global->maxThreadCount();
    for (int i = 0; i < n; ++i) {
        global->start([&] {
            started.release();
            release.acquire();
        });
    }
    QVERIFY(started.tryAcquire(n, 5000));
    // More tasks waiting at once than there are cores: all of them get a worker.
    const int waiting = QThread::idealThreadCount() + 4;
    QSemaphore allIn;
    QSemaphore go;
    std::vector<Task> tasks;
    for (int i = 0; i < waiting; ++i) {
        tasks.push_back(Task::run([&] {
            allIn.release();
            go.acquire();
        }));
    }
    const bool ok = allIn.tryAcquire(waiting, 5000);
    go.release(waiting);
    release.release(n);
    for (const Task &t : tasks)
        QVERIFY(t.wait(5000));
    QVERIFY(ok);
    global->waitForDone();
}

void TestTasks::waitForDataTasksDeliversBlockingSignals()
{
    QObject receiver;
    std::atomic<bool> handled{false};
    Task::run([&] {
        QThread::msleep(20);
        QMetaObject::invokeMethod(&receiver, [&handled] { handled = true; }, Qt::BlockingQueuedConnection);
    }).then([](TaskStatus) { QThread::msleep(20); });
    QVERIFY(Tasks::activeCount(TaskKind::Data) >= 1);
    QVERIFY(Tasks::waitForDataTasks(5000));
    QVERIFY(handled);
    QCOMPARE(Tasks::activeCount(TaskKind::Data), 0);
}

void TestTasks::dataTasksFinishWhenTheLoopEnds()
{
    // A program that leaves its event loop does not leave a repair half done, even when it
    // does not wait for the tasks itself.
    std::atomic<bool> done{false};
    QObject receiver;
    Task t = Task::run([&] {
        QThread::msleep(100);
        // Still reaches the application's thread while it waits.
        QMetaObject::invokeMethod(&receiver, [] {}, Qt::BlockingQueuedConnection);
        done = true;
    });
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    QCoreApplication::exec();
    QVERIFY(done);
    QVERIFY(t.isDone());
}

void TestTasks::networkTaskTimeLimit()
{
    const int before = Tasks::networkTimeLimit();
    Tasks::setNetworkTimeLimit(200);
    std::atomic<bool> cancelSeen{false};
    std::atomic<qint64> waited{-1};
    QTest::ignoreMessage(QtWarningMsg, "network task passed its time limit of 200 ms; cancelled");
    // Timed from the start of the task, not of its body: a busy machine may start the body late.
    QElapsedTimer timer;
    timer.start();
    Task t = Task::run([&] {
        QEventLoop loop;            // nothing will ever end it but the time limit
        loop.exec();
        waited = timer.elapsed();
        cancelSeen = isTaskCancellationRequested();
    }, CancellationToken(), TaskKind::Network);
    QVERIFY(t.wait(5000));
    Tasks::setNetworkTimeLimit(before);
    QVERIFY2(waited.load() >= 195, qPrintable(QString::number(waited.load())));
    QVERIFY(cancelSeen);
    QCOMPARE(t.status(), TaskStatus::Completed);
    // Data tasks are not affected by network tasks.
    QCOMPARE(Tasks::activeCount(TaskKind::Network), 0);
}

void TestTasks::shutdownCutsNetworkTasks()
{
    // Neither the task's time limit nor the grace can end the wait within the test's time: only
    // the cut does.
    const int before = Tasks::networkTimeLimit();
    const int never = 24 * 3600 * 1000;
    Tasks::setNetworkTimeLimit(never);
    QSemaphore inLoop;
    Task t = Task::run([&] {
        QEventLoop loop;
        QTimer::singleShot(0, [&inLoop] { inLoop.release(); });
        loop.exec();
    }, CancellationToken(), TaskKind::Network);
    QVERIFY(inLoop.tryAcquire(1, 5000));
    Task data = Task::run([] { QThread::msleep(50); });
    Tasks::shutdown(never);
    Tasks::setNetworkTimeLimit(before);
    QVERIFY(data.isDone());                        // data tasks first
    QVERIFY(t.isDone());
    QCOMPARE(Tasks::activeCount(TaskKind::Network), 0);
}

namespace {

QStringList g_messages;

void keepMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_messages << message;
}

// Ends only when its semaphore is released, whatever asks it to stop.
void holdUntilReleased(QSemaphore *release, QSemaphore *started)
{
    started->release();
    release->acquire();
}

// Ends as soon as it is asked to stop.
void stopWhenAsked(QSemaphore *started)
{
    started->release();
    while (!isTaskCancellationRequested())
        QThread::msleep(5);
}

} // namespace

void TestTasks::exitWaitHasALimit()
{
    QSemaphore started;
    QSemaphore release;
    Task stuck = Task::run([&] { holdUntilReleased(&release, &started); });
    Task polite = Task::run([&] { stopWhenAsked(&started); });
    QVERIFY(started.tryAcquire(2, 5000));

    const int before = Tasks::exitWaitLimit();
    Tasks::setExitWaitLimit(100);
    g_messages.clear();
    QtMessageHandler previous = qInstallMessageHandler(keepMessage);
    QElapsedTimer timer;
    timer.start();
    const bool finished = Tasks::finishDataTasksAtExit();
    const qint64 waited = timer.elapsed();
    // A second call (the program's own after aboutToQuit's) neither waits nor logs again.
    const bool again = Tasks::finishDataTasksAtExit();
    qInstallMessageHandler(previous);
    Tasks::setExitWaitLimit(before);

    QVERIFY(!finished);
    QVERIFY(!again);
    QVERIFY2(waited >= 100 && waited < 60000, qPrintable(QString::number(waited)));
    // The task that stops when asked ended within the grace; the other one is named.
    QVERIFY(polite.isDone());
    QVERIFY(Tasks::stopRequested());
    QCOMPARE(g_messages.size(), 1);
    QVERIFY2(g_messages.first().contains(QLatin1String("data task TestTasks::exitWaitHasALimit()"))
                 && g_messages.first().contains(QLatin1String("left behind")),
             qPrintable(g_messages.first()));
    QVERIFY(!stuck.isDone());

    release.release();
    QVERIFY(stuck.wait(20000));
    QVERIFY(Tasks::waitForDataTasks(20000));
    QVERIFY(Tasks::finishDataTasksAtExit());
}

QTEST_GUILESS_MAIN(TestTasks)
#include "tst_tasks.moc"
