/*
 * Runs a test as a state machine fed by raw frames. Each frame with bytes is added to the sums of
 * its axis and counted; the frame that completes a step makes endStep() check the sums and then
 * either ask for the next channel set or finish and report. The sums, the step index and the frame
 * count are shared by these methods, so a step's check must run before advance() restarts them.
 * prepare() must come before the first frame, as it sets the plan and the limits.
 */
#include "testsequencer.h"

#include "evaluation/boardlabels.h"
#include "evaluation/evaluationoutput.h"
#include "settings/channelsets.h"

namespace {

// A DELTA step's noise limit of a channel: the largest whole number strictly below 0.3 of its
// average level over the step's first ten frames, kept within 20..80.
quint16 noiseLimitOf(quint32 average)
{
    // Unsigned arithmetic: an average of 0 is kept apart because 3 * 0 - 1 would wrap. The -1
    // makes the limit strictly lower: an average of 100 gives 299 / 10 = 29, not 30; 60 gives 17,
    // raised to 20.
    const quint32 raw = average == 0 ? 0 : (3 * average - 1) / 10;
    return quint16(raw > 80 ? 80 : raw <= 19 ? 20 : raw);
}

} // namespace

// m_checks is built from m_setup and m_result, so both must stay declared before it in the class.
TestSequencer::TestSequencer(EvaluationOutput *output)
    : m_output(output)
    , m_checks(m_setup, m_result, output)
{
}

void TestSequencer::prepare(const TestSetup &setup)
{
    m_setup = setup;
    m_checks.resetFlags();
    m_frameCount = 0;
    m_stepIndex = 0;
    m_finished = false;
    m_reverseValuesOn = true;
    m_plan = StepPlan::forDevice(setup.frame.pvn, setup.frame.family5);
    // A fresh result also sets the ending back to Running; endEarly() would otherwise ignore how
    // the new test ends.
    m_result = TestResult{};
    m_result.plan = m_plan;
    m_result.setup = setup;
    startStep(m_plan.kinds.first());
}

void TestSequencer::updateSetup(const TestSetup &setup)
{
    // The plan and the step stay as they are, even if the PVN differs now.
    m_setup = setup;
    m_result.setup = setup;
}

void TestSequencer::endEarly(TestEnding how)
{
    if (m_result.ending == TestEnding::Running)
        m_result.ending = how;
}

int TestSequencer::expectedChannelSet() const
{
    return m_finished || m_stepIndex >= m_plan.stepCount() ? -1 : m_plan.kinds[m_stepIndex];
}

void TestSequencer::startStep(int kind)
{
    const FrameLayout &f = m_setup.frame;
    // Both axes start anew, though the step reads one: even channel sets are X, odd ones Y.
    m_axes[0].startStep(f.xChannels);
    m_axes[1].startStep(f.yChannels);
    m_output->readChannelSet(kind, f.channels(kind % 2));
}

void TestSequencer::switchReverseValues(bool on)
{
    m_reverseValuesOn = on;
    m_output->switchReverseValues(on);
}

bool TestSequencer::onFrame(const uchar *bytes, ushort kind, ushort count)
{
    if (!bytes)
        return false;
    m_output->rawFrame(kind, bytes, count);
    accumulate(bytes, kind, count);

    const int c = m_frameCount;
    if (c > 0)
        updateRowProgress(kind, c);
    // c counts the frames before this one, so the last frame of a twenty-frame step gives 19: at
    // step index 2 that is 19 + 40 = 59.
    m_output->setOverallProgress(c + 20 * m_stepIndex);
    m_frameCount = c + 1;
    if (m_frameCount == 10)
        fixNoiseLimits(kind, count);

    int stepLength = 20;
    if (isAgcKind(kind)) {
        // AGC sets 12 to 17 show as 1 to 6.
        m_output->setAgcProgress(kind - 11);
        stepLength = 1;
    }
    // A step ends only on a frame of its own channel set, and a finished test ends no more.
    if (m_frameCount >= stepLength && !m_finished && m_stepIndex < m_plan.stepCount()
        && kind == m_plan.kinds[m_stepIndex])
        endStep(kind);
    return true;
}

void TestSequencer::accumulate(const uchar *bytes, int kind, int count)
{
    AxisAccumulators &a = m_axes[size_t(kind & 1)];
    // Bytes beyond the channels of the axis have nowhere to go.
    const int n = std::min(count, a.size());
    for (int i = 0; i < n; ++i) {
        // Eight-bit readings become levels of 0 to 1020 in steps of 4.
        const quint16 level = quint16(bytes[i] * 4);
        a.levelSum[i] += level;
        a.levelMax[i] = std::max(a.levelMax[i], level);
        a.levelMin[i] = std::min(a.levelMin[i], level);
    }
}

void TestSequencer::updateRowProgress(int kind, int c)
{
    const bool adcKind = kind >= 0 && kind <= 5;
    if (isReverseFamily(m_setup.frame.pvn)) {
        if (m_stepIndex < m_plan.stepCount() - 2) {
            if (adcKind)
                m_output->setRowProgress(rowOfAdcKind(kind), c);
        } else if (kind == 2) {
            m_output->setRowProgress(ResultRow::T1XReverse, c);
        } else if (kind == 3) {
            m_output->setRowProgress(ResultRow::T1YReverse, c);
        }
    } else if (!m_setup.frame.family5) {
        if (adcKind)
            m_output->setRowProgress(rowOfAdcKind(kind), c);
    } else if (m_stepIndex % 2 == 0) {
        if (adcKind)
            m_output->setRowProgress(rowOfAdcKind(kind), c / 2);
    } else if (isDeltaSet(kind)) {
        // Two steps share one row of 0 to 19: at c = 19 the ADC step has reached 9 and the DELTA
        // step 19.
        m_output->setRowProgress(rowOfAdcKind(adcSetOf(kind)), c / 2 + 10);
    }
}

void TestSequencer::fixNoiseLimits(int kind, int count)
{
    AxisAccumulators &a = m_axes[size_t(kind & 1)];
    const int n = std::min(count, a.size());
    for (int i = 0; i < n; ++i) {
        a.noiseLimit[i] = noiseLimitOf(a.levelSum[i] / 10);
    }
}

void TestSequencer::advance()
{
    ++m_stepIndex;
    if (m_stepIndex < m_plan.stepCount())
        startStep(m_plan.kinds[m_stepIndex]);
    m_frameCount = 0;
}

void TestSequencer::endStep(int kind)
{
    const int step = m_stepIndex;
    const int last = m_plan.stepCount() - 1;
    const AxisAccumulators &axis = m_axes[size_t(kind & 1)];
    const auto finish = [this] {
        // Set before any pause that follows, so a stop during the pause finds the test already
        // finished and endEarly() keeps that ending.
        m_finished = true;
        m_result.ending = TestEnding::Finished;
        m_output->testFinished();
    };

    switch (m_plan.number) {
    case 1:
        m_checks.checkLevels(kind, axis, m_frameCount, isReverseStep(step), m_reverseValuesOn);
        if (step <= 10) {
            advance();
        } else if (step < last) { // steps 11 and 12: the next step reads with Ton off
            advance();
            switchReverseValues(false);
            m_output->wait(500);
        } else {
            finish();
            switchReverseValues(true);
            m_output->wait(500);
            m_checks.reportVerdict();
        }
        break;
    case 3:
        m_checks.checkLevels(kind, axis, m_frameCount, isReverseStep(step), m_reverseValuesOn);
        if (step == 0) {
            advance();
        } else if (step < last) {
            advance();
            m_output->wait(500);
            switchReverseValues(false);
        } else {
            finish();
            m_output->wait(500);
            switchReverseValues(true);
            m_checks.reportVerdict();
        }
        break;
    case 5:
        if (step % 2 == 0) { // an ADC step: its sums are the baseline of the DELTA step
            // Copied before advance(), whose startStep() prepares the accumulators for the DELTA
            // step.
            m_axes[0].baselineSum = m_axes[0].levelSum;
            m_axes[1].baselineSum = m_axes[1].levelSum;
            advance();
        } else if (step < last) {
            m_checks.checkDelta(kind, axis, m_frameCount);
            advance();
            // From the second pair on, the steps read with the reverse values off; the last step
            // puts them back on.
            switchReverseValues(false);
            m_output->wait(500);
            m_axes[0].baselineSum.fill(0);
            m_axes[1].baselineSum.fill(0);
        } else {
            m_checks.checkDelta(kind, axis, m_frameCount);
            finish();
            switchReverseValues(true);
            m_output->wait(500);
            m_checks.reportVerdict();
            m_axes[0].baselineSum.fill(0);
            m_axes[1].baselineSum.fill(0);
        }
        break;
    default: // plans 2, 4 and 6
        m_checks.checkLevels(kind, axis, m_frameCount, isReverseStep(step), m_reverseValuesOn);
        if (step == last) {
            finish();
            m_checks.reportVerdict();
        } else {
            advance();
        }
        break;
    }
}

bool TestSequencer::isReverseStep(int step) const
{
    return (m_plan.number == 1 || m_plan.number == 3) && step >= m_plan.stepCount() - 2;
}

std::optional<StepResult> TestSequencer::stepSoFar() const
{
    const int kind = expectedChannelSet();
    if (kind < 0 || m_frameCount == 0)
        return std::nullopt;
    const int frames = m_frameCount;
    // The checks divide a step's sums by its twenty frames: scale the sums so far to twenty.
    AxisAccumulators axis = m_axes[size_t(kind & 1)];
    // An AGC step is one frame long and keeps its sum. Elsewhere, seven frames of level 400 sum to
    // 2800; 2800 * 20 / 7 = 8000, and the division by twenty gives 400 again. The product is taken
    // in 64 bits so that it cannot overflow.
    if (!isAgcKind(kind)) {
        for (quint32 &sum : axis.levelSum)
            sum = quint32(quint64(sum) * 20 / quint64(frames));
    }

    if (m_plan.number == 5 && m_stepIndex % 2 == 0) {
        // An ADC step of a family-5 frame is only the baseline of the DELTA step after it.
        StepResult step;
        step.channelSet = kind;
        step.title = channelName(kind);
        step.frames = frames;
        const QList<quint32> noise = axis.noise();
        for (int i = 0; i < std::min(m_setup.frame.channels(kind & 1), axis.size()); ++i) {
            ChannelResult c = placeChannel(m_setup.frame, kind, i);
            c.level = axis.levelSum[i] / 20;
            c.noise = noise[i];
            step.channels << c;
        }
        return step;
    }

    static EvaluationOutput silent;
    TestResult scratch;
    // A separate ChannelChecks with its own result keeps the live picture out of the test's pass
    // flags and steps.
    ChannelChecks checks(m_setup, scratch, &silent);
    if (m_plan.number == 5) {
        if (frames < 10) { // the noise limits are fixed at the tenth frame: until then, from the frames so far
            for (int i = 0; i < axis.size(); ++i)
                axis.noiseLimit[i] = noiseLimitOf(axis.levelSum[i] / 20);
        }
        checks.checkDelta(kind, axis, frames);
    } else {
        checks.checkLevels(kind, axis, frames, isReverseStep(m_stepIndex), m_reverseValuesOn);
    }
    // value() gives a default step if the check added none.
    return scratch.steps.value(0);
}
