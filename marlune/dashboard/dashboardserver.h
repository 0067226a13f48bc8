#pragma once

#include "dashboard/dashboardapi.h"
#include "dashboard/runwatcher.h"

#include <QAbstractHttpServer>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTimer>

#include <memory>

class QTcpSocket;

// The dashboard over HTTP: the page (built into the program), its JSON API under /api/, and
// the live stream /api/events (Server-Sent Events: a "run" event per stored run, and a "status"
// event saying whether the database answers). Read only.
// Only GET; a request with a body, a large head, a long address, a malformed request or an
// unknown path is refused with a short message. With a token every request must carry it (an "Authorization: Bearer" header, the
// cookie the page sets, or ?token= when opening the page), compared in constant time and never
// written anywhere. A database that fails gives 503 until it answers again.
class DashboardServer : public QAbstractHttpServer
{
    Q_OBJECT

public:
    static constexpr int kMaxUrlLength = 2048;
    static constexpr int kMaxStreams = 256;
    static constexpr int kMaxCachedFigures = 64;

    // `opener` opens a connection to the results database (the API's, and the watcher's);
    // `localPath` is the SQLite file, or empty for the central database.
    DashboardServer(RunWatcher::Opener opener, const QString &localPath, const QByteArray &token, QObject *parent = nullptr);
    ~DashboardServer() override;

    // Opens the database and starts watching it; false with the reason when it cannot.
    bool start(QString &problem);
    // Listens (port 0: any free one); the port, or 0 when it cannot. Use this, not listen():
    // it puts the request guard in front of every connection.
    quint16 serve(const QHostAddress &address, quint16 port);
    int streamCount() const;

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    enum class Access { Granted, GrantedByQuery, Refused };
    Access access(const QHttpServerRequest &request) const;
    void answer(const QHttpServerRequest &request, QTcpSocket *socket, const HttpAnswer &answer, const QByteArray &cookie = {});
    void seeOtherAtRoot(const QHttpServerRequest &request, QTcpSocket *socket, const QByteArray &cookie);
    void openStream(const QHttpServerRequest &request, QTcpSocket *socket);
    void broadcast(const QList<ResultStore::RunSummary> &runs);
    void send(const QByteArray &events);
    // "status": whether the database answers, on connecting and whenever that changes.
    static QByteArray statusEvent(bool connected);
    HttpAnswer page(const QString &path) const;
    HttpAnswer api(const QString &path, const QUrlQuery &query);

    RunWatcher::Opener m_opener;
    QString m_localPath;
    QByteArray m_token;
    std::unique_ptr<ResultStore> m_store;
    std::unique_ptr<DashboardApi> m_api;
    QElapsedTimer m_sinceReopen;
    RunWatcher m_watcher;
    QList<QPointer<QTcpSocket>> m_streams;
    QHash<QString, HttpAnswer> m_figures; // yield and failures answers, until the next run
    QTimer m_keepAlive;
};
