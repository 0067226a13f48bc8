/*
 * Turns an INI file into the description of a simulated link and its frames. LinkDescription::load
 * splits the file into sections, builds the first frame from defaults and then from its sections,
 * and copies that frame for any further ones. The number readers leave their target alone when a
 * key is missing, unparsable or out of range, so defaults must be in place before a section is
 * read. Channel sets are numbered 6 * kind + 2 * group + axis, and channelSetName and
 * channelSetFromName tie those numbers to the names used in the file and in recorded data.
 */
#include "framedescription.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace kelvane {

namespace {

// Indexed by channelSet / 6, so this order fixes the channel-set numbers; the simulator's
// channelSetOfCommand counts on the same positions (ADC 0, ORG 1, REVERSE 4, DELTA 5).
const char *const kKindNames[] = {"ADC", "ORG", "AGC", "UNT", "REVERSE", "DELTA"};

// One section of the description: key to value, as written (trimmed, quotes removed).
class Section
{
public:
    QHash<QString, QString> values;

    bool contains(const QString &key) const { return values.contains(key); }
    QString value(const char *key) const { return values.value(QLatin1StringView(key)); }
    QString value(const QString &key) const { return values.value(key); }
    // A missing key gives an empty list. Empty parts are dropped, but a part of blanks stays and
    // stops readList: "1,,2" reads as 1 and 2, "1, ,2" as 1 alone.
    QStringList list(const QString &key) const
    {
        return values.value(key).split(QLatin1Char(','), Qt::SkipEmptyParts);
    }
};

// Reads an INI document: "[section]" lines, "key=value" lines, ";" and "#" comment lines.
// A value may be quoted to keep spaces at its ends.
QHash<QString, Section> parseIni(const QByteArray &document)
{
    QHash<QString, Section> sections;
    // Keys before the first header land in the section with the empty name. Inserting into a QHash
    // can move its values, so this pointer must be taken anew at each insertion, as the header
    // branch does.
    Section *current = &sections[QString()];
    for (const QByteArray &raw : document.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            // Section names ignore case, keys do not. A repeated header continues the earlier
            // section, and a repeated key replaces the earlier value.
            current = &sections[line.mid(1, line.size() - 2).trimmed().toLower()];
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Drops lines without "=" and lines with nothing before it.
        if (equals <= 0)
            continue;
        // The first "=" splits the line, so a value may contain more of them. A comment after a
        // value is not removed and would make a number fail to parse.
        QString value = line.mid(equals + 1).trimmed();
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        current->values.insert(line.left(equals).trimmed(), value);
    }
    return sections;
}

// Reads a whole number (decimal, or hexadecimal with 0x) within [low, high] into `out`.
template<typename T>
void readNumber(const Section &s, const char *key, T &out, qint64 low, qint64 high)
{
    // The range must fit T, because the cast below does not check it.
    if (!s.contains(QLatin1StringView(key)))
        return;
    bool ok = false;
    // Base 0 takes the base from the prefix, so a leading 0 means octal: 0x10 reads as 16 and 010
    // as 8.
    const qint64 n = s.value(key).toLongLong(&ok, 0);
    if (ok && n >= low && n <= high)
        out = T(n);
}

void readBool(const Section &s, const char *key, bool &out)
{
    // Starts from the present value, so anything but a number 0 or 1 (the word "true", for
    // instance) changes nothing.
    int n = out ? 1 : 0;
    readNumber(s, key, n, 0, 1);
    out = n != 0;
}

// A key that is present but empty does clear the text: "model=" leaves no model, and the
// product-model call then fails.
void readText(const Section &s, const char *key, QByteArray &out)
{
    if (s.contains(QLatin1StringView(key)))
        out = s.value(key).toLocal8Bit();
}

// A comma-separated list of numbers; entries that do not parse end the list.
QList<qint64> readList(const Section &s, const QString &key, qint64 low, qint64 high)
{
    QList<qint64> out;
    for (const QString &item : s.list(key)) {
        bool ok = false;
        const qint64 n = item.trimmed().toLongLong(&ok, 0);
        // An entry out of range ends the list too. Callers that need a fixed count then reject the
        // shortened list, but levels use what was read: "175,300,150" becomes 175 for the whole
        // set.
        if (!ok || n < low || n > high)
            break;
        out.append(n);
    }
    return out;
}

// The numbers must already lie within 0 to 255, as readLevels ensures through its range.
QList<uint8_t> bytesOf(const QList<qint64> &numbers)
{
    QList<uint8_t> out;
    for (qint64 n : numbers)
        out.append(uint8_t(n));
    return out;
}

// Limits that let the healthy default frame pass: per block its window over the whole axis,
// then maximum, minimum and noise limit at start-up (values 4 to 6) and after an arrival (8 to 10).
void defaultTValues(FrameDescription &f)
{
    // Six blocks of 12 values, even ones for X and odd ones for Y. With 200 x 100 channels, block
    // 1 starts at index 12 and its window is 0 to 99. Values 0, 1, 7 and 11 of a block keep what
    // they held.
    for (int block = 0; block < 6; ++block) {
        int32_t *t = &f.tValues[size_t(block * 12)];
        const int n = block % 2 ? f.yChannels : f.xChannels;
        t[2] = 0;
        t[3] = n - 1;
        t[4] = t[8] = 960;
        t[5] = t[9] = 400;
        t[6] = t[10] = 40;
    }
}

// A configuration block of `size` bytes with the board channel counts at 32 (X) and 40 (Y).
QByteArray configBlock(int size, const QList<qint64> &xBoards, const QList<qint64> &yBoards)
{
    // The filler counts up and restarts after 127, so byte 5 holds 5 and byte 130 holds 2.
    QByteArray block(size, '\0');
    for (int i = 0; i < size; ++i)
        block[i] = char(i & 0x7F);
    // Eight one-byte slots per axis: unused slots become 0 and boards past the eighth are dropped.
    // A short block cuts the slots off; 42 bytes keep the eight X slots and two Y slots.
    for (int b = 0; b < 8; ++b) {
        if (32 + b < size)
            block[32 + b] = char(b < xBoards.size() ? xBoards[b] : 0);
        if (40 + b < size)
            block[40 + b] = char(b < yBoards.size() ? yBoards[b] : 0);
    }
    return block;
}

// Reads a frame's section. A further frame starts as a copy of the first and keeps its
// limits and configuration unless its own section changes them.
void readFrame(const Section &s, FrameDescription &f, bool first)
{
    readNumber(s, "kind", f.kind, INT32_MIN, INT32_MAX);
    readNumber(s, "vid", f.vid, 0, 0xFFFF);
    readNumber(s, "pid", f.pid, 0, 0xFFFF);
    readNumber(s, "pvn", f.pvn, 0, 0xFFFF);
    readText(s, "name", f.deviceName);
    readText(s, "model", f.model);
    const QList<qint64> sid = readList(s, QStringLiteral("sid"), 0, 0xFFFFFFFF);
    // Exactly two numbers are needed; otherwise both parts keep their values, so an identifier is
    // never half replaced.
    if (sid.size() == 2) {
        f.sidFirst = uint32_t(sid[0]);
        f.sidSecond = uint16_t(sid[1]);
    }
    const QList<qint64> fid = readList(s, QStringLiteral("fid"), 0, 0xFFFF);
    if (fid.size() == 2) {
        f.fidFirst = uint16_t(fid[0]);
        f.fidSecond = uint16_t(fid[1]);
    }
    readNumber(s, "fid_family", f.fidFamily, 0, 0xFFFF);
    readNumber(s, "max_points", f.maxPoints, 0, 255);
    readNumber(s, "x_channels", f.xChannels, 0, 1024);
    readNumber(s, "y_channels", f.yChannels, 0, 1024);
    readNumber(s, "count_polls", f.countPolls, 0, 1000000);
    readNumber(s, "x_interval", f.xInterval, 0, 255);
    readNumber(s, "y_interval", f.yInterval, 0, 255);
    const QList<qint64> edge = readList(s, QStringLiteral("edge"), -128, 127);
    if (edge.size() == 5)
        std::copy(edge.begin(), edge.end(), f.edge.begin());

    // Must follow the channel counts, which set the windows. A further frame that gives either
    // count has these defaults written over the limits copied from the first frame, in all six
    // blocks.
    if (first || s.contains(QStringLiteral("x_channels")) || s.contains(QStringLiteral("y_channels")))
        defaultTValues(f);
    // The limits are applied from general to particular: the defaults, then the full list, then
    // single blocks, so t_block2 overrides entries 24 to 35 of t_values. A list of the wrong
    // length is ignored whole.
    const QList<qint64> all = readList(s, QStringLiteral("t_values"), INT32_MIN, INT32_MAX);
    if (all.size() == kTValueCount)
        std::copy(all.begin(), all.end(), f.tValues.begin());
    for (int block = 0; block < 6; ++block) {
        const QList<qint64> t = readList(s, QStringLiteral("t_block%1").arg(block), INT32_MIN, INT32_MAX);
        if (t.size() == 12)
            std::copy(t.begin(), t.end(), f.tValues.begin() + block * 12);
    }

    const bool configGiven = s.contains(QStringLiteral("config_size"))
                             || s.contains(QStringLiteral("x_boards")) || s.contains(QStringLiteral("y_boards"));
    if (first || configGiven) {
        // The block is rebuilt from scratch, not patched: a further frame that gives just x_boards
        // gets 48 bytes and the default Y boards, whatever the first frame had.
        int configSize = 48;
        readNumber(s, "config_size", configSize, 0, 0xFFFF);
        QList<qint64> xBoards = readList(s, QStringLiteral("x_boards"), 0, 255);
        QList<qint64> yBoards = readList(s, QStringLiteral("y_boards"), 0, 255);
        // The default boards add up to the default channel counts: 64 + 64 + 72 = 200 and 50 + 50
        // = 100. They do not follow x_channels or y_channels.
        if (xBoards.isEmpty())
            xBoards = {64, 64, 72};
        if (yBoards.isEmpty())
            yBoards = {50, 50};
        f.configBlock = configBlock(configSize, xBoards, yBoards);
    }

    readBool(s, "f_mode", f.fMode);
    readNumber(s, "burn_state", f.burnState, 0, 255);
    readNumber(s, "buffer_total", f.bufferTotal, 0, UINT32_MAX);
    readNumber(s, "buffer_length", f.bufferLength, 0, UINT32_MAX);
}

// Level keys: a channel-set name ("T1_X_ADC") wins over its kind ("ADC").
void readLevels(const Section &s, std::array<LevelPattern, kChannelSets> &levels)
{
    for (int set = 0; set < kChannelSets; ++set) {
        // For set 3 this tries "T1_Y_ADC", then "ADC". A key whose list yields no number counts as
        // absent, and if both fail the level already in place stays.
        for (const QString &key : {channelSetName(set), QString::fromLatin1(kKindNames[set / 6])}) {
            const QList<qint64> values = readList(s, key, 0, 255);
            if (!values.isEmpty()) {
                levels[size_t(set)].nominal = bytesOf(values);
                break;
            }
        }
    }
}

void defaultLevels(FrameDescription &f)
{
    // Byte levels (x4 in Marlune): straight T1 beams 700, angled T0/T2 beams 600, AGC 400.
    for (int set = 0; set < kChannelSets; ++set) {
        // Set 8, for example, is kind 1 (ORG) and, as (8 % 6) / 2 is 1, a T1 set and so straight.
        const int kind = set / 6;
        const bool straight = (set % 6) / 2 == 1;
        uint8_t level = 0;
        switch (kind) {
        case 0: level = straight ? 175 : 150; break; // ADC
        case 1: level = 175; break;                  // ORG
        case 2: level = 100; break;                  // AGC
        case 3: level = 2; break;                    // UNT
        case 4: level = 120; break;                  // REVERSE
        case 5: level = 170; break;                  // DELTA
        }
        f.levels[size_t(set)].nominal = {level};
        // With Ton off the ADC sets drop to 120, and the other kinds keep their level. One value
        // is enough, since LevelPattern::at repeats the last one.
        f.levelsTonOff[size_t(set)].nominal = {kind == 0 ? uint8_t(120) : level};
    }
}

void readDefects(const Section &s, FrameDescription &f)
{
    for (const QString &key : s.values.keys()) {
        // Keys look like "T1_X_ADC/17". Whatever follows the first slash must be a number, so a
        // key without a slash or with a second one is skipped.
        const int set = channelSetFromName(key.section(QLatin1Char('/'), 0, 0));
        bool ok = false;
        const int channel = key.section(QLatin1Char('/'), 1).toInt(&ok);
        if (set < 0 || !ok || channel < 0 || channel > 1023)
            continue;
        const QString text = s.value(key);
        ChannelDefect d;
        // Both "noise 20" and "noise20" work; a text that is no number counts as 0, and larger
        // amplitudes are cut to 255.
        if (text.startsWith(QLatin1StringView("noise"))) {
            d.extraNoise = std::clamp(text.mid(5).trimmed().toInt(), 0, 255);
        } else {
            const int level = text.toInt(&ok);
            if (!ok || level < 0 || level > 255)
                continue;
            d.fixedLevel = level;
        }
        // Channel 17 of T1_X_ADC (set 2) gets key 2 * 65536 + 17 = 131089.
        // FrameDescription::defect must build its key in the same way.
        f.defects.insert(set * 65536 + channel, d);
    }
}

// A period or count of 0, the default, switches that fault off.
void readFaults(const Section &s, FrameDescription &f)
{
    readNumber(s, "empty_every", f.emptyEvery, 0, INT32_MAX);
    readNumber(s, "empty_burst_start", f.emptyBurstStart, 0, INT32_MAX);
    readNumber(s, "empty_burst_count", f.emptyBurstCount, 0, INT32_MAX);
    readNumber(s, "command_failures", f.commandFailures, 0, INT32_MAX);
    readNumber(s, "oversized_every", f.oversizedEvery, 0, INT32_MAX);
    readBool(s, "fail_info", f.failInfo);
    readBool(s, "fail_detail", f.failDetail);
    readBool(s, "fail_start", f.failStart);
}

} // namespace

// With the single value 175, channel 40 reads index min(40, 0) = 0 and gets 175. An empty pattern
// gives 0. The channel must not be negative, as just the upper end is bounded.
uint8_t LevelPattern::at(int channel) const
{
    if (nominal.isEmpty())
        return 0;
    return nominal[std::min<qsizetype>(channel, nominal.size() - 1)];
}

bool Replay::isEmpty() const
{
    return std::all_of(frames.begin(), frames.end(), [](const auto &f) { return f.isEmpty(); });
}

Replay Replay::parse(const QByteArray &dataFile)
{
    // Blocks of "NAME\r\n" followed by "b b b \r\n\n".
    Replay replay;
    const QList<QByteArray> lines = dataFile.split('\n');
    // The set named by the last name line, or -1 while a name is awaited; value lines met in that
    // state are skipped.
    int set = -1;
    for (const QByteArray &raw : lines) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty())
            continue;
        const int named = channelSetFromName(QString::fromLatin1(line));
        if (named >= 0) {
            set = named;
            continue;
        }
        if (set < 0)
            continue;
        QByteArray frame;
        bool ok = true;
        for (const QByteArray &item : line.split(' ')) {
            // Doubled blanks give empty items, which are not errors.
            if (item.isEmpty())
                continue;
            const int v = item.toInt(&ok);
            if (!ok || v < 0 || v > 255)
                break;
            frame.append(char(v));
        }
        // An item that is no number discards the line. A name that occurs again adds another frame
        // to its set, in file order, and the simulator plays them in turn.
        if (ok && !frame.isEmpty())
            replay.frames[size_t(set)].append(frame);
        // One line of values belongs to one name, so the next line needs a new name.
        set = -1;
    }
    return replay;
}

// The pointer leads into the hash and holds only while `defects` is unchanged. Null means the
// channel has no defect.
const ChannelDefect *FrameDescription::defect(int channelSet, int channel) const
{
    const auto it = defects.constFind(channelSet * 65536 + channel);
    return it == defects.constEnd() ? nullptr : &it.value();
}

QString LinkDescription::defaultPath()
{
    const QString named = qEnvironmentVariable("KELVANE_FRAME");
    return named.isEmpty() ? QStringLiteral("kelvane-frame.ini") : named;
}

LinkDescription LinkDescription::load(const QString &path)
{
    LinkDescription link;
    // A folder counts as a missing file here. A file that exists but cannot be opened takes the
    // other path below and leaves the defaults, with one frame connected.
    if (!QFileInfo(path).isFile()) {
        link.connected = 0;
        return link;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return link;
    const QHash<QString, Section> ini = parseIni(file.read(16 * 1024 * 1024));
    // An absent section comes back empty, so its readers change nothing.
    const auto section = [&ini](const char *name) { return ini.value(QLatin1StringView(name)); };

    const Section linkSection = section("link");
    readNumber(linkSection, "frames", link.connected, 0, 8);
    // A missing or unparsable latency reads as 0, which means no waiting.
    link.chunkLatencyMs = std::clamp(linkSection.value("chunk_latency_ms").toDouble(), 0.0, 10000.0);
    link.commandLatencyMs = std::clamp(linkSection.value("command_latency_ms").toDouble(), 0.0, 10000.0);

    FrameDescription first;
    // Has to come before readLevels, which replaces just the sets it finds keys for.
    defaultLevels(first);
    const Section frame = section("frame");
    readFrame(frame, first, true);
    // Seed and noise are read here and not in readFrame, so a further frame's section cannot set
    // them.
    readNumber(frame, "seed", first.seed, 0, UINT32_MAX);
    readNumber(frame, "noise", first.noise, 0, 255);
    readLevels(section("levels"), first.levels);
    readLevels(section("levels_ton_off"), first.levelsTonOff);
    readDefects(section("defects"), first);
    readFaults(section("faults"), first);
    const QString replayFile = section("replay").value("file");
    if (!replayFile.isEmpty()) {
        // A relative name is resolved against the folder of the description, not the current
        // folder. If the file does not open, the frame simply has no replay.
        QFile data(QFileInfo(path).dir().absoluteFilePath(replayFile));
        if (data.open(QIODevice::ReadOnly))
            first.replay = Replay::parse(data.read(64 * 1024 * 1024));
    }

    // Further frames take the first one's description and override what their section gives.
    link.frames = {first};
    // Sections are "frame2", "frame3" and so on, each applied to a copy of the first frame, not of
    // the one before. The shifted seed gives each copy its own noise: from seed 1, frame2 gets 3
    // and frame3 gets 4.
    for (int i = 2; i <= std::max(link.connected, 1); ++i) {
        FrameDescription more = first;
        more.seed += uint32_t(i);
        readFrame(ini.value(QStringLiteral("frame%1").arg(i)), more, false);
        link.frames.append(more);
    }
    return link;
}

QString channelSetName(int channelSet)
{
    // Set 27 gives "T1_Y_REVERSE": (27 % 6) / 2 = 1, odd means Y, and 27 / 6 = 4.
    if (channelSet < 0 || channelSet >= kChannelSets)
        return {};
    return QStringLiteral("T%1_%2_%3")
        .arg((channelSet % 6) / 2)
        .arg(channelSet % 2 ? QLatin1Char('Y') : QLatin1Char('X'))
        .arg(QLatin1StringView(kKindNames[channelSet / 6]));
}

int channelSetFromName(const QString &name)
{
    // Compares with the built names, so the two directions cannot drift apart. The match is exact,
    // including case.
    for (int set = 0; set < kChannelSets; ++set) {
        if (channelSetName(set) == name)
            return set;
    }
    return -1;
}

} // namespace kelvane
