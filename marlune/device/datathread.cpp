#include "datathread.h"

#include "device/commandframe.h"
#include "settings/firmware.h"
#include "device/touchlibrary.h"

#include <QDeadlineTimer>
#include <QMetaObject>

#include <algorithm>
#include <cstring>
#include <memory>

RawDataParameters rawDataParameters(int channelSet)
{
    static constexpr int kGroupCodes[3] = {8, 4, 0};
    static constexpr int kKindCodes[6] = {1, 3, 2, 2, 0, 2}; // ADC, ORG, AGC, UNT, REVERSE, DELTA
    const int kind = channelSet / 6;
    return {channelSet % 2, kGroupCodes[(channelSet % 6) / 2], kind < 6 ? kKindCodes[kind] : 0};
}

DataThread::DataThread(const ReaderLink &link)
    : m_link(link)
{
}

DataThread::~DataThread()
{
    requestStop();
    wait();
}

void DataThread::setRequestList(QList<RawRequest *> &list)
{
    if (list.isEmpty())
        return;
    *m_link.family2Device = isFamily2(*m_link.pvn);
    *m_link.family5Device = isFamily5(*m_link.pvn);
    m_requestList = &list;
}

void DataThread::startReading()
{
    {
        QMutexLocker lock(&m_mutex);
        m_stopRequested = false;
    }
    start(QThread::InheritPriority);
}

void DataThread::requestStop()
{
    {
        QMutexLocker lock(&m_mutex);
        m_stopRequested = true;
        m_wake.wakeAll();
    }
    // A stop also ends the wait for the view: the worker then leaves before its next frame.
    QMutexLocker lock(&m_handOverMutex);
    m_frameConsumed.wakeAll();
}

void DataThread::pause()
{
    QMutexLocker lock(&m_mutex);
    m_pauseRequested = true;
}

void DataThread::resume()
{
    QMutexLocker lock(&m_mutex);
    if (m_pauseRequested) {
        m_pauseRequested = false;
        m_wake.wakeAll();
    }
}

void DataThread::acknowledgeFrame()
{
    QMutexLocker lock(&m_handOverMutex);
    *m_link.frameConsumed = true;
    m_frameConsumed.wakeAll();
}

void DataThread::run()
{
    if (!m_requestList || m_requestList->isEmpty())
        return;
    // A stop requested before the loop begins still counts: start and stop may follow each
    // other closely. The request is cleared when the loop leaves on it, and by the next start.
    RawRequest request = *m_requestList->first();
    m_failureCount = 0;
    int index = 0;
    std::array<uint8_t, kFrameBufferSize> buffer;

    for (;;) {
        {
            QMutexLocker lock(&m_mutex);
            if (m_stopRequested) {
                m_stopRequested = false;
                break;
            }
        }
        buffer.fill(0);
        const bool idle = nothingToRead(*m_link.devices, request.length);
        readFrame(*m_link.devices, buffer.data(), request.channelSet, request.length);

        // The list is read only now, after the hand-over: the view may rebuild it until then.
        if (m_requestList->isEmpty()) {
            request = RawRequest{2, 0};
            index = 0;
        } else {
            index = (index + 1) % int(m_requestList->size());
            request = *m_requestList->at(index);
        }

        QMutexLocker lock(&m_mutex);
        if (idle && !m_stopRequested)
            m_wake.wait(&m_mutex, kIdleWaitMs); // a stop or a resume ends the wait early
        while (m_pauseRequested && !m_stopRequested)
            m_wake.wait(&m_mutex);
    }
}

bool DataThread::stopRequested() const
{
    return m_stopRequested;
}

bool DataThread::nothingToRead(const TouchDeviceRecord *devices, uint16_t length)
{
    return !devices || length == 0 || length > kFrameBufferSize;
}

void DataThread::signalRestart()
{
    if (m_restartPending.exchange(true))
        return;
    emit threadRestart();
    // Queued behind the receivers' own queued calls on this object's thread: the next signal
    // may go once they have returned.
    QMetaObject::invokeMethod(this, [this] { m_restartPending = false; }, Qt::QueuedConnection);
}

bool DataThread::readFrame(TouchDeviceRecord *devices, uint8_t *buffer, uint16_t channelSet, uint16_t length)
{
    // A request longer than the frame buffer is refused.
    if (!buffer || nothingToRead(devices, length))
        return false;

    int count = 0;
    if (*m_link.family2Device) {
        const int n = touchlib::TestGetBuf(devices, buffer, uint8_t(channelSet), 0, 0);
        if (n == 0 || n > kFrameBufferSize)
            return false;
        count = n;
    } else {
        const RawDataParameters p = rawDataParameters(channelSet);
        uint8_t chunk[kChunkSize];
        int offset = 0;
        while (offset < length) {
            const int chunkLength = offset + kChunkSize - 1 >= length ? length - offset : kChunkSize;
            const int n = *m_link.family5Device
                              ? readChunkByCommand(devices, chunk, p.axis, p.groupCode, p.kindCode,
                                                   uint16_t(offset), uint16_t(chunkLength))
                              : touchlib::TestGetBuf(devices, chunk, uint8_t(channelSet), uint16_t(offset),
                                                     uint16_t(chunkLength));
            if (n > chunkLength) {
                return false; // the library claims more than was asked: the frame is not to be trusted
            } else if (n > 0) {
                std::memcpy(buffer + offset, chunk, size_t(n));
                offset += n;
            } else if (stopRequested()) {
                return false; // a pulled frame answers nothing: the stop is not kept waiting for the retries
            } else if (m_failureCount > kRestartAfterEmptyReads) {
                m_failureCount = 0;
                signalRestart();
                return false;
            } else {
                ++m_failureCount;
            }
        }
        count = offset;
    }

    *m_link.frameConsumed = false;
    if (*m_link.mainTestRunning && *m_link.currentView == 2)
        handOver(buffer, channelSet, count);
    waitForFrameConsumed();
    return true;
}

void DataThread::handOver(const uint8_t *buffer, uint16_t channelSet, int count)
{
    // The copy lives in the queued call: it is freed once the receivers have returned, or with
    // the call if it is never delivered.
    auto frame = std::make_shared<QByteArray>(reinterpret_cast<const char *>(buffer), count);
    QMetaObject::invokeMethod(
        this,
        [this, frame, channelSet] {
            emit ReadOverText(reinterpret_cast<uchar *>(frame->data()), channelSet, ushort(frame->size()));
        },
        Qt::QueuedConnection);
}

void DataThread::waitForFrameConsumed()
{
    QDeadlineTimer deadline(m_handOverTimeoutMs);
    QMutexLocker lock(&m_handOverMutex);
    // Woken by acknowledgeFrame() or a stop; the short slices also notice a flag set directly.
    while (!*m_link.frameConsumed && !m_stopRequested && !deadline.hasExpired())
        m_frameConsumed.wait(&m_handOverMutex, QDeadlineTimer(std::min<qint64>(deadline.remainingTime(), 5)));
}

uint8_t DataThread::readChunkByCommand(TouchDeviceRecord *device, uint8_t *chunk, int axis, int groupCode,
                                       int kindCode, uint16_t offset, uint16_t length)
{
    if (!device || !chunk || device->kind != 1 || !*m_link.family5Device)
        return 0;
    CommandFrame command = CommandFrame::command(commands::kStateGroup, commands::kRawDataSub);
    command[11] = uint8_t(axis);
    command[12] = uint8_t(groupCode);
    command[13] = uint8_t(kindCode);
    command[14] = uint8_t(offset & 0xFF);
    command[15] = uint8_t(offset >> 8);
    command[16] = uint8_t(length & 0xFF);
    command[17] = uint8_t(length >> 8);
    CommandFrame reply;
    if (!sendCommand(device, command, reply))
        return 0;
    // A count beyond what was asked for, or beyond what a reply holds, is rejected whole.
    const int n = reply[commands::kRawDataCountByte];
    if (n > length || n > commands::kMaxRawDataCount)
        return 0;
    std::memcpy(chunk, reply.data() + commands::kRawDataFirstByte, size_t(n));
    return uint8_t(n);
}
