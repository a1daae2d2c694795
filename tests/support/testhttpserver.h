#pragma once

// A local HTTP server on 127.0.0.1 for tests, in the test's own thread: it reads each request
// (headers and the body of its Content-Length) and hands it to the subclass, which answers it
// on the socket, or later, or never.

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

class TestHttpServer : public QObject
{
public:
    struct Request
    {
        QByteArray method;
        QByteArray path;
        QList<QPair<QByteArray, QByteArray>> headers;   // names in lower case, in wire order
        QByteArray body;

        // The first header of this (lower-case) name; empty when there is none.
        QByteArray header(const QByteArray &name) const
        {
            for (const auto &h : headers) {
                if (h.first == name)
                    return h.second;
            }
            return QByteArray();
        }
    };

    explicit TestHttpServer(QObject *parent = nullptr) : QObject(parent)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                ++m_connections;
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
                connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                    m_buffers.remove(socket);
                    socket->deleteLater();
                });
            }
        });
    }

    // Sockets still open (a silent server's) go with the server, and must not call back then.
    ~TestHttpServer() override
    {
        for (QTcpSocket *socket : m_server.findChildren<QTcpSocket *>())
            socket->disconnect(this);
    }

    quint16 port() const { return m_server.serverPort(); }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }
    // Connections accepted so far.
    int connections() const { return m_connections; }

protected:
    // A whole request arrived on `socket`.
    virtual void received(QTcpSocket *socket, const Request &request) = 0;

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
        received(socket, request);
    }

    QTcpServer m_server;
    int m_connections = 0;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};
