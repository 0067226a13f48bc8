// libSorbin.so, the touch input library of the drawing test. RegTouch returns a handler that
// the drawing window calls with each of its Qt touch events; the handler turns the contacts
// into point callbacks in screen pixels, with a state 0 callback when a contact is lifted or
// the touch is cancelled (at the contact's last position).
//
// Identifiers and slots: each new contact takes the lowest number from 1 up that no current
// contact holds, keeps it for its life, and gives it back when lifted; its colour slot is that
// number, wrapped into 1..31. So the first finger always draws in touch colour 1, the second
// in colour 2, and a finger put down again continues its number's trace after a break.
#include "pointcallback.h"

#include <QEventPoint>
#include <QMap>
#include <QMutex>
#include <QTouchEvent>

#include <cmath>

#define SORBIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

QMutex mutex;
PointCallback registeredCallback = nullptr;
// A contact down on the screen: its number and where it was last seen, in screen pixels.
struct Contact
{
    qint32 number = 0;
    qint32 x = 0;
    qint32 y = 0;
};
QMap<int, Contact> contacts; // Qt's contact id -> the contact

qint32 takeNumber()
{
    qint32 number = 1;
    QList<qint32> taken;
    for (const Contact &contact : std::as_const(contacts))
        taken << contact.number;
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
        // Every contact is lifted where it was last seen.
        const auto cancelled = contacts;
        contacts.clear();
        for (const Contact &contact : cancelled)
            callback(contact.number, 0, contact.x, contact.y, 0, slotOf(contact.number));
        return;
    }
    for (const QEventPoint &point : event->points()) {
        const QPointF screen = point.globalPosition();
        const qint32 x = qint32(std::lround(screen.x()));
        const qint32 y = qint32(std::lround(screen.y()));
        auto it = contacts.find(point.id());
        if (it == contacts.end()) {
            if (point.state() == QEventPoint::Released)
                continue;
            it = contacts.insert(point.id(), Contact{takeNumber(), x, y});
        }
        const qint32 number = it->number;
        it->x = x;
        it->y = y;
        if (point.state() == QEventPoint::Released) {
            contacts.erase(it);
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
    contacts.clear();
    return callback ? &handleTouch : nullptr;
}

SORBIN_EXPORT void UnRegTouch(void)
{
    QMutexLocker lock(&mutex);
    registeredCallback = nullptr;
    contacts.clear();
}
