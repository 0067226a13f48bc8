/*
 * Judges each step of a test channel by channel and gathers the outcome in pass flags, one per
 * result row. checkLevels and checkDelta turn accumulated sums and noise into a StepResult, clear
 * the row's flag and report a line for a failing channel, then show the outcome and append the
 * step. reportVerdict combines the flags, so it belongs after the last step, and resetFlags before
 * the first step of a new test.
 */
#include "channelchecks.h"

#include "evaluation/boardlabels.h"
#include "evaluation/evaluationoutput.h"
#include "settings/channelsets.h"

namespace {

// Kinds repeat in blocks of six with two axes to a group, so kinds 2, 3, 8 and 9 all give 1.
int groupOf(int kind)
{
    return (kind % 6) / 2;
}

int axisOf(int kind)
{
    return kind & 1;
}

QString axisTag(int kind)
{
    return axisOf(kind) ? QStringLiteral("    Y") : QStringLiteral("    X");
}

} // namespace

// output must be non-null and outlive this object, since the reporting methods call straight
// through it.
ChannelChecks::ChannelChecks(const TestSetup &setup, TestResult &result, EvaluationOutput *output)
    : m_setup(setup)
    , m_result(result)
    , m_output(output)
{
    resetFlags();
}

void ChannelChecks::resetFlags()
{
    m_pass.fill(true);
}

// Flags of rows that were not tested are still true from resetFlags(), so a step left out does not
// fail the test.
bool ChannelChecks::allPassed() const
{
    return std::all_of(m_pass.begin(), m_pass.end(), [](bool pass) { return pass; });
}

// The block works out as kind % 6, so kind 8 shares the limits of kind 2. Values 2 and 3 of a
// block are the first and last channel to check, both included.
bool ChannelChecks::inWindow(int kind, int channel) const
{
    const int block = 2 * groupOf(kind) + axisOf(kind);
    return channel >= m_setup.limits.tValue(block, 2) && channel <= m_setup.limits.tValue(block, 3);
}

bool ChannelChecks::isEdgeChannel(int axis, int channel, int channels) const
{
    // edgeADC holds a start and an end width per axis: entries 0 and 1 for axis 0, entries 2 and 3
    // for axis 1.
    const int startEdge = m_setup.limits.edgeADC[size_t(2 * axis)];
    const int endEdge = m_setup.limits.edgeADC[size_t(2 * axis + 1)];
    return channel <= startEdge || channel >= channels - endEdge;
}

ChannelResult ChannelChecks::placedChannel(int kind, int channel) const
{
    return placeChannel(m_setup.frame, kind, channel);
}

QString ChannelChecks::channelLabel(int kind, int channel) const
{
    return placedChannel(kind, channel).label();
}

QString ChannelChecks::failLine(int kind, quint32 value, int channel) const
{
    return channelName(kind) + axisTag(kind) + channelLabel(kind, channel)
           + QString::asprintf("    %5ld", long(value));
}

QString ChannelChecks::deltaFailLine(int kind, quint32 baseline, quint32 delta, int channel) const
{
    return channelName(kind) + axisTag(kind) + channelLabel(kind, channel)
           + QString::asprintf("    ADC:%5ld    ADCDelta:%5ld", long(baseline), long(delta));
}

void ChannelChecks::reportFailure(const QString &line)
{
    m_result.ngLines << line;
    m_output->logLine(line);
    m_output->ngLine(line);
    m_output->writeFailText(line);
}

void ChannelChecks::showResult(int kind, ResultRow row, ResultRow flag, const QString &title, StepResult &step)
{
    // Without group checks the row gets its title but no verdict, and step.pass keeps the value it
    // had.
    if (!m_setup.limits.groupChecks) {
        m_output->showRowResult(row, title, std::nullopt);
        m_output->logLine(title);
        return;
    }
    const bool pass = m_pass[size_t(flag)];
    step.pass = pass;
    const QString shown = title + (pass ? QStringLiteral(" -- PASS") : QStringLiteral(" -- NG"));
    if (pass)
        m_output->writePassText(channelName(kind) + QStringLiteral("    Pass"));
    m_output->showRowResult(row, shown, pass);
    m_output->logLine(shown);
}

// Fills in the limits that apply to the channel and leaves them unset otherwise; checkLevels skips
// the level check when minimum is unset. The order of the branches matters: the reverse test must
// come before the plain one for kinds 2 and 3, which would otherwise take the edge or inner
// window.
void ChannelChecks::holdToWindow(ChannelResult &c, int kind, int channels, bool reverseCheck) const
{
    const TestLimits &limits = m_setup.limits;
    const ActiveThresholds &t = limits.thresholds;
    const bool checked = limits.groupChecks && inWindow(kind, int(c.index));
    const auto window = [&c](quint32 minimum, quint32 maximum, LevelWindow which) {
        c.minimum = minimum;
        c.maximum = maximum;
        c.window = which;
    };
    if (kind == 0 || kind == 1 || kind == 4 || kind == 5) {
        if (checked)
            window(t.uMinAngleADCValue, t.uMaxAngleADCValue, LevelWindow::Angle);
    } else if (reverseCheck) {
        // This window does not depend on checked, so it holds for every channel of the step.
        window(t.uMinReverseValue, t.uMaxReverseValue, LevelWindow::Reverse);
    } else if (kind == 2 || kind == 3) {
        if (checked && isEdgeChannel(axisOf(kind), int(c.index), channels))
            window(t.uMinEdgeADCValue, t.uMaxADCValue, LevelWindow::Edge);
        else if (checked)
            window(t.uMinADCValue, t.uMaxADCValue, LevelWindow::Inner);
    } else if (isAgcKind(kind)) {
        if (checked)
            window(limits.minAgc, limits.maxAgc, LevelWindow::Agc);
    }
}

// The title is stored with the step, and level series are told apart by step title, so a renamed
// step would begin a new series.
QString ChannelChecks::stepTitle(int kind, bool reverseStep) const
{
    if (!isReverseFamily(m_setup.frame.pvn))
        return channelName(kind);
    if (reverseStep && kind == 2)
        return QStringLiteral("T1_X_ADC_REVERSE");
    if (reverseStep && kind == 3)
        return QStringLiteral("T1_Y_ADC_REVERSE");
    return !reverseStep && kind == 17 ? QStringLiteral("AGC") : channelName(kind);
}

void ChannelChecks::checkLevels(int kind, const AxisAccumulators &axis, int frames, bool reverseStep, bool reverseValuesOn)
{
    const TestLimits &limits = m_setup.limits;
    const ActiveThresholds &t = limits.thresholds;
    // Taking the smaller size keeps the loops inside the accumulators when they were sized for
    // fewer channels than the frame has.
    const int n = std::min(m_setup.frame.channels(axisOf(kind)), axis.size());
    const bool agc = isAgcKind(kind);
    const bool t1 = kind == 2 || kind == 3;
    const bool checked = limits.groupChecks;
    const bool reverseCheck = t1 && isReverseFamily(m_setup.frame.pvn) && !reverseValuesOn;

    QList<quint32> v(axis.levelSum.mid(0, n));
    if (!agc) {
        for (quint32 &value : v)
            value /= 20;
    }

    // The flag, and the row, that this step answers for.
    ResultRow row = ResultRow::AGC;
    bool hasFlag = true;
    if (kind >= 0 && kind <= 5)
        row = t1 && reverseStep ? (axisOf(kind) ? ResultRow::T1YReverse : ResultRow::T1XReverse)
                                : rowOfAdcKind(kind);
    else if (!agc)
        hasFlag = false;
    // The row shown follows reverseStep, while the flag follows reverseCheck, so they can differ.
    // Kind 2 in a reverse step with reverseValuesOn is shown in T1XReverse but judged by the flag
    // of rowOfAdcKind(2).
    ResultRow flag = row;
    if (reverseCheck)
        flag = axisOf(kind) ? ResultRow::T1YReverse : ResultRow::T1XReverse;
    else if (t1)
        flag = rowOfAdcKind(kind);

    StepResult step;
    step.channelSet = kind;
    step.frames = frames;
    step.channels.reserve(n);
    for (int i = 0; i < n; ++i) {
        ChannelResult c = placedChannel(kind, i);
        c.level = v[i];
        holdToWindow(c, kind, n, reverseCheck);
        // Both limits are themselves allowed here, unlike the maximum in checkDelta.
        if (c.minimum && (v[i] > *c.maximum || v[i] < *c.minimum)) {
            c.pass = c.levelPass = false;
            m_pass[size_t(flag)] = false;
            reportFailure(failLine(kind, v[i], i));
        }
        step.channels << c;
    }

    const QList<quint32> u = axis.noise().mid(0, n);
    // A second pass puts the noise failures after all level failures in the report. A channel that
    // had no frame has noise 0 - 65535, which wraps to 4294901761 and so exceeds any lower limit.
    for (int i = 0; i < n; ++i) {
        ChannelResult &c = step.channels[i];
        c.noise = u[i];
        if (checked)
            c.noiseMaximum = t.uMaxUNTValue;
        if (checked && u[i] > t.uMaxUNTValue) {
            c.pass = c.noisePass = false;
            // A kind without a row still reports its noisy channels, but they do not affect the
            // verdict.
            if (hasFlag)
                m_pass[size_t(flag)] = false;
            reportFailure(failLine(noiseSetOf(kind), u[i], i));
        }
    }

    const QString title = stepTitle(kind, reverseStep);
    step.title = title;
    if (hasFlag)
        showResult(kind, row, flag, title, step);
    else
        m_output->logLine(title);
    m_result.steps << step;

    m_output->values(kind, v.constData(), n);
    if (!agc)
        m_output->values(noiseSetOf(kind), u.constData(), n);
}

// Judges the ADC step's kept sums and the DELTA step's own sums together, under the row of the ADC
// set. The baseline must therefore come from the ADC step of the same axis.
void ChannelChecks::checkDelta(int kind, const AxisAccumulators &axis, int frames)
{
    const FrameLayout &f = m_setup.frame;
    const ActiveThresholds &t = m_setup.limits.thresholds;
    const int k = adcSetOf(kind);
    const int n = std::min(f.channels(axisOf(k)), axis.size());
    const int shift = 4 * (axisOf(k) ? f.yInterval : f.xInterval);
    const int group = groupOf(k);
    // Channels whose partner would lie off the axis are left out. With n = 100 and shift = 8,
    // group 0 covers 0 to 91, group 2 covers 8 to 99 and group 1 all; a shift larger than n leaves
    // an empty range.
    const int first = group == 2 ? std::min(shift, n) : 0;
    const int last = group == 0 ? std::max(n - shift, 0) : n;
    const ResultRow row = rowOfAdcKind(k);
    // The baseline is judged again below, so the row starts afresh and drops a failure left by an
    // earlier step.
    m_pass[size_t(row)] = true;

    StepResult step;
    step.channelSet = kind;
    step.frames = frames;
    step.title = channelName(k);
    QList<quint32> baseline(n), delta(n);
    for (int i = first; i < last; ++i) {
        baseline[i] = axis.baselineSum[i] / 20;
        delta[i] = axis.levelSum[i] / 20;
        ChannelResult c = placedChannel(k, i);
        c.baseline = baseline[i];
        c.level = delta[i];
        // Both levels are held to [minimum, maximum): the maximum itself fails.
        c.minimum = t.uMinADCValue;
        c.maximum = t.uMaxADCValue;
        c.window = LevelWindow::Delta;
        const auto inRange = [&t](quint32 value) { return value >= t.uMinADCValue && value < t.uMaxADCValue; };
        if (!inRange(baseline[i]) || !inRange(delta[i])) {
            c.pass = c.levelPass = false;
            m_pass[size_t(row)] = false;
            reportFailure(deltaFailLine(k, baseline[i], delta[i], i));
        }
        step.channels << c;
    }
    const QList<quint32> u = axis.noise();
    for (int i = first; i < last; ++i) {
        // step.channels begins at channel first, while the noise arrays begin at channel 0, hence
        // the offset.
        ChannelResult &c = step.channels[i - first];
        c.noise = u[i];
        if (m_setup.limits.groupChecks)
            c.noiseMaximum = axis.noiseLimit[i];
        if (m_setup.limits.groupChecks && u[i] > axis.noiseLimit[i]) {
            c.pass = c.noisePass = false;
            m_pass[size_t(row)] = false;
            reportFailure(failLine(noiseSetOf(k), u[i], i));
        }
    }

    showResult(k, row, row, channelName(k), step);
    m_result.steps << step;
    // Both calls carry the same kind, so only their order tells the baseline from the delta.
    m_output->values(kind, baseline.constData() + first, last - first);
    m_output->values(kind, delta.constData() + first, last - first);
}

void ChannelChecks::reportVerdict()
{
    const bool pass = allPassed();
    m_result.verdict = pass;
    m_output->recordVerdict(pass);
    if (pass) {
        // Only a passed test goes on, either to the offered next step or to the drawing test; a
        // failed one just gets its verdict.
        if (m_setup.limits.thresholds.uNextStep == 1)
            m_output->offerNextStep();
        else
            m_output->startDrawingTest();
    }
    m_output->verdict(pass);
}
