#pragma once

#include "kelvane.h"

#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <array>
#include <atomic>

// One entry of the worker's request list: which channel set to read and how many channels.
struct RawRequest
{
    quint16 channelSet = 0; // 0..35, see channelName()
    quint16 length = 0;
};

// What the worker shares with the program, owned by the program: the devices it reads, the
// frame's product version and family, whether the results view wants frames now, and the flag
// the view sets when it has taken one. Only the three atomic fields change while it runs.
struct ReaderLink
{
    TouchDeviceRecord *const *devices = nullptr;
    const quint16 *pvn = nullptr;
    bool *family2Device = nullptr;
    bool *family5Device = nullptr;
    const std::atomic<bool> *mainTestRunning = nullptr;
    const std::atomic<qint32> *currentView = nullptr;
    std::atomic<bool> *frameConsumed = nullptr;
};

// The worker that reads raw sensor frames while the main test runs. It reads the channel sets
// of the request list in turn, one frame each, in chunks of at most 55 bytes; hands every
// complete frame to the results view; and waits at most two seconds for the view to take it.
//
// ReadOverText is emitted on the thread this object lives in (the user-interface thread),
// carrying a copy of the frame that stays valid until every receiver has returned and is
// freed afterwards, also when nobody receives it.
class DataThread : public QThread
{
    Q_OBJECT

public:
    static constexpr int kFrameBufferSize = 1024;
    static constexpr int kChunkSize = 55;
    static constexpr int kHandOverTimeoutMs = 2000;
    static constexpr int kRestartAfterEmptyReads = 100;
    // With nothing to read (no device, an empty request) the loop waits this long a pass
    // instead of spinning.
    static constexpr int kIdleWaitMs = 10;

    explicit DataThread(const ReaderLink &link);
    ~DataThread() override;

    void setRequestList(QList<RawRequest *> &list);
    // Starts reading with no stop left over from an earlier run; a stop requested from now on,
    // even before the loop begins, is honoured.
    void startReading();
    void requestStop();
    void pause();
    void resume();

    // The results view has taken the frame: releases the worker at once.
    void acknowledgeFrame();
    // Shortens the hand-over wait, for tests that would otherwise wait two seconds a frame.
    void setHandOverTimeout(int milliseconds) { m_handOverTimeoutMs = milliseconds; }

    bool readFrame(TouchDeviceRecord *devices, uint8_t *buffer, uint16_t channelSet, uint16_t length);
    uint8_t readChunkByCommand(TouchDeviceRecord *device, uint8_t *chunk, int axis, int groupCode, int kindCode,
                               uint16_t offset, uint16_t length);

    quint16 failureCount() const { return m_failureCount; }

signals:
    void ReadOverText(uchar *data, ushort channelSet, ushort count);
    void threadRestart();

protected:
    void run() override;

private:
    void handOver(const uint8_t *buffer, uint16_t channelSet, int count);
    void waitForFrameConsumed();
    bool stopRequested() const;
    void signalRestart();
    // No device, or a request of no length or longer than the frame buffer.
    static bool nothingToRead(const TouchDeviceRecord *devices, uint16_t length);

    ReaderLink m_link;
    QMutex m_mutex;
    QWaitCondition m_wake;
    std::atomic<bool> m_stopRequested{false}; // written under m_mutex; read also by the hand-over wait
    bool m_pauseRequested = false;
    quint16 m_failureCount = 0;
    // One restart signal at a time: a pulled cable makes every read fail at once, and the
    // receiver pauses on each signal, so unanswered signals would pile up without end.
    std::atomic<bool> m_restartPending{false};
    QList<RawRequest *> *m_requestList = nullptr;

    QMutex m_handOverMutex;
    QWaitCondition m_frameConsumed;
    int m_handOverTimeoutMs = kHandOverTimeoutMs;
};

// Raw-data command parameters of a channel set.
struct RawDataParameters
{
    int axis;
    int groupCode;
    int kindCode;
};
RawDataParameters rawDataParameters(int channelSet);
