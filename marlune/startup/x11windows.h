#pragma once

#include <QtGlobal>

// Marlune's small window-system layer on the X11 display named by $DISPLAY. Without a
// display every operation finds nothing and reports failure, and start-up simply goes on.
namespace x11windows {

// The display-wide identifier of a named message (its atom); 0 without a display.
quint32 registerMessage(const char *name);

} // namespace x11windows
