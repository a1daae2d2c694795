#include "platform/tasks.h"
#include "platform/logging.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cxxabi.h>
#include <map>
#include <mutex>
#include <thread>
#include <typeinfo>
#include <vector>

namespace platform {

namespace detail {

struct CancelState {
    std::atomic<bool> canceled{false};
};

struct TaskState {
    std::mutex mutex;
    std::condition_variable done;
    std::function<void()> body;
    CancellationToken token;
    std::shared_ptr<CancelState> cut = std::make_shared<CancelState>();   // time limit, shutdown
    TaskKind kind = TaskKind::Data;
    TaskStatus status = TaskStatus::Running;
    bool finished = false;
    QThread *worker = nullptr;                       // while the body runs
    const std::type_info *what = nullptr;            // the body's (or continuation's) type
    std::chrono::steady_clock::time_point started;   // when a worker took it up
    bool running = false;
    // Continuations waiting for this task: their state and function.
    std::vector<std::pair<std::shared_ptr<TaskState>, std::function<void(TaskStatus)>>> next;
};

} // namespace detail

using detail::CancelState;
using detail::TaskState;

namespace {

thread_local TaskState *currentTask = nullptr;
std::atomic<bool> processEnding{false};

// Pools and bookkeeping are never destroyed: a pool's destructor joins its threads, which at
// static destruction would hang on a network task or on a task waiting for the GUI thread.
struct TaskRegistry {
    QThreadPool *dataPool;
    QThreadPool *networkPool;
    std::mutex mutex;
    std::condition_variable changed;
    int active[2] = {0, 0};
    std::vector<std::weak_ptr<TaskState>> runningNetwork;
    std::vector<std::weak_ptr<TaskState>> pendingData;
    std::atomic<int> networkLimitMs{60000};
    std::atomic<int> exitWaitLimitMs{60000};
    // The wait for data tasks at exit (guarded by `mutex`): when it began, whether the tasks
    // have been asked to stop, and whether it ended with tasks left behind.
    bool exitBegun = false;
    std::chrono::steady_clock::time_point exitBegan;
    bool exitGaveUp = false;
    QPointer<QCoreApplication> hookedApp;

    TaskRegistry()
    {
        dataPool = new QThreadPool;
        dataPool->setObjectName(QStringLiteral("fw-tasks"));
        dataPool->setMaxThreadCount(64);
        networkPool = new QThreadPool;
        networkPool->setObjectName(QStringLiteral("fw-network-tasks"));
        networkPool->setMaxThreadCount(16);
    }
};

TaskRegistry &registry()
{
    static TaskRegistry *r = new TaskRegistry;
    return *r;
}

int kindIndex(TaskKind k)
{
    return k == TaskKind::Network ? 1 : 0;
}

// A task as the log names it: the type of its body, which names the function that made it.
QByteArray taskName(const std::type_info *what)
{
    if (!what)
        return QByteArrayLiteral("(unknown)");
    int status = 0;
    char *readable = abi::__cxa_demangle(what->name(), nullptr, nullptr, &status);
    const QByteArray name = status == 0 && readable ? QByteArray(readable) : QByteArray(what->name());
    std::free(readable);
    return name;
}

// Logs every data task that has not ended, `waitedMs` into the exit.
void logUnfinishedDataTasks(qint64 waitedMs)
{
    TaskRegistry &r = registry();
    std::vector<std::shared_ptr<TaskState>> left;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        for (const auto &w : r.pendingData) {
            if (auto s = w.lock())
                left.push_back(s);
        }
    }
    const auto now = std::chrono::steady_clock::now();
    for (const auto &s : left) {
        std::lock_guard<std::mutex> lock(s->mutex);
        if (s->finished)
            continue;
        if (s->running) {
            const qint64 ranMs = std::chrono::duration_cast<std::chrono::milliseconds>(now - s->started).count();
            qCCritical(lcPlatform, "data task %s still running %lld ms into the exit (for %lld ms); left behind",
                       taskName(s->what).constData(), static_cast<long long>(waitedMs),
                       static_cast<long long>(ranMs));
        } else {
            qCCritical(lcPlatform, "data task %s still waiting for a worker %lld ms into the exit; left behind",
                       taskName(s->what).constData(), static_cast<long long>(waitedMs));
        }
    }
}

// Ends a network task early: its cancellation test answers true and the event loops of its
// worker return.
void cut(TaskState *s)
{
    std::lock_guard<std::mutex> lock(s->mutex);
    s->cut->canceled = true;
    if (s->worker)
        s->worker->exit(0);
}

// Enforces the time limit of network tasks from a thread of its own.
class Watchdog {
public:
    static Watchdog &instance()
    {
        static Watchdog *w = new Watchdog;
        return *w;
    }

    void watch(const std::shared_ptr<TaskState> &task, int msecs)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_deadlines.emplace(std::chrono::steady_clock::now() + std::chrono::milliseconds(msecs), task);
        if (!m_started) {
            m_started = true;
            std::thread([this] { loop(); }).detach();
        }
        m_wake.notify_one();
    }

private:
    void loop()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            if (m_deadlines.empty()) {
                m_wake.wait(lock);
                continue;
            }
            const auto first = m_deadlines.begin()->first;
            if (std::chrono::steady_clock::now() < first) {
                m_wake.wait_until(lock, first);
                continue;
            }
            std::shared_ptr<TaskState> task = m_deadlines.begin()->second.lock();
            m_deadlines.erase(m_deadlines.begin());
            if (!task)
                continue;
            lock.unlock();
            bool running;
            {
                std::lock_guard<std::mutex> l(task->mutex);
                running = !task->finished;
            }
            if (running) {
                qCWarning(lcPlatform, "network task passed its time limit of %d ms; cancelled",
                         registry().networkLimitMs.load());
                cut(task.get());
            }
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::multimap<std::chrono::steady_clock::time_point, std::weak_ptr<TaskState>> m_deadlines;
    bool m_started = false;
};

// QThread::exec is protected; a using-declaration gives a pointer to it that may be called on
// any QThread (the pool's own thread class included).
struct ThreadAccess : QThread {
    using QThread::exec;
};

// Leaves the worker as a fresh one for the next task: deletes what the task left for deferred
// deletion, and clears a quit() that the task made (QThread::exit leaves the thread's "quit
// now" flag set, which would make every later event loop on this worker return at once).
void resetWorker()
{
    QCoreApplication::sendPostedEvents(nullptr, 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QThread *self = QThread::currentThread();
    self->exit(0);
    int (QThread::*exec)() = &ThreadAccess::exec;
    (self->*exec)();
}

void hookApplicationExit()
{
    TaskRegistry &r = registry();
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    std::lock_guard<std::mutex> lock(r.mutex);
    if (r.hookedApp == app)
        return;
    r.hookedApp = app;
    QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { Tasks::finishDataTasksAtExit(); },
                     Qt::DirectConnection);
}

void schedule(const std::shared_ptr<TaskState> &s);

void finish(const std::shared_ptr<TaskState> &s, TaskStatus status)
{
    // Counted out and marked done in one step: whoever learns of the end, through the task or
    // the counts, finds both in place. Continuations were counted in when attached, so the
    // count does not touch zero before they run, and they start after their task is done.
    decltype(s->next) next;
    TaskRegistry &r = registry();
    {
        std::lock_guard<std::mutex> registryLock(r.mutex);
        std::lock_guard<std::mutex> taskLock(s->mutex);
        --r.active[kindIndex(s->kind)];
        s->status = status;
        s->finished = true;
        next.swap(s->next);
    }
    r.changed.notify_all();
    s->done.notify_all();
    for (auto &n : next) {
        auto fn = std::move(n.second);
        n.first->body = [fn, status] { fn(status); };
        schedule(n.first);
    }
}

class Runner : public QRunnable {
public:
    explicit Runner(std::shared_ptr<TaskState> s) : m_state(std::move(s)) { setAutoDelete(true); }

    void run() override
    {
        TaskState *s = m_state.get();
        TaskStatus status = TaskStatus::Completed;
        {
            std::lock_guard<std::mutex> lock(s->mutex);
            s->worker = QThread::currentThread();
            s->started = std::chrono::steady_clock::now();
            s->running = true;
        }
        if (s->token.isCanceled() || s->cut->canceled) {
            status = TaskStatus::Canceled;
        } else {
            currentTask = s;
            try {
                s->body();
            } catch (const TaskCanceled &) {
                status = TaskStatus::Canceled;
            } catch (const std::exception &e) {
                qCWarning(lcPlatform, "background task failed: %s", e.what());
                status = TaskStatus::Failed;
            } catch (...) {
                qCWarning(lcPlatform, "background task failed with an unknown exception");
                status = TaskStatus::Failed;
            }
            currentTask = nullptr;
        }
        // What the body captured is released on the worker, before anyone learns of the end.
        s->body = nullptr;
        {
            std::lock_guard<std::mutex> lock(s->mutex);
            s->worker = nullptr;
        }
        resetWorker();
        finish(m_state, status);
    }

private:
    std::shared_ptr<TaskState> m_state;
};

// Drops the entries of tasks that have gone.
void prune(std::vector<std::weak_ptr<TaskState>> &tasks)
{
    tasks.erase(std::remove_if(tasks.begin(), tasks.end(),
                               [](const std::weak_ptr<TaskState> &w) { return w.expired(); }),
                tasks.end());
}

void schedule(const std::shared_ptr<TaskState> &s)
{
    TaskRegistry &r = registry();
    if (s->kind == TaskKind::Data) {
        std::lock_guard<std::mutex> lock(r.mutex);
        prune(r.pendingData);
        r.pendingData.push_back(s);
    }
    if (s->kind == TaskKind::Network) {
        Watchdog::instance().watch(s, r.networkLimitMs.load());
        std::lock_guard<std::mutex> lock(r.mutex);
        prune(r.runningNetwork);
        r.runningNetwork.push_back(s);
    }
    (s->kind == TaskKind::Network ? r.networkPool : r.dataPool)->start(new Runner(s));
}

std::shared_ptr<TaskState> newState(TaskKind kind)
{
    auto s = std::make_shared<TaskState>();
    s->kind = kind;
    TaskRegistry &r = registry();
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        ++r.active[kindIndex(kind)];
    }
    return s;
}

} // namespace

const char *TaskCanceled::what() const noexcept
{
    return "task canceled";
}

CancellationToken::CancellationToken() = default;

CancellationToken::CancellationToken(std::shared_ptr<CancelState> state) : m_state(std::move(state)) {}

CancellationToken CancellationToken::none()
{
    return CancellationToken();
}

bool CancellationToken::isCanceled() const
{
    return m_state && m_state->canceled.load();
}

bool CancellationToken::canBeCanceled() const
{
    return bool(m_state);
}

CancellationTokenSource::CancellationTokenSource() : m_state(std::make_shared<CancelState>()) {}

CancellationToken CancellationTokenSource::token() const
{
    return CancellationToken(m_state);
}

void CancellationTokenSource::cancel()
{
    m_state->canceled = true;
}

bool CancellationTokenSource::isCanceled() const
{
    return m_state->canceled.load();
}

bool isTaskCancellationRequested()
{
    const TaskState *s = currentTask;
    return s && (s->token.isCanceled() || s->cut->canceled.load()
                 || (s->kind == TaskKind::Data && processEnding.load()));
}

void cancelCurrentTask()
{
    throw TaskCanceled();
}

Task::Task() = default;

Task::Task(std::shared_ptr<TaskState> state) : d(std::move(state)) {}

bool Task::isValid() const
{
    return bool(d);
}

Task Task::run(std::function<void()> body, const CancellationToken &token, TaskKind kind)
{
    hookApplicationExit();
    auto s = newState(kind);
    s->what = &body.target_type();
    s->body = std::move(body);
    s->token = token;
    schedule(s);
    return Task(s);
}

Task Task::then(std::function<void(TaskStatus)> continuation) const
{
    if (!d)
        return Task();
    auto c = newState(d->kind);
    c->what = &continuation.target_type();
    TaskStatus endedWith = TaskStatus::Running;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        if (d->finished)
            endedWith = d->status;
        else
            d->next.emplace_back(c, std::move(continuation));
    }
    if (endedWith != TaskStatus::Running) {
        c->body = [continuation, endedWith] { continuation(endedWith); };
        schedule(c);
    }
    return Task(c);
}

bool Task::isDone() const
{
    if (!d)
        return true;
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->finished;
}

TaskStatus Task::status() const
{
    if (!d)
        return TaskStatus::Completed;
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->finished ? d->status : TaskStatus::Running;
}

bool Task::wait(int msecs) const
{
    if (!d)
        return true;
    std::unique_lock<std::mutex> lock(d->mutex);
    if (msecs < 0) {
        d->done.wait(lock, [this] { return d->finished; });
        return true;
    }
    return d->done.wait_for(lock, std::chrono::milliseconds(msecs), [this] { return d->finished; });
}

bool Tasks::waitForDataTasks(int msecs)
{
    TaskRegistry &r = registry();
    QElapsedTimer timer;
    timer.start();
    QCoreApplication *app = QCoreApplication::instance();
    const bool pumpEvents = app && QThread::currentThread() == app->thread();
    for (;;) {
        std::unique_lock<std::mutex> lock(r.mutex);
        if (r.active[0] == 0)
            return true;
        if (msecs >= 0 && timer.elapsed() >= msecs)
            return false;
        if (pumpEvents) {
            lock.unlock();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            lock.lock();
            r.changed.wait_for(lock, std::chrono::milliseconds(2), [&r] { return r.active[0] == 0; });
        } else {
            r.changed.wait_for(lock, std::chrono::milliseconds(50), [&r] { return r.active[0] == 0; });
        }
    }
}

void Tasks::requestStop()
{
    processEnding = true;
}

bool Tasks::stopRequested()
{
    return processEnding.load();
}

bool Tasks::finishDataTasksAtExit()
{
    TaskRegistry &r = registry();
    std::chrono::steady_clock::time_point began;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        if (r.exitGaveUp)
            return r.active[0] == 0;
        if (!r.exitBegun) {
            r.exitBegun = true;
            r.exitBegan = std::chrono::steady_clock::now();
        }
        began = r.exitBegan;
    }
    const auto elapsedMs = [began] {
        return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began)
                          .count());
    };
    const qint64 limit = r.exitWaitLimitMs.load();
    if (waitForDataTasks(int(qMax<qint64>(0, limit - elapsedMs()))))
        return true;
    // Work that tests for cancellation between its steps ends after the step under way.
    requestStop();
    if (waitForDataTasks(kExitStopGraceMs))
        return true;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        if (r.exitGaveUp)
            return r.active[0] == 0;
        r.exitGaveUp = true;
    }
    logUnfinishedDataTasks(elapsedMs());
    return false;
}

bool Tasks::shutdown(int networkGraceMs)
{
    const bool dataDone = finishDataTasksAtExit();
    TaskRegistry &r = registry();
    std::vector<std::shared_ptr<TaskState>> network;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        for (const auto &w : r.runningNetwork) {
            if (auto s = w.lock())
                network.push_back(s);
        }
    }
    for (const auto &s : network)
        cut(s.get());
    std::unique_lock<std::mutex> lock(r.mutex);
    r.changed.wait_for(lock, std::chrono::milliseconds(qMax(0, networkGraceMs)),
                       [&r] { return r.active[1] == 0; });
    return dataDone;
}

void Tasks::setExitWaitLimit(int msecs)
{
    registry().exitWaitLimitMs = qMax(0, msecs);
}

int Tasks::exitWaitLimit()
{
    return registry().exitWaitLimitMs.load();
}

void Tasks::setNetworkTimeLimit(int msecs)
{
    registry().networkLimitMs = qMax(1, msecs);
}

int Tasks::networkTimeLimit()
{
    return registry().networkLimitMs.load();
}

int Tasks::activeCount(TaskKind kind)
{
    TaskRegistry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.active[kindIndex(kind)];
}

} // namespace platform
