#pragma once

#include <cstdint>

// The C interfaces of the two input libraries the drawing window loads from its folder.
extern "C" {
// A point event: identifier, state (0: lifted at x, y), x, y, reserved, colour slot.
typedef void (*PointCallback)(int32_t identifier, int32_t state, int32_t x, int32_t y, int32_t reserved,
                              int32_t slot);
// The touch library's handler: the drawing window hands it each of its touch events (a
// QTouchEvent), as WM_TOUCH is handed over on Windows.
typedef void (*TouchEventHandler)(const void *touchEvent);

typedef void (*RegTuioFunction)(PointCallback callback, int32_t width, int32_t height, int32_t mode, int32_t a,
                                int32_t b, int32_t c, int32_t d, int32_t port);
typedef void (*UnRegTuioFunction)(void);
typedef TouchEventHandler (*RegTouchFunction)(PointCallback callback, void *window);
typedef void (*UnRegTouchFunction)(void);
}
