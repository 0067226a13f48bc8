#include "dashboardserver.h"

#include "dashboard/guardedtcpserver.h"
#include "dashboard/metrics.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>

quint16 DashboardServer::serve(const QHostAddress &address, quint16 port, int maxConnections)
{
    auto *server = new GuardedTcpServer(maxConnections > 0 ? maxConnections : GuardedTcpServer::connectionLimit(), this);
    // A burst of connections waits in the kernel's queue to be taken, not in retried handshakes.
    server->setListenBacklogSize(1024);
    if (!server->listen(address, port)) {
        delete server;
        return 0;
    }
    bind(server);
    m_tcp = server;
    m_port = server->serverPort();
    const QString listened = address.protocol() == QAbstractSocket::IPv6Protocol
                                 ? QLatin1Char('[') + address.toString() + QLatin1Char(']')
                                 : address.toString();
    m_hostNames = {QStringLiteral("localhost"), QStringLiteral("127.0.0.1"), QStringLiteral("[::1]"), listened.toLower()};
    return m_port;
}

DashboardServer::DashboardServer(RunWatcher::Opener opener, const QString &localPath, const QByteArray &token,
                                 int workerThreads, QObject *parent)
    : QAbstractHttpServer(parent)
    , m_opener(opener)
    , m_localPath(localPath)
    , m_token(token)
    , m_watcher(new RunWatcher(opener, localPath))
    , m_workers(opener, workerThreads)
    , m_figures(kMaxCachedFigures)
{
    // The watcher reads the runs a notification or a changed file tells of on its own thread.
    m_watcherThread.setObjectName(QStringLiteral("run watcher"));
    m_watcher->moveToThread(&m_watcherThread);
    m_watcherThread.start();
    connect(m_watcher, &RunWatcher::newRuns, this, [this](const QList<ResultStore::RunSummary> &runs) {
        ++m_generation; // the kept figures are asked again, a burst of runs at once
        if (!m_refresh.isActive())
            m_refresh.start();
        m_live.sendRuns(runs);
        if (!m_driftCheck.isActive())
            m_driftCheck.start();
    });
    m_refresh.setSingleShot(true);
    m_refresh.setInterval(kRefreshMs);
    connect(&m_refresh, &QTimer::timeout, this, &DashboardServer::refreshFigures);
    m_driftCheck.setSingleShot(true);
    m_driftCheck.setInterval(kDriftCheckMs);
    connect(&m_driftCheck, &QTimer::timeout, this, &DashboardServer::checkDrift);
    connect(m_watcher, &RunWatcher::connectedChanged, this, [this](bool connected, const QString &why) {
        if (!connected) // said where the service's log keeps it
            qWarning("marlune-results serve: the new runs are not followed: %s; trying again every 2 s", qPrintable(why));
        m_figures.clear();
        ++m_generation;
        m_live.sendStatus(connected);
        if (connected && !m_knownAlarms)
            checkDrift(); // a server started while the database was away
    });
}

DashboardServer::~DashboardServer()
{
    // Deleted on its own thread: its timers and its connection belong there.
    QMetaObject::invokeMethod(m_watcher, [watcher = m_watcher] { delete watcher; }, Qt::BlockingQueuedConnection);
    m_watcherThread.quit();
    m_watcherThread.wait();
}

bool DashboardServer::start()
{
    bool started = false;
    QMetaObject::invokeMethod(m_watcher, [this, &started] { started = m_watcher->start(); }, Qt::BlockingQueuedConnection);
    if (!started)
        return false; // the drift alarms are read once it answers
    checkDrift(); // the alarms there are now: later ones go out on the live stream
    return true;
}

int DashboardServer::streamCount() const
{
    return m_live.count();
}

bool DashboardServer::hostAllowed(const QHttpServerRequest &request) const
{
    if (m_token.isSet() || m_hostNames.isEmpty())
        return true; // the token decides
    QString host;
    for (const auto &[name, value] : request.headers()) {
        if (name.compare("host", Qt::CaseInsensitive) == 0)
            host = QString::fromLatin1(value).trimmed().toLower();
    }
    const QString port = QStringLiteral(":%1").arg(m_port);
    if (host.endsWith(port))
        host.chop(port.size());
    return m_hostNames.contains(host);
}

bool DashboardServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    const bool closeAfter = m_tcp && m_tcp->closeAfterAnswer(socket);
    const auto answerNow = [&](const HttpAnswer &answer, const QByteArray &cookie = {}) {
        settle(socket, enqueue(request, socket, closeAfter, cookie), answer);
        return true;
    };
    if (request.url().toEncoded().size() > kMaxUrlLength)
        return answerNow(HttpAnswer::error(414, QStringLiteral("the address is too long")));
    if (request.method() != QHttpServerRequest::Method::Get)
        return answerNow(HttpAnswer::error(405, QStringLiteral("only GET is served")).withHeader("Allow", "GET"));
    if (!request.body().isEmpty())
        return answerNow(HttpAnswer::error(413, QStringLiteral("a request has no body here")));
    if (!hostAllowed(request))
        return answerNow(HttpAnswer::error(421, QStringLiteral("this dashboard answers only to the names it listens as")));
    const AccessToken::Grant granted = m_token.check(request);
    if (granted == AccessToken::Grant::Refused)
        return answerNow(HttpAnswer::error(401, QStringLiteral("this dashboard needs its access token"))
                             .withHeader("WWW-Authenticate", "Bearer realm=\"marlune-dashboard\""));
    QUrlQuery query = request.query();
    query.removeAllQueryItems(QStringLiteral("token"));
    // The page opened with ?token= keeps it as a cookie for its own requests (and the stream).
    const QByteArray cookie = granted == AccessToken::Grant::GrantedByQuery ? m_token.cookieHeader() : QByteArray();
    const QString path = request.url().path();
    if (granted == AccessToken::Grant::GrantedByQuery && !path.startsWith(QLatin1StringView("/api/"))) {
        // The token leaves the address bar (and the browser's history) at once: the page is
        // opened again at "/" (its fragment kept by the browser) with the cookie that carries it.
        HttpAnswer seeOther{303, "text/plain", {}, {{"Location", "/"}, {"Referrer-Policy", "no-referrer"}}};
        return answerNow(seeOther, cookie);
    }
    if (path == QLatin1StringView("/api/events")) {
        if (!query.isEmpty())
            return answerNow(HttpAnswer::error(400, QStringLiteral("the live stream takes no parameters")));
        openStream(request, socket, closeAfter);
        return true;
    }
    const bool metricsPath = path == QLatin1StringView("/metrics");
    if (!path.startsWith(QLatin1StringView("/api/")) && !metricsPath)
        return answerNow(page(path), cookie);
    const QString key = path + QLatin1Char('?') + query.toString(QUrl::FullyEncoded);
    const QueryWorkers::Lane lane = laneOf(request, path);
    if (std::optional<HttpAnswer> atOnce = apiAtOnce(key, socket, lane))
        return answerNow(*atOnce, cookie);
    // Asked on a worker thread; answered in this connection's order when it comes back. The
    // same question asked by several clients meanwhile is asked once.
    const quint64 id = enqueue(request, socket, closeAfter, cookie);
    askWorkers(key, lane, Asker{QPointer<QTcpSocket>(socket), id}, -int(m_pending[socket].size()));
    return true;
}

QueryWorkers::Lane DashboardServer::laneOf(const QHttpServerRequest &request, const QString &path)
{
    // The page marks what it asks to draw itself (its figures, runs and run detail), and the
    // metrics are scraped: those go first. Anything else, however it is asked, takes the other
    // lane, so scripts and dashboards of others cannot slow the line's own page down.
    if (path == QLatin1StringView("/metrics"))
        return QueryWorkers::Lane::Page;
    const bool pagePath = path == QLatin1StringView("/api/yield") || path == QLatin1StringView("/api/failures")
                          || path == QLatin1StringView("/api/runs") || path.startsWith(QLatin1StringView("/api/runs/"))
                          || path == QLatin1StringView("/api/stations") || path == QLatin1StringView("/api/line");
    return pagePath && request.value("X-Marlune-Page") == "1" ? QueryWorkers::Lane::Page : QueryWorkers::Lane::Other;
}

void DashboardServer::askWorkers(const QString &key, QueryWorkers::Lane lane, std::optional<Asker> asker, int priority)
{
    // Asked once per question and generation: a client that asks after a new run never gets an
    // answer that was asked before it.
    const QString asked = key + QLatin1Char('#') + QString::number(m_generation);
    const bool inFlight = m_asked.contains(asked);
    auto &waiting = m_asked[asked];
    if (asker)
        waiting.append(*asker);
    if (inFlight)
        return; // its answer goes to every asker
    const qsizetype mark = key.indexOf(QLatin1Char('?'));
    const QString path = key.left(mark);
    const bool metricsPath = path == QLatin1StringView("/metrics");
    // The line's today changes with the clock, not with a run: never kept.
    const bool keepable = !metricsPath && path != QLatin1StringView("/api/line");
    m_workers.ask(metricsPath ? QStringLiteral("metrics") : path.mid(5), QUrlQuery(key.mid(mark + 1)), lane, priority,
                  [this, key, asked, lane, metricsPath, keepable, generation = m_generation](const HttpAnswer &reply) {
        HttpAnswer answer = reply;
        if (metricsPath && answer.status == 200 && m_knownAlarms) // the drift alarms this server keeps
            answer.body += "# HELP marlune_drift_alarms_open Drift alarms (shifts of a station's level or noise) open now.\n"
                           "# TYPE marlune_drift_alarms_open gauge\n"
                           + metrics::sample("marlune_drift_alarms_open", {}, double(m_openAlarms));
        // The page's figures change only with a new run: until then every client gets the same
        // answer without asking the database again, and after one it is asked again at once.
        if (lane == QueryWorkers::Lane::Page && keepable && answer.status == 200 && generation == m_generation)
            m_figures.insert(key, new Kept{answer, generation});
        const QList<Asker> askers = m_asked.take(asked);
        for (const auto &[socket, id] : askers) {
            if (socket)
                settle(socket, id, answer);
        }
    });
}

void DashboardServer::refreshFigures()
{
    for (const QString &key : m_figures.keys()) {
        const Kept *kept = m_figures.object(key);
        if (kept && kept->generation != m_generation && !m_workers.busy(QueryWorkers::Lane::Page))
            askWorkers(key, QueryWorkers::Lane::Page, std::nullopt, 1);
    }
}

void DashboardServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    settle(socket, enqueue(request, socket, false, {}), HttpAnswer::error(404, QStringLiteral("no such path")));
}

std::optional<HttpAnswer> DashboardServer::apiAtOnce(const QString &key, QTcpSocket *socket, QueryWorkers::Lane lane)
{
    if (const Kept *kept = m_figures.object(key); kept && kept->generation == m_generation)
        return kept->answer;
    const auto waiting = m_pending.find(socket);
    // This question is queued already: more than the bound means this client asks too fast.
    if (m_workers.busy(lane) || (waiting != m_pending.end() && waiting->second.size() > kMaxQueuedPerClient))
        return HttpAnswer::error(503, QStringLiteral("the dashboard is busy; ask again in a moment")).withHeader("Retry-After", "1");
    return std::nullopt;
}

quint64 DashboardServer::enqueue(const QHttpServerRequest &request, QTcpSocket *socket, bool closeAfter, const QByteArray &cookie)
{
    if (!m_watched.contains(socket)) {
        m_watched.insert(socket);
        connect(socket, &QObject::destroyed, this, [this, socket] {
            m_watched.remove(socket);
            m_pending.erase(socket);
        });
    }
    const quint64 id = m_nextId++;
    m_pending[socket].push_back(Pending{id, makeResponder(request, socket), std::nullopt, cookie, closeAfter});
    return id;
}

void DashboardServer::settle(QTcpSocket *socket, quint64 id, const HttpAnswer &answer)
{
    const auto queue = m_pending.find(socket);
    if (queue == m_pending.end())
        return;
    for (Pending &p : queue->second) {
        if (p.id == id) {
            p.answer = answer;
            break;
        }
    }
    flush(socket);
}

void DashboardServer::flush(QTcpSocket *socket)
{
    const auto queue = m_pending.find(socket);
    if (queue == m_pending.end())
        return;
    bool closing = false;
    while (!queue->second.empty() && queue->second.front().answer) {
        Pending &front = queue->second.front();
        write(front);
        closing = closing || front.closeAfter;
        queue->second.pop_front();
    }
    if (closing) {
        m_pending.erase(queue);
        socket->disconnectFromHost();
        return;
    }
    if (queue->second.empty()) {
        m_pending.erase(queue);
        if (m_tcp)
            m_tcp->answeredAll(socket);
    }
}

void DashboardServer::write(Pending &pending)
{
    const HttpAnswer &answer = *pending.answer;
    QHttpServerResponder &responder = pending.responder;
    responder.writeStatusLine(QHttpServerResponder::StatusCode(answer.status));
    responder.writeHeaders({{"Content-Type", answer.contentType},
                            {"Content-Length", QByteArray::number(answer.body.size())},
                            {"Cache-Control", "no-store"},
                            {"X-Content-Type-Options", "nosniff"},
                            {"Content-Security-Policy", "default-src 'self'; img-src 'self' data:; frame-ancestors 'none'"}});
    for (const auto &[name, value] : answer.headers)
        responder.writeHeader(name, value);
    if (!pending.cookie.isEmpty())
        responder.writeHeader("Set-Cookie", pending.cookie);
    if (pending.closeAfter)
        responder.writeHeader("Connection", "close");
    responder.writeBody(answer.body);
}

HttpAnswer DashboardServer::page(const QString &path) const
{
    static const QMap<QString, std::pair<QString, QByteArray>> files{
        {QStringLiteral("/"), {QStringLiteral(":/dashboard/index.html"), "text/html; charset=utf-8"}},
        {QStringLiteral("/dashboard.js"), {QStringLiteral(":/dashboard/dashboard.js"), "text/javascript; charset=utf-8"}},
        {QStringLiteral("/dashboard.css"), {QStringLiteral(":/dashboard/dashboard.css"), "text/css; charset=utf-8"}}};
    const auto file = files.constFind(path);
    if (file == files.constEnd())
        return HttpAnswer::error(404, QStringLiteral("no such path"));
    QFile resource(file->first);
    if (!resource.open(QIODevice::ReadOnly))
        return HttpAnswer::error(500, QStringLiteral("the page is missing from the program"));
    return {200, file->second, resource.readAll(), {}};
}

void DashboardServer::openStream(const QHttpServerRequest &request, QTcpSocket *socket, bool closeAfter)
{
    if (!m_live.hasRoom() || m_pending.count(socket) > 0) {
        // EventSource gives up on a 503: the page tries again by itself, after the time said.
        settle(socket, enqueue(request, socket, closeAfter, {}),
               HttpAnswer::error(503, QStringLiteral("too many live clients")).withHeader("Retry-After", "10"));
        return;
    }
    QHttpServerResponder responder = makeResponder(request, socket);
    responder.writeStatusLine(QHttpServerResponder::StatusCode::Ok);
    responder.writeHeaders({{"Content-Type", "text/event-stream"},
                            {"Cache-Control", "no-store"},
                            {"X-Content-Type-Options", "nosniff"}});
    responder.writeBody("retry: 2000\n: connected\n\n" + LiveStreams::statusEvent(m_watcher->connected()));
    m_live.add(socket);
    if (m_tcp)
        m_tcp->streaming(socket);
}

void DashboardServer::checkDrift()
{
    if (m_driftAsked)
        return;
    m_driftAsked = true;
    // The alarms `marlune-results drift` lists (the shifts): the figure /metrics says and the
    // events the page gets are the same ones. An alarm is known by the run that opened it, so
    // a new episode of a chart is a new event.
    m_workers.ask(QStringLiteral("drift"), QUrlQuery(), QueryWorkers::Lane::Other, 0, [this](const HttpAnswer &answer) {
        m_driftAsked = false;
        if (answer.status != 200)
            return; // asked again after the next new runs
        QSet<QString> alarms;
        const QJsonObject found = QJsonDocument::fromJson(answer.body).object();
        m_openAlarms = found.value(QStringLiteral("open")).toInt();
        for (const QJsonValue alarm : found.value(QStringLiteral("alarms")).toArray()) {
            const QJsonObject a = alarm.toObject();
            const QString key = QStringList{a.value(QStringLiteral("runId")).toString(), a.value(QStringLiteral("step")).toString(),
                                            a.value(QStringLiteral("figure")).toString(), a.value(QStringLiteral("rule")).toString()}
                                    .join(QLatin1Char('\t'));
            alarms.insert(key);
            if (m_knownAlarms && !m_knownAlarms->contains(key))
                m_live.sendDrift(a);
        }
        m_knownAlarms = alarms;
    });
}
