#pragma once

#include <QObject>

#include <functional>

class QEvent;
class QWidget;

// Start-up work that the main window's first frame does not show waits until that frame is out,
// so the window appears as soon as it can.
class FirstPaint : public QObject
{
    Q_OBJECT
public:
    // A window that stays covered may not be painted for a long time; its work runs after this.
    static constexpr int kFallbackMs = 2000;

    // Runs work once on the GUI thread, right after window's first paint, or fallbackMs after this
    // call if the window has not been painted by then. Nothing runs if the window goes first.
    static void whenDone(QWidget *window, std::function<void()> work, int fallbackMs = kFallbackMs);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    FirstPaint(QWidget *window, std::function<void()> work);
    void run();

    std::function<void()> m_work;
    bool m_done = false;
    bool m_painted = false;
};

// Hidden top-level widgets (the settings dialog, the more menu) are polished when they are first
// shown rather than in the event loop's first pass, where their style sheets' pictures would
// hold up the first paint of the window shown.
void deferPolishOfHiddenWindows(const QWidget *shown);
