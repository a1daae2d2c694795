#include "framework/latesttextrelay.h"

#include <QMutexLocker>

std::shared_ptr<LatestTextRelay> LatestTextRelay::create(QObject *context, std::function<void(const QString &)> show)
{
    std::shared_ptr<LatestTextRelay> relay(new LatestTextRelay(std::move(show)));
    // A weak reference: the connection belongs to the relay's sender, so a strong one would keep
    // the relay alive for ever. A delivery that finds the relay gone shows nothing.
    const std::weak_ptr<LatestTextRelay> weak = relay;
    if (context) {
        QObject::connect(relay->m_sender.get(), &detail::TextRelaySender::posted, context,
                         [weak] {
                             if (const std::shared_ptr<LatestTextRelay> self = weak.lock())
                                 self->deliver();
                         },
                         Qt::QueuedConnection);
    }
    return relay;
}

LatestTextRelay::LatestTextRelay(std::function<void(const QString &)> show)
    : m_sender(new detail::TextRelaySender), m_show(std::move(show))
{
}

LatestTextRelay::~LatestTextRelay() = default;

void LatestTextRelay::post(const QString &text)
{
    {
        QMutexLocker lock(&m_lock);
        m_text = text;
        if (m_pending)
            return;
        m_pending = true;
    }
    emit m_sender->posted();
}

void LatestTextRelay::deliver()
{
    QString text;
    {
        QMutexLocker lock(&m_lock);
        text = m_text;
        m_pending = false;
    }
    if (m_show)
        m_show(text);
}
