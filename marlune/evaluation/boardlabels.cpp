/*
 * Places channels on up to eight boards by a running total of the boards' channel counts, and
 * finds a paired channel by shifting the index before the same lookup.
 */
#include "boardlabels.h"

#include "settings/channelsets.h"

quint8 boardOfChannel(const quint8 counts[8], quint16 index)
{
    quint16 total = 0;
    for (int board = 0; board < 8; ++board) {
        total = quint16(total + counts[board]);
        if (total > index)
            return quint8(board + 1);
    }
    return 0;
}

// With counts 10, 10 and index 10, the total first exceeds the index on the second board: 10 - 10
// + 1 gives position 1.
quint16 positionOnBoard(const quint8 counts[8], quint16 index)
{
    quint16 total = 0;
    for (int board = 0; board < 8; ++board) {
        const quint16 before = total;
        total = quint16(total + counts[board]);
        if (total > index)
            return quint16(index - before + 1);
    }
    return 0;
}

ChannelResult placeChannel(const FrameLayout &f, int channelSet, int channel)
{
    const int kind = adcSetOf(channelSet);
    const int axis = kind & 1;
    const quint8 *counts = f.boards(axis).data();
    int offset = 0;
    if (axis == 0)
        offset = f.family5 ? 4 * f.xInterval : f.yChannels / 4;
    else
        offset = f.family5 ? 4 * f.yInterval : f.xChannels / 6;
    const int group = (kind % 6) / 2;
    // A pair before channel 0 wraps: channel 3 with offset 8 becomes 65531, beyond the largest
    // possible total of 8 * 255, so its board and position are 0.
    const quint16 pair = quint16(group == 0 ? channel + offset : group == 2 ? channel - offset : channel);
    ChannelResult c;
    c.index = quint16(channel);
    c.board = boardOfChannel(counts, c.index);
    c.position = positionOnBoard(counts, c.index);
    c.pairBoard = boardOfChannel(counts, pair);
    c.pairPosition = positionOnBoard(counts, pair);
    return c;
}
