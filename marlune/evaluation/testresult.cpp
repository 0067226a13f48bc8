/*
 * Turns test results into short text for logs and failure output; a step and a whole test are
 * summed up by counts instead of listing their contents.
 */
#include "testresult.h"

#include <QDebug>

#include <algorithm>

QString ChannelResult::boardLabel(int board, int position, int pairBoard, int pairPosition)
{
    // Positions are padded to three digits, so board 2, position 7 reads 2-007; a longer number is
    // written in full.
    return QString::asprintf("(%d-%03d : %d-%03d)", board, position, pairBoard, pairPosition);
}

QString endingName(TestEnding ending)
{
    switch (ending) {
    case TestEnding::Running: return QStringLiteral("running");
    case TestEnding::Finished: return QStringLiteral("finished");
    case TestEnding::Stopped: return QStringLiteral("stopped");
    case TestEnding::FrameRemoved: return QStringLiteral("frame removed");
    }
    // Reached only by a value outside the enum; the name is then empty.
    return {};
}

QDebug operator<<(QDebug debug, const ChannelResult &c)
{
    // Puts the stream's own spacing back on return, since nospace() would otherwise stay in force
    // for what the caller writes next.
    QDebugStateSaver saver(debug);
    debug.nospace() << "ChannelResult(" << c.index << ' ' << c.label() << " level " << c.level << " noise " << c.noise
                    << (c.pass ? " pass" : " FAIL") << ')';
    return debug;
}

QDebug operator<<(QDebug debug, const StepResult &s)
{
    QDebugStateSaver saver(debug);
    const auto failing = std::count_if(s.channels.begin(), s.channels.end(), [](const ChannelResult &c) { return !c.pass; });
    // pass has three states: the outer test asks whether the step was judged at all, the inner one
    // how.
    debug.nospace() << "StepResult(" << s.title << ", " << s.channels.size() << " channels, " << failing << " failing, "
                    << (s.pass ? (*s.pass ? "PASS" : "NG") : "not judged") << ')';
    return debug;
}

QDebug operator<<(QDebug debug, const TestResult &r)
{
    QDebugStateSaver saver(debug);
    debug.nospace() << "TestResult(" << r.stamp << ", PVN " << QString::asprintf("0x%04X", r.identity.pvn) << ", SID "
                    << r.identity.sid << ", plan " << r.plan.number << ", " << r.steps.size() << " steps, "
                    << (r.verdict ? (*r.verdict ? "PASS" : "NG") : "no verdict") << ", " << endingName(r.ending) << ", "
                    << r.ngLines.size() << " NG lines)";
    return debug;
}
