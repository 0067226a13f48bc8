#include "linedays.h"

#include "results/failuredays.h"
#include "results/runrecord.h"
#include "results/sqlrows.h"
#include "results/yielddays.h"

#include <QSet>

#include <algorithm>

namespace linedays {

namespace {

bool isPostgres(const QSqlDatabase &db)
{
    return db.driverName() == QLatin1StringView("QPSQL");
}

bool run(QSqlDatabase db, const QString &sql, const QVariantList &values, QString &error)
{
    QSqlQuery q(db);
    return runBound(q, sql, values, error);
}

// The line days the runs held ended in: each UTC date a run ended on touches at most a few.
std::optional<QList<QDate>> daysTouched(QSqlDatabase db, const LineDay &day, QString &error)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!runBound(q, QStringLiteral("SELECT DISTINCT substr(ended_at, 1, 10) FROM runs"), {}, error))
        return std::nullopt;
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
    if (!readToTheEnd(q)) {
        error = unreadRows(q);
        return std::nullopt;
    }
    QList<QDate> sorted = days.values();
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

// The kept row's zone and start, read with `lock` on PostgreSQL (SQLite's writer holds the whole
// database); none, with the reason, when it cannot be read or is not there.
std::optional<std::pair<QString, QString>> keptTexts(QSqlDatabase db, const QString &lock, QString &error)
{
    QSqlQuery q(db);
    if (!runBound(q, QStringLiteral("SELECT time_zone, day_start FROM line_day WHERE id = 1") + (isPostgres(db) ? lock : QString()),
                  {}, error))
        return std::nullopt;
    if (!q.next()) {
        error = readToTheEnd(q) ? QStringLiteral("the database names no line day") : unreadRows(q);
        return std::nullopt;
    }
    return std::pair{q.value(0).toString(), q.value(1).toString()};
}

} // namespace

std::optional<LineDay> read(QSqlDatabase db, bool forWriting, QString &error)
{
    const auto kept = keptTexts(db, forWriting ? QStringLiteral(" FOR SHARE") : QString(), error);
    if (!kept)
        return std::nullopt;
    QString problem;
    const std::optional<LineDay> day = LineDay::parse(kept->first, kept->second, problem);
    if (!day)
        error = QStringLiteral("the database's line day cannot be used here: ") + problem;
    return day;
}

std::optional<qint64> recut(QSqlDatabase db, const LineDay &day, QString &error)
{
    // Held against every store and fold until the cut is committed. A kept day this system
    // cannot read is no reason to refuse a new one.
    const auto kept = keptTexts(db, QStringLiteral(" FOR UPDATE"), error);
    if (!kept)
        return std::nullopt;
    QString problem;
    const std::optional<LineDay> was = LineDay::parse(kept->first, kept->second, problem);
    QSqlQuery q(db);
    if (!runBound(q, QStringLiteral("SELECT COUNT(*) FROM runs"), {}, error) || !q.next()) {
        if (error.isEmpty())
            error = unreadRows(q);
        return std::nullopt;
    }
    const qint64 held = q.value(0).toLongLong();
    q.finish();
    if (was && *was == day)
        return held;

    // The day counts leave the days the runs held were counted in...
    if (!yielddays::add(db, QStringLiteral("1 = 1"), {}, -1, error) || !failuredays::add(db, QStringLiteral("1 = 1"), {}, -1, error))
        return std::nullopt;
    // ...each run moves to its line day, a range of its end times at a time (read down the
    // index by end)...
    const std::optional<QList<QDate>> days = daysTouched(db, day, error);
    if (!days)
        return std::nullopt;
    QSqlQuery move(db);
    if (!move.prepare(QStringLiteral("UPDATE runs SET day = ? WHERE ended_at >= ? AND ended_at < ? AND day <> ?"))) {
        error = move.lastError().text();
        return std::nullopt;
    }
    for (const QDate &d : *days) {
        const QString text = d.toString(Qt::ISODate);
        if (!runPrepared(move, {text, isoUtc(day.startOf(d)), isoUtc(day.startOf(d.addDays(1))), text}, error))
            return std::nullopt;
    }
    // ...and the counts come back in the new days; the summaries are folded again.
    if (!yielddays::add(db, QStringLiteral("1 = 1"), {}, 1, error) || !failuredays::add(db, QStringLiteral("1 = 1"), {}, 1, error))
        return std::nullopt;
    for (const QString &statement : {QStringLiteral("DELETE FROM capability_days"), QStringLiteral("DELETE FROM drift_charts"),
                                     QStringLiteral("DELETE FROM drift_days"), QStringLiteral("DELETE FROM drift_episodes"),
                                     QStringLiteral("DELETE FROM summary_pending"),
                                     QStringLiteral("INSERT INTO summary_pending (run_id) SELECT run_id FROM runs WHERE verdict IS NOT NULL"
                                                    " AND sid NOT IN (SELECT sid FROM golden)")}) {
        if (!run(db, statement, {}, error))
            return std::nullopt;
    }
    if (!run(db, QStringLiteral("UPDATE line_day SET time_zone = ?, day_start = ? WHERE id = 1"), {day.timeZoneName(), day.dayStartText()},
             error))
        return std::nullopt;
    return held;
}

} // namespace linedays
