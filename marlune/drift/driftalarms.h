#pragma once

#include "drift/drift.h"
#include "results/resultstore.h"

#include <expected>
#include <optional>

// The drift alarms of a question, from the control charts the database keeps when they answer
// it (all the runs, the kept baseline; one station or all, one model or all), continued with
// the runs not yet folded into them; else from every run's level summary in the range. Each
// alarm with its acknowledgement, and every series without a chart with the reason.
struct DriftAnswer
{
    QList<Drift::Alarm> alarms; // oldest first
    int charts = 0;
    QList<Drift::Missing> missing;
};

bool driftAnsweredBySummaries(const ResultStore::RunFilter &filter, const Drift::Options &options);
std::expected<DriftAnswer, QString> driftAlarms(ResultStore &store, const ResultStore::RunFilter &filter, const Drift::Options &options);
