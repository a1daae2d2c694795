#pragma once

#include <QThread>

// Longest time the install-count request may take, connection and transfer included.
constexpr int kInstallCountTimeLimitMs = 10000;
// The reply is read through a buffer of this size and dropped; past kInstallCountMaxReply bytes
// the request ends.
constexpr qint64 kInstallCountReadChunk = 16 * 1024;
constexpr qint64 kInstallCountMaxReply = 64 * 1024;

// Once per user: creates the "uuid" value under HKCU\Software\Kestrune\FixwrightTool, stores it,
// then sends one GET to the maker's server with it. Runs on the calling thread with a local event
// loop, which ends when the reply finishes, after timeLimitMs, or when the thread is asked to quit.
void reportInstall(int timeLimitMs = kInstallCountTimeLimitMs);

// Runs reportInstall on a thread of its own, outside the task pool that is joined at exit, so a
// silent server never holds up the program's end. Destroying it stops the request and joins.
class InstallCountThread : public QThread
{
    Q_OBJECT
public:
    explicit InstallCountThread(QObject *parent = nullptr, int timeLimitMs = kInstallCountTimeLimitMs);
    ~InstallCountThread() override;

protected:
    void run() override;

private:
    const int m_timeLimitMs;
};
