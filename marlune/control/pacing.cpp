/*
 * Waits by sleeping or by running a nested event loop, unless an installed function takes the wait
 * over. While PauseGate's loop runs, handlers hand their work to defer(); once the pause ends, a
 * queued call replays that work in arrival order, and the rest waits whenever a replayed action
 * pauses again.
 */
#include "pacing.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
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
    // Sleeps are at most 10 ms so that a removal is noticed soon, and at least 1 ms: with 4 ms
    // left it sleeps 4, with 250 left it sleeps 10.
    while (!frameRemoved && !deadline.hasExpired())
        QThread::msleep(static_cast<unsigned long>(std::clamp<qint64>(deadline.remainingTime(), 1, 10)));
}

void PauseGate::pause(int milliseconds, const std::atomic<bool> &frameRemoved)
{
    if (installedPause()) {
        installedPause()(milliseconds);
        return;
    }
    ++m_depth;
    QEventLoop loop;
    QTimer end;
    end.setTimerType(Qt::PreciseTimer);
    end.setSingleShot(true);
    QObject::connect(&end, &QTimer::timeout, &loop, &QEventLoop::quit);
    QTimer watch; // the frame gone: nothing left to wait for
    QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
        if (frameRemoved)
            loop.quit();
    });
    if (!frameRemoved) {
        end.start(milliseconds);
        watch.start(10);
        loop.exec();
    }
    --m_depth;
    if (!m_deferred.isEmpty())
        runDeferredSoon();
}

void PauseGate::pause(int milliseconds)
{
    static const std::atomic<bool> never{false};
    pause(milliseconds, never);
}

bool PauseGate::defer(std::function<void()> action)
{
    if (m_depth == 0)
        return false;
    m_deferred.append(std::move(action));
    return true;
}

void PauseGate::runDeferredSoon()
{
    // One posted call drains the whole queue, so a second is not posted while it is pending.
    if (m_runPosted)
        return;
    m_runPosted = true;
    // From the event loop, once the handler that paused has returned: its caller is done.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [this] {
        m_runPosted = false;
        // If this call arrives during another pause, the actions stay queued and the end of that
        // pause posts a new call.
        while (!m_deferred.isEmpty() && m_depth == 0) {
            const std::function<void()> action = m_deferred.takeFirst();
            action();
        }
    }, Qt::QueuedConnection);
}
