#pragma once

#include "evaluation/testresult.h"

#include <QString>

// Writes the plot and the histogram of every step of a result as PNG files into `folder`:
// <stamp>-<step, two digits>-<title>-plot.png and -histogram.png. False, with the file and the
// reason in `error`, when one cannot be written.
bool writeStepPictures(const TestResult &result, const QString &folder, QString *error);
