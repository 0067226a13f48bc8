#pragma once

#include "dashboard/requestguard.h"

#include <QElapsedTimer>
#include <QHash>
#include <QTcpServer>

class QTcpSocket;
class QTimer;

// Hands the HTTP server its connections with a guard in front: each client's bytes pass the
// RequestGuard before the parser reads them, and a refused client gets its 4xx and is closed.
// It also keeps the connections few and busy: at most maxConnections() at once (a new one
// beyond gets 503 and is closed), a head must arrive whole within kHeadSeconds of its first
// byte (or of the connection), and a connection with nothing asked closes after kIdleSeconds.
// A live stream is exempt from the idle time once it is open. At the bound, the connection that
// has waited longest without a whole question is closed to let a new one in, so that clients
// trickling bytes cannot keep everyone else out; only when every connection is being answered
// or streams is a new one refused.
class GuardedTcpServer : public QTcpServer
{
    Q_OBJECT

public:
    static constexpr int kHeadSeconds = 10;
    static constexpr int kIdleSeconds = 15;

    explicit GuardedTcpServer(int maxConnections, QObject *parent = nullptr);

    int maxConnections() const { return m_maxConnections; }
    int connectionCount() const { return int(m_guards.size()); }

    // Whether the client asked to close after the answer to its oldest request still unanswered.
    bool closeAfterAnswer(QTcpSocket *socket);
    // The connection answered everything it asked: its idle time starts.
    void answeredAll(QTcpSocket *socket);
    // The connection is a live stream now: no idle time.
    void streaming(QTcpSocket *socket);

    // The most connections this process can hold with the descriptors it may open (raised to
    // its hard limit first), keeping some for the database and files.
    static int connectionLimit();

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    // Closes the connection that has waited longest for a question; false when none waits.
    bool evictLongestWaiting();

    struct Connection
    {
        RequestGuard guard;
        QTimer *deadline = nullptr; // runs while the connection waits for a question
        QElapsedTimer waiting;      // since it began to wait
        bool refused = false;
        bool streaming = false;
    };

    int m_maxConnections;
    QHash<QTcpSocket *, std::shared_ptr<Connection>> m_guards;
};
