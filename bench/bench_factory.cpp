// A factory's history as it grows: what storing and folding a run costs, and how long the
// dashboard's and the commands' questions take, at each size of the database (PostgreSQL:
// 10 thousand, 100 thousand, 1 million and 10 million runs of 80 stations; a station's SQLite:
// 10 thousand to 1 million of one station), side by side with the plain SQL that reads the same
// rows. The history is written by SQL at a steady rate (10 million runs a year centrally, one
// every 3 s; 1 million a year on a station, one every 32 s): runs (without their steps, which none of these
// questions reads), their failures and yield counts, the channel sums of every model and day, the
// control charts past their baseline, their kept days and the alarm episodes they closed. At each size 300 runs are then stored
// through the real store and folded as the sync folds them.
//   bench_factory [LARGEST_CENTRAL] [LARGEST_STATION]     (default 10000000 and 1000000)
#include "../tests/common/wholetest.h"
#include "../tests/results/postgresserver.h"
#include "capability/capability.h"
#include "dashboard/metrics.h"
#include "drift/boundedchart.h"
#include "drift/chartstates.h"
#include "drift/driftalarms.h"
#include "results/daycounts.h"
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
// of each (none when the store fails).
std::optional<std::pair<double, double>> storeAndFold(ResultStore &store, int from, int count, int batch, int stations)
{
    SummaryKeeper keeper(store);
    QElapsedTimer storing, folding;
    qint64 storeNs = 0, foldNs = 0;
    for (int i = from; i < from + count; ++i) {
        const RunRecord run = storedRun(i, stations);
        storing.start();
        if (!store.store(run)) {
            std::fprintf(stderr, "bench_factory: %s\n", qPrintable(store.error()));
            return std::nullopt;
        }
        storeNs += storing.nsecsElapsed();
        if ((i - from + 1) % batch == 0 || i == from + count - 1) {
            folding.start();
            if (!keeper.fold()) {
                std::fprintf(stderr, "bench_factory: %s\n", qPrintable(keeper.error()));
                return std::nullopt;
            }
            foldNs += folding.nsecsElapsed();
        }
    }
    return std::pair{double(storeNs) / 1e6 / count, double(foldNs) / 1e6 / count};
}

// A year's runs: 10 million on a line's central database (80 stations, one run every 3 s), 1
// million on a station's own (one every 32 s).
double secondsPerRun(bool postgres)
{
    return 365.0 * 86400 / (postgres ? 10000000 : 1000000);
}

// The SQL of the end time of history run g: g runs' time before the last day.
QString endOfRun(bool postgres)
{
    return postgres ? QStringLiteral("to_char(TIMESTAMP '%1' - g * INTERVAL '%2 seconds', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')")
                          .arg(kLastDay.toString(Qt::ISODate)).arg(secondsPerRun(postgres), 0, 'f', 6)
                    : QStringLiteral("strftime('%Y-%m-%dT%H:%M:%fZ', julianday('%1') - g * %2)")
                          .arg(kLastDay.toString(Qt::ISODate)).arg(secondsPerRun(postgres) / 86400, 0, 'g', 12);
}

QString isoOfRun(qint64 g, bool postgres)
{
    return QDateTime(kLastDay, QTime(0, 0), Qt::UTC).addMSecs(-qint64(double(g) * secondsPerRun(postgres) * 1000)).toString(Qt::ISODateWithMs);
}

// The history runs `from` + 1 to `to` by SQL (runs, failures, yield counts, channel sums and the
// charts' kept days), one NG in twenty with three failing channels.
bool fillHistory(ResultStore &store, qint64 from, qint64 to, int stations, bool postgres)
{
    const QString series = postgres ? QStringLiteral("SELECT generate_series(%1, %2) AS g").arg(from + 1).arg(to)
                                    : QStringLiteral("WITH RECURSIVE s(g) AS (SELECT %1 UNION ALL SELECT g + 1 FROM s WHERE g < %2) "
                                                     "SELECT g FROM s").arg(from + 1).arg(to);
    const QString ended = endOfRun(postgres);
    const QString text = QStringLiteral("CAST(g AS TEXT)");
    const QString templateRun = QStringLiteral("(SELECT %1 FROM runs ORDER BY run_id LIMIT 1)");
    const QString oldest = isoOfRun(to, postgres), newest = isoOfRun(from, postgres); // the range the new runs ended in
    if (postgres && !exec(store, QStringLiteral("SET statement_timeout = 0"))) // the history takes minutes to write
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
    // Their yield and failure counts, as storing them would have kept them.
    const QSqlDatabase db = QSqlDatabase::database(store.connectionName());
    const QString theirs = QStringLiteral("run_id LIKE 'y-%' AND ended_at >= ? AND ended_at <= ?");
    if (const auto counted = daycounts::add(db, theirs, {oldest, newest}, 1); !counted) {
        std::fprintf(stderr, "bench_factory: %s\n", qPrintable(counted.error()));
        return false;
    }
    // Every model's channel sums on each new day, as folding would have made them (the stored
    // runs' sums copied), and each chart's kept days.
    if (!exec(store, QStringLiteral("INSERT INTO capability_days (model, day, step, channels) SELECT c.model, y.day, c.step, c.channels"
                                    " FROM capability_days c,"
                                    " (SELECT DISTINCT day FROM runs WHERE ended_at >= '%1' AND ended_at <= '%2' AND day < '%3') AS y"
                                    " WHERE c.day = '%3' ON CONFLICT DO NOTHING")
                          .arg(oldest, newest, kLastDay.toString(Qt::ISODate))))
        return false;
    if (!exec(store, QStringLiteral("INSERT INTO drift_days (station, model, step, figure, day, runs, low, high, first_at, last_at)"
                                    " SELECT c.station, c.model, c.step, c.figure, r.day, COUNT(*), 168, 176, MIN(r.ended_at), MAX(r.ended_at)"
                                    " FROM runs r JOIN drift_charts c ON c.station = r.station AND c.model = r.model"
                                    " WHERE r.ended_at >= '%1' AND r.ended_at <= '%2' AND r.run_id LIKE 'y-%'"
                                    " GROUP BY c.station, c.model, c.step, c.figure, r.day"
                                    " ON CONFLICT (station, model, step, figure, day) DO UPDATE SET runs = drift_days.runs + excluded.runs")
                          .arg(oldest, newest)))
        return false;
    // The charts' closed alarm episodes: in control, the individuals rules close one every few
    // hundred runs of a chart (800 in a year of 125,000), a shift one in about 1,300 runs of a
    // station. Every chart of a run whose number is a multiple of 157 (a prime, so every station
    // has its share), a shift on one of its steps for every eighth of those.
    const QString number = postgres ? QStringLiteral("CAST(substr(r.run_id, 3) AS BIGINT)") : QStringLiteral("CAST(substr(r.run_id, 3) AS INTEGER)");
    if (!exec(store, QStringLiteral("INSERT INTO drift_episodes (station, model, step, figure, rule, run_index, opened_run, opened_at,"
                                    " opened_value, began_run, began_at, began_value, breaks, closed_run, closed_at, closed_value, closed_by)"
                                    " SELECT c.station, c.model, c.step, c.figure,"
                                    " CASE WHEN c.step = 'T1_X_ADC' AND (%3 / 157) % 8 = 0 THEN 0 ELSE 1 + (%3 / 157) % 3 END,"
                                    " -%3, r.run_id, r.ended_at, 177, r.run_id, r.ended_at, 177, 1, r.run_id, r.ended_at, 171,"
                                    " 'back in control' FROM runs r JOIN drift_charts c ON c.station = r.station AND c.model = r.model"
                                    " WHERE r.ended_at >= '%1' AND r.ended_at <= '%2' AND r.run_id LIKE 'y-%' AND %3 % 157 = 0"
                                    " ON CONFLICT DO NOTHING")
                          .arg(oldest, newest, number)))
        return false;
    return exec(store, postgres ? QStringLiteral("VACUUM ANALYZE") : QStringLiteral("ANALYZE"));
}

// Each station's kept charts past their baseline, some with alarms.
bool settleCharts(ResultStore &store)
{
    const QSqlDatabase db = QSqlDatabase::database(store.connectionName());
    const auto kept = chartstates::load(db, {});
    if (!kept)
        return false;
    ChartStates states;
    QRandomGenerator random(1);
    for (auto it = kept->begin(); it != kept->end(); ++it) {
        ChartState state(chartstates::kKeptBaseline, it.key().figure);
        for (int i = 0; i < 400; ++i)
            state.feed({QStringLiteral("y-%1").arg(i), QStringLiteral("2026-12-14T00:00:00.000Z"), 170 + random.bounded(3.0) + (i > 380 ? 6 : 0)});
        states.insert(it.key(), state);
    }
    if (const auto saved = chartstates::save(db, states); !saved) {
        std::fprintf(stderr, "bench_factory: %s\n", qPrintable(saved.error()));
        return false;
    }
    return true;
}

// Asks a question five times: the median answer in milliseconds (-1: it failed).
double timed(const std::function<bool()> &ask)
{
    QList<double> ms;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer clock;
        clock.start();
        if (!ask())
            return -1;
        ms << double(clock.nsecsElapsed()) / 1e6;
    }
    std::sort(ms.begin(), ms.end());
    return ms[2];
}

// The plain SQL, its rows read: the median of five.
double timedSql(ResultStore &store, const QString &sql, const QVariantList &values = {})
{
    return timed([&] {
        QSqlQuery q(QSqlDatabase::database(store.connectionName()));
        q.setForwardOnly(true);
        if (!q.prepare(sql))
            return false;
        for (const QVariant &v : values)
            q.addBindValue(v);
        if (!q.exec())
            return false;
        while (q.next()) {
        }
        return true;
    });
}

// The figures of one size, by name, in the order they are printed.
using Figures = QList<std::pair<QString, double>>;

Figures measureAt(ResultStore &store, int sizeIndex, int stations, bool postgres)
{
    Figures f;
    // 300 runs as a line stores them, folded as often as the sync folds (20 runs on a station, 100 centrally).
    const int often = postgres ? 100 : 20;
    const auto stored = storeAndFold(store, 100000 + sizeIndex * 300, 300, often, stations);
    if (!stored)
        return {};
    f << std::pair{QStringLiteral("store, ms a run"), stored->first} << std::pair{QStringLiteral("fold, ms a run (goal 5)"), stored->second};
    const QDateTime until(kLastDay.addDays(1), QTime(0, 0), Qt::UTC);
    const QDateTime since = until.addDays(-30);
    const QString sinceDay = since.date().toString(Qt::ISODate);
    f << std::pair{QStringLiteral("yield by station, 30 days"),
                   timed([&] { return store.yield(ResultStore::YieldBy::Station, since, until).has_value(); })};
    f << std::pair{QStringLiteral("  its SQL"), timedSql(store, QStringLiteral("SELECT station, SUM(tests), SUM(passes) FROM yield_days"
                                                                               " WHERE day >= ? GROUP BY station"), {sinceDay})};
    f << std::pair{QStringLiteral("failures, top 20, 30 days"), timed([&] { return store.failures(20, since, until).has_value(); })};
    f << std::pair{QStringLiteral("  its SQL"),
                   timedSql(store, QStringLiteral("SELECT channel_set, board_label, COUNT(*) AS n, COUNT(DISTINCT run_id) FROM failures"
                                                  " WHERE ended_at >= ? GROUP BY channel_set, board_label ORDER BY n DESC LIMIT 20"),
                            {since.toString(Qt::ISODateWithMs)})};
    f << std::pair{QStringLiteral("capability of a model, 30 days (goal 200)"), timed([&] {
                       Capability capability(store);
                       return capability.compute({since, until, QString(), QStringLiteral("IRF-61")}, false).has_value();
                   })};
    f << std::pair{QStringLiteral("  its SQL"),
                   timedSql(store, QStringLiteral("SELECT step, channels FROM capability_days WHERE model = ? AND day >= ?"),
                            {QStringLiteral("IRF-61"), sinceDay})};
    f << std::pair{QStringLiteral("drift alarms, every station"), timed([&] {
                       return driftAlarms(store, {}, Drift::Options{}).has_value();
                   })};
    f << std::pair{QStringLiteral("  its SQL"), timedSql(store, QStringLiteral("SELECT state FROM drift_charts"))};
    f << std::pair{QStringLiteral("drift chart of a station (goal 200)"), timed([&] {
                       return BoundedChart::kept(store, {QStringLiteral("st0"), QString(), QStringLiteral("T1_X_ADC"), ChartState::Figure::Level},
                                                 Drift::Options{}).has_value();
                   })};
    f << std::pair{QStringLiteral("  its SQL"),
                   timedSql(store, QStringLiteral("SELECT day, runs, low, high FROM drift_days WHERE station = 'st0' AND step = 'T1_X_ADC'"
                                                  " AND figure = 'level'"))
                       + timedSql(store, QStringLiteral("SELECT level_summary FROM runs WHERE station = 'st0' ORDER BY ended_at DESC LIMIT 1000"))};
    f << std::pair{QStringLiteral("/metrics (goal 50)"), timed([&] { return metrics::answer(store).status == 200; })};
    return f;
}

// One database grown to each size in turn, measured at each; then the table.
bool grow(ResultStore &store, const char *name, const QList<qint64> &sizes, int stations, bool postgres)
{
    QList<Figures> columns;
    qint64 written = 0;
    // The first runs through the store: the charts and channel sums the history copies.
    if (!storeAndFold(store, 0, 100, 100, stations) || !settleCharts(store))
        return false;
    for (int i = 0; i < sizes.size(); ++i) {
        QElapsedTimer clock;
        clock.start();
        const qint64 history = sizes[i] - 100 - 300 * (i + 1);
        if (history > written && !fillHistory(store, written, history, stations, postgres))
            return false;
        written = std::max(written, history);
        std::fprintf(stderr, "%s: %lld runs written by SQL in %.0f s\n", name, sizes[i], double(clock.elapsed()) / 1000);
        const Figures figures = measureAt(store, i, stations, postgres);
        if (figures.isEmpty())
            return false;
        columns << figures;
    }
    std::printf("\n%s, %d station(s), milliseconds (median of five):\n%-44s", name, stations, "");
    for (const qint64 size : sizes)
        std::printf(" %10lld", size);
    std::printf("   ratio last/first\n");
    for (int row = 0; row < columns.first().size(); ++row) {
        std::printf("%-44s", qPrintable(columns.first()[row].first));
        for (const Figures &c : std::as_const(columns))
            std::printf(" %10.2f", c[row].second);
        const double first = columns.first()[row].second;
        std::printf("   %6.2f\n", first > 0 ? columns.last()[row].second / first : -1.0);
    }
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // bench_factory --fold-into FILE: 300 runs stored and folded into a copy of a station's
    // database, to look at where the time goes (under perf, say).
    if (argc == 3 && QByteArray(argv[1]) == "--fold-into") {
        ResultStore store;
        if (!store.openLocal(QString::fromLocal8Bit(argv[2])))
            return 1;
        const auto stored = storeAndFold(store, 200000, 300, 20, 1);
        if (!stored)
            return 1;
        std::printf("store %.2f ms a run, fold %.2f ms a run\n", stored->first, stored->second);
        return 0;
    }
    const qint64 centralRuns = argc > 1 ? std::max<qint64>(10000, QByteArray(argv[1]).toLongLong()) : 10000000;
    const qint64 stationRuns = argc > 2 ? std::max<qint64>(10000, QByteArray(argv[2]).toLongLong()) : 1000000;
    const auto sizesUpTo = [](qint64 largest) {
        QList<qint64> sizes;
        for (qint64 size = 10000; size <= largest; size *= 10)
            sizes << size;
        return sizes;
    };
    QTemporaryDir dir;
    dir.setAutoRemove(qEnvironmentVariableIsEmpty("BENCH_KEEP")); // BENCH_KEEP=1: the station's database stays, to look into
    if (!qEnvironmentVariableIsEmpty("BENCH_KEEP"))
        std::fprintf(stderr, "bench_factory: the station's database is kept in %s\n", qPrintable(dir.path()));
    {
        ResultStore local;
        if (!local.openLocal(dir.filePath(QStringLiteral("results.db"))) || !grow(local, "SQLite", sizesUpTo(stationRuns), 1, false))
            return 1;
    }
    PostgresServer postgres;
    if (!postgres.start()) {
        std::fprintf(stderr, "bench_factory: %s\n", qPrintable(postgres.error()));
        return 1;
    }
    QString error;
    ResultStore central;
    if (!central.openCentral(*CentralAddress::parse(postgres.address())) || !grow(central, "PostgreSQL", sizesUpTo(centralRuns), kStations, true))
        return 1;
    return 0;
}
