#pragma once

#include "drift/chartstates.h"
#include "drift/drift.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <expected>
#include <optional>

// A control chart as the dashboard draws it, of a size that does not grow with the history:
// the latest kLatestRuns runs point by point, and the runs before them as at most kMaxBuckets
// spans, each with its lowest and highest value. The centre and limits are the chart's own.
struct BoundedChart
{
    static constexpr int kLatestRuns = 1000;
    static constexpr int kMaxBuckets = 500; // two values each: at most 2,000 values an answer

    struct Point
    {
        QString runId;
        QString endedAt;
        double value = 0;
        bool broken = false;
    };
    struct Bucket
    {
        QString firstAt;
        QString lastAt;
        qint64 runs = 0;
        double low = 0;
        double high = 0;
        int broken = 0; // runs in it that broke a rule asked for
    };

    ChartKey key;
    ChartState state;
    QList<Bucket> history; // oldest first
    QList<Point> points;   // oldest first
    QList<ChartState::Episode> alarms; // of the rules asked for, oldest first

    // Merges neighbouring buckets until at most `most` are left.
    static QList<Bucket> merged(const QList<Bucket> &buckets, int most);

    // From a chart drawn over every run of a range (the history split into equal spans of runs).
    static BoundedChart fromChart(const Drift::Chart &chart, const Drift::Options &options);
    // The kept chart of a station's model (the first model charted with that step when empty),
    // step and figure: its state as folded (with the runs not yet folded), its kept days, and its
    // latest runs read whole. Not drawn when there is no such chart (`missing` says why) or the
    // database failed (`error` says why).
    struct NotDrawn
    {
        QString missing;
        QString error;
    };
    static std::expected<BoundedChart, NotDrawn> kept(ResultStore &store, ChartKey key, const Drift::Options &options);

    // {station, model, step, figure, centre, sigma, lower, upper, jumpLower, jumpUpper, runs,
    //  history: [{from, until, runs, low, high, broken}], points: [{runId, at, level, broken}],
    //  alarms: [{runId, at, beganAt, rule, open, closedAt}]}
    QJsonObject toJson() const;
};
