#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// One raw frame as the data file keeps it: its channel set and one level byte per channel.
struct RecordedFrame
{
    int channelSet = 0;
    QByteArray levels;
};

// Reads a test's data file: for every frame its channel set's name on a line of its own, then
// its levels (0..255) each followed by a space, each line ended by CR LF and the frame by one
// more LF. Anything else is refused with the frame and what is wrong.
class DataFileReader
{
public:
    // Which channel sets a file records: the data file 0 to 23; the DELTA file beside it, of
    // the frames the data file never records, 24 to 35.
    enum class Sets { DataFile, DeltaFile };
    explicit DataFileReader(Sets sets = Sets::DataFile) : m_sets(sets) {}

    // The frames of `bytes`; empty with `error()` set when the bytes are not a data file.
    QList<RecordedFrame> read(const QByteArray &bytes);
    QString error() const { return m_error; }

private:
    bool fail(int frame, const QString &what);

    Sets m_sets;
    QString m_error;
};
