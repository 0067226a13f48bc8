// The results database, in SQLite and in a real PostgreSQL started here: the cost of storing
// one result of plan 1 (14 steps of 300 channels), also through Marlune's recorder as the live
// test waits for it, bytes on disk per result, the line's two
// questions over 100,000 stored runs, and 8 station processes storing 250 results each into one
// PostgreSQL at once.
// Usage: bench_results [runs]   (default 100000)
#include "../tests/results/postgresserver.h"
#include "syntheticruns.h"

#include "results/resultrecorder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlQuery>

#include <cstdio>

namespace {

// Returns the mean milliseconds per stored run, or -1 at the first store that fails, once its
// error is printed. The clock runs over the whole loop, so building each record with runOf is part
// of the cost.
double storeCost(ResultStore &store, const TestResult &result, int runs)
{
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < runs; ++i) {
        if (!store.store(runOf(result, QStringLiteral("bench")), true)) {
            std::fprintf(stderr, "store: %s\n", qPrintable(store.error()));
            return -1;
        }
    }
    return double(clock.nsecsElapsed()) / 1e6 / runs;
}

// Times the two queries one after the other on the same open store. A yield query without an
// answer shows as -1 days on the printed line; a failed failures query is reported on stderr after
// it.
void questions(ResultStore &store, const char *where)
{
    QElapsedTimer clock;
    clock.start();
    const auto rows = store.yield(ResultStore::YieldBy::Day, {}, {});
    const double yieldMs = double(clock.nsecsElapsed()) / 1e6;
    // Restarted so that the second figure leaves out the yield query.
    clock.restart();
    const auto top = store.failures(20, {}, {});
    const double failuresMs = double(clock.nsecsElapsed()) / 1e6;
    std::printf("%s, %d runs: yield --by day %.0f ms (%lld days), failures --top 20 %.0f ms (goal: under 500 ms each)\n",
                where, store.runCount().value_or(-1), yieldMs, rows ? qint64(rows->size()) : -1LL, failuresMs);
    if (!top)
        std::fprintf(stderr, "failures: %s\n", qPrintable(store.error()));
}

// One station of the line: stores `count` results into the central database.
int stationProcess(const QString &address, int count, const QString &station)
{
    const auto central = CentralAddress::parse(address);
    ResultStore store;
    if (!central || !store.openCentral(*central)) {
        // If the address did not parse, the store was never opened, so the message comes from the
        // parse result; otherwise it is the store's own.
        std::fprintf(stderr, "station %s: %s\n", qPrintable(station), qPrintable(central ? store.error() : central.error()));
        return 1;
    }
    // Built once and reused: runOf makes a new record from it for each store. The parent's final
    // count relies on these records having different run ids.
    const TestResult result = planOneResult();
    for (int i = 0; i < count; ++i) {
        if (!store.store(runOf(result, station))) {
            std::fprintf(stderr, "station %s: %s\n", qPrintable(station), qPrintable(store.error()));
            return 1;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The benchmark starts itself again as a station: program name, --station, address, count and
    // station name make five arguments. This must come before the PostgreSQL server is started, or
    // every station would start one of its own.
    if (args.size() == 5 && args[1] == QLatin1StringView("--station"))
        return stationProcess(args[2], args[3].toInt(), args[4]);
    // At least 1000 runs. Text that is not a number converts to 0 and so gives 1000 too.
    const int runs = args.size() > 1 ? std::max(1000, args[1].toInt()) : 100000;

    PostgresServer postgres;
    if (!postgres.start()) {
        std::fprintf(stderr, "bench_results: %s\n", qPrintable(postgres.error()));
        return 1;
    }
    QString error;
    const CentralAddress central = *CentralAddress::parse(postgres.address());
    QTemporaryDir dir;
    const TestResult result = planOneResult();
    int channels = 0;
    for (const StepResult &s : result.steps)
        channels += int(s.channels.size());

    {
        const QString path = dir.filePath(QStringLiteral("results.db"));
        ResultStore local;
        if (!local.openLocal(path))
            return 1;
        const int n = 500;
        const double ms = storeCost(local, result, n);
        // Moves what is still in the write-ahead log into results.db and empties the log. Without
        // it, the file size read next would miss pages that are only in the log.
        QSqlQuery(QSqlDatabase::database(QSqlDatabase::connectionNames().last())).exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        // The size of the whole file, tables and indexes included, is shared among the 500
        // results: the goal of 32 KiB each allows it up to 16,384,000 bytes.
        const qint64 bytes = QFileInfo(path).size();
        std::printf("plan 1 result: %lld steps, %d channel values checked\n", qint64(result.steps.size()), channels);
        std::printf("SQLite: storing one result %.2f ms (goal: 10 ms or less); %lld bytes on disk per result "
                    "(%d results, %lld bytes; goal: under 32 KiB)\n", ms, bytes / n, n, bytes);
    }
    {
        // As Marlune stores a run before it announces the verdict: through its recorder, which
        // opened results.db at start-up, waiting for the commit.
        QTemporaryDir station;
        ResultRecorder recorder(station.path(), StationConfig{}, QString());
        QElapsedTimer clock;
        double worst = 0, total = 0;
        const int n = 200;
        for (int i = 0; i < n; ++i) {
            clock.restart();
            // Any state other than Stored ends the benchmark, because the time measured would then
            // not be that of a commit.
            if (recorder.store(runOf(result, QStringLiteral("bench"))).state != RunRecording::State::Stored)
                return 1;
            const double ms = double(clock.nsecsElapsed()) / 1e6;
            worst = std::max(worst, ms);
            total += ms;
        }
        std::printf("Marlune's recorder: a run committed %.2f ms on average, %.2f ms at most, before the verdict is "
                    "announced (%d runs; goal: 10 ms or less)\n", total / n, worst, n);
    }
    {
        ResultStore store;
        if (!store.openCentral(central))
            return 1;
        // The store starts out open and connected, so the figure leaves out the cost of
        // connecting.
        std::printf("PostgreSQL: storing one result %.2f ms (goal: under 20 ms)\n", storeCost(store, result, 200));
    }

    {
        ResultStore local;
        // fill is not handed the store, so the database has to be opened first; the || also skips
        // filling when opening failed.
        if (!local.openLocal(dir.filePath(QStringLiteral("many.db"))) || !fill(runs, false))
            return 1;
        questions(local, "SQLite");
    }
    {
        QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("admin"));
        admin.setHostName(QStringLiteral("127.0.0.1"));
        admin.setPort(postgres.port());
        admin.setUserName(QStringLiteral("marlune"));
        admin.setDatabaseName(QStringLiteral("results"));
        admin.open();
        // Removes the tables with the 200 results stored above, so that the questions are asked
        // over the filled runs alone. It goes over a connection of its own, before openCentral
        // meets the emptied database.
        QSqlQuery(admin).exec(QStringLiteral("DROP TABLE IF EXISTS failures, steps, outbox, runs, schema_version, sync_state, golden"));
        admin.close();
        ResultStore store;
        if (!store.openCentral(central) || !fill(runs, true))
            return 1;
        questions(store, "PostgreSQL");
        // Empties the tables but keeps them, so the stations do not store on top of the filled
        // runs.
        QSqlQuery(QSqlDatabase::database(QSqlDatabase::connectionNames().last()))
            .exec(QStringLiteral("DELETE FROM failures; DELETE FROM steps; DELETE FROM runs"));
    }

    // A line: 8 station processes, 250 results each, at once.
    QList<QProcess *> stations;
    QElapsedTimer clock;
    // Started before the processes are, so the rate includes their start-up and connecting.
    clock.start();
    for (int s = 0; s < 8; ++s) {
        auto *p = new QProcess;
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // All eight are started before the first is waited for, which makes them store at the same
        // time. The four arguments are those main looks for at its top.
        p->start(app.applicationFilePath(), {QStringLiteral("--station"), postgres.address(), QStringLiteral("250"),
                                             QStringLiteral("line-st%1").arg(s)});
        stations << p;
    }
    bool allDone = true;
    for (QProcess *p : stations) {
        // The wait stands first in the condition on purpose: with allDone in front, one failed
        // station would skip the wait for the rest, and they would be deleted while still running.
        // Each wait lasts up to ten minutes.
        allDone = p->waitForFinished(600000) && p->exitCode() == 0 && allDone;
        delete p;
    }
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    ResultStore check;
    check.openCentral(central);
    QSqlQuery q(QSqlDatabase::database(QSqlDatabase::connectionNames().last()));
    // The name pattern picks the stations' runs only, leaving out those stored as "bench".
    q.exec(QStringLiteral("SELECT COUNT(*), COUNT(DISTINCT run_id) FROM runs WHERE station LIKE 'line-st%'"));
    q.next();
    // 8 x 250 makes 2000. A lost result gives 1999 in both counts, while 2001 rows with 2000
    // distinct ids would mean one stored twice. At 12.5 s the rate is 160 results/s.
    std::printf("8 stations x 250 results into one PostgreSQL: %s in %.1f s, %.0f results/s; %d stored, %d distinct "
                "(every result exactly once: %s)\n",
                allDone ? "done" : "FAILED", seconds, 2000 / seconds, q.value(0).toInt(), q.value(1).toInt(),
                q.value(0).toInt() == 2000 && q.value(1).toInt() == 2000 ? "yes" : "NO");
    // The exit code follows the station processes; the counts are for the reader of the printed
    // line.
    return allDone ? 0 : 1;
}
