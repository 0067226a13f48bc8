#include "capabilitydays.h"

#include "results/sqlrows.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariantList>

namespace capabilitydays {

namespace {

// A PostgreSQL array literal of texts: {"a","b"}.
QString textArray(const QStringList &values)
{
    QStringList quoted;
    quoted.reserve(values.size());
    for (QString v : values)
        quoted << QLatin1Char('"') + v.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\"")) + QLatin1Char('"');
    return QLatin1Char('{') + quoted.join(QLatin1Char(',')) + QLatin1Char('}');
}

QString numberArray(const QList<qint64> &values)
{
    QStringList texts;
    texts.reserve(values.size());
    for (qint64 v : values)
        texts << QString::number(v);
    return QLatin1Char('{') + texts.join(QLatin1Char(',')) + QLatin1Char('}');
}

// PostgreSQL takes the rows as ten arrays in one statement: one round trip, not one a channel.
bool addAsArrays(QSqlDatabase db, const QString &model, const QString &day, const ChannelSumsMap &sums, int sign, QString &error)
{
    QStringList labels;
    QStringList steps;
    QList<qint64> sets, channels, minimums, maximums, runs, levelSums, squareSums;
    for (auto it = sums.begin(); it != sums.end(); ++it) {
        steps << (it.key().step.isNull() ? QStringLiteral("") : it.key().step);
        sets << it.key().channelSet;
        channels << it.key().channel;
        minimums << it.key().minimum;
        maximums << it.key().maximum;
        labels << it->boardLabel;
        runs << sign * it->sums.runs;
        levelSums << sign * it->sums.sum;
        squareSums << sign * it->sums.squares;
    }
    QSqlQuery q(db);
    if (!q.prepare(QStringLiteral(
            "INSERT INTO capability_days (model, day, step, channel_set, channel, minimum, maximum, board_label, runs, level_sum,"
            " square_sum) SELECT ?, ?, * FROM unnest(CAST(? AS text[]), CAST(? AS integer[]), CAST(? AS integer[]),"
            " CAST(? AS bigint[]), CAST(? AS bigint[]),"
            " CAST(? AS text[]), CAST(? AS bigint[]), CAST(? AS bigint[]), CAST(? AS bigint[]))"
            " ON CONFLICT (model, day, step, channel_set, channel, minimum, maximum) DO UPDATE SET"
            " runs = capability_days.runs + excluded.runs, level_sum = capability_days.level_sum + excluded.level_sum,"
            " square_sum = capability_days.square_sum + excluded.square_sum"))) {
        error = q.lastError().text();
        return false;
    }
    for (const QVariant &v : QVariantList{model, day, textArray(steps), numberArray(sets), numberArray(channels), numberArray(minimums),
                                          numberArray(maximums), textArray(labels), numberArray(runs), numberArray(levelSums),
                                          numberArray(squareSums)})
        q.addBindValue(v);
    if (!q.exec()) {
        error = q.lastError().text();
        return false;
    }
    return true;
}

// SQLite takes them a row at a time: no round trips to save.
bool addRowByRow(QSqlDatabase db, const QString &model, const QString &day, const ChannelSumsMap &sums, int sign, QString &error)
{
    QSqlQuery q(db);
    if (!q.prepare(QStringLiteral(
            "INSERT INTO capability_days (model, day, step, channel_set, channel, minimum, maximum, board_label, runs, level_sum,"
            " square_sum) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
            " ON CONFLICT (model, day, step, channel_set, channel, minimum, maximum) DO UPDATE SET"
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
        const QString step = w.step.isNull() ? QStringLiteral("") : w.step;
        for (const QVariant &v : QVariantList{model, day, step, w.channelSet, w.channel, qint64(w.minimum), qint64(w.maximum),
                                              label, sign * s.runs, sign * s.sum, sign * s.squares})
            q.addBindValue(v);
        if (!q.exec()) {
            error = q.lastError().text();
            return false;
        }
    }
    return true;
}

} // namespace

bool add(QSqlDatabase db, const QString &model, const QString &day, const ChannelSumsMap &sums, int sign, QString &error)
{
    const bool added = db.driverName() == QLatin1StringView("QPSQL") ? addAsArrays(db, model, day, sums, sign, error)
                                                                     : addRowByRow(db, model, day, sums, sign, error);
    if (!added)
        return false;
    QSqlQuery emptied(db);
    if (sign < 0 && !emptied.exec(QStringLiteral("DELETE FROM capability_days WHERE runs <= 0"))) {
        error = emptied.lastError().text();
        return false;
    }
    return true;
}

std::optional<ModelSums> read(QSqlDatabase db, const QString &model, const QString &fromDay, const QString &untilDay,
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
    if (!runBound(q, QStringLiteral("SELECT model, step, channel_set, channel, minimum, maximum, MIN(board_label),"
                                    " CAST(SUM(runs) AS BIGINT), CAST(SUM(level_sum) AS BIGINT), CAST(SUM(square_sum) AS BIGINT)"
                                    " FROM capability_days WHERE %1 GROUP BY model, step, channel_set, channel, minimum, maximum")
                         .arg(where),
                  values, error))
        return std::nullopt;
    ModelSums sums;
    while (q.next()) {
        // The run counter's step is stored empty; its key's is null.
        const QString step = q.value(1).toString();
        const ChannelWindow w{step.isEmpty() ? QString() : step, q.value(2).toInt(), q.value(3).toInt(), quint32(q.value(4).toLongLong()),
                              quint32(q.value(5).toLongLong())};
        sums[q.value(0).toString()].insert(
            w, ChannelSums{q.value(6).toString(), LevelSums{q.value(7).toLongLong(), q.value(8).toLongLong(), q.value(9).toLongLong()}});
    }
    if (!readToTheEnd(q)) {
        error = unreadRows(q);
        return std::nullopt;
    }
    return sums;
}

} // namespace capabilitydays
