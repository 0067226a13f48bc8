#include "chartstates.h"

#include "drift/levelseries.h"
#include "results/sqlrows.h"

#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>

namespace chartstates {

std::optional<ChartStates> load(QSqlDatabase db, const QString &station, QString &error)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(QStringLiteral("SELECT station, step, state FROM drift_charts%1")
                       .arg(station.isEmpty() ? QString() : QStringLiteral(" WHERE station = ?")))) {
        error = q.lastError().text();
        return std::nullopt;
    }
    if (!station.isEmpty())
        q.addBindValue(station);
    if (!q.exec()) {
        error = q.lastError().text();
        return std::nullopt;
    }
    ChartStates states;
    while (q.next()) {
        const std::optional<ChartState> state = ChartState::fromJson(QJsonDocument::fromJson(q.value(2).toString().toUtf8()).object());
        if (!state) {
            error = QStringLiteral("the kept control chart of %1, %2 cannot be read").arg(q.value(0).toString(), q.value(1).toString());
            return std::nullopt;
        }
        states.insert({q.value(0).toString(), q.value(1).toString()}, *state);
    }
    if (!readToTheEnd(q)) {
        error = unreadRows(q);
        return std::nullopt;
    }
    return states;
}

bool save(QSqlDatabase db, const ChartStates &states, QString &error)
{
    QSqlQuery q(db);
    if (!q.prepare(QStringLiteral("INSERT INTO drift_charts (station, step, state) VALUES (?, ?, ?)"
                                  " ON CONFLICT (station, step) DO UPDATE SET state = excluded.state"))) {
        error = q.lastError().text();
        return false;
    }
    for (auto it = states.begin(); it != states.end(); ++it) {
        q.addBindValue(it.key().first);
        q.addBindValue(it.key().second);
        q.addBindValue(QString::fromUtf8(QJsonDocument(it->toJson()).toJson(QJsonDocument::Compact)));
        if (!q.exec()) {
            error = q.lastError().text();
            return false;
        }
    }
    return true;
}

bool removeStation(QSqlDatabase db, const QString &station, QString &error)
{
    QSqlQuery q(db);
    if (!q.prepare(QStringLiteral("DELETE FROM drift_charts WHERE station = ?"))) {
        error = q.lastError().text();
        return false;
    }
    q.addBindValue(station);
    if (!q.exec()) {
        error = q.lastError().text();
        return false;
    }
    return true;
}

void feed(ChartStates &states, const ResultStore::JudgedRun &run, const QList<StepLevel> &levels, int baselineRuns)
{
    for (const StepLevel &level : levels) {
        auto found = states.find({run.station, level.step});
        if (found == states.end())
            found = states.insert({run.station, level.step}, ChartState(baselineRuns));
        found->feed({run.runId, run.endedAt, level.level});
    }
}

bool feedRuns(ResultStore &store, const ResultStore::RunFilter &filter, ChartStates &states)
{
    return store.forEachJudgedRun(filter, [&](const ResultStore::JudgedRun &run) {
        const std::optional<QList<StepLevel>> levels = levelsOfRun(store, run);
        if (levels)
            feed(states, run, *levels, kKeptBaseline);
        return levels.has_value();
    });
}

} // namespace chartstates
