#include "pacing.h"

#include <QDeadlineTimer>
#include <QThread>

#include <algorithm>

namespace {

Pause &installedPause()
{
    static Pause pause;
    return pause;
}

} // namespace

void pauseThread(int milliseconds)
{
    if (const Pause &pause = installedPause())
        pause(milliseconds);
    else
        QThread::msleep(static_cast<unsigned long>(milliseconds));
}

void setPauseFunction(Pause pause)
{
    installedPause() = std::move(pause);
}

void pauseForFrame(int milliseconds, const std::atomic<bool> &frameRemoved)
{
    if (installedPause()) {
        installedPause()(milliseconds);
        return;
    }
    const QDeadlineTimer deadline(milliseconds, Qt::PreciseTimer);
    while (!frameRemoved && !deadline.hasExpired())
        QThread::msleep(static_cast<unsigned long>(std::clamp<qint64>(deadline.remainingTime(), 1, 10)));
}
