// Pruning a station's results.db: only runs the central database holds whole leave it, and a
// pruned run is remembered so that its report is never stored (and sent) again.
#include "resultstore.h"

#include "results/sqlrows.h"
#include "results/daycounts.h"

#include <QSqlError>
#include <QSqlQuery>

namespace {

// The runs that may be pruned: ended before the time, sent on, not waiting.
const char kPrunable[] = "SELECT run_id FROM runs WHERE sent_at IS NOT NULL AND ended_at < ?"
                         " AND run_id NOT IN (SELECT run_id FROM outbox)";

} // namespace

// Each candidate comes with its own number of steps, which heldWhole() compares with the other
// copy's. kPrunable is pasted in as the inner select and brings the only "?", so one time is
// bound.
std::optional<QList<ResultStore::HeldRun>> ResultStore::prunableRuns(const QDateTime &endedBefore)
{
    std::optional<QSqlQuery> q = query(QStringLiteral("SELECT r.run_id, (SELECT COUNT(*) FROM steps s WHERE s.run_id = r.run_id) FROM runs r"
                                                      " WHERE r.run_id IN (%1) ORDER BY r.ended_at").arg(QLatin1StringView(kPrunable)),
                                       {isoUtc(endedBefore)});
    if (!q)
        return std::nullopt;
    QList<HeldRun> runs;
    while (q->next())
        runs << HeldRun{q->value(0).toString(), q->value(1).toInt()};
    if (!readToTheEnd(*q)) {
        fail(unreadRows(*q));
        return std::nullopt;
    }
    return runs;
}

// Asks this store, in batches, which of the given runs it holds with the same number of steps. A
// failed batch gives nullopt rather than the part found so far, so a partial answer is never taken
// for a full one.
std::optional<QSet<QString>> ResultStore::heldWhole(const QList<HeldRun> &runs)
{
    // Each id needs a placeholder of its own, so the batch bounds the length of the statement:
    // 1200 runs are asked as 500, 500 and 200.
    constexpr qsizetype kBatch = 500;
    QSet<QString> whole;
    for (qsizetype at = 0; at < runs.size(); at += kBatch) {
        const QList<HeldRun> batch = runs.mid(at, kBatch);
        QHash<QString, int> expected;
        QVariantList ids;
        for (const HeldRun &run : batch) {
            ids << run.runId;
            expected.insert(run.runId, run.steps);
        }
        std::optional<QSqlQuery> q = query(QStringLiteral("SELECT r.run_id, (SELECT COUNT(*) FROM steps s WHERE s.run_id = r.run_id) FROM runs r"
                                                          " WHERE r.run_id IN (%1)").arg(placeholders(batch.size())),
                                           ids);
        if (!q)
            return std::nullopt;
        while (q->next()) {
            // A run listed with 40 steps but found here with 39 stays out, as does one not found
            // at all, which returns no row. The default of -1 can equal no count.
            if (q->value(1).toInt() == expected.value(q->value(0).toString(), -1))
                whole.insert(q->value(0).toString());
        }
        if (!readToTheEnd(*q)) {
            fail(unreadRows(*q));
            return std::nullopt;
        }
    }
    return whole;
}

// The day counts, the memory of pruned runs and the rows change in one transaction, so a failure
// in between leaves none of it half done. The conditions of kPrunable are tested again here: a
// confirmed run that is back in the outbox stays.
std::optional<int> ResultStore::pruneSent(const QDateTime &endedBefore, const QSet<QString> &confirmed)
{
    QSqlDatabase db = database();
    int removed = 0;
    const bool pruned = inTransaction([&] {
        // The confirmed runs, in a table of this connection's own for the statements below.
        if (!query(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS prune_confirmed (run_id TEXT PRIMARY KEY)"))
            || !query(QStringLiteral("DELETE FROM prune_confirmed")))
            return false;
        QList<QVariantList> rows;
        for (const QString &id : confirmed)
            rows.append({id});
        if (!succeeded(insertRows(db, QStringLiteral("prune_confirmed (run_id)"), 1, {}, rows)))
            return false;
        const QString which = QStringLiteral("%1 AND run_id IN (SELECT run_id FROM prune_confirmed)").arg(QLatin1StringView(kPrunable));
        const QString before = isoUtc(endedBefore);
        // Must come before the deletes, as must the insert below: the selection reads runs, and
        // finds nothing once those rows are gone.
        if (!succeeded(daycounts::add(db, QStringLiteral("run_id IN (%1)").arg(which), {before}, -1)))
            return false;
        if (!query(QStringLiteral("INSERT INTO pruned_runs (run_id, model, day, pruned_at) SELECT run_id, model, day, ? FROM runs"
                                  " WHERE run_id IN (%1) ON CONFLICT (run_id) DO NOTHING").arg(which),
                   {isoUtc(QDateTime::currentDateTimeUtc()), before}))
            return false;
        // runs goes last because `which` selects from it; deleted earlier, the remaining tables
        // would match no run and keep their rows.
        for (const QString &table : {QStringLiteral("summary_pending"), QStringLiteral("failures"), QStringLiteral("steps"), QStringLiteral("runs")}) {
            const std::optional<QSqlQuery> q = query(QStringLiteral("DELETE FROM %1 WHERE run_id IN (%2)").arg(table, which), {before});
            if (!q)
                return false;
            // Overwritten for each table, so what remains is the count from runs, the last one:
            // runs removed, not steps or failures.
            removed = q->numRowsAffected();
        }
        return true;
    });
    return pruned ? std::optional<int>(removed) : std::nullopt;
}

std::optional<bool> ResultStore::wasPruned(const QString &runId)
{
    const std::optional<QStringList> found = ids(QStringLiteral("SELECT run_id FROM pruned_runs WHERE run_id = ?"), {runId});
    return found ? std::optional<bool>(!found->isEmpty()) : std::nullopt;
}
