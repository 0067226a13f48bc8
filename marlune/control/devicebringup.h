#pragma once

#include "control/devicequeries.h"
#include "control/pacing.h"

struct AppContext;

// Brings a connected frame up: counts and identifies it, waits for its channel counts, starts
// it, and composes the identity and mode texts that the panels show. Every step is logged.
class DeviceBringUp
{
public:
    explicit DeviceBringUp(AppContext *context, Pause pause = pauseThread);

    // True when a device is present after a complete bring-up; false after any failure or
    // when no device is connected.
    bool bringUp();
    // The worker's default requests: T1 X ADC and T1 Y ADC over their whole axes.
    void buildDefaultRequests();

    DeviceQueries &queries() { return m_queries; }
    // Asks for a channel count, pausing 100 ms after each call, up to 30 times, until it is
    // not 0 (a frame that never reports one leaves 0).
    quint16 pollChannelCount(uint16_t (*read)(TouchDeviceRecord *));

private:
    void clearDevice();
    QString modelLine();
    QString identity(const QString &modelLine, int maxPoints) const;

    AppContext *m_context;
    Pause m_pause;
    DeviceQueries m_queries;
};
