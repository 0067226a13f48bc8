#pragma once

#include "evaluation/accumulators.h"
#include "evaluation/channelchecks.h"
#include "evaluation/stepplan.h"
#include "evaluation/testresult.h"

#include <array>

class EvaluationOutput;

// Drives a test frame by frame: accumulates every raw frame per channel, moves the progress
// bars, ends a step after twenty frames of its channel set (one for an AGC set), runs the
// step's checks, switches the reverse values around the reverse steps, and after the last
// step stops the test and reports the verdict. Needs nothing but the frames, the frame's
// layout and limits, and an output; what it found is one TestResult.
class TestSequencer
{
public:
    explicit TestSequencer(EvaluationOutput *output);

    // Starts a test of this frame with these limits: resets the pass flags and the result,
    // chooses the plan from the frame's PVN and asks for the first step's channel set. The
    // frame's reverse values are on as a test starts.
    void prepare(const TestSetup &setup);
    // The frame and limits as they stand when the worker starts; the sequence goes on.
    void updateSetup(const TestSetup &setup);
    // One raw frame. False when there are no bytes; the worker is then not released.
    bool onFrame(const uchar *bytes, ushort kind, ushort count);
    // The test ends before its last step (stopped, or the frame removed).
    void endEarly(TestEnding how);

    const StepPlan &plan() const { return m_plan; }
    const TestSetup &setup() const { return m_setup; }
    const TestResult &result() const { return m_result; }
    int frameCount() const { return m_frameCount; }
    int stepIndex() const { return m_stepIndex; }
    // The channel set the current step reads; -1 once the test is finished.
    int expectedChannelSet() const;
    bool finished() const { return m_finished; }
    bool reverseValuesOn() const { return m_reverseValuesOn; }
    const AxisAccumulators &axis(int axis) const { return m_axes[size_t(axis)]; }
    ChannelChecks &checks() { return m_checks; }

    // The step in progress judged as if it ended now, on the average of the frames it has
    // taken so far: what a live picture of the step shows. Records nothing and changes
    // nothing. None before the step's first frame and once the test is finished.
    std::optional<StepResult> stepSoFar() const;

private:
    void startStep(int kind);
    void accumulate(const uchar *bytes, int kind, int count);
    void updateRowProgress(int kind, int c);
    void fixNoiseLimits(int kind, int count);
    void endStep(int kind);
    void advance();
    void switchReverseValues(bool on);
    // One of the last two steps of a plan that reads them with the reverse values off.
    bool isReverseStep(int step) const;

    EvaluationOutput *m_output;
    TestSetup m_setup;
    TestResult m_result;
    ChannelChecks m_checks;
    StepPlan m_plan;
    int m_frameCount = 0;
    int m_stepIndex = 0;
    bool m_finished = false;
    bool m_reverseValuesOn = true;
    std::array<AxisAccumulators, 2> m_axes;
};
