/*
 * Writes the same server-sent events to a list of open sockets. Runs, drift alarms, status changes
 * and the timer's keep-alive all go through send(), which also removes closed and overfull
 * streams. The list owns no socket: one deleted elsewhere just turns null in it.
 */
#include "livestreams.h"

#include "dashboard/dashboardapi.h"

#include <QJsonDocument>
#include <QTcpSocket>

LiveStreams::LiveStreams(QObject *parent)
    : QObject(parent)
{
    m_keepAlive.setInterval(kKeepAliveMs);
    connect(&m_keepAlive, &QTimer::timeout, this, [this] { send(": keep-alive\n\n"); });
    m_keepAlive.start();
}

// Clears deleted sockets first, so that they take up no room. add() checks no bound itself.
bool LiveStreams::hasRoom()
{
    m_streams.removeIf([](const QPointer<QTcpSocket> &s) { return s.isNull(); });
    return m_streams.size() < m_maxStreams;
}

int LiveStreams::count() const
{
    return int(std::count_if(m_streams.begin(), m_streams.end(), [](const QPointer<QTcpSocket> &s) { return !s.isNull(); }));
}

void LiveStreams::add(QTcpSocket *socket)
{
    m_streams << QPointer<QTcpSocket>(socket);
}

void LiveStreams::sendRuns(const QList<ResultStore::RunSummary> &runs)
{
    QByteArray events;
    // Compact JSON holds no line breaks, which would end the data field early; the empty line ends
    // the event.
    for (const ResultStore::RunSummary &run : runs)
        events += "event: run\ndata: " + QJsonDocument(DashboardApi::summaryJson(run)).toJson(QJsonDocument::Compact) + "\n\n";
    send(events);
}

void LiveStreams::sendDrift(const QJsonObject &alarm)
{
    send("event: drift\ndata: " + QJsonDocument(alarm).toJson(QJsonDocument::Compact) + "\n\n");
}

QByteArray LiveStreams::statusEvent(bool connected)
{
    return QByteArray("event: status\ndata: {\"database\":") + (connected ? "true" : "false") + "}\n\n";
}

void LiveStreams::send(const QByteArray &events)
{
    m_streams.removeIf([](const QPointer<QTcpSocket> &s) { return s.isNull(); });
    for (const QPointer<QTcpSocket> &socket : std::as_const(m_streams)) {
        socket->write(events);
        socket->flush(); // what the system takes now leaves the process's buffer
        if (socket->bytesToWrite() > m_maxUnsent) {
            ++m_dropped;
            // The list stays unchanged during the loop: an aborted socket is no longer connected,
            // so the removeIf below takes it out.
            socket->abort();
        }
    }
    m_streams.removeIf([](const QPointer<QTcpSocket> &s) { return s.isNull() || s->state() != QAbstractSocket::ConnectedState; });
}
