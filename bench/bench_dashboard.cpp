// The dashboard over 100,000 stored runs, served by the real `marlune-results serve`: how long
// each API answer takes (SQLite and a real PostgreSQL started here); how many uncached answers a
// second 50 clients (wrk) get with one and with four worker threads, against the plain sqlite3
// shell running the same SQL; and, over SQLite and over PostgreSQL, with 50 clients holding the
// live stream while 8 station processes store results and 200 wrk clients ask uncached
// questions (runs, yields and failures over random ranges, capability, control charts), how long
// each stored run takes to reach each client and how long the page's own six questions take.
// Needs wrk and sqlite3 (scripts/install-deps.sh --bench installs them).
// Usage: bench_dashboard [runs] [results per station]   (default 100000, 25; the station's SQLite
// takes at most a million of the runs)
#include "../tests/common/freeport.h"
#include "../tests/common/serveprocess.h"
#include "../tests/results/postgresserver.h"
#include "syntheticruns.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cstdio>

namespace {

// One station: stores `count` results, one every 200 ms, and prints each run id with the
// moment (ms since the epoch) its transaction committed.
int stationProcess(const QString &address, int count, const QString &station)
{
    ResultStore store;
    if (address.startsWith(QLatin1Char('/'))) {
        if (!store.openLocal(address))
            return 1;
    } else {
        const auto central = CentralAddress::parse(address);
        if (!central || !store.openCentral(*central))
            return 1;
    }
    const TestResult result = planOneResult();
    for (int i = 0; i < count; ++i) {
        const RunRecord run = runOf(result, station);
        if (!store.store(run))
            return 1;
        std::printf("%s %lld\n", qPrintable(run.runId), QDateTime::currentMSecsSinceEpoch());
        std::fflush(stdout);
        QThread::msleep(200);
    }
    return 0;
}

// The dashboard of the database in `folder` (or the central one) on the port.
class Serve : public ServeProcess
{
public:
    bool start(const QString &folder, quint16 port, const QString &database, const QStringList &more = {})
    {
        return ServeProcess::start(QStringLiteral(STATION_DIR "/marlune-results"), folder,
                                   QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port)} + more, database);
    }
};

// Milliseconds for one GET on a fresh connection, and the body (and the status).
double timedGet(quint16 port, const QByteArray &target, QByteArray *body = nullptr, const QByteArray &headers = {}, int *status = nullptr)
{
    QElapsedTimer clock;
    clock.start();
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    socket.waitForConnected(3000);
    socket.write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n");
    QByteArray received;
    while (socket.waitForReadyRead(10000)) {
        received += socket.readAll();
        const qsizetype end = received.indexOf("\r\n\r\n");
        const qsizetype at = received.indexOf("Content-Length: ");
        if (end > 0 && at > 0 && received.size() >= end + 4 + received.mid(at + 16, received.indexOf("\r\n", at) - at - 16).toInt())
            break;
    }
    if (body)
        *body = received.mid(received.indexOf("\r\n\r\n") + 4);
    if (status)
        *status = received.startsWith("HTTP/1.1 ") ? received.mid(9, 3).toInt() : 0;
    return double(clock.nsecsElapsed()) / 1e6;
}

// What the page asks, marked as the page does: today's yields, 30 days, the failures, the latest
// runs and one run.
const QByteArray kPageHeader = "X-Marlune-Page: 1\r\n";
QList<QByteArray> pageQuestions(const QString &runId)
{
    const QByteArray today = QDateTime::currentDateTimeUtc().date().toString(Qt::ISODate).toLatin1();
    const QByteArray month = QDateTime::currentDateTimeUtc().date().addDays(-29).toString(Qt::ISODate).toLatin1();
    return {"/api/yield?by=station&since=" + today, "/api/yield?by=model&since=" + today, "/api/yield?by=day&since=" + month,
            "/api/failures?top=10&since=" + month, "/api/runs?limit=25", "/api/runs/" + runId.toLatin1()};
}

// The page's questions asked again and again while the load runs, each on a fresh connection:
// the time each answer took, and how many were not 200.
struct PageTimes
{
    QList<double> times;
    int refused = 0;
};
PageTimes probePage(quint16 port, const QString &runId, int seconds)
{
    PageTimes out;
    QElapsedTimer total;
    total.start();
    while (total.elapsed() < seconds * 1000) {
        for (const QByteArray &target : pageQuestions(runId)) {
            int status = 0;
            out.times << timedGet(port, target, nullptr, kPageHeader, &status);
            out.refused += status == 200 ? 0 : 1;
        }
        QThread::msleep(200);
    }
    std::sort(out.times.begin(), out.times.end());
    return out;
}

void apiAnswers(quint16 port, const char *where, const QString &runId)
{
    QByteArray body;
    timedGet(port, "/api/runs?limit=50", &body); // the first answer opens the page cache
    const QByteArray cursor = QUrl::toPercentEncoding(QJsonDocument::fromJson(body).object().value(QStringLiteral("next")).toString());
    const QList<QByteArray> targets{"/api/yield?by=day", "/api/yield?by=day&since=2026-11-01", "/api/yield?by=station&since=2026-11-29",
                                    "/api/yield?by=model",
                                    "/api/failures?top=20", "/api/runs?limit=50", "/api/runs?limit=200&before=" + cursor,
                                    "/api/runs/" + runId.toLatin1()};
    std::printf("%s:\n", where);
    for (const QByteArray &target : targets) {
        // The first answer asks the database; the yield and failures are then kept until the
        // next run arrives.
        const double first = timedGet(port, target);
        QList<double> times;
        for (int i = 0; i < 10; ++i)
            times << timedGet(port, target);
        std::sort(times.begin(), times.end());
        std::printf("  %-52s first %6.1f ms, then median %6.1f ms, slowest %6.1f ms (goal: under 100 ms)\n",
                    target.left(52).constData(), first, times[5], times.last());
    }
}

// A client of the live stream: when (ms since the epoch) each run's event arrived.
class StreamClient : public QObject
{
public:
    void open(quint16 port)
    {
        connect(&m_socket, &QTcpSocket::readyRead, this, [this] {
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            m_buffer += m_socket.readAll();
            qsizetype at;
            while ((at = m_buffer.indexOf("\"runId\":\"")) >= 0) {
                arrived.insert(QString::fromLatin1(m_buffer.mid(at + 9, 36)), now);
                m_buffer.remove(0, at + 45);
            }
        });
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        m_socket.waitForConnected(3000);
        m_socket.write("GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    }
    QHash<QString, qint64> arrived;

private:
    QTcpSocket m_socket;
    QByteArray m_buffer;
};

// Requests per second `wrk` gets from the dashboard with `connections` clients for `seconds`,
// each asking `target` (or, with the script, a question of its own); -1 when wrk fails.
double wrkRate(quint16 port, int connections, int seconds, const QByteArray &target, const QString &script = {})
{
    QStringList arguments{QStringLiteral("-t2"), QStringLiteral("-c%1").arg(connections), QStringLiteral("-d%1s").arg(seconds),
                          QStringLiteral("--timeout"), QStringLiteral("10s")};
    if (!script.isEmpty())
        arguments << QStringLiteral("-s") << script;
    arguments << QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(QString::fromLatin1(target));
    QProcess wrk;
    wrk.start(QStringLiteral("wrk"), arguments);
    if (!wrk.waitForFinished((seconds + 30) * 1000) || wrk.exitCode() != 0)
        return -1;
    const QByteArray out = wrk.readAllStandardOutput();
    const qsizetype at = out.indexOf("Requests/sec:");
    return at < 0 ? -1 : out.mid(at + 13, out.indexOf('\n', at) - at - 13).trimmed().toDouble();
}

// Queries per second of the plain sqlite3 shell running the SQL that answers /api/runs?limit=50.
double sqliteShellRate(const QString &database)
{
    const QByteArray sql = "SELECT run_id, station, started_at, ended_at, model, sid, pvn, verdict, ending, device_name FROM runs"
                           " WHERE 1 = 1 ORDER BY ended_at DESC, run_id DESC LIMIT 51;\n";
    QByteArray script = ".output /dev/null\n";
    const int n = 2000;
    for (int i = 0; i < n; ++i)
        script += sql;
    QProcess shell;
    QElapsedTimer clock;
    clock.start();
    shell.start(QStringLiteral("sqlite3"), {QStringLiteral("-readonly"), database});
    shell.write(script);
    shell.closeWriteChannel();
    if (!shell.waitForFinished(120000) || shell.exitCode() != 0)
        return -1;
    return n / (double(clock.nsecsElapsed()) / 1e9);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 5 && args[1] == QLatin1StringView("--station"))
        return stationProcess(args[2], args[3].toInt(), args[4]);
    const int runs = args.size() > 1 ? std::max(1000, args[1].toInt()) : 100000;
    const int perStation = args.size() > 2 ? std::max(1, args[2].toInt()) : 25;
    // A station keeps a year of its own runs, about a million; the line's database ten times
    // as many.
    const int stationRuns = std::min(runs, 1000000);

    PostgresServer postgres;
    if (!postgres.start()) {
        std::fprintf(stderr, "bench_dashboard: %s\n", qPrintable(postgres.error()));
        return 1;
    }
    QString error;
    const CentralAddress central = *CentralAddress::parse(postgres.address());
    QTemporaryDir folder;
    const RunRecord detailed = runOf(planOneResult(), QStringLiteral("bench"));
    {
        ResultStore local;
        if (!local.openLocal(folder.filePath(QStringLiteral("results.db"))) || !fill(stationRuns, false) || !local.store(detailed))
            return 1;
    }
    {
        ResultStore store;
        if (!store.openCentral(central) || !fill(runs, true) || !store.store(detailed))
            return 1;
    }
    std::printf("%d runs in the station's SQLite and %d in PostgreSQL, each with one whole plan-1 run of 300 x 300 channels"
                " for runs/<id>\n", stationRuns + 1, runs + 1);
    {
        Serve serve;
        const quint16 port = freeLocalPort();
        if (!serve.start(folder.path(), port, {}))
            return 1;
        apiAnswers(port, "SQLite", detailed.runId);
    }

    // Load: uncached questions from 200 clients (wrk), while pages hold the live stream and a
    // station stores a run every 200 ms, and a client asks a cached question again and again.
    {
        const double shell = sqliteShellRate(folder.filePath(QStringLiteral("results.db")));
        for (int workers : {1, 4}) {
            Serve serve;
            const quint16 port = freeLocalPort();
            if (!serve.start(folder.path(), port, {}, {QStringLiteral("--workers"), QString::number(workers)}))
                return 1;
            const double rate = wrkRate(port, 50, 8, "/api/runs?limit=50");
            std::printf("SQLite, %d worker thread(s): /api/runs?limit=50 from 50 clients %.0f answers/s; the sqlite3 shell "
                        "runs its SQL %.0f times/s: ratio %.2f\n", workers, rate, shell, shell > 0 ? rate / shell : -1);
        }
    }

    Serve serve;
    const quint16 port = freeLocalPort();
    if (!serve.start(folder.path(), port, postgres.address()))
        return 1;
    apiAnswers(port, "PostgreSQL", detailed.runId);

    // 50 clients on the stream; 8 stations storing at once; meanwhile 200 clients (wrk) ask
    // questions the dashboard has not kept (runs, yields and failures over random ranges,
    // capability and control charts), and the page asks its own questions again and again.
    QTemporaryDir scripts;
    const QString script = scripts.filePath(QStringLiteral("uncached.lua"));
    {
        QFile lua(script);
        lua.open(QIODevice::WriteOnly);
        lua.write("request = function()\n"
                  "  local d = function() return string.format('2026-%02d-%02d', math.random(10, 11), math.random(1, 28)) end\n"
                  "  local k = math.random(1, 10)\n"
                  "  local path\n"
                  "  if k <= 3 then path = '/api/yield?by=station&since=' .. d() .. '&until=2026-12-31'\n"
                  "  elseif k <= 5 then path = '/api/failures?top=20&since=' .. d() .. '&until=2026-12-31'\n"
                  "  elseif k <= 7 then path = '/api/runs?limit=50&before=' .. d() .. 'T08%3A00%3A20.000Z%7Cgen-' .. math.random(1, 9999)\n"
                  "  elseif k <= 8 then path = '/api/runs/gen-' .. math.random(0, 9999)\n"
                  "  elseif k <= 9 then path = '/api/capability?worst=50&since=' .. d()\n"
                  "  else path = '/api/drift/chart?station=st' .. math.random(0, 7) .. '&step=T1_X_ADC' end\n"
                  "  return wrk.format('GET', path)\n"
                  "end\n");
    }
    const int loadSeconds = 4 + perStation / 4;
    const auto underLoad = [&](const char *where, quint16 port, const QString &storeInto) {
        QProcess wrk;
        wrk.start(QStringLiteral("wrk"), {QStringLiteral("-t2"), QStringLiteral("-c200"), QStringLiteral("-d%1s").arg(loadSeconds),
                                          QStringLiteral("--timeout"), QStringLiteral("10s"), QStringLiteral("-s"), script,
                                          QStringLiteral("http://127.0.0.1:%1/").arg(port)});
        QFuture<PageTimes> page = QtConcurrent::run(probePage, port, detailed.runId, loadSeconds);
        QList<StreamClient *> clients;
        for (int i = 0; i < 50; ++i) {
            clients << new StreamClient;
            clients.last()->open(port);
        }
        QTest::qWait(1000);
        QList<QProcess *> stations;
        for (int s = 0; s < 8; ++s) {
            auto *p = new QProcess;
            p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p->start(app.applicationFilePath(), {QStringLiteral("--station"), storeInto, QString::number(perStation),
                                                 QStringLiteral("line-st%1").arg(s)});
            stations << p;
        }
        QHash<QString, qint64> committed;
        bool done = false;
        while (!done) {
            QTest::qWait(100);
            done = true;
            for (QProcess *p : stations) {
                while (p->canReadLine()) {
                    const QList<QByteArray> parts = p->readLine().trimmed().split(' ');
                    if (parts.size() == 2)
                        committed.insert(QString::fromLatin1(parts[0]), parts[1].toLongLong());
                }
                done = done && p->state() == QProcess::NotRunning && !p->canReadLine();
            }
        }
        QTest::qWait(2500);
        QList<qint64> delays;
        int missing = 0;
        for (const StreamClient *client : clients) {
            for (auto it = committed.begin(); it != committed.end(); ++it) {
                if (client->arrived.contains(it.key()))
                    delays << client->arrived.value(it.key()) - it.value();
                else
                    ++missing;
            }
        }
        std::sort(delays.begin(), delays.end());
        const qint64 within = std::count_if(delays.begin(), delays.end(), [](qint64 d) { return d < 2000; });
        std::printf("%s, live under load: 50 clients, 8 stations x %d results (%lld stored): %lld deliveries, median %lld ms, "
                    "99th percentile %lld ms, slowest %lld ms; within 2 s: %lld of %lld, missing %d (goal: every client every run within 2 s)\n",
                    where, perStation, qint64(committed.size()), qint64(delays.size()), delays.isEmpty() ? -1 : delays[delays.size() / 2],
                    delays.isEmpty() ? -1 : delays[delays.size() * 99 / 100], delays.isEmpty() ? -1 : delays.last(), qint64(within),
                    qint64(committed.size()) * 50, missing);
        wrk.waitForFinished((loadSeconds + 30) * 1000);
        const QByteArray wrkSaid = wrk.readAllStandardOutput();
        const qsizetype rateAt = wrkSaid.indexOf("Requests/sec:");
        const qsizetype non2xx = wrkSaid.indexOf("Non-2xx or 3xx responses:");
        const PageTimes times = page.result();
        std::printf("%s, the page under load: 200 wrk clients asking uncached runs, yields, failures, capability and charts %s answers/s "
                    "(%s, %s non-2xx); the page's six questions meanwhile: %lld asked, %d not answered 200, median %.1f ms, "
                    "99th percentile %.1f ms, slowest %.1f ms (goal: 99th percentile within 1,000 ms)\n",
                    where, rateAt < 0 ? "?" : wrkSaid.mid(rateAt + 13, wrkSaid.indexOf('\n', rateAt) - rateAt - 13).trimmed().constData(),
                    wrk.exitCode() == 0 ? "wrk done" : "wrk FAILED",
                    non2xx < 0 ? "0" : wrkSaid.mid(non2xx + 25, wrkSaid.indexOf('\n', non2xx) - non2xx - 25).trimmed().constData(),
                    qint64(times.times.size()), times.refused, times.times.isEmpty() ? -1.0 : times.times[times.times.size() / 2],
                    times.times.isEmpty() ? -1.0 : times.times[times.times.size() * 99 / 100],
                    times.times.isEmpty() ? -1.0 : times.times.last());
        qDeleteAll(clients);
        qDeleteAll(stations);
    };
    {
        Serve local;
        const quint16 localPort = freeLocalPort();
        if (!local.start(folder.path(), localPort, {}))
            return 1;
        underLoad("SQLite", localPort, folder.filePath(QStringLiteral("results.db")));
    }
    underLoad("PostgreSQL", port, postgres.address());
    return 0;
}
