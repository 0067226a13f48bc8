// Any bytes into the data-file reader. Whatever it accepts must come back unchanged when its
// frames are written out again in the data file's form and read once more, and must replay
// through the test's evaluation without harm.
#include "../tests/common/wholetest.h"
#include "recordings/datafile.h"
#include "settings/channelsets.h"

#include <cstdlib>

namespace {

QByteArray written(const QList<RecordedFrame> &frames)
{
    QByteArray out;
    for (const RecordedFrame &frame : frames) {
        out += channelName(frame.channelSet).toLatin1() + "\r\n";
        for (char level : frame.levels)
            out += QByteArray::number(quint8(level)) + ' ';
        out += "\r\n\n";
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    DataFileReader reader;
    const QList<RecordedFrame> frames = reader.read(bytes);
    if (frames.isEmpty()) {
        if (reader.error().isEmpty())
            std::abort(); // a refusal always says why
        return 0;
    }
    DataFileReader again;
    const QList<RecordedFrame> reread = again.read(written(frames));
    if (reread.size() != frames.size())
        std::abort();
    for (qsizetype i = 0; i < frames.size(); ++i) {
        if (reread[i].channelSet != frames[i].channelSet || reread[i].levels != frames[i].levels)
            std::abort();
    }

    EvaluationOutput quiet;
    TestSequencer sequencer(&quiet);
    sequencer.prepare(planOneSetup(20, 10));
    for (const RecordedFrame &frame : frames)
        sequencer.onFrame(reinterpret_cast<const uchar *>(frame.levels.constData()), ushort(frame.channelSet),
                          ushort(frame.levels.size()));
    return 0;
}
