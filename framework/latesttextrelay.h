#pragma once

#include <QMutex>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace detail {
// The relay's own sender: a worker emits its signal, which reaches the context queued. It lives
// as long as the relay, so it exists at every post; the context may go at any time, and Qt then
// drops the connection and the calls queued for it.
class TextRelaySender : public QObject
{
    Q_OBJECT
signals:
    void posted();
};
} // namespace detail

// Hands progress texts from a worker to the GUI thread without making the worker wait for each
// one. Only the latest text is kept and at most one delivery is queued at a time: a run that
// reports thousands of texts a second (a profile move, one per copied file) costs the GUI thread
// one update per event-loop turn, and memory stays flat. Deliveries keep their place among other
// queued calls to the same thread, so a text never shows after what the run posted later.
class LatestTextRelay
{
public:
    // `show` runs on `context`'s thread; nothing is shown once `context` is gone.
    static std::shared_ptr<LatestTextRelay> create(QObject *context, std::function<void(const QString &)> show);
    ~LatestTextRelay();

    // Any thread.
    void post(const QString &text);

private:
    explicit LatestTextRelay(std::function<void(const QString &)> show);
    void deliver();

    // Never the context itself: a worker must not touch an object another thread may delete.
    std::unique_ptr<detail::TextRelaySender> m_sender;
    std::function<void(const QString &)> m_show;
    QMutex m_lock;
    QString m_text;
    bool m_pending = false;
};
