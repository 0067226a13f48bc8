#pragma once

#include <QString>

#include <array>

// Channel sets: index = 6 x level kind + 2 x transmitter group + axis.
enum LevelKind : int { KindADC = 0, KindORG, KindAGC, KindUNT, KindREVERSE, KindDELTA };
enum Axis : int { AxisX = 0, AxisY = 1 };
constexpr int kChannelSetCount = 36;

constexpr int channelSetIndex(int levelKind, int group, int axis)
{
    return 6 * levelKind + 2 * group + axis;
}

// A level set's noise is checked and named under its UNT set: T1_X_ADC's noise is T1_X_UNT.
constexpr int noiseSetOf(int levelSet)
{
    return levelSet + channelSetIndex(KindUNT, 0, AxisX);
}

// A DELTA set (T0_X_DELTA ... T2_Y_DELTA) holds the difference of two reads of an ADC set's
// channels: the channels, boards and labels of that ADC set.
constexpr bool isDeltaSet(int channelSet)
{
    return channelSet >= channelSetIndex(KindDELTA, 0, AxisX) && channelSet < kChannelSetCount;
}

// The ADC set whose channels a set reads: a DELTA set's, else the set itself.
constexpr int adcSetOf(int channelSet)
{
    return isDeltaSet(channelSet) ? channelSet - channelSetIndex(KindDELTA, 0, AxisX) : channelSet;
}

static_assert(noiseSetOf(channelSetIndex(KindADC, 1, AxisX)) == channelSetIndex(KindUNT, 1, AxisX));
static_assert(adcSetOf(channelSetIndex(KindDELTA, 2, AxisY)) == channelSetIndex(KindADC, 2, AxisY));

// "T0_X_ADC" ... "T2_Y_DELTA", indexed by channel set.
extern const std::array<const char *, kChannelSetCount> kChannelNames;

// The name of a channel set; empty for an index outside 0..35.
QString channelName(int channelSet);

// The channel set of a name, or -1 for a name that is none.
int channelSetOfName(QLatin1StringView name);
