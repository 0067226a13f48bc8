/*
 * Turns one touch point into a left-button mouse sequence. press() picks the target and keeps it,
 * so later moves and the release go to the same widget wherever the finger is; send() maps window
 * coordinates for that target and delivers synchronously.
 */
#include "touchmouse.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPushButton>

void TouchMouse::press(const QEventPoint &point, bool windowDraws)
{
    m_id = point.id();
    m_at = point.position().toPoint();
    m_device = point.device();
    auto *button = qobject_cast<QPushButton *>(m_window->childAt(m_at));
    m_onButton = button && button->isVisible() && button->isEnabled();
    if (m_onButton)
        m_target = button;
    else
        m_target = windowDraws ? m_window : nullptr;
    send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
}

void TouchMouse::move(const QPoint &at)
{
    m_at = at;
    send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton);
}

void TouchMouse::release(const QPoint &at, bool lifted)
{
    // Without an active press there is nothing to let go, so a repeated release() or cancel() has
    // no effect.
    if (m_id < 0)
        return;
    m_at = at;
    // In an 800 by 600 window this gives (-801, -601), which lies outside any button within the
    // window.
    if (!lifted && m_onButton)
        m_at = QPoint(-1, -1) - QPoint(m_window->width(), m_window->height());
    send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
    *this = TouchMouse(m_window);
}

void TouchMouse::cancel()
{
    release(m_at, false);
}

void TouchMouse::send(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    // The target is a QPointer, so if the widget is deleted during the touch, the remaining events
    // are dropped.
    QWidget *target = m_target;
    if (!target)
        return;
    const QPointF local = target->mapFrom(m_window, QPointF(m_at));
    const QPointF global = m_window->mapToGlobal(QPointF(m_at));
    QMouseEvent mouse(type, local, global, button, buttons, Qt::NoModifier,
                      m_device ? m_device : QPointingDevice::primaryPointingDevice());
    QCoreApplication::sendEvent(target, &mouse);
}
