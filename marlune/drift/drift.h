#pragma once

#include "drift/levelseries.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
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
    enum class Rule { BeyondThreeSigma, NineOnOneSide, SixTrending };
    static QString ruleName(Rule rule);

    struct Chart
    {
        QString station;
        QString step;
        double centre = 0;
        double sigma = 0; // mean moving range of the baseline / 1.128
        QList<LevelPoint> points;
        QList<int> broken; // indexes of points that broke a rule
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

    // {"charts": N, "alarms": [{station, step, rule, runId, at, beganRunId, beganAt, points}]}
    static QJsonObject toJson(const QList<Alarm> &alarms, int charts);
    // {station, step, centre, sigma, lower, upper, points: [{runId, at, level, broken}]}
    static QJsonObject chartJson(const Chart &chart);
    // Every chart of the series, and their alarms oldest first.
    static QList<Alarm> alarmsOfAll(const QList<LevelSeries> &series, const Options &options, int *charts = nullptr);

private:
    // Calls `broke(rule, run index, index the pattern began)` for every run that breaks a rule.
    static void walk(const Chart &chart, const Options &options, const std::function<void(Rule, int, int)> &broke);
};
