#pragma once

#include "evaluation/testresult.h"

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
    int judge(const QStringList &arguments);
    int suggest(const QStringList &arguments);
    int usage(const QString &problem);

    QTextStream &m_out;
    QTextStream &m_err;
};
