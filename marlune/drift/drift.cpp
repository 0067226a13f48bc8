#include "drift.h"

#include <QJsonArray>

#include <algorithm>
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
    walk(chart, options, [&chart](Rule, int index, int) {
        if (chart.broken.isEmpty() || chart.broken.last() != index)
            chart.broken << index;
    });
    return chart;
}

void Drift::walk(const Chart &chart, const Options &options, const std::function<void(Rule, int, int)> &broke)
{
    const int baseline = std::max(2, options.baselineRuns);
    const QList<LevelPoint> &p = chart.points;
    const auto sideOf = [&chart](double x) { return x > chart.centre ? 1 : x < chart.centre ? -1 : 0; };
    int sameSide = 0, trend = 0;
    for (int i = 0; i < p.size(); ++i) {
        const double x = p[i].level;
        const int side = sideOf(x);
        sameSide = side != 0 && i > 0 && side == sideOf(p[i - 1].level) ? sameSide + 1 : (side != 0 ? 1 : 0);
        const int direction = i > 0 ? (x > p[i - 1].level ? 1 : x < p[i - 1].level ? -1 : 0) : 0;
        const int previousDirection = i > 1 ? (p[i - 1].level > p[i - 2].level ? 1 : p[i - 1].level < p[i - 2].level ? -1 : 0) : 0;
        trend = direction != 0 && direction == previousDirection ? trend + 1 : (direction != 0 ? 1 : 0);
        if (i < baseline)
            continue; // the baseline sets the limits; it is not judged by them
        if (std::abs(x - chart.centre) > 3 * chart.sigma)
            broke(Rule::BeyondThreeSigma, i, i);
        if (options.nineOnOneSide && sameSide >= 9)
            broke(Rule::NineOnOneSide, i, i - 8);
        if (options.sixTrending && trend >= 5) // six points, five steps the same way
            broke(Rule::SixTrending, i, i - 5);
    }
}

QList<Drift::Alarm> Drift::alarmsOf(const Chart &chart, const Options &options)
{
    const QList<LevelPoint> &p = chart.points;
    std::optional<Alarm> first[3];
    int counts[3] = {0, 0, 0};
    walk(chart, options, [&](Rule rule, int index, int began) {
        ++counts[int(rule)];
        if (!first[int(rule)])
            first[int(rule)] = Alarm{chart.station, chart.step, rule, p[index].runId, p[index].endedAt,
                                     p[began].runId, p[began].endedAt, index, 0};
    });
    QList<Alarm> alarms;
    for (int r = 0; r < 3; ++r) {
        if (first[r]) {
            first[r]->points = counts[r];
            alarms << *first[r];
        }
    }
    return alarms;
}

QList<Drift::Alarm> Drift::alarmsOfAll(const QList<LevelSeries> &series, const Options &options, int *charts)
{
    QList<Alarm> alarms;
    int count = 0;
    for (const LevelSeries &s : series) {
        if (const std::optional<Chart> chart = chartOf(s, options)) {
            ++count;
            alarms += alarmsOf(*chart, options);
        }
    }
    std::sort(alarms.begin(), alarms.end(), [](const Alarm &a, const Alarm &b) { return a.beganAt < b.beganAt; });
    if (charts)
        *charts = count;
    return alarms;
}

QJsonObject Drift::toJson(const QList<Alarm> &alarms, int charts)
{
    QJsonArray list;
    for (const Alarm &a : alarms)
        list.append(QJsonObject{{QStringLiteral("station"), a.station}, {QStringLiteral("step"), a.step},
                                {QStringLiteral("rule"), ruleName(a.rule)}, {QStringLiteral("runId"), a.runId},
                                {QStringLiteral("at"), a.at}, {QStringLiteral("beganRunId"), a.beganRunId},
                                {QStringLiteral("beganAt"), a.beganAt}, {QStringLiteral("points"), a.points}});
    return {{QStringLiteral("charts"), charts}, {QStringLiteral("alarms"), list}};
}

QJsonObject Drift::chartJson(const Chart &chart)
{
    QJsonArray points;
    for (int i = 0; i < chart.points.size(); ++i) {
        const LevelPoint &p = chart.points[i];
        points.append(QJsonObject{{QStringLiteral("runId"), p.runId}, {QStringLiteral("at"), p.endedAt},
                                  {QStringLiteral("level"), p.level}, {QStringLiteral("broken"), chart.broken.contains(i)}});
    }
    return {{QStringLiteral("station"), chart.station}, {QStringLiteral("step"), chart.step},
            {QStringLiteral("centre"), chart.centre}, {QStringLiteral("sigma"), chart.sigma},
            {QStringLiteral("lower"), chart.centre - 3 * chart.sigma}, {QStringLiteral("upper"), chart.centre + 3 * chart.sigma},
            {QStringLiteral("points"), points}};
}
