#pragma once
// Whole tests made without a frame, for tests, benchmarks and fuzzers: the setup of a 0x4322
// frame (plan 1) with its checks over the whole of both axes, and a test run through the real
// sequencer with frames shaped by the caller.

#include "evaluation/evaluationoutput.h"
#include "evaluation/testsequencer.h"

#include <QByteArray>

#include <functional>

inline TestSetup planOneSetup(int xChannels, int yChannels, qint8 edges = 2)
{
    TestSetup setup;
    setup.frame = {0x4322, false, xChannels, yChannels, 0, 0, {}, {}};
    setup.frame.xBoards.fill(64);
    setup.frame.yBoards.fill(64);
    setup.limits.thresholds = {900, 400, 320, 900, 400, 40, 10, 1024, 0, 0};
    setup.limits.maxAgc = 800;
    for (int block = 0; block < 6; ++block)
        setup.limits.tValues[size_t(block * 12 + 3)] = (block % 2 ? yChannels : xChannels) - 1;
    setup.limits.edgeADC = {edges, edges, edges, edges, 20};
    return setup;
}

// Runs a whole test: every frame has the channel set the sequencer asks for, its bytes set by
// `shape` (given the channel set, the frame's number and the bytes, all zero).
inline TestResult wholeTest(const TestSetup &setup, const std::function<void(int, int, QByteArray &)> &shape)
{
    EvaluationOutput quiet;
    TestSequencer sequencer(&quiet);
    sequencer.prepare(setup);
    for (int number = 0; !sequencer.finished(); ++number) {
        const int kind = sequencer.expectedChannelSet();
        QByteArray frame(setup.frame.channels(kind % 2), char(0));
        shape(kind, number, frame);
        sequencer.onFrame(reinterpret_cast<const uchar *>(frame.constData()), ushort(kind), ushort(frame.size()));
    }
    return sequencer.result();
}
