/*
 * Keeps engineers' notes on the drift charts in two tables and reads them back as hashes, for
 * lookup by alarm or by run. Writes are upserts, so a note repeated for the same key replaces the
 * earlier one instead of failing. A read gives the whole table or an error, not a part of it.
 */
#include "driftnotes.h"

#include "results/sqlrows.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariantList>

namespace driftnotes {

namespace {

// A text for a NOT NULL column: an absent one (a null QString binds as NULL) is empty.
QString text(const QString &value)
{
    return value.isNull() ? QStringLiteral("") : value;
}

} // namespace

// acknowledgements() fills its hash with this key, so a lookup must build its key with the same
// order of parts and the same separator, or stored notes are not found.
QString alarmKey(const QString &runId, const QString &step, const QString &figure, const QString &rule)
{
    return QStringList{runId, step, figure, rule}.join(QLatin1Char('\t'));
}

std::expected<QHash<QString, Acknowledgement>, QString> acknowledgements(QSqlDatabase db)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT run_id, step, figure, rule, acked_by, acked_at, note FROM drift_acks")))
        return std::unexpected(q.lastError().text());
    QHash<QString, Acknowledgement> acks;
    while (q.next())
        acks.insert(alarmKey(q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString()),
                    Acknowledgement{q.value(4).toString(), q.value(5).toString(), q.value(6).toString()});
    // next() returns false after the last row and on an error alike; without this check a broken
    // read would pass for a short table.
    if (!readToTheEnd(q))
        return std::unexpected(unreadRows(q));
    return acks;
}

std::expected<void, QString> acknowledge(QSqlDatabase db, const QString &runId, const QString &step, const QString &figure,
                                         const QString &rule, const Acknowledgement &ack)
{
    return runOnce(db,
                   QStringLiteral("INSERT INTO drift_acks (run_id, step, figure, rule, acked_by, acked_at, note) VALUES (?, ?, ?, ?, ?, ?, ?)"
                                  " ON CONFLICT (run_id, step, figure, rule) DO UPDATE SET acked_by = excluded.acked_by,"
                                  " acked_at = excluded.acked_at, note = excluded.note"),
                   {runId, step, figure, rule, text(ack.by), ack.at, text(ack.note)});
}

std::expected<Rebaselines, QString> rebaselines(QSqlDatabase db)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT run_id, step FROM drift_baselines")))
        return std::unexpected(q.lastError().text());
    Rebaselines found;
    while (q.next())
        found[q.value(0).toString()] << q.value(1).toString();
    if (!readToTheEnd(q))
        return std::unexpected(unreadRows(q));
    return found;
}

// An empty step is stored as "", which startsBaseline() takes as every step.
std::expected<void, QString> addRebaseline(QSqlDatabase db, const QString &runId, const QString &step, const Acknowledgement &by)
{
    return runOnce(db,
                   QStringLiteral("INSERT INTO drift_baselines (run_id, step, set_by, set_at, note) VALUES (?, ?, ?, ?, ?)"
                                  " ON CONFLICT (run_id, step) DO UPDATE SET set_by = excluded.set_by, set_at = excluded.set_at,"
                                  " note = excluded.note"),
                   {runId, text(step), text(by.by), by.at, text(by.note)});
}

// A null QString equals an empty one, so contains(QString()) finds a stored "". A run mapped to
// [""] restarts the chart of any step, one mapped to ["T1_X_ADC"] only that chart.
bool startsBaseline(const Rebaselines &rebaselines, const QString &runId, const QString &step)
{
    const auto found = rebaselines.constFind(runId);
    return found != rebaselines.cend() && (found->contains(step) || found->contains(QString()));
}

} // namespace driftnotes
