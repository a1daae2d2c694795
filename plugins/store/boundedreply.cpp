#include "plugins/store/boundedreply.h"

#include <QNetworkReply>

BoundedReply::BoundedReply(QNetworkReply *reply, qint64 maxBytes, int totalMs)
    : QObject(reply)
    , m_reply(reply)
    , m_max(maxBytes)
{
    setObjectName(QStringLiteral("BoundedReply"));
    // Without a read buffer limit the transfer keeps reading into memory however fast the
    // server sends; with one it waits until this guard has taken the data.
    reply->setReadBufferSize(kChunk);
    // Qt hands the limit to the transfer's own thread only once the transfer has started. A
    // GET starts at once, but a request with a body (the catalogue's POST) starts later, so the
    // limit set now never reached it and the transfer read on without a bound. It is set again
    // as soon as the transfer is known to run: the request's body went out, or the answer came.
    const auto limitAgain = [this] { m_reply->setReadBufferSize(kChunk); };
    connect(reply, &QNetworkReply::uploadProgress, this, limitAgain);
    connect(reply, &QNetworkReply::metaDataChanged, this, limitAgain);
    connect(reply, &QNetworkReply::readyRead, this, [this, limitAgain] {
        if (!m_limitRenewed) {
            m_limitRenewed = true;
            limitAgain();
        }
    });
    connect(reply, &QNetworkReply::readyRead, this, &BoundedReply::readAvailable);
    // A declared length past the limit ends the transfer before its body is read.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
        bool ok = false;
        const qint64 declared =
            m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
        if (ok && declared > m_max && !m_overLimit) {
            m_overLimit = true;
            m_reply->abort();
        }
    });
    m_total.setSingleShot(true);
    connect(&m_total, &QTimer::timeout, this, [this] {
        m_timedOut = true;
        m_reply->abort();
    });
    connect(reply, &QNetworkReply::finished, &m_total, &QTimer::stop);
    m_total.start(totalMs);
}

BoundedReply *BoundedReply::of(QNetworkReply *reply)
{
    return reply ? reply->findChild<BoundedReply *>(QStringLiteral("BoundedReply"),
                                                    Qt::FindDirectChildrenOnly)
                 : nullptr;
}

void BoundedReply::readAvailable()
{
    if (m_overLimit)
        return;
    const QByteArray data = m_reply->read(qMin<qint64>(m_reply->bytesAvailable(), m_max - m_read + 1));
    m_read += data.size();
    if (m_read > m_max) {
        m_overLimit = true;
        m_body.clear();
        m_body.squeeze();
        m_reply->abort();
        return;
    }
    m_body.append(data);
}

bool BoundedReply::takeBody(QByteArray *body)
{
    readAvailable();
    if (m_overLimit || m_timedOut || m_reply->error() != QNetworkReply::NoError)
        return false;
    *body = m_body;
    m_body.clear();
    return true;
}
