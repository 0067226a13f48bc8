#include "testresult.h"

QString ChannelResult::boardLabel(int board, int position, int pairBoard, int pairPosition)
{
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
    return {};
}
