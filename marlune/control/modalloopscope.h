#pragma once

#include <QList>
#include <QPointer>

// Marks the time a modal box runs its own event loop. A deferred delete posted inside that
// loop would run inside it, under the frames of the handler that opened the box; objects given
// to deleteLaterOutside() are therefore deleted only once the outermost box has returned, as
// if their deletion had been asked for by the handler that opened it. User-interface thread
// only.
class ModalLoopScope
{
public:
    ModalLoopScope();
    ~ModalLoopScope();
    ModalLoopScope(const ModalLoopScope &) = delete;
    ModalLoopScope &operator=(const ModalLoopScope &) = delete;

    // Deletes the object later: at once (deleteLater) outside every modal loop, else once the
    // outermost has returned.
    static void deleteLaterOutside(QObject *object);

private:
    static int s_depth;
    static QList<QPointer<QObject>> s_pending;
};
