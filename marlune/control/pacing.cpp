#include "pacing.h"

#include <QThread>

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
