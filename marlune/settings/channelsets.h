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

// "T0_X_ADC" ... "T2_Y_DELTA", indexed by channel set.
extern const std::array<const char *, kChannelSetCount> kChannelNames;

// The name of a channel set; empty for an index outside 0..35.
QString channelName(int channelSet);

// The channel set of a name, or -1 for a name that is none.
int channelSetOfName(QLatin1StringView name);
