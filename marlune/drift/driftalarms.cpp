/*
 * Answers a drift question along one of two paths that share the same rebaselines and
 * acknowledgements. Kept chart states are loaded, given their closed episodes and fed the runs not
 * yet folded; other questions build the charts from the runs in the filter. A failed read on
 * either path ends the answer with its error.
 */
#include "driftalarms.h"

#include "drift/chartstates.h"
#include "drift/levelseries.h"

// The kept charts cover one fixed baseline length and no date range, so for example a changed
// baselineRuns needs the series path. Station and model may be set.
bool driftAnsweredBySummaries(const ResultStore::RunFilter &filter, const Drift::Options &options)
{
    return !filter.since.isValid() && !filter.until.isValid() && filter.golden == ResultStore::GoldenRuns::Without
        && options.baselineRuns == chartstates::kKeptBaseline;
}

std::expected<DriftAnswer, QString> driftAlarms(ResultStore &store, const ResultStore::RunFilter &filter, const Drift::Options &options)
{
    const QSqlDatabase db = QSqlDatabase::database(store.connectionName(), false);
    const auto rebaselines = driftnotes::rebaselines(db);
    if (!rebaselines)
        return std::unexpected(rebaselines.error());
    const auto acks = driftnotes::acknowledgements(db);
    if (!acks)
        return std::unexpected(acks.error());
    DriftAnswer answer;
    if (!driftAnsweredBySummaries(filter, options)) {
        const auto series = readLevelSeries(store, filter);
        if (!series)
            return std::unexpected(series.error());
        answer.alarms = Drift::alarmsOfAll(*series, options, *rebaselines, &answer.charts, &answer.missing);
        Drift::acknowledge(answer.alarms, *acks);
        return answer;
    }
    auto states = chartstates::load(db, filter.station);
    if (!states)
        return std::unexpected(states.error());
    if (auto episodes = chartstates::addClosedEpisodes(db, *states, filter.station, Drift::rulesAsked(options)); !episodes)
        return std::unexpected(episodes.error());
    // Folded runs are already part of the loaded states; feeding them again would count them
    // twice.
    ResultStore::RunFilter notFolded = filter;
    notFolded.folding = ResultStore::RunFilter::Folding::NotFolded;
    if (auto fed = chartstates::feedRuns(store, notFolded, *states, *rebaselines); !fed)
        return std::unexpected(fed.error());
    for (auto it = states->begin(); it != states->end(); ++it) {
        // load() was given only the station, so charts of other models are dropped here, before
        // they are counted.
        if (!filter.model.isEmpty() && it.key().model != filter.model)
            continue;
        if (it->isChart())
            ++answer.charts;
        else
            answer.missing << Drift::Missing{it.key().station, it.key().model, it.key().step, it.key().figure, it->missingReason()};
        answer.alarms += Drift::alarmsOf(it.key().station, it.key().model, it.key().step, *it, options);
    }
    // The alarms were gathered chart by chart, so they are not yet in time order.
    Drift::sortAlarms(answer.alarms);
    Drift::acknowledge(answer.alarms, *acks);
    return answer;
}
