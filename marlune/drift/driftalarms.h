#pragma once

#include "drift/drift.h"
#include "results/resultstore.h"

#include <optional>

// The drift alarms of a question, from the control charts the database keeps when they answer
// it (all the runs of every model, the kept baseline; one station or all), continued with the
// runs not yet folded into them; else from every run's level summary in the range.
struct DriftAnswer
{
    QList<Drift::Alarm> alarms; // oldest first
    int charts = 0;
};

bool driftAnsweredBySummaries(const ResultStore::RunFilter &filter, const Drift::Options &options);
std::optional<DriftAnswer> driftAlarms(ResultStore &store, const ResultStore::RunFilter &filter, const Drift::Options &options,
                                       QString &error);
