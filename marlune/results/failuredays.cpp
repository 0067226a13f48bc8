/*
 * Adds or subtracts the failure counts of selected runs in the per-day table, then deletes rows
 * that a subtraction has emptied. Runs of golden frames are filtered out in the shared subquery,
 * whose parentheses keep an OR in the caller's condition from getting round that filter.
 */
#include "failuredays.h"

#include "results/sqlrows.h"

#include <QSqlQuery>

namespace failuredays {

std::expected<void, QString> add(QSqlDatabase db, const QString &where, const QVariantList &values, int sign)
{
    // A run counts in one line day: its distinct runs per day add up over any range of days.
    const QString runs = QStringLiteral("SELECT run_id, station, day FROM runs WHERE sid NOT IN (SELECT sid FROM golden) AND (%1)").arg(where);
    // With sign -1, a run with 3 failures taken from a row of 5 failures in 2 runs leaves 2
    // failures in 1 run.
    QSqlQuery q(db);
    if (auto added = runBound(q, QStringLiteral(
            "INSERT INTO failure_days (day, station, channel_set, board_label, failures, runs)"
            " SELECT r.day, r.station, f.channel_set, f.board_label, %1 * COUNT(*), %1 * COUNT(DISTINCT f.run_id)"
            " FROM failures f JOIN (%2) r ON r.run_id = f.run_id"
            " GROUP BY r.day, r.station, f.channel_set, f.board_label"
            " ON CONFLICT (day, station, channel_set, board_label) DO UPDATE SET failures = failure_days.failures + excluded.failures,"
            " runs = failure_days.runs + excluded.runs").arg(sign < 0 ? -1 : 1).arg(runs), values); !added)
        return added;
    // Only a subtraction that touched rows can leave empty ones; the delete looks at just the rows
    // these runs belong to.
    if (sign > 0 || q.numRowsAffected() == 0)
        return {};
    return runBound(q, QStringLiteral("DELETE FROM failure_days WHERE failures <= 0 AND (day, station, channel_set, board_label) IN"
                                      " (SELECT r.day, r.station, f.channel_set, f.board_label"
                                      " FROM failures f JOIN (%1) r ON r.run_id = f.run_id)")
                           .arg(runs), values);
}

} // namespace failuredays
