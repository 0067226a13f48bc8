#include "gaugestudy.h"

#include <QJsonArray>
#include <QMap>

#include <algorithm>
#include <cmath>

namespace {

double meanOf(const QList<double> &values)
{
    double sum = 0;
    for (double v : values)
        sum += v;
    return values.isEmpty() ? 0 : sum / double(values.size());
}

double medianOf(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double sampleVariance(const QList<double> &values)
{
    if (values.size() < 2)
        return 0;
    const double mean = meanOf(values);
    double squares = 0;
    for (double v : values)
        squares += (v - mean) * (v - mean);
    return squares / double(values.size() - 1);
}

} // namespace

QString GaugeStudy::acceptanceOf(double grrPercent)
{
    return grrPercent < 10 ? QStringLiteral("good") : grrPercent <= 30 ? QStringLiteral("marginal") : QStringLiteral("unacceptable");
}

QList<GaugeStudy::Result> GaugeStudy::study(const QList<LevelSeries> &goldenSeries)
{
    // step -> frame -> station -> the levels of its tests
    QMap<QString, QMap<QString, QMap<QString, QList<double>>>> cells;
    QMap<QString, QList<double>> windows;
    for (const LevelSeries &series : goldenSeries) {
        for (const LevelPoint &p : series.points) {
            cells[series.step][p.sid][series.station] << p.level;
            windows[series.step] << p.window;
        }
    }

    QList<Result> results;
    for (auto step = cells.cbegin(); step != cells.cend(); ++step) {
        Result r;
        r.step = step.key();
        r.tolerance = medianOf(windows.value(step.key()));
        double within = 0;
        int degrees = 0;
        QMap<QString, QList<double>> deviations; // station -> its cell mean minus the frame's median
        QMap<QString, int> runsOf;
        QList<double> frameMedians;
        for (auto frame = step->cbegin(); frame != step->cend(); ++frame) {
            QList<double> stationMeans;
            for (auto station = frame->cbegin(); station != frame->cend(); ++station) {
                const QList<double> &levels = station.value();
                const double mean = meanOf(levels);
                stationMeans << mean;
                for (double v : levels)
                    within += (v - mean) * (v - mean);
                degrees += int(levels.size()) - 1;
                runsOf[station.key()] += int(levels.size());
                r.runs += int(levels.size());
            }
            const double median = medianOf(stationMeans);
            frameMedians << median;
            for (auto station = frame->cbegin(); station != frame->cend(); ++station)
                deviations[station.key()] << meanOf(station.value()) - median;
        }
        r.frames = int(step->size());
        r.stations = int(deviations.size());
        if (r.stations < 2 || degrees < 1 || r.tolerance <= 0)
            continue;
        r.repeatability = std::sqrt(within / degrees);
        const double level = medianOf(frameMedians);
        QList<double> biases;
        for (auto station = deviations.cbegin(); station != deviations.cend(); ++station) {
            StationBias b;
            b.station = station.key();
            b.runs = runsOf.value(station.key());
            b.bias = meanOf(station.value());
            b.biasPercent = level > 0 ? 100 * b.bias / level : 0;
            const double standardError = r.repeatability / std::sqrt(double(std::max(1, b.runs)));
            b.standsOut = std::abs(b.bias) > 3 * standardError && std::abs(b.bias) > 0.01 * level;
            biases << b.bias;
            r.biases << b;
        }
        const double meanRuns = double(r.runs) / r.stations;
        r.reproducibility = std::sqrt(std::max(0.0, sampleVariance(biases) - r.repeatability * r.repeatability / meanRuns));
        const double grr = std::sqrt(r.repeatability * r.repeatability + r.reproducibility * r.reproducibility);
        r.grrPercent = 100 * 6 * grr / r.tolerance;
        r.ndc = distinctCategories(std::sqrt(sampleVariance(frameMedians)), grr);
        r.acceptance = acceptanceOf(r.grrPercent);
        results << r;
    }
    return results;
}

std::optional<int> GaugeStudy::distinctCategories(double partSpread, double grr)
{
    if (!(grr > 0))
        return std::nullopt;
    const double categories = 1.41 * partSpread / grr;
    if (!std::isfinite(categories) || categories > 1e6)
        return std::nullopt;
    return int(categories);
}

QJsonObject GaugeStudy::toJson(const QList<Result> &results)
{
    QJsonArray steps;
    for (const Result &r : results) {
        QJsonArray biases;
        for (const StationBias &b : r.biases)
            biases.append(QJsonObject{{QStringLiteral("station"), b.station}, {QStringLiteral("runs"), b.runs},
                                      {QStringLiteral("bias"), b.bias}, {QStringLiteral("biasPercent"), b.biasPercent},
                                      {QStringLiteral("standsOut"), b.standsOut}});
        steps.append(QJsonObject{{QStringLiteral("step"), r.step}, {QStringLiteral("frames"), r.frames},
                                 {QStringLiteral("stations"), r.stations}, {QStringLiteral("runs"), r.runs},
                                 {QStringLiteral("tolerance"), r.tolerance}, {QStringLiteral("repeatability"), r.repeatability},
                                 {QStringLiteral("reproducibility"), r.reproducibility}, {QStringLiteral("grrPercent"), r.grrPercent},
                                 {QStringLiteral("ndc"), r.ndc ? QJsonValue(*r.ndc) : QJsonValue()},
                                 {QStringLiteral("acceptance"), r.acceptance},
                                 {QStringLiteral("biases"), biases}});
    }
    return {{QStringLiteral("steps"), steps}};
}
