#include "firstpaint.h"

#include "shell/startupmarks.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

FirstPaint::FirstPaint(QWidget *window, std::function<void()> work)
    : QObject(window)
    , m_work(std::move(work))
{
}

void FirstPaint::whenDone(QWidget *window, std::function<void()> work, int fallbackMs)
{
    // A child of the window: it goes with the window, and the work with it.
    auto *watcher = new FirstPaint(window, std::move(work));
    window->installEventFilter(watcher);
    QTimer::singleShot(fallbackMs, watcher, [watcher] { watcher->run(); });
}

bool FirstPaint::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Paint && watched == parent() && !m_painted) {
        m_painted = true;
        watched->removeEventFilter(this);
        // Queued: the window's children are painted and the frame is flushed first.
        QMetaObject::invokeMethod(
            this,
            [this] {
                startupmarks::windowShown();
                run();
            },
            Qt::QueuedConnection);
    }
    return false;
}

void FirstPaint::run()
{
    if (!m_done) {
        m_done = true;
        m_work();
    }
    // When the fallback ran the work before the first frame, the start-up mark still waits for
    // that frame: a loaded machine may paint late, and the mark must say when it did.
    if (!m_painted && startupmarks::enabled())
        return;
    parent()->removeEventFilter(this);
    deleteLater();
}

void deferPolishOfHiddenWindows(const QWidget *shown)
{
    // Every new widget has a polish request posted; a widget polishes itself and its children
    // anyway when it is shown.
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (window == shown || window->isVisible())
            continue;
        QCoreApplication::removePostedEvents(window, QEvent::PolishRequest);
        const QList<QWidget *> children = window->findChildren<QWidget *>();
        for (QWidget *child : children)
            QCoreApplication::removePostedEvents(child, QEvent::PolishRequest);
    }
}
