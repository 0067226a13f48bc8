#pragma once

#include <QByteArray>
#include <QString>

// Looks at the bytes of a client's requests before the HTTP parser does, and refuses what the
// dashboard never serves, so that no client can make the server hold a large request: a head
// longer than kMaxHead, a request line that is not "METHOD TARGET HTTP/1.x", and any body
// (Content-Length above 0, or Transfer-Encoding). One guard per connection.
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

private:
    Refusal judgeHead() const;

    QByteArray m_head; // the request head so far
};
