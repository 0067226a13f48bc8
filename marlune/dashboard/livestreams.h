#pragma once

#include "results/resultstore.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QTcpSocket;

// The pages that follow the results live: server-sent event streams that each new run, and
// every change of whether the database answers, is written to. A comment now and then lets a
// client that went away without a word be noticed and dropped; a client that stopped reading
// is dropped once more than maxUnsentBytes() wait for it beyond what the system buffers, so
// that it cannot make the server hold every event of a burst. (Its page reconnects by itself
// and reads the figures anew.)
class LiveStreams : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMaxStreams = 256;
    static constexpr int kKeepAliveMs = 15000;
    static constexpr qint64 kMaxUnsentBytes = 4 << 20;

    explicit LiveStreams(QObject *parent = nullptr);

    void setMaxStreams(int streams) { m_maxStreams = streams; }
    void setMaxUnsentBytes(qint64 bytes) { m_maxUnsent = bytes; }
    qint64 maxUnsentBytes() const { return m_maxUnsent; }
    // The clients dropped because they stopped reading, since the start.
    int dropped() const { return m_dropped; }
    bool hasRoom();
    int count() const;
    // Takes a socket whose answer headers and first events are written.
    void add(QTcpSocket *socket);

    void sendRuns(const QList<ResultStore::RunSummary> &runs);
    void sendStatus(bool connected) { send(statusEvent(connected)); }
    // "drift": an alarm that was not there before, as the API's drift answer lists it.
    void sendDrift(const QJsonObject &alarm);
    // "status": whether the database answers, on connecting and whenever that changes.
    static QByteArray statusEvent(bool connected);

private:
    void send(const QByteArray &events);

    int m_maxStreams = kMaxStreams;
    qint64 m_maxUnsent = kMaxUnsentBytes;
    int m_dropped = 0;
    QList<QPointer<QTcpSocket>> m_streams;
    QTimer m_keepAlive;
};
