#pragma once

#include <QThread>

#include <functional>

// Marlune paces the frame with fixed pauses of the calling thread. Objects that pause take
// the pause as a function, so that tests can record the pauses instead of sleeping.
using Pause = std::function<void(int milliseconds)>;

inline void sleepCallingThread(int milliseconds)
{
    QThread::msleep(static_cast<unsigned long>(milliseconds));
}
