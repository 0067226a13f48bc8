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
// client that went away without a word be noticed and dropped.
class LiveStreams : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMaxStreams = 256;
    static constexpr int kKeepAliveMs = 15000;

    explicit LiveStreams(QObject *parent = nullptr);

    void setMaxStreams(int streams) { m_maxStreams = streams; }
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
    QList<QPointer<QTcpSocket>> m_streams;
    QTimer m_keepAlive;
};
