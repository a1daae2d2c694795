#include "crashhandover.h"
#include "firstpaint.h"
#include "fixwright.h"
#include "outsideend.h"
#include "startupwarmup.h"
#include "app/logging.h"

#include "platform/environment.h"
#include "platform/machinefiles.h"
#include "platform/registry.h"
#include "platform/singleinstance.h"
#include "platform/tasks.h"
#include "platform/win32.h"
#include "platform/winpath.h"
#include "machine/machinemaker.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFont>
#include <QMessageBox>
#include <QThread>

#include <cstdio>
#include <cstdlib>

namespace {

// One object for every session of the machine; only the existence of the name matters.
const wchar_t kInstanceEventName[] = L"Global\\{643DB089-ABE2-48F3-B23F-197D8397BBEC}_MOLVANE";
// The class the toolkit gives a top-level window with an icon, and the main window's title.
const wchar_t kMainWindowClass[] = L"Qt5QWindowIcon";
const wchar_t kMainWindowTitle[] = L"Fixwright";
// How long a second start waits for a running instance that shows no window (it is starting,
// or ending once its current repair step is done) before it says so.
const int kWaitForInstanceMs = 30000;
const int kInstancePollMs = 100;
// The exit code when background work did not end within the exit's limit.
const int kExitWorkLeftBehind = 3;

// Where the program is installed on the machine. It runs there, as an installed program started
// from its shortcut does, so relative paths ("RepairConf\Selection.ini") name files of the
// machine, never of the host folder the process was started from.
void enterProgramFolder()
{
    const QString folder = platform::expandEnvironmentStrings(QStringLiteral("%ProgramFiles%\\Kestrune\\Fixwright"));
    platform::createMachineFolder(folder);
    if (!platform::setCurrentDirectory(folder))
        qCWarning(lcApp, "Fixwright: cannot enter the program folder %s", qPrintable(folder));
}

} // namespace

// Raises and activates another process's window.
bool bringWindowToFront(platform::HWND window)
{
    using namespace platform;
    const std::uint32_t foregroundThread = GetWindowThreadProcessId(GetForegroundWindow(), nullptr);
    const std::uint32_t currentThread = GetCurrentThreadId();
    AttachThreadInput(foregroundThread, currentThread, 1);

    SetForegroundWindow(window);
    BringWindowToTop(window);
    bool raised = BringWindowToTop(window) && SetForegroundWindow(window);
    if (raised)
        SwitchToThisWindow(window, 1);

    AttachThreadInput(foregroundThread, currentThread, 0);
    return raised;
}

int runApplication(int argc, char *argv[], StartupWarmup &warmup)
{
    QApplication app(argc, argv);
    // The warm-up uses the application object: it ends before the object does, however this
    // function is left.
    struct FinishFirst {
        StartupWarmup &warmup;
        ~FinishFirst() { warmup.finish(); }
    } finishFirst{warmup};
    warmup.applicationCreated({QLatin1String(Fixwright::kFontFamily)});
    // Set before the first widget, which would otherwise have Qt ask fontconfig for a default
    // font while the warm-up is still configuring it. The window sets it again.
    QApplication::setFont(Fixwright::applicationFont());

    Fixwright window;
    // A signal or the loss of the native window ends the program as a close does.
    OutsideEnd outsideEnd(&window);
    window.show();
    deferPolishOfHiddenWindows(&window);
    const int result = app.exec();
    // Repairs and settings saves finish before the program ends; network tasks are cut.
    if (!platform::Tasks::shutdown()) {
        // A task that did not end within the exit's limit (it was logged) may still use the
        // window, the plug-ins' pages, the application object and static objects: destroying
        // them under it would crash on the way out. The process ends here, before any of that;
        // the registry store is written one transaction at a time and reopens as after a kill.
        qCCritical(lcApp, "Fixwright: ending with background work left behind");
        std::fflush(nullptr);
        std::_Exit(kExitWorkLeftBehind);
    }
    return result;
}

enum class Meeting {
    WindowShown,   // the running instance's window was brought to the front
    Ended,         // it has ended: this start is the first instance now
    StillThere     // it has shown no window for the whole wait
};

// Another instance holds the event. Its window is brought to the front. An instance without a
// window is starting or ending: this start waits until its window is there, or until it has
// ended and this start can be the first instance (then `instance` holds the event, or null when
// it cannot be made and the program runs unguarded).
Meeting meetRunningInstance(platform::EventHandle *instance)
{
    const QDeadlineTimer deadline(kWaitForInstanceMs);
    for (;;) {
        if (platform::HWND window = platform::FindWindowW(kMainWindowClass, kMainWindowTitle)) {
            // A raise that fails on a window still there ends this start as before; a window
            // that went meanwhile belongs to an instance that is ending.
            if (bringWindowToFront(window) || platform::FindWindowW(kMainWindowClass, kMainWindowTitle))
                return Meeting::WindowShown;
        }
        platform::EventHandle handle = platform::CreateEventW(nullptr, 1, 0, kInstanceEventName);
        if (!handle || platform::GetLastError() != platform::ERROR_ALREADY_EXISTS) {
            // The other instance has ended (or the event cannot be made: run unguarded).
            *instance = handle;
            return Meeting::Ended;
        }
        platform::CloseHandle(handle);
        if (deadline.hasExpired())
            return Meeting::StillThere;
        QThread::msleep(kInstancePollMs);
    }
}

// Tells the user that the running instance shows no window and has not ended.
int sayInstanceIsEnding(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QMessageBox::information(nullptr, QStringLiteral("Fixwright"),
                             QCoreApplication::translate("Fixwright",
                                                         "Fixwright is still finishing a repair and closing.\n"
                                                         "Please start it again once it has ended."));
    return 1;
}

int main(int argc, char *argv[])
{
    // First use: the default machine, with the browsers a user has and the damage this program
    // repairs, exists before anything asks the platform for it (which would make a bare one).
    QString machineError;
    if (!fwmachine::ensureDefaultMachine(&machineError))
        qCWarning(lcApp, "Fixwright: cannot make the default machine: %s", qPrintable(machineError));
    enterProgramFolder();

    // Runs alongside the rest of the start-up; a second instance waits for it before leaving.
    StartupWarmup warmup;

    // Kept open for the life of the process: the name marks the running instance.
    platform::EventHandle instance = platform::CreateEventW(nullptr, 1, 0, kInstanceEventName);
    if (instance && platform::GetLastError() == platform::ERROR_ALREADY_EXISTS) {
        platform::CloseHandle(instance);
        instance = nullptr;
        switch (meetRunningInstance(&instance)) {
        case Meeting::WindowShown:
            return 0;
        case Meeting::StillThere:
            warmup.finish();
            return sayInstanceIsEnding(argc, argv);
        case Meeting::Ended:
            break;
        }
    }
    // Without the event (it could not be created) the program runs unguarded.

    // How long closing waits for background work (FIXWRIGHT_EXIT_WAIT_MS, in milliseconds).
    bool limitSet = false;
    const int exitWait = qEnvironmentVariableIntValue("FIXWRIGHT_EXIT_WAIT_MS", &limitSet);
    if (limitSet && exitWait >= 0)
        platform::Tasks::setExitWaitLimit(exitWait);

    installCrashHandler();
    const int result = runApplication(argc, argv, warmup);
    // Every window and plug-in is gone: closing folds the registry's log into its store and
    // stamps it as checked for the next start.
    platform::Registry::closeStore();
    return result;
}
