/*
 * Answers the touch library's calls from simulated frames. describe loads the descriptions and
 * builds one state per frame; m_mutex guards that state and the registration, while m_linkMutex
 * guards just the timing of the link. deviceInfo writes a frame number into each record, and later
 * calls find their frame through it in frameOf. Sensor bytes come from generate, whether they are
 * asked for through readBuffer or sendCommand, and both first wait in occupyLink without holding
 * m_mutex. plug and unplug change the connection and then tell the registered owner through
 * notify.
 */
#include "simulator.h"

#include <QStringList>

#include <algorithm>
#include <cstring>
#include <sys/prctl.h>
#include <thread>

namespace kelvane {

namespace {

// Records filled by GetTouchDevInfo carry the frame's number here, as a driver's handle.
constexpr size_t kHandleOffset = 32;
// The upper half marks a record as filled here and the lower 16 bits hold the frame number: frame
// 2 gives 0x4B560002.
constexpr uint32_t kHandleTag = 0x4B560000u;

// The handle lies in reserved bytes of the record, so it has to be written after the record is
// cleared.
void writeHandle(TouchDeviceRecord &record, int frame)
{
    const uint32_t handle = kHandleTag | uint32_t(frame);
    std::memcpy(reinterpret_cast<char *>(&record) + kHandleOffset, &handle, sizeof handle);
}

int readHandle(const TouchDeviceRecord &record)
{
    // A record without the mark, such as a zeroed one, stands for frame 0.
    uint32_t handle = 0;
    std::memcpy(&handle, reinterpret_cast<const char *>(&record) + kHandleOffset, sizeof handle);
    return (handle & 0xFFFF0000u) == kHandleTag ? int(handle & 0xFFFF) : 0;
}

// Raw-data command codes back to a channel set: axis, group code 8/4/0 for T0/T1/T2, kind
// code 1 ADC, 3 ORG, 0 REVERSE, 2 DELTA (the only code-2 set that is read this way).
int channelSetOfCommand(int axis, int groupCode, int kindCode)
{
    int group = -1;
    switch (groupCode) {
    case 8: group = 0; break;
    case 4: group = 1; break;
    case 0: group = 2; break;
    }
    int kind = -1;
    switch (kindCode) {
    case 1: kind = 0; break;
    case 3: kind = 1; break;
    case 0: kind = 4; break;
    case 2: kind = 5; break;
    }
    // An unknown code gives -1, which the raw-data command answers with no data.
    if (group < 0 || kind < 0 || axis < 0 || axis > 1)
        return -1;
    // Axis 1, group code 4 and kind code 3 give 6 * 1 + 2 * 1 + 1 = 9, which is T1_Y_ORG.
    return 6 * kind + 2 * group + axis;
}

} // namespace

// Built on the first call; C++ makes other threads wait until that is done.
Simulator &Simulator::instance()
{
    static Simulator simulator;
    return simulator;
}

Simulator::Simulator()
{
    // Needs no lock, since no other thread can reach the object while it is being built.
    describe({});
}

// Apart from the constructor, callers must hold m_mutex. Counters, random sequences and replay
// positions start afresh and pointers from frameOf become stale, but the registration stays.
void Simulator::describe(const QString &path)
{
    m_source = path.isEmpty() ? LinkDescription::defaultPath() : path;
    m_link = LinkDescription::load(m_source);
    m_frames.clear();
    for (int i = 0; i < m_link.connected && i < m_link.frames.size(); ++i) {
        FrameState f;
        f.d = m_link.frames[i];
        // Each set has its own generator, so its noise does not depend on how often other sets are
        // read. Seed 1 and set 2 start from 1000003 + 2 = 1000005; a large seed wraps, which does
        // no harm.
        for (int set = 0; set < kChannelSets; ++set)
            f.random[size_t(set)].seed(f.d.seed * 1000003u + uint32_t(set));
        m_frames.append(f);
    }
    m_connected = !m_frames.isEmpty();
}

// Tells the owner nothing, unlike plug, and an empty path means the default source here, not the
// present one.
int Simulator::load(const QString &path)
{
    std::lock_guard lock(m_mutex);
    describe(path);
    return int(m_frames.size());
}

int Simulator::plug(const QString &path)
{
    int count = 0;
    {
        std::lock_guard lock(m_mutex);
        // Without a path the present source is read again, so edits to the file take effect.
        describe(path.isEmpty() ? m_source : path);
        count = int(m_frames.size());
    }
    // notify takes m_mutex itself, so the lock above must have ended by now.
    if (count > 0)
        notify(true);
    return count;
}

void Simulator::unplug()
{
    bool wasConnected = false;
    {
        std::lock_guard lock(m_mutex);
        wasConnected = m_connected;
        // The frames stay in m_frames: notify still needs their names, and status and counters can
        // still report them.
        m_connected = false;
    }
    // A second unplug in a row reports nothing.
    if (wasConnected)
        notify(false);
}

void Simulator::notify(bool arrived)
{
    KelvaneDeviceChangeCallback callback = nullptr;
    void *owner = nullptr;
    QList<QByteArray> names;
    {
        std::lock_guard lock(m_mutex);
        if (!m_registered)
            return;
        // Copies what the calls need, so that nothing guarded is touched once the lock is gone.
        callback = m_callback;
        owner = m_owner;
        for (const FrameState &f : std::as_const(m_frames))
            names.append(f.d.deviceName);
    }
    // Called without the lock: the owner may call back into the library.
    if (callback) {
        // One call per frame. The name belongs to this list, so the owner must copy it to keep it
        // after the callback returns.
        for (const QByteArray &name : std::as_const(names))
            callback(name.constData(), arrived ? 1 : 0, owner);
    }
}

QString Simulator::status() const
{
    std::lock_guard lock(m_mutex);
    QStringList lines;
    lines << QStringLiteral("source %1").arg(m_source);
    lines << QStringLiteral("%1, %2 frame(s), %3")
                 .arg(m_connected ? QStringLiteral("connected") : QStringLiteral("unplugged"))
                 .arg(m_frames.size())
                 .arg(m_registered ? QStringLiteral("registered") : QStringLiteral("not registered"));
    // Frames are listed even while unplugged, with the counts they had reached.
    for (int i = 0; i < m_frames.size(); ++i) {
        const FrameState &f = m_frames[i];
        lines << QStringLiteral("frame %1: PVN 0x%2, %3 x %4 channels, %5, touch %6, Ton %7, %8 chunk reads, %9 commands")
                     .arg(i)
                     .arg(f.d.pvn, 4, 16, QLatin1Char('0'))
                     .arg(f.d.xChannels)
                     .arg(f.d.yChannels)
                     .arg(f.c.started ? QStringLiteral("started") : QStringLiteral("stopped"))
                     .arg(f.c.touchEnabled ? QStringLiteral("on") : QStringLiteral("off"))
                     .arg(f.c.tonOn ? QStringLiteral("on") : QStringLiteral("off"))
                     .arg(f.c.chunkReads)
                     .arg(f.c.commands);
    }
    return lines.join(QLatin1Char('\n'));
}

Simulator::FrameCounters Simulator::counters(int frame) const
{
    std::lock_guard lock(m_mutex);
    // A number out of range gives fresh counters rather than an error.
    return frame >= 0 && frame < m_frames.size() ? m_frames[frame].c : FrameCounters{};
}

// Callers must hold m_mutex and must not keep the pointer after releasing it, since describe
// replaces the frames. Null covers no record, an unplugged link and a frame number that does not
// exist.
Simulator::FrameState *Simulator::frameOf(const TouchDeviceRecord *device)
{
    if (!device || !m_connected || m_frames.isEmpty())
        return nullptr;
    const int index = readHandle(*device);
    return index < m_frames.size() ? &m_frames[index] : nullptr;
}

const Simulator::FrameState *Simulator::frameOf(const TouchDeviceRecord *device) const
{
    // The other overload changes nothing, so casting const away is harmless here; the result is
    // const again.
    return const_cast<Simulator *>(this)->frameOf(device);
}

uint8_t Simulator::isRegistered() const
{
    std::lock_guard lock(m_mutex);
    return m_registered ? 1 : 0;
}

uint8_t Simulator::registerOwner(const TouchRegistration *registration)
{
    if (!registration)
        return 0;
    std::lock_guard lock(m_mutex);
    // There is one owner at a time: a new registration replaces the last. Frames already connected
    // are not announced.
    m_registered = true;
    m_callback = registration->callback;
    m_owner = registration->owner;
    return 1;
}

// Succeeds even when nobody is registered.
uint8_t Simulator::unregisterOwner()
{
    std::lock_guard lock(m_mutex);
    m_registered = false;
    m_callback = nullptr;
    m_owner = nullptr;
    return 1;
}

int32_t Simulator::deviceCount() const
{
    std::lock_guard lock(m_mutex);
    // The frames outlive an unplug, so their number alone would not do.
    return m_connected ? int32_t(m_frames.size()) : 0;
}

int32_t Simulator::deviceInfo(TouchDeviceRecord *devices, int32_t count)
{
    std::lock_guard lock(m_mutex);
    // The connection is tested before first(), which needs a list that is not empty; m_connected
    // is true only when there are frames. The first frame's fault flag decides for the whole call.
    if (!devices || count <= 0 || !m_connected || m_frames.first().d.failInfo)
        return 0;
    const int n = std::min<int>(count, int(m_frames.size()));
    for (int i = 0; i < n; ++i) {
        const FrameDescription &d = m_frames[i].d;
        TouchDeviceRecord &r = devices[i];
        // Also clears the identifiers that deviceDetail fills, so deviceDetail has to be called
        // after this, not before.
        std::memset(&r, 0, sizeof r);
        r.kind = d.kind;
        r.pid = d.pid;
        r.vid = d.vid;
        r.pvn = d.pvn;
        // The name is cut to 545 of its 546 bytes; the cleared record supplies the ending zero.
        const size_t nameLength = std::min<size_t>(size_t(d.deviceName.size()), sizeof r.deviceName - 1);
        std::memcpy(r.deviceName, d.deviceName.constData(), nameLength);
        writeHandle(r, i);
    }
    return n;
}

int8_t Simulator::deviceDetail(TouchDeviceRecord *devices, int32_t count)
{
    std::lock_guard lock(m_mutex);
    if (!devices || count <= 0 || !m_connected || m_frames.first().d.failDetail)
        return 0;
    const int n = std::min<int>(count, int(m_frames.size()));
    // Matches records to frames by position, not by handle, and leaves the other fields alone.
    for (int i = 0; i < n; ++i) {
        const FrameDescription &d = m_frames[i].d;
        devices[i].sidFirst = d.sidFirst;
        devices[i].sidSecond = d.sidSecond;
        devices[i].fidFirst = d.fidFirst;
        devices[i].fidSecond = d.fidSecond;
        devices[i].fidFamily = d.fidFamily;
    }
    // Fits, because a description connects at most 8 frames.
    return int8_t(n);
}

uint8_t Simulator::maxPoints(const TouchDeviceRecord *device) const
{
    std::lock_guard lock(m_mutex);
    const FrameState *f = frameOf(device);
    return f ? f->d.maxPoints : 0;
}

uint16_t Simulator::productModel(const TouchDeviceRecord *device, char *buffer) const
{
    std::lock_guard lock(m_mutex);
    const FrameState *f = frameOf(device);
    if (!f || !buffer || f->d.model.isEmpty())
        return 0;
    // 259 bytes and the ending zero fill the caller's 260-byte buffer.
    const size_t length = std::min<size_t>(size_t(f->d.model.size()), 259);
    std::memcpy(buffer, f->d.model.constData(), length);
    buffer[length] = '\0';
    return 1;
}

uint8_t Simulator::start(const TouchDeviceRecord *device, bool on)
{
    std::lock_guard lock(m_mutex);
    FrameState *f = frameOf(device);
    // The fault blocks starting but not stopping. The state is kept for status and counters;
    // sensor reads do not depend on it.
    if (!f || (on && f->d.failStart))
        return 0;
    f->c.started = on;
    return 1;
}

uint8_t Simulator::enableTouch(const TouchDeviceRecord *devices, bool on)
{
    std::lock_guard lock(m_mutex);
    // Only the first record of the array is looked at.
    FrameState *f = frameOf(devices);
    if (!f)
        return 0;
    f->c.touchEnabled = on;
    return 1;
}

uint8_t Simulator::signalInit(const TouchDeviceRecord *devices)
{
    std::lock_guard lock(m_mutex);
    FrameState *f = frameOf(devices);
    if (!f)
        return 0;
    ++f->c.signalInits;
    return 1;
}

uint8_t Simulator::bufferInfo(const TouchDeviceRecord *device, TestBufferInfo *info) const
{
    std::lock_guard lock(m_mutex);
    const FrameState *f = frameOf(device);
    if (!f || !info)
        return 0;
    info->total = f->d.bufferTotal;
    info->length = f->d.bufferLength;
    return 1;
}

uint16_t Simulator::channelCount(const TouchDeviceRecord *device, int axis)
{
    std::lock_guard lock(m_mutex);
    FrameState *f = frameOf(device);
    if (!f)
        return 0;
    // Each axis counts its own polls. With countPolls at 2, two calls return 0 and the third
    // returns the count, as do later ones until the description is loaded again.
    int &polls = axis ? f->yPolls : f->xPolls;
    if (polls < f->d.countPolls) {
        ++polls;
        return 0;
    }
    return axis ? f->d.yChannels : f->d.xChannels;
}

uint8_t Simulator::edgeValues(const TouchDeviceRecord *device, int8_t *edge) const
{
    std::lock_guard lock(m_mutex);
    const FrameState *f = frameOf(device);
    if (!f || !edge)
        return 0;
    // Writes five values, which the caller's buffer must hold.
    std::copy(f->d.edge.begin(), f->d.edge.end(), edge);
    return 1;
}

uint8_t Simulator::tValues(const TouchDeviceRecord *device, int32_t *values) const
{
    std::lock_guard lock(m_mutex);
    const FrameState *f = frameOf(device);
    if (!f || !values)
        return 0;
    // Writes 72 values of 32 bits, which the caller's buffer must hold.
    std::copy(f->d.tValues.begin(), f->d.tValues.end(), values);
    return 1;
}

uint8_t Simulator::setTon(const TouchDeviceRecord *device, bool on)
{
    std::lock_guard lock(m_mutex);
    FrameState *f = frameOf(device);
    if (!f)
        return 0;
    // Selects the level pattern that generate uses; recorded values are not affected.
    f->c.tonOn = on;
    return 1;
}

// Callers hold m_mutex and have checked the set and the range; `out` must hold `count` bytes.
void Simulator::generate(FrameState &f, int set, int offset, int count, uint8_t *out)
{
    const FrameDescription &d = f.d;
    const QList<QByteArray> &recorded = d.replay.frames[size_t(set)];
    const QByteArray *replayFrame = nullptr;
    if (!recorded.isEmpty()) {
        int &cursor = f.replayCursor[size_t(set)];
        // Moves to the next recorded frame when a read starts at channel 0, so later chunks
        // continue in the same one. With three recordings, position 2 is followed by 0.
        if (offset == 0 && count > 0)
            cursor = (cursor + 1) % int(recorded.size());
        replayFrame = &recorded[cursor];
    }
    const LevelPattern &pattern = f.c.tonOn ? d.levels[size_t(set)] : d.levelsTonOff[size_t(set)];
    std::mt19937 &random = f.random[size_t(set)];
    for (int i = 0; i < count; ++i) {
        const int channel = offset + i;
        const ChannelDefect *defect = d.defect(set, channel);
        // A fixed level wins over recording, pattern and noise, and draws no random number.
        if (defect && defect->fixedLevel >= 0) {
            out[i] = uint8_t(defect->fixedLevel);
            continue;
        }
        // Channels past the end of a recording fall back to the pattern. The cast matters because
        // char may be signed: byte 200 could otherwise read as -56.
        int level = replayFrame && channel < replayFrame->size() ? uint8_t(replayFrame->at(channel))
                                                                 : pattern.at(channel);
        // Noise is added to recorded values as well, so an exact replay needs noise 0. Noise 2 and
        // a defect of 20 spread level 175 over 153 to 197.
        const int amplitude = d.noise + (defect ? defect->extraNoise : 0);
        if (amplitude > 0)
            level += std::uniform_int_distribution<int>(-amplitude, amplitude)(random);
        // Without the clamp, a level of -3 would wrap to 253.
        out[i] = uint8_t(std::clamp(level, 0, 255));
    }
}

bool Simulator::chunkReadIsEmpty(FrameState &f)
{
    // Must run once per chunk read, because the oversized fault uses the same count afterwards.
    // The count covers the whole frame, across its sets and both ways of reading.
    const int n = ++f.c.chunkReads;
    const FrameDescription &d = f.d;
    if (d.emptyEvery > 0 && n % d.emptyEvery == 0)
        return true;
    // Reads count from 1: start 5 and count 2 make reads 5 and 6 empty.
    return d.emptyBurstCount > 0 && n >= d.emptyBurstStart && n < d.emptyBurstStart + d.emptyBurstCount;
}

uint16_t Simulator::readBuffer(const TouchDeviceRecord *device, uint8_t *buffer, uint8_t set, uint16_t offset,
                               uint16_t length)
{
    double latency = 0;
    {
        // Holds the lock just to fetch the latency, so other calls can go on during the wait.
        std::lock_guard lock(m_mutex);
        latency = m_link.chunkLatencyMs;
    }
    occupyLink(latency);

    std::lock_guard lock(m_mutex);
    // Looked up after the wait, so a frame unplugged during the transfer gives no data.
    FrameState *f = frameOf(device);
    // Refused reads are not counted as chunk reads.
    if (!f || !buffer || set >= kChannelSets || f->d.isFamily5())
        return 0;
    if (chunkReadIsEmpty(*f))
        return 0;
    const int channels = f->d.channels(set);
    int first = offset;
    // Of 200 channels, offset 192 and length 55 leave 8. An offset past the end gives a negative
    // count, caught below.
    int count = std::min<int>(length, channels - offset);
    if (f->d.isFamily2()) { // the whole frame in one call
        // Offset and length are ignored here, so the caller's buffer must have room for the whole
        // axis.
        first = 0;
        count = channels;
    }
    if (count <= 0)
        return 0;
    generate(*f, set, first, count, buffer);
    // Only the reported number grows, 55 to 65 for example; no extra bytes are written.
    if (f->d.oversizedEvery > 0 && f->c.chunkReads % f->d.oversizedEvery == 0)
        return uint16_t(count + 10);
    return uint16_t(count);
}

uint8_t Simulator::sendCommand(const TouchDeviceRecord *device, const uint8_t *command, uint8_t *reply)
{
    if (!command || !reply)
        return 0;
    // Bytes 9 and 10 select the command. Raw-data reads take the latency of a chunk, the others
    // that of a command.
    const bool rawData = command[9] == 0xA5 && command[10] == 0x01;
    double latency = 0;
    {
        std::lock_guard lock(m_mutex);
        latency = rawData ? m_link.chunkLatencyMs : m_link.commandLatencyMs;
    }
    occupyLink(latency);

    std::lock_guard lock(m_mutex);
    FrameState *f = frameOf(device);
    if (!f)
        return 0;
    ++f->c.commands;
    // Failures are counted per command. With commandFailures at 2, two attempts fail and the third
    // succeeds and clears the count, so the next use fails twice again. A failed attempt leaves
    // the reply untouched.
    int &failed = f->failedAttempts[command[9] * 256 + command[10]];
    if (failed < f->d.commandFailures) {
        ++failed;
        return 0;
    }
    failed = 0;
    bool ok = false;
    answerCommand(*f, command, reply, ok);
    return ok ? 1 : 0;
}

void Simulator::answerCommand(FrameState &f, const uint8_t *command, uint8_t *reply, bool &ok)
{
    const FrameDescription &d = f.d;
    const uint8_t group = command[9];
    const uint8_t sub = command[10];
    // The reply must hold 72 bytes. Clearing it lets the branches below set just the bytes that
    // differ from 0.
    std::memset(reply, 0, KELVANE_COMMAND_SIZE);
    reply[8] = 0xFC;
    reply[9] = group;
    // The top bit marks the answer: command 0x09 is answered as 0x89.
    reply[10] = uint8_t(sub | 0x80);
    ok = true;
    if (group == 0xA8 && sub == 0x0C) {
        reply[13] = d.fMode ? 1 : 0;
    } else if (group == 0xA5 && sub == 0x06) {
        reply[15] = d.burnState;
    } else if (group == 0xA5 && sub == 0x09) {
        reply[14] = d.xInterval;
        reply[15] = d.yInterval;
    } else if (group == 0xAC && sub == 0x01) {
        const int n = command[13];
        if (n == 0) { // size; the chunks that follow start at the beginning
            reply[13] = 1;
            // Low byte first: 300 bytes are sent as 0x2C, 0x01. The description limits the size to
            // 0xFFFF, so two bytes are enough.
            reply[14] = uint8_t(d.configBlock.size() & 0xFF);
            reply[15] = uint8_t(d.configBlock.size() >> 8);
            f.configCursor = 0;
        } else if (n <= 58) {
            // Data starts at byte 14, so 58 bytes end exactly at the reply's 72.
            reply[11] = uint8_t(n + 1);
            reply[13] = uint8_t(n);
            for (int i = 0; i < n; ++i) {
                // Chunks carry no offset, so the position is kept between commands. Past the end
                // zeros follow: two chunks of 30 from a 48-byte block give 30 bytes, then 18 and
                // 12 zeros.
                const int at = f.configCursor + i;
                reply[14 + i] = at < d.configBlock.size() ? uint8_t(d.configBlock[at]) : 0;
            }
            f.configCursor += n;
        } else {
            ok = false;
        }
    } else if (group == 0xA5 && sub == 0x01) {
        const int set = channelSetOfCommand(command[11], command[12], command[13]);
        const int offset = command[14] | (command[15] << 8);
        const int length = command[16] | (command[17] << 8);
        // The command still succeeds here, unlike an unknown one. An unknown set returns before it
        // is counted as a chunk read.
        if (set < 0 || chunkReadIsEmpty(f))
            return; // count 0: no data
        // Data starts at byte 17, so 55 bytes fill the reply. An offset past the end gives 0, for
        // which generate does nothing.
        const int count = std::clamp(std::min(length, d.channels(set) - offset), 0, 55);
        generate(f, set, offset, count, reply + 17);
        const bool oversized = d.oversizedEvery > 0 && f.c.chunkReads % d.oversizedEvery == 0;
        reply[16] = uint8_t(oversized ? count + 10 : count);
    } else {
        ok = false;
    }
}

// Must be called without m_mutex, or other calls would stall for the whole transfer.
void Simulator::occupyLink(double latencyMs)
{
    if (latencyMs <= 0)
        return;
    // A transfer completes on time, as a device interrupt would end it; the kernel's default
    // 50 us timer slack would otherwise stretch every simulated transfer.
    thread_local const bool preciseWakeups = prctl(PR_SET_TIMERSLACK, 1000UL, 0, 0, 0) == 0;
    // Timer slack belongs to a thread, so the setting is made once in each thread that waits. If
    // it fails, waits are merely less exact.
    Q_UNUSED(preciseWakeups);
    using namespace std::chrono;
    const auto latency = duration_cast<steady_clock::duration>(duration<double, std::milli>(latencyMs));
    // With 2 ms latency and the link busy until 10 ms, a call at 9 ms or 11.5 ms ends at 12 ms,
    // while one at 13 ms finds the link idle and ends at 15 ms.
    steady_clock::time_point done;
    {
        std::lock_guard lock(m_linkMutex);
        const auto now = steady_clock::now();
        // Back to back (within one transfer time of the last): queued behind it, as a host
        // controller queues requests; otherwise the link was idle and starts now.
        done = (now <= m_linkBusyUntil + latency ? m_linkBusyUntil : now) + latency;
        m_linkBusyUntil = done;
    }
    // Sleeps after releasing m_linkMutex, so other threads can book their transfers behind this
    // one meanwhile.
    std::this_thread::sleep_until(done);
}

} // namespace kelvane
