#pragma once

#include <QtGlobal>

// The 1-based board on which a channel lies, by the boards' channel counts; 0 beyond all eight.
quint8 boardOfChannel(const quint8 counts[8], quint16 index);
// The 1-based position of a channel on its board; 0 beyond all eight boards.
quint16 positionOnBoard(const quint8 counts[8], quint16 index);
