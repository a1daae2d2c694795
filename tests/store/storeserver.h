#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

// A picture as the server sends it: PNG bytes.
inline QByteArray pngData(const QImage &image)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

// The maker's server for the store tests, on 127.0.0.1 in the test's own thread: answers each
// path with a set status and body (404 for unknown paths), or holds the request without an
// answer, and records every request it read.
class StoreServer : public QObject
{
public:
    struct Request {
        QByteArray method;
        QByteArray path;
        QList<QPair<QByteArray, QByteArray>> headers;   // names in lower case, in wire order
        QByteArray body;

        QByteArray header(const QByteArray &name) const
        {
            for (const auto &h : headers) {
                if (h.first == name)
                    return h.second;
            }
            return QByteArray();
        }
    };

    StoreServer()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
                connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                    m_buffers.remove(socket);
                    socket->deleteLater();
                });
            }
        });
    }

    QByteArray baseUrl() const { return "http://127.0.0.1:" + QByteArray::number(m_server.serverPort()); }

    void answer(const QByteArray &path, int status, const QByteArray &body)
    {
        m_routes.insert(path, qMakePair(status, body));
        m_held.removeAll(path);
    }
    void hold(const QByteArray &path) { m_held.append(path); }
    // Answers the held requests of this path with its answer.
    void release(const QByteArray &path, int status, const QByteArray &body)
    {
        answer(path, status, body);
        const auto pending = m_pending;
        m_pending.clear();
        for (const auto &p : pending) {
            if (p.first != path)
                m_pending.append(p);
            else if (p.second)
                respond(p.second, path);
        }
    }

    QList<Request> requests() const { return m_requests; }
    QList<Request> requests(const QByteArray &path) const
    {
        QList<Request> out;
        for (const Request &r : m_requests) {
            if (r.path == path)
                out.append(r);
        }
        return out;
    }
    void clearRequests() { m_requests.clear(); }

private:
    void read(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer.append(socket->readAll());
        const int end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        Request request;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.path = first.value(1);
        int length = 0;
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines[i].indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = lines[i].left(colon).trimmed().toLower();
            const QByteArray value = lines[i].mid(colon + 1).trimmed();
            request.headers.append(qMakePair(name, value));
            if (name == "content-length")
                length = value.toInt();
        }
        if (buffer.size() < end + 4 + length)
            return;   // the body is still coming
        request.body = buffer.mid(end + 4, length);
        m_buffers.remove(socket);
        m_requests.append(request);
        if (m_held.contains(request.path)) {
            m_pending.append(qMakePair(request.path, QPointer<QTcpSocket>(socket)));
            return;
        }
        respond(socket, request.path);
    }

    void respond(QTcpSocket *socket, const QByteArray &path)
    {
        const auto route = m_routes.value(path, qMakePair(404, QByteArray("not found")));
        socket->write("HTTP/1.1 " + QByteArray::number(route.first) + " X\r\nContent-Length: "
                      + QByteArray::number(route.second.size()) + "\r\nConnection: close\r\n\r\n"
                      + route.second);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QMap<QByteArray, QPair<int, QByteArray>> m_routes;
    QList<QByteArray> m_held;
    QList<QPair<QByteArray, QPointer<QTcpSocket>>> m_pending;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<Request> m_requests;
};
