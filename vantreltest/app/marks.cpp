#include "marks.h"

#include <QFile>

#include <cstdio>

namespace {

constexpr int kLineBuffer = 128;

// Reads one line byte by byte into a zeroed buffer, up to a carriage return (read and
// dropped) or the end; bytes beyond the buffer are read but not kept. Returns the number of
// bytes read before the carriage return or the end.
qint64 readLine(QIODevice &file, char (&buffer)[kLineBuffer])
{
    std::fill(std::begin(buffer), std::end(buffer), '\0');
    qint64 length = 0;
    char byte = 0;
    while (file.getChar(&byte) && byte != '\r') {
        if (length < kLineBuffer)
            buffer[length] = byte;
        ++length;
    }
    return length;
}

// The next number from a shared position: digits accumulate (wrapping like 32-bit
// arithmetic), a comma ends the number and moves the position behind it, other bytes are
// skipped, and the end of the line ends the number without moving the position.
qint32 scanNumber(const char *line, int length, int &position)
{
    if (position >= length)
        return 0;
    quint32 value = 0;
    for (int i = position; i < length; ++i) {
        const char c = line[i];
        if (c >= '0' && c <= '9') {
            value = value * 10u + quint32(c - '0');
        } else if (c == ',') {
            position = i + 1;
            break;
        }
    }
    return qint32(value);
}

} // namespace

QList<BKText> LoadMarks(QIODevice &file)
{
    QList<BKText> marks;
    char line[kLineBuffer];
    for (;;) {
        const qint64 length = readLine(file, line);
        if (length == 0)
            break;
        if (length > kLineBuffer)
            continue;
        int position = 0;
        const qint32 x = scanNumber(line, int(length), position);
        const qint32 y = scanNumber(line, int(length), position);
        const qint32 number = scanNumber(line, int(length), position);
        if (x < 1 || y < 1 || number < 1)
            continue;
        char label[16];
        std::snprintf(label, sizeof label, "%02d", number);
        marks.append(BKText{x, y, QByteArray(label, 2)});
    }
    return marks;
}

QList<BKText> LoadMarks(const QString &path)
{
    if (path.isEmpty())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return LoadMarks(file);
}
