/*
 * Renders each step's two pictures in memory, then saves them in turn and stops at the first
 * failure, leaving the files already committed in place.
 */
#include "steppictures.h"

#include "plots/plotpainter.h"
#include "plots/stepplot.h"

#include <QDir>
#include <QImage>
#include <QSaveFile>

std::expected<void, QString> writeStepPictures(const TestResult &result, const QString &folder)
{
    for (int s = 0; s < result.steps.size(); ++s) {
        const StepResult &step = result.steps[s];
        const StepPlot plot = StepPlot::of(step);
        // Steps count from 1 here: the third becomes "03".
        const QString stem = QDir(folder).filePath(QStringLiteral("%1-%2-%3").arg(result.stamp).arg(s + 1, 2, 10, QLatin1Char('0')).arg(step.title));
        const QImage pictures[] = {plotpainter::plotImage(plot), plotpainter::histogramImage(StepHistograms::of(plot))};
        const QString names[] = {stem + QStringLiteral("-plot.png"), stem + QStringLiteral("-histogram.png")};
        for (int i = 0; i < 2; ++i) {
            QSaveFile file(names[i]);
            // QSaveFile replaces the target only on commit, so a failed write leaves an earlier
            // file of that name as it was.
            if (!file.open(QIODevice::WriteOnly) || !pictures[i].save(&file, "PNG") || !file.commit())
                return std::unexpected(QStringLiteral("%1: %2").arg(names[i], file.errorString()));
        }
    }
    return {};
}
