#include "levelseries.h"

#include <QMap>

std::optional<QList<LevelSeries>> readLevelSeries(ResultStore &store, const ResultStore::RunFilter &filter, QString &error)
{
    QMap<std::pair<QString, QString>, LevelSeries> series;
    const bool read = store.forEachJudgedRun(filter, [&](const ResultStore::JudgedRun &run) {
        const std::optional<RunRecord> stored = store.load(run.runId);
        if (!stored)
            return false;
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
        return true;
    });
    if (!read) {
        error = store.error();
        return std::nullopt;
    }
    return series.values();
}
