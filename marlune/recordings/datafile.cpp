/*
 * Parses the bytes of a recording into frames in one forward pass with a single cursor. Each round
 * of the outer loop reads a name line, turns it into a channel set number, collects the levels and
 * takes the end of the frame. The first thing that does not fit ends the read with an empty list
 * and a message, so the caller does not get the frames before the damage either.
 */
#include "datafile.h"

#include "settings/channelsets.h"

namespace {

// Channel sets the data file records; the REVERSE and DELTA sets go to the DELTA file.
constexpr int kLastDataFileSet = 23;
constexpr int kLastSet = 35;
constexpr int kMostChannels = 65535;

// A name as the message can show it: control and non-ASCII bytes become '?'.
QString printable(QLatin1StringView name)
{
    if (name.size() > 16)
        return QStringLiteral("a line of %1 bytes").arg(name.size());
    QString out;
    for (char c : name)
        out += c >= 0x20 && c < 0x7F ? QChar::fromLatin1(c) : QLatin1Char('?');
    return QLatin1Char('"') + out + QLatin1Char('"');
}

} // namespace

bool DataFileReader::fail(int frame, const QString &what)
{
    m_error = frame > 0 ? QStringLiteral("frame %1: %2").arg(frame).arg(what) : what;
    return false;
}

QList<RecordedFrame> DataFileReader::read(const QByteArray &bytes)
{
    m_error.clear();
    QList<RecordedFrame> frames;
    const char *p = bytes.constData();
    const char *const end = p + bytes.size();
    const auto failed = [&](const QString &what) {
        fail(int(frames.size()) + 1, what);
        return QList<RecordedFrame>{};
    };

    while (p < end) {
        // A channel set's name is at most 12 characters; the line ends within 16 bytes or never.
        const qsizetype window = std::min<qsizetype>(end - p, 17);
        const char *nameEnd = static_cast<const char *>(memchr(p, '\r', size_t(window)));
        // A window under 17 bytes means the input itself ends here, so a name without its CR was
        // cut off; in a full window it is no name line at all.
        if (!nameEnd && window < 17)
            return failed(QStringLiteral("cut short in its channel set's name"));
        if (!nameEnd || (nameEnd + 1 < end && nameEnd[1] != '\n'))
            return failed(QStringLiteral("does not begin with a channel set's name line: not a data file"));
        if (nameEnd + 1 >= end)
            return failed(QStringLiteral("cut short after its channel set's name"));
        const QLatin1StringView name(p, nameEnd - p);
        const int set = name.size() <= 16 ? channelSetOfName(name) : -1;
        const bool dataFile = m_sets == Sets::DataFile;
        if (set < 0 || (dataFile ? set > kLastDataFileSet : set <= kLastDataFileSet || set > kLastSet))
            return failed(QStringLiteral("%1 is not a channel set the %2 records")
                              .arg(printable(name), dataFile ? QStringLiteral("data file") : QStringLiteral("DELTA file")));
        p = nameEnd + 2;

        RecordedFrame frame;
        frame.channelSet = set;
        frame.levels.reserve(256);
        for (;;) {
            if (p >= end)
                return failed(QStringLiteral("%1 cut short in its levels").arg(name));
            if (*p == '\r')
                break;
            int value = 0;
            int digits = 0;
            // Four digits at most keep the value at 9999 or less, so it cannot overflow. 0255
            // passes as 255, while 00255 stops at its fifth digit, which is not the space needed
            // next.
            while (p < end && *p >= '0' && *p <= '9' && digits < 4) {
                value = 10 * value + (*p - '0');
                ++p;
                ++digits;
            }
            if (p >= end)
                return failed(QStringLiteral("%1 cut short in its levels").arg(name));
            if (digits == 0 || *p != ' ' || value > 255)
                return failed(QStringLiteral("%1: level %2 is not a number from 0 to 255 followed by a space")
                                  .arg(name).arg(frame.levels.size() + 1));
            if (frame.levels.size() >= kMostChannels)
                return failed(QStringLiteral("%1 has more than %2 levels").arg(name).arg(kMostChannels));
            frame.levels.append(char(value));
            ++p;
        }
        // CR LF LF must be complete after the last frame too. A frame with no levels gets this far
        // and is kept; RecordedTest::judge compares the count with the frame's channels.
        if (end - p < 3 || p[1] != '\n' || p[2] != '\n')
            return failed(QStringLiteral("%1 cut short at its end").arg(name));
        p += 3;
        frames.append(std::move(frame));
    }
    // Empty input skips the loop, and frame 0 keeps a frame number out of the message.
    if (frames.isEmpty())
        fail(0, QStringLiteral("holds no frames"));
    return frames;
}
