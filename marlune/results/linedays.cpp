#include "linedays.h"

#include "results/daycounts.h"
#include "results/runrecord.h"
#include "results/sqlrows.h"

#include <QSet>

#include <algorithm>

namespace linedays {

namespace {

bool isPostgres(const QSqlDatabase &db)
{
    return db.driverName() == QLatin1StringView("QPSQL");
}

// The line days the runs held ended in: each UTC date a run ended on touches at most a few.
std::expected<QList<QDate>, QString> daysTouched(QSqlDatabase db, const LineDay &day)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (auto ran = runBound(q, QStringLiteral("SELECT DISTINCT substr(ended_at, 1, 10) FROM runs"), {}); !ran)
        return std::unexpected(ran.error());
    QSet<QDate> days;
    while (q.next()) {
        const QDate utcDate = QDate::fromString(q.value(0).toString(), Qt::ISODate);
        if (!utcDate.isValid())
            continue; // a run without a readable end is moved by no range: it keeps its day
        const QDateTime from(utcDate, QTime(0, 0), Qt::UTC);
        const QDate last = day.dayOf(from.addDays(1).addMSecs(-1));
        for (QDate d = day.dayOf(from); d <= last; d = d.addDays(1))
            days.insert(d);
    }
    if (!readToTheEnd(q))
        return std::unexpected(unreadRows(q));
    QList<QDate> sorted = days.values();
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

// The kept row's zone and start, read with `lock` on PostgreSQL (SQLite's writer holds the whole
// database); the reason when it cannot be read or is not there.
std::expected<std::pair<QString, QString>, QString> keptTexts(QSqlDatabase db, const QString &lock)
{
    QSqlQuery q(db);
    if (auto ran = runBound(q, QStringLiteral("SELECT time_zone, day_start FROM line_day WHERE id = 1") + (isPostgres(db) ? lock : QString()), {});
        !ran)
        return std::unexpected(ran.error());
    if (!q.next())
        return std::unexpected(readToTheEnd(q) ? QStringLiteral("the database names no line day") : unreadRows(q));
    return std::pair{q.value(0).toString(), q.value(1).toString()};
}

} // namespace

std::expected<LineDay, QString> read(QSqlDatabase db, bool forWriting)
{
    const auto kept = keptTexts(db, forWriting ? QStringLiteral(" FOR SHARE") : QString());
    if (!kept)
        return std::unexpected(kept.error());
    const auto day = LineDay::parse(kept->first, kept->second);
    if (!day)
        return std::unexpected(QStringLiteral("the database's line day cannot be used here: ") + day.error());
    return day;
}

std::expected<qint64, QString> recut(QSqlDatabase db, const LineDay &day)
{
    // Held against every store and fold until the cut is committed. A kept day this system
    // cannot read is no reason to refuse a new one.
    const auto kept = keptTexts(db, QStringLiteral(" FOR UPDATE"));
    if (!kept)
        return std::unexpected(kept.error());
    const auto was = LineDay::parse(kept->first, kept->second);
    QSqlQuery q(db);
    if (auto counted = runBound(q, QStringLiteral("SELECT COUNT(*) FROM runs"), {}); !counted)
        return std::unexpected(counted.error());
    if (!q.next())
        return std::unexpected(unreadRows(q));
    const qint64 held = q.value(0).toLongLong();
    q.finish();
    if (was && *was == day)
        return held;

    // The day counts leave the days the runs held were counted in...
    if (auto off = daycounts::add(db, QStringLiteral("1 = 1"), {}, -1); !off)
        return std::unexpected(off.error());
    // ...each run moves to its line day, a range of its end times at a time (read down the
    // index by end)...
    const auto days = daysTouched(db, day);
    if (!days)
        return std::unexpected(days.error());
    QSqlQuery move(db);
    if (!move.prepare(QStringLiteral("UPDATE runs SET day = ? WHERE ended_at >= ? AND ended_at < ? AND day <> ?")))
        return std::unexpected(move.lastError().text());
    for (const QDate &d : *days) {
        const QString text = d.toString(Qt::ISODate);
        if (auto moved = runPrepared(move, {text, isoUtc(day.startOf(d)), isoUtc(day.startOf(d.addDays(1))), text}); !moved)
            return std::unexpected(moved.error());
    }
    // ...and the counts come back in the new days; the summaries are folded again.
    if (auto on = daycounts::add(db, QStringLiteral("1 = 1"), {}, 1); !on)
        return std::unexpected(on.error());
    for (const QString &statement : {QStringLiteral("DELETE FROM capability_days"), QStringLiteral("DELETE FROM drift_charts"),
                                     QStringLiteral("DELETE FROM drift_days"), QStringLiteral("DELETE FROM drift_episodes"),
                                     QStringLiteral("DELETE FROM summary_pending"),
                                     QStringLiteral("INSERT INTO summary_pending (run_id) SELECT run_id FROM runs WHERE verdict IS NOT NULL"
                                                    " AND sid NOT IN (SELECT sid FROM golden)")}) {
        if (auto done = runOnce(db, statement); !done)
            return std::unexpected(done.error());
    }
    if (auto named = runOnce(db, QStringLiteral("UPDATE line_day SET time_zone = ?, day_start = ? WHERE id = 1"),
                             {day.timeZoneName(), day.dayStartText()});
        !named)
        return std::unexpected(named.error());
    return held;
}

} // namespace linedays
