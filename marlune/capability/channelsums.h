#pragma once

#include "evaluation/testresult.h"

#include <QHash>
#include <QString>

// A channel's level over many runs as whole numbers: how many runs, and the sums of its level
// above the window's minimum and of that squared. Sums of days add up exactly, in any order,
// and give the mean and the sample deviation without rounding on the way.
struct LevelSums
{
    qint64 runs = 0;
    qint64 sum = 0;     // of (level - minimum)
    qint64 squares = 0; // of (level - minimum)^2; levels are at most 16 bits wide

    void add(quint32 level, quint32 minimum)
    {
        const qint64 d = qint64(level) - qint64(minimum);
        ++runs;
        sum += d;
        squares += d * d;
    }
    double mean(quint32 minimum) const;
    // The sample standard deviation (n - 1); 0 for fewer than two runs.
    double deviation() const;
};

// A channel of one step as held to one window. The step's title keeps a reverse step apart from
// the ADC step of its channel set, whose windows may be the same.
struct ChannelWindow
{
    QString step; // "T1_X_ADC", "T1_X_ADC_REVERSE", ...
    int channelSet = 0;
    int channel = 0;
    quint32 minimum = 0;
    quint32 maximum = 0;

    friend bool operator==(const ChannelWindow &, const ChannelWindow &) = default;
    friend size_t qHash(const ChannelWindow &w, size_t seed = 0)
    {
        return qHashMulti(seed, w.step, w.channelSet, w.channel, w.minimum, w.maximum);
    }
};

struct ChannelSums
{
    QString boardLabel;
    LevelSums sums;
};
using ChannelSumsMap = QHash<ChannelWindow, ChannelSums>;

// Where the runs themselves are counted.
inline const ChannelWindow kRunCounter{QString(), -1, 0, 0, 0};

// Adds every channel of the run that was held to a window, and counts the run.
void addChannelSums(ChannelSumsMap &map, const TestResult &result);
