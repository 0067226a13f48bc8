/*
 * The outbox table holds only run ids; end times, stamps and sent_at stay in the runs rows, so
 * most reads go through both. A sender takes a batch from unsentRunIds(), calls markSent() for
 * each run delivered, and asks again until the list is empty. Failure comes back as nullopt or
 * false, so an empty list or a zero count really means that nothing waits.
 */
#include "outbox.h"

#include "results/sqlrows.h"

#include <QDateTime>

std::optional<QStringList> Outbox::unsentRunIds(int limit)
{
    // Each waiting run by its key (joined, SQLite would walk the runs in time order from the first).
    return m_store.ids(QStringLiteral("SELECT run_id FROM runs WHERE run_id IN (SELECT run_id FROM outbox) ORDER BY ended_at LIMIT ?"),
                       {limit});
}

std::optional<int> Outbox::unsentCount()
{
    return m_store.count(QStringLiteral("SELECT COUNT(*) FROM outbox"));
}

std::optional<Outbox::Waiting> Outbox::waiting()
{
    // Each of the outbox's few runs found by its key: joined, SQLite with statistics would walk
    // every run.
    std::optional<QSqlQuery> q =
        m_store.query(QStringLiteral("SELECT COUNT(*), MIN(ended_at) FROM runs WHERE run_id IN (SELECT run_id FROM outbox)"));
    if (!q)
        return std::nullopt;
    // An aggregate gives one row even for an empty outbox (count 0, a NULL minimum read as empty
    // text), so no row here means the read failed.
    if (!q->next()) {
        m_store.fail(unreadRows(*q));
        return std::nullopt;
    }
    return Waiting{q->value(0).toInt(), q->value(1).toString()};
}

std::optional<QStringList> Outbox::waitingStamps()
{
    return m_store.ids(QStringLiteral("SELECT stamp FROM runs WHERE run_id IN (SELECT run_id FROM outbox)"));
}

bool Outbox::queue(const QString &runId)
{
    return m_store.query(QStringLiteral("INSERT INTO outbox (run_id) VALUES (?) ON CONFLICT (run_id) DO NOTHING"), {runId}).has_value();
}

bool Outbox::markSent(const QString &runId)
{
    // sent_at is written first: if the delete then fails, the run still waits and is sent again.
    return m_store.query(QStringLiteral("UPDATE runs SET sent_at = ? WHERE run_id = ?"), {isoUtc(QDateTime::currentDateTimeUtc()), runId})
        && m_store.query(QStringLiteral("DELETE FROM outbox WHERE run_id = ?"), {runId});
}

bool Outbox::queueAgain(const QStringList &runIds)
{
    return m_store.inTransaction([&] {
        for (const QString &id : runIds) {
            // A run already waiting, or listed twice, passes without error; the first failure ends
            // the loop.
            if (!queue(id) || !m_store.query(QStringLiteral("UPDATE runs SET sent_at = NULL WHERE run_id = ?"), {id}))
                return false;
        }
        return true;
    });
}

std::optional<Outbox::SyncState> Outbox::syncState()
{
    std::optional<QSqlQuery> q = m_store.query(QStringLiteral("SELECT last_attempt, last_success, last_error FROM sync_state WHERE id = 1"));
    if (!q)
        return std::nullopt;
    // No row means no attempt was noted yet, unless the read broke off.
    if (!q->next())
        return readToTheEnd(*q) ? std::optional(SyncState{}) : (m_store.fail(unreadRows(*q)), std::nullopt);
    return SyncState{q->value(0).toString(), q->value(1).toString(), q->value(2).toString()};
}

bool Outbox::noteSyncAttempt(const QString &error)
{
    const QString now = isoUtc(QDateTime::currentDateTimeUtc());
    // A failed attempt leaves last_success as it was.
    const QString statement = error.isEmpty()
                                  ? QStringLiteral("UPDATE sync_state SET last_attempt = ?, last_success = ?, last_error = '' WHERE id = 1")
                                  : QStringLiteral("UPDATE sync_state SET last_attempt = ?, last_error = ? WHERE id = 1");
    // The row must exist first: an UPDATE that matches no row succeeds and records nothing.
    return m_store.query(QStringLiteral("INSERT INTO sync_state (id) VALUES (1) ON CONFLICT (id) DO NOTHING"))
        && m_store.query(statement, {now, error.isEmpty() ? now : error});
}
