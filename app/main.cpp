#include "crashhandover.h"
#include "firstpaint.h"
#include "fixwright.h"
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
#include <QFont>

namespace {

// One object for every session of the machine; only the existence of the name matters.
const wchar_t kInstanceEventName[] = L"Global\\{643DB089-ABE2-48F3-B23F-197D8397BBEC}_MOLVANE";
// The class the toolkit gives a top-level window with an icon, and the main window's title.
const wchar_t kMainWindowClass[] = L"Qt5QWindowIcon";
const wchar_t kMainWindowTitle[] = L"Fixwright";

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
    window.show();
    deferPolishOfHiddenWindows(&window);
    const int result = app.exec();
    // Repairs and settings saves finish before the program ends; network tasks are cut.
    platform::Tasks::shutdown();
    return result;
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
        if (platform::HWND window = platform::FindWindowW(kMainWindowClass, kMainWindowTitle))
            bringWindowToFront(window);
        return 0;
    }
    // Without the event (it could not be created) the program runs unguarded.

    installCrashHandler();
    const int result = runApplication(argc, argv, warmup);
    // Every window and plug-in is gone: closing folds the registry's log into its store and
    // stamps it as checked for the next start.
    platform::Registry::closeStore();
    return result;
}
