#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Looks at the bytes of a client's requests before the HTTP parser does, and refuses what the
// dashboard never serves, so that no client can make the server hold a large request or get an
// answer the parser makes up: a head longer than kMaxHead, a request line that is not
// "METHOD TARGET HTTP/1.x", a header line that is not "Name: value", any body (Content-Length
// above 0, or Transfer-Encoding), any protocol upgrade (WebSocket) and a second Host header. Empty lines before a
// request line are passed over, as HTTP asks. One guard per connection; it also remembers, for
// each head it let pass in order, whether the client wants the connection closed after its
// answer (HTTP/1.0 without keep-alive, or "Connection: close").
class RequestGuard
{
public:
    static constexpr int kMaxHead = 8192;

    struct Refusal
    {
        int status = 0; // 0: let it pass
        QString why;
    };

    // The next bytes the client sent.
    Refusal feed(const QByteArray &bytes);

    // Whether part of a head has arrived and its end has not.
    bool inHead() const { return !m_head.isEmpty(); }
    // How many heads it let pass so far.
    int headsPassed() const { return m_passed; }
    // For the oldest head let pass and not yet answered: whether to close after its answer.
    bool takeCloseAfter();

    // The size of the head at the start of `bytes` up to and with its empty line (lines end in
    // CRLF or a bare LF), or -1 when its end has not arrived.
    static qsizetype endOfHead(const QByteArray &bytes);

private:
    Refusal judgeHead(const QByteArray &head);

    QByteArray m_head; // the request head so far
    QList<bool> m_closeAfter;
    int m_passed = 0;
};
