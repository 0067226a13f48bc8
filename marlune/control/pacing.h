#pragma once

#include <functional>

// Marlune paces the frame with fixed pauses of the calling thread: 2000 ms before bring-up on
// arrival, 100 ms between channel-count polls, 500 ms after a switch of the reverse values.
// Every pause goes through pauseThread(), so that tests can record pauses instead of sleeping.
using Pause = std::function<void(int milliseconds)>;

// Blocks the calling thread (or runs the function a test installed).
void pauseThread(int milliseconds);
// Replaces what pauseThread() does; an empty function restores sleeping.
void setPauseFunction(Pause pause);
