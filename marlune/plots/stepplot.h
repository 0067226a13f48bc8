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
        bool levelFailed = false;
        bool noiseFailed = false;
        quint8 board = 0;         // where it sits, and its paired channel, as the board labels count
        quint16 position = 0;
        quint8 pairBoard = 0;
        quint16 pairPosition = 0;

        bool failed() const { return levelFailed || noiseFailed; }
        QString label() const { return ChannelResult::boardLabel(board, position, pairBoard, pairPosition); } // "(1-018 : 1-018)"
    };
    struct BoardMark
    {
        int channel = 0;  // the first channel on the board
        QString label;    // "1", "2", ... as the board labels count them
    };

    QString title;
    std::optional<bool> pass; // none while the step is in progress, or not judged on its own
    QString progress;         // "frame 7 of 20" while the step is in progress
    QList<Channel> channels;
    QList<BoardMark> boards;

    static StepPlot of(const StepResult &step);
    QList<int> failingChannels() const;
    // "T1_X_ADC -- NG", as the step's list and its picture name it.
    static QString titleWithVerdict(const QString &title, std::optional<bool> pass);
    QString titleWithVerdict() const { return titleWithVerdict(title, pass); }
};

// The distribution of one value of a step's channels (their averaged levels, or their noise):
// bins of equal width from 0 to `top` (values beyond it in the last bin), the limits (the lowest
// minimum and the highest maximum the channels were held to), and of each bin the channels that
// failed that check, which are the step's NG lines of it.
struct ValueHistogram
{
    int top = 1024;
    int binWidth = 32;
    QList<int> counts;
    QList<int> countsOutside;
    std::optional<quint32> minimum;
    std::optional<quint32> maximum;
    int outside = 0;

    static ValueHistogram levels(const StepPlot &plot, int binWidth = 32);
    static ValueHistogram noise(const StepPlot &plot, int binWidth = 4, int top = 256);

    void add(quint32 value, bool failed);
};

// What the histogram picture of a step shows: its levels and its noise.
struct StepHistograms
{
    QString title;
    ValueHistogram levels;
    ValueHistogram noise;

    static StepHistograms of(const StepPlot &plot);
    int outside() const { return levels.outside + noise.outside; }
};
