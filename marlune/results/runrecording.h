#pragma once

#include <QString>

// What became of a finished test's run when it was handed to the results: committed to
// results.db; kept whole in a file that the next start stores from (its copy in
// report/unstored/, or its report); or on no record at all, in which case its verdict must not
// be announced as a plain PASS or NG.
struct RunRecording
{
    enum class State { Stored, Kept, NotRecorded };
    State state = State::Stored;
    QString reason; // why it is not (yet) in results.db; empty when stored
    QString keptIn; // the file that keeps a run not yet in results.db
    // A record file (log, NG log, data, summary) that missed a write since the last test: the
    // run is whole in results.db all the same, but the files are not.
    QString filesProblem;

    static RunRecording kept(const QString &why, const QString &file) { return {State::Kept, why, file, {}}; }
    static RunRecording notRecorded(const QString &why) { return {State::NotRecorded, why, {}, {}}; }

    bool onRecord() const { return state != State::NotRecorded; }

    // Whether there is anything to tell the operator.
    bool worthANotice() const { return state != State::Stored || !filesProblem.isEmpty(); }

    // The line the operator and the log read about the run; empty for a stored run.
    QString notice() const
    {
        switch (state) {
        case State::Stored:
            return {};
        case State::Kept:
            return QStringLiteral("not yet in results.db (%1); kept in %2, stored at the next start").arg(reason, keptIn);
        case State::NotRecorded:
            return QStringLiteral("NOT RECORDED: %1").arg(reason);
        }
        return {};
    }
};
