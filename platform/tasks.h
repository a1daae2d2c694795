#pragma once

#include <QtGlobal>

#include <exception>
#include <functional>
#include <memory>

// Background tasks with continuations and cooperative cancellation.
//
//   CancellationTokenSource source;
//   Task t = Task::run([] {
//       for (...) {
//           if (isTaskCancellationRequested())
//               cancelCurrentTask();          // ends the task as cancelled
//           ...
//       }
//   }, source.token());
//   t.then([](TaskStatus s) { ... s == TaskStatus::Canceled ... });
//   source.cancel();
//
// Tasks run on a thread pool of the layer's own (never the global QThreadPool, whose size is
// the core count: tasks that wait on blocking-queued signals could starve it). A task may run
// a nested QEventLoop and may quit it with QThread::currentThread()->quit(); the worker's loop
// state is reset after each task, and objects the task left for deferred deletion on its
// worker are deleted there when it ends.
//
// Kinds: Data tasks (the default: repairs, settings, initialisation) finish before the process
// exits: the exit (Tasks::shutdown, and the application's aboutToQuit) waits for them, up to
// Tasks::exitWaitLimit(); then it asks them to stop and waits a little longer, and logs each
// task still running, which the program then leaves behind as it ends. Network tasks never
// keep the process alive: they run on a pool of their own that nothing joins, have a time
// limit (cancellation requested and the worker's event loops quit when it passes), and
// Tasks::shutdown() cuts them.
namespace platform {

namespace detail {
struct CancelState;
struct TaskState;
}

// Thrown by cancelCurrentTask(); the task facility catches it.
class TaskCanceled : public std::exception {
public:
    const char *what() const noexcept override;
};

class CancellationToken {
public:
    CancellationToken();                       // never cancelled
    static CancellationToken none();
    bool isCanceled() const;
    bool canBeCanceled() const;

private:
    friend class CancellationTokenSource;
    explicit CancellationToken(std::shared_ptr<detail::CancelState> state);
    std::shared_ptr<detail::CancelState> m_state;
};

class CancellationTokenSource {
public:
    CancellationTokenSource();
    CancellationToken token() const;
    void cancel();                             // thread safe; later calls do nothing
    bool isCanceled() const;

private:
    std::shared_ptr<detail::CancelState> m_state;
};

// Inside a task: whether its token (or its time limit) asks it to stop, or, in a Data task, the
// process is ending (Tasks::requestStop). False outside a task.
bool isTaskCancellationRequested();
// Inside a task: ends it as cancelled (throws TaskCanceled, caught by the facility).
[[noreturn]] void cancelCurrentTask();

enum class TaskKind { Data, Network };
enum class TaskStatus { Running, Completed, Canceled, Failed };

class Task {
public:
    Task();                                    // no task
    bool isValid() const;

    // Starts `body` on a worker. A token already cancelled when the worker picks the task up
    // skips the body (status Canceled). A body that throws anything but TaskCanceled is
    // logged as a warning (fixwright.platform) and ends as Failed.
    static Task run(std::function<void()> body, const CancellationToken &token = CancellationToken(),
                    TaskKind kind = TaskKind::Data);

    // Runs `continuation` on a worker after this task ends, told how it ended. Attached after the
    // end, it starts at once. The continuation is a task of the same kind; its own status is
    // in the returned Task.
    Task then(std::function<void(TaskStatus)> continuation) const;

    bool isDone() const;
    TaskStatus status() const;                 // Running until done
    // Blocks without processing events; true when the task ended within `msecs` (-1: no limit).
    bool wait(int msecs = -1) const;

private:
    explicit Task(std::shared_ptr<detail::TaskState> state);
    std::shared_ptr<detail::TaskState> d;
};

class Tasks {
public:
    // Waits until no Data task (or continuation) is pending or running. On the application's
    // thread it keeps processing events, so tasks waiting on blocking-queued signals finish.
    // False when `msecs` passed first.
    static bool waitForDataTasks(int msecs = -1);
    // At exit: waits for the Data tasks (finishDataTasksAtExit), then cuts every Network task and
    // gives them `networkGraceMs` to return. Network tasks still running after that are left
    // behind. False when Data tasks were left behind: the caller should end the process at once
    // (std::_Exit), as they may still use whatever static destruction and the application's
    // teardown would destroy under them.
    static bool shutdown(int networkGraceMs = 2000);
    // Waits for the Data tasks at exit: up to exitWaitLimit() from the first call, then
    // requestStop() and kExitStopGraceMs more. False when tasks are still there then; each is
    // logged once (fixwright.platform, critical) with the function that made it. Run when the
    // application emits aboutToQuit, and by shutdown(); later calls share the first one's limit.
    static bool finishDataTasksAtExit();
    static constexpr int kExitStopGraceMs = 5000;
    // How long the exit waits for Data tasks before it asks them to stop (default 60 s).
    static void setExitWaitLimit(int msecs);
    static int exitWaitLimit();
    // The process was told to end from outside (a signal, its window gone): from now on the
    // cancellation test of every Data task answers true, so work that tests it between steps
    // ends after the step under way. Bodies and continuations still run; nothing is undone.
    static void requestStop();
    static bool stopRequested();
    // Time limit of Network tasks (default 60 s).
    static void setNetworkTimeLimit(int msecs);
    static int networkTimeLimit();
    static int activeCount(TaskKind kind);
};

} // namespace platform
