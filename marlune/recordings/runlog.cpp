/*
 * Parses the text of a run's log back into the frame, the limits, the identity and the step
 * values, in one pass over its entries. The first test that an entry meets decides what it fills;
 * a later entry of the same kind overwrites an earlier one, except for step values, which
 * accumulate. Local flags remember which required lines were seen and are checked after the loop.
 * Members are filled as the parse goes, so after an error they can hold partial data.
 */
#include "runlog.h"

#include "settings/firmware.h"
#include "recordings/identitytext.h"
#include "settings/channelsets.h"

#include <QRegularExpression>

namespace {

// The order must match the list in thresholdField: read() uses one index for the name, the field
// and its seen flag.
const char *const kThresholdNames[] = {"uMaxADCValue",   "uMinADCValue",      "uMinEdgeADCValue", "uMaxAngleADCValue",
                                       "uMinAngleADCValue", "uMaxUNTValue",   "uAGCDeltaValue",   "uMaxReverseValue",
                                       "uMinReverseValue", "uNextStep"};

quint16 &thresholdField(ActiveThresholds &t, int i)
{
    quint16 *const fields[] = {&t.uMaxADCValue,      &t.uMinADCValue,  &t.uMinEdgeADCValue, &t.uMaxAngleADCValue,
                               &t.uMinAngleADCValue, &t.uMaxUNTValue,  &t.uAGCDeltaValue,   &t.uMaxReverseValue,
                               &t.uMinReverseValue,  &t.uNextStep};
    return *fields[i];
}

// Whole numbers separated by single spaces, as the log writes the edges and T-values.
QList<int> numbersOf(const QString &line)
{
    // An empty part fails toInt, so a doubled or trailing space gives an empty list, just as a
    // word does. The callers then turn the entry down by its size.
    QList<int> out;
    for (const QStringView part : QStringView(line).split(QLatin1Char(' '))) {
        bool ok = false;
        const int value = part.toInt(&ok);
        if (!ok)
            return {};
        out << value;
    }
    return out;
}

// "T1_X_ADC\r\n701 700 ... ": a step's values, as the checks log them.
std::optional<LoggedValues> valuesOf(const QString &entry)
{
    const qsizetype lineEnd = entry.indexOf(QLatin1StringView("\r\n"));
    if (lineEnd < 0)
        return std::nullopt;
    // A first line that names no channel set means the entry is not a value block, so other
    // entries of several lines are passed over.
    const int channelSet = channelSetOfName(QLatin1StringView(entry.left(lineEnd).toLatin1()));
    if (channelSet < 0)
        return std::nullopt;
    LoggedValues block{channelSet, {}};
    // The entry still carries the space and line ends written after its last number: "701 700
    // \r\n" is trimmed to "701 700" and gives two values.
    const QString numbers = entry.mid(lineEnd + 2).trimmed();
    for (const QStringView part : QStringView(numbers).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        bool ok = false;
        const uint value = part.toUInt(&ok);
        // One unreadable number drops the whole block, so no step is kept with its channels
        // shifted.
        if (!ok)
            return std::nullopt;
        block.values << value;
    }
    return block;
}

} // namespace

std::expected<void, QString> RunLog::read(const QByteArray &bytes)
{
    if (bytes.contains('\0'))
        return std::unexpected(QStringLiteral("is not a Marlune log (it holds binary data)"));

    static const QRegularExpression version(QStringLiteral("\\bv(\\d+\\.\\d+\\.\\d+\\.\\d+)$"));
    static const QRegularExpression counts(
        QStringLiteral("^XDataLen = (\\d+), YDataLen = (\\d+)(?:, XInterval = (\\d+), YInterval = (\\d+))?$"));
    static const QRegularExpression device(
        QStringLiteral("^PID 0x([0-9A-F]{4}), VID 0x([0-9A-F]{4}), PVN 0x([0-9A-F]{4}), MaxPoint -?\\d+$"));
    static const QRegularExpression threshold(QStringLiteral("^(u[A-Za-z]+): (\\d+)$"));

    bool hasCounts = false, hasDevice = false;
    std::array<bool, 10> hasThreshold{};
    int tValueBlock = -1; // the next T-value block after an edge line; -1 outside them
    const QString text = QString::fromLocal8Bit(bytes);
    // The writer ends a log line with "\r\n" and then one more "\n", so these three characters
    // part the entries, while a plain "\r\n" stays inside one.
    for (const QString &entry : text.split(QStringLiteral("\r\n\n"))) {
        if (const auto m = counts.match(entry); m.hasMatch()) {
            frame.xChannels = m.captured(1).toInt();
            frame.yChannels = m.captured(2).toInt();
            // When the line has no interval part these captures are empty, and toInt makes both
            // intervals 0.
            frame.xInterval = m.captured(3).toInt();
            frame.yInterval = m.captured(4).toInt();
            hasCounts = true;
        } else if (const auto m = device.match(entry); m.hasMatch()) {
            frame.pvn = quint16(m.captured(3).toUInt(nullptr, 16));
            frame.family5 = isFamily5(frame.pvn);
            hasDevice = true;
            // A new bring-up must log its thresholds and T-values again; without this reset an
            // earlier bring-up's lines would satisfy the checks after the loop.
            hasTValues = false;
            hasThreshold.fill(false);
        } else if (entry.contains(QLatin1StringView("\r\nSID: "))) {
            identity = parseIdentityText(entry);
        } else if (const auto m = threshold.match(entry); m.hasMatch()) {
            for (int i = 0; i < 10; ++i) {
                if (m.captured(1) == QLatin1StringView(kThresholdNames[i])) {
                    thresholdField(limits.thresholds, i) = quint16(m.captured(2).toUInt());
                    hasThreshold[size_t(i)] = true;
                }
            }
        } else if (const QList<int> edges = entry.endsWith(QLatin1Char('\n')) ? numbersOf(entry.chopped(1)) : QList<int>();
                   edges.size() == kEdgeValueCount) {
            for (int i = 0; i < kEdgeValueCount; ++i)
                limits.edgeADC[size_t(i)] = qint8(edges[i]);
            // Only T-value rows that directly follow an edge line are taken. The continue skips
            // the reset at the end of the loop, which would close the block at once.
            tValueBlock = 0;
            continue;
        } else if (const QList<int> values = tValueBlock >= 0 ? numbersOf(entry) : QList<int>();
                   values.size() == kTValuesPerBlock) {
            for (int v = 0; v < kTValuesPerBlock; ++v)
                limits.tValues[size_t(tValueBlock * kTValuesPerBlock + v)] = values[v];
            // hasTValues is set only when the last row has arrived, so a broken sequence leaves it
            // false even though some tValues were already overwritten.
            if (++tValueBlock == kTValueBlocks) {
                hasTValues = true;
                tValueBlock = -1;
            }
            continue;
        } else if (const auto m = version.match(entry); m.hasMatch() && !entry.contains(QLatin1Char('\r'))) {
            programVersion = m.captured(1);
        } else if (std::optional<LoggedValues> block = valuesOf(entry)) {
            // The list named values in the T-value condition is still in scope in this branch, so
            // this-> is needed to reach the member.
            this->values << *block;
        }
        // Entries of another kind end a T-value sequence, so a later row of numbers is not
        // mistaken for its continuation.
        tValueBlock = -1;
    }

    if (!hasDevice)
        return std::unexpected(QStringLiteral("has no \"PID ..., VID ..., PVN ...\" line: no frame was brought up, or it is cut short"));
    if (!hasCounts)
        return std::unexpected(QStringLiteral("has no \"XDataLen = ..., YDataLen = ...\" line: it is cut short"));
    for (int i = 0; i < 10; ++i) {
        if (!hasThreshold[size_t(i)])
            return std::unexpected(QStringLiteral("has no \"%1\" line after the frame's bring-up: it is cut short")
                                       .arg(QLatin1StringView(kThresholdNames[i])));
    }
    if (programVersion.isEmpty())
        return std::unexpected(QStringLiteral("has no program version line: it is cut short, or not a Marlune log"));
    if (programVersion != QLatin1StringView(kMarluneVersion))
        return std::unexpected(QStringLiteral("was written by Marlune %1; this judge reads the records of Marlune %2")
                                   .arg(programVersion, QLatin1StringView(kMarluneVersion)));
    // An identity PVN of 0 passes as not given and is filled from the bring-up line below.
    if (identity.pvn != 0 && identity.pvn != frame.pvn)
        return std::unexpected(QStringLiteral("names PVN 0x%1 in its identity and 0x%2 at bring-up: it mixes two frames")
                                   .arg(identity.pvn, 4, 16, QLatin1Char('0')).arg(frame.pvn, 4, 16, QLatin1Char('0')));
    identity.pvn = frame.pvn;
    // Every board of a frame outside family 5 has 64 channels.
    frame.xBoards.fill(64);
    frame.yBoards.fill(64);
    return {};
}
