#include "resultstore.h"

#include <QMap>
#include <QSqlError>
#include <QSqlQuery>

// The store's report queries: yield, failures and the lists of runs the dashboard shows.

std::optional<ResultStore::YieldBy> ResultStore::yieldByNamed(const QString &name)
{
    static const QMap<QString, YieldBy> groups{{QStringLiteral("day"), YieldBy::Day},
                                               {QStringLiteral("station"), YieldBy::Station},
                                               {QStringLiteral("model"), YieldBy::Model},
                                               {QStringLiteral("pvn"), YieldBy::Pvn},
                                               {QStringLiteral("limits"), YieldBy::Limits}};
    const auto found = groups.constFind(name);
    return found == groups.constEnd() ? std::nullopt : std::optional<YieldBy>(*found);
}

std::optional<QList<ResultStore::YieldRow>> ResultStore::yield(YieldBy by, const QDateTime &since, const QDateTime &until)
{
    QString group;
    switch (by) {
    case YieldBy::Day: group = QStringLiteral("day"); break;
    case YieldBy::Station: group = QStringLiteral("station"); break;
    case YieldBy::Model: group = QStringLiteral("model"); break;
    case YieldBy::Pvn: group = QStringLiteral("pvn"); break;
    case YieldBy::Limits: group = QStringLiteral("COALESCE(limits_version, '')"); break;
    case YieldBy::None: group = QStringLiteral("'all'"); break;
    }
    // The first-pass yield counts each frame's first judged test (by its serial; a frame without
    // one counts once per test).
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    if (!q.prepare(QStringLiteral(
        "SELECT %1 AS grp, COUNT(*), SUM(CASE WHEN verdict = 'PASS' THEN 1 ELSE 0 END), SUM(first_test),"
        " SUM(CASE WHEN first_test = 1 AND verdict = 'PASS' THEN 1 ELSE 0 END) FROM runs"
        " WHERE verdict IS NOT NULL AND ended_at >= ? AND ended_at < ? AND sid NOT IN (SELECT sid FROM golden)"
        " GROUP BY grp ORDER BY grp").arg(group))) {
        fail(q.lastError().text());
        return std::nullopt;
    }
    q.addBindValue(storedTimeFrom(since));
    q.addBindValue(storedTimeUntil(until));
    if (!q.exec()) {
        fail(q.lastError().text());
        return std::nullopt;
    }
    QList<YieldRow> rows;
    while (q.next()) {
        YieldRow row;
        row.group = by == YieldBy::Pvn ? QString::asprintf("0x%04X", q.value(0).toInt()) : q.value(0).toString();
        row.tests = q.value(1).toInt();
        row.passes = q.value(2).toInt();
        row.frames = q.value(3).toInt();
        row.firstPassPasses = q.value(4).toInt();
        rows << row;
    }
    return rows;
}

std::optional<QList<ResultStore::FailureRow>> ResultStore::failures(int top, const QDateTime &since, const QDateTime &until)
{
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    if (!q.prepare(QStringLiteral(
        "SELECT channel_set, board_label, COUNT(*) AS n, COUNT(DISTINCT run_id) FROM failures"
        " WHERE ended_at >= ? AND ended_at < ?"
        " AND run_id NOT IN (SELECT run_id FROM runs WHERE sid IN (SELECT sid FROM golden))"
        " GROUP BY channel_set, board_label ORDER BY n DESC, channel_set, board_label LIMIT ?"))) {
        fail(q.lastError().text());
        return std::nullopt;
    }
    q.addBindValue(storedTimeFrom(since));
    q.addBindValue(storedTimeUntil(until));
    q.addBindValue(top);
    if (!q.exec()) {
        fail(q.lastError().text());
        return std::nullopt;
    }
    QList<FailureRow> rows;
    while (q.next())
        rows << FailureRow{q.value(0).toString(), q.value(1).toString(), q.value(2).toInt(), q.value(3).toInt()};
    return rows;
}

namespace {

const QString kSummaryColumns = QStringLiteral("run_id, station, started_at, ended_at, model, sid, pvn, verdict, ending, device_name");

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
    return s;
}

} // namespace

std::optional<QList<ResultStore::RunSummary>> ResultStore::summaries(const QString &where, const QString &order,
                                                                     const QVariantList &values, int limit)
{
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.setForwardOnly(true);
    if (!q.prepare(QStringLiteral("SELECT %1 FROM runs WHERE %2 ORDER BY %3 LIMIT ?").arg(kSummaryColumns, where, order))) {
        fail(q.lastError().text());
        return std::nullopt;
    }
    for (const QVariant &v : values)
        q.addBindValue(v);
    q.addBindValue(limit);
    if (!q.exec()) {
        fail(q.lastError().text());
        return std::nullopt;
    }
    QList<RunSummary> rows;
    while (q.next())
        rows << summaryOf(q);
    return rows;
}

std::optional<QList<ResultStore::RunSummary>> ResultStore::latestRuns(int limit, const QString &beforeEndedAt, const QString &beforeRunId)
{
    if (beforeEndedAt.isEmpty())
        return summaries(QStringLiteral("1 = 1"), QStringLiteral("ended_at DESC, run_id DESC"), {}, limit);
    return summaries(QStringLiteral("(ended_at < ? OR (ended_at = ? AND run_id < ?))"), QStringLiteral("ended_at DESC, run_id DESC"),
                     {beforeEndedAt, beforeEndedAt, beforeRunId}, limit);
}

std::optional<QString> ResultStore::latestRunId()
{
    const std::optional<QList<RunSummary>> newest = latestRuns(1);
    if (!newest)
        return std::nullopt;
    return newest->isEmpty() ? QString() : newest->first().runId;
}

std::optional<QList<ResultStore::RunSummary>> ResultStore::runsEndedFrom(const QString &endedAt, int limit)
{
    return summaries(QStringLiteral("ended_at >= ?"), QStringLiteral("ended_at, run_id"), {endedAt}, limit);
}

std::optional<QList<ResultStore::RunSummary>> ResultStore::runSummary(const QString &runId)
{
    return summaries(QStringLiteral("run_id = ?"), QStringLiteral("run_id"), {runId}, 1);
}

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
    if (filter.folding != RunFilter::Folding::Any)
        where += QStringLiteral(" AND run_id %1 (SELECT run_id FROM summary_pending)")
                     .arg(filter.folding == RunFilter::Folding::NotFolded ? QStringLiteral("IN") : QStringLiteral("NOT IN"));
    if (!afterEndedAt.isEmpty()) {
        where += QStringLiteral(" AND (ended_at > ? OR (ended_at = ? AND run_id > ?))");
        values << afterEndedAt << afterEndedAt << afterRunId;
    }
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.setForwardOnly(true);
    if (!q.prepare(QStringLiteral("SELECT run_id, ended_at, station, model, sid, pvn, verdict, first_test, limits, extremes, level_summary"
                                  " FROM runs WHERE %1 ORDER BY ended_at, run_id LIMIT ?").arg(where))) {
        fail(q.lastError().text());
        return std::nullopt;
    }
    for (const QVariant &v : std::as_const(values))
        q.addBindValue(v);
    q.addBindValue(limit);
    if (!q.exec()) {
        fail(q.lastError().text());
        return std::nullopt;
    }
    QList<JudgedRun> runs;
    while (q.next()) {
        runs << JudgedRun{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                          q.value(4).toString(), q.value(5).toInt(), q.value(6).toString() == QLatin1StringView("PASS"),
                          q.value(7).toInt() == 1, q.value(8).toString(), q.value(9).toString(), q.value(10).toString()};
    }
    return runs;
}

bool ResultStore::addGolden(const QString &sid)
{
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    if (!q.prepare(m_central ? QStringLiteral("INSERT INTO golden (sid, added_at) VALUES (?, ?) ON CONFLICT (sid) DO NOTHING")
                             : QStringLiteral("INSERT OR IGNORE INTO golden (sid, added_at) VALUES (?, ?)")))
        return fail(q.lastError().text());
    q.addBindValue(sid);
    q.addBindValue(isoUtc(QDateTime::currentDateTimeUtc()));
    return q.exec() || fail(q.lastError().text());
}

bool ResultStore::removeGolden(const QString &sid)
{
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    if (!q.prepare(QStringLiteral("DELETE FROM golden WHERE sid = ?")))
        return fail(q.lastError().text());
    q.addBindValue(sid);
    return q.exec() || fail(q.lastError().text());
}

std::optional<QStringList> ResultStore::goldenSids()
{
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    if (!q.prepare(QStringLiteral("SELECT sid FROM golden ORDER BY sid"))) {
        fail(q.lastError().text());
        return std::nullopt;
    }
    return ids(q);
}

std::optional<QList<ResultStore::TestCount>> ResultStore::testCounts()
{
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    if (!q.exec(QStringLiteral("SELECT station, model, verdict, COUNT(*) FROM runs WHERE verdict IS NOT NULL"
                               " AND sid NOT IN (SELECT sid FROM golden) GROUP BY station, model, verdict"
                               " ORDER BY station, model, verdict"))) {
        fail(q.lastError().text());
        return std::nullopt;
    }
    QList<TestCount> counts;
    while (q.next())
        counts << TestCount{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toLongLong()};
    return counts;
}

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
        if (page->size() < kPage)
            return true;
        afterEnded = page->last().endedAt;
        afterId = page->last().runId;
    }
}
