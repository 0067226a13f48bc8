#pragma once

#include "evaluation/testresult.h"
#include "recordings/limitsuggestion.h"

#include <QStringList>
#include <QTextStream>

// marlune-judge: re-runs recorded tests through the live test's evaluation, and proposes limits
// from recordings of good frames. Exit codes: 0 PASS, 1 NG, 2 cannot judge (or bad usage).
class JudgeCommand
{
public:
    enum ExitCode { Pass = 0, Ng = 1, CannotJudge = 2 };

    JudgeCommand(QTextStream &out, QTextStream &err) : m_out(out), m_err(err) {}

    // `arguments` without the program name.
    int run(const QStringList &arguments);

private:
    // What a batch found, file by file.
    struct Tally
    {
        int passed = 0;
        int failed = 0;
        int fromReports = 0;   // judged with the limits of their runs' reports
        QStringList changed;   // "FILE (PASS -> NG)"
        QStringList unjudged;
    };
    int judge(const QStringList &arguments);
    // A file's verdict: the verdict and its NG lines alone, or a batch's line with what it was.
    void tellVerdict(QTextStream &lines, const QString &dataPath, const TestResult &result, bool single, Tally &tally);
    void tellBatch(QTextStream &lines, int files, const Tally &tally, bool settingsGiven);
    // A channel set's proposed limits, where its extremes lay, and how close each good frame
    // (of `recordings`, in order) came to them.
    void tellProposal(const ChannelSetProposal &proposal, const QStringList &recordings);
    int suggest(const QStringList &arguments);
    int usage(const QString &problem);

    QTextStream &m_out;
    QTextStream &m_err;
};
