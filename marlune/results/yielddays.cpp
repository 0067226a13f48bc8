/*
 * Keeps the day counts in yield_days by adding grouped sums of the selected runs, multiplied by
 * plus or minus one, onto the rows already there. Rows taken down to no tests are deleted
 * afterwards. The runs must still be in the table when they are taken off, because both statements
 * find them through the same condition.
 */
#include "yielddays.h"

#include "results/sqlrows.h"

#include <QSqlError>
#include <QSqlQuery>

namespace yielddays {

std::expected<void, QString> add(QSqlDatabase db, const QString &where, const QVariantList &values, int sign)
{
    QSqlQuery q(db);
    // A null limits version becomes '' because nulls never meet in ON CONFLICT. With sign -1,
    // three runs with two passes add -3 and -2.
    if (auto added = runBound(q, QStringLiteral(
            "INSERT INTO yield_days (day, station, model, pvn, limits_version, tests, passes, frames, first_passes)"
            " SELECT day, station, model, pvn, COALESCE(limits_version, ''), %1 * COUNT(*),"
            " %1 * SUM(CASE WHEN verdict = 'PASS' THEN 1 ELSE 0 END), %1 * SUM(first_test),"
            " %1 * SUM(CASE WHEN first_test = 1 AND verdict = 'PASS' THEN 1 ELSE 0 END) FROM runs"
            " WHERE verdict IS NOT NULL AND sid NOT IN (SELECT sid FROM golden) AND (%2)"
            " GROUP BY day, station, model, pvn, COALESCE(limits_version, '')"
            " ON CONFLICT (day, station, model, pvn, limits_version) DO UPDATE SET tests = yield_days.tests + excluded.tests,"
            " passes = yield_days.passes + excluded.passes, frames = yield_days.frames + excluded.frames,"
            " first_passes = yield_days.first_passes + excluded.first_passes").arg(sign < 0 ? -1 : 1).arg(where), values); !added)
        return added;
    if (sign > 0 || q.numRowsAffected() == 0)
        return {};
    // The days those runs counted in that no test is left in: found by the key, never by a
    // walk over every day the line has.
    return runBound(q, QStringLiteral(
            "DELETE FROM yield_days WHERE tests <= 0 AND (day, station, model, pvn, limits_version) IN"
            " (SELECT day, station, model, pvn, COALESCE(limits_version, '') FROM runs WHERE (%1))").arg(where), values);
}

} // namespace yielddays
