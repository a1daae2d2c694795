#pragma once

#include <QString>
#include <QVector>

#include <cstdint>

#include "platform/win32.h"

// Processes. Real ones come from /proc: a process whose executable file name (or, when the
// executable cannot be read, its /proc comm) is "chrome.exe" is Chrome; zombies are not listed.
// Emulated ones come from machine.ini, one key per process id in the group [Processes]:
//
//   [Processes]
//   5000001=chrome.exe
//   5000002=firefox.exe, needs-debug-privilege
//   5000003=iexplore.exe, cannot-open, cannot-terminate
//   5000004=chrome.exe, other-user
//
// Flags: "cannot-open" (OpenProcess always fails with ERROR_ACCESS_DENIED), "needs-debug-privilege"
// (fails unless this process enabled SeDebugPrivilege), "cannot-terminate" (TerminateProcess fails
// with ERROR_ACCESS_DENIED), "other-user" (another user's process: not the current user's, and
// like a real one of another user it opens only with SeDebugPrivilege). Terminating an emulated process removes its key (and journals
// "TerminateProcess<TAB>pid<TAB>name"). Use ids above the host's pid range (> 4194304).
//
// Failure switches ([faults] in machine.ini): CreateToolhelp32Snapshot, OpenProcessToken,
// LookupPrivilegeValue, AdjustTokenPrivileges.
namespace platform {

constexpr std::uint32_t TH32CS_SNAPPROCESS = 0x2;

constexpr std::uint32_t PROCESS_TERMINATE = 0x0001;
constexpr std::uint32_t PROCESS_QUERY_INFORMATION = 0x0400;
constexpr std::uint32_t PROCESS_QUERY_LIMITED_INFORMATION = 0x1000;

constexpr std::uint32_t WAIT_OBJECT_0 = 0x0;
constexpr std::uint32_t WAIT_TIMEOUT = 0x102;
constexpr std::uint32_t WAIT_FAILED = 0xFFFFFFFFu;
constexpr std::uint32_t INFINITE = 0xFFFFFFFFu;

struct ProcessEntry {
    std::uint32_t processId = 0;
    std::uint32_t parentProcessId = 0;
    QString exeFile;                 // image name, e.g. "chrome.exe"
    bool emulated = false;
    // Runs as the user of this process (real: /proc/<pid> owned by our effective uid; emulated:
    // unless flagged "other-user").
    bool isCurrentUser = true;
};

// CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS) with Process32FirstW / Process32NextW.
// Invalid when the process list cannot be read (or the fault switch is on).
class ProcessSnapshot {
public:
    ProcessSnapshot();
    bool isValid() const { return m_valid; }
    bool first(ProcessEntry *entry);   // false (ERROR_NO_MORE_FILES) when the list is empty
    bool next(ProcessEntry *entry);    // false (ERROR_NO_MORE_FILES) after the last entry
    const QVector<ProcessEntry> &entries() const { return m_entries; }

private:
    QVector<ProcessEntry> m_entries;
    int m_pos = 0;
    bool m_valid = false;
};

// OpenProcess / TerminateProcess / WaitForSingleObject / CloseHandle. A real process is held
// through a pidfd, so a reused process id is never killed by mistake. Opening a real process of
// another user needs SeDebugPrivilege (ERROR_ACCESS_DENIED without it); a missing process gives
// ERROR_INVALID_PARAMETER.
class ProcessHandle {
public:
    ProcessHandle() = default;
    ProcessHandle(const ProcessHandle &) = delete;
    ProcessHandle &operator=(const ProcessHandle &) = delete;
    ProcessHandle(ProcessHandle &&other) noexcept;
    ProcessHandle &operator=(ProcessHandle &&other) noexcept;
    ~ProcessHandle();

    static ProcessHandle open(std::uint32_t desiredAccess, bool inheritHandle, std::uint32_t processId);
    bool isValid() const { return m_pid != 0; }
    std::uint32_t processId() const { return m_pid; }

    // A real kill (SIGKILL); needs PROCESS_TERMINATE. The exit code is not passed on.
    bool terminate(std::uint32_t exitCode);
    // Waits until the process is gone (zombies count as gone); needs SYNCHRONIZE.
    std::uint32_t wait(std::uint32_t milliseconds);
    void close();

private:
    std::uint32_t m_pid = 0;
    std::uint32_t m_access = 0;
    int m_pidfd = -1;
    bool m_emulated = false;
};

// The calling process's id (GetCurrentProcessId).
std::uint32_t currentProcessId();

// ---- privileges ---------------------------------------------------------------------------
constexpr std::uint32_t TOKEN_QUERY = 0x0008;
constexpr std::uint32_t TOKEN_ADJUST_PRIVILEGES = 0x0020;
constexpr std::uint32_t SE_PRIVILEGE_ENABLED = 0x2;

struct Luid {
    std::uint32_t lowPart = 0;
    std::int32_t highPart = 0;
};

// LookupPrivilegeValueW(nullptr, name, &luid) for the privileges this layer knows
// ("SeDebugPrivilege", "SeBackupPrivilege", "SeRestorePrivilege", "SeTakeOwnershipPrivilege",
// "SeShutdownPrivilege"; names without regard to case). Unknown: ERROR_NO_SUCH_PRIVILEGE.
bool LookupPrivilegeValueW(const QString &name, Luid *luid);

// The current process's access token (OpenProcessToken(GetCurrentProcess(), access, &token)).
// The enabled privileges are process-wide, as on Windows.
class AccessToken {
public:
    bool open(std::uint32_t desiredAccess);
    bool isOpen() const { return m_open; }
    // AdjustTokenPrivileges with one privilege; needs TOKEN_ADJUST_PRIVILEGES.
    bool adjustPrivilege(const Luid &luid, std::uint32_t attributes);
    void close() { m_open = false; }

private:
    std::uint32_t m_access = 0;
    bool m_open = false;
};

// Whether the named privilege is enabled in this process.
bool isPrivilegeEnabled(const QString &name);

} // namespace platform
