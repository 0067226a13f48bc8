#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// One control chart fed a run at a time: its limits from the first `baselineRuns` points (centre
// their mean, sigma their mean moving range / 1.128), then every later point judged by the rules
// as it comes. It keeps only what the rules look back on (the last nine points), so a chart of
// a million runs is a few hundred bytes: the state the results database keeps per station and
// step, and the same walk a chart read at once takes.
class ChartState
{
public:
    enum class Rule { BeyondThreeSigma, NineOnOneSide, SixTrending };
    static constexpr int kRules = 3;

    struct Point
    {
        QString runId;
        QString endedAt;
        double level = 0;
    };
    // The first run that broke a rule, where its pattern began, and how many runs broke it.
    struct Broken
    {
        Point run;
        Point began;
        int index = 0; // the run's place in the series, from 0
        int count = 0;
    };

    explicit ChartState(int baselineRuns = 100);

    // Feeds the next run; the rules it broke (every rule is judged; a reader picks the ones it
    // asked for), with the index where each pattern began.
    struct Break
    {
        Rule rule;
        int began;
    };
    QList<Break> feed(const Point &point);

    // A chart as a reader shows it: limits from a baseline with spread, and at least one run
    // judged by them.
    bool isChart() const { return m_points > m_baselineRuns && m_sigma > 0; }
    double centre() const { return m_centre; }
    double sigma() const { return m_sigma; }
    const std::optional<Broken> &firstBroken(Rule rule) const { return m_first[int(rule)]; }

    QJsonObject toJson() const;
    static std::optional<ChartState> fromJson(const QJsonObject &json);

private:
    void setLimits();
    int sideOf(double level) const;

    int m_baselineRuns;
    int m_points = 0;
    QList<double> m_baseline; // kept until the limits are set
    double m_centre = 0;
    double m_sigma = 0;
    QList<Point> m_recent; // the last nine points, oldest first
    int m_sameSide = 0;
    int m_trend = 0;
    std::optional<Broken> m_first[kRules];
};
