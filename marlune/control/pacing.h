#pragma once

#include <atomic>
#include <functional>

#include <QList>

// Marlune paces the frame with fixed pauses of the calling thread: 2000 ms before bring-up on
// arrival, 100 ms between channel-count polls, 500 ms after a switch of the reverse values.
// Every pause goes through pauseThread(), so that tests can record pauses instead of sleeping.
using Pause = std::function<void(int milliseconds)>;

// Blocks the calling thread (or runs the function a test installed).
void pauseThread(int milliseconds);
// Replaces what pauseThread() does; an empty function restores sleeping.
void setPauseFunction(Pause pause);
// A pause that paces the frame: it ends early once the frame has gone, since there is then
// nothing left to wait for. Installed pause functions see the full length.
void pauseForFrame(int milliseconds, const std::atomic<bool> &frameRemoved);

// The pauses the test's sequence makes between steps, with the window alive: the event loop
// runs through the pause, so the window repaints, switches tabs and follows the pointer, but
// whatever would change the test waits until the pause is over, in the order it came, as it
// waited while the thread slept: the operator's actions, a frame's arrival or removal, and the
// worker's frames. The frame's pacing is the same as with a sleep.
class PauseGate
{
public:
    // Pauses for `milliseconds` (ending early once the frame has gone); an installed pause
    // function runs instead, as for pauseThread().
    void pause(int milliseconds, const std::atomic<bool> &frameRemoved);
    // The same, for as long whatever happens to the frame.
    void pause(int milliseconds);
    bool pausing() const { return m_depth > 0; }
    // During a pause: keeps the action for after it and returns true. Otherwise false: the
    // caller acts now.
    bool defer(std::function<void()> action);

private:
    void runDeferredSoon();

    int m_depth = 0;
    QList<std::function<void()>> m_deferred;
    bool m_runPosted = false;
};
