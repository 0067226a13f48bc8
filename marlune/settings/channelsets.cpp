/*
 * Translates between channel set indexes and their names through a single table, so the two
 * directions cannot disagree.
 */
#include "channelsets.h"

// Position is the index: T1_Y_AGC stands at 6 * 2 + 2 * 1 + 1 = 15. Reordering entries would break
// channelSetIndex.
const std::array<const char *, kChannelSetCount> kChannelNames = {
    "T0_X_ADC",     "T0_Y_ADC",     "T1_X_ADC",     "T1_Y_ADC",     "T2_X_ADC",     "T2_Y_ADC",
    "T0_X_ORG",     "T0_Y_ORG",     "T1_X_ORG",     "T1_Y_ORG",     "T2_X_ORG",     "T2_Y_ORG",
    "T0_X_AGC",     "T0_Y_AGC",     "T1_X_AGC",     "T1_Y_AGC",     "T2_X_AGC",     "T2_Y_AGC",
    "T0_X_UNT",     "T0_Y_UNT",     "T1_X_UNT",     "T1_Y_UNT",     "T2_X_UNT",     "T2_Y_UNT",
    "T0_X_REVERSE", "T0_Y_REVERSE", "T1_X_REVERSE", "T1_Y_REVERSE", "T2_X_REVERSE", "T2_Y_REVERSE",
    "T0_X_DELTA",   "T0_Y_DELTA",   "T1_X_DELTA",   "T1_Y_DELTA",   "T2_X_DELTA",   "T2_Y_DELTA",
};

QString channelName(int channelSet)
{
    if (channelSet < 0 || channelSet >= kChannelSetCount)
        return {};
    return QLatin1StringView(kChannelNames[size_t(channelSet)]);
}

int channelSetOfName(QLatin1StringView name)
{
    // The match is exact, case included, so "t0_x_adc" gives -1.
    for (int i = 0; i < kChannelSetCount; ++i) {
        if (name == QLatin1StringView(kChannelNames[size_t(i)]))
            return i;
    }
    return -1;
}
