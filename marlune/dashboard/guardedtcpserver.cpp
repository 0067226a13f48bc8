/*
 * Keeps a record for each accepted socket and judges its bytes before the HTTP parser reads them.
 * incomingConnection() makes room if needed, starts the deadline and connects its read handler
 * before handing the socket on. A whole head stops the deadline, and answeredAll() starts it
 * again. Eviction reads the same records and takes a running deadline to mean that the client is
 * waiting.
 */
#include "guardedtcpserver.h"

#include "dashboard/dashboardapi.h"

#include <QTcpSocket>
#include <QTimer>

#include <sys/resource.h>

namespace {

// Written by hand because a refused client's request never reaches the HTTP server. A 503 begins
// "HTTP/1.1 503 Service Unavailable" and adds "Retry-After: 5"; a status missing from the table
// gets the word "Refused".
QByteArray plainAnswer(const HttpAnswer &answer)
{
    static const QMap<int, QByteArray> reasons{{400, "Bad Request"},
                                               {413, "Payload Too Large"},
                                               {414, "URI Too Long"},
                                               {431, "Request Header Fields Too Large"},
                                               {503, "Service Unavailable"}};
    return "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + reasons.value(answer.status, "Refused")
           + "\r\nContent-Type: " + answer.contentType + "\r\nContent-Length: " + QByteArray::number(answer.body.size())
           + (answer.status == 503 ? "\r\nRetry-After: 5" : "") + "\r\nConnection: close\r\n\r\n" + answer.body;
}

} // namespace

GuardedTcpServer::GuardedTcpServer(int maxConnections, QObject *parent)
    : QTcpServer(parent)
    , m_maxConnections(maxConnections)
{
}

// With a soft limit of 1024 and a hard one of 4096 the result is 4096 - 128 = 3968. At 100
// descriptors it is the floor of 16, at 65536 the ceiling of 20000.
int GuardedTcpServer::connectionLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 512;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = std::min<rlim_t>(limit.rlim_max, 65536);
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    // Each connection takes one descriptor; the rest is for the database, files and Qt.
    return int(std::clamp<rlim_t>(limit.rlim_cur > 128 ? limit.rlim_cur - 128 : 16, 16, 20000));
}

void GuardedTcpServer::incomingConnection(qintptr descriptor)
{
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    // The new socket is not in m_guards yet: with a bound of 2 and two guarded connections, one of
    // them must go first.
    if (connectionCount() >= m_maxConnections && !evictLongestWaiting()) {
        socket->write(plainAnswer(HttpAnswer::error(503, QStringLiteral("too many connections"))));
        socket->disconnectFromHost();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // A client may never finish the close, so the socket is aborted after a second. It is also
        // the timer's context: deleted earlier, it cancels the call.
        QTimer::singleShot(1000, socket, &QTcpSocket::abort);
        return;
    }
    // Shared with the read handler, so the record outlives its removal from m_guards on eviction.
    auto connection = std::make_shared<Connection>();
    connection->deadline = new QTimer(socket);
    connection->deadline->setSingleShot(true);
    connect(connection->deadline, &QTimer::timeout, socket, &QTcpSocket::abort);
    connection->deadline->start(kHeadSeconds * 1000);
    connection->waiting.start();
    m_guards.insert(socket, connection);
    connect(socket, &QObject::destroyed, this, [this, socket] { m_guards.remove(socket); });
    // Connected before the HTTP server connects its own: this runs first.
    connect(socket, &QTcpSocket::readyRead, socket, [socket, connection] {
        if (connection->refused) {
            socket->readAll();
            return;
        }
        const int before = connection->guard.headsPassed();
        const RequestGuard::Refusal refusal = connection->guard.feed(socket->peek(socket->bytesAvailable()));
        if (refusal.status != 0) {
            connection->refused = true;
            socket->readAll(); // the parser sees none of it
            socket->write(plainAnswer(HttpAnswer::error(refusal.status, refusal.why)));
            socket->disconnectFromHost();
            return;
        }
        if (connection->streaming)
            return;
        if (connection->guard.headsPassed() > before)
            connection->deadline->stop(); // a question to answer: no deadline while it is
        else if (connection->guard.inHead() && !connection->deadline->isActive())
            connection->deadline->start(kHeadSeconds * 1000); // a head has begun: it must end in time
    });
    addPendingConnection(socket);
}

// Takes the flag off the guard's queue, so it must be called once per answer, in request order: a
// second call would return the next request's flag. An unknown socket gives false.
bool GuardedTcpServer::closeAfterAnswer(QTcpSocket *socket)
{
    const auto found = m_guards.constFind(socket);
    return found != m_guards.constEnd() && (*found)->guard.takeCloseAfter();
}

// If the next head has already begun, it gets the shorter head time instead of the idle time.
void GuardedTcpServer::answeredAll(QTcpSocket *socket)
{
    const auto found = m_guards.constFind(socket);
    if (found == m_guards.constEnd() || (*found)->streaming)
        return;
    (*found)->deadline->start(((*found)->guard.inHead() ? kHeadSeconds : kIdleSeconds) * 1000);
    (*found)->waiting.start();
}

bool GuardedTcpServer::evictLongestWaiting()
{
    QTcpSocket *longest = nullptr;
    qint64 longestMs = -1;
    for (auto it = m_guards.cbegin(); it != m_guards.cend(); ++it) {
        const Connection &c = **it;
        if (c.streaming || c.refused || !c.deadline->isActive())
            continue; // streaming, refused already, or a question is being answered
        if (const qint64 ms = c.waiting.elapsed(); ms > longestMs) {
            longestMs = ms;
            longest = it.key();
        }
    }
    if (!longest)
        return false;
    // Removed before the abort, so that connectionCount() falls now and not when the socket is
    // destroyed.
    m_guards.remove(longest);
    longest->abort();
    return true;
}

// The flag also makes the read handler and answeredAll() leave the deadline alone, and eviction
// pass the socket over.
void GuardedTcpServer::streaming(QTcpSocket *socket)
{
    const auto found = m_guards.constFind(socket);
    if (found == m_guards.constEnd())
        return;
    (*found)->streaming = true;
    (*found)->deadline->stop();
}
