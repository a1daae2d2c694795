#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

class QSocketNotifier;
class QWidget;

// Ends the program when it is told to from outside the window: SIGTERM, SIGINT or SIGHUP (a
// logout, a service manager, Ctrl+C), or the main window's native window destroyed by another
// client (a window manager or a tool closing it without asking). Nobody is left to answer a
// question, so the program ends as a close does, once the work under way has finished its
// current step: background work is asked to stop (platform::Tasks::requestStop), the window
// goes and the event loop ends; the exit then waits for the step, as it waits for any data task.
//
// Signals reach the GUI thread through a pipe that the handler writes one byte to (the only
// thing it does); a QSocketNotifier reads it. One object per process, made after the
// application object; it puts the former signal handlers back when it goes.
class OutsideEnd : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    explicit OutsideEnd(QWidget *window, QObject *parent = nullptr);
    ~OutsideEnd() override;

    // Whether an end from outside has begun.
    bool isEnding() const { return m_ending; }

    bool nativeEventFilter(const QByteArray &eventType, void *message, long *result) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void signalled();
    void end(bool windowGone);
    void watchNativeWindow();

    QWidget *m_window;
    QSocketNotifier *m_notifier = nullptr;
    unsigned long m_nativeWindow = 0;   // the X11 window id of m_window; 0 while it has none
    bool m_ending = false;
};
