#include "resultjson.h"

#include "settings/channelsets.h"

#include <QJsonArray>

namespace resultjson {
namespace {

QString hex4(quint16 value)
{
    return QString::asprintf("0x%04X", value);
}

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

QJsonObject frameJson(const FrameLayout &f)
{
    return {{QStringLiteral("family5"), f.family5},        {QStringLiteral("xChannels"), f.xChannels},
            {QStringLiteral("yChannels"), f.yChannels},    {QStringLiteral("xInterval"), f.xInterval},
            {QStringLiteral("yInterval"), f.yInterval},    {QStringLiteral("xBoards"), numbers(f.xBoards)},
            {QStringLiteral("yBoards"), numbers(f.yBoards)}};
}

QJsonObject limitsJson(const TestLimits &l)
{
    const ActiveThresholds &t = l.thresholds;
    const QJsonObject thresholds{
        {QStringLiteral("uMaxADCValue"), t.uMaxADCValue},           {QStringLiteral("uMinADCValue"), t.uMinADCValue},
        {QStringLiteral("uMinEdgeADCValue"), t.uMinEdgeADCValue},   {QStringLiteral("uMaxAngleADCValue"), t.uMaxAngleADCValue},
        {QStringLiteral("uMinAngleADCValue"), t.uMinAngleADCValue}, {QStringLiteral("uMaxUNTValue"), t.uMaxUNTValue},
        {QStringLiteral("uAGCDeltaValue"), t.uAGCDeltaValue},       {QStringLiteral("uMaxReverseValue"), t.uMaxReverseValue},
        {QStringLiteral("uMinReverseValue"), t.uMinReverseValue},   {QStringLiteral("uNextStep"), t.uNextStep}};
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
    l.thresholds = {value("uMaxADCValue"),      value("uMinADCValue"), value("uMinEdgeADCValue"), value("uMaxAngleADCValue"),
                    value("uMinAngleADCValue"), value("uMaxUNTValue"), value("uAGCDeltaValue"),   value("uMaxReverseValue"),
                    value("uMinReverseValue"),  value("uNextStep")};
    l.minAgc = quint16(json.value(QStringLiteral("minAGC")).toInt());
    l.maxAgc = quint16(json.value(QStringLiteral("maxAGC")).toInt());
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

QJsonObject step(const StepResult &s)
{
    QJsonArray levels, noise, failing;
    int checked = 0;
    for (const ChannelResult &c : s.channels) {
        levels.append(qint64(c.level));
        noise.append(qint64(c.noise));
        if (c.minimum || c.noiseMaximum)
            ++checked;
        if (!c.pass)
            failing.append(failingChannel(c));
    }
    return {{QStringLiteral("channelSet"), channelName(s.channelSet)},
            {QStringLiteral("title"), s.title},
            {QStringLiteral("frames"), s.frames},
            {QStringLiteral("result"), verdictValue(s.pass)},
            {QStringLiteral("firstChannel"), s.channels.isEmpty() ? 0 : s.channels.first().index},
            {QStringLiteral("checkedChannels"), checked},
            {QStringLiteral("levels"), levels},
            {QStringLiteral("noise"), noise},
            {QStringLiteral("failing"), failing}};
}

} // namespace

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
