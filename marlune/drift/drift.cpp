/*
 * Turns series of step levels into control charts, and the charts' episodes into a list of alarms
 * and its JSON. alarmsOfAll takes the whole way: chartsOf feeds each series to a level and a noise
 * state, alarmsOf reads the episodes, and sortAlarms merges them by time. The states judge every
 * rule, and the options only pick what is shown, so other options never change a chart's limits.
 * Acknowledgements are matched by key once the alarms exist.
 */
#include "drift.h"

#include "drift/chartstates.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

// The names go into the JSON and, through keyOf, into the keys of acknowledgements: after a
// renaming, an acknowledgement kept under the old key would no longer find its alarm.
QString Drift::ruleName(Rule rule)
{
    switch (rule) {
    case Rule::Shift: return QStringLiteral("shift");
    case Rule::BeyondThreeSigma: return QStringLiteral("beyond 3 sigma");
    case Rule::NineOnOneSide: return QStringLiteral("nine on one side");
    case Rule::SixTrending: return QStringLiteral("six rising or falling");
    }
    return {};
}

// Tries each rule's number through ruleName, so the names stand in one place. This needs the enum
// to run from 0 to kRules - 1 without gaps.
std::optional<Drift::Rule> Drift::ruleOfName(const QString &name)
{
    for (int r = 0; r < ChartState::kRules; ++r) {
        if (ruleName(Rule(r)) == name)
            return Rule(r);
    }
    return std::nullopt;
}

// The shift alarm cannot be switched off; the three individuals rules each follow their option.
bool Drift::asks(const Options &options, Rule rule)
{
    switch (rule) {
    case Rule::Shift: return true;
    case Rule::BeyondThreeSigma: return options.beyondThreeSigma;
    case Rule::NineOnOneSide: return options.nineOnOneSide;
    case Rule::SixTrending: return options.sixTrending;
    }
    return false;
}

// The rules come in the enum's order, and the list is never empty because Shift is in it whatever
// the options say.
QList<Drift::Rule> Drift::rulesAsked(const Options &options)
{
    QList<Rule> rules;
    for (int r = 0; r < ChartState::kRules; ++r) {
        if (asks(options, Rule(r)))
            rules << Rule(r);
    }
    return rules;
}

// Each series gives two results, level and noise, and each ends either in the returned charts or
// in `missing`. The points must be oldest first, as the state judges each by those before it.
QList<Drift::Chart> Drift::chartsOf(const LevelSeries &series, const Options &options, const driftnotes::Rebaselines &rebaselines,
                                    QList<Missing> *missing)
{
    QList<Chart> charts;
    for (const Figure figure : {Figure::Level, Figure::Noise}) {
        Chart chart{series.station, series.model, series.step, figure, series.points, {}, ChartState(options.baselineRuns, figure)};
        for (int i = 0; i < series.points.size(); ++i) {
            const LevelPoint &p = series.points[i];
            const ChartState::Point point{p.runId, p.endedAt, figure == Figure::Level ? p.level : p.noise};
            // The baseline restarts before the point is fed, so this point is the first of the new
            // one.
            if (driftnotes::startsBaseline(rebaselines, p.runId, series.step))
                chart.state.rebaseline(point);
            const QList<ChartState::Break> broke = chart.state.feed(point);
            // feed reports the breaks of every rule, asked for or not. The point's index is noted
            // once, however many asked rules it broke: a run breaking both Shift and NineOnOneSide
            // adds one entry, and a run breaking only a rule not asked for adds none.
            if (std::any_of(broke.begin(), broke.end(), [&](const ChartState::Break &b) { return asks(options, b.rule); }))
                chart.broken << i;
        }
        // Judged after the last point, so a late new baseline can take a chart away: with 100
        // baseline runs and a restart at index 150, 250 points are still too few (250 > 150 + 100
        // is false) and 251 are enough, given some spread.
        if (chart.state.isChart())
            charts << chart;
        else if (missing)
            *missing << Missing{series.station, series.model, series.step, figure, chart.state.missingReason()};
    }
    return charts;
}

QList<Drift::Alarm> Drift::alarmsOf(const Chart &chart, const Options &options)
{
    return alarmsOf(chart.station, chart.model, chart.step, chart.state, options);
}

// Centre and sigma are the state's limits after its last run, not those in force when the alarm
// opened, so an alarm's value can look less extreme against them than it was when judged.
QList<Drift::Alarm> Drift::alarmsOf(const QString &station, const QString &model, const QString &step, const ChartState &state,
                                    const Options &options)
{
    QList<Alarm> alarms;
    for (const ChartState::Episode &e : state.episodes()) {
        if (!asks(options, e.rule))
            continue;
        Alarm a{station, model, step, state.figure(), e.rule, e.opened.runId, e.opened.endedAt, e.began.runId, e.began.endedAt,
                e.opened.level, state.centre(), state.sigma(), e.index, e.breaks, !e.closed.has_value(), {}, {}, e.closedBy, std::nullopt};
        // An open alarm keeps the closing run and time empty, which alarmJson writes as null.
        if (e.closed) {
            a.closedRunId = e.closed->runId;
            a.closedAt = e.closed->endedAt;
        }
        alarms << a;
    }
    return alarms;
}

void Drift::sortAlarms(QList<Alarm> &alarms)
{
    // The times are compared as text, which is their order in time as long as all are ISO 8601 UTC
    // in one format. The stable sort leaves alarms of the same time in the order they were
    // collected.
    std::stable_sort(alarms.begin(), alarms.end(), [](const Alarm &a, const Alarm &b) { return a.at < b.at; });
}

// Built from the run that opened the alarm, so the key stays the same while the alarm goes on and
// after it closes. If charts drawn again open the alarm at another run, its key is a new one.
QString Drift::keyOf(const Alarm &alarm)
{
    return driftnotes::alarmKey(alarm.runId, alarm.step, figureName(alarm.figure), ruleName(alarm.rule));
}

// Alarms without an entry in `acks` stay as they are. alarmsOf leaves the field empty, so this has
// to follow each new listing.
void Drift::acknowledge(QList<Alarm> &alarms, const QHash<QString, driftnotes::Acknowledgement> &acks)
{
    for (Alarm &a : alarms) {
        const auto found = acks.constFind(keyOf(a));
        if (found != acks.cend())
            a.acknowledged = *found;
    }
}

// `charts` counts only the series drawn. A series without a chart adds no alarms, even if its
// state holds episodes from before a new baseline. `missing` is appended to, not cleared.
QList<Drift::Alarm> Drift::alarmsOfAll(const QList<LevelSeries> &series, const Options &options, const driftnotes::Rebaselines &rebaselines,
                                       int *charts, QList<Missing> *missing)
{
    QList<Alarm> alarms;
    int count = 0;
    for (const LevelSeries &s : series) {
        for (const Chart &chart : chartsOf(s, options, rebaselines, missing)) {
            ++count;
            alarms += alarmsOf(chart, options);
        }
    }
    sortAlarms(alarms);
    if (charts)
        *charts = count;
    return alarms;
}

// What an alarm does not have is written as null rather than as an empty text or a left-out key,
// so every alarm has the same keys.
QJsonObject Drift::alarmJson(const Alarm &a)
{
    return {{QStringLiteral("station"), a.station}, {QStringLiteral("model"), a.model}, {QStringLiteral("step"), a.step},
            {QStringLiteral("figure"), figureName(a.figure)}, {QStringLiteral("rule"), ruleName(a.rule)},
            {QStringLiteral("runId"), a.runId}, {QStringLiteral("at"), a.at}, {QStringLiteral("beganRunId"), a.beganRunId},
            {QStringLiteral("beganAt"), a.beganAt}, {QStringLiteral("value"), a.value}, {QStringLiteral("centre"), a.centre},
            {QStringLiteral("sigma"), a.sigma}, {QStringLiteral("points"), a.points}, {QStringLiteral("open"), a.open},
            {QStringLiteral("closedRunId"), a.closedRunId.isEmpty() ? QJsonValue() : QJsonValue(a.closedRunId)},
            {QStringLiteral("closedAt"), a.closedAt.isEmpty() ? QJsonValue() : QJsonValue(a.closedAt)},
            {QStringLiteral("closedBy"), a.closedBy.isEmpty() ? QJsonValue() : QJsonValue(a.closedBy)},
            {QStringLiteral("acknowledged"), a.acknowledged ? QJsonValue(QJsonObject{{QStringLiteral("by"), a.acknowledged->by},
                                                                                     {QStringLiteral("at"), a.acknowledged->at},
                                                                                     {QStringLiteral("note"), a.acknowledged->note}})
                                                            : QJsonValue()}};
}

// `open` is counted from the alarms passed in, so it covers only what the caller listed: three
// alarms, one of them closed, give 2. The number of charts cannot be told from the alarms, as a
// chart may have none, so the caller passes it.
QJsonObject Drift::toJson(const QList<Alarm> &alarms, int charts, const QList<Missing> &missing)
{
    QJsonArray list, notDrawn;
    int open = 0;
    for (const Alarm &a : alarms) {
        list.append(alarmJson(a));
        open += a.open ? 1 : 0;
    }
    for (const Missing &m : missing)
        notDrawn.append(QJsonObject{{QStringLiteral("station"), m.station}, {QStringLiteral("model"), m.model},
                                    {QStringLiteral("step"), m.step}, {QStringLiteral("figure"), figureName(m.figure)},
                                    {QStringLiteral("reason"), m.reason}});
    return {{QStringLiteral("charts"), charts}, {QStringLiteral("open"), open}, {QStringLiteral("alarms"), list},
            {QStringLiteral("missing"), notDrawn}};
}

