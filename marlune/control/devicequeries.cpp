/*
 * Asks the device for its modes, intervals and configuration block, and works out the ADC
 * thresholds that apply to it. Each query first checks that the firmware can answer, then sends
 * its frame through sendWithRetries() and takes the answer from fixed reply bytes, mostly into the
 * shared AppContext. The context's PVN must be set before the family 5 queries. deriveThresholds()
 * comes last, since it builds on the channel counts, the intervals and the family flag.
 */
#include "devicequeries.h"

#include "settings/firmware.h"

#include "device/commandframe.h"
#include "device/touchlibrary.h"
#include "records/recordfiles.h"
#include "startup/appcontext.h"

#include <QStringList>

#include <algorithm>

namespace {

// A query that is never answered spends 20 pauses of 50 ms, one second, besides the time of the
// sends.
constexpr int kRetriedAttempts = 20;
constexpr int kRetryPauseMs = 50;


// Firmware that answers the F-mode and burning-state queries.
bool hasStateQueries(quint16 pvn)
{
    return inRange(pvn, 0x3325, 0x3FFF) || inRange(pvn, 0x4325, 0x4FFF);
}

void log(const QString &line)
{
    appendLogLine(line);
}

} // namespace

DeviceQueries::DeviceQueries(AppContext *context, Pause pause)
    : m_context(context)
    , m_pause(std::move(pause))
{
}

bool DeviceQueries::contextIsFamily5() const
{
    return isFamily5(m_context->PVN);
}

// Gives the number of attempts that failed before the accepted one: 0 for success at once, 2 when
// the third succeeds, `attempts` when none did. The reply may be used only when the result is
// below `attempts`.
template<typename Accept>
int DeviceQueries::sendWithRetries(TouchDeviceRecord *device, const CommandFrame &command, CommandFrame &reply,
                                   int attempts, Accept accepted)
{
    int failed = 0;
    for (; failed < attempts; ++failed) {
        if (sendCommand(device, command, reply) && accepted(reply))
            break;
        if (m_context->frameRemoved)
            return attempts; // a frame that has gone answers no retry
        // A query with a single attempt comes back without a pause.
        if (attempts > 1)
            m_pause(kRetryPauseMs);
    }
    return failed;
}

// Tried once, so false means either that the mode is off or that no answer came.
bool DeviceQueries::queryFMode(TouchDeviceRecord *device)
{
    if (!device || device->kind != 1 || !(hasStateQueries(device->pvn) || contextIsFamily5()))
        return false;
    CommandFrame reply;
    const CommandFrame command = CommandFrame::command(commands::kFModeGroup, commands::kFModeSub);
    return sendWithRetries(device, command, reply, 1, [](const CommandFrame &r) { return r[13] == 1; }) == 0;
}

// The state is set to 0 first, so that a failed query does not leave the state of an earlier
// device.
bool DeviceQueries::queryBurnState(TouchDeviceRecord *device)
{
    m_context->burnState = 0;
    if (!device || !hasStateQueries(device->pvn))
        return false;
    CommandFrame reply;
    const CommandFrame command = CommandFrame::command(commands::kStateGroup, commands::kBurnStateSub);
    if (sendWithRetries(device, command, reply, 1, [](const CommandFrame &) { return true; }) != 0)
        return false;
    m_context->burnState = reply[15];
    return true;
}

// Both intervals stay 0 on failure, and deriveThresholds() then shifts its windows by nothing.
bool DeviceQueries::queryIntervals(TouchDeviceRecord *device)
{
    m_context->XInterval = 0;
    m_context->YInterval = 0;
    if (!device || !contextIsFamily5())
        return false;
    CommandFrame reply;
    const CommandFrame command = CommandFrame::command(commands::kStateGroup, commands::kIntervalsSub);
    if (sendWithRetries(device, command, reply, kRetriedAttempts, [](const CommandFrame &) { return true; })
        == kRetriedAttempts)
        return false;
    m_context->XInterval = reply[14];
    m_context->YInterval = reply[15];
    return true;
}

// Byte 14 is the low half and byte 15 the high half: 44 and 1 give 44 + 256 = 300. A result of 0
// also stands for a failed query.
quint16 DeviceQueries::queryConfigSize(TouchDeviceRecord *device)
{
    if (!device || !contextIsFamily5())
        return 0;
    CommandFrame reply;
    const CommandFrame command = CommandFrame::command(commands::kConfigGroup, commands::kConfigSub);
    if (sendWithRetries(device, command, reply, kRetriedAttempts, [](const CommandFrame &r) { return r[13] == 1; })
        == kRetriedAttempts)
        return 0;
    return quint16(reply[14] + 256 * reply[15]);
}

bool DeviceQueries::readConfigBlock(TouchDeviceRecord *device)
{
    auto &block = m_context->configBlock;
    block.fill(0);
    // Bytes 32 to 47 start at 64. Firmware outside family 5 keeps these defaults, and a shorter
    // block read from the device replaces only the bytes it covers.
    std::fill(block.begin() + 32, block.begin() + 48, quint8(64));

    if (contextIsFamily5()) {
        const int size = queryConfigSize(device);
        log(QString::asprintf("nCfgDataSize is %d", size));
        // The chunks are gathered here and reach the context after the last one, so a failure
        // half-way leaves the defaults whole. With size 0 the loop does not run and the defaults
        // count as success.
        QByteArray buffer(size, '\0');
        for (int offset = 0; offset < size; offset += commands::kMaxConfigChunk) {
            const int n = std::min(commands::kMaxConfigChunk, size - offset);
            CommandFrame command = CommandFrame::command(commands::kConfigGroup, commands::kConfigSub);
            command[13] = quint8(n);
            CommandFrame reply;
            // A reply belongs to this chunk when byte 13 repeats its length and byte 11 is one
            // more: a chunk of 20 needs 20 and 21.
            const int failed = sendWithRetries(device, command, reply, kRetriedAttempts, [n](const CommandFrame &r) {
                return r[11] == n + 1 && r[13] == n;
            });
            // A failed chunk stays zero in the buffer and is still logged, with j=20, before the
            // function gives up.
            if (failed < kRetriedAttempts)
                std::copy_n(reply.data() + 14, n, buffer.data() + offset);
            // The second byte of a one-byte last chunk lies beyond the block: it reads as 0.
            const int second = offset + 1 < size ? quint8(buffer[offset + 1]) : 0;
            log(QString::asprintf("i=%d, j=%d, %d %d", offset, failed, quint8(buffer[offset]), second));
            if (failed == kRetriedAttempts)
                return false;
        }
        // A block larger than the context's keeps its first bytes.
        std::copy_n(buffer.constData(), std::min<int>(size, kConfigBlockSize), block.begin());
    }
    log(QString::asprintf("xL=%d yL=%d", block[32], block[40]));
    return true;
}

// Starts from what the device reports or its family implies, lets the settings change that, and
// stores the result in the context.
void DeviceQueries::deriveThresholds()
{
    AppContext &c = *m_context;
    ActiveThresholds &t = c.thresholds;
    const int pvn = c.PVN;
    m_pause(500);

    if (inRange(pvn, 0x3318, 0x3FFE) || inRange(pvn, 0x4318, 0x4FFE)) {
        touchlib::GetEdgeADC(c.devices, c.edgeADC.data());
        log(QString::asprintf("%04d %04d %04d %04d %04d\n", c.edgeADC[0], c.edgeADC[1], c.edgeADC[2],
                              c.edgeADC[3], c.edgeADC[4]));
        touchlib::GetTotalTValue(c.devices, c.tValues.data());
        for (int block = 0; block < kTValueBlocks; ++block) {
            QStringList values;
            for (int v = 0; v < kTValuesPerBlock; ++v)
                values << QString::asprintf("%04d", c.tValues[size_t(block * kTValuesPerBlock + v)]);
            log(values.join(QLatin1Char(' ')));
        }
        // Without limits from the T values, the thresholds already in the context go on to the
        // settings step.
        if (limitsComeFromTValues(quint16(pvn))) {
            const auto T = [&c](int block, int value) { return c.tValues[size_t(block * kTValuesPerBlock + value)]; };
            // At start-up the first set of limits applies; after an arrival the second.
            const int first = c.startupThresholdSet ? 4 : 8;
            // Kept in 32 bits because the edge limit below is worked out from it, lowered by
            // edgeADC[4] per cent: a minimum of 500 and 20 per cent give 80 * 500 / 100 = 400.
            const qint32 minimum = T(2, first + 1);
            t.uMaxADCValue = quint16(T(2, first));
            t.uMinADCValue = quint16(minimum);
            t.uMaxUNTValue = quint16(T(2, first + 2));
            t.uMaxAngleADCValue = quint16(T(0, first));
            t.uMinAngleADCValue = quint16(T(0, first + 1));
            // In 64 bits, so that no device value can overflow; the result keeps its low bits.
            t.uMinEdgeADCValue = quint16((100 - qint64(c.edgeADC[4])) * minimum / 100);
        }
    } else {
        // Family 5 gets its windows by calculation, as first and last channel in values 2 and 3 of
        // each block. With 200 X channels and an interval of 3 the shift is 12: block 0 covers 0
        // to 187, block 2 covers 0 to 199 and block 4 covers 12 to 199.
        if (c.family5Device) {
            c.edgeADC.fill(0);
            const int xEnd = c.XDataLen - 1;
            const int yEnd = c.YDataLen - 1;
            const int xShift = 4 * c.XInterval;
            const int yShift = 4 * c.YInterval;
            const int windows[6][2] = {{0, xEnd - xShift}, {0, yEnd - yShift}, {0, xEnd},
                                       {0, yEnd},          {xShift, xEnd},     {yShift, yEnd}};
            for (int block = 0; block < kTValueBlocks; ++block) {
                c.tValues[size_t(block * kTValuesPerBlock + 2)] = windows[block][0];
                c.tValues[size_t(block * kTValuesPerBlock + 3)] = windows[block][1];
            }
        } else {
            c.edgeADC.fill(10);
        }
    }

    // applySettings() works on a TestLimits, so the thresholds are copied in as its starting
    // values and copied back afterwards.
    TestLimits limits;
    limits.thresholds = t;
    applySettings(limits, c.settings, quint16(pvn));
    t = limits.thresholds;

    // Listed after the copy back, so the log shows the limits in force and not those the device
    // gave.
    const std::pair<const char *, quint16> lines[] = {
        {"uMaxADCValue", t.uMaxADCValue},         {"uMinADCValue", t.uMinADCValue},
        {"uMinEdgeADCValue", t.uMinEdgeADCValue}, {"uMaxAngleADCValue", t.uMaxAngleADCValue},
        {"uMinAngleADCValue", t.uMinAngleADCValue}, {"uMaxUNTValue", t.uMaxUNTValue},
        {"uAGCDeltaValue", t.uAGCDeltaValue},     {"uMaxReverseValue", t.uMaxReverseValue},
        {"uMinReverseValue", t.uMinReverseValue}, {"uNextStep", t.uNextStep},
    };
    for (const auto &[name, value] : lines)
        log(QString::asprintf("%s: %d", name, value));
}
