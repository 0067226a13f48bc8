#include "drift.h"

#include <cmath>

QString Drift::ruleName(Rule rule)
{
    switch (rule) {
    case Rule::BeyondThreeSigma: return QStringLiteral("beyond 3 sigma");
    case Rule::NineOnOneSide: return QStringLiteral("nine on one side");
    case Rule::SixTrending: return QStringLiteral("six rising or falling");
    }
    return {};
}

std::optional<Drift::Chart> Drift::chartOf(const LevelSeries &series, const Options &options)
{
    const int baseline = std::max(2, options.baselineRuns);
    if (series.points.size() <= baseline)
        return std::nullopt;
    Chart chart{series.station, series.step, 0, 0, series.points, {}};
    double sum = 0, ranges = 0;
    for (int i = 0; i < baseline; ++i) {
        sum += series.points[i].level;
        if (i > 0)
            ranges += std::abs(series.points[i].level - series.points[i - 1].level);
    }
    chart.centre = sum / baseline;
    chart.sigma = ranges / (baseline - 1) / 1.128; // d2 of ranges of two
    if (chart.sigma <= 0)
        return std::nullopt;
    return chart;
}

QList<Drift::Alarm> Drift::alarmsOf(const Chart &chart, const Options &options)
{
    const int baseline = std::max(2, options.baselineRuns);
    const QList<LevelPoint> &p = chart.points;
    std::optional<Alarm> first[3];
    int counts[3] = {0, 0, 0};
    const auto note = [&](Rule rule, int index, int began) {
        ++counts[int(rule)];
        if (!first[int(rule)])
            first[int(rule)] = Alarm{chart.station, chart.step, rule, p[index].runId, p[index].endedAt,
                                     p[began].runId, p[began].endedAt, index, 0};
    };
    int sameSide = 0, trend = 0;
    for (int i = 0; i < p.size(); ++i) {
        const double x = p[i].level;
        const int side = x > chart.centre ? 1 : x < chart.centre ? -1 : 0;
        const int previousSide = i > 0 ? (p[i - 1].level > chart.centre ? 1 : p[i - 1].level < chart.centre ? -1 : 0) : 0;
        sameSide = side != 0 && side == previousSide ? sameSide + 1 : (side != 0 ? 1 : 0);
        const int direction = i > 0 ? (x > p[i - 1].level ? 1 : x < p[i - 1].level ? -1 : 0) : 0;
        const int previousDirection = i > 1 ? (p[i - 1].level > p[i - 2].level ? 1 : p[i - 1].level < p[i - 2].level ? -1 : 0) : 0;
        trend = direction != 0 && direction == previousDirection ? trend + 1 : (direction != 0 ? 1 : 0);
        if (i < baseline)
            continue; // the baseline sets the limits; it is not judged by them
        if (std::abs(x - chart.centre) > 3 * chart.sigma)
            note(Rule::BeyondThreeSigma, i, i);
        if (options.nineOnOneSide && sameSide >= 9)
            note(Rule::NineOnOneSide, i, i - 8);
        if (options.sixTrending && trend >= 5) // six points, five steps the same way
            note(Rule::SixTrending, i, i - 5);
    }
    QList<Alarm> alarms;
    for (int r = 0; r < 3; ++r) {
        if (first[r]) {
            first[r]->points = counts[r];
            alarms << *first[r];
        }
    }
    return alarms;
}
