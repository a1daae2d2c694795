#pragma once

// A local HTTP server for the upload tests: answers "200 ok" unless told to stay silent, and
// keeps the requests.

#include "tests/support/testhttpserver.h"

class HttpSink : public TestHttpServer
{
public:
    explicit HttpSink(bool silent = false, QObject *parent = nullptr) : TestHttpServer(parent), m_silent(silent) {}

    const QList<Request> &requests() const { return m_requests; }

protected:
    void received(QTcpSocket *s, const Request &r) override
    {
        m_requests << r;
        if (!m_silent) {
            s->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
            s->disconnectFromHost();
        }
    }

private:
    bool m_silent;
    QList<Request> m_requests;
};
