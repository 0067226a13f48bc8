#pragma once

#include "evaluation/stepplan.h"

#include <QString>

#include <optional>

// What the test sequencer and the channel checks need from the results view: its progress
// bars, its rows and detail area, the reverse-value switch, and the end-of-test signals.
class EvaluationHost
{
public:
    virtual ~EvaluationHost() = default;

    virtual void setOverallProgress(int value) = 0;
    virtual void setRowProgress(ResultRow row, int value) = 0;
    virtual void setAgcProgress(int value) = 0;

    // Pauses the worker, switches the frame's reverse values, records it, resumes the worker.
    virtual void switchReverseValues(bool on) = 0;
    // Blocks the user-interface thread, as the sequence prescribes.
    virtual void wait(int milliseconds) = 0;

    // A row's title; with a verdict, green for a pass and red for NG.
    virtual void showRowResult(ResultRow row, const QString &title, std::optional<bool> pass) = 0;
    virtual void writePassText(const QString &line) = 0; // green in the detail area
    virtual void writeFailText(const QString &line) = 0; // red in the detail area

    virtual void testFinished() = 0;      // the last step is done: stop the test
    virtual void startDrawingTest() = 0;  // a pass: the drawing test follows
    virtual void offerNextStep() = 0;     // a pass when the settings ask for a next step
    virtual void verdict(bool pass) { Q_UNUSED(pass); } // the verdict is on record
};
