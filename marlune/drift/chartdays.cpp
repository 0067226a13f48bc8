/*
 * Keeps a chart's history as one summary per day: the number of runs, the lowest and highest
 * value, and the first and last time. ChartDay gathers runs in memory, save adds such summaries to
 * the table and load reads one chart's back. Both merge and the SQL of save combine two summaries
 * by the same rules, so a change to one needs the other.
 */
#include "chartdays.h"

#include "results/sqlrows.h"

#include <QSqlError>
#include <QSqlQuery>

void ChartDay::add(const QString &endedAt, double value)
{
    // A single value is a day of one run, so the rules for combining stand in merge alone.
    merge(ChartDay{1, value, value, endedAt, endedAt});
}

void ChartDay::merge(const ChartDay &other)
{
    // An empty day has no real values; its defaults would otherwise enter the minimum and maximum,
    // on either side.
    if (other.runs == 0)
        return;
    if (runs == 0) {
        *this = other;
        return;
    }
    runs += other.runs;
    low = std::min(low, other.low);
    high = std::max(high, other.high);
    // Text comparison, which is time order for ISO times of one form; the days may therefore be
    // merged in any order.
    firstAt = std::min(firstAt, other.firstAt);
    lastAt = std::max(lastAt, other.lastAt);
}

namespace chartdays {

// Adds to the stored rows and does not replace them, so the same runs saved twice count twice. A
// stored day of 40 runs with a low of 1.2, given 5 runs with a low of 1.0, becomes 45 runs with a
// low of 1.0.
std::expected<void, QString> save(QSqlDatabase db, const ChartDays &days)
{
    QList<QVariantList> rows;
    for (auto it = days.begin(); it != days.end(); ++it) {
        const ChartKey &chart = it.key().first;
        rows.append({chart.station, chart.model, chart.step, figureName(chart.figure), it.key().second, it->runs, it->low, it->high,
                     it->firstAt, it->lastAt});
    }
    return insertRows(db, QStringLiteral("drift_days (station, model, step, figure, day, runs, low, high, first_at, last_at)"), 10,
                      QStringLiteral(
                          "ON CONFLICT (station, model, step, figure, day) DO UPDATE SET"
                          " runs = drift_days.runs + excluded.runs,"
                          " low = CASE WHEN excluded.low < drift_days.low THEN excluded.low ELSE drift_days.low END,"
                          " high = CASE WHEN excluded.high > drift_days.high THEN excluded.high ELSE drift_days.high END,"
                          " first_at = CASE WHEN excluded.first_at < drift_days.first_at THEN excluded.first_at ELSE drift_days.first_at END,"
                          " last_at = CASE WHEN excluded.last_at > drift_days.last_at THEN excluded.last_at ELSE drift_days.last_at END"),
                      rows);
}

// Needed before a station's runs are folded again from the start, since save would add them to the
// old counts.
std::expected<void, QString> removeStation(QSqlDatabase db, const QString &station)
{
    return runOnce(db, QStringLiteral("DELETE FROM drift_days WHERE station = ?"), {station});
}

std::expected<QList<std::pair<QString, ChartDay>>, QString> load(QSqlDatabase db, const ChartKey &chart, const QString &beforeDay)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (auto read = runBound(q, QStringLiteral("SELECT day, runs, low, high, first_at, last_at FROM drift_days"
                                               " WHERE station = ? AND model = ? AND step = ? AND figure = ? AND day < ? ORDER BY day"),
                             {chart.station, chart.model, chart.step, figureName(chart.figure), beforeDay});
        !read)
        return std::unexpected(read.error());
    QList<std::pair<QString, ChartDay>> days;
    while (q.next())
        days.append({q.value(0).toString(), ChartDay{q.value(1).toLongLong(), q.value(2).toDouble(), q.value(3).toDouble(),
                                                     q.value(4).toString(), q.value(5).toString()}});
    // next() also returns false on an error, so without this check a broken read would pass for a
    // short history.
    if (!readToTheEnd(q))
        return std::unexpected(unreadRows(q));
    return days;
}

} // namespace chartdays
