#pragma once

#include "evaluation/accumulators.h"
#include "evaluation/stepplan.h"
#include "evaluation/testresult.h"

#include <QList>
#include <QString>

#include <array>

class EvaluationOutput;

// Judges every channel of a finished step against its limits, reports each failing channel
// with its board label (log, NG log, detail area), shows PASS or NG on the step's row and
// writes the values to the log; after the last step, the verdict. Every checked channel also
// goes into the test's result.
class ChannelChecks
{
public:
    ChannelChecks(const TestSetup &setup, TestResult &result, EvaluationOutput *output);

    void resetFlags();
    bool passed(ResultRow row) const { return m_pass[size_t(row)]; }
    bool allPassed() const;

    // `frames`: how many the step took; `reverseStep`: one of the last two steps of a reverse
    // plan; `reverseValuesOn`: the frame's reverse values as the step was read.
    void checkLevels(int kind, const AxisAccumulators &axis, int frames, bool reverseStep, bool reverseValuesOn);
    void checkDelta(int kind, const AxisAccumulators &axis, int frames);
    void reportVerdict();

    // "(board-position : board-position)" of a channel and of its paired channel.
    QString channelLabel(int kind, int channel) const;
    // "T1_X_ADC    X(2-005 : 2-005)      123"
    QString failLine(int kind, quint32 value, int channel) const;
    // "T0_Y_ADC    Y(1-003 : 1-011)    ADC:  640    ADCDelta:  700"
    QString deltaFailLine(int kind, quint32 baseline, quint32 delta, int channel) const;

private:
    // The window a level step's channel is held to, if any (its limits and kind).
    void holdToWindow(ChannelResult &c, int kind, int channels, bool reverseCheck) const;
    // A level step's name in the log and the result.
    QString stepTitle(int kind, bool reverseStep) const;
    bool inWindow(int kind, int channel) const;
    bool isEdgeChannel(int axis, int channel, int channels) const;
    // A channel of the step's result, placed on its boards.
    ChannelResult placedChannel(int kind, int channel) const;
    void reportFailure(const QString &line);
    // PASS or NG on the row by the flag (and a pass line), or only the title with checks off.
    void showResult(int kind, ResultRow row, ResultRow flag, const QString &title, StepResult &step);

    const TestSetup &m_setup;
    TestResult &m_result;
    EvaluationOutput *m_output;
    std::array<bool, kResultRowCount> m_pass;
};
