#pragma once

// The tests' one HTTP client: a request as bytes, exactly as written, on a fresh connection to a
// local server, and what came back. Raw on purpose: the tests send what no well-behaved client
// library would (bare line feeds, two Host headers, a body where none belongs).

#include <QByteArray>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTest>

namespace rawhttp {

struct Reply
{
    int status = 0;     // 0: no answer
    QByteArray head;    // the status line and the headers, without the blank line
    QByteArray body;    // chunks joined
    QByteArray raw;     // every byte received
};

enum class Until { Head, Body };

namespace detail {

inline QByteArray unchunked(const QByteArray &body)
{
    QByteArray joined;
    for (qsizetype at = 0;;) {
        const qsizetype end = body.indexOf("\r\n", at);
        bool ok = false;
        const qsizetype size = body.mid(at, end - at).toLongLong(&ok, 16);
        if (end < 0 || !ok || size == 0)
            return joined;
        joined += body.mid(end + 2, size);
        at = end + 2 + size + 2;
    }
}

} // namespace detail

// Waits for the head (`Until::Head`: a stream's answer never ends) or the whole answer: its
// Content-Length, its last chunk, or the server closing; at most `timeoutMs`.
inline Reply exchange(quint16 port, const QByteArray &request, Until until = Until::Body, int timeoutMs = 5000)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(3000))
        return {};
    socket.write(request);
    Reply reply;
    const auto whole = [&] {
        reply.raw += socket.readAll();
        const qsizetype end = reply.raw.indexOf("\r\n\r\n");
        if (end < 0 || socket.state() != QAbstractSocket::ConnectedState)
            return socket.state() != QAbstractSocket::ConnectedState;
        if (until == Until::Head)
            return true;
        const QByteArray head = reply.raw.left(end).toLower();
        if (head.contains("transfer-encoding: chunked"))
            return reply.raw.endsWith("\r\n0\r\n\r\n") || reply.raw.mid(end + 4).startsWith("0\r\n\r\n");
        const qsizetype at = head.indexOf("content-length:");
        const int length = at < 0 ? 0 : head.mid(at + 15, head.indexOf("\r\n", at) - at - 15).trimmed().toInt();
        return reply.raw.size() >= end + 4 + length;
    };
    (void)QTest::qWaitFor(whole, timeoutMs);
    reply.raw += socket.readAll();
    const qsizetype end = reply.raw.indexOf("\r\n\r\n");
    reply.status = reply.raw.startsWith("HTTP/1.1 ") ? reply.raw.mid(9, 3).toInt() : 0;
    reply.head = end < 0 ? reply.raw : reply.raw.left(end);
    reply.body = end < 0 ? QByteArray() : reply.raw.mid(end + 4);
    if (reply.head.toLower().contains("transfer-encoding: chunked"))
        reply.body = detail::unchunked(reply.body);
    return reply;
}

// A GET of one target with these extra header lines (each ending in CRLF).
inline Reply get(quint16 port, const QByteArray &target, const QByteArray &headers = {}, Until until = Until::Body)
{
    return exchange(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n", until);
}

} // namespace rawhttp
