#pragma once

#include "evaluation/testresult.h"

#include <QtGlobal>

// The 1-based board on which a channel lies, by the boards' channel counts; 0 beyond all eight.
quint8 boardOfChannel(const quint8 counts[8], quint16 index);
// The 1-based position of a channel on its board; 0 beyond all eight boards.
quint16 positionOnBoard(const quint8 counts[8], quint16 index);

// A channel of a channel set, placed on the frame's boards with its paired channel: the T0 sets
// pair each channel with one further along, the T2 sets with one before it (a pair before
// channel 0 lies beyond every board), the T1 sets with itself. DELTA sets pair as their ADC set.
ChannelResult placeChannel(const FrameLayout &frame, int channelSet, int channel);
