#include "boardlabels.h"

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
