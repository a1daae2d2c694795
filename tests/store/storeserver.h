#pragma once

#include "tests/support/testhttpserver.h"

#include <QBuffer>
#include <QImage>
#include <QMap>
#include <QPointer>

// A picture as the server sends it: PNG bytes.
inline QByteArray pngData(const QImage &image)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

// The maker's server for the store tests: answers each path with a set status and body (404 for
// unknown paths), or holds the request without an answer, and records every request it read.
class StoreServer : public TestHttpServer
{
public:
    QByteArray baseUrl() const { return "http://127.0.0.1:" + QByteArray::number(port()); }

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

protected:
    void received(QTcpSocket *socket, const Request &request) override
    {
        m_requests.append(request);
        if (m_held.contains(request.path)) {
            m_pending.append(qMakePair(request.path, QPointer<QTcpSocket>(socket)));
            return;
        }
        respond(socket, request.path);
    }

private:
    void respond(QTcpSocket *socket, const QByteArray &path)
    {
        const auto route = m_routes.value(path, qMakePair(404, QByteArray("not found")));
        socket->write("HTTP/1.1 " + QByteArray::number(route.first) + " X\r\nContent-Length: "
                      + QByteArray::number(route.second.size()) + "\r\nConnection: close\r\n\r\n"
                      + route.second);
        socket->disconnectFromHost();
    }

    QMap<QByteArray, QPair<int, QByteArray>> m_routes;
    QList<QByteArray> m_held;
    QList<QPair<QByteArray, QPointer<QTcpSocket>>> m_pending;
    QList<Request> m_requests;
};
