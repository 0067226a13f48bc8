#pragma once

#include <QString>
#include <QtGlobal>

// Marlune's small window-system layer on the X11 display named by $DISPLAY. Without a
// display every operation finds nothing and reports failure, and start-up simply goes on.
namespace x11windows {

// The display-wide identifier of a named message (its atom); 0 without a display.
quint32 registerMessage(const char *name);

// The top-level client window whose title (_NET_WM_NAME, else WM_NAME) is exactly `title`;
// 0 when there is none.
quint32 findWindow(const QString &title);

// The process id that the window's client announced (_NET_WM_PID); 0 when unknown.
qint64 windowProcessId(quint32 window);

// Sends the window a ClientMessage of the given type with zero data.
bool sendMessage(quint32 window, quint32 messageType);

} // namespace x11windows
