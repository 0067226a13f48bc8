/*
 * Library callbacks pass each point to deliver(), which copies the current context and receiver
 * under a mutex and posts a queued call to the context's thread. setReceiver() and clearReceiver()
 * change that shared pair under the same mutex.
 */
#include "pointrelay.h"

#include <QMutex>
#include <QPointer>

namespace {

struct Relay
{
    QMutex mutex;
    QPointer<QObject> context;
    pointrelay::Receiver receiver;
};

Relay &relay()
{
    static Relay r;
    return r;
}

void deliver(bool touchSource, int32_t identifier, int32_t state, int32_t x, int32_t y, int32_t slot)
{
    QPointer<QObject> context;
    pointrelay::Receiver receiver;
    {
        // The lock covers only the copy: context and receiver come from one consistent
        // registration, and nothing is posted while it is held.
        QMutexLocker lock(&relay().mutex);
        context = relay().context;
        receiver = relay().receiver;
    }
    if (!context || !receiver)
        return;
    QMetaObject::invokeMethod(
        context.data(),
        [context, receiver, touchSource, identifier, state, x, y, slot] {
            // The queued call owns its copy of the receiver, so clearing or replacing the
            // registration does not recall points already posted.
            if (context)
                receiver(touchSource, identifier, state, x, y, slot);
        },
        Qt::QueuedConnection);
}

extern "C" void relayTuioPoint(int32_t identifier, int32_t state, int32_t x, int32_t y, int32_t, int32_t slot)
{
    deliver(false, identifier, state, x, y, slot);
}

extern "C" void relayTouchPoint(int32_t identifier, int32_t state, int32_t x, int32_t y, int32_t, int32_t slot)
{
    deliver(true, identifier, state, x, y, slot);
}

} // namespace

namespace pointrelay {

void setReceiver(QObject *context, Receiver receiver)
{
    QMutexLocker lock(&relay().mutex);
    relay().context = context;
    relay().receiver = std::move(receiver);
}

void clearReceiver(QObject *context)
{
    QMutexLocker lock(&relay().mutex);
    // A late clear from a former owner must not remove the receiver that has since replaced its
    // own.
    if (relay().context == context) {
        relay().context = nullptr;
        relay().receiver = nullptr;
    }
}

PointCallback tuioCallback()
{
    return &relayTuioPoint;
}

PointCallback touchCallback()
{
    return &relayTouchPoint;
}

} // namespace pointrelay
