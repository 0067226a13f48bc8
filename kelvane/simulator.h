#pragma once

#include "framedescription.h"
#include "kelvane.h"

#include <QHash>
#include <QString>

#include <array>
#include <chrono>
#include <mutex>
#include <random>

namespace kelvane {

// The simulated frames behind the library's exports. Safe to call from several threads at
// once: state is guarded by one mutex, and the link's latency is waited out without it, so a
// slow chunk read on one thread does not hold up another thread's quick query.
class Simulator
{
public:
    static Simulator &instance();

    // Describes the frames anew from a file (empty: the default source) and connects them;
    // returns how many are connected.
    int load(const QString &path = {});
    // Arrival and removal as a cable would cause them: the registered callback is called on
    // the calling thread, for every frame.
    int plug(const QString &path = {});
    void unplug();
    QString status() const;

    // The exports.
    uint8_t isRegistered() const;
    uint8_t registerOwner(const TouchRegistration *registration);
    uint8_t unregisterOwner();
    int32_t deviceCount() const;
    int32_t deviceInfo(TouchDeviceRecord *devices, int32_t count);
    int8_t deviceDetail(TouchDeviceRecord *devices, int32_t count);
    uint8_t maxPoints(const TouchDeviceRecord *device) const;
    uint16_t productModel(const TouchDeviceRecord *device, char *buffer) const;
    uint8_t start(const TouchDeviceRecord *device, bool on);
    uint8_t enableTouch(const TouchDeviceRecord *devices, bool on);
    uint8_t signalInit(const TouchDeviceRecord *devices);
    uint8_t sendCommand(const TouchDeviceRecord *device, const uint8_t *command, uint8_t *reply);
    uint8_t bufferInfo(const TouchDeviceRecord *device, TestBufferInfo *info) const;
    uint16_t readBuffer(const TouchDeviceRecord *device, uint8_t *buffer, uint8_t set, uint16_t offset,
                        uint16_t length);
    uint16_t channelCount(const TouchDeviceRecord *device, int axis);
    uint8_t edgeValues(const TouchDeviceRecord *device, int8_t *edge) const;
    uint8_t tValues(const TouchDeviceRecord *device, int32_t *values) const;
    uint8_t setTon(const TouchDeviceRecord *device, bool on);

    // Observations for tests and for the control command.
    struct FrameCounters
    {
        bool started = false;
        bool touchEnabled = true;
        bool tonOn = true;
        int signalInits = 0;
        int chunkReads = 0;
        int commands = 0;
    };
    FrameCounters counters(int frame) const;

private:
    struct FrameState
    {
        FrameDescription d;
        FrameCounters c;
        int xPolls = 0;
        int yPolls = 0;
        int configCursor = 0;
        std::array<std::mt19937, kChannelSets> random;
        std::array<int, kChannelSets> replayCursor{};
        QHash<int, int> failedAttempts; // per command group and sub-command
    };

    Simulator();
    // The frame a record names; null when the record is null or no frame is connected.
    FrameState *frameOf(const TouchDeviceRecord *device);
    const FrameState *frameOf(const TouchDeviceRecord *device) const;
    void describe(const QString &path);
    // Fills `count` bytes of channel set `set` from channel `offset`, one frame's worth.
    void generate(FrameState &f, int set, int offset, int count, uint8_t *out);
    // Counts a chunk read; true when a fault empties it.
    bool chunkReadIsEmpty(FrameState &f);
    void answerCommand(FrameState &f, const uint8_t *command, uint8_t *reply, bool &ok);
    // Waits out the link for one transfer of the given length (a pipelined link: transfers
    // issued back to back complete one latency apart).
    void occupyLink(double latencyMs);
    void notify(bool arrived);

    mutable std::mutex m_mutex;
    LinkDescription m_link;
    QString m_source;
    QList<FrameState> m_frames;
    bool m_connected = false;
    bool m_registered = false;
    KelvaneDeviceChangeCallback m_callback = nullptr;
    void *m_owner = nullptr;

    std::mutex m_linkMutex;
    std::chrono::steady_clock::time_point m_linkBusyUntil{};
};

} // namespace kelvane
