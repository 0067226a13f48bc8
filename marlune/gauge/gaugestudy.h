#pragma once

#include "drift/levelseries.h"
#include "results/resultstore.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <expected>
#include <optional>

// Station qualification from repeated tests of the golden frames on several stations, by the
// measurement-system-analysis ANOVA method (crossed: parts are the golden frames, appraisers
// the stations, trials their repeated tests). Per step the measurement is a run's level of the
// step (the mean of its channels); frames every station tested take part.
//   ANOVA          sums of squares for frames, stations, their interaction and the tests within;
//                  the interaction is kept when its F test gives p < 0.25, else pooled with the
//                  error
//   repeatability  sqrt(MS error) (pooled: of error and interaction)
//   reproducibility sqrt(station variance + interaction variance), each (MS - MS below) / n,
//                  0 where negative
//   %GRR           6 x sqrt(repeatability^2 + reproducibility^2) / window x 100, against each
//                  window the step's channels are held to (inner, edge, ...); the acceptance is
//                  against the narrowest: under 10 good, 10 to 30 marginal, over 30 unacceptable
//   ndc            1.41 x the frames' standard deviation from the ANOVA / GRR, whole; not
//                  defined for one frame, or a GRR of (nearly) nothing
// The step's mean hides a channel's own noise, so each channel is studied too: its
// repeatability (the pooled deviation of its repeated tests) against its own window, the
// median and the worst channel reported.
// A station's bias: the mean, over the frames it tested, of its mean minus the median of every
// station's mean of that frame; with three stations or more a station stands out when its bias
// is beyond three standard errors of its own repeatability and beyond 1 % of the level. Two
// stations give their difference only: which of them is off needs a third or a reference.
class GaugeStudy
{
public:
    struct StationBias
    {
        QString station;
        int runs = 0;
        double bias = 0;        // in levels
        double biasPercent = 0; // of the frames' median level
        bool standsOut = false;
    };
    struct Window
    {
        QString name;    // "inner", "edge", ...
        double width = 0;
        int channels = 0;
        double grrPercent = 0;
    };
    struct ChannelFigures
    {
        int channels = 0;
        double medianRepeatability = 0;
        double worstRepeatability = 0;
        QString worstLabel;      // "T1_X_ADC (1-018 : 1-018)"
        double worstPercent = 0; // 6 x its repeatability / its window x 100
        QString acceptance;      // of the worst channel
    };
    struct Result
    {
        QString step;
        int frames = 0;
        int stations = 0;
        int runs = 0;
        double tolerance = 0; // the narrowest window
        double repeatability = 0;
        double reproducibility = 0;
        double partVariation = 0; // the frames' standard deviation
        bool interactionKept = false;
        double interactionP = 1;
        double grrPercent = 0;   // against the narrowest window
        std::optional<int> ndc;  // none where it is not defined
        QString acceptance;      // "good", "marginal", "unacceptable"
        QList<Window> windows;
        std::optional<ChannelFigures> channels;
        QList<StationBias> biases;
        std::optional<double> stationDifference; // two stations: the second's mean minus the first's
    };

    // One channel's level in one golden run.
    struct ChannelReading
    {
        QString station;
        QString sid;
        QString label;  // "T1_X_ADC (1-018 : 1-018)"
        double level = 0;
        QString window; // "inner", "edge", ...
        double width = 0;
    };
    using StepChannels = QMap<QString, QList<ChannelReading>>; // per step

    static QString acceptanceOf(double grrPercent);
    // The distinct categories, 1.41 x partSpread / grr, whole; none where that is no count (a
    // gauge spread of nothing, or one so small that the ratio leaves any sensible count).
    static std::optional<int> distinctCategories(double partSpread, double grr);
    // The upper tail of the F distribution: P(F > f) with d1 and d2 degrees of freedom.
    static double fTail(double f, double d1, double d2);
    // One result per step that has at least two stations, a frame tested by each, a repeated
    // test, and a tolerance; steps without enough tests are left out.
    static QList<Result> study(const QList<LevelSeries> &goldenSeries, const StepChannels &channels = {});
    // The golden runs of the filter, each read once: their level per step and their channels.
    struct GoldenRuns
    {
        QList<LevelSeries> series;
        StepChannels channels;
    };
    // The store's reason when the database fails.
    static std::expected<GoldenRuns, QString> readGolden(ResultStore &store, const ResultStore::RunFilter &filter);
    // The study of the golden runs of the filter; the store's reason when the database fails.
    static std::expected<QList<Result>, QString> studyStored(ResultStore &store, const ResultStore::RunFilter &filter);

    // {"method": "...", "steps": [{step, frames, stations, runs, tolerance, repeatability,
    // reproducibility, partVariation, interactionKept, interactionP, grrPercent, ndc, acceptance,
    // windows: [{window, width, channels, grrPercent}], channels: {channels, medianRepeatability,
    // worstRepeatability, worstLabel, worstPercent, acceptance} or null, stationDifference or null,
    // biases: [{station, runs, bias, biasPercent, standsOut}]}]}
    static QJsonObject toJson(const QList<Result> &results);
    static QString methodName();
};
