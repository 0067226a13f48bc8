/*
 * Rewrites the capability_days table of an open database in place. Each model and day found there
 * is read through capabilitydays::read into memory, then the table is dropped, created anew and
 * refilled through insertRows. The reading has to be complete before the drop, which takes the
 * sums with it. A step that fails ends the work with false and leaves the database's reason in the
 * caller's error string.
 */
#pragma once

#include "capability/capabilitydays.h"
#include "results/sqlrows.h"

#include <QDate>
#include <QSqlDatabase>
#include <QSqlQuery>

// For tests that open a database of schema 10 or before: turns the channel sums back into the
// rows those schemas kept, a row a channel and window, with the same sums.
inline bool keepChannelSumsARowAChannel(QSqlDatabase db, QString &error)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT DISTINCT model, day FROM capability_days"))) {
        error = q.lastError().text();
        return false;
    }
    QList<std::pair<QString, QString>> days;
    while (q.next())
        days.append({q.value(0).toString(), q.value(1).toString()});
    // Lets go of the select, as SQLite refuses to drop a table that an active statement still
    // reads.
    q.finish();
    QList<QVariantList> rows;
    for (const auto &[model, day] : std::as_const(days)) {
        // For 2026-12-01 this is 2026-12-02, the far end of a range that holds the one day.
        const QString next = QDate::fromString(day, Qt::ISODate).addDays(1).toString(Qt::ISODate);
        const auto sums = capabilitydays::read(db, model, day, next);
        if (!sums) {
            error = sums.error();
            return false;
        }
        const ChannelSumsMap ofDay = sums->value(model);
        for (auto it = ofDay.begin(); it != ofDay.end(); ++it) {
            const ChannelWindow &w = it.key();
            // Values stand in the column order of the CREATE TABLE below, eleven to a row. A null
            // QString would be bound as NULL, which the NOT NULL columns refuse, hence the empty
            // text.
            rows.append({model, day, w.step.isNull() ? QStringLiteral("") : w.step, w.channelSet, w.channel, qint64(w.minimum),
                         qint64(w.maximum), it->boardLabel.isNull() ? QStringLiteral("") : it->boardLabel, it->sums.runs, it->sums.sum,
                         it->sums.squares});
        }
    }
    if (!q.exec(QStringLiteral("DROP TABLE capability_days"))
        || !q.exec(QStringLiteral(
               "CREATE TABLE capability_days (model TEXT NOT NULL, day TEXT NOT NULL, step TEXT NOT NULL,"
               " channel_set INTEGER NOT NULL, channel INTEGER NOT NULL, minimum BIGINT NOT NULL, maximum BIGINT NOT NULL,"
               " board_label TEXT NOT NULL, runs BIGINT NOT NULL, level_sum BIGINT NOT NULL, square_sum BIGINT NOT NULL,"
               " PRIMARY KEY (model, day, step, channel_set, channel, minimum, maximum))"))) {
        error = q.lastError().text();
        return false;
    }
    const auto inserted = insertRows(db, QStringLiteral("capability_days"), 11, {}, rows);
    if (!inserted)
        error = inserted.error();
    return inserted.has_value();
}
