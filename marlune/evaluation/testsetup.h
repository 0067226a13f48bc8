#pragma once

#include "settings/testsettings.h"

#include <QtGlobal>

#include <array>
#include <optional>

// The ten working limits that the channel checks apply, in the order of their log lines.
struct ActiveThresholds
{
    quint16 uMaxADCValue = 0;
    quint16 uMinADCValue = 0;
    quint16 uMinEdgeADCValue = 0;
    quint16 uMaxAngleADCValue = 0;
    quint16 uMinAngleADCValue = 0;
    quint16 uMaxUNTValue = 0;
    quint16 uAGCDeltaValue = 0;
    quint16 uMaxReverseValue = 0;
    quint16 uMinReverseValue = 0;
    quint16 uNextStep = 0;

    friend bool operator==(const ActiveThresholds &, const ActiveThresholds &) = default;
};
static_assert(sizeof(ActiveThresholds) == 20);

// T-values: six blocks of twelve, block b for channel sets T0 X, T0 Y, T1 X, T1 Y, T2 X, T2 Y.
// In each block, value 2 is the first and value 3 the last channel index the checks cover.
constexpr int kTValueBlocks = 6;
constexpr int kTValuesPerBlock = 12;
constexpr int kTValueCount = kTValueBlocks * kTValuesPerBlock;
constexpr int kEdgeValueCount = 5;
constexpr int kBoardsPerAxis = 8;

// The frame as the checks see it: its product version, its channels and its boards.
struct FrameLayout
{
    quint16 pvn = 0;
    bool family5 = false;
    int xChannels = 0;
    int yChannels = 0;
    int xInterval = 0; // family 5: the pair distance of the T0 and T2 sets, in fours
    int yInterval = 0;
    std::array<quint8, kBoardsPerAxis> xBoards{}; // channels on each receiver board, in order
    std::array<quint8, kBoardsPerAxis> yBoards{};

    int channels(int axis) const { return axis ? yChannels : xChannels; }
    const std::array<quint8, kBoardsPerAxis> &boards(int axis) const { return axis ? yBoards : xBoards; }

    friend bool operator==(const FrameLayout &, const FrameLayout &) = default;
};

// Everything a check holds a channel against.
struct TestLimits
{
    ActiveThresholds thresholds;
    std::array<qint32, kTValueCount> tValues{};
    std::array<qint8, kEdgeValueCount> edgeADC{}; // edge channels at the start and end of X, then Y
    quint16 minAgc = 0;
    quint16 maxAgc = 0;
    bool groupChecks = true; // off: only the reverse steps are judged

    qint32 tValue(int block, int value) const { return tValues[size_t(block * kTValuesPerBlock + value)]; }

    friend bool operator==(const TestLimits &, const TestLimits &) = default;
};

struct TestSetup
{
    FrameLayout frame;
    TestLimits limits;

    friend bool operator==(const TestSetup &, const TestSetup &) = default;
};

// Frames whose own T-values set the level, angle, edge and noise limits; every other frame
// takes them from its settings.
bool limitsComeFromTValues(quint16 pvn);

// Puts the settings' limits in force as the test derives them for a frame of this PVN: the
// level and noise limits only where the frame's T-values do not set them, the AGC window, the
// reverse limits, the AGC delta and the next-step switch always.
void applySettings(TestLimits &limits, const TestSettings &settings, quint16 pvn);

// Whether the channel checks judge the ADC and AGC steps of a frame; no value for firmware
// that cannot be tested.
std::optional<bool> groupChecksFor(quint16 pvn, bool family5);
