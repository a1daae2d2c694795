// A program that keeps to one instance per machine:
//   fw_core_instance <window title>
// The first instance shows a window with the title minimised and prints "first"; it prints
// "restored" when the window leaves the minimised state, ends its event loop on a line "quit"
// on its input, then prints "ended" and keeps its application object and window, processing
// events, until the next line (or the end of its input). A later one finds that window, brings it to the front,
// prints "second found=<0|1> activated=<0|1>" and exits 0.
#include "platform/singleinstance.h"

#include <QGuiApplication>
#include <QSocketNotifier>
#include <QWindow>

#include <poll.h>
#include <unistd.h>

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
    QObject::connect(&window, &QWindow::windowStateChanged, [](Qt::WindowState state) {
        if (state != Qt::WindowMinimized) {
            std::printf("restored\n");
            std::fflush(stdout);
        }
    });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&input] {
        char buf[64];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof(buf));
        if (n <= 0)
            input.setEnabled(false);
        else if (QByteArray(buf, int(n)).contains("quit"))
            QCoreApplication::quit();
    });
    std::printf("first\n");
    std::fflush(stdout);
    const int result = app.exec();
    // Closing down, as a program that finishes its work after the loop: events still flow.
    input.setEnabled(false);
    std::printf("ended\n");
    std::fflush(stdout);
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        pollfd p{STDIN_FILENO, POLLIN, 0};
        char c = 0;
        if (::poll(&p, 1, 20) > 0 && (::read(STDIN_FILENO, &c, 1) != 1 || c == '\n'))
            break;
    }
    return result;
}
