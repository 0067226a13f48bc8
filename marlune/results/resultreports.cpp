/*
 * Answers the report questions from the database: yields and failures over a time range, pages of
 * run summaries, and walks over judged runs. Yields and failures take whole line days from tables
 * of day counts and only the cut days at the ends from the rows, adding both into one map by
 * group. Lists are paged by the end time and id of the last run seen, so a page needs no count of
 * those before it. Throughout, nullopt or false means the database failed, while an empty list
 * means nothing matched; the walks also return false when their callback stops them.
 */
#include "resultstore.h"

#include "results/failuredays.h"
#include "results/goldenframes.h"
#include "results/yielddays.h"
#include "results/sqlrows.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <functional>
#include <tuple>

// The store's report queries: yield, failures and the lists of runs the dashboard shows.

std::optional<ResultStore::YieldBy> ResultStore::yieldByNamed(const QString &name)
{
    static const QMap<QString, YieldBy> groups{{QStringLiteral("day"), YieldBy::Day},
                                               {QStringLiteral("station"), YieldBy::Station},
                                               {QStringLiteral("model"), YieldBy::Model},
                                               {QStringLiteral("pvn"), YieldBy::Pvn},
                                               {QStringLiteral("limits"), YieldBy::Limits},
                                               {QStringLiteral("operator"), YieldBy::Operator}};
    // The names match exactly, case included. YieldBy::None has no name here, so it can be asked
    // for in code only.
    const auto found = groups.constFind(name);
    return found == groups.constEnd() ? std::nullopt : std::optional<YieldBy>(*found);
}

namespace {

// Answers a range as the day counts do: its whole line days from the counts (`days`, from the
// first whole day up to the day it ends in; invalid for an open end), the pieces of days at its
// ends from the rows themselves (`pieces`, an index range of at most a day each); a range within
// one day from the rows alone.
bool byDays(const LineDay &line, const QDateTime &since, const QDateTime &until,
            const std::function<bool(const QDate &, const QDate &)> &days,
            const std::function<bool(const QDateTime &, const QDateTime &)> &pieces)
{
    // The first day counted whole: the day of `since` when it starts exactly there, else the next.
    // If the line's day starts at 06:00, 3 March 08:00 gives 4 March; an `until` of 6 March 10:00
    // gives 6 March, which is itself not counted whole.
    const QDate firstWholeDay = !since.isValid() ? QDate() : line.dayOf(since).addDays(line.isDayStart(since) ? 0 : 1);
    const QDate endWholeDay = !until.isValid() ? QDate() : line.dayOf(until);
    // No whole day lies between the ends, so the rows answer alone. Split as below, a range from
    // 08:00 to 10:00 of one day would be read by two pieces reaching beyond it, one up to the next
    // day's start and one from its own day's start.
    if (since.isValid() && until.isValid() && firstWholeDay >= endWholeDay)
        return pieces(since, until);
    // In the example above, the counts give 4 and 5 March, and the pieces run from 3 March 08:00
    // to 4 March 06:00 and from 6 March 06:00 to 10:00. The parts meet without overlapping, so
    // nothing is counted twice. An end that is open or falls on a day's start needs no piece, and
    // the first failure stops the rest.
    return days(firstWholeDay, endWholeDay) && (!since.isValid() || line.isDayStart(since) || pieces(since, line.startOf(firstWholeDay)))
           && (!until.isValid() || line.isDayStart(until) || pieces(line.startOf(endWholeDay), until));
}

// Days are compared as ISO text, which sorts in date order; "0000" sorts before the days of any
// later year and so stands for an open start.
QString dayFrom(const QDate &day)
{
    return day.isValid() ? day.toString(Qt::ISODate) : QStringLiteral("0000");
}

// The counterpart for an open end: "9999" sorts after every day of an earlier year, so the
// exclusive bound cuts none of them off.
QString dayUntil(const QDate &day)
{
    return day.isValid() ? day.toString(Qt::ISODate) : QStringLiteral("9999");
}

} // namespace

// Both sources add into the same `rows`, so a group found in the counts and in a piece becomes one
// row. The map returns the groups in the order of their names. When either source fails, what was
// gathered is dropped.
std::optional<QList<ResultStore::YieldRow>> ResultStore::yield(YieldBy by, const QDateTime &since, const QDateTime &until)
{
    QMap<QString, YieldRow> rows;
    // The day counts know no operator: that yield is counted from the runs of the range.
    if (by == YieldBy::Operator)
        return yieldOfRuns(by, since, until, rows) ? std::optional<QList<YieldRow>>(rows.values()) : std::nullopt;
    // The stored days were cut by this line day; without it the range cannot be split into whole
    // days and pieces.
    const std::optional<LineDay> line = lineDay();
    if (!line)
        return std::nullopt;
    const bool read = byDays(*line, since, until, [&](const QDate &from, const QDate &to) { return yieldOfDays(by, from, to, rows); },
                             [&](const QDateTime &from, const QDateTime &to) { return yieldOfRuns(by, from, to, rows); });
    return read ? std::optional<QList<YieldRow>>(rows.values()) : std::nullopt;
}

namespace {

// The column a yield is grouped by, in runs and in yield_days alike.
QString yieldGroup(ResultStore::YieldBy by, bool days)
{
    // The result is put into the statement as SQL text, so it must stay a fixed expression. Only
    // the limits differ between the two tables; the operator expression fits runs alone, which is
    // where yield() sends that grouping.
    switch (by) {
    case ResultStore::YieldBy::Day: return QStringLiteral("day");
    case ResultStore::YieldBy::Station: return QStringLiteral("station");
    case ResultStore::YieldBy::Model: return QStringLiteral("model");
    case ResultStore::YieldBy::Pvn: return QStringLiteral("pvn");
    // A run without a limits version is grouped under the empty text.
    case ResultStore::YieldBy::Limits: return days ? QStringLiteral("limits_version") : QStringLiteral("COALESCE(limits_version, '')");
    // The operator's id where the line names its operators, else the account; "-" for runs kept
    // before either was recorded.
    case ResultStore::YieldBy::Operator: return QStringLiteral("COALESCE(NULLIF(operator_id, ''), NULLIF(account, ''), '-')");
    // A constant instead of a column: every row falls into one group named "all".
    case ResultStore::YieldBy::None: return QStringLiteral("'all'");
    }
    return {};
}

} // namespace

// Expects five columns in this order: group, tests, passes, frames, first passes. It adds to what
// `rows` already holds, so 40 tests from the day counts and 3 from a piece of a day end as 43 in
// one row.
bool ResultStore::addYieldRows(YieldBy by, const QString &statement, const QVariantList &values, QMap<QString, YieldRow> &rows)
{
    std::optional<QSqlQuery> asked = query(statement, values);
    if (!asked)
        return false;
    QSqlQuery &q = *asked;
    while (q.next()) {
        // A pvn is shown as at least four hex digits, 4660 as "0x1234". The padding also keeps the
        // map's text order equal to the numeric order for values up to 0xFFFF.
        const QString group = by == YieldBy::Pvn ? QString::asprintf("0x%04X", q.value(0).toInt()) : q.value(0).toString();
        YieldRow &row = rows[group];
        row.group = group;
        row.tests += q.value(1).toInt();
        row.passes += q.value(2).toInt();
        row.frames += q.value(3).toInt();
        row.firstPassPasses += q.value(4).toInt();
    }
    // QSqlQuery::next() returns false at the end and on an error alike, so the rows count as
    // complete only after this check.
    if (!readToTheEnd(q))
        return fail(unreadRows(q));
    return true;
}

// `from` is included and `until` is not, as byDays() hands them over; an invalid date leaves that
// side open.
bool ResultStore::yieldOfDays(YieldBy by, const QDate &from, const QDate &until, QMap<QString, YieldRow> &rows)
{
    return addYieldRows(by,
                        QStringLiteral("SELECT %1 AS grp, SUM(tests), SUM(passes), SUM(frames), SUM(first_passes) FROM yield_days"
                                       " WHERE day >= ? AND day < ? GROUP BY grp").arg(yieldGroup(by, true)),
                        {dayFrom(from), dayUntil(until)}, rows);
}

// Computes from the runs the same five columns yield_days keeps ready, leaving out runs without a
// verdict and the frames listed in golden. A frame that fails first and passes on its second test
// gives 2 tests, 1 pass, 1 frame and 0 first passes.
bool ResultStore::yieldOfRuns(YieldBy by, const QDateTime &since, const QDateTime &until, QMap<QString, YieldRow> &rows)
{
    // The first-pass yield counts each frame's first judged test (by its serial; a frame without
    // one counts once per test).
    return addYieldRows(by,
                        QStringLiteral("SELECT %1 AS grp, COUNT(*), SUM(CASE WHEN verdict = 'PASS' THEN 1 ELSE 0 END), SUM(first_test),"
                                       " SUM(CASE WHEN first_test = 1 AND verdict = 'PASS' THEN 1 ELSE 0 END) FROM runs"
                                       " WHERE verdict IS NOT NULL AND ended_at >= ? AND ended_at < ? AND sid NOT IN (SELECT sid FROM golden)"
                                       " GROUP BY grp").arg(yieldGroup(by, false)),
                        {storedTimeFrom(since), storedTimeUntil(until)}, rows);
}

// Ranks the pairs of channel set and board label by how often they failed, and names for each the
// stations it failed at. Totals and station shares are gathered together, then sorted, cut to
// `top`, and only the rows that remain get their station list.
std::optional<QList<ResultStore::FailureRow>> ResultStore::failures(int top, const QDateTime &since, const QDateTime &until)
{
    QMap<std::pair<QString, QString>, FailureRow> rows;
    QMap<std::pair<QString, QString>, QMap<QString, int>> byStation;
    // Shared by both sources, which must select station, channel set, board label, failures and
    // runs in this order. Each row read is one station's share: it is added to the pair's total
    // and kept under the station as well.
    const auto add = [&](const QString &sql, const QVariantList &values) {
        std::optional<QSqlQuery> asked = query(sql, values);
        if (!asked)
            return false;
        QSqlQuery &q = *asked;
        while (q.next()) {
            const std::pair key{q.value(1).toString(), q.value(2).toString()};
            FailureRow &row = rows[key];
            row.channelSet = key.first;
            row.boardLabel = key.second;
            row.failures += q.value(3).toInt();
            row.runs += q.value(4).toInt();
            byStation[key][q.value(0).toString()] += q.value(3).toInt();
        }
        return readToTheEnd(q) || fail(unreadRows(q));
    };
    // A run that fails three times on the same board counts as 3 failures but 1 run, hence the
    // DISTINCT. Runs are counted per station and added up afterwards; since a run has one station,
    // none is counted twice in that sum.
    const auto ofFailures = [&](const QDateTime &from, const QDateTime &to) {
        return add(QStringLiteral("SELECT r.station, f.channel_set, f.board_label, COUNT(*), COUNT(DISTINCT f.run_id)"
                                  " FROM failures f JOIN runs r ON r.run_id = f.run_id"
                                  " WHERE f.ended_at >= ? AND f.ended_at < ? AND f.run_id NOT IN (%1)"
                                  " GROUP BY r.station, f.channel_set, f.board_label").arg(QLatin1StringView(GoldenFrames::kRunIds)),
                   {storedTimeFrom(from), storedTimeUntil(to)});
    };
    // As the yield: the whole days from their counts, the pieces of days at the ends from the
    // failures themselves.
    const std::optional<LineDay> line = lineDay();
    // `line &&` comes first so that a line day that could not be read is never dereferenced; the
    // query error then ends in nullopt like the others.
    const bool read = line && byDays(*line, since, until, [&](const QDate &from, const QDate &to) {
        return add(QStringLiteral("SELECT station, channel_set, board_label, SUM(failures), SUM(runs) FROM failure_days"
                                  " WHERE day >= ? AND day < ? GROUP BY station, channel_set, board_label"),
                   {dayFrom(from), dayUntil(to)});
    }, ofFailures);
    if (!read)
        return std::nullopt;
    QList<FailureRow> sorted = rows.values();
    // Done before the cut to `top`, so that a pair whose sum comes to zero takes no place from one
    // that did fail.
    sorted.removeIf([](const FailureRow &r) { return r.failures <= 0; });
    // The negated count puts the most frequent first while the two names still sort upwards. Ties
    // are thus settled the same way each time, and so is which rows the cut keeps.
    std::sort(sorted.begin(), sorted.end(), [](const FailureRow &a, const FailureRow &b) {
        return std::tuple(-a.failures, a.channelSet, a.boardLabel) < std::tuple(-b.failures, b.channelSet, b.boardLabel);
    });
    // Only ever shortens: without the test, resize() would fill a short list up with empty rows.
    if (sorted.size() > top)
        sorted.resize(top);
    for (FailureRow &row : sorted) {
        const QMap<QString, int> &stations = byStation[{row.channelSet, row.boardLabel}];
        for (auto it = stations.cbegin(); it != stations.cend(); ++it) {
            if (it.value() > 0)
                row.stations.append({it.key(), it.value()});
        }
        // The stations come out of the map by name, and the stable sort keeps that order among
        // equals: A with 2, B with 5 and C with 2 become B, A, C.
        std::stable_sort(row.stations.begin(), row.stations.end(),
                         [](const StationFailures &a, const StationFailures &b) { return a.failures > b.failures; });
    }
    return sorted;
}

namespace {

// summaryOf() reads these by position, and runsStoredAfter() expects its rowid right behind them
// as column 11. A column added or moved here has to be followed in both.
const QString kSummaryColumns = QStringLiteral("run_id, station, started_at, ended_at, model, sid, pvn, verdict, ending, device_name, ng_lines");

ResultStore::RunSummary summaryOf(const QSqlQuery &q)
{
    ResultStore::RunSummary s;
    s.runId = q.value(0).toString();
    s.station = q.value(1).toString();
    s.startedAt = q.value(2).toString();
    s.endedAt = q.value(3).toString();
    s.model = q.value(4).toString();
    s.sid = q.value(5).toString();
    s.pvn = q.value(6).toInt();
    s.verdict = q.value(7).toString();
    s.ending = q.value(8).toString();
    s.deviceName = q.value(9).toString();
    // ng_lines holds a JSON array of lines. Text that is empty or does not parse gives an empty
    // array, whose first() is undefined and turns into an empty string, so a run without such
    // lines needs no case of its own.
    s.firstNgLine = QJsonDocument::fromJson(q.value(10).toString().toUtf8()).array().first().toString();
    return s;
}

} // namespace

// `where` and `order` go into the statement as they are, so callers pass fixed SQL and bind
// everything variable through `values`, in the order of its question marks. The limit is bound
// last because its mark comes last.
std::optional<QList<ResultStore::RunSummary>> ResultStore::summaries(const QString &where, const QString &order,
                                                                     const QVariantList &values, int limit)
{
    std::optional<QSqlQuery> q =
        query(QStringLiteral("SELECT %1 FROM runs WHERE %2 ORDER BY %3 LIMIT ?").arg(kSummaryColumns, where, order), values + QVariantList{limit});
    if (!q)
        return std::nullopt;
    QList<RunSummary> rows;
    while (q->next())
        rows << summaryOf(*q);
    if (!readToTheEnd(*q)) {
        fail(unreadRows(*q));
        return std::nullopt;
    }
    return rows;
}

// Newest first, with the id settling equal end times. The next page is asked for with the end time
// and id of the last run shown; an empty end time starts at the newest.
std::optional<QList<ResultStore::RunSummary>> ResultStore::latestRuns(int limit, const QString &beforeEndedAt, const QString &beforeRunId)
{
    if (beforeEndedAt.isEmpty())
        return summaries(QStringLiteral("1 = 1"), QStringLiteral("ended_at DESC, run_id DESC"), {}, limit);
    // After a page ending with run "b" at time T, this takes the runs at T with an id below "b"
    // and everything earlier. Compared by time alone, the others that ended at T would be lost or
    // shown again. The time is bound twice, once for each comparison.
    return summaries(QStringLiteral("ended_at <= ? AND (ended_at < ? OR run_id < ?)"), QStringLiteral("ended_at DESC, run_id DESC"),
                     {beforeEndedAt, beforeEndedAt, beforeRunId}, limit);
}

// An empty string means there are no runs yet, nullopt that the database could not tell.
std::optional<QString> ResultStore::latestRunId()
{
    const std::optional<QList<RunSummary>> newest = latestRuns(1);
    if (!newest)
        return std::nullopt;
    return newest->isEmpty() ? QString() : newest->first().runId;
}

// Oldest first, and a run that ended exactly at `endedAt` is included.
std::optional<QList<ResultStore::RunSummary>> ResultStore::runsEndedFrom(const QString &endedAt, int limit)
{
    return summaries(QStringLiteral("ended_at >= ?"), QStringLiteral("ended_at, run_id"), {endedAt}, limit);
}

// Follows the order in which runs were stored, not that in which they ended, so a run stored late
// from its report is found although its end lies far back. `afterRow` is both the start and the
// result: given 10 and reading rows 11, 12 and 15, it comes back as 15, ready for the next call.
// With nothing newer it keeps its value.
std::optional<QList<ResultStore::RunSummary>> ResultStore::runsStoredAfter(qint64 &afterRow, int limit)
{
    std::optional<QSqlQuery> q =
        query(QStringLiteral("SELECT %1, rowid FROM runs WHERE rowid > ? ORDER BY rowid LIMIT ?").arg(kSummaryColumns), {afterRow, limit});
    if (!q)
        return std::nullopt;
    QList<RunSummary> rows;
    while (q->next()) {
        rows << summaryOf(*q);
        afterRow = q->value(11).toLongLong();
    }
    if (!readToTheEnd(*q)) {
        fail(unreadRows(*q));
        return std::nullopt;
    }
    return rows;
}

std::optional<qint64> ResultStore::lastStoredRow()
{
    // MAX over an empty table is NULL; as 0 it lies below the rowids SQLite assigns by itself,
    // which start at 1, so runsStoredAfter() can begin from it.
    std::optional<QSqlQuery> q = query(QStringLiteral("SELECT COALESCE(MAX(rowid), 0) FROM runs"));
    if (!q)
        return std::nullopt;
    // An aggregate without GROUP BY returns one row even for an empty table, so no row here can
    // only be a failure.
    if (!q->next()) {
        fail(unreadRows(*q));
        return std::nullopt;
    }
    return q->value(0).toLongLong();
}

// A list of one, or an empty one when the id is unknown, which keeps that apart from a failed
// query.
std::optional<QList<ResultStore::RunSummary>> ResultStore::runSummary(const QString &runId)
{
    return summaries(QStringLiteral("run_id = ?"), QStringLiteral("run_id"), {runId}, 1);
}

std::optional<QList<ResultStore::RunSummary>> ResultStore::runSummaries(const QStringList &runIds)
{
    // Nothing is asked for an empty list, which would leave the IN without a single placeholder.
    if (runIds.isEmpty())
        return QList<RunSummary>();
    QVariantList values;
    for (const QString &id : runIds)
        values << id;
    // The answer is ordered by end time, not as `runIds` was, and unknown ids are simply absent,
    // so callers match by runId and not by position. One row per id is the most that can come
    // back, hence the limit.
    return summaries(QStringLiteral("run_id IN (%1)").arg(placeholders(runIds.size())), QStringLiteral("ended_at, run_id"), values,
                     int(runIds.size()));
}

// One page of judged runs, oldest first. The statement is built up piece by piece, and each
// condition must append its values at the same moment, since the question marks are filled in
// order. An empty station or model in the filter sets no condition.
std::optional<QList<ResultStore::JudgedRun>> ResultStore::judgedRuns(const RunFilter &filter, int limit,
                                                                     const QString &afterEndedAt, const QString &afterRunId)
{
    QString where = QStringLiteral("verdict IS NOT NULL AND ended_at >= ? AND ended_at < ? AND sid %1 (SELECT sid FROM golden)")
                        .arg(filter.golden == GoldenRuns::Only ? QStringLiteral("IN") : QStringLiteral("NOT IN"));
    QVariantList values{storedTimeFrom(filter.since), storedTimeUntil(filter.until)};
    if (!filter.station.isEmpty()) {
        where += QStringLiteral(" AND station = ?");
        values << filter.station;
    }
    if (!filter.model.isEmpty()) {
        where += QStringLiteral(" AND model = ?");
        values << filter.model;
    }
    // The runs not yet folded are few: each found by its key from their list, never by a walk
    // over all runs. (Joined instead, SQLite with statistics builds a Bloom filter of every run
    // for each page.)
    const QString from = QStringLiteral("runs");
    // A run counts as not folded while its id stands in summary_pending. For a `folding` that is
    // neither of the two values, no condition is added and both kinds are returned.
    if (filter.folding == RunFilter::Folding::NotFolded)
        where += QStringLiteral(" AND run_id IN (SELECT run_id FROM summary_pending)");
    if (filter.folding == RunFilter::Folding::Folded)
        where += QStringLiteral(" AND run_id NOT IN (SELECT run_id FROM summary_pending)");
    if (!afterEndedAt.isEmpty()) {
        // The cursor bounds the index range too: a page starts where the last one ended, not at
        // the station's first run.
        where += QStringLiteral(" AND ended_at >= ? AND (ended_at > ? OR run_id > ?)");
        // The mirror of latestRuns(): ascending, so the next page takes larger ids at the same end
        // time and everything later.
        values << afterEndedAt << afterEndedAt << afterRunId;
    }
    values << limit;
    std::optional<QSqlQuery> asked = query(QStringLiteral("SELECT run_id, ended_at, station, model, sid, pvn, verdict, first_test, limits,"
                                                          " extremes, level_summary, day FROM %1 WHERE %2 ORDER BY ended_at, run_id LIMIT ?")
                                               .arg(from, where),
                                           values);
    if (!asked)
        return std::nullopt;
    QSqlQuery &q = *asked;
    QList<JudgedRun> runs;
    while (q.next()) {
        // Filled by position: the selected columns and the members of JudgedRun must keep the same
        // order. The verdict is reduced to whether it is PASS; runs without one were already left
        // out by the condition above.
        runs << JudgedRun{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                          q.value(4).toString(), q.value(5).toInt(), q.value(6).toString() == QLatin1StringView("PASS"),
                          q.value(7).toInt() == 1, q.value(8).toString(), q.value(9).toString(), q.value(10).toString(),
                          q.value(11).toString()};
    }
    if (!readToTheEnd(q)) {
        fail(unreadRows(q));
        return std::nullopt;
    }
    return runs;
}

std::optional<QList<ResultStore::TestCount>> ResultStore::testCounts()
{
    // Counted as the tests arrived: a row per station, model and verdict.
    std::optional<QSqlQuery> asked = query(QStringLiteral("SELECT station, model, verdict, tests FROM tests_counted ORDER BY station, model, verdict"));
    if (!asked)
        return std::nullopt;
    QSqlQuery &q = *asked;
    QList<TestCount> counts;
    while (q.next())
        counts << TestCount{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toLongLong()};
    if (!readToTheEnd(q)) {
        fail(unreadRows(q));
        return std::nullopt;
    }
    return counts;
}

// A station stays in the list as long as it has counted tests, even when none of its runs are left
// in runs. One failed query gives up the whole list.
std::optional<QList<std::pair<QString, QString>>> ResultStore::lastTests()
{
    // The stations from their counts (a few rows), each one's latest run from its index: never
    // a walk over the runs.
    const std::optional<QStringList> names = ids(QStringLiteral("SELECT DISTINCT station FROM tests_counted ORDER BY station"));
    if (!names)
        return std::nullopt;
    QList<std::pair<QString, QString>> last;
    for (const QString &station : *names) {
        const std::optional<QStringList> latest = ids(QStringLiteral("SELECT MAX(ended_at) FROM runs WHERE station = ?"), {station});
        if (!latest)
            return std::nullopt;
        // value(0) gives an empty string instead of failing when the list is empty.
        last.append({station, latest->value(0)});
    }
    return last;
}

// The latest judged runs of one station and model, newest first and paged like latestRuns(), but
// never going back beyond `from`. An empty `from` becomes "0000", which sorts before the stored
// times.
std::optional<QList<ResultStore::JudgedRun>> ResultStore::levelRuns(const QString &station, const QString &model, const QString &from,
                                                                    const QString &beforeEndedAt, const QString &beforeRunId, int limit)
{
    // Down the station's index from the bound: the latest runs of a long history read alone.
    QString where = QStringLiteral("station = ? AND model = ? AND verdict IS NOT NULL AND ended_at >= ?"
                                   " AND sid NOT IN (SELECT sid FROM golden)");
    QVariantList values{station, model, from.isEmpty() ? QStringLiteral("0000") : from};
    if (!beforeEndedAt.isEmpty()) {
        where += QStringLiteral(" AND ended_at <= ? AND (ended_at < ? OR run_id < ?)");
        values << beforeEndedAt << beforeEndedAt << beforeRunId;
    }
    values << limit;
    std::optional<QSqlQuery> asked =
        query(QStringLiteral("SELECT run_id, ended_at, level_summary, day FROM runs WHERE %1 ORDER BY ended_at DESC, run_id DESC LIMIT ?")
                  .arg(where),
              values);
    if (!asked)
        return std::nullopt;
    QSqlQuery &q = *asked;
    QList<JudgedRun> runs;
    while (q.next()) {
        // Only what was selected is filled in; the verdict, limits and extremes keep their
        // defaults and say nothing about the run. Station and model are taken from the arguments,
        // since the condition allows no others.
        JudgedRun run;
        run.runId = q.value(0).toString();
        run.endedAt = q.value(1).toString();
        run.station = station;
        run.model = model;
        run.levelSummary = q.value(2).toString();
        run.day = q.value(3).toString();
        runs << run;
    }
    if (!readToTheEnd(q)) {
        fail(unreadRows(q));
        return std::nullopt;
    }
    return runs;
}

// Walks all matching runs in pages of judgedRuns(). A page is read completely before `each` sees
// its first run, so the page's query is closed by then and `each` may use the store itself. False
// means either a failed query or an `each` that asked to stop.
bool ResultStore::forEachJudgedRun(const RunFilter &filter, const std::function<bool(const JudgedRun &)> &each)
{
    constexpr int kPage = 2000;
    QString afterEnded, afterId;
    for (;;) {
        const std::optional<QList<JudgedRun>> page = judgedRuns(filter, kPage, afterEnded, afterId);
        if (!page)
            return false;
        for (const JudgedRun &run : *page) {
            if (!each(run))
                return false;
        }
        // A page that is not full is the last. With exactly 4000 runs the second page is full too,
        // so a third query is needed, which returns nothing and ends the walk.
        if (page->size() < kPage)
            return true;
        // The walk resumes behind the last run's key, not at a row number, so runs that leave the
        // filter between two pages cause no others to be skipped.
        afterEnded = page->last().endedAt;
        afterId = page->last().runId;
    }
}

// Gives `each` the full record next to the summary row. Runs are collected from the paged walk and
// loaded 100 at a time, so at most that many whole runs are held at once, and `each` hears of a
// run only when its batch is full or the walk is over.
bool ResultStore::forEachJudgedRunWhole(const RunFilter &filter, const std::function<bool(const JudgedRun &, const RunRecord &)> &each)
{
    constexpr qsizetype kWhole = 100;
    QList<JudgedRun> waiting;
    const auto readWaiting = [&] {
        QStringList ids;
        for (const JudgedRun &run : std::as_const(waiting))
            ids << run.runId;
        const std::optional<QList<RunRecord>> whole = load(ids);
        if (!whole)
            return false;
        // Pairs by position: load() has to return one record per id, in the order of `ids`.
        for (qsizetype i = 0; i < waiting.size(); ++i) {
            if (!each(waiting[i], whole->at(i)))
                return false;
        }
        // Without this the next batch would load and report the same runs again.
        waiting.clear();
        return true;
    };
    return forEachJudgedRun(filter, [&](const JudgedRun &run) {
               waiting << run;
               // Passes a false from readWaiting() on to the walk, which then stops asking for
               // runs.
               return waiting.size() < kWhole || readWaiting();
           })
        && readWaiting();
}
