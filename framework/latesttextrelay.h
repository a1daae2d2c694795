#pragma once

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

namespace detail {
// The relay's own receiver on the context's thread. Workers post only to it, and it lives as
// long as the relay, so a post never reaches an object another thread may be deleting; it
// looks at the context on the context's own thread.
class TextRelayReceiver : public QObject
{
    Q_OBJECT
public:
    bool inDelivery = false;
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
    // `show` runs on `context`'s thread; nothing is shown once `context` is gone. Made on
    // `context`'s thread.
    static std::shared_ptr<LatestTextRelay> create(QObject *context, std::function<void(const QString &)> show);
    ~LatestTextRelay();

    // Any thread.
    void post(const QString &text);

private:
    LatestTextRelay(QObject *context, std::function<void(const QString &)> show);
    void deliver();

    // Read on the context's thread only.
    QPointer<QObject> m_context;
    std::function<void(const QString &)> m_show;
    detail::TextRelayReceiver *m_receiver;
    std::weak_ptr<LatestTextRelay> m_self;
    QMutex m_lock;
    QString m_text;
    bool m_pending = false;
};
