#pragma once

struct AppContext;

// Builds what start-up puts into the context, in its order: the settings object, the main
// window (which registers with the touch library and brings a frame up), the settings variant
// and the limits, then the tab widget with the results view and its panel. Nothing is shown.
// The program, its tests and the soak share it.
void buildStartUpObjects(AppContext *context, bool testFlag = false);
