/*
 * Carries control charts between the database and memory and feeds them judged runs. drift_charts
 * holds one state per chart with its open episodes, and drift_episodes holds the closed ones, so a
 * reader that lists alarms calls load first and addClosedEpisodes after it. New runs take the way
 * loadOf or load, feed, save, and must arrive oldest first because each state builds on the one
 * before. A changed baseline goes another way: rebaseline draws the charts from nothing, deletes
 * their closed episodes and saves both anew.
 */
#include "chartstates.h"

#include "drift/levelseries.h"
#include "results/sqlrows.h"

#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>

// These names are stored in the figure column of both tables and go into alarm keys and JSON. A
// changed name would make the kept rows unreadable, since figureOfName matches the exact text.
QString figureName(ChartState::Figure figure)
{
    return figure == ChartState::Figure::Level ? QStringLiteral("level") : QStringLiteral("noise");
}

// The way back from figureName. Other text gives nullopt, which the readers below turn into an
// error for the whole read.
std::optional<ChartState::Figure> figureOfName(const QString &name)
{
    if (name == QLatin1StringView("level"))
        return ChartState::Figure::Level;
    if (name == QLatin1StringView("noise"))
        return ChartState::Figure::Noise;
    return std::nullopt;
}

namespace {

// The order is a contract: episodeRow writes its values in it, and closedEpisodes reads them by
// position (run_index 5, opened from 6, began from 9, breaks 12, closed from 13, closed_by 16).
const QString kEpisodeColumns = QStringLiteral(
    "station, model, step, figure, rule, run_index, opened_run, opened_at, opened_value, began_run, began_at, began_value,"
    " breaks, closed_run, closed_at, closed_value, closed_by");

// The episode must be closed: e.closed is dereferenced without a test, and save passes only what
// takeClosedEpisodes returned. The rule is stored as its number, so reordering ChartState::Rule
// would change the meaning of kept rows.
QVariantList episodeRow(const ChartKey &chart, const ChartState::Episode &e)
{
    return {chart.station, chart.model, chart.step, figureName(chart.figure), int(e.rule), e.index, e.opened.runId, e.opened.endedAt,
            e.opened.level, e.began.runId, e.began.endedAt, e.began.level, e.breaks, e.closed->runId, e.closed->endedAt,
            e.closed->level, e.closedBy};
}

} // namespace

namespace chartstates {

namespace {

// `where` is appended directly to the table's name, so it is either empty or starts with a space,
// and its values are bound through placeholders.
std::expected<ChartStates, QString> readStates(QSqlDatabase db, const QString &where, const QVariantList &values)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (auto read = runBound(q, QStringLiteral("SELECT station, model, step, figure, state FROM drift_charts%1").arg(where), values);
        !read)
        return std::unexpected(read.error());
    ChartStates states;
    while (q.next()) {
        const std::optional<ChartState::Figure> figure = figureOfName(q.value(3).toString());
        const std::optional<ChartState> state = ChartState::fromJson(QJsonDocument::fromJson(q.value(4).toString().toUtf8()).object());
        // One unreadable row fails the whole read. If it were passed over, feed would find no such
        // chart and start a new one, and save would then write that over the kept state.
        if (!state || !figure)
            return std::unexpected(QStringLiteral("the kept control chart of %1, %2, %3 cannot be read")
                                       .arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString()));
        states.insert({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), *figure}, *state);
    }
    // next() returns false at the end of the rows and on an error alike, so leaving the loop does
    // not yet prove that every row was read.
    if (!readToTheEnd(q))
        return std::unexpected(unreadRows(q));
    return states;
}

} // namespace

// An empty station selects every chart, and a model given with it is ignored.
std::expected<ChartStates, QString> load(QSqlDatabase db, const QString &station, const QString &model)
{
    if (station.isEmpty())
        return readStates(db, {}, {});
    if (model.isEmpty())
        return readStates(db, QStringLiteral(" WHERE station = ?"), {station});
    return readStates(db, QStringLiteral(" WHERE station = ? AND model = ?"), {station, model});
}

std::expected<ChartStates, QString> loadOf(QSqlDatabase db, const QList<std::pair<QString, QString>> &stationModels)
{
    // Without pairs the VALUES list would be empty, which is not valid SQL.
    if (stationModels.isEmpty())
        return ChartStates{};
    // The values lie flat, station before model, as each "(?, ?)" takes them: two pairs give four
    // values.
    QVariantList values;
    for (const auto &[station, model] : stationModels)
        values << station << model;
    return readStates(db, QStringLiteral(" WHERE (station, model) IN (VALUES %1)").arg(placeholders(stationModels.size(), QStringLiteral("(?, ?)"))),
                      values);
}

namespace {

// The closed episodes of these rules that `where` (a condition on drift_episodes, with its
// values) selects, by chart, in the order they opened.
std::expected<QMap<ChartKey, QList<ChartState::Episode>>, QString> closedEpisodes(QSqlDatabase db, const QList<ChartState::Rule> &rules,
                                                                                  QString where, QVariantList values)
{
    QMap<ChartKey, QList<ChartState::Episode>> closed;
    // No rules asked means no episodes; the query would otherwise hold an empty IN list.
    if (rules.isEmpty())
        return closed;
    // The numbers come from the enum, so they can stand in the SQL text itself. `where` follows
    // them and therefore starts with " AND".
    QStringList asked;
    for (const ChartState::Rule rule : rules)
        asked << QString::number(int(rule));
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (auto read = runBound(q, QStringLiteral("SELECT %1 FROM drift_episodes WHERE rule IN (%2)%3")
                                    .arg(kEpisodeColumns, asked.join(QLatin1Char(',')), where),
                             values);
        !read)
        return std::unexpected(read.error());
    while (q.next()) {
        const std::optional<ChartState::Figure> figure = figureOfName(q.value(3).toString());
        const int rule = q.value(4).toInt();
        // The number is checked before it is cast to the enum: with four rules 0 to 3 pass, and a
        // 4 fails the read.
        if (!figure || rule < 0 || rule >= ChartState::kRules)
            return std::unexpected(QStringLiteral("an alarm of the kept control chart of %1, %2, %3 cannot be read")
                                       .arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString()));
        // A point lies in three neighbouring columns, run, time and value: point(6) reads 6, 7 and
        // 8.
        const auto point = [&](int column) {
            return ChartState::Point{q.value(column).toString(), q.value(column + 1).toString(), q.value(column + 2).toDouble()};
        };
        // The values follow the order of Episode's fields, not that of the columns, so run_index
        // (5) comes after both points.
        closed[{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), *figure}] << ChartState::Episode{
            ChartState::Rule(rule), point(6), point(9), q.value(5).toInt(), q.value(12).toInt(), point(13), q.value(16).toString()};
    }
    if (!readToTheEnd(q))
        return std::unexpected(unreadRows(q));
    return closed;
}

} // namespace

std::expected<void, QString> addClosedEpisodes(QSqlDatabase db, ChartStates &states, const QString &station,
                                               const QList<ChartState::Rule> &rules)
{
    const auto closed = station.isEmpty() ? closedEpisodes(db, rules, {}, {})
                                          : closedEpisodes(db, rules, QStringLiteral(" AND station = ?"), {station});
    if (!closed)
        return std::unexpected(closed.error());
    for (auto it = closed->cbegin(); it != closed->cend(); ++it) {
        // The query covers the whole station, while the states may be those of one model only.
        // Episodes of a chart that is not loaded are passed over, and no state is created for
        // them.
        const auto state = states.find(it.key());
        if (state != states.end())
            state->addClosedEpisodes(*it);
    }
    return {};
}

std::expected<void, QString> addClosedEpisodes(QSqlDatabase db, const ChartKey &chart, ChartState &state,
                                               const QList<ChartState::Rule> &rules)
{
    const auto closed = closedEpisodes(db, rules, QStringLiteral(" AND station = ? AND model = ? AND step = ? AND figure = ?"),
                                       {chart.station, chart.model, chart.step, figureName(chart.figure)});
    if (!closed)
        return std::unexpected(closed.error());
    // The condition fixes all four parts of the key, so the map has one entry at most; a chart
    // without closed episodes gets an empty list.
    state.addClosedEpisodes(closed->value(chart));
    return {};
}

std::expected<void, QString> save(QSqlDatabase db, const ChartStates &states)
{
    QList<QVariantList> rows, episodes;
    for (auto it = states.begin(); it != states.end(); ++it) {
        // takeClosedEpisodes changes the state, so it works on a copy and the caller's states keep
        // their closed episodes. It must run before toJsonText, or the closed ones would be
        // written into the state's text too.
        ChartState kept = *it;
        for (const ChartState::Episode &e : kept.takeClosedEpisodes())
            episodes.append(episodeRow(it.key(), e));
        rows.append({it.key().station, it.key().model, it.key().step, figureName(it.key().figure),
                     QString::fromUtf8(kept.toJsonText())});
    }
    // A closed episode never changes: kept once, whichever save of its chart comes first.
    if (auto kept = insertRows(db, QStringLiteral("drift_charts (station, model, step, figure, state)"), 5,
                               QStringLiteral("ON CONFLICT (station, model, step, figure) DO UPDATE SET state = excluded.state"), rows);
        !kept)
        return kept;
    // 17 is the number of names in kEpisodeColumns and of values in episodeRow; a new column has
    // to change all three.
    return insertRows(db, QStringLiteral("drift_episodes (%1)").arg(kEpisodeColumns), 17, QStringLiteral("ON CONFLICT DO NOTHING"), episodes);
}

// Both tables must be cleared: episodes left behind would be added to a later chart with the same
// station, model, step and figure.
std::expected<void, QString> removeStation(QSqlDatabase db, const QString &station)
{
    if (auto charts = runOnce(db, QStringLiteral("DELETE FROM drift_charts WHERE station = ?"), {station}); !charts)
        return charts;
    return runOnce(db, QStringLiteral("DELETE FROM drift_episodes WHERE station = ?"), {station});
}

void feed(ChartStates &states, const ResultStore::JudgedRun &run, const QList<StepLevel> &levels, int baselineRuns,
          const driftnotes::Rebaselines &rebaselines, ChartDays *days)
{
    for (const StepLevel &level : levels) {
        // Asked once per step, so a new baseline restarts the level chart and the noise chart
        // together.
        const bool restart = driftnotes::startsBaseline(rebaselines, run.runId, level.step);
        for (const auto &[figure, value] : {std::pair{ChartState::Figure::Level, level.level}, std::pair{ChartState::Figure::Noise, level.noise}}) {
            const ChartState::Point point{run.runId, run.endedAt, value};
            auto found = states.find({run.station, run.model, level.step, figure});
            // A chart that starts here needs no rebaseline, as this run is its first anyway. A
            // chart already there is rebaselined before the feed below, so that the run counts as
            // the first of the new baseline. baselineRuns matters only for a chart that starts
            // here.
            if (found == states.end())
                found = states.insert({run.station, run.model, level.step, figure}, ChartState(baselineRuns, figure));
            else if (restart)
                found->rebaseline(point);
            found->feed(point);
            // The first value of a chart's day creates its entry, which starts with zero runs.
            if (days)
                (*days)[{found.key(), run.day}].add(run.endedAt, value);
        }
    }
}

std::expected<void, QString> feedRuns(ResultStore &store, const ResultStore::RunFilter &filter, ChartStates &states,
                                      const driftnotes::Rebaselines &rebaselines, ChartDays *days)
{
    // A run whose levels cannot be read ends the walk with false. The runs before it are already
    // in `states` and `days`, so after an error the caller holds charts that are only partly fed.
    const bool fed = store.forEachJudgedRun(filter, [&](const ResultStore::JudgedRun &run) {
        const std::optional<QList<StepLevel>> levels = levelsOfRun(store, run);
        if (levels)
            feed(states, run, *levels, kKeptBaseline, rebaselines, days);
        return levels.has_value();
    });
    if (!fed)
        return std::unexpected(store.error());
    return {};
}

std::expected<void, QString> rebaseline(ResultStore &store, const QString &station, const QString &model, const QString &step,
                                        const driftnotes::Rebaselines &rebaselines)
{
    // The charts of the station's model are drawn again from its folded runs, the new baseline
    // among them: the same walk a reader of every run takes. (A station's runs it pruned are
    // in the central database, whose charts keep them.)
    ChartStates drawn;
    ResultStore::RunFilter filter;
    filter.station = station;
    filter.model = model;
    // Runs not folded yet stay out: they are fed to the kept chart when they are folded, and would
    // otherwise count twice.
    filter.folding = ResultStore::RunFilter::Folding::Folded;
    const bool read = store.forEachJudgedRun(filter, [&](const ResultStore::JudgedRun &run) {
        std::optional<QList<StepLevel>> levels = levelsOfRun(store, run);
        if (!levels)
            return false;
        // The other steps are dropped before the feed, so `drawn` holds this step's charts only
        // and save leaves the rest of the model's charts as they are.
        if (!step.isEmpty())
            levels->removeIf([&](const StepLevel &l) { return l.step != step; });
        feed(drawn, run, *levels, kKeptBaseline, rebaselines);
        return true;
    });
    if (!read)
        return std::unexpected(store.error());
    // The charts drawn again keep their closed episodes anew.
    QSqlQuery q(QSqlDatabase::database(store.connectionName(), false));
    // The deletion covers just what was drawn again, the model or one step of it. It waits until
    // the walk has succeeded, so a failed read costs no kept alarm, and it precedes save, whose
    // insert would leave outdated episodes standing beside the new ones.
    const auto forgotten = step.isEmpty()
        ? runBound(q, QStringLiteral("DELETE FROM drift_episodes WHERE station = ? AND model = ?"), {station, model})
        : runBound(q, QStringLiteral("DELETE FROM drift_episodes WHERE station = ? AND model = ? AND step = ?"), {station, model, step});
    if (!forgotten)
        return forgotten;
    return save(QSqlDatabase::database(store.connectionName(), false), drawn);
}

} // namespace chartstates
