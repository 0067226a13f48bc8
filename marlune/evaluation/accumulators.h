#pragma once

#include <QList>
#include <QtGlobal>

// What the results view keeps per channel of one axis while a step runs. Levels are raw
// bytes scaled by 4.
struct AxisAccumulators
{
    QList<quint32> levelSum;
    QList<quint16> levelMax;
    QList<quint16> levelMin;
    QList<quint16> noiseLimit;  // fixed at the 10th frame of a step
    QList<quint32> baselineSum; // the ADC step's sums, kept for the DELTA step that follows

    int size() const { return int(levelSum.size()); }

    // Sizes the arrays to the axis and clears them for a new step; the baseline stays.
    void startStep(int channels)
    {
        levelSum.fill(0, channels);
        levelMax.fill(0, channels);
        levelMin.fill(65535, channels);
        noiseLimit.fill(0, channels);
        baselineSum.resize(channels);
    }

    // Highest minus lowest level of every channel, as unsigned 32-bit numbers: a channel with no
    // frame (highest 0, lowest 65535) gives a very large value.
    QList<quint32> noise() const
    {
        QList<quint32> u(levelSum.size());
        for (int i = 0; i < size(); ++i)
            u[i] = quint32(levelMax[i]) - quint32(levelMin[i]);
        return u;
    }
};
