#include "framework/latesttextrelay.h"

#include <QMetaObject>
#include <QMutexLocker>
#include <QThread>

std::shared_ptr<LatestTextRelay> LatestTextRelay::create(QObject *context, std::function<void(const QString &)> show)
{
    std::shared_ptr<LatestTextRelay> relay(new LatestTextRelay(context, std::move(show)));
    relay->m_self = relay;
    return relay;
}

LatestTextRelay::LatestTextRelay(QObject *context, std::function<void(const QString &)> show)
    : m_context(context), m_show(std::move(show)), m_receiver(new detail::TextRelayReceiver)
{
    if (context)
        m_receiver->moveToThread(context->thread());
}

LatestTextRelay::~LatestTextRelay()
{
    // The receiver goes on its own thread, after the deliveries already queued for it (which
    // find the relay gone). Right away when this is its thread and it is not delivering.
    if (QThread::currentThread() == m_receiver->thread() && !m_receiver->inDelivery)
        delete m_receiver;
    else
        m_receiver->deleteLater();
}

void LatestTextRelay::post(const QString &text)
{
    {
        QMutexLocker lock(&m_lock);
        m_text = text;
        if (m_pending)
            return;
        m_pending = true;
    }
    // A weak reference: a delivery that finds the relay gone shows nothing. The receiver is
    // alive here, since the caller holds the relay.
    const std::weak_ptr<LatestTextRelay> weak = m_self;
    detail::TextRelayReceiver *receiver = m_receiver;
    QMetaObject::invokeMethod(
        receiver,
        [weak, receiver] {
            receiver->inDelivery = true;
            if (const std::shared_ptr<LatestTextRelay> self = weak.lock())
                self->deliver();
            receiver->inDelivery = false;
        },
        Qt::QueuedConnection);
}

void LatestTextRelay::deliver()
{
    QString text;
    {
        QMutexLocker lock(&m_lock);
        text = m_text;
        m_pending = false;
    }
    if (m_context && m_show)
        m_show(text);
}
