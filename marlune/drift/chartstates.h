#pragma once

#include "drift/chartstate.h"
#include "results/levelsummary.h"
#include "results/resultstore.h"

#include <QMap>
#include <QSqlDatabase>
#include <QString>

#include <optional>
#include <utility>

// The control charts the results database keeps (table drift_charts): one state per station and
// step, fed each run as it is folded into the summaries, with the baseline of kKeptBaseline runs.
using ChartKey = std::pair<QString, QString>; // station, step
using ChartStates = QMap<ChartKey, ChartState>;

namespace chartstates {

inline constexpr int kKeptBaseline = 100;

// The kept states, of one station or (empty) all.
std::optional<ChartStates> load(QSqlDatabase db, const QString &station, QString &error);
bool save(QSqlDatabase db, const ChartStates &states, QString &error);
bool removeStation(QSqlDatabase db, const QString &station, QString &error);
// Feeds one run's level per step to its station's charts, starting a chart where there is none.
void feed(ChartStates &states, const ResultStore::JudgedRun &run, const QList<StepLevel> &levels, int baselineRuns);
// Feeds every judged run of the filter, oldest first, each with its kept level per step; false,
// with the reason in the store's error, when the database fails.
bool feedRuns(ResultStore &store, const ResultStore::RunFilter &filter, ChartStates &states);

} // namespace chartstates
