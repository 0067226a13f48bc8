// A factory-year of runs: what keeping the summaries costs per stored run, and how long the
// dashboard's questions take over 10 million runs in PostgreSQL and over 1 million in a
// station's SQLite. A few hundred runs of 80 stations are stored through the real store and
// folded into the summaries as the sync folds them; the rest of the year is written by SQL: runs
// (without their steps, which none of these questions reads), their failures, the channel sums
// of every model and day, and control charts past their baseline.
//   bench_factory [CENTRAL_RUNS] [STATION_RUNS]     (default 10000000 and 1000000)
#include "../tests/common/wholetest.h"
#include "../tests/results/postgresserver.h"
#include "capability/capability.h"
#include "drift/chartstates.h"
#include "drift/driftalarms.h"
#include "results/yielddays.h"
#include "summaries/summarykeeper.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

constexpr int kStations = 80;
constexpr int kModels = 4;
constexpr int kStored = 400;
const QDate kLastDay(2026, 12, 15);

// Run i: a 200 x 100 frame of one of four models on one of the stations, on the last day.
RunRecord storedRun(int i, int stations)
{
    TestResult result = wholeTest(planOneSetup(200, 100, 8), [i](int kind, int frame, QByteArray &bytes) {
        for (int c = 0; c < bytes.size(); ++c)
            bytes[c] = char((kind >= 12 ? 100 : 172) + (c * 7 + frame + i) % 5);
    });
    result.identity = {0x1FF7, 0x0F0B, 0x3320, QStringLiteral("IRF-6%1").arg(i % kModels), QStringLiteral("SID-%1").arg(i),
                       QStringLiteral("F"), QStringLiteral("IR Touch Device")};
    result.stamp = QStringLiteral("2026-12-15-10-00-00");
    result.programVersion = QStringLiteral("1.0.7.9");
    const QDateTime end = QDateTime(kLastDay, QTime(0, 0), Qt::UTC).addSecs(60 * i);
    return RunRecord::create(QStringLiteral("st%1").arg(i % stations), end.addSecs(-20), end, 2, result);
}

bool exec(ResultStore &store, const QString &statement)
{
    QSqlQuery q(QSqlDatabase::database(store.connectionName()));
    if (q.exec(statement))
        return true;
    std::fprintf(stderr, "bench_factory: %s\n", qPrintable(q.lastError().text()));
    return false;
}

// Stores the runs through the store, folding every `batch` of them; the milliseconds per run
// of each.
bool storeAndFold(ResultStore &store, int from, int count, int batch, int stations, const char *name)
{
    SummaryKeeper keeper(store);
    QElapsedTimer storing, folding;
    qint64 storeNs = 0, foldNs = 0;
    for (int i = from; i < from + count; ++i) {
        const RunRecord run = storedRun(i, stations);
        storing.start();
        if (!store.store(run)) {
            std::fprintf(stderr, "bench_factory: %s\n", qPrintable(store.error()));
            return false;
        }
        storeNs += storing.nsecsElapsed();
        if ((i - from + 1) % batch == 0 || i == from + count - 1) {
            folding.start();
            if (!keeper.fold()) {
                std::fprintf(stderr, "bench_factory: %s\n", qPrintable(keeper.error()));
                return false;
            }
            foldNs += folding.nsecsElapsed();
        }
    }
    std::printf("%s: %d runs stored, %.2f ms a run; folded %d at a time: %.2f ms a run (goal: 5 ms or less)\n", name, count,
                double(storeNs) / 1e6 / count, batch, double(foldNs) / 1e6 / count);
    return true;
}

// The rest of the year by SQL: runs of the stations and models every ~3 s of the year's 365
// days, one in twenty NG with three failing channels.
bool fillYear(ResultStore &store, qint64 runs, int stations, bool postgres)
{
    const QString series = postgres ? QStringLiteral("SELECT generate_series(1, %1) AS g").arg(runs)
                                    : QStringLiteral("WITH RECURSIVE s(g) AS (SELECT 1 UNION ALL SELECT g + 1 FROM s WHERE g < %1) "
                                                     "SELECT g FROM s").arg(runs);
    // Run g ended g * (a year / runs) seconds before the last day.
    const double step = 365.0 * 86400 / double(runs);
    const QString ended = postgres
        ? QStringLiteral("to_char(TIMESTAMP '%1' - g * INTERVAL '%2 seconds', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')")
              .arg(kLastDay.toString(Qt::ISODate)).arg(step, 0, 'f', 6)
        : QStringLiteral("strftime('%Y-%m-%dT%H:%M:%fZ', julianday('%1') - g * %2)").arg(kLastDay.toString(Qt::ISODate)).arg(step / 86400, 0, 'g', 12);
    const QString text = QStringLiteral("CAST(g AS TEXT)");
    const QString templateRun = QStringLiteral("(SELECT %1 FROM runs ORDER BY run_id LIMIT 1)");
    QElapsedTimer clock;
    clock.start();
    if (postgres && !exec(store, QStringLiteral("SET statement_timeout = 0"))) // the year takes minutes to write
        return false;
    if (!exec(store, QStringLiteral(
            "INSERT INTO runs (run_id, station, started_at, ended_at, day, program_version, stamp, vid, pid, pvn, model, sid, fid,"
            " device_name, settings_kind, plan, plan_sets, frame, limits, verdict, ending, ng_lines, first_test, received_at,"
            " tested_at, limits_version, extremes, level_summary)"
            " SELECT 'y-' || %1, 'st' || (g % %2), e, e, substr(e, 1, 10), '1.0.7.9', 'x', 8183, 3851, 13088, 'IRF-6' || (g % %3),"
            " 'Y-' || %1, 'F', 'D', 2, 8, '[]', '{}', '{}', CASE WHEN g % 20 = 0 THEN 'NG' ELSE 'PASS' END, 'finished', '[]', 1,"
            " e, e, %4, %5, %6 FROM (SELECT g, %7 AS e FROM (%8) AS s) AS t")
            .arg(text).arg(stations).arg(kModels)
            .arg(templateRun.arg(QStringLiteral("limits_version")), templateRun.arg(QStringLiteral("extremes")),
                 templateRun.arg(QStringLiteral("level_summary")), ended, series)))
        return false;
    if (!exec(store, QStringLiteral(
            "INSERT INTO failures (run_id, step, channel, ended_at, channel_set, board_label, level, noise, minimum, maximum,"
            " noise_maximum, baseline) SELECT 'y-' || %1, k, 40 + k, e, 'T1_X_ADC', '(1-0' || (10 + (g / 20) % 50) || ' : 1-0'"
            " || (10 + (g / 20) % 50) || ')', 90, 2, 100, 250, 40, NULL FROM (SELECT g, %2 AS e FROM (%3) AS s WHERE g % 20 = 0) AS t,"
            " (SELECT 0 AS k UNION ALL SELECT 1 UNION ALL SELECT 2) AS ks").arg(text, ended, series)))
        return false;
    // Their yield counts, as storing them would have kept them.
    QString error;
    if (!yielddays::add(QSqlDatabase::database(store.connectionName()), QStringLiteral("run_id LIKE 'y-%'"), {}, 1, error)) {
        std::fprintf(stderr, "bench_factory: %s\n", qPrintable(error));
        return false;
    }
    // Every model's channel sums on every day of the year, as folding them would have made them.
    const QString days = postgres ? QStringLiteral("SELECT to_char(DATE '%1' - d, 'YYYY-MM-DD') AS day FROM generate_series(1, 364) AS d")
                                        .arg(kLastDay.toString(Qt::ISODate))
                                  : QStringLiteral("WITH RECURSIVE s(d) AS (SELECT 1 UNION ALL SELECT d + 1 FROM s WHERE d < 364) "
                                                   "SELECT date('%1', '-' || d || ' days') AS day FROM s").arg(kLastDay.toString(Qt::ISODate));
    if (!exec(store, QStringLiteral("INSERT INTO capability_days (model, day, step, channel_set, channel, minimum, maximum, board_label,"
                                    " runs, level_sum, square_sum) SELECT c.model, y.day, c.step, c.channel_set, c.channel, c.minimum,"
                                    " c.maximum, c.board_label, c.runs, c.level_sum, c.square_sum FROM capability_days c, (%1) AS y")
                          .arg(days)))
        return false;
    // Each station's charts past their baseline, some with alarms.
    ChartStates states;
    const std::optional<ChartStates> kept = chartstates::load(QSqlDatabase::database(store.connectionName()), {}, error);
    if (!kept)
        return false;
    QRandomGenerator random(1);
    for (auto it = kept->begin(); it != kept->end(); ++it) {
        ChartState state(chartstates::kKeptBaseline, it.key().figure);
        for (int i = 0; i < 400; ++i)
            state.feed({QStringLiteral("y-%1").arg(i), QStringLiteral("2026-12-14T00:00:00.000Z"), 170 + random.bounded(3.0) + (i > 380 ? 6 : 0)});
        states.insert(it.key(), state);
    }
    if (!chartstates::save(QSqlDatabase::database(store.connectionName()), states, error)) {
        std::fprintf(stderr, "bench_factory: %s\n", qPrintable(error));
        return false;
    }
    if (!exec(store, QStringLiteral("ANALYZE")) || (postgres && !exec(store, QStringLiteral("VACUUM ANALYZE runs"))))
        return false;
    std::printf("  %lld runs written by SQL in %.0f s, with their failures, channel sums and charts\n", runs,
                double(clock.elapsed()) / 1000);
    return true;
}

// Asks a question five times: the slowest and the median answer.
void time(const char *name, const char *question, const std::function<bool()> &ask)
{
    QList<double> ms;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer clock;
        clock.start();
        if (!ask()) {
            std::printf("%s: %s FAILED\n", name, question);
            return;
        }
        ms << double(clock.nsecsElapsed()) / 1e6;
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%s: %-44s median %7.1f ms, slowest %7.1f ms (goal: 200 ms or less)\n", name, question, ms[2], ms[4]);
}

bool measure(ResultStore &store, const char *name, qint64 runs, int stations, bool postgres)
{
    // One run at a time, as often as the sync folds (20 runs on a station, 100 centrally), and more.
    const int often = postgres ? 100 : 20;
    if (!storeAndFold(store, 0, 50, 1, stations, name) || !storeAndFold(store, 50, 2 * often, often, stations, name)
        || !storeAndFold(store, 50 + 2 * often, kStored - 50 - 2 * often, 200, stations, name))
        return false;
    if (!fillYear(store, runs - kStored, stations, postgres))
        return false;
    const QDateTime until(kLastDay.addDays(1), QTime(0, 0), Qt::UTC);
    const QDateTime since = until.addDays(-30);
    std::printf("%s: %lld runs of %d station(s)\n", name, qint64(store.runCount().value_or(-1)), stations);
    time(name, "yield by station, 30 days", [&] { return store.yield(ResultStore::YieldBy::Station, since, until).has_value(); });
    time(name, "failures, top 20, 30 days", [&] { return store.failures(20, since, until).has_value(); });
    time(name, "capability of a model, 30 days", [&] {
        Capability capability(store);
        return capability.compute({since, until, QString(), QStringLiteral("IRF-61")}, false).has_value();
    });
    time(name, "drift alarms, every station, all rules", [&] {
        QString error;
        return driftAlarms(store, {}, Drift::Options{100, true, true, true}, error).has_value();
    });
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const qint64 centralRuns = argc > 1 ? std::max<qint64>(kStored + 1, QByteArray(argv[1]).toLongLong()) : 10000000;
    const qint64 stationRuns = argc > 2 ? std::max<qint64>(kStored + 1, QByteArray(argv[2]).toLongLong()) : 1000000;
    QTemporaryDir dir;
    {
        ResultStore local;
        if (!local.openLocal(dir.filePath(QStringLiteral("results.db"))) || !measure(local, "SQLite", stationRuns, 1, false))
            return 1;
    }
    PostgresServer postgres;
    if (!postgres.start()) {
        std::fprintf(stderr, "bench_factory: %s\n", qPrintable(postgres.error()));
        return 1;
    }
    QString error;
    ResultStore central;
    if (!central.openCentral(*CentralAddress::parse(postgres.address(), &error)) || !measure(central, "PostgreSQL", centralRuns, kStations, true))
        return 1;
    return 0;
}
