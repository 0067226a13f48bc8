/*
 * Adds a run's channel levels to whole-number sums and reads mean and deviation back from them.
 * The sums hold offsets from a window's minimum, so mean() needs that same minimum. The deviation
 * does not depend on it.
 */
#include "channelsums.h"

#include <algorithm>
#include <cmath>

namespace {
__extension__ typedef __int128 Wide;
}

double LevelSums::mean(quint32 minimum) const
{
    return runs > 0 ? double(minimum + static_cast<long double>(sum) / runs) : 0.0;
}

double LevelSums::deviation() const
{
    if (runs < 2)
        return 0.0;
    // n * sum of squares - sum^2 is n^2 times the population variance: exact in 128 bits.
    const Wide spread = static_cast<Wide>(runs) * squares - static_cast<Wide>(sum) * sum;
    // Levels 10, 12 and 14 over a minimum of 10 give sum 6, squares 20, spread 24 and variance 24
    // / 6 = 4.
    const long double variance = static_cast<long double>(spread) / (static_cast<long double>(runs) * (runs - 1));
    return double(std::sqrt(std::max(0.0L, variance)));
}

void addChannelSums(ChannelSumsMap &map, const TestResult &result)
{
    ++map[kRunCounter].sums.runs;
    for (const StepResult &step : result.steps) {
        for (const ChannelResult &c : step.channels) {
            if (!c.minimum || !c.maximum)
                continue;
            ChannelSums &sums = map[ChannelWindow{step.title, step.channelSet, c.index, *c.minimum, *c.maximum}];
            if (sums.sums.runs == 0)
                sums.boardLabel = c.label();
            sums.sums.add(c.level, *c.minimum);
        }
    }
}
