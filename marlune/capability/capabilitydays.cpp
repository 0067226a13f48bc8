#include "capabilitydays.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariantList>

namespace capabilitydays {

bool add(QSqlDatabase db, const QString &model, const QString &day, const ChannelSumsMap &sums, int sign, QString &error)
{
    QSqlQuery q(db);
    if (!q.prepare(QStringLiteral(
            "INSERT INTO capability_days (model, day, channel_set, channel, minimum, maximum, board_label, runs, level_sum, square_sum)"
            " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (model, day, channel_set, channel, minimum, maximum) DO UPDATE SET"
            " runs = capability_days.runs + excluded.runs, level_sum = capability_days.level_sum + excluded.level_sum,"
            " square_sum = capability_days.square_sum + excluded.square_sum"))) {
        error = q.lastError().text();
        return false;
    }
    for (auto it = sums.begin(); it != sums.end(); ++it) {
        const ChannelWindow &w = it.key();
        const LevelSums &s = it->sums;
        // The run counter has no label: an empty one, which the column takes (a null it refuses).
        const QString label = it->boardLabel.isNull() ? QStringLiteral("") : it->boardLabel;
        for (const QVariant &v : QVariantList{model, day, w.channelSet, w.channel, qint64(w.minimum), qint64(w.maximum),
                                              label, sign * s.runs, sign * s.sum, sign * s.squares})
            q.addBindValue(v);
        if (!q.exec()) {
            error = q.lastError().text();
            return false;
        }
    }
    if (sign < 0 && !q.exec(QStringLiteral("DELETE FROM capability_days WHERE runs <= 0"))) {
        error = q.lastError().text();
        return false;
    }
    return true;
}

std::optional<ChannelSumsMap> read(QSqlDatabase db, const QString &model, const QString &fromDay, const QString &untilDay,
                                   QString &error)
{
    QString where = QStringLiteral("day >= ? AND day < ?");
    // Open ends as text that sorts before and after every day (a null would match none).
    QVariantList values{fromDay.isEmpty() ? QStringLiteral("0000") : fromDay, untilDay.isEmpty() ? QStringLiteral("9999") : untilDay};
    if (!model.isEmpty()) {
        where += QStringLiteral(" AND model = ?");
        values << model;
    }
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(QStringLiteral("SELECT channel_set, channel, minimum, maximum, MIN(board_label), CAST(SUM(runs) AS BIGINT),"
                                  " CAST(SUM(level_sum) AS BIGINT), CAST(SUM(square_sum) AS BIGINT) FROM capability_days"
                                  " WHERE %1 GROUP BY channel_set, channel, minimum, maximum").arg(where))) {
        error = q.lastError().text();
        return std::nullopt;
    }
    for (const QVariant &v : std::as_const(values))
        q.addBindValue(v);
    if (!q.exec()) {
        error = q.lastError().text();
        return std::nullopt;
    }
    ChannelSumsMap sums;
    while (q.next()) {
        const ChannelWindow w{q.value(0).toInt(), q.value(1).toInt(), quint32(q.value(2).toLongLong()), quint32(q.value(3).toLongLong())};
        sums.insert(w, ChannelSums{q.value(4).toString(), LevelSums{q.value(5).toLongLong(), q.value(6).toLongLong(), q.value(7).toLongLong()}});
    }
    return sums;
}

} // namespace capabilitydays
