#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// One control chart fed a run at a time, with a false-alarm rate designed for a whole station.
//
// Limits: the first `baselineRuns` points set the centre (their mean) and sigma (their mean
// moving range / 1.128); the runs after them keep refining both, those outside an alarm, until
// kBaselineCap runs, when the limits stay. A hundred runs alone leave sigma some 9 % off, which
// makes a whole station's false alarms several times more frequent (in the same simulation about
// 240 runs apart instead of 1,200); a thousand bring it to 3 %.
//
// The alarm ("shift"): a tabular CUSUM on z = (level - centre) / sigma with reference k = 0.5
// and decision interval h, with a Shewhart limit beside it for a jump. A level chart watches
// both sides (h 9.3, |z| > 4.3), a noise chart the upper side only (h 12, z > 6: noise that
// falls is no fault). With a station's 14 steps, each charted for level and noise, simulated
// over 100,000 in-control runs a station alarms once in about 1,270 runs, while one step's
// level shifted by 1 sigma is alarmed after about 18 runs and by 3 sigma after about 4
// (bench_driftarl prints the table).
//
// The individuals chart stays for the picture: the 3-sigma limits, and on request its rules
// (one point beyond 3 sigma, nine on one side, six rising or falling) as alarms of their own.
// Each of those alone makes a 14-chart station alarm every few dozen runs.
//
// An alarm is an episode: it opens at a break of its rule, stays open while the rule keeps
// breaking, and closes after kRunsToClose runs in a row without a break; the CUSUM starts from
// nothing then. After a signal the sums start again from h / 2: a shift that lasts (1 sigma or
// more) signals again within about ten runs and keeps its alarm open, while runs back in control
// reach h again from there about once in a hundred, so a lone jump's alarm closes.
//
// The state keeps what the rules look back on (the last nine points, the sums), and its
// episodes. The individuals rules open an episode every few hundred runs, so a chart of a year
// (125,000 runs of a station) has some 700 of them, about 300 KB (bench_driftarl prints it); the
// kept form of a chart holds only the open ones, and the closed ones, which never change again,
// are kept beside it.
class ChartState
{
public:
    enum class Rule { Shift, BeyondThreeSigma, NineOnOneSide, SixTrending };
    static constexpr int kRules = 4;
    enum class Figure { Level, Noise };

    static constexpr int kBaselineCap = 1000;
    static constexpr int kRunsToClose = 30;
    static constexpr double kReference = 0.5;
    static constexpr double kLevelInterval = 9.3;
    static constexpr double kLevelJump = 4.3;
    static constexpr double kNoiseInterval = 12.0;
    static constexpr double kNoiseJump = 6.0;

    struct Point
    {
        QString runId;
        QString endedAt;
        double level = 0;
    };
    // One alarm: the run that opened it, where its pattern began, how many runs broke the rule
    // while it was open, and the run that closed it (none while it is open).
    struct Episode
    {
        Rule rule = Rule::Shift;
        Point opened;
        Point began;
        int index = 0; // the opening run's place in the series, from 0
        int breaks = 0;
        std::optional<Point> closed;
        QString closedBy; // "back in control" or "rebaselined"
    };

    explicit ChartState(int baselineRuns = 100, Figure figure = Figure::Level);

    // Feeds the next run; the rules it broke (every rule is judged; a reader picks the ones it
    // asked for), with the index where each pattern began.
    struct Break
    {
        Rule rule;
        int began;
    };
    QList<Break> feed(const Point &point);
    // Starts a new baseline with this run (after a repair): the limits are set again from it on;
    // an open alarm closes as "rebaselined". The episodes stay.
    void rebaseline(const Point &from);

    // A chart as a reader shows it: limits from a baseline with spread, and at least one run
    // judged by them.
    bool isChart() const { return m_points > m_baselineStart + m_baselineRuns && m_sigma > 0; }
    // Why a series has no chart: "no spread in its 100 baseline runs", "12 of 100 baseline
    // runs"; empty for a chart.
    QString missingReason() const;
    Figure figure() const { return m_figure; }
    double centre() const { return m_centre; }
    double sigma() const { return m_sigma; }
    // The Shewhart limit of the alarm, in sigmas; the upper side only for noise.
    double jumpLimit() const { return m_figure == Figure::Level ? kLevelJump : kNoiseJump; }
    const QList<Episode> &episodes() const { return m_episodes; }
    // Takes the closed episodes out of the state, in the order they opened.
    QList<Episode> takeClosedEpisodes();
    // Puts closed episodes read back among the state's, in the order they opened.
    void addClosedEpisodes(const QList<Episode> &closed);

    QJsonObject toJson() const;
    // toJson() as compact text, written directly: a fold keeps thousands of states at a time,
    // and building the object first took as long as the database's write.
    QByteArray toJsonText() const;
    static std::optional<ChartState> fromJson(const QJsonObject &json);

private:
    void setLimits();
    void addToBaseline(double level);
    int sideOf(double level) const;
    bool breaksShift(double z);
    void track(Rule rule, bool broke, const Point &point, const Point &began, int index);
    // The rule's latest episode while it is open; none when it closed or never opened.
    Episode *openEpisode(Rule rule);

    int m_baselineRuns;
    Figure m_figure;
    int m_points = 0;
    int m_baselineStart = 0; // the index of the run the baseline starts with
    // The baseline's sums: its runs, their sum, the sum of their moving ranges, the last one.
    int m_baseN = 0;
    double m_baseSum = 0;
    double m_baseRanges = 0;
    double m_baseLast = 0;
    double m_centre = 0;
    double m_sigma = 0;
    QList<Point> m_recent; // the last nine points, oldest first
    int m_sameSide = 0;
    int m_trend = 0;
    double m_upper = 0; // the CUSUMs
    double m_lower = 0;
    Point m_upperStart; // the run each CUSUM last rose from nothing with
    Point m_lowerStart;
    int m_quiet[kRules] = {}; // runs without a break since an open episode's last
    QList<Episode> m_episodes; // oldest first
};
