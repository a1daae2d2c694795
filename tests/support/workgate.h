#pragma once

// Test items' companions: a journal of what they did and a gate they may wait at.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutex>
#include <QSemaphore>
#include <QStringList>
#include <QThread>

// What the items did, in order, from whatever thread.
class TestJournal
{
public:
    void add(const QString &line)
    {
        QMutexLocker lock(&m_lock);
        m_lines << line;
    }
    QStringList lines() const
    {
        QMutexLocker lock(&m_lock);
        return m_lines;
    }
    void clear()
    {
        QMutexLocker lock(&m_lock);
        m_lines.clear();
    }

private:
    mutable QMutex m_lock;
    QStringList m_lines;
};

// A gate that an item may wait at: the test sees it arrive and lets it go on. A gate that goes
// away (left behind by a failed test) opens, so that no worker stays blocked on a dead object.
struct TestGate
{
    QSemaphore arrived;
    QSemaphore pass;
    ~TestGate() { open(); }
    void open() { pass.release(100); }

    // Waits for an item to arrive, keeping the GUI thread's event loop turning (the run waits
    // on blocking-queued signals).
    bool waitArrived(int ms = 10000)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) {
            if (arrived.tryAcquire())
                return true;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(2);
        }
        return false;
    }
};
