/*
 * Packs a column of 32-bit values into two or four bytes apiece and deflates the result for
 * storage, then reverses both steps on reading. Writing goes pack() then squeeze(); reading goes
 * unsqueeze() then unpack(), or unpackWhole() where damage must be noticed. A ColumnCompressor
 * keeps one zlib stream across calls, so one object cannot serve two threads at once.
 */
#include "stepcolumns.h"

#include <QtEndian>

#include <zlib.h>

#include <algorithm>

namespace stepcolumns {

QByteArray pack(const QList<quint32> &values)
{
    // One value above 65535 widens the whole column: {1, 70000} takes 1 + 2 * 4 = 9 bytes, {1, 2}
    // takes 5.
    const bool wide = std::any_of(values.begin(), values.end(), [](quint32 v) { return v > 0xFFFF; });
    QByteArray out(1 + values.size() * (wide ? 4 : 2), Qt::Uninitialized);
    out[0] = char(wide ? 4 : 2);
    char *p = out.data() + 1;
    for (quint32 v : values) {
        if (wide) {
            qToLittleEndian(v, p);
            p += 4;
        } else {
            qToLittleEndian(quint16(v), p);
            p += 2;
        }
    }
    return out;
}

QList<quint32> unpack(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return {};
    // Any width byte but 4 reads as 2, and a trailing partial value is dropped; unpackWhole()
    // refuses both.
    const int width = bytes[0] == 4 ? 4 : 2;
    const qsizetype n = (bytes.size() - 1) / width;
    QList<quint32> out(n);
    const char *p = bytes.constData() + 1;
    for (qsizetype i = 0; i < n; ++i, p += width)
        out[i] = width == 4 ? qFromLittleEndian<quint32>(p) : qFromLittleEndian<quint16>(p);
    return out;
}

std::optional<QList<quint32>> unpackWhole(const QByteArray &bytes)
{
    if (bytes.isEmpty() || (bytes[0] != 2 && bytes[0] != 4) || (bytes.size() - 1) % bytes[0] != 0)
        return std::nullopt;
    return unpack(bytes);
}

QByteArray unsqueeze(const QByteArray &stored)
{
    if (stored.isEmpty())
        return {};
    return stored[0] == 'z' ? qUncompress(stored.mid(1)) : stored.mid(1);
}

} // namespace stepcolumns

struct ColumnCompressor::Stream
{
    z_stream z{};
    bool ready = false;
};

ColumnCompressor::ColumnCompressor()
    : m_stream(std::make_unique<Stream>())
{
    // Level 1, as qCompress(data, 1): levels of one step lie close together and shrink well.
    m_stream->ready = deflateInit(&m_stream->z, 1) == Z_OK;
}

ColumnCompressor::~ColumnCompressor()
{
    if (m_stream->ready)
        deflateEnd(&m_stream->z);
}

QByteArray ColumnCompressor::squeeze(const QByteArray &packed)
{
    const auto raw = [&packed] { return QByteArray(1, 'r') + packed; };
    // A stream that failed to start or reset costs compression, not data.
    if (!m_stream->ready || deflateReset(&m_stream->z) != Z_OK)
        return raw();
    z_stream &z = m_stream->z;
    const uLong bound = deflateBound(&z, uLong(packed.size()));
    QByteArray out(qsizetype(1 + 4 + bound), Qt::Uninitialized);
    out[0] = 'z';
    qToBigEndian(quint32(packed.size()), out.data() + 1);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(packed.constData()));
    z.avail_in = uInt(packed.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data() + 5);
    z.avail_out = uInt(bound);
    if (deflate(&z, Z_FINISH) != Z_STREAM_END)
        return raw();
    out.resize(qsizetype(5 + z.total_out));
    // Raw wins a tie, as the five bytes ahead of the stream can outweigh the gain.
    return out.size() < packed.size() + 1 ? out : raw();
}
