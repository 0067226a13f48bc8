// The drift charts' average run lengths, by simulation: how many runs a whole station goes
// between false alarms when nothing changes, and how many runs it takes to alarm a shift of one
// step's level. A station here has 14 steps, each charted for its level (both sides) and its
// noise (upper side), fed normal figures; every chart sets its own limits from its baseline,
// as on a station. Printed for the alarm the charts raise (the shift) and, for comparison, for
// the individuals chart's rules alone; and how many alarms one shift of 1 sigma lasting 200 runs
// raises (one: the alarm stays open while it lasts). Last, what a chart's kept state weighs
// after a year of runs.
//   bench_driftarl [STATIONS] [RUNS] [TRIALS]   (default 10 stations of 100000 runs, 2000 trials)
#include "drift/chartstate.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>

#include <algorithm>
#include <cstdio>
#include <random>

namespace {

constexpr int kSteps = 14;
constexpr int kBaseline = 100;

using Rule = ChartState::Rule;

struct Design
{
    const char *name;
    QList<Rule> rules;
    bool noiseCharts; // the noise charts count in a station's false alarms
};

int openedOf(const ChartState &chart, const QList<Rule> &rules)
{
    int opened = 0;
    for (const ChartState::Episode &e : chart.episodes())
        opened += rules.contains(e.rule) ? 1 : 0;
    return opened;
}

// Runs per false alarm of a whole station: every chart of every station fed in-control runs
// after its baseline and refinement; the episodes opened over the runs.
double stationArl0(const Design &design, int stations, qint64 runs, std::mt19937_64 &random)
{
    std::normal_distribution<double> normal;
    qint64 alarms = 0;
    for (int s = 0; s < stations; ++s) {
        QList<ChartState> charts;
        for (int c = 0; c < kSteps; ++c) {
            charts << ChartState(kBaseline, ChartState::Figure::Level);
            if (design.noiseCharts)
                charts << ChartState(kBaseline, ChartState::Figure::Noise);
        }
        QList<int> before(charts.size(), 0);
        for (qint64 r = 0; r < runs + ChartState::kBaselineCap; ++r) {
            for (qsizetype c = 0; c < charts.size(); ++c) {
                charts[c].feed({QString(), QString(), normal(random)});
                if (r == ChartState::kBaselineCap - 1)
                    before[c] = openedOf(charts[c], design.rules); // the alarms of the baseline's refining are not counted
            }
        }
        for (qsizetype c = 0; c < charts.size(); ++c)
            alarms += openedOf(charts[c], design.rules) - before[c];
    }
    return alarms > 0 ? double(stations) * double(runs) / double(alarms) : double(stations) * double(runs);
}

// A level chart past its baseline and its refining, and 20 runs in control after.
ChartState settledChart(std::mt19937_64 &random)
{
    std::normal_distribution<double> normal;
    ChartState chart(kBaseline, ChartState::Figure::Level);
    for (int r = 0; r < ChartState::kBaselineCap + 20; ++r)
        chart.feed({QString(), QString(), normal(random)});
    return chart;
}

// Runs until one step's level shifted by `shift` sigma is alarmed, on average: a settled chart,
// then the shifted runs.
double shiftArl(const Design &design, double shift, int trials, std::mt19937_64 &random)
{
    std::normal_distribution<double> normal;
    qint64 total = 0;
    for (int t = 0; t < trials; ++t) {
        ChartState chart = settledChart(random);
        const int before = openedOf(chart, design.rules);
        const QList<ChartState::Episode> &episodes = chart.episodes();
        if (std::any_of(episodes.begin(), episodes.end(), [&](const ChartState::Episode &e) { return design.rules.contains(e.rule) && !e.closed; })) {
            // an alarm still open from before the shift: tried again
            --t;
            continue;
        }
        int n = 0;
        do {
            ++n;
            chart.feed({QString(), QString(), normal(random) + shift});
        } while (openedOf(chart, design.rules) == before && n < 1000000);
        total += n;
    }
    return double(total) / trials;
}

// Alarms one lasting shift raises over `runs` runs, on average: one, if an alarm stays open
// while the shift lasts.
double alarmsOfALastingShift(const Design &design, double shift, int runs, int trials, std::mt19937_64 &random)
{
    std::normal_distribution<double> normal;
    qint64 total = 0;
    for (int t = 0; t < trials; ++t) {
        ChartState chart = settledChart(random);
        const int before = openedOf(chart, design.rules);
        for (int r = 0; r < runs; ++r)
            chart.feed({QString(), QString(), normal(random) + shift});
        total += openedOf(chart, design.rules) - before;
    }
    return double(total) / trials;
}

// What a kept chart weighs after `runs` in-control runs of a station (a year is about 125,000
// on a line of 80 stations): its state with every episode, and as kept, with the open ones
// only (the closed ones are rows of their own).
void printKeptSizes(qint64 runs, std::mt19937_64 &random)
{
    std::normal_distribution<double> normal;
    ChartState chart(kBaseline, ChartState::Figure::Level);
    for (qint64 r = 0; r < runs; ++r)
        chart.feed({QStringLiteral("0b7f3c52-9a1e-4d6b-8c2f-%1").arg(r, 12, 10, QLatin1Char('0')), QStringLiteral("2026-12-14T08:00:00.000Z"),
                    171 + normal(random)});
    const auto bytes = [](const ChartState &c) { return qsizetype(QJsonDocument(c.toJson()).toJson(QJsonDocument::Compact).size()); };
    const qsizetype whole = bytes(chart);
    const qsizetype episodes = chart.episodes().size();
    const qsizetype closed = chart.takeClosedEpisodes().size();
    std::printf("a level chart after %lld in-control runs: %lld episodes, state %lld bytes with them all, %lld bytes kept"
                " (%lld closed episodes kept beside it)\n",
                static_cast<long long>(runs), static_cast<long long>(episodes), static_cast<long long>(whole),
                static_cast<long long>(bytes(chart)), static_cast<long long>(closed));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int stations = args.size() > 1 ? args[1].toInt() : 10;
    const qint64 runs = args.size() > 2 ? args[2].toLongLong() : 100000;
    const int trials = args.size() > 3 ? args[3].toInt() : 2000;
    std::mt19937_64 random(20261217);

    const QList<Design> designs{
        {"individuals, beyond 3 sigma (14 level charts)", {Rule::BeyondThreeSigma}, false},
        {"individuals, 3 sigma + nine + six (14 level charts)", {Rule::BeyondThreeSigma, Rule::NineOnOneSide, Rule::SixTrending}, false},
        {"shift: CUSUM + jump (14 level + 14 noise charts)", {Rule::Shift}, true},
    };
    std::printf("%d stations x %lld in-control runs; %d trials per shift; baseline %d runs, refined to %d\n", stations,
                static_cast<long long>(runs), trials, kBaseline, ChartState::kBaselineCap);
    std::printf("%-54s %12s %9s %9s %9s %9s %13s\n", "design", "station ARL0", "0.5 sigma", "1 sigma", "2 sigma", "3 sigma",
                "alarms/shift");
    for (const Design &design : designs) {
        QElapsedTimer timer;
        timer.start();
        const double arl0 = stationArl0(design, stations, runs, random);
        std::printf("%-54s %12.0f", design.name, arl0);
        for (const double shift : {0.5, 1.0, 2.0, 3.0})
            std::printf(" %9.2f", shiftArl(design, shift, trials, random));
        std::printf(" %13.2f", alarmsOfALastingShift(design, 1.0, 200, trials / 4, random));
        std::printf("   (%.1f s)\n", timer.elapsed() / 1000.0);
    }
    printKeptSizes(std::max<qint64>(runs, 125000), random);
    return 0;
}
