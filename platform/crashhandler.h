#pragma once

#include <QString>

#include <functional>

// The crash handler: on a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) a dump is
// written to the path named when the handler was installed (a new file, mode 0600; when
// something lies at that name already, "<name>.<n>.dmp" beside it), the program's callback runs,
// and the process then dies by the same signal.
//
// The signal handler itself only records the crash (signal, siginfo, registers, the frames of
// the crashed stack; a fault while unwinding a broken stack is caught) and wakes the handler's
// own thread, created at installation; that thread writes the dump with plain system calls
// (nothing allocates or takes a lock the crashed thread may hold) and then calls the callback,
// off the signal context, while the crashing thread waits for at most the wait limit. Signals
// are taken on an alternate stack on the installing thread, so a stack overflow there is still
// reported.
//
// Dump format (text, "FWDUMP 1" first line): pid, tid, signal, si_code, fault address, the
// registers, 64 stack words from the stack pointer, the backtrace ("#n address module+offset"),
// then /proc/self/maps.
//
// One handler is active per process; installing a second one replaces the first, and
// destroying the active one puts the previous signal actions back.
namespace platform {

class CrashHandler {
public:
    // Called after the dump attempt on the handler's thread. `succeeded` tells whether the
    // dump was written. The return value is kept for the shape of the call: the process dies
    // by the signal either way.
    typedef bool (*DumpCallback)(const wchar_t *dumpFolder, const wchar_t *dumpId,
                                 const wchar_t *dumpPath, void *context, bool succeeded);
    // Names the next dump for a folder: sets the id and the full path (a host path, such as the
    // program folder's, taken as it is with any "\" as "/"; or a Windows path, converted with
    // toHost). Without one, the id is a fresh UUID and the path "<folder>\<id>.dmp".
    typedef std::function<void(const QString &dumpFolder, QString *dumpId, QString *dumpPath)> Naming;

    CrashHandler(const QString &dumpFolder, DumpCallback callback, void *context,
                 Naming naming = Naming());
    ~CrashHandler();
    CrashHandler(const CrashHandler &) = delete;
    CrashHandler &operator=(const CrashHandler &) = delete;

    bool isInstalled() const;
    // Renames the next dump for another folder (the naming runs again).
    void setDumpFolder(const QString &dumpFolder);
    // How long the crashed thread waits for the dump and the callback before the process dies
    // anyway (default 30 s): a callback stuck on a lock that the crashed thread held (the heap's,
    // for one) must not keep a dead process alive.
    void setWaitLimit(int msecs);

    QString dumpFolder() const;
    QString dumpId() const;
    QString dumpPath() const;          // as the naming gave it
    QString hostDumpPath() const;      // where the dump is written

private:
    void rename();

    QString m_folder;
    QString m_id;
    QString m_path;
    QString m_hostPath;
    DumpCallback m_callback;
    void *m_context;
    Naming m_naming;
    bool m_installed = false;
};

} // namespace platform
