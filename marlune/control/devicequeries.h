#pragma once

#include "evaluation/boardlabels.h"

#include "control/pacing.h"
#include "kelvane.h"

#include <QtGlobal>

struct AppContext;
struct CommandFrame;

// The vendor queries of the main window and the derivation of the active limits. Each query
// takes the device record to ask (record 0 in practice) and returns false, or 0, when the
// record is null or the frame's firmware does not answer that query.
class DeviceQueries
{
public:
    explicit DeviceQueries(AppContext *context, Pause pause = pauseThread);

    bool queryFMode(TouchDeviceRecord *device);
    bool queryBurnState(TouchDeviceRecord *device);
    bool queryIntervals(TouchDeviceRecord *device);
    quint16 queryConfigSize(TouchDeviceRecord *device);
    bool readConfigBlock(TouchDeviceRecord *device);
    void deriveThresholds();

private:
    // Sends a command up to `attempts` times, pausing 50 ms after each failed attempt, until a
    // reply passes `accepted`. Returns the number of failed attempts (== attempts: none passed).
    template<typename Accept>
    int sendWithRetries(TouchDeviceRecord *device, const CommandFrame &command,
                        CommandFrame &reply, int attempts, Accept accepted);
    bool contextIsFamily5() const;

    AppContext *m_context;
    Pause m_pause;
};
