#pragma once

#include "evaluation/testresult.h"

#include <QList>
#include <QString>

#include <optional>

// A run's level summary per step: the mean level of the channels the step held to a window, the
// width of the widest of those windows, and the mean noise of those channels. What the control charts and the gauge study read;
// kept with each run, so that neither reads the steps.
struct StepLevel
{
    QString step; // the step's title: "T1_X_ADC", "T1_X_ADC_REVERSE", ...
    double level = 0;
    double window = 0;
    double noise = 0;
};

QList<StepLevel> stepLevelsOf(const TestResult &result);
// As kept in the runs' column: [["T1_X_ADC", 171.8, 60, 15.9], ...]
QString stepLevelsText(const QList<StepLevel> &levels);
// None for a text that is not one.
std::optional<QList<StepLevel>> stepLevelsFromText(const QString &text);
