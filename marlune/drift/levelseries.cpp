/*
 * Collects the step levels of runs into series, taking a run's kept summary first and its stored
 * record when the summary is empty or cannot be parsed.
 */
#include "levelseries.h"

#include <QMap>

#include <tuple>

std::optional<QList<StepLevel>> levelsOfRun(ResultStore &store, const ResultStore::JudgedRun &run)
{
    if (!run.levelSummary.isEmpty()) {
        if (std::optional<QList<StepLevel>> kept = stepLevelsFromText(run.levelSummary))
            return kept;
    }
    const std::optional<RunRecord> stored = store.load(run.runId);
    if (!stored)
        return std::nullopt;
    return stepLevelsOf(stored->result);
}

std::expected<QList<LevelSeries>, QString> readLevelSeries(ResultStore &store, const ResultStore::RunFilter &filter)
{
    QMap<std::tuple<QString, QString, QString>, LevelSeries> series;
    const bool read = store.forEachJudgedRun(filter, [&](const ResultStore::JudgedRun &run) {
        // A run whose levels cannot be read fails the whole call, so the caller gets the store's
        // error rather than a series with a gap.
        const std::optional<QList<StepLevel>> levels = levelsOfRun(store, run);
        if (!levels)
            return false;
        for (const StepLevel &level : *levels) {
            LevelSeries &s = series[{run.station, run.model, level.step}];
            s.station = run.station;
            s.model = run.model;
            s.step = level.step;
            s.points << LevelPoint{run.runId, run.endedAt, run.sid, level.level, level.window, level.noise};
        }
        return true;
    });
    if (!read)
        return std::unexpected(store.error());
    // The map sorts by station, then model, then step, so the order does not depend on which run
    // came first.
    return series.values();
}
