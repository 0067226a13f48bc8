#pragma once

#include <QEvent>
#include <QEventPoint>
#include <QPoint>
#include <QPointer>
#include <QWidget>

// The first finger down on a window also works as the mouse, from its press to its lift: over
// an enabled button it presses that button; elsewhere it gives mouse events to the window when
// the window draws with the mouse, or to nobody. A cancelled press on a button is let go
// outside it, so that it does not click.
class TouchMouse
{
public:
    explicit TouchMouse(QWidget *window) : m_window(window) {}

    bool active() const { return m_id >= 0; }
    int id() const { return m_id; }
    bool onButton() const { return m_onButton; }

    // A finger pressed: it becomes the mouse; `windowDraws` when the window draws mouse traces.
    void press(const QEventPoint &point, bool windowDraws);
    void move(const QPoint &at);
    // The finger lifted (`lifted`), or its touch cancelled.
    void release(const QPoint &at, bool lifted);
    void cancel();

private:
    void send(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons);

    QWidget *m_window;
    int m_id = -1;
    QPoint m_at;
    bool m_onButton = false;
    QPointer<QWidget> m_target;
    const QPointingDevice *m_device = nullptr;
};
