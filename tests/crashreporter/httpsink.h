#pragma once

// Local HTTP servers for the upload tests. HttpSink keeps the requests and answers each in one
// of the ways a server can: "200 ok", "500", never, a reply that never ends (a byte every 50 ms
// for at most 20 s), a reply of 8 MiB, or a reset connection; beforeAnswer runs while it holds a
// whole request. CountingSink takes bodies of any size, keeping only their first and last bytes.
// EndlessReplySink answers "200" and then data as fast as loopback takes it, from a thread of its
// own.

#include "tests/support/testhttpserver.h"

#include <QTimer>

#include <atomic>
#include <functional>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

class HttpSink : public TestHttpServer
{
public:
    enum Mode { Answer, Silent, Trickle, Flood, ServerError, Reset };

    explicit HttpSink(Mode mode = Answer, QObject *parent = nullptr) : TestHttpServer(parent), m_mode(mode) {}

    const QList<Request> &requests() const { return m_requests; }
    std::function<void()> beforeAnswer;

protected:
    void received(QTcpSocket *s, const Request &r) override
    {
        m_requests << r;
        if (beforeAnswer)
            beforeAnswer();
        switch (m_mode) {
        case Answer:
            s->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
            s->disconnectFromHost();
            break;
        case Silent:
            break;
        case ServerError:
            s->write("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 5\r\nConnection: close\r\n\r\nerror");
            s->disconnectFromHost();
            break;
        case Reset: {
            // No lingering: the peer gets a reset, not an orderly close.
            const linger hard{1, 0};
            ::setsockopt(int(s->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            s->abort();
            break;
        }
        case Trickle: {
            // No length, and a body that never ends while the sink lives: only the client's
            // own time limit ends the request.
            s->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n");
            auto *timer = new QTimer(s);
            QObject::connect(timer, &QTimer::timeout, s, [s] { s->write("."); });
            timer->start(50);
            break;
        }
        case Flood: {
            const QByteArray body(8 << 20, 'x');
            s->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size())
                     + "\r\nConnection: close\r\n\r\n");
            s->write(body);
            s->disconnectFromHost();
            break;
        }
        }
    }

private:
    Mode m_mode;
    QList<Request> m_requests;
};

class CountingSink : public QObject
{
public:
    struct Upload
    {
        QByteArray headers;   // the request line and headers
        qint64 length = -1;   // Content-Length
        qint64 received = 0;  // body bytes that arrived
        QByteArray first;     // the body's first bytes
        QByteArray last;      // and its last ones
    };
    static constexpr int kKeep = 64 * 1024;

    explicit CountingSink(QObject *parent = nullptr) : QObject(parent)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                m_uploads.append(Upload());
                const int index = m_uploads.size() - 1;
                connect(socket, &QTcpSocket::readyRead, this, [this, socket, index] { read(socket, m_uploads[index]); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    const QList<Upload> &uploads() const { return m_uploads; }

private:
    void read(QTcpSocket *socket, Upload &u)
    {
        char *buffer = m_buffer.data();
        for (;;) {
            const qint64 n = socket->read(buffer, m_buffer.size());
            if (n <= 0)
                return;
            qint64 at = 0;
            if (u.length < 0) {
                u.headers.append(buffer, int(n));
                const int end = u.headers.indexOf("\r\n\r\n");
                if (end < 0)
                    continue;
                at = n - (u.headers.size() - (end + 4));
                u.headers.truncate(end + 4);
                for (const QByteArray &line : u.headers.split('\n')) {
                    if (line.toLower().startsWith("content-length:"))
                        u.length = line.mid(15).trimmed().toLongLong();
                }
                if (u.length < 0)
                    u.length = 0;
            }
            const qint64 chunk = n - at;
            if (u.first.size() < kKeep)
                u.first.append(buffer + at, int(qMin<qint64>(chunk, kKeep - u.first.size())));
            u.last.append(buffer + at, int(chunk));
            if (u.last.size() > kKeep)
                u.last.remove(0, u.last.size() - kKeep);
            u.received += chunk;
            if (u.received >= u.length) {
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
                socket->disconnectFromHost();
                return;
            }
        }
    }

    QTcpServer m_server;
    QList<Upload> m_uploads;
    QByteArray m_buffer = QByteArray(1 << 20, Qt::Uninitialized);
};

// Takes whole requests and answers "200 ok", but holds the first one: after its headers it reads
// nothing more of it (the socket buffers fill and the sender waits) until a second request has
// arrived whole, or 60 s passed. So two uploads overlap for certain.
class HoldingSink : public QObject
{
public:
    struct Upload
    {
        QByteArray contentType;
        qint64 length = -1;  // Content-Length
        QByteArray body;
        bool whole = false;  // the body arrived to its length
    };

    explicit HoldingSink(QObject *parent = nullptr) : QObject(parent)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                const int index = m_uploads.size();
                m_uploads.append(Upload());
                m_buffers.append(QByteArray());
                m_sockets.append(socket);
                if (index == 0) {
                    socket->setReadBufferSize(64 * 1024);
                    QTimer::singleShot(60000, this, [this] { release(); });
                }
                connect(socket, &QTcpSocket::readyRead, this, [this, index] { read(index); });
            }
        });
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    const QList<Upload> &uploads() const { return m_uploads; }

private:
    void release()
    {
        if (!m_held)
            return;
        m_held = false;
        m_sockets.first()->setReadBufferSize(0);
        read(0);
    }

    void read(int index)
    {
        QTcpSocket *socket = m_sockets[index];
        Upload &u = m_uploads[index];
        QByteArray &buffer = m_buffers[index];
        if (u.length >= 0 && index == 0 && m_held)
            return;
        buffer += socket->readAll();
        if (u.length < 0) {
            const int end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            for (const QByteArray &line : buffer.left(end).split('\n')) {
                const int colon = line.indexOf(':');
                const QByteArray name = line.left(colon).trimmed().toLower();
                if (name == "content-length")
                    u.length = line.mid(colon + 1).trimmed().toLongLong();
                else if (name == "content-type")
                    u.contentType = line.mid(colon + 1).trimmed();
            }
            if (u.length < 0)
                u.length = 0;
            buffer.remove(0, end + 4);
            if (index == 0 && m_held)
                return;
        }
        u.body += buffer;
        buffer.clear();
        if (!u.whole && u.body.size() >= u.length) {
            u.whole = u.body.size() == u.length;
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
            socket->disconnectFromHost();
            if (index == 1)
                release();
        }
    }

    QTcpServer m_server;
    QList<Upload> m_uploads;
    QList<QByteArray> m_buffers;
    QList<QTcpSocket *> m_sockets;
    bool m_held = true;
};

// Takes one request whole, answers "200 OK" without a length and then sends data without end, as
// fast as the socket takes it, until the client goes away or `limit` bytes went out. Its own
// thread, so the client's pace alone decides how much piles up.
class EndlessReplySink
{
public:
    explicit EndlessReplySink(qint64 limit) : m_limit(limit)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(m_listener, 4) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~EndlessReplySink()
    {
        m_stop = true;
        ::shutdown(m_listener, SHUT_RDWR);
        // The connection stays open until the thread is joined: its descriptor is not reused.
        int client = m_client;
        if (client >= 0)
            ::shutdown(client, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        client = m_client;
        if (client >= 0)
            ::close(client);
        ::close(m_listener);
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    bool tookRequest() const { return m_tookRequest; }
    qint64 sent() const { return m_sent; }

private:
    void serve()
    {
        const int s = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (s < 0)
            return;
        m_client = s;
        QByteArray in;
        char buffer[65536];
        qint64 length = -1;
        int headerEnd = -1;
        while (headerEnd < 0 || in.size() - headerEnd < length) {
            const ssize_t n = ::recv(s, buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            in.append(buffer, int(n));
            if (headerEnd < 0 && (headerEnd = in.indexOf("\r\n\r\n")) >= 0) {
                headerEnd += 4;
                for (const QByteArray &line : in.left(headerEnd).split('\n')) {
                    if (line.toLower().startsWith("content-length:"))
                        length = line.mid(15).trimmed().toLongLong();
                }
                if (length < 0)
                    length = 0;
            }
        }
        m_tookRequest = true;
        const QByteArray head("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n");
        const QByteArray out(64 * 1024, 'x');
        if (::send(s, head.constData(), size_t(head.size()), MSG_NOSIGNAL) != head.size())
            return;
        while (m_sent < m_limit && !m_stop) {
            const ssize_t n = ::send(s, out.constData(), size_t(out.size()), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            m_sent += n;
        }
    }

    const qint64 m_limit;
    int m_listener = -1;
    quint16 m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_tookRequest{false};
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_client{-1};
    std::atomic<qint64> m_sent{0};
};
