#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <atomic>

// A local HTTP server on 127.0.0.1 on a thread of its own, so a test may block (waiting for a
// process) while it serves. It records the request line of every request. A silent server reads
// requests and never answers; an endless one answers with a body that never ends, plain or
// chunked, written only while the socket's queue is short, so what it sent is what the client
// took (plus what the kernel buffers hold). Arrival times are on the monotonic clock of
// QElapsedTimer::msecsSinceReference(), so a test can measure from the moment a request came in.
class HttpServerThread : public QThread
{
public:
    enum Mode { Answer, Silent, Endless, EndlessChunked };

    explicit HttpServerThread(Mode mode)
        : m_mode(mode)
    {
        start();
        m_ready.acquire();
    }

    ~HttpServerThread() override
    {
        quit();
        wait();
    }

    quint16 port() const { return m_port; }
    QByteArray baseUrl() const { return "http://127.0.0.1:" + QByteArray::number(m_port); }

    QList<QByteArray> requestLines() const
    {
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }

    QList<qint64> arrivalTimes() const
    {
        QMutexLocker lock(&m_mutex);
        return m_arrivals;
    }

    // Body bytes an endless server wrote so far.
    qint64 sent() const { return m_sent.load(); }

protected:
    void run() override
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        m_port = server.serverPort();
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this, &server] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                auto buffer = QSharedPointer<QByteArray>::create();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    buffer->append(socket->readAll());
                    if (!buffer->contains("\r\n\r\n"))
                        return;
                    {
                        QMutexLocker lock(&m_mutex);
                        m_lines << buffer->left(buffer->indexOf("\r\n"));
                        QElapsedTimer now;
                        now.start();
                        m_arrivals << now.msecsSinceReference();
                    }
                    buffer->clear();
                    if (m_mode == Answer) {
                        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n"
                                      "Connection: close\r\n\r\nok");
                        socket->disconnectFromHost();
                    } else if (m_mode == Endless || m_mode == EndlessChunked) {
                        const bool chunked = m_mode == EndlessChunked;
                        socket->write(chunked ? "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                              : "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
                        const auto more = [this, socket, chunked] {
                            static const QByteArray data(64 * 1024, 'x');
                            if (socket->state() != QAbstractSocket::ConnectedState
                                || socket->bytesToWrite() >= data.size())
                                return;
                            socket->write(chunked ? "10000\r\n" + data + "\r\n" : data);
                            m_sent += data.size();
                        };
                        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
                        more();
                    }
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        m_ready.release();
        exec();
    }

private:
    const Mode m_mode;
    quint16 m_port = 0;
    QSemaphore m_ready;
    mutable QMutex m_mutex;
    QList<QByteArray> m_lines;
    QList<qint64> m_arrivals;
    std::atomic<qint64> m_sent{0};
};
