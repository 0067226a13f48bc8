#pragma once

#include "evaluation/testresult.h"

#include <QList>
#include <QString>

#include <optional>

// What the plot of one step shows, computed from the step's result: each channel's averaged
// level and noise along the channel axis, the level window and noise limit it was held to, the
// failing channels, and where each receiver board begins.
struct StepPlot
{
    struct Channel
    {
        int index = 0;
        quint32 level = 0;
        quint32 noise = 0;
        std::optional<quint32> minimum;
        std::optional<quint32> maximum;
        std::optional<quint32> noiseMaximum;
        bool failed = false;      // its level or its noise
        bool levelFailed = false; // its level
        QString label; // "(1-018 : 1-018)"
    };
    struct BoardMark
    {
        int channel = 0;  // the first channel on the board
        QString label;    // "1", "2", ... as the board labels count them
    };

    QString title;
    std::optional<bool> pass;
    QList<Channel> channels;
    QList<BoardMark> boards;

    static StepPlot of(const StepResult &step);
    QList<int> failingChannels() const;
};

// The distribution of a step's averaged levels: bins of equal width over 0..1024, the level
// window (the lowest minimum and the highest maximum of its channels), and the counts of channels
// whose level failed its own window, which are the step's level failures.
struct LevelHistogram
{
    static constexpr int kTop = 1024;
    int binWidth = 32;
    QList<int> counts;               // kTop / binWidth bins
    QList<int> countsOutside;        // of each bin's channels, those outside their own window
    std::optional<quint32> minimum;
    std::optional<quint32> maximum;
    int outside = 0;                 // channels whose level lies outside their window

    static LevelHistogram of(const StepPlot &plot, int binWidth = 32);
};
