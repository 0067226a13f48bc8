#include "chartstates.h"

#include "drift/levelseries.h"
#include "results/sqlrows.h"

#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>

QString figureName(ChartState::Figure figure)
{
    return figure == ChartState::Figure::Level ? QStringLiteral("level") : QStringLiteral("noise");
}

std::optional<ChartState::Figure> figureOfName(const QString &name)
{
    if (name == QLatin1StringView("level"))
        return ChartState::Figure::Level;
    if (name == QLatin1StringView("noise"))
        return ChartState::Figure::Noise;
    return std::nullopt;
}

namespace chartstates {

std::optional<ChartStates> load(QSqlDatabase db, const QString &station, QString &error, const QString &model)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    const QString where = station.isEmpty() ? QString()
                          : model.isEmpty() ? QStringLiteral(" WHERE station = ?")
                                            : QStringLiteral(" WHERE station = ? AND model = ?");
    if (!q.prepare(QStringLiteral("SELECT station, model, step, figure, state FROM drift_charts%1").arg(where))) {
        error = q.lastError().text();
        return std::nullopt;
    }
    if (!station.isEmpty())
        q.addBindValue(station);
    if (!station.isEmpty() && !model.isEmpty())
        q.addBindValue(model);
    if (!q.exec()) {
        error = q.lastError().text();
        return std::nullopt;
    }
    ChartStates states;
    while (q.next()) {
        const std::optional<ChartState::Figure> figure = figureOfName(q.value(3).toString());
        const std::optional<ChartState> state = ChartState::fromJson(QJsonDocument::fromJson(q.value(4).toString().toUtf8()).object());
        if (!state || !figure) {
            error = QStringLiteral("the kept control chart of %1, %2, %3 cannot be read")
                        .arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString());
            return std::nullopt;
        }
        states.insert({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), *figure}, *state);
    }
    if (!readToTheEnd(q)) {
        error = unreadRows(q);
        return std::nullopt;
    }
    return states;
}

bool save(QSqlDatabase db, const ChartStates &states, QString &error)
{
    QList<QVariantList> rows;
    for (auto it = states.begin(); it != states.end(); ++it)
        rows.append({it.key().station, it.key().model, it.key().step, figureName(it.key().figure),
                     QString::fromUtf8(QJsonDocument(it->toJson()).toJson(QJsonDocument::Compact))});
    return insertRows(db, QStringLiteral("drift_charts (station, model, step, figure, state)"), 5,
                      QStringLiteral("ON CONFLICT (station, model, step, figure) DO UPDATE SET state = excluded.state"), rows, error);
}

bool removeStation(QSqlDatabase db, const QString &station, QString &error)
{
    QSqlQuery q(db);
    return runBound(q, QStringLiteral("DELETE FROM drift_charts WHERE station = ?"), {station}, error);
}

void feed(ChartStates &states, const ResultStore::JudgedRun &run, const QList<StepLevel> &levels, int baselineRuns,
          const driftnotes::Rebaselines &rebaselines, ChartDays *days)
{
    for (const StepLevel &level : levels) {
        const bool restart = driftnotes::startsBaseline(rebaselines, run.runId, level.step);
        for (const auto &[figure, value] : {std::pair{ChartState::Figure::Level, level.level}, std::pair{ChartState::Figure::Noise, level.noise}}) {
            const ChartState::Point point{run.runId, run.endedAt, value};
            auto found = states.find({run.station, run.model, level.step, figure});
            if (found == states.end())
                found = states.insert({run.station, run.model, level.step, figure}, ChartState(baselineRuns, figure));
            else if (restart)
                found->rebaseline(point);
            found->feed(point);
            if (days)
                (*days)[{found.key(), run.day}].add(run.endedAt, value);
        }
    }
}

bool feedRuns(ResultStore &store, const ResultStore::RunFilter &filter, ChartStates &states, const driftnotes::Rebaselines &rebaselines,
              ChartDays *days)
{
    return store.forEachJudgedRun(filter, [&](const ResultStore::JudgedRun &run) {
        const std::optional<QList<StepLevel>> levels = levelsOfRun(store, run);
        if (levels)
            feed(states, run, *levels, kKeptBaseline, rebaselines, days);
        return levels.has_value();
    });
}

bool rebaseline(ResultStore &store, const QString &station, const QString &model, const QString &step,
                const driftnotes::Rebaselines &rebaselines, QString &error)
{
    // The charts of the station's model are drawn again from its folded runs, the new baseline
    // among them: the same walk a reader of every run takes. (A station's runs it pruned are
    // in the central database, whose charts keep them.)
    ChartStates drawn;
    ResultStore::RunFilter filter;
    filter.station = station;
    filter.model = model;
    filter.folding = ResultStore::RunFilter::Folding::Folded;
    const bool read = store.forEachJudgedRun(filter, [&](const ResultStore::JudgedRun &run) {
        std::optional<QList<StepLevel>> levels = levelsOfRun(store, run);
        if (!levels)
            return false;
        if (!step.isEmpty())
            levels->removeIf([&](const StepLevel &l) { return l.step != step; });
        feed(drawn, run, *levels, kKeptBaseline, rebaselines);
        return true;
    });
    if (!read) {
        error = store.error();
        return false;
    }
    return save(QSqlDatabase::database(store.connectionName(), false), drawn, error);
}

} // namespace chartstates
