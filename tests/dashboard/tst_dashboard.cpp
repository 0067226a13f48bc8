// The dashboard's server over real sockets: its routes and refusals, the figures of its API
// against the results database's own, paging, the access token, and the live stream, over a
// SQLite file and over a real PostgreSQL that the test stops and starts again.
#include "../common/rawhttp.h"
#include "../common/wholetest.h"
#include "../results/postgresserver.h"
#include "dashboard/dashboardserver.h"
#include "dashboard/requestguard.h"
#include "dashboard/serveoptions.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

RunRecord runOf(const QString &station, const QString &sid, const QString &ended, bool dead)
{
    TestResult result = wholeTest(planOneSetup(20, 10), [dead](int kind, int, QByteArray &frame) {
        frame.fill(char(kind >= 12 ? 100 : 175));
        if (dead && kind == 2)
            frame[3] = 0;
    });
    result.identity = {0x1FF7, 0x0F0B, 0x4322, QStringLiteral("IRF-65"), sid, QStringLiteral("F"), QStringLiteral("IR Touch Device D65")};
    result.stamp = QStringLiteral("2026-12-16-10-00-00");
    result.programVersion = QStringLiteral("1.0.7.9");
    const QDateTime end = QDateTime::fromString(ended, Qt::ISODate);
    return RunRecord::create(station, end.addSecs(-30), end, 2, result);
}

using rawhttp::exchange;
using rawhttp::get;
using rawhttp::Reply;

QJsonObject json(const Reply &reply)
{
    return QJsonDocument::fromJson(reply.body).object();
}

// A client holding the live stream: the run ids of the events it has seen, and when.
class StreamClient
{
public:
    bool open(quint16 port, const QByteArray &headers = {})
    {
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        if (!m_socket.waitForConnected(3000))
            return false;
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] {
            m_received += m_socket.readAll();
            static const QRegularExpression event(QStringLiteral("event: run\\ndata: (\\{[^\\n]*\\})\\n\\n"));
            for (auto it = event.globalMatch(QString::fromUtf8(m_received)); it.hasNext();) {
                const QString id = QJsonDocument::fromJson(it.next().captured(1).toUtf8()).object().value(QStringLiteral("runId")).toString();
                if (!m_seen.contains(id))
                    m_seen.insert(id, m_clock.elapsed());
            }
        });
        m_socket.write("GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n" + headers + "\r\n");
        m_clock.start();
        return QTest::qWaitFor([&] { return m_received.contains(": connected"); }, 5000);
    }
    // Milliseconds from `since` (on this client's clock) until the run's event came; -1: never.
    qint64 waitFor(const QString &runId, qint64 since, int timeoutMs = 5000)
    {
        if (!QTest::qWaitFor([&] { return m_seen.contains(runId); }, timeoutMs))
            return -1;
        return m_seen.value(runId) - since;
    }
    qint64 now() const { return m_clock.elapsed(); }
    QByteArray received() const { return m_received; }

private:
    QTcpSocket m_socket;
    QByteArray m_received;
    QHash<QString, qint64> m_seen;
    QElapsedTimer m_clock;
};

} // namespace

class TestDashboard : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_database;
    QList<RunRecord> m_runs;
    std::unique_ptr<DashboardServer> m_server;
    quint16 m_port = 0;

    // Opens the central database as serve does: two seconds to connect, three per statement.
    static RunWatcher::Opener centralOpener(const CentralAddress &address)
    {
        return [address]() -> std::unique_ptr<ResultStore> {
            auto store = std::make_unique<ResultStore>();
            return store->openCentral(address, 2) && store->limitStatementTime(3000) ? std::move(store) : nullptr;
        };
    }

    static std::unique_ptr<DashboardServer> serverOver(const QString &localPath, const QByteArray &token, quint16 &port)
    {
        auto server = std::make_unique<DashboardServer>(
            [localPath]() -> std::unique_ptr<ResultStore> {
                auto store = std::make_unique<ResultStore>();
                return store->openLocalForReading(localPath) ? std::move(store) : nullptr;
            },
            localPath, token);
        if (!server->start())
            return nullptr;
        port = server->serve(QHostAddress::LocalHost, 0);
        return port ? std::move(server) : nullptr;
    }

private slots:
    void initTestCase()
    {
        m_database = m_dir.filePath(QStringLiteral("results.db"));
        ResultStore store;
        QVERIFY(store.openLocal(m_database));
        m_runs = {runOf(QStringLiteral("st1"), QStringLiteral("SID-1"), QStringLiteral("2026-12-15T08:00:00Z"), true),
                  runOf(QStringLiteral("st1"), QStringLiteral("SID-1"), QStringLiteral("2026-12-15T09:00:00Z"), false),
                  runOf(QStringLiteral("st2"), QStringLiteral("SID-2"), QStringLiteral("2026-12-16T08:00:00Z"), false),
                  runOf(QStringLiteral("<b>st3</b>"), QStringLiteral("SID-3"), QStringLiteral("2026-12-16T09:00:00Z"), true)};
        for (const RunRecord &run : std::as_const(m_runs))
            QVERIFY(store.store(run));
        m_server = serverOver(m_database, {}, m_port);
        QVERIFY(m_server);
    }

    void requestGuard_data()
    {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<int>("status");
        const QByteArray get = "GET /api/yield HTTP/1.1\r\nHost: x\r\n\r\n";
        QTest::newRow("a request") << QList<QByteArray>{get} << 0;
        QTest::newRow("split anywhere, even in the empty line") << QList<QByteArray>{get.left(5), get.mid(5, 29), get.mid(34)} << 0;
        QTest::newRow("two at once") << QList<QByteArray>{get + get} << 0;
        QTest::newRow("no body: Content-Length 0") << QList<QByteArray>{"GET / HTTP/1.1\r\nContent-Length: 0\r\n\r\n"} << 0;
        QTest::newRow("garbage") << QList<QByteArray>{"HELLO THERE\r\n\r\n"} << 400;
        QTest::newRow("HTTP/2 in plain text") << QList<QByteArray>{"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"} << 400;
        QTest::newRow("header without a colon") << QList<QByteArray>{"GET / HTTP/1.1\r\nHost x\r\n\r\n"} << 400;
        QTest::newRow("a body") << QList<QByteArray>{"POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello"} << 413;
        QTest::newRow("a huge body announced") << QList<QByteArray>{"POST / HTTP/1.1\r\nContent-Length: 100000000\r\n\r\n"} << 413;
        QTest::newRow("chunked") << QList<QByteArray>{"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"} << 413;
        QTest::newRow("an empty line before a request") << QList<QByteArray>{"\r\n", get} << 0;
        QTest::newRow("a WebSocket upgrade") << QList<QByteArray>{"GET / HTTP/1.1\r\nUpgrade: websocket\r\n\r\n"} << 400;
        QTest::newRow("empty lines split across reads") << QList<QByteArray>{"GET / HTTP/1.0\r\nX: y\r\n\r", "\n\r", "\n\r\n", get} << 0;
        QTest::newRow("a second head in the read that ends the first")
            << QList<QByteArray>{"GET / HTTP/1.1\r\nA: b\r\n\r", "\nPOST / HTTP/1.1\r\nContent-Length: 5\r\n\r\n"} << 413;
        QTest::newRow("a header name with a space") << QList<QByteArray>{"GET / HTTP/1.1\r\nX Y: z\r\n\r\n"} << 400;
        // The parser ends lines at a bare LF too: so does the guard.
        QTest::newRow("bare LF: a request") << QList<QByteArray>{"GET / HTTP/1.1\nHost: x\n\n"} << 0;
        QTest::newRow("bare LF: a body") << QList<QByteArray>{"POST / HTTP/1.1\nContent-Length: 5\n\nhello"} << 413;
        QTest::newRow("bare LF: chunked") << QList<QByteArray>{"POST / HTTP/1.1\nTransfer-Encoding: chunked\n\n"} << 413;
        QTest::newRow("bare LF: an upgrade") << QList<QByteArray>{"GET / HTTP/1.1\nUpgrade: websocket\n", "\n"} << 400;
        QTest::newRow("LF then CRLF") << QList<QByteArray>{"POST / HTTP/1.1\r\nContent-Length: 5\n\r\nhello"} << 413;
        QTest::newRow("two Host headers") << QList<QByteArray>{"GET / HTTP/1.1\r\nHost: evil.example\r\nhost: 127.0.0.1\r\n\r\n"} << 400;
        QTest::newRow("a head too large, in pieces") << QList<QByteArray>{"GET / HTTP/1.1\r\nX: " + QByteArray(5000, 'a'), QByteArray(5000, 'a')} << 431;
    }
    void requestGuard()
    {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(int, status);
        RequestGuard guard;
        int refused = 0;
        for (const QByteArray &piece : pieces)
            refused = refused ? refused : guard.feed(piece).status;
        QCOMPARE(refused, status);
    }

    void serveOptions_data()
    {
        QTest::addColumn<QString>("listen");
        QTest::addColumn<bool>("parses");
        QTest::addColumn<bool>("needsToken");
        QTest::newRow("loopback") << "127.0.0.1:8750" << true << false;
        QTest::newRow("IPv6 loopback") << "[::1]:9000" << true << false;
        QTest::newRow("every address") << "0.0.0.0:8750" << true << true;
        QTest::newRow("a line address") << "192.168.10.5:80" << true << true;
        QTest::newRow("no port") << "127.0.0.1" << false << false;
        QTest::newRow("port 0") << "127.0.0.1:0" << false << false;
        QTest::newRow("port too high") << "127.0.0.1:70000" << false << false;
        QTest::newRow("a name") << "localhost:8750" << false << false;
    }
    void serveOptions()
    {
        QFETCH(QString, listen);
        QFETCH(bool, parses);
        QFETCH(bool, needsToken);
        ServeOptions options;
        QCOMPARE(options.parseListen(listen).has_value(), parses);
        if (parses)
            QCOMPARE(!options.complete(), needsToken);
    }

    void tokenFiles()
    {
        const QString path = m_dir.filePath(QStringLiteral("token"));
        const auto read = [&](const QByteArray &content, QString &problem,
                              QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner) {
            QFile file(path);
            file.open(QIODevice::WriteOnly | QIODevice::Truncate);
            file.write(content);
            file.close();
            file.setPermissions(permissions);
            ServeOptions options;
            const auto taken = options.readTokenFile(path);
            problem = taken ? QString() : taken.error();
            return taken ? options.token : QByteArray();
        };
        QString problem;
        QCOMPARE(read("0123456789abcdefXYZ\n", problem), QByteArray("0123456789abcdefXYZ"));
        for (const QByteArray &bad : {QByteArray("short\n"), QByteArray("has a space 0123456789"), QByteArray()}) {
            QVERIFY(read(bad, problem).isEmpty());
            QVERIFY(!bad.trimmed().isEmpty() ? !problem.contains(QString::fromLatin1(bad.trimmed())) : true);
        }
        // Others may read it, or write it: refused, without the token in the reason.
        for (const QFile::Permissions open : {QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup,
                                              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther,
                                              QFile::ReadOwner | QFile::WriteOwner | QFile::WriteOther}) {
            QVERIFY(read("0123456789abcdefXYZ\n", problem, open).isEmpty());
            QVERIFY2(problem.contains(QStringLiteral("chmod 600")) && !problem.contains(QStringLiteral("0123456789abcdef")),
                     qPrintable(problem));
        }
        // A cookie cannot carry these as they are: refused rather than a login that fails.
        for (const QByteArray &bad : {QByteArray("0123456789abcdef;x"), QByteArray("0123456789abcdef,x"),
                                      QByteArray("0123456789abcdef\"x"), QByteArray("0123456789abcdef\\x")}) {
            QVERIFY2(read(bad, problem).isEmpty(), bad.constData());
            QVERIFY(problem.contains(QStringLiteral("; ,")));
        }
        ServeOptions options;
        QVERIFY(!options.readTokenFile(m_dir.filePath(QStringLiteral("none"))));
        // A file another account owns is not the server's secret, whatever its mode.
        read("0123456789abcdefXYZ\n", problem);
        if (geteuid() == 0) {
            QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
            const auto refused = options.readTokenFile(path);
            QVERIFY(!refused);
            QVERIFY2(refused.error().contains(QStringLiteral("belongs to another account")), qPrintable(refused.error()));
        }
    }

    // Every route and refusal: status and what the answer holds.
    void routes_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("holds");
        const auto get = [](const QByteArray &target) { return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"; };
        QTest::newRow("page") << get("/") << 200 << QByteArray("<script src=\"dashboard.js\"");
        QTest::newRow("script") << get("/dashboard.js") << 200 << QByteArray("EventSource");
        QTest::newRow("styles") << get("/dashboard.css") << 200 << QByteArray("--pass");
        QTest::newRow("yield by station") << get("/api/yield?by=station") << 200 << QByteArray("\"group\":\"st2\"");
        QTest::newRow("yield of a day") << get("/api/yield?by=day&since=2026-12-16&until=2026-12-16") << 200 << QByteArray("\"tests\":2");
        QTest::newRow("failures") << get("/api/failures?top=5") << 200 << QByteArray("\"boardLabel\":\"(1-004 : 1-004)\"");
        QTest::newRow("runs") << get("/api/runs?limit=2") << 200 << QByteArray("\"next\":\"2026-12-16T08:00:00.000Z|");
        QTest::newRow("stations, each with its last test")
            << get("/api/stations") << 200 << QByteArray("{\"lastTestAt\":\"2026-12-15T09:00:00.000Z\",\"station\":\"st1\"}");
        QTest::newRow("stations with a parameter") << get("/api/stations?x=1") << 400 << QByteArray("no parameters");
        QTest::newRow("the line's day") << get("/api/line") << 200
                                        << QByteArray("\"dayStart\":\"00:00\",\"timeZone\":\"UTC\",\"today\":\"")
                                               + QDateTime::currentDateTimeUtc().date().toString(Qt::ISODate).toLatin1();
        QTest::newRow("yield by operator") << get("/api/yield?by=operator") << 400 << QByteArray("limits or all");
        QTest::newRow("capability") << get("/api/capability?worst=3") << 200 << QByteArray("\"band\":\"red\"");
        QTest::newRow("capability beyond the bound") << get("/api/capability?worst=10001") << 400 << QByteArray("from 1 to 10000");
        QTest::newRow("drift") << get("/api/drift?nine=1&six=1") << 200 << QByteArray("\"alarms\":[");
        QTest::newRow("a chart without its step") << get("/api/drift/chart?station=st1") << 400 << QByteArray("needs station and step");
        QTest::newRow("a chart of too few runs") << get("/api/drift/chart?station=st1&step=T1_X_ADC") << 404 << QByteArray("no chart");
        QTest::newRow("a station name too long") << get("/api/drift?station=" + QByteArray(81, 's')) << 400 << QByteArray("longer than 80");
        QTest::newRow("qualify") << get("/api/qualify") << 200 << QByteArray("\"steps\":[");
        QTest::newRow("metrics") << get("/metrics") << 200 << QByteArray("marlune_tests_total{station=\"st2\"");
        QTest::newRow("metrics with a parameter") << get("/metrics?x=1") << 400 << QByteArray("no parameters");
        QTest::newRow("unknown grouping") << get("/api/yield?by=week") << 400 << QByteArray("by must be");
        QTest::newRow("a bad date") << get("/api/yield?since=yesterday") << 400 << QByteArray("since is not a date");
        QTest::newRow("a range that ends before it begins") << get("/api/yield?since=2026-12-17&until=2026-12-16") << 400
                                                            << QByteArray("is not before");
        QTest::newRow("top 0") << get("/api/failures?top=0") << 400 << QByteArray("top must be");
        QTest::newRow("top beyond the bound") << get("/api/failures?top=101") << 400 << QByteArray("from 1 to 100");
        QTest::newRow("limit beyond the bound") << get("/api/runs?limit=100000") << 400 << QByteArray("from 1 to 200");
        QTest::newRow("limit not a number") << get("/api/runs?limit=ten") << 400 << QByteArray("limit must be");
        QTest::newRow("a cursor not given") << get("/api/runs?before=x") << 400 << QByteArray("cursor");
        QTest::newRow("an unknown parameter") << get("/api/runs?drop=table") << 400 << QByteArray("unknown parameter");
        QTest::newRow("a parameter twice") << get("/api/yield?by=day&by=station") << 400 << QByteArray("twice");
        QTest::newRow("no such run") << get("/api/runs/0000-none") << 404 << QByteArray("no such run");
        QTest::newRow("not a run id") << get("/api/runs/%27%3Bdrop") << 400 << QByteArray("not a run id");
        QTest::newRow("unknown API path") << get("/api/secrets") << 404 << QByteArray("no such path");
        QTest::newRow("unknown path") << get("/etc/passwd") << 404 << QByteArray("no such path");
        QTest::newRow("a path out of the folder") << get("/../../etc/passwd") << 404 << QByteArray("no such path");
        QTest::newRow("POST") << QByteArray("POST /api/runs HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") << 405 << QByteArray("only GET");
        QTest::newRow("HEAD") << QByteArray("HEAD / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") << 405 << QByteArray();
        QTest::newRow("another site's name") << QByteArray("GET /api/runs HTTP/1.1\r\nHost: rebound.example:8750\r\n\r\n")
                                             << 421 << QByteArray("answers only to");
        QTest::newRow("localhost with the port") << QByteArray("GET /api/runs HTTP/1.1\r\nHost: LOCALHOST:PORT\r\n\r\n") << 200
                                                 << QByteArray("\"runs\"");
        QTest::newRow("a WebSocket upgrade") << QByteArray("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\n"
                                                           "Upgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
                                                           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n")
                                             << 400 << QByteArray("without upgrades");
        QTest::newRow("a stray empty line first") << QByteArray("\r\nGET /api/runs?limit=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
                                                  << 200 << QByteArray("\"runs\"");
        QTest::newRow("a header line without a name") << QByteArray("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n: x\r\n\r\n") << 400
                                                      << QByteArray("malformed header");
        QTest::newRow("the live stream with a parameter") << get("/api/events?since=0") << 400 << QByteArray("no parameters");
        QTest::newRow("a long address") << get("/api/runs?limit=1&x=" + QByteArray(3000, 'a')) << 414 << QByteArray("too long");
        QTest::newRow("malformed") << QByteArray("HELLO\r\n\r\n") << 400 << QByteArray("not an HTTP/1.x request");
        QTest::newRow("oversized head") << ("GET / HTTP/1.1\r\nX: " + QByteArray(20000, 'a') + "\r\n\r\n") << 431 << QByteArray("too large");
        QTest::newRow("a body") << QByteArray("GET / HTTP/1.1\r\nContent-Length: 4\r\n\r\nabcd") << 413 << QByteArray("no body");
        QTest::newRow("a body after bare LFs") << QByteArray("POST /api/runs HTTP/1.1\nHost: 127.0.0.1\nContent-Length: 4\n\nabcd") << 413
                                               << QByteArray("no body");
        QTest::newRow("chunked after bare LFs") << QByteArray("GET /api/runs HTTP/1.1\nHost: 127.0.0.1\nTransfer-Encoding: chunked\n\n")
                                                << 413 << QByteArray("no body");
        QTest::newRow("an upgrade after bare LFs") << QByteArray("GET /api/events HTTP/1.1\nHost: 127.0.0.1\nUpgrade: websocket\n\n")
                                                   << 400 << QByteArray("without upgrades");
        QTest::newRow("a bare-LF request") << QByteArray("GET /api/runs?limit=1 HTTP/1.1\nHost: 127.0.0.1\n\n") << 200 << QByteArray("\"runs\"");
        QTest::newRow("another site's name, then ours") << QByteArray("GET /api/runs HTTP/1.1\r\nHost: rebound.example\r\nHost: 127.0.0.1\r\n\r\n")
                                                        << 400 << QByteArray("names its host once");
    }
    void routes()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        QFETCH(QByteArray, holds);
        const Reply reply = exchange(m_port, QByteArray(request).replace("PORT", QByteArray::number(m_port)));
        QCOMPARE(reply.status, status);
        QVERIFY2(reply.body.contains(holds), reply.body.left(300).constData());
        if (status != 200)
            QVERIFY(reply.head.contains("Content-Type: application/json"));
        if (status == 405)
            QVERIFY2(reply.head.contains("Allow: GET"), reply.head.constData());
    }

    // The API's figures are the database's own, which the command line prints.
    void figuresAreTheDatabases()
    {
        ResultStore store;
        QVERIFY(store.openLocalForReading(m_database));
        const auto yields = store.yield(ResultStore::YieldBy::Station, {}, {});
        const QJsonArray rows = json(get(m_port, "/api/yield?by=station")).value(QStringLiteral("rows")).toArray();
        QCOMPARE(rows.size(), yields->size());
        for (int i = 0; i < rows.size(); ++i) {
            const QJsonObject row = rows[i].toObject();
            QCOMPARE(row.value(QStringLiteral("group")).toString(), yields->at(i).group);
            QCOMPARE(row.value(QStringLiteral("tests")).toInt(), yields->at(i).tests);
            QCOMPARE(row.value(QStringLiteral("passes")).toInt(), yields->at(i).passes);
            QCOMPARE(row.value(QStringLiteral("frames")).toInt(), yields->at(i).frames);
            QCOMPARE(row.value(QStringLiteral("firstPassPasses")).toInt(), yields->at(i).firstPassPasses);
        }
        const auto failures = store.failures(20, {}, {});
        const QJsonArray failureRows = json(get(m_port, "/api/failures")).value(QStringLiteral("rows")).toArray();
        QCOMPARE(failureRows.size(), failures->size());
        QCOMPARE(failureRows.first().toObject().value(QStringLiteral("failures")).toInt(), failures->first().failures);

        // A run: its report, and the window of every channel beside its levels.
        const QJsonObject run = json(get(m_port, "/api/runs/" + m_runs.first().runId.toLatin1()));
        QCOMPARE(run.value(QStringLiteral("runId")).toString(), m_runs.first().runId);
        QCOMPARE(run.value(QStringLiteral("ngLines")).toArray().size(), m_runs.first().result.ngLines.size());
        const QJsonObject step = run.value(QStringLiteral("steps")).toArray().at(2).toObject();
        QCOMPARE(step.value(QStringLiteral("minimum")).toArray().size(), step.value(QStringLiteral("levels")).toArray().size());
        QCOMPARE(step.value(QStringLiteral("failing")).toArray().first().toObject().value(QStringLiteral("channel")).toInt(), 3);
    }

    // Page after page, every run once, newest first.
    void paging()
    {
        QStringList seen;
        QByteArray target = "/api/runs?limit=3";
        for (int page = 0; page < 5; ++page) {
            const QJsonObject answer = json(get(m_port, target));
            for (const QJsonValue &run : answer.value(QStringLiteral("runs")).toArray())
                seen << run.toObject().value(QStringLiteral("runId")).toString();
            if (answer.value(QStringLiteral("next")).isNull())
                break;
            target = "/api/runs?limit=3&before=" + QUrl::toPercentEncoding(answer.value(QStringLiteral("next")).toString());
        }
        QStringList expected;
        for (qsizetype i = m_runs.size() - 1; i >= 0; --i)
            expected << m_runs[i].runId;
        QCOMPARE(seen, expected);
    }

    void accessToken_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("setsCookie");
        const QByteArray token = "line-token-0123456789";
        QTest::newRow("none") << QByteArray("/api/yield") << QByteArray() << 401 << false;
        QTest::newRow("none, the page") << QByteArray("/") << QByteArray() << 401 << false;
        QTest::newRow("none, the stream") << QByteArray("/api/events") << QByteArray() << 401 << false;
        QTest::newRow("wrong") << QByteArray("/api/yield") << QByteArray("Authorization: Bearer line-token-0123456780\r\n") << 401 << false;
        QTest::newRow("a prefix of it") << QByteArray("/api/yield") << QByteArray("Authorization: Bearer line-token\r\n") << 401 << false;
        QTest::newRow("bearer") << QByteArray("/api/yield") << ("Authorization: Bearer " + token + "\r\n") << 200 << false;
        QTest::newRow("bearer, in any case") << QByteArray("/api/yield") << ("Authorization: bearer " + token + "\r\n") << 200 << false;
        QTest::newRow("another scheme") << QByteArray("/api/yield") << ("Authorization: Basic " + token + "\r\n") << 401 << false;
        // The page opened with the token in its address is opened again without it.
        QTest::newRow("in the address, the page") << ("/?token=" + token) << QByteArray() << 303 << true;
        QTest::newRow("in the address, another path") << ("/index.html?token=" + token) << QByteArray() << 303 << true;
        QTest::newRow("in the address, the API") << ("/api/yield?token=" + token) << QByteArray() << 200 << true;
        QTest::newRow("the page's cookie") << QByteArray("/api/runs") << ("Cookie: a=b; marlune_token=" + token + "\r\n") << 200 << false;
        QTest::newRow("a wrong cookie") << QByteArray("/api/runs") << QByteArray("Cookie: marlune_token=nope\r\n") << 401 << false;
    }
    void accessToken()
    {
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, headers);
        QFETCH(int, status);
        QFETCH(bool, setsCookie);
        quint16 port = 0;
        const std::unique_ptr<DashboardServer> guarded = serverOver(m_database, "line-token-0123456789", port);
        QVERIFY(guarded);
        const Reply reply = get(port, target, headers);
        QCOMPARE(reply.status, status);
        QVERIFY2(reply.head.contains("Set-Cookie: marlune_token=line-token-0123456789; Path=/; HttpOnly; SameSite=Strict") == setsCookie,
                 reply.head.constData());
        if (status == 401) {
            QVERIFY(!reply.body.contains("line-token"));
            QVERIFY2(reply.head.contains("WWW-Authenticate: Bearer"), reply.head.constData());
        }
        if (status == 303)
            QVERIFY2(reply.head.contains("\r\nLocation: /\r\n"), reply.head.constData());
    }

    // At the connection bound, clients that trickle a byte now and then make room for a
    // new client (the longest waiting first); live streams are never the ones closed.
    void slowClientsAtTheBound()
    {
        auto server = std::make_unique<DashboardServer>(
            [this]() -> std::unique_ptr<ResultStore> {
                auto store = std::make_unique<ResultStore>();
                return store->openLocalForReading(m_database) ? std::move(store) : nullptr;
            },
            m_database, QByteArray());
        QVERIFY(server->start());
        const quint16 port = server->serve(QHostAddress::LocalHost, 0, 6);
        QVERIFY(port);
        StreamClient streams[2];
        for (StreamClient &stream : streams)
            QVERIFY(stream.open(port));
        std::vector<std::unique_ptr<QTcpSocket>> slow;
        const auto trickle = [&] {
            slow.push_back(std::make_unique<QTcpSocket>());
            slow.back()->connectToHost(QHostAddress::LocalHost, port);
            QVERIFY(slow.back()->waitForConnected(3000));
            slow.back()->write("G");
            QTest::qWait(50);
        };
        for (int i = 0; i < 4; ++i)
            trickle();
        const auto open = [&](std::size_t i) { return slow[i]->state() == QAbstractSocket::ConnectedState; };
        QVERIFY(open(0) && open(3));
        // Each new client at the bound takes the place of the one that waited longest.
        for (std::size_t round = 0; round < 3; ++round) {
            const Reply reply = get(port, "/api/runs?limit=1");
            QCOMPARE(reply.status, 200);
            QVERIFY(QTest::qWaitFor([&] { return !open(round); }, 3000));
            for (std::size_t later = round + 1; later < slow.size(); ++later)
                QVERIFY(open(later));
            trickle(); // the bound is reached again
        }
        // The streams are still live.
        for (StreamClient &stream : streams)
            QVERIFY(!stream.received().isEmpty());
        QCOMPARE(server->streamCount(), 2);
    }

    // A client that stops reading its stream is dropped once its unsent events pass the cap;
    // one that reads gets every event.
    void aStalledStreamIsDropped()
    {
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost));
        LiveStreams live;
        live.setMaxUnsentBytes(256 << 10);
        QTcpSocket reader, stalled;
        QByteArray read;
        QObject::connect(&reader, &QTcpSocket::readyRead, [&] { read += reader.readAll(); });
        stalled.setReadBufferSize(4096); // takes no more than this from the system: it stopped reading
        for (QTcpSocket *client : {&reader, &stalled}) {
            client->connectToHost(QHostAddress::LocalHost, listener.serverPort());
            QVERIFY(client->waitForConnected(3000));
            QVERIFY(listener.waitForNewConnection(3000));
            QTcpSocket *served = listener.nextPendingConnection();
            served->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 16384);
            live.add(served);
        }
        QList<ResultStore::RunSummary> burst;
        for (int i = 0; i < 100; ++i)
            burst << ResultStore::RunSummary{QStringLiteral("run-%1").arg(i), QStringLiteral("st1"), QStringLiteral("2026-12-16T08:00:00Z"),
                                             QStringLiteral("2026-12-16T08:00:30Z"), QStringLiteral("IRF-65"), QStringLiteral("SID-1"), 0x4322,
                                             QStringLiteral("PASS"), QStringLiteral("Finished"), QString(200, QLatin1Char('d')), QString()};
        const int batches = 200;
        for (int b = 0; b < batches; ++b) {
            live.sendRuns(burst);
            QCoreApplication::processEvents();
        }
        QVERIFY(QTest::qWaitFor([&] { return read.count("event: run\n") == batches * burst.size(); }, 10000));
        QCOMPARE(live.dropped(), 1);
        QCOMPARE(live.count(), 1);
        // When it reads again, it finds the connection closed.
        stalled.setReadBufferSize(0);
        QVERIFY(QTest::qWaitFor([&] {
            stalled.readAll();
            return stalled.state() != QAbstractSocket::ConnectedState;
        }, 5000));
        QCOMPARE(reader.state(), QAbstractSocket::ConnectedState);
    }

    // A run stored while clients hold the stream reaches each within two seconds.
    void liveFromSqlite()
    {
        QVERIFY(!get(m_port, "/api/yield?by=station").body.contains("\"group\":\"st4\"")); // kept until a run comes
        StreamClient first, second;
        QVERIFY(first.open(m_port));
        QVERIFY(second.open(m_port));
        QTRY_COMPARE(m_server->streamCount(), 2);
        ResultStore station;
        QVERIFY(station.openLocal(m_database));
        const RunRecord run = runOf(QStringLiteral("st4"), QStringLiteral("SID-4"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate), false);
        const qint64 since = first.now(), sinceSecond = second.now();
        QVERIFY(station.store(run));
        const qint64 took = first.waitFor(run.runId, since);
        qInfo("SQLite: the run reached the stream in %lld ms", took);
        QVERIFY(took >= 0 && took < 2000);
        const qint64 tookSecond = second.waitFor(run.runId, sinceSecond);
        QVERIFY(tookSecond >= 0 && tookSecond < 2000);
        QVERIFY(first.received().contains("\"station\":\"st4\""));
        // The figures kept since the last run are asked for anew.
        QVERIFY(get(m_port, "/api/yield?by=station").body.contains("\"group\":\"st4\""));
        m_runs << run;

        // A run stored now that ended an hour ago (an import of an old report): told all the same.
        const RunRecord late = runOf(QStringLiteral("st4"), QStringLiteral("SID-5"),
                                     QDateTime::currentDateTimeUtc().addSecs(-3600).toString(Qt::ISODate), false);
        const qint64 sinceLate = first.now();
        QVERIFY(station.store(late));
        QVERIFY2(first.waitFor(late.runId, sinceLate) >= 0, first.received().right(300).constData());
        m_runs << late;
    }

    // The central database: the station's push notifies the stream; a database that goes away
    // answers 503, and once it is back the API answers and the stream goes on.
    void liveFromPostgresAndBack()
    {
        PostgresServer postgres;
        QVERIFY2(postgres.start(), qPrintable(postgres.error()));
        QString error;
        const CentralAddress address = *CentralAddress::parse(postgres.address());
        ResultStore station;
        QVERIFY(station.openCentral(address));
        QVERIFY(station.store(m_runs.first()));
        DashboardServer server(centralOpener(address), QString(), {});
        QVERIFY(server.start());
        const quint16 port = server.serve(QHostAddress::LocalHost, 0);
        QVERIFY(port);
        QCOMPARE(json(get(port, "/api/yield")).value(QStringLiteral("rows")).toArray().first().toObject().value(QStringLiteral("tests")).toInt(), 1);

        StreamClient client;
        QVERIFY(client.open(port));
        const RunRecord run = runOf(QStringLiteral("st5"), QStringLiteral("SID-5"), QStringLiteral("2026-12-01T08:00:00Z"), false);
        qint64 since = client.now();
        QVERIFY(station.store(run)); // ended long ago, sent on late: new all the same
        qint64 took = client.waitFor(run.runId, since);
        qInfo("PostgreSQL: the run reached the stream in %lld ms", took);
        QVERIFY(took >= 0 && took < 2000);

        postgres.stop();
        QCOMPARE(get(port, "/api/yield").status, 503);
        QVERIFY(postgres.start());
        QVERIFY(QTest::qWaitFor([&] { return get(port, "/api/yield").status == 200; }, 15000));
        ResultStore again;
        QVERIFY(again.openCentral(address));
        const RunRecord after = runOf(QStringLiteral("st5"), QStringLiteral("SID-6"), QStringLiteral("2026-12-16T10:00:00Z"), true);
        since = client.now();
        QVERIFY(again.store(after));
        took = client.waitFor(after.runId, since, 15000); // the watcher reconnects within seconds
        QVERIFY(took >= 0);
    }

    // A server started while its database is away (a central server still booting) serves
    // 503, says so on the stream, and answers once the database is there, with the runs stored
    // from then on on the stream.
    void startsWhileTheDatabaseIsAway()
    {
        PostgresServer postgres;
        QVERIFY2(postgres.start(), qPrintable(postgres.error()));
        QString error;
        const CentralAddress address = *CentralAddress::parse(postgres.address());
        {
            ResultStore station;
            QVERIFY(station.openCentral(address)); // the schema, then the server goes
        }
        postgres.stop();
        DashboardServer server(centralOpener(address), QString(), {});
        QVERIFY(!server.start());
        const quint16 port = server.serve(QHostAddress::LocalHost, 0);
        QVERIFY(port);
        QCOMPARE(get(port, "/api/yield").status, 503);
        QCOMPARE(get(port, "/metrics").status, 503);
        StreamClient client;
        QVERIFY(client.open(port));

        QVERIFY(postgres.start());
        QVERIFY(QTest::qWaitFor([&] { return get(port, "/api/yield").status == 200; }, 15000));
        ResultStore station;
        QVERIFY(station.openCentral(address));
        const RunRecord run = runOf(QStringLiteral("st6"), QStringLiteral("SID-7"), QStringLiteral("2026-12-16T11:00:00Z"), true);
        QTRY_VERIFY_WITH_TIMEOUT(client.received().contains("{\"database\":true}"), 15000);
        const qint64 since = client.now();
        QVERIFY(station.store(run));
        QVERIFY(client.waitFor(run.runId, since, 15000) >= 0);
    }

    // The watcher cannot read its mark as it begins (the database fails a statement): that is a
    // lost connection, begun again once the database answers, and the runs stored before it
    // began are never reported as new.
    void aWatcherWithoutItsMarkReportsNoOldRun()
    {
        const QString path = m_dir.filePath(QStringLiteral("watched.db"));
        const QString broken = m_dir.filePath(QStringLiteral("watched-broken.db"));
        QStringList old;
        {
            ResultStore store;
            QVERIFY2(store.openLocal(path), qPrintable(store.error()));
            for (int i = 0; i < 3; ++i) {
                const RunRecord run = runOf(QStringLiteral("st7"), QStringLiteral("SID-W%1").arg(i),
                                            QStringLiteral("2026-12-16T0%1:00:00Z").arg(i + 1), false);
                QVERIFY2(store.store(run), qPrintable(store.error()));
                old << run.runId;
            }
        }
        QVERIFY(QFile::copy(path, broken));
        int opened = 0;
        RunWatcher watcher(
            [&]() -> std::unique_ptr<ResultStore> {
                auto store = std::make_unique<ResultStore>();
                if (++opened > 1)
                    return store->openLocalForReading(path) ? std::move(store) : nullptr;
                // The first store opens, then its runs are gone from under it.
                if (!store->openLocalForReading(broken))
                    return nullptr;
                QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("breaker"));
                other.setDatabaseName(broken);
                const bool gone = other.open() && QSqlQuery(other).exec(QStringLiteral("ALTER TABLE runs RENAME TO runs_gone"));
                other.close();
                other = QSqlDatabase();
                QSqlDatabase::removeDatabase(QStringLiteral("breaker"));
                return gone ? std::move(store) : nullptr;
            },
            path);
        QSignalSpy connected(&watcher, &RunWatcher::connectedChanged);
        QSignalSpy reported(&watcher, &RunWatcher::newRuns);
        watcher.start();
        QTRY_VERIFY_WITH_TIMEOUT(!connected.isEmpty() && !connected.first().at(0).toBool(), 10000);
        QVERIFY2(connected.first().at(1).toString().contains(QStringLiteral("runs")), qPrintable(connected.first().at(1).toString()));
        QTRY_VERIFY_WITH_TIMEOUT(watcher.connected() && connected.last().at(0).toBool(), 10000);

        const RunRecord fresh = runOf(QStringLiteral("st7"), QStringLiteral("SID-W3"), QStringLiteral("2026-12-16T05:00:00Z"), false);
        {
            ResultStore store;
            QVERIFY2(store.openLocal(path) && store.store(fresh), qPrintable(store.error()));
        }
        QStringList seen;
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     for (; !reported.isEmpty(); reported.removeFirst()) {
                                         for (const ResultStore::RunSummary &run :
                                              reported.first().at(0).value<QList<ResultStore::RunSummary>>())
                                             seen << run.runId;
                                     }
                                     return seen.contains(fresh.runId);
                                 }()),
                                 10000);
        QCOMPARE(seen, QStringList{fresh.runId});
    }
};

QTEST_GUILESS_MAIN(TestDashboard)
#include "tst_dashboard.moc"
