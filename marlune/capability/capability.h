#pragma once

#include "results/resultstore.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// How close each channel of a model runs to its limits: per model, step and channel, over the
// stored runs of a range, the mean and standard deviation of its level and its Cpk against the
// window it was held to (the stored window, so edge, inner and angle channels each against their
// own). A channel held to different windows in the range (the limits changed) gives one row per
// window. Runs without a verdict are left out.
class Capability
{
public:
    // Cpk < 1.0, 1.0 to 1.33, >= 1.33; none ("n/a") where there is no Cpk (one run, no spread):
    // a figure that cannot be computed is not a bad one.
    enum class Band { Red, Amber, Green, None };

    struct Row
    {
        QString station;      // empty unless split by station
        QString model;
        QString step;         // the step's title: "T1_X_ADC_REVERSE" for a reverse step
        QString channelSet;   // "T1_X_ADC"
        int channel = 0;      // index from 0
        QString boardLabel;   // "(1-018 : 1-018)"
        quint32 minimum = 0;  // the window
        quint32 maximum = 0;
        int runs = 0;
        double mean = 0;
        double deviation = 0; // sample standard deviation (n - 1); 0 for one run
        std::optional<double> cpk; // none for fewer than two runs or no spread
        Band band = Band::Red;
    };

    static Band bandOf(std::optional<double> cpk);
    static QString bandName(Band band);

    // {"runs": N, "channels": [{model, step, channelSet, channel, boardLabel, minimum, maximum, runs, mean,
    // deviation, cpk (null without one), band, station (when split)}]}
    static QJsonObject toJson(const QList<Row> &rows, int runs);

    explicit Capability(ResultStore &store) : m_store(store) {}

    // A model's channels over whole line days, not split by station: read from the sums kept
    // per model and day, and the runs not yet folded into them. Any other question reads the
    // steps of every run of its range.
    static bool answeredBySummaries(const ResultStore::RunFilter &filter, bool byStation, const LineDay &line = {});

    // Worst first (lowest Cpk; rows without one last), at most `worst` rows when it is above 0.
    std::optional<QList<Row>> compute(const ResultStore::RunFilter &filter, bool byStation, int worst = 0);
    QString error() const { return m_error; }
    // The runs the last answer counted.
    int runsRead() const { return m_runsRead; }

private:
    ResultStore &m_store;
    QString m_error;
    int m_runsRead = 0;
};
