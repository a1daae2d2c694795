#pragma once

#include "platform/win32.h"

#include <cstdint>

// Named kernel events and top-level window lookup, for a program that keeps to one instance
// per machine and brings the running instance's window to the front.
//
// A named event is a lock file under <system root>/kernel, locked (an open-file-description
// lock, which like flock belongs to the open file) by the process that created the event for as
// long as its handle stays open; the kernel drops the lock when that process ends in any way
// (kill -9 included), so the name is free again at once. Lookups only test the lock, so they
// never make a concurrent creation fail. Names are case-sensitive and compared whole: the
// machine has one session, and "Global\X" and "Local\X" are two names.
//
// The kernel folder is the user's alone (0700; one an older program made open to others is
// closed, another user's is never used) and so are the lock files (0600). A lock file that
// others could have opened (an older program's, 0644) is replaced by a new one, so a lock
// another user holds never counts as an instance.
//
// The creating process also answers window queries for its top-level Qt windows over a local
// socket in the kernel folder named after the event (a hash of system root and name), reached
// through the folder's descriptor, so a long root path does not matter. Both ends check that
// the other runs as this user (SO_PEERCRED) before a word is exchanged. Sockets that older
// programs left in the shared temporary folder ("fw-" and 24 hex digits) are removed by a new
// owner when they are this user's and nobody listens on them. FindWindowW asks every
// process that owns a named event in the active system root, so only such processes' windows
// are found. A window's class is "Qt5QWindowIcon" for windows and dialogs,
// "Qt5QWindowToolSaveBits" for other kinds; title and class compare ignoring case, as on
// Windows. Activation (SetForegroundWindow, BringWindowToTop, SwitchToThisWindow) runs in the
// owning process on its GUI thread: the window is restored if minimised, raised and activated,
// and the owner records "<call><TAB><title><TAB><pid>" in the journal. The service answers
// from the application object's creation until its event loop ends (or, without one, until
// the object goes); it takes one short request per connection and bounds its connections and
// its work for the GUI thread, so no local process can make the owner hang or grow.
//
// Failure switches ([faults]): CreateEvent (creation fails, ERROR_ACCESS_DENIED),
// SetForegroundWindow and BringWindowToTop (the call answers FALSE). A link in place of the
// lock file, or a kernel folder that is not the user's own, also makes creation fail with
// ERROR_ACCESS_DENIED: a link is never followed.
namespace platform {

struct KernelObject;
typedef KernelObject *EventHandle;

struct HWND__;
typedef HWND__ *HWND;

// CreateEventW(attributes, manualReset, initialState, name): a handle, and GetLastError()
// ERROR_ALREADY_EXISTS when another handle (in any process) holds the name, else ERROR_SUCCESS.
// Null on failure. The attributes and the event's state are not used.
EventHandle CreateEventW(const void *securityAttributes, int manualReset, int initialState,
                         const wchar_t *name);
// Closes the handle; the creator's lock (and window service) end with it.
int CloseHandle(EventHandle handle);

// FindWindowW(className, windowName): the first matching top-level window of a process that
// owns a named event, or null. A null class or name matches any. Waits at most about two
// seconds for each process to answer.
HWND FindWindowW(const wchar_t *className, const wchar_t *windowName);

// The foreground window: a placeholder handle that activation calls accept and ignore.
HWND GetForegroundWindow();
std::uint32_t GetWindowThreadProcessId(HWND window, std::uint32_t *processId);
std::uint32_t GetCurrentThreadId();
// Input attachment has no meaning here: TRUE.
int AttachThreadInput(std::uint32_t attach, std::uint32_t attachTo, int doAttach);

int SetForegroundWindow(HWND window);
int BringWindowToTop(HWND window);
void SwitchToThisWindow(HWND window, int altTab);

} // namespace platform
