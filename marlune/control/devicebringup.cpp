/*
 * Takes a connected frame from being counted to being started, and fills the shared AppContext
 * with what it learns on the way. bringUp() keeps a fixed order: device records, versions and
 * family flags, channel counts, the queries that depend on these, then the start and the texts for
 * display. A failed library step ends it with false, while a query without an answer leaves
 * defaults or a shorter text. buildDefaultRequests() belongs after it, as it uses the axis lengths
 * set here.
 */
#include "devicebringup.h"

#include "settings/firmware.h"

#include "device/touchlibrary.h"
#include "records/recordfiles.h"
#include "startup/appcontext.h"

#include <QCoreApplication>

#include <cstring>
#include <new>

namespace {


// Text from a fixed-size buffer that may lack its terminating zero.
QString boundedText(const char *text, size_t size)
{
    // strnlen() stops at `size`, so a buffer filled to its last byte is not read past its end.
    return QString::fromLocal8Bit(text, qsizetype(strnlen(text, size)));
}

// GetProductModel() is passed no size, so this has to cover whatever it writes.
constexpr int kModelBufferSize = 260;

} // namespace

DeviceBringUp::DeviceBringUp(AppContext *context, Pause pause)
    : m_context(context)
    , m_pause(pause)
    , m_queries(context, pause)
{
}

// Without a device bringUp() skips the polls, so the axes get fixed non-zero lengths here. The
// bring-up counts as done although its result is false.
void DeviceBringUp::clearDevice()
{
    AppContext &c = *m_context;
    c.devicePresent = false;
    c.bringUpDone = true;
    c.deviceCount = c.VID = c.PID = c.PVN = 0;
    c.XDataLen = 200;
    c.YDataLen = 100;
    c.XInterval = c.YInterval = 0;
    c.identityText.clear();
    c.modeText.clear();
}

// A frame that stays at 0 takes all 30 pauses, 3 s in all, before 0 is returned.
quint16 DeviceBringUp::pollChannelCount(uint16_t (*read)(TouchDeviceRecord *))
{
    quint16 count = 0;
    // A frame that has gone will not report its channels: the polls end with it.
    for (int attempt = 0; attempt < 30 && count == 0 && !m_context->frameRemoved; ++attempt) {
        count = read(m_context->devices);
        m_pause(100);
    }
    return count;
}

bool DeviceBringUp::bringUp()
{
    AppContext &c = *m_context;
    c.deviceCount = quint16(touchlib::GetTouchDevCount());
    appendDateAndSystem();
    if (c.deviceCount == 0) {
        clearDevice();
        return false;
    }

    appendLogLine(QString::asprintf("Found %d device(s)", c.deviceCount));
    c.devicePresent = true;
    delete[] c.devices; // a previous bring-up that failed part-way left its array
    // The array has one record more than the library is asked to fill. With nothrow a failed
    // allocation gives null, which the check below turns into a logged failure.
    c.devices = new (std::nothrow) TouchDeviceRecord[c.deviceCount + 1]();
    if (!c.devices) {
        appendLogLine(QStringLiteral("malloc error"));
        return false;
    }
    if (touchlib::GetTouchDevInfo(c.devices, c.deviceCount) <= 0) {
        appendLogLine(QStringLiteral("GetTouchDevInfo error"));
        return false;
    }

    // The first record alone speaks for the frame here. The versions go into the context before
    // any query, because the family 5 queries test the context's PVN and not the record's.
    const TouchDeviceRecord &first = c.devices[0];
    c.PID = first.pid;
    c.VID = first.vid;
    c.PVN = first.pvn;
    c.family2Device = isFamily2(c.PVN);
    c.family5Device = isFamily5(c.PVN);

    c.XDataLen = pollChannelCount(&touchlib::GetXTotal);
    m_pause(100);
    c.YDataLen = pollChannelCount(&touchlib::GetYTotal);
    m_pause(100);

    // The intervals are queried before the line of counts is composed, since it prints them. The
    // result of readConfigBlock() is not looked at: a block that could not be read does not stop
    // the bring-up.
    if (inRange(first.pvn, 0x5000, 0x5FFE)) {
        m_queries.queryIntervals(c.devices);
        const QString counts = QString::asprintf("XDataLen = %d, YDataLen = %d, XInterval = %d, YInterval = %d",
                                                 c.XDataLen, c.YDataLen, c.XInterval, c.YInterval);
        m_queries.readConfigBlock(c.devices);
        appendLogLine(counts);
    } else {
        appendLogLine(QString::asprintf("XDataLen = %d, YDataLen = %d", c.XDataLen, c.YDataLen));
    }

    m_pause(100);
    const int maxPoints = touchlib::GetMaxPointNum(c.devices);
    for (int i = 0; i < c.deviceCount; ++i) {
        TouchDeviceRecord &device = c.devices[i];
        appendLogLine(QString::asprintf("PID 0x%04X, VID 0x%04X, PVN 0x%04X, MaxPoint %d", device.pid, device.vid,
                                        device.pvn, maxPoints));
        if (touchlib::StartTouchDev(&c.registration, &device) == 0) {
            appendLogLine(QStringLiteral("Start device error"));
            return false;
        }
    }

    touchlib::TestGetTotal(c.devices, &c.bufferInfo);
    appendLogLine(QString::asprintf("Buffer Total: %d", int(c.bufferInfo.total)));
    appendLogLine(QString::asprintf("Buffer Length: %d", int(c.bufferInfo.length)));

    if (touchlib::GetTouchDevDetail(c.devices, c.deviceCount) <= 0) {
        appendLogLine(QStringLiteral("GetDevDetail error"));
        return false;
    }

    c.identityText.clear();
    if (m_queries.queryFMode(c.devices))
        c.modeText = QCoreApplication::translate("Marlune", "F Mode");
    // queryBurnState() has just stored the state that the switch reads; a state other than 1 to 3
    // adds nothing after the line break.
    if (m_queries.queryBurnState(c.devices)) {
        c.modeText += QLatin1Char('\n');
        switch (c.burnState) {
        case 3: c.modeText += QCoreApplication::translate("Marlune", "Burning has finish"); break;
        case 2: c.modeText += QCoreApplication::translate("Marlune", "Burning has not finish"); break;
        case 1: c.modeText += QCoreApplication::translate("Marlune", "Not start burning"); break;
        default: break;
        }
    }

    c.identityText += identity(modelLine(), maxPoints);
    appendLogLine(c.identityText);

    if (inRange(c.PVN, 0x3322, 0x3FFE) || inRange(c.PVN, 0x4322, 0x4FFE)) {
        touchlib::SetTonEnable(c.devices, 1);
        c.tonEnabled = true;
    }
    c.bringUpDone = true;
    return c.devicePresent;
}

// Newer firmware is asked for its model, up to ten times without a pause, and gives an empty line
// if no call succeeds. Other firmware takes the name from the first device record.
QString DeviceBringUp::modelLine()
{
    AppContext &c = *m_context;
    const int pvn = c.PVN;
    if (inRange(pvn, 0x3328, 0x3FFE) || inRange(pvn, 0x4328, 0x4FFE) || inRange(pvn, 0x5000, 0x6FFE)) {
        char buffer[kModelBufferSize] = {};
        for (int attempt = 0; attempt < 10; ++attempt) {
            if (touchlib::GetProductModel(c.devices, buffer) != 0)
                return boundedText(buffer, sizeof buffer) + QStringLiteral("\r\n\r\n");
        }
        return {};
    }
    // The line ends added here hold no space, so the search for the last space below finds the one
    // inside the name.
    QString line = boundedText(c.devices[0].deviceName, sizeof c.devices[0].deviceName) + QStringLiteral("\r\n\r\n");
    // "IR Touch Device ABC": the last word of the name goes to a line of its own.
    if (line.contains(QLatin1StringView("Touch Device ")))
        line.insert(line.lastIndexOf(QLatin1Char(' ')) + 1, QStringLiteral("\r\n"));
    return line;
}

// The FID is padded to 8 and 5 digits and joined: family 1 with parts 0x12 and 0x3 reads "PLOX -
// 0000001200003".
QString DeviceBringUp::identity(const QString &modelLine, int maxPoints) const
{
    const AppContext &c = *m_context;
    const TouchDeviceRecord &first = c.devices[0];
    QString family;
    switch (first.fidFamily) {
    case 1: family = QStringLiteral("PLOX"); break;
    case 2: family = QStringLiteral("QUARTEN"); break;
    default: family = QStringLiteral("UNK"); break;
    }
    return modelLine + QCoreApplication::translate("Marlune", "VID: ") + QString::asprintf("0x%04X\r\n", c.VID)
           + QCoreApplication::translate("Marlune", "PID: ") + QString::asprintf("0x%04X\r\n", c.PID)
           + QCoreApplication::translate("Marlune", "PVN: ") + QString::asprintf("0x%04X\r\n", c.PVN)
           + QCoreApplication::translate("Marlune", "MaxPointNum: ") + QString::asprintf("%d\r\n", maxPoints)
           + QString::asprintf("SID: %08X - %08X\r\nFID: ", first.sidFirst, unsigned(first.sidSecond)) + family
           + QString::asprintf(" - %08X%05X\r\n", unsigned(first.fidFirst), unsigned(first.fidSecond));
}

// Uses the axis lengths as they stand at the call; when no device was counted these are 200 and
// 100.
void DeviceBringUp::buildDefaultRequests()
{
    clearRequestList(*m_context);
    m_context->requestList.append(new RawRequest{2, m_context->XDataLen});
    m_context->requestList.append(new RawRequest{3, m_context->YDataLen});
}
