#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>

class QNetworkReply;

// Reads a reply's body as it arrives and ends the transfer once the body passes `maxBytes` or
// the transfer has run `totalMs` in all. The silence limit of the request alone lets a server
// that streams without end, sends a huge body or trickles a byte now and then hold the store
// page and fill the memory; past either limit the reply ends as an aborted one.
//
// A child of the reply: made right after the request is sent, gone with the reply.
class BoundedReply : public QObject
{
    Q_OBJECT
public:
    BoundedReply(QNetworkReply *reply, qint64 maxBytes, int totalMs);

    // The guard of `reply`, or null.
    static BoundedReply *of(QNetworkReply *reply);

    // Once the reply finished: its whole body, when it came without error and within both
    // limits.
    bool takeBody(QByteArray *body);

    // Bytes taken from the reply so far.
    qint64 bytesRead() const { return m_read; }
    bool overLimit() const { return m_overLimit; }
    bool timedOut() const { return m_timedOut; }

    // What the transfer buffers at once: the reply reads no further ahead than this.
    static const qint64 kChunk = 64 * 1024;

private:
    void readAvailable();

    QNetworkReply *m_reply;
    qint64 m_max;
    qint64 m_read = 0;
    QByteArray m_body;
    QTimer m_total;
    bool m_overLimit = false;
    bool m_limitRenewed = false;
    bool m_timedOut = false;
};
