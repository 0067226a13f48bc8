#include "levelseries.h"

#include <QMap>

std::optional<QList<LevelSeries>> readLevelSeries(ResultStore &store, const ResultStore::RunFilter &filter, QString &error)
{
    QMap<std::pair<QString, QString>, LevelSeries> series;
    QString afterEnded, afterId;
    constexpr int kPage = 2000;
    for (;;) {
        const auto page = store.judgedRuns(filter, kPage, afterEnded, afterId);
        if (!page) {
            error = store.error();
            return std::nullopt;
        }
        for (const ResultStore::JudgedRun &run : *page) {
            const std::optional<RunRecord> stored = store.load(run.runId);
            if (!stored) {
                error = store.error();
                return std::nullopt;
            }
            for (const StepResult &step : stored->result.steps) {
                double sum = 0;
                double widest = 0;
                int n = 0;
                for (const ChannelResult &c : step.channels) {
                    if (!c.minimum || !c.maximum)
                        continue;
                    sum += c.level;
                    widest = std::max(widest, double(*c.maximum) - double(*c.minimum));
                    ++n;
                }
                if (n == 0)
                    continue;
                LevelSeries &s = series[{run.station, step.title}];
                s.station = run.station;
                s.step = step.title;
                s.points << LevelPoint{run.runId, run.endedAt, run.sid, sum / n, widest};
            }
        }
        if (page->size() < kPage)
            break;
        afterEnded = page->last().endedAt;
        afterId = page->last().runId;
    }
    return series.values();
}
