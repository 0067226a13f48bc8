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
    // The log of a data file's run: log/Marlune-<stamp>.log beside the data file's folder, or
    // Marlune-<stamp>.log beside the data file (the two sent together); the first place when
    // neither exists.
    static QString logBeside(const QString &dataPath);
    static QStringList logPlaces(const QString &dataPath);
    // The run's report, report/Marlune-<stamp>.json beside the data file's folder or beside the
    // data file; empty when there is none.
    static QString reportBeside(const QString &dataPath);
    // The DELTA file of a family-5 frame's test, Marlune-<stamp>.delta beside the data file;
    // empty when there is none.
    static QString deltaBeside(const QString &dataPath);
    // The run stamp in a record file's name ("Marlune-2026-12-16-14-26-28.dat"); empty if none.
    static QString stampOf(const QString &path);

    // Reads both files, and the limits in force from the run's report when it has one. False,
    // with the reason in error(), when either file is not usable.
    bool load(const QString &dataPath, const QString &logPath);

    // Where the limits came from: the report's path, or empty for the log (and the AGC window
    // from the settings beside the recording).
    QString limitsSource() const { return m_limitsSource; }

    // With `replaceLimits`, every limit the test takes from its settings (as the live test
    // derives them for this frame); else only the AGC window, which the log does not hold,
    // and only when no report gave the limits in force.
    void applySettings(const TestSettings &settings, bool replaceLimits);

    // Re-runs the test. No value, with the reason in error(), when the frames do not make the
    // test of this frame's plan, or the values the log holds of that test are not theirs.
    std::optional<TestResult> judge();

    const TestSetup &setup() const { return m_setup; }
    const RunLog &log() const { return m_log; }
    const QList<RecordedFrame> &frames() const { return m_frames; }
    QString error() const { return m_error; }

private:
    bool fail(const QString &error);
    // The limits in force from the run's report; for a family-5 frame also its whole frame
    // layout (the log keeps one board per axis). False when there is no report of this run.
    bool takeFromReport(const QString &dataPath);
    bool loadDeltaFrames(const QString &dataPath);

    QString m_dataPath;
    QString m_logPath;
    RunLog m_log;
    TestSetup m_setup;
    QList<RecordedFrame> m_frames;
    QList<RecordedFrame> m_deltaFrames; // a family-5 frame's DELTA steps, from the DELTA file
    QString m_deltaPath;
    QString m_error;
    QString m_limitsSource;
};
