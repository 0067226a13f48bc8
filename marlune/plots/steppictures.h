#pragma once

#include "evaluation/testresult.h"

#include <QString>

#include <expected>

// Writes the plot and the histogram of every step of a result as PNG files into `folder`:
// <stamp>-<step, two digits>-<title>-plot.png and -histogram.png; the file and the reason when
// one cannot be written.
std::expected<void, QString> writeStepPictures(const TestResult &result, const QString &folder);
