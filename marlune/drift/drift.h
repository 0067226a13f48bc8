#pragma once

#include "drift/chartstate.h"
#include "drift/levelseries.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// Control charts of each station's level summary per step (individuals and moving range), with
// limits from a baseline period: the first runs of the range. The rules, as Nelson and the
// Western Electric handbook give them: one point beyond 3 sigma (always); nine in a row on one
// side of the centre line, and six in a row rising or falling (each on request).
class Drift
{
public:
    struct Options
    {
        int baselineRuns = 100;
        bool nineOnOneSide = false;
        bool sixTrending = false;
    };
    using Rule = ChartState::Rule;
    static QString ruleName(Rule rule);
    // Whether the options ask for a rule (one point beyond 3 sigma always).
    static bool asks(const Options &options, Rule rule);

    struct Chart
    {
        QString station;
        QString step;
        QList<LevelPoint> points;
        QList<int> broken; // indexes of points that broke a rule
        ChartState state;  // the chart fed every point: its centre and sigma
    };
    struct Alarm
    {
        QString station;
        QString step;
        Rule rule = Rule::BeyondThreeSigma;
        QString runId;     // the first run that broke the rule
        QString at;        // when it ended
        QString beganRunId; // the first run of the pattern (the run itself for one point beyond 3 sigma)
        QString beganAt;
        int runIndex = 0;  // its place in the station's series, from 0
        int points = 0;    // how many runs broke the rule in the range
    };

    // The chart of one series; none when it has no more runs than the baseline, or no spread.
    static std::optional<Chart> chartOf(const LevelSeries &series, const Options &options);
    // The alarms of a chart: for each rule the first run that broke it.
    static QList<Alarm> alarmsOf(const Chart &chart, const Options &options);
    static QList<Alarm> alarmsOf(const QString &station, const QString &step, const ChartState &state, const Options &options);
    // Oldest first.
    static void sortAlarms(QList<Alarm> &alarms);

    // {"charts": N, "alarms": [{station, step, rule, runId, at, beganRunId, beganAt, points}]}
    static QJsonObject toJson(const QList<Alarm> &alarms, int charts);
    // {station, step, centre, sigma, lower, upper, points: [{runId, at, level, broken}]}
    static QJsonObject chartJson(const Chart &chart);
    // Every chart of the series, and their alarms oldest first.
    static QList<Alarm> alarmsOfAll(const QList<LevelSeries> &series, const Options &options, int *charts = nullptr);
};
