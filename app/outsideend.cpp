/*
 * Ends the program on SIGTERM, SIGINT or SIGHUP, or when the X server reports that the main
 * window's native window was destroyed. The signal handler only writes one byte into a
 * non-blocking pipe, and a socket notifier on the pipe's read end carries the request to the GUI
 * thread. An event filter follows the window's native id through surface creation and id changes,
 * and the native event filter compares each XCB destroy notice with that id. Both paths go through
 * end, which acts only once.
 */
#include "outsideend.h"

#include "app/logging.h"

#include "platform/tasks.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPlatformSurfaceEvent>
#include <QSocketNotifier>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

const int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
int s_pipe[2] = {-1, -1};
// The handlers that were in place before the constructor ran, in kSignals order; the destructor
// puts them back.
struct sigaction s_former[3];

void onSignal(int)
{
    // write may change errno, and the interrupted code must find its own value there.
    const int saved = errno;
    const char byte = 1;
    // A full pipe already holds an end request.
    [[maybe_unused]] const ssize_t written = ::write(s_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

OutsideEnd::OutsideEnd(QWidget *window, QObject *parent)
    : QObject(parent)
    , m_window(window)
{
    // Non-blocking, so the handler never waits on a full pipe. Close-on-exec, so programs started
    // later do not inherit it.
    if (::pipe2(s_pipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        m_notifier = new QSocketNotifier(s_pipe[0], QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &OutsideEnd::signalled);
        struct sigaction action = {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int i = 0; i < 3; ++i)
            ::sigaction(kSignals[i], &action, &s_former[i]);
    } else {
        qCWarning(lcApp, "Fixwright: no pipe for the end signals: %s", strerror(errno));
    }
    QCoreApplication::instance()->installNativeEventFilter(this);
    watchNativeWindow();
}

OutsideEnd::~OutsideEnd()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
    // m_notifier is set only when the pipe was made and the handlers were installed, so only then
    // are they undone.
    if (m_notifier) {
        for (int i = 0; i < 3; ++i)
            ::sigaction(kSignals[i], &s_former[i], nullptr);
        delete m_notifier;
        ::close(s_pipe[0]);
        ::close(s_pipe[1]);
        s_pipe[0] = s_pipe[1] = -1;
    }
}

void OutsideEnd::watchNativeWindow()
{
    // The window's native id changes when Qt makes its native window anew; Qt's own destroying
    // of it is announced first, and is no loss.
    if (QWindow *handle = m_window->windowHandle()) {
        handle->installEventFilter(this);
        if (handle->handle())
            m_nativeWindow = handle->winId();
    } else {
        m_window->installEventFilter(this);
    }
}

bool OutsideEnd::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::WinIdChange) {
        m_window->removeEventFilter(this);
        watchNativeWindow();
    } else if (event->type() == QEvent::PlatformSurface && qobject_cast<QWindow *>(watched)) {
        auto *surface = static_cast<QPlatformSurfaceEvent *>(event);
        auto *handle = static_cast<QWindow *>(watched);
        if (surface->surfaceEventType() == QPlatformSurfaceEvent::SurfaceCreated)
            m_nativeWindow = handle->winId();
        else
            m_nativeWindow = 0;
    }
    return false;
}

bool OutsideEnd::nativeEventFilter(const QByteArray &eventType, void *message, long *)
{
    if (m_nativeWindow == 0 || eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The high bit of response_type marks an event that another client sent. Masking it lets a
    // sent destroy notice count as well.
    if ((event->response_type & 0x7f) == XCB_DESTROY_NOTIFY
        && reinterpret_cast<const xcb_destroy_notify_event_t *>(event)->window == m_nativeWindow) {
        m_nativeWindow = 0;
        end(true);
    }
    return false;
}

void OutsideEnd::signalled()
{
    char bytes[64];
    // Drains every byte, because several signals may arrive before the notifier fires; all of them
    // still lead to a single end.
    while (::read(s_pipe[0], bytes, sizeof(bytes)) > 0) {
    }
    end(false);
}

void OutsideEnd::end(bool windowGone)
{
    if (m_ending)
        return;
    m_ending = true;
    qCInfo(lcApp, windowGone ? "Fixwright: the window was destroyed from outside; ending"
                             : "Fixwright: told to end; ending");
    // A window that is gone cannot be hidden; one that is not goes now, not when the step ends.
    if (!windowGone)
        m_window->hide();
    // quit ends the event loop in runApplication, and requestStop then asks the background tasks
    // to stop.
    QCoreApplication::quit();
    platform::Tasks::requestStop();
}
