#include "framework/latesttextrelay.h"

#include <QMetaObject>
#include <QMutexLocker>

std::shared_ptr<LatestTextRelay> LatestTextRelay::create(QObject *context, std::function<void(const QString &)> show)
{
    return std::shared_ptr<LatestTextRelay>(new LatestTextRelay(context, std::move(show)));
}

LatestTextRelay::LatestTextRelay(QObject *context, std::function<void(const QString &)> show)
    : m_context(context), m_show(std::move(show))
{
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
    QObject *context = m_context.data();
    if (!context)
        return;
    const std::shared_ptr<LatestTextRelay> self = shared_from_this();
    QMetaObject::invokeMethod(context, [self] { self->deliver(); }, Qt::QueuedConnection);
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
