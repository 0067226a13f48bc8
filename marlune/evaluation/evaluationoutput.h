#pragma once

#include "evaluation/stepplan.h"

#include <QString>

#include <optional>

// Where a test's evaluation hands what it finds, in the order it finds it: the record lines
// (log, NG log, values, raw frames, verdict), what a results view shows, and the pacing the
// frame needs between steps. Every call does nothing unless an output takes it: an offline
// judge keeps only the lines, the live test writes its records and moves its view.
class EvaluationOutput
{
public:
    virtual ~EvaluationOutput() = default;

    // The worker reads this channel set, of this many channels, next.
    virtual void readChannelSet(int channelSet, int channels) { Q_UNUSED(channelSet); Q_UNUSED(channels); }

    // Record lines.
    virtual void rawFrame(int channelSet, const uchar *bytes, int count) { Q_UNUSED(channelSet); Q_UNUSED(bytes); Q_UNUSED(count); }
    virtual void logLine(const QString &line) { Q_UNUSED(line); }
    virtual void ngLine(const QString &line) { Q_UNUSED(line); }
    virtual void values(int channelSet, const quint32 *values, int n) { Q_UNUSED(channelSet); Q_UNUSED(values); Q_UNUSED(n); }
    virtual void recordVerdict(bool pass) { Q_UNUSED(pass); } // the summary line's end

    // The results view.
    virtual void setOverallProgress(int value) { Q_UNUSED(value); }
    virtual void setRowProgress(ResultRow row, int value) { Q_UNUSED(row); Q_UNUSED(value); }
    virtual void setAgcProgress(int value) { Q_UNUSED(value); }
    // A row's title; with a verdict, green for a pass and red for NG.
    virtual void showRowResult(ResultRow row, const QString &title, std::optional<bool> pass) { Q_UNUSED(row); Q_UNUSED(title); Q_UNUSED(pass); }
    virtual void writePassText(const QString &line) { Q_UNUSED(line); } // green in the detail area
    virtual void writeFailText(const QString &line) { Q_UNUSED(line); } // red in the detail area

    // The frame: pauses the worker, switches the reverse values, resumes the worker.
    virtual void switchReverseValues(bool on) { Q_UNUSED(on); }
    // Blocks the caller, as the sequence prescribes between some steps.
    virtual void wait(int milliseconds) { Q_UNUSED(milliseconds); }

    virtual void testFinished() {}     // the last step is done: stop the test
    virtual void startDrawingTest() {} // a pass: the drawing test follows
    virtual void offerNextStep() {}    // a pass when the settings ask for a next step
    virtual void verdict(bool pass) { Q_UNUSED(pass); } // the verdict is on record
};
