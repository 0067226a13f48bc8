// libSorbin.so, the touch input library of the drawing test. RegTouch returns a handler that
// the drawing window calls with each of its Qt touch events; the handler turns the contacts
// into point callbacks in screen pixels, with a state 0 callback when a contact is lifted or
// the touch is cancelled.
//
// Identifiers and slots: each new contact takes the lowest number from 1 up that no current
// contact holds, keeps it for its life, and gives it back when lifted; its colour slot is that
// number, wrapped into 1..31. So the first finger always draws in touch colour 1, the second
// in colour 2, and a finger put down again continues its number's trace after a break.
#include "input/pointcallback.h"

#include <QEventPoint>
#include <QMap>
#include <QMutex>
#include <QTouchEvent>

#include <cmath>

#define SORBIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

QMutex mutex;
PointCallback registeredCallback = nullptr;
QMap<int, qint32> identifiers; // Qt's contact id -> our number

qint32 takeNumber()
{
    qint32 number = 1;
    const QList<qint32> taken = identifiers.values();
    while (taken.contains(number))
        ++number;
    return number;
}

qint32 slotOf(qint32 number)
{
    return (number - 1) % 31 + 1;
}

void handleTouch(const void *touchEvent)
{
    const auto *event = static_cast<const QTouchEvent *>(touchEvent);
    if (!event)
        return;
    QMutexLocker lock(&mutex);
    const PointCallback callback = registeredCallback;
    if (!callback)
        return;
    if (event->type() == QEvent::TouchCancel) {
        const auto contacts = identifiers;
        identifiers.clear();
        for (auto it = contacts.begin(); it != contacts.end(); ++it)
            callback(it.value(), 0, 0, 0, 0, slotOf(it.value()));
        return;
    }
    for (const QEventPoint &point : event->points()) {
        const QPointF screen = point.globalPosition();
        const qint32 x = qint32(std::lround(screen.x()));
        const qint32 y = qint32(std::lround(screen.y()));
        auto it = identifiers.find(point.id());
        if (it == identifiers.end()) {
            if (point.state() == QEventPoint::Released)
                continue;
            it = identifiers.insert(point.id(), takeNumber());
        }
        const qint32 number = it.value();
        if (point.state() == QEventPoint::Released) {
            identifiers.erase(it);
            callback(number, 0, x, y, 0, slotOf(number));
        } else if (point.state() != QEventPoint::Stationary) {
            callback(number, 1, x, y, 0, slotOf(number));
        }
    }
}

} // namespace

SORBIN_EXPORT TouchEventHandler RegTouch(PointCallback callback, void *window)
{
    Q_UNUSED(window);
    QMutexLocker lock(&mutex);
    registeredCallback = callback;
    identifiers.clear();
    return callback ? &handleTouch : nullptr;
}

SORBIN_EXPORT void UnRegTouch(void)
{
    QMutexLocker lock(&mutex);
    registeredCallback = nullptr;
    identifiers.clear();
}
