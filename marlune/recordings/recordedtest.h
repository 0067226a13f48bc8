#pragma once

#include "evaluation/testresult.h"
#include "recordings/datafile.h"
#include "recordings/runlog.h"

#include <QString>

#include <optional>

// One recorded test: the raw frames of its data file and what its run's log says about the
// frame and the limits. It re-runs the test through the live test's own evaluation.
class RecordedTest
{
public:
    // The log of a data file's run: log/Marlune-<stamp>.log beside the data file's folder.
    static QString logBeside(const QString &dataPath);
    // The run stamp in a record file's name ("Marlune-2026-12-16-14-26-28.dat"); empty if none.
    static QString stampOf(const QString &path);

    // Reads both files. False, with the reason in error(), when either is not usable.
    bool load(const QString &dataPath, const QString &logPath);

    // The settings in force for the AGC window, and with `replaceLimits` for every limit the
    // test takes from its settings (as the live test derives them for this frame).
    void applySettings(const TestSettings &settings, bool replaceLimits);

    // Re-runs the test. No value, with the reason in error(), when the frames do not make the
    // test of this frame's plan.
    std::optional<TestResult> judge();

    const TestSetup &setup() const { return m_setup; }
    const RunLog &log() const { return m_log; }
    const QList<RecordedFrame> &frames() const { return m_frames; }
    QString error() const { return m_error; }

private:
    bool fail(const QString &error);

    QString m_dataPath;
    QString m_logPath;
    RunLog m_log;
    TestSetup m_setup;
    QList<RecordedFrame> m_frames;
    QString m_error;
};
