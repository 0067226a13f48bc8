#include "driftalarms.h"

#include "drift/chartstates.h"
#include "drift/levelseries.h"

bool driftAnsweredBySummaries(const ResultStore::RunFilter &filter, const Drift::Options &options)
{
    return !filter.since.isValid() && !filter.until.isValid() && filter.golden == ResultStore::GoldenRuns::Without
        && options.baselineRuns == chartstates::kKeptBaseline;
}

std::optional<DriftAnswer> driftAlarms(ResultStore &store, const ResultStore::RunFilter &filter, const Drift::Options &options,
                                       QString &error)
{
    const QSqlDatabase db = QSqlDatabase::database(store.connectionName(), false);
    const std::optional<driftnotes::Rebaselines> rebaselines = driftnotes::rebaselines(db, error);
    const std::optional<QHash<QString, driftnotes::Acknowledgement>> acks = driftnotes::acknowledgements(db, error);
    if (!rebaselines || !acks)
        return std::nullopt;
    DriftAnswer answer;
    if (!driftAnsweredBySummaries(filter, options)) {
        const std::optional<QList<LevelSeries>> series = readLevelSeries(store, filter, error);
        if (!series)
            return std::nullopt;
        answer.alarms = Drift::alarmsOfAll(*series, options, *rebaselines, &answer.charts, &answer.missing);
        Drift::acknowledge(answer.alarms, *acks);
        return answer;
    }
    std::optional<ChartStates> states = chartstates::load(db, filter.station, error);
    if (!states || !chartstates::addClosedEpisodes(db, *states, filter.station, Drift::rulesAsked(options), error))
        return std::nullopt;
    ResultStore::RunFilter notFolded = filter;
    notFolded.folding = ResultStore::RunFilter::Folding::NotFolded;
    if (!chartstates::feedRuns(store, notFolded, *states, *rebaselines)) {
        error = store.error();
        return std::nullopt;
    }
    for (auto it = states->begin(); it != states->end(); ++it) {
        if (!filter.model.isEmpty() && it.key().model != filter.model)
            continue;
        if (it->isChart())
            ++answer.charts;
        else
            answer.missing << Drift::Missing{it.key().station, it.key().model, it.key().step, it.key().figure, it->missingReason()};
        answer.alarms += Drift::alarmsOf(it.key().station, it.key().model, it.key().step, *it, options);
    }
    Drift::sortAlarms(answer.alarms);
    Drift::acknowledge(answer.alarms, *acks);
    return answer;
}
