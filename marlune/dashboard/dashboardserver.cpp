#include "dashboardserver.h"

#include "dashboard/requestguard.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

constexpr char kCookie[] = "marlune_token";

// Equal in length and bytes, in a time that does not depend on where they differ.
bool sameSecret(const QByteArray &given, const QByteArray &secret)
{
    unsigned char difference = given.size() == secret.size() ? 0 : 1;
    for (qsizetype i = 0; i < secret.size(); ++i)
        difference |= static_cast<unsigned char>((i < given.size() ? given[i] : 0) ^ secret[i]);
    return difference == 0;
}

QByteArray cookieValue(const QHttpServerRequest &request)
{
    for (const auto &[name, value] : request.headers()) {
        if (name.compare("cookie", Qt::CaseInsensitive) != 0)
            continue;
        for (const QByteArray &pair : value.split(';')) {
            const QByteArray trimmed = pair.trimmed();
            if (trimmed.startsWith(QByteArray(kCookie) + '='))
                return trimmed.mid(qsizetype(sizeof kCookie));
        }
    }
    return {};
}

QByteArray plainAnswer(const HttpAnswer &answer)
{
    static const QMap<int, QByteArray> reasons{{400, "Bad Request"}, {413, "Payload Too Large"}, {414, "URI Too Long"},
                                               {431, "Request Header Fields Too Large"}};
    return "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + reasons.value(answer.status, "Refused")
           + "\r\nContent-Type: " + answer.contentType + "\r\nContent-Length: " + QByteArray::number(answer.body.size())
           + "\r\nConnection: close\r\n\r\n" + answer.body;
}

// Hands the HTTP server its connections with a guard in front: each client's bytes pass the
// guard before the parser reads them, and a refused client gets its 4xx and is closed.
class GuardedTcpServer : public QTcpServer
{
public:
    using QTcpServer::QTcpServer;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        auto guard = std::make_shared<RequestGuard>();
        auto refused = std::make_shared<bool>(false);
        // Connected before the HTTP server connects its own: this runs first.
        connect(socket, &QTcpSocket::readyRead, socket, [socket, guard, refused] {
            if (*refused) {
                socket->readAll();
                return;
            }
            const RequestGuard::Refusal refusal = guard->feed(socket->peek(socket->bytesAvailable()));
            if (refusal.status == 0)
                return;
            *refused = true;
            socket->readAll(); // the parser sees none of it
            socket->write(plainAnswer(HttpAnswer::error(refusal.status, refusal.why)));
            socket->disconnectFromHost();
        });
        addPendingConnection(socket);
    }
};

} // namespace

quint16 DashboardServer::serve(const QHostAddress &address, quint16 port)
{
    auto *server = new GuardedTcpServer(this);
    if (!server->listen(address, port)) {
        delete server;
        return 0;
    }
    bind(server);
    return server->serverPort();
}

DashboardServer::DashboardServer(RunWatcher::Opener opener, const QString &localPath, const QByteArray &token, QObject *parent)
    : QAbstractHttpServer(parent)
    , m_opener(opener)
    , m_localPath(localPath)
    , m_token(token)
    , m_watcher(opener, localPath)
{
    connect(&m_watcher, &RunWatcher::newRuns, this, [this](const QList<ResultStore::RunSummary> &runs) {
        m_figures.clear();
        broadcast(runs);
    });
    connect(&m_watcher, &RunWatcher::connectedChanged, this, [this](bool connected) {
        m_figures.clear();
        send(statusEvent(connected));
    });
    // A comment now and then: a client that went away without a word is noticed and dropped.
    m_keepAlive.setInterval(15000);
    connect(&m_keepAlive, &QTimer::timeout, this, [this] { send(": keep-alive\n\n"); });
    m_keepAlive.start();
}

DashboardServer::~DashboardServer() = default;

bool DashboardServer::start(QString &problem)
{
    m_store = m_opener();
    if (!m_store) {
        problem = QStringLiteral("cannot open the results database");
        return false;
    }
    m_api = std::make_unique<DashboardApi>(*m_store);
    m_sinceReopen.start();
    if (!m_watcher.start()) {
        problem = QStringLiteral("cannot watch the results database for new runs");
        return false;
    }
    return true;
}

int DashboardServer::streamCount() const
{
    return int(std::count_if(m_streams.begin(), m_streams.end(), [](const QPointer<QTcpSocket> &s) { return !s.isNull(); }));
}

DashboardServer::Access DashboardServer::access(const QHttpServerRequest &request) const
{
    if (m_token.isEmpty())
        return Access::Granted;
    const QByteArray authorization = request.value("Authorization");
    if (authorization.startsWith("Bearer ") && sameSecret(authorization.mid(7).trimmed(), m_token))
        return Access::Granted;
    if (const QByteArray cookie = cookieValue(request); !cookie.isEmpty() && sameSecret(cookie, m_token))
        return Access::Granted;
    const QString query = request.query().queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
    if (!query.isEmpty() && sameSecret(query.toUtf8(), m_token))
        return Access::GrantedByQuery;
    return Access::Refused;
}

bool DashboardServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    if (request.url().toEncoded().size() > kMaxUrlLength) {
        answer(request, socket, HttpAnswer::error(414, QStringLiteral("the address is too long")));
        return true;
    }
    if (request.method() != QHttpServerRequest::Method::Get) {
        answer(request, socket, HttpAnswer::error(405, QStringLiteral("only GET is served")));
        return true;
    }
    if (!request.body().isEmpty()) {
        answer(request, socket, HttpAnswer::error(413, QStringLiteral("a request has no body here")));
        return true;
    }
    const Access granted = access(request);
    if (granted == Access::Refused) {
        answer(request, socket, HttpAnswer::error(401, QStringLiteral("this dashboard needs its access token")));
        return true;
    }
    QUrlQuery query = request.query();
    query.removeAllQueryItems(QStringLiteral("token"));
    // The page opened with ?token= keeps it as a cookie for its own requests (and the stream).
    const QByteArray cookie = granted == Access::GrantedByQuery
                                  ? QByteArray(kCookie) + '=' + m_token + "; Path=/; HttpOnly; SameSite=Strict"
                                  : QByteArray();
    const QString path = request.url().path();
    if (granted == Access::GrantedByQuery && !path.startsWith(QLatin1StringView("/api/"))) {
        // The token leaves the address bar (and the browser's history) at once: the page is
        // opened again at "/" (its fragment kept by the browser) with the cookie that carries it.
        seeOtherAtRoot(request, socket, cookie);
        return true;
    }
    if (path == QLatin1StringView("/api/events")) {
        openStream(request, socket);
        return true;
    }
    if (path.startsWith(QLatin1StringView("/api/"))) {
        answer(request, socket, api(path.mid(5), query), cookie);
        return true;
    }
    answer(request, socket, page(path), cookie);
    return true;
}

void DashboardServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    answer(request, socket, HttpAnswer::error(404, QStringLiteral("no such path")));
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
    return {200, file->second, resource.readAll()};
}

HttpAnswer DashboardServer::api(const QString &path, const QUrlQuery &query)
{
    // A database that failed is opened again, at most every two seconds: meanwhile, 503.
    if (!m_store) {
        if (m_sinceReopen.elapsed() < 2000)
            return HttpAnswer::error(503, QStringLiteral("the results database does not answer"));
        m_sinceReopen.restart();
        m_store = m_opener();
        if (!m_store)
            return HttpAnswer::error(503, QStringLiteral("the results database does not answer"));
        m_api = std::make_unique<DashboardApi>(*m_store);
    }
    // The line's figures change only with a new run: until then every client gets the same
    // answer without asking the database again.
    const bool figures = path == QLatin1StringView("yield") || path == QLatin1StringView("failures");
    const QString key = path + QLatin1Char('?') + query.toString(QUrl::FullyEncoded);
    if (const auto kept = m_figures.constFind(key); figures && kept != m_figures.constEnd())
        return *kept;
    HttpAnswer out = m_api->answer(path, query);
    if (figures && out.status == 200) {
        if (m_figures.size() >= kMaxCachedFigures)
            m_figures.clear();
        m_figures.insert(key, out);
    }
    if (out.status == 503) {
        m_api.reset();
        m_store.reset();
        m_sinceReopen.restart();
    }
    return out;
}

void DashboardServer::answer(const QHttpServerRequest &request, QTcpSocket *socket, const HttpAnswer &answer, const QByteArray &cookie)
{
    QHttpServerResponder responder = makeResponder(request, socket);
    responder.writeStatusLine(QHttpServerResponder::StatusCode(answer.status));
    responder.writeHeaders({{"Content-Type", answer.contentType},
                            {"Content-Length", QByteArray::number(answer.body.size())},
                            {"Cache-Control", "no-store"},
                            {"X-Content-Type-Options", "nosniff"},
                            {"Content-Security-Policy", "default-src 'self'; img-src 'self' data:; frame-ancestors 'none'"}});
    if (!cookie.isEmpty())
        responder.writeHeader("Set-Cookie", cookie);
    responder.writeBody(answer.body);
}

void DashboardServer::seeOtherAtRoot(const QHttpServerRequest &request, QTcpSocket *socket, const QByteArray &cookie)
{
    QHttpServerResponder responder = makeResponder(request, socket);
    responder.writeStatusLine(QHttpServerResponder::StatusCode::SeeOther);
    responder.writeHeaders({{"Location", "/"},
                            {"Content-Length", "0"},
                            {"Cache-Control", "no-store"},
                            {"Referrer-Policy", "no-referrer"},
                            {"Set-Cookie", cookie}});
    responder.writeBody(QByteArray()); // ends the head
}

void DashboardServer::openStream(const QHttpServerRequest &request, QTcpSocket *socket)
{
    m_streams.removeIf([](const QPointer<QTcpSocket> &s) { return s.isNull(); });
    if (m_streams.size() >= kMaxStreams) {
        answer(request, socket, HttpAnswer::error(503, QStringLiteral("too many live clients")));
        return;
    }
    QHttpServerResponder responder = makeResponder(request, socket);
    responder.writeStatusLine(QHttpServerResponder::StatusCode::Ok);
    responder.writeHeaders({{"Content-Type", "text/event-stream"},
                            {"Cache-Control", "no-store"},
                            {"X-Content-Type-Options", "nosniff"}});
    responder.writeBody("retry: 2000\n: connected\n\n" + statusEvent(m_watcher.connected()));
    m_streams << QPointer<QTcpSocket>(socket);
}

void DashboardServer::broadcast(const QList<ResultStore::RunSummary> &runs)
{
    QByteArray events;
    for (const ResultStore::RunSummary &run : runs)
        events += "event: run\ndata: " + QJsonDocument(DashboardApi::summaryJson(run)).toJson(QJsonDocument::Compact) + "\n\n";
    send(events);
}

QByteArray DashboardServer::statusEvent(bool connected)
{
    return QByteArray("event: status\ndata: {\"database\":") + (connected ? "true" : "false") + "}\n\n";
}

void DashboardServer::send(const QByteArray &events)
{
    m_streams.removeIf([](const QPointer<QTcpSocket> &s) { return s.isNull(); });
    for (const QPointer<QTcpSocket> &socket : std::as_const(m_streams))
        socket->write(events);
}
