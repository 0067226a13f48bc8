#include "driftalarms.h"

#include "drift/chartstates.h"
#include "drift/levelseries.h"

bool driftAnsweredBySummaries(const ResultStore::RunFilter &filter, const Drift::Options &options)
{
    return !filter.since.isValid() && !filter.until.isValid() && filter.model.isEmpty()
        && filter.golden == ResultStore::GoldenRuns::Without && options.baselineRuns == chartstates::kKeptBaseline;
}

std::optional<DriftAnswer> driftAlarms(ResultStore &store, const ResultStore::RunFilter &filter, const Drift::Options &options,
                                       QString &error)
{
    DriftAnswer answer;
    if (!driftAnsweredBySummaries(filter, options)) {
        const std::optional<QList<LevelSeries>> series = readLevelSeries(store, filter, error);
        if (!series)
            return std::nullopt;
        answer.alarms = Drift::alarmsOfAll(*series, options, &answer.charts);
        return answer;
    }
    std::optional<ChartStates> states = chartstates::load(QSqlDatabase::database(store.connectionName(), false), filter.station, error);
    if (!states)
        return std::nullopt;
    ResultStore::RunFilter notFolded = filter;
    notFolded.folding = ResultStore::RunFilter::Folding::NotFolded;
    if (!chartstates::feedRuns(store, notFolded, *states)) {
        error = store.error();
        return std::nullopt;
    }
    for (auto it = states->begin(); it != states->end(); ++it) {
        answer.charts += it->isChart() ? 1 : 0;
        answer.alarms += Drift::alarmsOf(it.key().first, it.key().second, *it, options);
    }
    Drift::sortAlarms(answer.alarms);
    return answer;
}
