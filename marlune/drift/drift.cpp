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

bool Drift::asks(const Options &options, Rule rule)
{
    switch (rule) {
    case Rule::BeyondThreeSigma: return true;
    case Rule::NineOnOneSide: return options.nineOnOneSide;
    case Rule::SixTrending: return options.sixTrending;
    }
    return false;
}

std::optional<Drift::Chart> Drift::chartOf(const LevelSeries &series, const Options &options)
{
    Chart chart{series.station, series.step, series.points, {}, ChartState(options.baselineRuns)};
    for (int i = 0; i < series.points.size(); ++i) {
        const LevelPoint &p = series.points[i];
        const QList<ChartState::Break> broke = chart.state.feed({p.runId, p.endedAt, p.level});
        if (std::any_of(broke.begin(), broke.end(), [&](const ChartState::Break &b) { return asks(options, b.rule); }))
            chart.broken << i;
    }
    if (!chart.state.isChart())
        return std::nullopt;
    return chart;
}

QList<Drift::Alarm> Drift::alarmsOf(const Chart &chart, const Options &options)
{
    return alarmsOf(chart.station, chart.step, chart.state, options);
}

QList<Drift::Alarm> Drift::alarmsOf(const QString &station, const QString &step, const ChartState &state, const Options &options)
{
    QList<Alarm> alarms;
    if (!state.isChart())
        return alarms;
    for (Rule rule : {Rule::BeyondThreeSigma, Rule::NineOnOneSide, Rule::SixTrending}) {
        const std::optional<ChartState::Broken> &b = state.firstBroken(rule);
        if (b && asks(options, rule))
            alarms << Alarm{station, step, rule, b->run.runId, b->run.endedAt, b->began.runId, b->began.endedAt, b->index, b->count};
    }
    return alarms;
}

void Drift::sortAlarms(QList<Alarm> &alarms)
{
    std::stable_sort(alarms.begin(), alarms.end(), [](const Alarm &a, const Alarm &b) { return a.beganAt < b.beganAt; });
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
    sortAlarms(alarms);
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
    const double centre = chart.state.centre();
    const double sigma = chart.state.sigma();
    return {{QStringLiteral("station"), chart.station}, {QStringLiteral("step"), chart.step},
            {QStringLiteral("centre"), centre}, {QStringLiteral("sigma"), sigma},
            {QStringLiteral("lower"), centre - 3 * sigma}, {QStringLiteral("upper"), centre + 3 * sigma},
            {QStringLiteral("points"), points}};
}
