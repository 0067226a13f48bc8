#pragma once

#include "drift/chartstate.h"
#include "drift/driftnotes.h"
#include "results/levelsummary.h"
#include "results/resultstore.h"

#include <QMap>
#include <QSqlDatabase>
#include <QString>

#include <optional>
#include <tuple>

// The control charts the results database keeps (table drift_charts): per station, model and
// step a level chart and a noise chart, fed each run as it is folded into the summaries, with
// the baseline of kKeptBaseline runs.
struct ChartKey
{
    QString station;
    QString model;
    QString step;
    ChartState::Figure figure = ChartState::Figure::Level;

    friend bool operator<(const ChartKey &a, const ChartKey &b)
    {
        return std::tie(a.station, a.model, a.step, a.figure) < std::tie(b.station, b.model, b.step, b.figure);
    }
};
using ChartStates = QMap<ChartKey, ChartState>;

// A kept chart's history of one day: how many runs, the lowest and highest value, the first and
// last end time (see chartdays.h).
struct ChartDay
{
    qint64 runs = 0;
    double low = 0;
    double high = 0;
    QString firstAt; // ISO 8601 UTC, as stored
    QString lastAt;

    void add(const QString &endedAt, double value);
    void merge(const ChartDay &other);
};
using ChartDays = QMap<std::pair<ChartKey, QString>, ChartDay>; // (chart, day "YYYY-MM-DD")

QString figureName(ChartState::Figure figure);
std::optional<ChartState::Figure> figureOfName(const QString &name);

namespace chartstates {

inline constexpr int kKeptBaseline = 100;

// The kept states, of one station or (empty) all; of one model of the station when given. A
// state holds its open episodes: enough to judge the next runs (a fold needs no more).
std::expected<ChartStates, QString> load(QSqlDatabase db, const QString &station, const QString &model = {});
// The kept states of these (station, model) pairs, read at once: a fold's runs come from many
// stations, and a query each would cost a round trip each to a central server.
std::expected<ChartStates, QString> loadOf(QSqlDatabase db, const QList<std::pair<QString, QString>> &stationModels);
// Adds the closed episodes of these rules (table drift_episodes) to the states of one station
// or (empty) all, for a reader that lists alarms.
std::expected<void, QString> addClosedEpisodes(QSqlDatabase db, ChartStates &states, const QString &station,
                                               const QList<ChartState::Rule> &rules);
// The same for one chart.
std::expected<void, QString> addClosedEpisodes(QSqlDatabase db, const ChartKey &chart, ChartState &state,
                                               const QList<ChartState::Rule> &rules);
// Keeps the states, each with its open episodes; its closed ones go to drift_episodes.
std::expected<void, QString> save(QSqlDatabase db, const ChartStates &states);
std::expected<void, QString> removeStation(QSqlDatabase db, const QString &station);
// Feeds one run's level and noise per step to its station's and model's charts, starting a
// chart where there is none, and a new baseline where an engineer set one with this run.
// With `days`, each value is added to its chart's day as well.
void feed(ChartStates &states, const ResultStore::JudgedRun &run, const QList<StepLevel> &levels, int baselineRuns,
          const driftnotes::Rebaselines &rebaselines, ChartDays *days = nullptr);
// Feeds every judged run of the filter, oldest first, each with its kept level per step; the
// store's reason when the database fails.
std::expected<void, QString> feedRuns(ResultStore &store, const ResultStore::RunFilter &filter, ChartStates &states,
                                      const driftnotes::Rebaselines &rebaselines, ChartDays *days = nullptr);
// The kept charts of a station's model and step (every step: empty) are drawn again from the
// folded runs, with the new baselines of `rebaselines` among them (an alarm open at a new
// baseline closes as "rebaselined").
std::expected<void, QString> rebaseline(ResultStore &store, const QString &station, const QString &model, const QString &step,
                                        const driftnotes::Rebaselines &rebaselines);

} // namespace chartstates
