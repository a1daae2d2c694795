#pragma once

// A local HTTP server for the upload tests: keeps the requests and answers each in one of the
// ways a server can: "200 ok", never, a reply that never ends (a byte every 50 ms for at most
// 20 s), or a reply of 8 MiB.

#include "tests/support/testhttpserver.h"

#include <QTimer>

class HttpSink : public TestHttpServer
{
public:
    enum Mode { Answer, Silent, Trickle, Flood };

    explicit HttpSink(Mode mode = Answer, QObject *parent = nullptr) : TestHttpServer(parent), m_mode(mode) {}

    const QList<Request> &requests() const { return m_requests; }

protected:
    void received(QTcpSocket *s, const Request &r) override
    {
        m_requests << r;
        switch (m_mode) {
        case Answer:
            s->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
            s->disconnectFromHost();
            break;
        case Silent:
            break;
        case Trickle: {
            // No length: the body lasts until the connection closes.
            s->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n");
            auto *timer = new QTimer(s);
            QObject::connect(timer, &QTimer::timeout, s, [s, timer, ticks = 0]() mutable {
                s->write(".");
                if (++ticks == 400) {
                    timer->stop();
                    s->disconnectFromHost();
                }
            });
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
