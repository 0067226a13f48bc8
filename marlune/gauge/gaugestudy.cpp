/*
 * Splits the spread of repeated level tests into what the repetition, the stations and the frames
 * each contribute, and sets it against the channels' windows. readGolden gathers the stored runs
 * into level series and channel readings, study groups them by step and runs the analysis of
 * variance for each, and toJson lays out the results; studyStored joins the first two. Steps
 * without enough crossed or repeated tests get no result. No state is kept between calls.
 */
#include "gaugestudy.h"

#include "evaluation/resultjson.h"
#include "settings/channelsets.h"

#include <QJsonArray>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace {

// An empty list gives 0, which a caller cannot tell from a real mean of 0.
double meanOf(const QList<double> &values)
{
    double sum = 0;
    for (double v : values)
        sum += v;
    return values.isEmpty() ? 0 : sum / double(values.size());
}

// Takes its own copy, because sorting would disturb the caller's order. An even count averages the
// middle two: 1, 2, 4, 9 gives 3.
double medianOf(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The regularized incomplete beta function I_x(a, b), by its continued fraction.
double incompleteBeta(double x, double a, double b)
{
    // The ends are answered here because the logarithms below need x strictly between 0 and 1.
    if (x <= 0)
        return 0;
    if (x >= 1)
        return 1;
    // The fraction converges quickly only below this bound; above it the symmetry I_x(a, b) = 1 -
    // I_(1-x)(b, a) is used. The mirrored x lies below its own bound, so this recurses once at
    // most. For a = b = 1 the bound is 0.5, and x = 0.8 becomes 1 - I_0.2(1, 1) = 0.8.
    if (x > (a + 1) / (a + b + 2))
        return 1 - incompleteBeta(1 - x, b, a);
    // Working with logarithms of the gamma function avoids the overflow that the gamma values
    // themselves would cause for many degrees of freedom.
    const double front = std::exp(std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) + a * std::log(x) + b * std::log(1 - x)) / a;
    constexpr double tiny = 1e-300;
    double c = 1, d = 1 - (a + b) * x / (a + 1);
    // Lentz's method: c and d carry the ratios of successive numerators and denominators, and one
    // that comes too close to zero is replaced by tiny so that the next division stays finite.
    d = 1 / (std::abs(d) < tiny ? tiny : d);
    double f = d;
    for (int m = 1; m < 300; ++m) {
        // Each round applies the even term of the fraction and then the odd one, in that order.
        for (const double numerator : {m * (b - m) * x / ((a + 2 * m - 1) * (a + 2 * m)),
                                       -(a + m) * (a + b + m) * x / ((a + 2 * m) * (a + 2 * m + 1))}) {
            d = 1 + numerator * d;
            d = 1 / (std::abs(d) < tiny ? tiny : d);
            c = 1 + numerator / c;
            c = std::abs(c) < tiny ? tiny : c;
            f *= c * d;
        }
        // A last factor this close to 1 no longer changes the product; otherwise the loop ends
        // after 299 rounds with the value reached.
        if (std::abs(c * d - 1) < 1e-14)
            break;
    }
    return front * f;
}

using Cells = QMap<QString, QMap<QString, QList<double>>>; // frame -> station -> tests

// The crossed ANOVA of frames x stations over the frames every station tested.
struct Anova
{
    // The three spreads are standard deviations, not variances. interactionP stays 1 when a single
    // frame leaves no interaction to test.
    int frames = 0, stations = 0, runs = 0;
    double repeatability = 0, reproducibility = 0, partVariation = 0, interactionP = 1;
    bool interactionKept = false;
};

// Returns nothing when the tests cannot separate the stations from the repetition. The stations
// passed in must be all those that occur in the cells, since the crossing is decided by comparing
// counts.
std::optional<Anova> anovaOf(const Cells &cells, const QSet<QString> &stations)
{
    Cells crossed;
    for (auto frame = cells.cbegin(); frame != cells.cend(); ++frame) {
        // With three stations in the step, a frame that only two of them tested is left out.
        if (frame->size() == stations.size())
            crossed.insert(frame.key(), *frame);
    }
    const int p = int(crossed.size());
    const int o = int(stations.size());
    // One frame is enough, but a single station would leave zero degrees of freedom to divide by.
    if (p < 1 || o < 2)
        return std::nullopt;
    int n = 0;
    double sum = 0;
    for (const auto &frame : crossed)
        for (const QList<double> &tests : frame)
            for (double v : tests) {
                sum += v;
                ++n;
            }
    const double grand = sum / n;
    const double r = double(n) / (p * o); // tests per cell (their mean where they differ)
    double ssPart = 0, ssCells = 0, ssError = 0;
    QMap<QString, QList<double>> ofStation;
    for (const auto &frame : crossed) {
        QList<double> all;
        for (auto station = frame.cbegin(); station != frame.cend(); ++station) {
            const double cell = meanOf(*station);
            // Each cell's squared distance from the grand mean is weighted by its number of tests,
            // so cells of unequal size are allowed.
            ssCells += double(station->size()) * (cell - grand) * (cell - grand);
            for (double v : *station) {
                ssError += (v - cell) * (v - cell);
                all << v;
                ofStation[station.key()] << v;
            }
        }
        const double m = meanOf(all);
        ssPart += double(all.size()) * (m - grand) * (m - grand);
    }
    double ssStation = 0;
    for (const QList<double> &tests : std::as_const(ofStation)) {
        const double m = meanOf(tests);
        ssStation += double(tests.size()) * (m - grand) * (m - grand);
    }
    // The interaction is what the cells vary beyond the frame and station effects. Rounding or
    // unequal cell sizes can push the remainder below zero, hence the clamp.
    const double ssInteraction = std::max(0.0, ssCells - ssPart - ssStation);
    // Three frames, two stations and two tests per cell give n = 12 and degrees of freedom 2, 1, 2
    // and 6.
    const int dfPart = p - 1, dfStation = o - 1, dfInteraction = (p - 1) * (o - 1), dfError = n - p * o;
    // With one test in each cell nothing was repeated, so there is no error term to measure
    // against.
    if (dfError < 1)
        return std::nullopt;
    const double msStation = ssStation / dfStation;
    const double msError = ssError / dfError;
    Anova a{p, o, n, 0, 0, 0, 1, false};
    double msBelow = msError; // what the station and frame mean squares are set against
    double interactionVariance = 0;
    if (dfInteraction > 0) {
        const double msInteraction = ssInteraction / dfInteraction;
        // Perfectly repeated tests have no error to divide by; p is then 0 and the interaction is
        // kept.
        a.interactionP = msError > 0 ? GaugeStudy::fTail(msInteraction / msError, dfInteraction, dfError) : 0;
        a.interactionKept = a.interactionP < 0.25;
        if (a.interactionKept) {
            interactionVariance = std::max(0.0, (msInteraction - msError) / r);
            msBelow = msInteraction;
        } else {
            // An interaction that is not significant is pooled with the error, which gives the
            // estimate more degrees of freedom.
            msBelow = (ssInteraction + ssError) / (dfInteraction + dfError);
        }
    }
    // msBelow is the pooled value here, or the plain error when there is one frame only.
    const double repeatabilityVariance = a.interactionKept ? msError : msBelow;
    a.repeatability = std::sqrt(repeatabilityVariance);
    // A station's mean covers p * r tests, so the excess over msBelow is divided by that, and a
    // negative variance counts as 0. One frame tested 10, 12 at one station and 14, 16 at another
    // gives msStation 16 and msError 2: repeatability is the root of 2, reproducibility the root
    // of (16 - 2) / 2 = 7.
    a.reproducibility = std::sqrt(std::max(0.0, (msStation - msBelow) / (p * r)) + interactionVariance);
    if (dfPart > 0)
        a.partVariation = std::sqrt(std::max(0.0, (ssPart / dfPart - msBelow) / (o * r)));
    return a;
}

} // namespace

QString GaugeStudy::methodName()
{
    // The text repeats the 0.25 limit used in anovaOf; change both together.
    return QStringLiteral("ANOVA, frames x stations crossed; interaction kept when p < 0.25");
}

QString GaugeStudy::acceptanceOf(double grrPercent)
{
    // Exactly 10 and exactly 30 are both marginal.
    return grrPercent < 10 ? QStringLiteral("good") : grrPercent <= 30 ? QStringLiteral("marginal") : QStringLiteral("unacceptable");
}

// The probability that an F value with d1 and d2 degrees of freedom is at least f. For f = 1 and
// d1 = d2 = 2 the beta function is taken at x = 0.5 with a = b = 1, giving 0.5. The negated test
// also sends a NaN to 1.
double GaugeStudy::fTail(double f, double d1, double d2)
{
    if (!(f > 0))
        return 1;
    return incompleteBeta(d2 / (d2 + d1 * f), d2 / 2, d1 / 2);
}

std::expected<GaugeStudy::GoldenRuns, QString> GaugeStudy::readGolden(ResultStore &store, const ResultStore::RunFilter &filter)
{
    GoldenRuns golden;
    QMap<std::tuple<QString, QString, QString>, LevelSeries> series;
    const bool read = store.forEachJudgedRunWhole(filter, [&](const ResultStore::JudgedRun &run, const RunRecord &stored) {
        for (const StepLevel &level : stepLevelsOf(stored.result)) {
            // The first level of a station, model and step creates its series; later ones find it
            // by the same key and append.
            LevelSeries &s = series[{run.station, run.model, level.step}];
            s.station = run.station;
            s.model = run.model;
            s.step = level.step;
            s.points << LevelPoint{run.runId, run.endedAt, run.sid, level.level, level.window, level.noise};
        }
        for (const StepResult &step : stored.result.steps) {
            for (const ChannelResult &c : step.channels) {
                // Without both limits a channel has no window width to be judged against, so its
                // reading is left out.
                if (!c.minimum || !c.maximum)
                    continue;
                // The readings are filed under the step's title, and study looks them up by the
                // step name of the level series, so the two must agree. The channel set's name in
                // the label keeps equal channel labels of different sets apart.
                golden.channels[step.title] << ChannelReading{run.station, run.sid, channelName(step.channelSet) + QLatin1Char(' ') + c.label(),
                                                              double(c.level), QString(resultjson::windowName(c.window)),
                                                              double(*c.maximum) - double(*c.minimum)};
            }
        }
        return true;
    });
    // A failed read discards what was gathered so far, so no study rests on part of the runs.
    if (!read)
        return std::unexpected(store.error());
    golden.series = series.values();
    return golden;
}

std::expected<QList<GaugeStudy::Result>, QString> GaugeStudy::studyStored(ResultStore &store, const ResultStore::RunFilter &filter)
{
    const auto golden = readGolden(store, filter);
    if (!golden)
        return std::unexpected(golden.error());
    return study(golden->series, golden->channels);
}

namespace {

// Per channel the pooled deviation of its repeated tests (per frame and station), against its
// own window.
std::optional<GaugeStudy::ChannelFigures> channelFigures(const QList<GaugeStudy::ChannelReading> &readings)
{
    QMap<QString, QMap<std::pair<QString, QString>, QList<double>>> cells; // label -> (sid, station) -> levels
    QMap<QString, double> widths;
    for (const GaugeStudy::ChannelReading &r : readings) {
        cells[r.label][{r.sid, r.station}] << r.level;
        // The width of the last reading stands for the channel.
        widths[r.label] = r.width;
    }
    GaugeStudy::ChannelFigures f;
    QList<double> repeatabilities;
    for (auto channel = cells.cbegin(); channel != cells.cend(); ++channel) {
        double within = 0;
        int degrees = 0;
        for (const QList<double> &levels : *channel) {
            // Deviations are taken from the mean of their own cell, so differences between frames
            // or stations do not count. Cells of 10, 12 and 20, 24 give 2 + 8 = 10 over 2 degrees,
            // a repeatability of about 2.24.
            const double m = meanOf(levels);
            for (double v : levels)
                within += (v - m) * (v - m);
            degrees += int(levels.size()) - 1;
        }
        // A channel never tested twice in one cell says nothing about repeatability and is not
        // counted.
        if (degrees < 1)
            continue;
        const double repeatability = std::sqrt(within / degrees);
        repeatabilities << repeatability;
        const double width = widths.value(channel.key());
        // 600 is six standard deviations as a percentage: a repeatability of 2 in a window 60 wide
        // gives 20.
        const double percent = width > 0 ? 600 * repeatability / width : 0;
        // The first channel is always taken, so the worst label is filled even if every percentage
        // is 0.
        if (f.channels == 0 || percent > f.worstPercent) {
            f.worstPercent = percent;
            f.worstRepeatability = repeatability;
            f.worstLabel = channel.key();
        }
        ++f.channels;
    }
    if (f.channels == 0)
        return std::nullopt;
    f.medianRepeatability = medianOf(repeatabilities);
    f.acceptance = GaugeStudy::acceptanceOf(f.worstPercent);
    return f;
}

// The windows of the step's channels, narrowest first: each kind's most common width.
QList<GaugeStudy::Window> windowsOf(const QList<GaugeStudy::ChannelReading> &readings)
{
    // Each pair of kind and width gets its own entry, so a kind with two widths yields two. The
    // set counts a channel once however often it was read.
    QMap<QString, QMap<double, QSet<QString>>> kinds; // kind -> width -> channels
    for (const GaugeStudy::ChannelReading &r : readings)
        kinds[r.window][r.width].insert(r.label);
    QList<GaugeStudy::Window> windows;
    for (auto kind = kinds.cbegin(); kind != kinds.cend(); ++kind) {
        for (auto width = kind->cbegin(); width != kind->cend(); ++width)
            windows << GaugeStudy::Window{kind.key(), width.key(), int(width->size()), 0};
    }
    // study takes the first entry as the tolerance, so this order matters. The percentages stay 0
    // until study fills them.
    std::sort(windows.begin(), windows.end(), [](const GaugeStudy::Window &a, const GaugeStudy::Window &b) { return a.width < b.width; });
    return windows;
}

} // namespace

// Results come in order of step name, as the map keeps them.
QList<GaugeStudy::Result> GaugeStudy::study(const QList<LevelSeries> &goldenSeries, const StepChannels &channels)
{
    // step -> frame -> station -> the levels of its tests
    QMap<QString, Cells> cells;
    QMap<QString, QList<double>> widest;
    for (const LevelSeries &series : goldenSeries) {
        for (const LevelPoint &p : series.points) {
            // The model is not part of the key: series of one station under different models fall
            // into the same cells.
            cells[series.step][p.sid][series.station] << p.level;
            widest[series.step] << p.window;
        }
    }

    QList<Result> results;
    for (auto step = cells.cbegin(); step != cells.cend(); ++step) {
        Result r;
        r.step = step.key();
        QSet<QString> stations;
        QMap<QString, QList<double>> deviations; // station -> its cell mean minus the frame's median
        QMap<QString, int> runsOf;
        QList<double> frameMedians;
        for (auto frame = step->cbegin(); frame != step->cend(); ++frame) {
            QList<double> stationMeans;
            for (auto station = frame->cbegin(); station != frame->cend(); ++station) {
                stations.insert(station.key());
                stationMeans << meanOf(*station);
                runsOf[station.key()] += int(station->size());
            }
            // The median over the stations is the frame's reference, so with three or more a
            // single odd station hardly moves it.
            const double median = medianOf(stationMeans);
            frameMedians << median;
            // Biases use every frame, whereas anovaOf takes only those that all the stations
            // tested; the run counts can differ accordingly.
            for (auto station = frame->cbegin(); station != frame->cend(); ++station)
                deviations[station.key()] << meanOf(*station) - median;
        }
        const std::optional<Anova> anova = anovaOf(*step, stations);
        if (!anova)
            continue;
        r.frames = anova->frames;
        r.stations = anova->stations;
        r.runs = anova->runs;
        r.repeatability = anova->repeatability;
        r.reproducibility = anova->reproducibility;
        r.partVariation = anova->partVariation;
        r.interactionKept = anova->interactionKept;
        r.interactionP = anova->interactionP;
        const QList<ChannelReading> readings = channels.value(step.key());
        r.windows = windowsOf(readings);
        if (r.windows.isEmpty()) // no channels read: the widest window of the step's summary
            r.windows << Window{QStringLiteral("widest"), medianOf(widest.value(step.key())), 0, 0};
        // The narrowest window is the strictest, so the step's own percentage and acceptance
        // follow from it.
        r.tolerance = r.windows.first().width;
        if (r.tolerance <= 0)
            continue;
        // Variances add, not deviations: with the 2 and 7 of the example in anovaOf this is the
        // root of 9, that is 3, and a window 180 wide gives 100 * 6 * 3 / 180 = 10 percent.
        const double grr = std::sqrt(r.repeatability * r.repeatability + r.reproducibility * r.reproducibility);
        for (Window &w : r.windows)
            w.grrPercent = w.width > 0 ? 100 * 6 * grr / w.width : 0;
        r.grrPercent = r.windows.first().grrPercent;
        // One frame shows no spread between frames, so no category count is given.
        r.ndc = r.frames > 1 ? distinctCategories(r.partVariation, grr) : std::nullopt;
        r.acceptance = acceptanceOf(r.grrPercent);
        r.channels = channelFigures(readings);

        const double level = medianOf(frameMedians);
        for (auto station = deviations.cbegin(); station != deviations.cend(); ++station) {
            StationBias b;
            b.station = station.key();
            b.runs = runsOf.value(station.key());
            // This averages per-frame deviations, so each frame weighs the same however many tests
            // it had.
            b.bias = meanOf(station.value());
            b.biasPercent = level > 0 ? 100 * b.bias / level : 0;
            // A bias must pass both limits to stand out. With a repeatability of 2 over 16 runs
            // the standard error is 0.5, so it must exceed 1.5, and at a level of 200 also 2: a
            // bias of 1.8 does not.
            const double standardError = r.repeatability / std::sqrt(double(std::max(1, b.runs)));
            // With two stations the median is their mean: each would be "off" by half their
            // difference. Only a third station (or a reference) says which one is.
            b.standsOut = deviations.size() > 2 && std::abs(b.bias) > 3 * standardError && std::abs(b.bias) > 0.01 * level;
            r.biases << b;
        }
        // The biases are in order of station name, so this is the second name minus the first: -2
        // and 2 give 4.
        if (r.biases.size() == 2)
            r.stationDifference = r.biases[1].bias - r.biases[0].bias;
        results << r;
    }
    return results;
}

// Says how many groups of frames the measurement can tell apart, cut down to a whole number: a
// part spread of 6 against a grr of 3 gives 2.82, so 2.
std::optional<int> GaugeStudy::distinctCategories(double partSpread, double grr)
{
    if (!(grr > 0))
        return std::nullopt;
    // A tiny grr can make the quotient huge or infinite; the limit below keeps it within the range
    // of int.
    const double categories = 1.41 * partSpread / grr;
    if (!std::isfinite(categories) || categories > 1e6)
        return std::nullopt;
    return int(categories);
}

QJsonObject GaugeStudy::toJson(const QList<Result> &results)
{
    QJsonArray steps;
    for (const Result &r : results) {
        QJsonArray biases, windows;
        for (const StationBias &b : r.biases)
            biases.append(QJsonObject{{QStringLiteral("station"), b.station}, {QStringLiteral("runs"), b.runs},
                                      {QStringLiteral("bias"), b.bias}, {QStringLiteral("biasPercent"), b.biasPercent},
                                      {QStringLiteral("standsOut"), b.standsOut}});
        for (const Window &w : r.windows)
            windows.append(QJsonObject{{QStringLiteral("window"), w.name}, {QStringLiteral("width"), w.width},
                                       {QStringLiteral("channels"), w.channels}, {QStringLiteral("grrPercent"), w.grrPercent}});
        // Stays a JSON null when the step has no channel figures, so the key is present in every
        // step, as with ndc and stationDifference.
        QJsonValue channels;
        if (r.channels)
            channels = QJsonObject{{QStringLiteral("channels"), r.channels->channels},
                                   {QStringLiteral("medianRepeatability"), r.channels->medianRepeatability},
                                   {QStringLiteral("worstRepeatability"), r.channels->worstRepeatability},
                                   {QStringLiteral("worstLabel"), r.channels->worstLabel},
                                   {QStringLiteral("worstPercent"), r.channels->worstPercent},
                                   {QStringLiteral("acceptance"), r.channels->acceptance}};
        steps.append(QJsonObject{{QStringLiteral("step"), r.step}, {QStringLiteral("frames"), r.frames},
                                 {QStringLiteral("stations"), r.stations}, {QStringLiteral("runs"), r.runs},
                                 {QStringLiteral("tolerance"), r.tolerance}, {QStringLiteral("repeatability"), r.repeatability},
                                 {QStringLiteral("reproducibility"), r.reproducibility},
                                 {QStringLiteral("partVariation"), r.partVariation},
                                 {QStringLiteral("interactionKept"), r.interactionKept},
                                 {QStringLiteral("interactionP"), r.interactionP}, {QStringLiteral("grrPercent"), r.grrPercent},
                                 {QStringLiteral("ndc"), r.ndc ? QJsonValue(*r.ndc) : QJsonValue()},
                                 {QStringLiteral("acceptance"), r.acceptance}, {QStringLiteral("windows"), windows},
                                 {QStringLiteral("channels"), channels},
                                 {QStringLiteral("stationDifference"), r.stationDifference ? QJsonValue(*r.stationDifference) : QJsonValue()},
                                 {QStringLiteral("biases"), biases}});
    }
    return {{QStringLiteral("method"), methodName()}, {QStringLiteral("steps"), steps}};
}
