#pragma once

#include "pointcallback.h"

#include <QObject>

#include <functional>

// Carries the input libraries' point callbacks, which may come on any thread, to one receiver
// on the thread of its context object, in the order they came. Points that come while no
// receiver is set, or after its context is gone, are dropped.
namespace pointrelay {

using Receiver = std::function<void(bool touchSource, qint32 identifier, qint32 state, qint32 x, qint32 y, qint32 slot)>;

void setReceiver(QObject *context, Receiver receiver);
// Forgets the receiver if it is still the one of `context`.
void clearReceiver(QObject *context);

// The callbacks to register with the TUIO and the touch library.
PointCallback tuioCallback();
PointCallback touchCallback();

} // namespace pointrelay
