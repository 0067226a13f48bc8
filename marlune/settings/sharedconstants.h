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

// Locale names selected by the -L language index: 0 "en_US", 1 "zh_CN".
extern const std::array<const char *, 2> kLocaleNames;

// Name of the message that asks the maker's resident service applications to close.
inline constexpr char kSelfCloseMessageName[] = "UWM_SELFCLOSE_MSG-55E116BA-3214-45a0-9894-8ACDF8002181";

// Identifier of the self-close message on this display, registered once on first use.
// 0 when there is no X11 display; then no service window can be reached either.
quint32 selfCloseMessageId();
