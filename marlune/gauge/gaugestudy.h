#pragma once

#include "drift/levelseries.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// Station qualification from repeated tests of the golden frames on several stations: per step,
// how much of the tolerance (the width of the window its channels are held to) the measuring
// itself takes. The measurement is a run's level summary of the step; parts are the golden
// frames, appraisers the stations, trials their repeated tests.
//   repeatability  the pooled standard deviation of a station's repeated tests of one frame
//   reproducibility the spread of the stations' biases beyond what repeatability explains
//   %GRR           6 x sqrt(repeatability^2 + reproducibility^2) / tolerance x 100:
//                  under 10 good, 10 to 30 marginal, over 30 unacceptable
//   ndc            1.41 x the golden frames' own spread / GRR, whole
// A station's bias: the mean, over the frames it tested, of its mean minus the median of every
// station's mean of that frame; a station stands out when its bias is beyond three standard
// errors of its own repeatability and beyond 1 % of the level.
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
    struct Result
    {
        QString step;
        int frames = 0;
        int stations = 0;
        int runs = 0;
        double tolerance = 0;
        double repeatability = 0;
        double reproducibility = 0;
        double grrPercent = 0;
        std::optional<int> ndc; // none when the measurement spread is (nearly) nothing
        QString acceptance; // "good", "marginal", "unacceptable"
        QList<StationBias> biases;
    };

    static QString acceptanceOf(double grrPercent);
    // The distinct categories, 1.41 x partSpread / grr, whole; none where that is no count (a
    // gauge spread of nothing, or one so small that the ratio leaves any sensible count).
    static std::optional<int> distinctCategories(double partSpread, double grr);
    // One result per step that has at least two stations, one golden frame tested twice on a
    // station, and a tolerance; steps without enough tests are left out.
    static QList<Result> study(const QList<LevelSeries> &goldenSeries);

    // {"steps": [{step, frames, stations, runs, tolerance, repeatability, reproducibility,
    // grrPercent, ndc, acceptance, biases: [{station, runs, bias, biasPercent, standsOut}]}]}
    static QJsonObject toJson(const QList<Result> &results);
};
