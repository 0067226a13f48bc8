/*
 * Judges a past test again from what its run left on disk. Loading comes first and fills m_setup:
 * the log supplies the frame, the limits and the logged values, and a matching report replaces the
 * limits and, for family5 frames, the board layout. Settings may then change the limits, and
 * judging plays the recorded frames through a TestSequencer with m_setup as it stands. The values
 * this gives are held against the logged ones, which ties log and data to one run. Failures in
 * loading and judging leave their message in m_error.
 */
#include "recordedtest.h"

#include "evaluation/evaluationoutput.h"
#include "evaluation/resultjson.h"
#include "evaluation/testsequencer.h"
#include "settings/channelsets.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

// Data files and logs of a real run stay far below this; a bigger file is not one.
constexpr qint64 kLargestRecordFile = 64 * 1024 * 1024;

// Reads at most one byte past the largest record file: a device or a pipe has no size to trust.
std::expected<QByteArray, QString> readWhole(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(QStringLiteral("%1: cannot be read: %2").arg(path, file.errorString()));
    QByteArray bytes = file.read(kLargestRecordFile + 1);
    if (bytes.size() > kLargestRecordFile)
        return std::unexpected(QStringLiteral("%1: is larger than %2 MiB, too large for a record file").arg(path).arg(kLargestRecordFile >> 20));
    return bytes;
}

// Keeps the values the checks log for each step, to hold them against the run's log.
class ValueCollector : public EvaluationOutput
{
public:
    // Each call becomes one block, in the order the sequencer makes them; judge relies on that
    // order when it lines the blocks up with the log.
    void values(int channelSet, const quint32 *values, int n) override
    {
        LoggedValues block{channelSet, {}};
        block.values.reserve(n);
        for (int i = 0; i < n; ++i)
            block.values << values[i];
        blocks << block;
    }
    QList<LoggedValues> blocks;
};

} // namespace

QString RecordedTest::stampOf(const QString &path)
{
    // Only the end of the name counts: Marlune-2026-12-16-14-26-28.txt gives 2026-12-16-14-26-28,
    // whatever stands before it. An extension with capitals or digits gives no stamp, and so no
    // places to look in.
    static const QRegularExpression stamp(QStringLiteral("(\\d{4}-\\d\\d-\\d\\d-\\d\\d-\\d\\d-\\d\\d)\\.[a-z]+$"));
    const auto m = stamp.match(QFileInfo(path).fileName());
    return m.hasMatch() ? m.captured(1) : QString();
}

namespace {

// Where a record of a data file's run lies: in its own folder of the working folder, or beside
// the data file (the two sent together). Empty when the data file's name has no run stamp.
QStringList placesOfRecord(const QString &dataPath, const char *folderName, const char *suffix)
{
    const QString stamp = RecordedTest::stampOf(dataPath);
    if (stamp.isEmpty())
        return {};
    const QDir folder(QFileInfo(dataPath).absolutePath());
    // Built from the stamp alone, so a data file whose prefix was changed still finds its records.
    // With stamp S, a data file in data/ and the folder log, the places are log/Marlune-S.log and
    // then data/Marlune-S.log.
    const QString name = QStringLiteral("Marlune-%1.%2").arg(stamp, QLatin1StringView(suffix));
    return {QDir::cleanPath(folder.filePath(QStringLiteral("../%1/").arg(QLatin1StringView(folderName)) + name)),
            QDir::cleanPath(folder.filePath(name))};
}

QString firstExisting(const QStringList &places)
{
    for (const QString &place : places) {
        if (QFileInfo::exists(place))
            return place;
    }
    return {};
}

} // namespace

QStringList RecordedTest::logPlaces(const QString &dataPath)
{
    return placesOfRecord(dataPath, "log", "log");
}

QString RecordedTest::logBeside(const QString &dataPath)
{
    const QStringList places = logPlaces(dataPath);
    const QString found = firstExisting(places);
    // When no log exists the first place is returned, so that load has a path to report; an empty
    // result is left to mean a name without a stamp. The report and DELTA lookups return empty in
    // both cases.
    return found.isEmpty() ? places.value(0) : found;
}

QString RecordedTest::reportBeside(const QString &dataPath)
{
    return firstExisting(placesOfRecord(dataPath, "report", "json"));
}

QString RecordedTest::deltaBeside(const QString &dataPath)
{
    return firstExisting(placesOfRecord(dataPath, "data", "delta"));
}

bool RecordedTest::takeFromReport(const QString &dataPath)
{
    const QString path = reportBeside(dataPath);
    // False sets no message here and is not yet an error: load goes on with the log's limits, and
    // only a family5 frame makes it fail.
    if (path.isEmpty())
        return false;
    const auto bytes = readWhole(path);
    if (!bytes)
        return false;
    // Bytes that are not a JSON object give an empty object, which the format check below then
    // refuses.
    const QJsonObject report = QJsonDocument::fromJson(*bytes).object();
    // Only the report of this very run: its format, its stamp and its frame's PVN.
    if (report.value(QStringLiteral("format")).toString() != QLatin1StringView("marlune-test-report")
        || report.value(QStringLiteral("stamp")).toString() != stampOf(dataPath)
        || report.value(QStringLiteral("identity")).toObject().value(QStringLiteral("pvn")).toString().toUInt(nullptr, 16) != m_log.frame.pvn
        || !report.value(QStringLiteral("limits")).isObject())
        return false;
    if (m_log.frame.family5) {
        // The boards come from the frame's configuration; the log names only the first of each axis.
        FrameLayout frame = resultjson::frameFromJson(report.value(QStringLiteral("frame")).toObject());
        // The report's layout is about to replace the log's, so both must agree on the channels of
        // each axis, or the recorded frames would be measured against another frame's size.
        if (!frame.family5 || frame.xChannels != m_log.frame.xChannels || frame.yChannels != m_log.frame.yChannels)
            return false;
        frame.pvn = m_log.frame.pvn; // the report names it in the identity, checked above
        m_setup.frame = frame;
    }
    // m_setup is written only once the checks have passed, so a refused report leaves the log's
    // values in place.
    m_setup.limits = resultjson::limitsFromJson(report.value(QStringLiteral("limits")).toObject());
    // A non-empty source also tells applySettings that the AGC window came with the report and
    // must not be overwritten.
    m_limitsSource = path;
    return true;
}

bool RecordedTest::loadDeltaFrames(const QString &dataPath)
{
    const QString path = deltaBeside(dataPath);
    m_deltaPath = path;
    if (path.isEmpty())
        return fail(QStringLiteral("%1: the frame (PVN 0x%2) is tested through its DELTA channel sets, which the data "
                                   "file does not record and no DELTA file beside it holds: its test cannot be re-judged")
                        .arg(m_logPath).arg(m_log.frame.pvn, 4, 16, QLatin1Char('0')));
    const auto bytes = readWhole(path);
    if (!bytes)
        return fail(bytes.error());
    // In this mode the reader refuses sets 0 to 23, so an ordinary data file under the DELTA
    // suffix fails here and not in the middle of judging.
    DataFileReader reader(DataFileReader::Sets::DeltaFile);
    m_deltaFrames = reader.read(*bytes);
    if (m_deltaFrames.isEmpty())
        return fail(QStringLiteral("%1: %2").arg(path, reader.error()));
    return true;
}

bool RecordedTest::fail(const QString &error)
{
    m_error = error;
    return false;
}

bool RecordedTest::load(const QString &dataPath, const QString &logPath)
{
    m_dataPath = dataPath;
    m_logPath = logPath;
    const auto data = readWhole(dataPath);
    if (!data)
        return fail(data.error());
    if (logPath.isEmpty())
        return fail(QStringLiteral("%1: no run stamp in its name to find its log by; name the log with --log").arg(dataPath));
    if (!QFileInfo::exists(logPath))
        return fail(QStringLiteral("%1: its run's log is not at %2; name the log with --log")
                        .arg(dataPath, logPlaces(dataPath).isEmpty() ? logPath : logPlaces(dataPath).join(QStringLiteral(" or "))));
    const auto log = readWhole(logPath);
    if (!log)
        return fail(log.error());
    // The log is read before the frames are parsed, because its PVN and family decide whether the
    // test can be judged at all and whether a DELTA file is needed.
    if (const auto read = m_log.read(*log); !read)
        return fail(QStringLiteral("%1: %2").arg(logPath, read.error()));
    const std::optional<bool> groupChecks = groupChecksFor(m_log.frame.pvn, m_log.frame.family5);
    if (!groupChecks)
        return fail(QStringLiteral("%1: Marlune does not test firmware with PVN 0x%2")
                        .arg(logPath).arg(m_log.frame.pvn, 4, 16, QLatin1Char('0')));

    DataFileReader reader;
    m_frames = reader.read(*data);
    if (m_frames.isEmpty())
        return fail(QStringLiteral("%1: %2").arg(dataPath, reader.error()));

    m_deltaFrames.clear();
    if (m_log.frame.family5 && !loadDeltaFrames(dataPath))
        return false;

    // The log's values go in first as the fallback, and takeFromReport then overwrites them where
    // a matching report exists.
    m_setup.frame = m_log.frame;
    m_setup.limits = m_log.limits;
    m_limitsSource.clear();
    // The call must stay on the left of the &&: its effect on m_setup is wanted for other frames
    // too, while only family5 frames cannot do without it.
    if (!takeFromReport(dataPath) && m_log.frame.family5)
        return fail(QStringLiteral("%1: the frame (PVN 0x%2) has boards its log does not name, and the run's report, "
                                   "which does, is not beside it (report/Marlune-%3.json): its test cannot be re-judged")
                        .arg(dataPath).arg(m_log.frame.pvn, 4, 16, QLatin1Char('0')).arg(stampOf(dataPath)));
    // Set last, because taking the report's limits replaces the whole of m_setup.limits and would
    // discard this value.
    m_setup.limits.groupChecks = *groupChecks;
    return true;
}

void RecordedTest::applySettings(const TestSettings &settings, bool replaceLimits)
{
    // Has to follow load, which fills m_setup anew. Without replacement only the AGC window is
    // taken from the settings, and only when the other limits are the log's. The :: picks the free
    // function that this method's name hides.
    if (replaceLimits) {
        ::applySettings(m_setup.limits, settings, m_setup.frame.pvn);
    } else if (m_limitsSource.isEmpty()) { // the report knows the AGC window the run was held to
        m_setup.limits.minAgc = settings.MinAGCValue;
        m_setup.limits.maxAgc = settings.MaxAGCValue;
    }
}

std::optional<TestResult> RecordedTest::judge()
{
    // Declared before the sequencer, which is given its address, so that it is destroyed after it.
    ValueCollector quiet; // the lines are in the result; nothing is written
    TestSequencer sequencer(&quiet);
    sequencer.prepare(m_setup);
    const StepPlan &plan = sequencer.plan();
    // The data file's frames and the DELTA file's, taken in the order the plan reads their sets.
    qsizetype next[2] = {0, 0};
    const QList<RecordedFrame> *sources[2] = {&m_frames, &m_deltaFrames};
    while (next[0] < m_frames.size() || next[1] < m_deltaFrames.size()) {
        const int expected = sequencer.expectedChannelSet();
        // Both positions count frames already used, so their sum is how many were judged: with 10
        // of 12 taken, the message says the test ended at frame 10 and 2 more follow.
        const qsizetype taken = next[0] + next[1];
        if (expected < 0) {
            fail(QStringLiteral("%1: the test of plan %2 ended at frame %3, yet %4 more follow: the file mixes two "
                                "tests or runs")
                     .arg(m_dataPath).arg(plan.number).arg(taken).arg(m_frames.size() + m_deltaFrames.size() - taken));
            return std::nullopt;
        }
        // Follows the split the reader enforces, 0 to 23 in the data file and 24 to 35 in the
        // DELTA file. A plan reading sets 0, 24 and 1 takes data frame 1, DELTA frame 1, then data
        // frame 2.
        const int source = expected > 23 ? 1 : 0;
        if (next[source] >= sources[source]->size())
            break; // cut short: said below
        // The position moves on here, so next[source] in the message below is already the frame's
        // number counted from 1.
        const RecordedFrame &frame = (*sources[source])[next[source]++];
        const QString where = QStringLiteral("%1: frame %2 (%3)")
                                  .arg(source ? m_deltaPath : m_dataPath).arg(next[source]).arg(channelName(frame.channelSet));
        if (frame.channelSet != expected) {
            fail(QStringLiteral("%1 comes where step %2 of plan %3 reads %4: the frames are out of plan order, or from "
                                "another frame's test")
                     .arg(where).arg(sequencer.stepIndex() + 1).arg(plan.number).arg(channelName(expected)));
            return std::nullopt;
        }
        // The set's lowest bit selects the axis, 0 for X. The level count must match it before the
        // raw bytes go to the sequencer, and this also stops a frame recorded without levels.
        const int channels = m_setup.frame.channels(frame.channelSet % 2);
        if (frame.levels.size() != channels) {
            fail(QStringLiteral("%1 has %2 levels where the log's frame has %3 channels: the data file and the log are "
                                "from different runs")
                     .arg(where).arg(frame.levels.size()).arg(channels));
            return std::nullopt;
        }
        sequencer.onFrame(reinterpret_cast<const uchar *>(frame.levels.constData()), ushort(frame.channelSet),
                          ushort(frame.levels.size()));
    }
    // Reached when the source the plan needs runs out and when the frames are used up. Either way
    // a plan with steps left is refused, so a partial recording gets no verdict.
    if (!sequencer.finished()) {
        fail(QStringLiteral("%1: cut short: the frames end in step %2 of %3 (%4) of plan %5")
                 .arg(m_dataPath).arg(sequencer.stepIndex() + 1).arg(plan.stepCount())
                 .arg(channelName(sequencer.expectedChannelSet())).arg(plan.number));
        return std::nullopt;
    }
    // The log's values of the run's last test must be the ones these frames give: a log of
    // another run with the same frame would judge with limits that were not this run's.
    const QList<LoggedValues> &logged = m_log.values;
    if (logged.size() < quiet.blocks.size()) {
        fail(QStringLiteral("%1: its log holds %2 steps' values where its data file makes %3: the log is of another run")
                 .arg(m_dataPath).arg(logged.size()).arg(quiet.blocks.size()));
        return std::nullopt;
    }
    // The log may hold more tests than this one, so the blocks are matched to its end: with 9
    // logged and 3 made here, entries 6 to 8 are compared.
    const qsizetype first = logged.size() - quiet.blocks.size();
    for (qsizetype i = 0; i < quiet.blocks.size(); ++i) {
        const LoggedValues &mine = quiet.blocks[i];
        const LoggedValues &theirs = logged[first + i];
        // The comparison is exact, without a tolerance: one differing value in one channel is
        // enough to refuse the log.
        if (mine.channelSet != theirs.channelSet || mine.values != theirs.values) {
            fail(QStringLiteral("%1: the %2 values of its log differ from those its data file gives: the log is of another run")
                     .arg(m_dataPath, channelName(mine.channelSet)));
            return std::nullopt;
        }
    }
    TestResult result = sequencer.result();
    // The sequencer was given only the setup and the levels, so identity, time and program version
    // are filled in from the log and the data file's name.
    result.identity = m_log.identity;
    result.stamp = stampOf(m_dataPath);
    result.programVersion = m_log.programVersion;
    return result;
}
