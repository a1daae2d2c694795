// A program that keeps to one instance per machine:
//   fw_core_instance <window title>
// The first instance shows a window with the title and prints "first"; a later one finds that
// window, brings it to the front, prints "second found=<0|1> activated=<0|1>" and exits 0.
#include "platform/singleinstance.h"

#include <QGuiApplication>
#include <QWindow>

#include <cstdio>

using namespace platform;

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    const std::wstring title = QString::fromLocal8Bit(argv[1]).toStdWString();
    // Before the application object, as a real program checks first.
    EventHandle event = CreateEventW(nullptr, 1, 0, L"Global\\{643DB089-ABE2-48F3-B23F-197D8397BBEC}_TEST");
    if (event && GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(event);
        HWND w = FindWindowW(L"Qt5QWindowIcon", title.c_str());
        bool activated = false;
        if (w) {
            const std::uint32_t foregroundThread = GetWindowThreadProcessId(GetForegroundWindow(), nullptr);
            AttachThreadInput(foregroundThread, GetCurrentThreadId(), 1);
            activated = SetForegroundWindow(w) && BringWindowToTop(w);
            AttachThreadInput(foregroundThread, GetCurrentThreadId(), 0);
        }
        std::printf("second found=%d activated=%d\n", w ? 1 : 0, activated ? 1 : 0);
        return 0;
    }
    QGuiApplication app(argc, argv);
    QWindow window;
    window.setTitle(QString::fromStdWString(title));
    window.resize(200, 100);
    window.showMinimized();
    std::printf("first\n");
    std::fflush(stdout);
    return app.exec();
}
