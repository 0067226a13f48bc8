/*
 * Counts the modal loops now open and parks objects until the count is back at zero; the list is
 * emptied before deletion is asked for, and objects already destroyed are skipped.
 */
#include "modalloopscope.h"

#include <QObject>

#include <utility>

int ModalLoopScope::s_depth = 0;
QList<QPointer<QObject>> ModalLoopScope::s_pending;

ModalLoopScope::ModalLoopScope()
{
    ++s_depth;
}

ModalLoopScope::~ModalLoopScope()
{
    if (--s_depth > 0)
        return;
    const QList<QPointer<QObject>> pending = std::exchange(s_pending, {});
    for (const QPointer<QObject> &object : pending) {
        if (object)
            object->deleteLater();
    }
}

void ModalLoopScope::deleteLaterOutside(QObject *object)
{
    if (s_depth == 0)
        object->deleteLater();
    else
        s_pending.append(object);
}
