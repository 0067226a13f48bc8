#pragma once

#include "results/levelsummary.h"
#include "results/resultstore.h"

#include <QHash>
#include <QList>
#include <QString>

#include <expected>
#include <optional>

// Each run's level summary per station, model and step: the mean level and the mean noise of the
// channels its step held to a window, in the order the runs ended. What the control charts and
// the gauge study read; models are never mixed on one chart.
struct LevelPoint
{
    QString runId;
    QString endedAt;
    QString sid;
    double level = 0;
    double window = 0; // the width of the widest window its channels were held to
    double noise = 0;
};

struct LevelSeries
{
    QString station;
    QString model;
    QString step; // the step's title: "T1_X_ADC", "T1_X_ADC_REVERSE", ...
    QList<LevelPoint> points;
};

// A run's level per step: kept with the run, or (a run stored before they were kept) read from
// its steps. None, with the reason in the store's error, when the database could not be read.
std::optional<QList<StepLevel>> levelsOfRun(ResultStore &store, const ResultStore::JudgedRun &run);

// Reads the series of the runs in `filter`: one per station, model and step; the store's reason
// when the database could not be read.
std::expected<QList<LevelSeries>, QString> readLevelSeries(ResultStore &store, const ResultStore::RunFilter &filter);
