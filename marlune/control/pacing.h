#pragma once

#include <atomic>
#include <functional>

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
