#pragma once

#include "dashboard/accesstoken.h"
#include "dashboard/dashboardapi.h"
#include "dashboard/livestreams.h"
#include "dashboard/queryworkers.h"
#include "dashboard/runwatcher.h"

#include <QAbstractHttpServer>
#include <QCache>
#include <QHash>
#include <QHostAddress>
#include <QHttpServerResponder>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <deque>
#include <memory>
#include <optional>
#include <unordered_map>

class GuardedTcpServer;
class QTcpSocket;

// The dashboard over HTTP: the page (built into the program), its JSON API under /api/, and
// the live stream /api/events (Server-Sent Events: a "run" event per stored run, and a "status"
// event saying whether the database answers). Read only.
// Only GET; a request with a body, a large head, a long address, a malformed request or an
// unknown path is refused with a short message. With a token every request must carry it (an
// "Authorization: Bearer" header, the cookie the page sets, or ?token= when opening the page),
// compared in constant time and never written anywhere; without one, only requests addressed to
// the names it listens as (and localhost) are answered, so no other site can reach it through
// a name of its own. A database that fails gives 503 until it answers again.
// The database is asked on a pool of worker threads: the event loop only reads, writes and
// streams. Each connection gets its answers in the order it asked, a connection may have at
// most kMaxQueuedPerClient questions waiting, and one that asked to close is closed after its
// answer.
class DashboardServer : public QAbstractHttpServer
{
    Q_OBJECT

public:
    static constexpr int kMaxUrlLength = 2048;
    static constexpr int kMaxStreams = LiveStreams::kMaxStreams;
    static constexpr int kMaxCachedFigures = 64;
    static constexpr int kMaxQueuedPerClient = 8;
    static constexpr int kWorkerThreads = 4;
    static constexpr int kDriftCheckMs = 30000;
    static constexpr int kRefreshMs = 100;

    // `opener` opens a connection to the results database (the watcher's, and one per worker
    // thread); `localPath` is the SQLite file, or empty for the central database.
    DashboardServer(RunWatcher::Opener opener, const QString &localPath, const QByteArray &token,
                    int workerThreads = kWorkerThreads, QObject *parent = nullptr);
    ~DashboardServer() override;

    // At most this many live streams (kMaxStreams unless set before serving).
    void setMaxStreams(int streams) { m_live.setMaxStreams(streams); }
    // Opens the database and starts watching it. False when it does not answer yet: the server
    // serves all the same (the API answers 503) and opens it again every two seconds.
    bool start();
    // Listens (port 0: any free one); the port, or 0 when it cannot. Use this, not listen():
    // it puts the request guard in front of every connection.
    // At most `maxConnections` connections at once (0: as many as the descriptors allow).
    quint16 serve(const QHostAddress &address, quint16 port, int maxConnections = 0);
    int streamCount() const;
    int workerThreads() const { return m_workers.threads(); }

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    // An answer a connection waits for, in the order it asked.
    struct Pending
    {
        quint64 id = 0;
        QHttpServerResponder responder;
        std::optional<HttpAnswer> answer;
        QByteArray cookie;
        bool closeAfter = false;
    };

    bool hostAllowed(const QHttpServerRequest &request) const;
    quint64 enqueue(const QHttpServerRequest &request, QTcpSocket *socket, bool closeAfter, const QByteArray &cookie);
    void settle(QTcpSocket *socket, quint64 id, const HttpAnswer &answer);
    void flush(QTcpSocket *socket);
    static void write(Pending &pending);
    void openStream(const QHttpServerRequest &request, QTcpSocket *socket, bool closeAfter);
    HttpAnswer page(const QString &path) const;
    // A connection waiting for an answer, and which of its questions it is.
    using Asker = std::pair<QPointer<QTcpSocket>, quint64>;
    // An answer of the page's lane, and the generation of runs it was asked in.
    struct Kept
    {
        HttpAnswer answer;
        quint64 generation = 0;
    };

    static QueryWorkers::Lane laneOf(const QHttpServerRequest &request, const QString &path);
    // The answer to the question `key` ("/api/yield?by=day") at once when it is kept or the
    // server is too busy to ask, else none: the workers ask.
    std::optional<HttpAnswer> apiAtOnce(const QString &key, QTcpSocket *socket, QueryWorkers::Lane lane);
    // Asks the workers `key` for `asker` (none: to keep the answer), once for all who ask it in
    // this generation of runs. A connection with more questions waiting asks at a lower priority,
    // so that one client's many questions do not hold up another's few.
    void askWorkers(const QString &key, QueryWorkers::Lane lane, std::optional<Asker> asker, int priority);
    // After new runs: the kept answers are asked again, so that the page finds them ready.
    void refreshFigures();
    // After new runs, at most every kDriftCheckMs: the drift alarms asked again, and each new one
    // sent on the live stream.
    void checkDrift();

    RunWatcher::Opener m_opener;
    QString m_localPath;
    AccessToken m_token;
    QThread m_watcherThread;
    RunWatcher *m_watcher; // on m_watcherThread
    QueryWorkers m_workers;
    GuardedTcpServer *m_tcp = nullptr;
    QStringList m_hostNames; // what the Host header may name, without a token
    quint16 m_port = 0;
    LiveStreams m_live;
    QHash<QString, QList<Asker>> m_asked; // questions on the workers (with their generation), and who waits
    QCache<QString, Kept> m_figures;      // the page lane's answers, asked again after each new run; the least used go first
    quint64 m_generation = 0;             // counts the new runs: an answer asked before one is not served after it
    QTimer m_refresh;                     // asks the kept answers again, kRefreshMs after new runs
    std::unordered_map<QTcpSocket *, std::deque<Pending>> m_pending;
    QSet<QTcpSocket *> m_watched;
    quint64 m_nextId = 1;
    QTimer m_driftCheck;              // runs the next drift check, once, when new runs came
    std::optional<QSet<QString>> m_knownAlarms; // none until the first check
    int m_openAlarms = 0;
    bool m_driftAsked = false;
};
