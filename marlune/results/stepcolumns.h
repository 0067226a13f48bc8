#pragma once

#include <QByteArray>
#include <QList>

#include <memory>
#include <optional>

// How the database keeps a step's per-channel columns (levels, noise, baselines, check codes):
// values packed as little-endian numbers after one byte that gives their width (2, or 4 when one
// needs it), then stored behind a first byte that says whether the rest is compressed ('z',
// in qCompress's form: a 4-byte big-endian length, then a zlib stream) or raw ('r').
namespace stepcolumns {

QByteArray pack(const QList<quint32> &values);
QList<quint32> unpack(const QByteArray &bytes);
// The values of packed bytes, or none when they are not what pack() makes (a damaged column).
std::optional<QList<quint32>> unpackWhole(const QByteArray &bytes);
// The stored bytes back as they were packed; empty for bytes that cannot be read.
QByteArray unsqueeze(const QByteArray &stored);

} // namespace stepcolumns

// Compresses columns with one zlib stream that it resets between them: a fresh stream per
// column costs a quarter of a megabyte of memory set up and handed back each time.
class ColumnCompressor
{
public:
    ColumnCompressor();
    ~ColumnCompressor();
    ColumnCompressor(const ColumnCompressor &) = delete;
    ColumnCompressor &operator=(const ColumnCompressor &) = delete;

    // The stored form of packed bytes: compressed when that makes them smaller.
    QByteArray squeeze(const QByteArray &packed);

private:
    struct Stream;
    std::unique_ptr<Stream> m_stream;
};
