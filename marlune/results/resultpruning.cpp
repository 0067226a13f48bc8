// Pruning a station's results.db: only runs the central database holds whole leave it, and a
// pruned run is remembered so that its report is never stored (and sent) again.
#include "resultstore.h"

#include "results/sqlrows.h"
#include "results/failuredays.h"
#include "results/yielddays.h"

#include <QSqlError>
#include <QSqlQuery>

namespace {

// The runs that may be pruned: ended before the time, sent on, not waiting.
const char kPrunable[] = "SELECT run_id FROM runs WHERE sent_at IS NOT NULL AND ended_at < ?"
                         " AND run_id NOT IN (SELECT run_id FROM outbox)";

} // namespace

std::optional<QList<ResultStore::HeldRun>> ResultStore::prunableRuns(const QDateTime &endedBefore)
{
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    if (!q.prepare(QStringLiteral("SELECT r.run_id, (SELECT COUNT(*) FROM steps s WHERE s.run_id = r.run_id) FROM runs r"
                                  " WHERE r.run_id IN (%1) ORDER BY r.ended_at").arg(QLatin1StringView(kPrunable)))) {
        fail(q.lastError().text());
        return std::nullopt;
    }
    q.addBindValue(isoUtc(endedBefore));
    if (!q.exec()) {
        fail(q.lastError().text());
        return std::nullopt;
    }
    QList<HeldRun> runs;
    while (q.next())
        runs << HeldRun{q.value(0).toString(), q.value(1).toInt()};
    if (!readToTheEnd(q)) {
        fail(unreadRows(q));
        return std::nullopt;
    }
    return runs;
}

std::optional<QSet<QString>> ResultStore::heldWhole(const QList<HeldRun> &runs)
{
    constexpr qsizetype kBatch = 500;
    QSet<QString> whole;
    for (qsizetype at = 0; at < runs.size(); at += kBatch) {
        const QList<HeldRun> batch = runs.mid(at, kBatch);
        QStringList marks;
        marks.fill(QStringLiteral("?"), batch.size());
        QSqlQuery q(QSqlDatabase::database(m_connection, false));
        if (!q.prepare(QStringLiteral("SELECT r.run_id, (SELECT COUNT(*) FROM steps s WHERE s.run_id = r.run_id) FROM runs r"
                                      " WHERE r.run_id IN (%1)").arg(marks.join(QLatin1Char(','))))) {
            fail(q.lastError().text());
            return std::nullopt;
        }
        QHash<QString, int> expected;
        for (const HeldRun &run : batch) {
            q.addBindValue(run.runId);
            expected.insert(run.runId, run.steps);
        }
        if (!q.exec()) {
            fail(q.lastError().text());
            return std::nullopt;
        }
        while (q.next()) {
            if (q.value(1).toInt() == expected.value(q.value(0).toString(), -1))
                whole.insert(q.value(0).toString());
        }
        if (!readToTheEnd(q)) {
            fail(unreadRows(q));
            return std::nullopt;
        }
    }
    return whole;
}

std::optional<int> ResultStore::pruneSent(const QDateTime &endedBefore, const QSet<QString> &confirmed)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    const auto failed = [this](const QString &why) -> std::optional<int> {
        exec(QStringLiteral("ROLLBACK"));
        fail(why);
        return std::nullopt;
    };
    if (!exec(m_central ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"))) {
        fail(m_error);
        return std::nullopt;
    }
    // The confirmed runs, in a table of this connection's own for the statements below.
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS prune_confirmed (run_id TEXT PRIMARY KEY)"))
        || !q.exec(QStringLiteral("DELETE FROM prune_confirmed"))
        || !q.prepare(QStringLiteral("INSERT INTO prune_confirmed (run_id) VALUES (?)")))
        return failed(q.lastError().text());
    for (const QString &id : confirmed) {
        q.addBindValue(id);
        if (!q.exec())
            return failed(q.lastError().text());
    }
    const QString which = QStringLiteral("%1 AND run_id IN (SELECT run_id FROM prune_confirmed)").arg(QLatin1StringView(kPrunable));
    const QString before = isoUtc(endedBefore);
    if (!yielddays::add(db, QStringLiteral("run_id IN (%1)").arg(which), {before}, -1, m_error)
        || !failuredays::add(db, QStringLiteral("run_id IN (%1)").arg(which), {before}, -1, m_error))
        return failed(m_error);
    if (!q.prepare(QStringLiteral("INSERT INTO pruned_runs (run_id, model, day, pruned_at) SELECT run_id, model, day, ? FROM runs"
                                  " WHERE run_id IN (%1) ON CONFLICT (run_id) DO NOTHING").arg(which)))
        return failed(q.lastError().text());
    q.addBindValue(isoUtc(QDateTime::currentDateTimeUtc()));
    q.addBindValue(before);
    if (!q.exec())
        return failed(q.lastError().text());
    int removed = 0;
    for (const QString &table : {QStringLiteral("summary_pending"), QStringLiteral("failures"), QStringLiteral("steps"), QStringLiteral("runs")}) {
        if (!q.prepare(QStringLiteral("DELETE FROM %1 WHERE run_id IN (%2)").arg(table, which)))
            return failed(q.lastError().text());
        q.addBindValue(before);
        if (!q.exec())
            return failed(q.lastError().text());
        removed = q.numRowsAffected();
    }
    if (!exec(QStringLiteral("COMMIT")))
        return failed(m_error);
    return removed;
}

std::optional<bool> ResultStore::wasPruned(const QString &runId)
{
    const std::optional<QStringList> found = ids(QStringLiteral("SELECT run_id FROM pruned_runs WHERE run_id = ?"), {runId});
    return found ? std::optional<bool>(!found->isEmpty()) : std::nullopt;
}
