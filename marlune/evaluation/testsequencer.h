#pragma once

#include "evaluation/accumulators.h"
#include "evaluation/channelchecks.h"
#include "evaluation/stepplan.h"

#include <array>

struct AppContext;
class EvaluationHost;

// Drives a test frame by frame: accumulates every raw frame per channel, moves the progress
// bars, ends a step after twenty frames of its channel set (one for an AGC set), runs the
// step's checks, switches the reverse values around the reverse steps, and after the last
// step stops the test and reports the verdict.
class TestSequencer
{
public:
    TestSequencer(AppContext *context, EvaluationHost *host);

    // Resets the pass flags and the sequence, chooses the plan from the frame's PVN and
    // requests the first step's channel set.
    void prepare();
    // One raw frame. False when it was not taken (no bytes, or no test running); the
    // worker is then not released.
    bool onFrame(const uchar *bytes, ushort kind, ushort count);
    // Clears the accumulators and makes the worker read `kind` next.
    void startStep(int kind);

    const StepPlan &plan() const { return m_plan; }
    int frameCount() const { return m_frameCount; }
    int stepIndex() const { return m_stepIndex; }
    bool finished() const { return m_finished; }
    const AxisAccumulators &axis(int axis) const { return m_axes[size_t(axis)]; }
    ChannelChecks &checks() { return m_checks; }

private:
    void accumulate(const uchar *bytes, int kind, int count);
    void updateRowProgress(int kind, int c);
    void fixNoiseLimits(int kind, int count);
    void endStep(int kind);
    void advance();

    AppContext *m_context;
    EvaluationHost *m_host;
    ChannelChecks m_checks;
    StepPlan m_plan;
    int m_frameCount = 0;
    int m_stepIndex = 0;
    bool m_finished = false;
    std::array<AxisAccumulators, 2> m_axes;
};
