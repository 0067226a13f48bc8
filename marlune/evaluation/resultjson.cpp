/*
 * Turns a test's result into a JSON object and back. Each step is written as parallel arrays with
 * one entry per channel, while window bounds are stored once per window name and the outcome of a
 * channel's checks is packed into one code. Reading reverses this: fromJson checks format and
 * version, restores identity, frame and limits, and only then the steps, because stepFrom places
 * channels with the frame. Writer and reader must change together, since keys, array order and
 * code bits are agreed only between these functions.
 */
#include "resultjson.h"

#include "settings/channelsets.h"

#include "evaluation/boardlabels.h"

#include <QJsonArray>

#include <algorithm>

namespace resultjson {
namespace {

// Pads to four upper-case digits, so 0x1A becomes "0x001A"; hexFrom reads it back in base 16.
QString hex4(quint16 value)
{
    return QString::asprintf("0x%04X", value);
}

// Null keeps "not judged" apart from NG; verdictFrom turns it back into an empty optional.
QJsonValue verdictValue(std::optional<bool> pass)
{
    if (!pass)
        return QJsonValue::Null;
    return *pass ? QStringLiteral("PASS") : QStringLiteral("NG");
}

template<typename Container>
QJsonArray numbers(const Container &values)
{
    QJsonArray out;
    for (const auto value : values)
        out.append(qint64(value));
    return out;
}

// Null marks a limit that was not applied, which a written 0 could not show. qint64 holds the
// whole quint32 range.
QJsonValue optionalNumber(std::optional<quint32> value)
{
    return value ? QJsonValue(qint64(*value)) : QJsonValue(QJsonValue::Null);
}

QJsonObject identity(const FrameIdentity &id)
{
    return {{QStringLiteral("vid"), hex4(id.vid)}, {QStringLiteral("pid"), hex4(id.pid)},
            {QStringLiteral("pvn"), hex4(id.pvn)}, {QStringLiteral("model"), id.model},
            {QStringLiteral("sid"), id.sid},       {QStringLiteral("fid"), id.fid},
            {QStringLiteral("deviceName"), id.deviceName}};
}

} // namespace

// The frame's pvn is left out here; fromJson copies it from the identity, and a caller of
// frameFromJson alone has to supply it.
QJsonObject frameJson(const FrameLayout &f)
{
    return {{QStringLiteral("family5"), f.family5},        {QStringLiteral("xChannels"), f.xChannels},
            {QStringLiteral("yChannels"), f.yChannels},    {QStringLiteral("xInterval"), f.xInterval},
            {QStringLiteral("yInterval"), f.yInterval},    {QStringLiteral("xBoards"), numbers(f.xBoards)},
            {QStringLiteral("yBoards"), numbers(f.yBoards)}};
}

// limitsVersion hashes this object, so a key added, renamed or written in another number form
// gives every set of limits a new version.
QJsonObject limitsJson(const TestLimits &l)
{
    const ActiveThresholds &t = l.thresholds;
    const QJsonObject thresholds{
        {QStringLiteral("uMaxADCValue"), t.uMaxADCValue},           {QStringLiteral("uMinADCValue"), t.uMinADCValue},
        {QStringLiteral("uMinEdgeADCValue"), t.uMinEdgeADCValue},   {QStringLiteral("uMaxAngleADCValue"), t.uMaxAngleADCValue},
        {QStringLiteral("uMinAngleADCValue"), t.uMinAngleADCValue}, {QStringLiteral("uMaxUNTValue"), t.uMaxUNTValue},
        {QStringLiteral("uAGCDeltaValue"), t.uAGCDeltaValue},       {QStringLiteral("uMaxReverseValue"), t.uMaxReverseValue},
        {QStringLiteral("uMinReverseValue"), t.uMinReverseValue},   {QStringLiteral("uNextStep"), t.uNextStep}};
    // One inner array per block. limitsFromJson flattens them to block * kTValuesPerBlock + v, so
    // both loops must keep this order.
    QJsonArray tValues;
    for (int block = 0; block < kTValueBlocks; ++block) {
        QJsonArray values;
        for (int v = 0; v < kTValuesPerBlock; ++v)
            values.append(l.tValue(block, v));
        tValues.append(values);
    }
    return {{QStringLiteral("thresholds"), thresholds},
            {QStringLiteral("minAGC"), l.minAgc},
            {QStringLiteral("maxAGC"), l.maxAgc},
            {QStringLiteral("groupChecks"), l.groupChecks},
            {QStringLiteral("edges"), numbers(l.edgeADC)},
            {QStringLiteral("tValues"), tValues}};
}

// A missing or mistyped key reads as 0 or false rather than as an error.
FrameLayout frameFromJson(const QJsonObject &json)
{
    FrameLayout f;
    f.family5 = json.value(QStringLiteral("family5")).toBool();
    f.xChannels = json.value(QStringLiteral("xChannels")).toInt();
    f.yChannels = json.value(QStringLiteral("yChannels")).toInt();
    f.xInterval = json.value(QStringLiteral("xInterval")).toInt();
    f.yInterval = json.value(QStringLiteral("yInterval")).toInt();
    const QJsonArray x = json.value(QStringLiteral("xBoards")).toArray();
    const QJsonArray y = json.value(QStringLiteral("yBoards")).toArray();
    // The loop runs over the fixed board count, not the array's size: at() beyond the end gives an
    // undefined value that reads as 0, and surplus entries are ignored.
    for (int i = 0; i < kBoardsPerAxis; ++i) {
        f.xBoards[size_t(i)] = quint8(x.at(i).toInt());
        f.yBoards[size_t(i)] = quint8(y.at(i).toInt());
    }
    return f;
}

TestLimits limitsFromJson(const QJsonObject &json)
{
    TestLimits l;
    const QJsonObject t = json.value(QStringLiteral("thresholds")).toObject();
    const auto value = [&t](const char *name) { return quint16(t.value(QLatin1StringView(name)).toInt()); };
    // These values are matched by position, not by name, so their order has to follow the order
    // ActiveThresholds expects; a swap would compile and silently exchange two limits.
    l.thresholds = {value("uMaxADCValue"),      value("uMinADCValue"), value("uMinEdgeADCValue"), value("uMaxAngleADCValue"),
                    value("uMinAngleADCValue"), value("uMaxUNTValue"), value("uAGCDeltaValue"),   value("uMaxReverseValue"),
                    value("uMinReverseValue"),  value("uNextStep")};
    l.minAgc = quint16(json.value(QStringLiteral("minAGC")).toInt());
    l.maxAgc = quint16(json.value(QStringLiteral("maxAGC")).toInt());
    // Unlike the other values, a missing key does not read as off: limits stored without it have
    // the group checks on.
    l.groupChecks = json.value(QStringLiteral("groupChecks")).toBool(true);
    const QJsonArray edges = json.value(QStringLiteral("edges")).toArray();
    for (int i = 0; i < kEdgeValueCount; ++i)
        l.edgeADC[size_t(i)] = qint8(edges.at(i).toInt());
    const QJsonArray blocks = json.value(QStringLiteral("tValues")).toArray();
    for (int b = 0; b < kTValueBlocks; ++b) {
        const QJsonArray values = blocks.at(b).toArray();
        for (int v = 0; v < kTValuesPerBlock; ++v)
            l.tValues[size_t(b * kTValuesPerBlock + v)] = values.at(v).toInt();
    }
    return l;
}

namespace {

// Spells a failure out for whoever reads the report. stepFrom ignores these objects and rebuilds
// the channels from the step's arrays, so a value needed on reading must go there as well.
QJsonObject failingChannel(const ChannelResult &c)
{
    QJsonObject out{{QStringLiteral("channel"), c.index},
                    {QStringLiteral("label"), c.label()},
                    {QStringLiteral("board"), c.board},
                    {QStringLiteral("position"), c.position},
                    {QStringLiteral("level"), qint64(c.level)},
                    {QStringLiteral("noise"), qint64(c.noise)},
                    {QStringLiteral("minimum"), optionalNumber(c.minimum)},
                    {QStringLiteral("maximum"), optionalNumber(c.maximum)},
                    {QStringLiteral("noiseMaximum"), optionalNumber(c.noiseMaximum)}};
    if (c.baseline)
        out.insert(QStringLiteral("baseline"), qint64(*c.baseline));
    return out;
}

// Index i means the same channel in every array except `failing`, so each pass of the loop must
// append exactly one entry to each, whether or not the value exists.
QJsonObject step(const StepResult &s)
{
    QJsonArray levels, noise, failing, checks, noiseLimits, baselines;
    QJsonObject windows;
    int checked = 0;
    bool anyBaseline = false;
    for (const ChannelResult &c : s.channels) {
        levels.append(qint64(c.level));
        noise.append(qint64(c.noise));
        // Counts a channel once if it had a level window, a noise limit or both.
        if (c.minimum || c.noiseMaximum)
            ++checked;
        if (!c.pass)
            failing.append(failingChannel(c));
        checks.append(channelCheckCode(c));
        // A 0 here can mean no limit or a limit of 0; bit 3 of the channel's check code tells them
        // apart.
        noiseLimits.append(qint64(c.noiseMaximum.value_or(0)));
        // The 0 for a missing baseline only keeps the indexes aligned. The array is written when
        // at least one channel has a baseline.
        baselines.append(qint64(c.baseline.value_or(0)));
        anyBaseline = anyBaseline || c.baseline.has_value();
        // Channels in the same kind of window overwrite each other's entry, which loses nothing
        // while all of them have the same bounds.
        if (c.minimum && c.maximum)
            windows.insert(QLatin1StringView(windowName(c.window)), QJsonArray{qint64(*c.minimum), qint64(*c.maximum)});
    }
    // Only the first index is stored and stepFrom counts up from it, so the step's channels must
    // be consecutive: with firstChannel 3, the third entry reads back as channel 5.
    QJsonObject out{{QStringLiteral("channelSet"), channelName(s.channelSet)},
            {QStringLiteral("title"), s.title},
            {QStringLiteral("frames"), s.frames},
            {QStringLiteral("result"), verdictValue(s.pass)},
            {QStringLiteral("firstChannel"), s.channels.isEmpty() ? 0 : s.channels.first().index},
            {QStringLiteral("checkedChannels"), checked},
            {QStringLiteral("levels"), levels},
            {QStringLiteral("noise"), noise},
            {QStringLiteral("failing"), failing},
            {QStringLiteral("checks"), checks},
            {QStringLiteral("windows"), windows},
            {QStringLiteral("noiseLimits"), noiseLimits}};
    if (anyBaseline)
        out.insert(QStringLiteral("baselines"), baselines);
    return out;
}

// Any string other than "PASS" counts as NG; null, a missing key or another type means no verdict.
std::optional<bool> verdictFrom(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    return value.toString() == QLatin1StringView("PASS");
}

// Text that is not a hexadecimal number gives 0, without an error.
quint16 hexFrom(const QJsonValue &value)
{
    return quint16(value.toString().toUInt(nullptr, 16));
}

// Gives nothing for an unknown channel set or for arrays of unequal length; the caller then
// rejects the whole report.
std::optional<StepResult> stepFrom(const QJsonObject &json, const FrameLayout &frame)
{
    StepResult s;
    // The view points into a temporary byte array that lives until the end of this statement, so
    // it must not be stored for later use.
    s.channelSet = channelSetOfName(QLatin1StringView(json.value(QStringLiteral("channelSet")).toString().toLatin1()));
    if (s.channelSet < 0)
        return std::nullopt;
    s.title = json.value(QStringLiteral("title")).toString();
    s.frames = json.value(QStringLiteral("frames")).toInt();
    s.pass = verdictFrom(json.value(QStringLiteral("result")));
    const int first = json.value(QStringLiteral("firstChannel")).toInt();
    const QJsonArray levels = json.value(QStringLiteral("levels")).toArray();
    const QJsonArray noise = json.value(QStringLiteral("noise")).toArray();
    const QJsonArray checks = json.value(QStringLiteral("checks")).toArray();
    const QJsonArray noiseLimits = json.value(QStringLiteral("noiseLimits")).toArray();
    const QJsonArray baselines = json.value(QStringLiteral("baselines")).toArray();
    const QJsonObject windows = json.value(QStringLiteral("windows")).toObject();
    // The loop below indexes all arrays by the position in `levels`, so a shorter one would
    // quietly supply zeros as levels or limits. Baselines may be absent altogether, but not
    // partly.
    if (checks.size() != levels.size() || noise.size() != levels.size() || noiseLimits.size() != levels.size()
        || (!baselines.isEmpty() && baselines.size() != levels.size()))
        return std::nullopt;
    for (qsizetype i = 0; i < levels.size(); ++i) {
        // Board and position are not in the arrays; they follow from the frame layout, the channel
        // set and the index.
        ChannelResult c = placeChannel(frame, s.channelSet, first + int(i));
        c.level = quint32(levels.at(i).toInteger());
        c.noise = quint32(noise.at(i).toInteger());
        if (!baselines.isEmpty())
            c.baseline = quint32(baselines.at(i).toInteger());
        // This has to come before the window lookup, which goes by the c.window that the code
        // sets.
        applyChannelCheckCode(c, checks.at(i).toInt());
        if (c.window != LevelWindow::None) {
            const QJsonArray window = windows.value(QLatin1StringView(windowName(c.window))).toArray();
            c.minimum = quint32(window.at(0).toInteger());
            c.maximum = quint32(window.at(1).toInteger());
        }
        // applyChannelCheckCode leaves the noise bit to this step, where the limit is at hand. The
        // code has no bit for noisePass, so it is worked out again: noise 40 against a limit of 40
        // passes.
        if (checks.at(i).toInt() & 0x08) {
            c.noiseMaximum = quint32(noiseLimits.at(i).toInteger());
            c.noisePass = c.noise <= *c.noiseMaximum;
        }
        s.channels << c;
    }
    return s;
}

} // namespace

// The array is indexed by the enum's number, so its order must match LevelWindow. Values above 6
// are named "delta" instead of reading past the end.
QLatin1StringView windowName(LevelWindow window)
{
    static const char *const names[] = {"none", "angle", "inner", "edge", "reverse", "agc", "delta"};
    return QLatin1StringView(names[std::min(int(window), 6)]);
}

// Window 2 with noise checked gives 2 + 8 = 10 when all passes. If only the noise fails, bit 7
// makes it 138; if the level fails too or instead, bit 6 is added as well, giving 202. Stored
// results depend on these bits, so their meaning must stay.
int channelCheckCode(const ChannelResult &c)
{
    return int(c.window) | (c.noiseMaximum ? 0x08 : 0) | (c.levelPass ? 0 : 0x40) | (c.pass ? 0 : 0x80);
}

// 202 gives window 2 with both flags false. The three window bits can also hold 7, which is
// brought down to 6 so that the enum stays within the known names. The noise bit and the bounds
// are left to the caller.
void applyChannelCheckCode(ChannelResult &c, int code)
{
    c.window = LevelWindow(std::min(code & 0x07, 6));
    c.pass = !(code & 0x80);
    c.levelPass = !(code & 0x40);
}

// Channel sets are written by name, not number, so channelName and channelSetOfName must stay
// inverse to each other for a report to be read back.
QJsonObject toJson(const TestResult &result)
{
    QJsonArray planSets, steps;
    for (quint16 kind : result.plan.kinds)
        planSets.append(channelName(kind));
    for (const StepResult &s : result.steps)
        steps.append(step(s));
    return {{QStringLiteral("format"), QStringLiteral("marlune-test-report")},
            {QStringLiteral("version"), kFormatVersion},
            {QStringLiteral("program"), QJsonObject{{QStringLiteral("name"), QStringLiteral("Marlune")},
                                                    {QStringLiteral("version"), result.programVersion}}},
            {QStringLiteral("stamp"), result.stamp},
            {QStringLiteral("identity"), identity(result.identity)},
            {QStringLiteral("frame"), frameJson(result.setup.frame)},
            {QStringLiteral("plan"), QJsonObject{{QStringLiteral("number"), result.plan.number},
                                                 {QStringLiteral("channelSets"), planSets}}},
            {QStringLiteral("limits"), limitsJson(result.setup.limits)},
            {QStringLiteral("steps"), steps},
            {QStringLiteral("ngLines"), QJsonArray::fromStringList(result.ngLines)},
            {QStringLiteral("verdict"), verdictValue(result.verdict)},
            {QStringLiteral("ending"), endingName(result.ending)}};
}

} // namespace resultjson

namespace resultjson {

// The first problem found ends the reading with its reason, so a caller never gets a partly filled
// result.
std::expected<TestResult, QString> fromJson(const QJsonObject &json)
{
    if (json.value(QStringLiteral("format")).toString() != QLatin1StringView("marlune-test-report"))
        return std::unexpected(QStringLiteral("not a Marlune test report"));
    // The version must match exactly; raising kFormatVersion makes reports written before it
    // unreadable here.
    if (json.value(QStringLiteral("version")).toInt() != kFormatVersion)
        return std::unexpected(QStringLiteral("a report of version %1, not %2").arg(json.value(QStringLiteral("version")).toInt()).arg(kFormatVersion));
    TestResult r;
    r.programVersion = json.value(QStringLiteral("program")).toObject().value(QStringLiteral("version")).toString();
    r.stamp = json.value(QStringLiteral("stamp")).toString();
    const QJsonObject id = json.value(QStringLiteral("identity")).toObject();
    r.identity = {hexFrom(id.value(QStringLiteral("vid"))), hexFrom(id.value(QStringLiteral("pid"))),
                  hexFrom(id.value(QStringLiteral("pvn"))), id.value(QStringLiteral("model")).toString(),
                  id.value(QStringLiteral("sid")).toString(), id.value(QStringLiteral("fid")).toString(),
                  id.value(QStringLiteral("deviceName")).toString()};
    // The frame must be ready before the steps are read, since each of their channels is placed by
    // it. Its pvn comes from the identity because frameJson does not write it.
    r.setup.frame = frameFromJson(json.value(QStringLiteral("frame")).toObject());
    r.setup.frame.pvn = r.identity.pvn;
    r.setup.limits = limitsFromJson(json.value(QStringLiteral("limits")).toObject());
    const QJsonObject plan = json.value(QStringLiteral("plan")).toObject();
    r.plan.number = plan.value(QStringLiteral("number")).toInt();
    // A plan that names an unknown set is refused rather than shortened, so the plan read back
    // always matches the one written.
    for (const QJsonValue name : plan.value(QStringLiteral("channelSets")).toArray()) {
        const int kind = channelSetOfName(QLatin1StringView(name.toString().toLatin1()));
        if (kind < 0)
            return std::unexpected(QStringLiteral("the plan names an unknown channel set"));
        r.plan.kinds << quint16(kind);
    }
    // Steps without `checks` would also fail stepFrom's length test once they hold levels; looking
    // for the key first lets the caller see the more telling reason.
    for (const QJsonValue value : json.value(QStringLiteral("steps")).toArray()) {
        if (!value.toObject().contains(QStringLiteral("checks")))
            return std::unexpected(QStringLiteral("a report of an older kind, without every channel's checks"));
        const std::optional<StepResult> s = stepFrom(value.toObject(), r.setup.frame);
        if (!s)
            return std::unexpected(QStringLiteral("a step of the report cannot be read"));
        r.steps << *s;
    }
    for (const QJsonValue line : json.value(QStringLiteral("ngLines")).toArray())
        r.ngLines << line.toString();
    r.verdict = verdictFrom(json.value(QStringLiteral("verdict")));
    const QString ending = json.value(QStringLiteral("ending")).toString();
    // The ending is found by comparing names, so a new TestEnding must be added to this list to be
    // read back. A name that matches none leaves r.ending at its initial value.
    for (TestEnding e : {TestEnding::Finished, TestEnding::Stopped, TestEnding::FrameRemoved, TestEnding::Running}) {
        if (endingName(e) == ending)
            r.ending = e;
    }
    return r;
}

} // namespace resultjson
