#pragma once

#include "drift/chartstate.h"
#include "drift/driftnotes.h"
#include "drift/levelseries.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// Control charts of each station's runs per model and step: the level and the noise of the
// step's channels, with limits from a baseline period (the first runs of the range, or of a new
// baseline an engineer set). The alarm is the "shift" of ChartState, designed so that a stable
// station with every chart alarms about once in a thousand runs; the individuals chart's rules
// (one point beyond 3 sigma, nine on one side, six rising or falling) are alarms on request.
class Drift
{
public:
    struct Options
    {
        int baselineRuns = 100;
        bool beyondThreeSigma = false;
        bool nineOnOneSide = false;
        bool sixTrending = false;
    };
    using Rule = ChartState::Rule;
    using Figure = ChartState::Figure;
    static QString ruleName(Rule rule);
    static std::optional<Rule> ruleOfName(const QString &name);
    // Whether the options ask for a rule (the shift always).
    static bool asks(const Options &options, Rule rule);
    static QList<Rule> rulesAsked(const Options &options);

    struct Chart
    {
        QString station;
        QString model;
        QString step;
        Figure figure = Figure::Level;
        QList<LevelPoint> points;
        QList<int> broken; // indexes of points that broke a rule asked for
        ChartState state;  // the chart fed every point: its centre and sigma
    };
    struct Alarm
    {
        QString station;
        QString model;
        QString step;
        Figure figure = Figure::Level;
        Rule rule = Rule::Shift;
        QString runId;      // the run that opened it
        QString at;         // when it ended
        QString beganRunId; // the first run of the pattern (the run itself for a jump)
        QString beganAt;
        double value = 0;   // the opening run's level (or noise)
        double centre = 0;  // the chart's centre and sigma
        double sigma = 0;
        int runIndex = 0;   // its place in the series, from 0
        int points = 0;     // how many runs broke the rule while it was open
        bool open = true;
        QString closedRunId; // the run that closed it; empty while open
        QString closedAt;
        QString closedBy;    // "back in control", "rebaselined"
        std::optional<driftnotes::Acknowledgement> acknowledged;
    };
    // A series with no chart, and why.
    struct Missing
    {
        QString station;
        QString model;
        QString step;
        Figure figure = Figure::Level;
        QString reason;
    };

    // The level and noise charts of one series; a series without a chart is named in `missing`.
    static QList<Chart> chartsOf(const LevelSeries &series, const Options &options, const driftnotes::Rebaselines &rebaselines = {},
                                 QList<Missing> *missing = nullptr);
    // The alarms of a chart, oldest first.
    static QList<Alarm> alarmsOf(const Chart &chart, const Options &options);
    static QList<Alarm> alarmsOf(const QString &station, const QString &model, const QString &step, const ChartState &state,
                                 const Options &options);
    // Oldest first.
    static void sortAlarms(QList<Alarm> &alarms);
    // Fills each alarm's acknowledgement.
    static void acknowledge(QList<Alarm> &alarms, const QHash<QString, driftnotes::Acknowledgement> &acks);
    static QString keyOf(const Alarm &alarm);

    // {"charts": N, "open": N, "alarms": [{station, model, step, figure, rule, runId, at, beganRunId, beganAt,
    // value, centre, sigma, points, open, closedRunId, closedAt, closedBy, acknowledged: {by, at, note} or
    // null}], "missing": [{station, model, step, figure, reason}]}
    static QJsonObject toJson(const QList<Alarm> &alarms, int charts, const QList<Missing> &missing = {});
    static QJsonObject alarmJson(const Alarm &alarm);
    // Every chart of the series, and their alarms oldest first.
    static QList<Alarm> alarmsOfAll(const QList<LevelSeries> &series, const Options &options, const driftnotes::Rebaselines &rebaselines,
                                    int *charts = nullptr, QList<Missing> *missing = nullptr);
};
