#include "channelchecks.h"

#include "control/devicequeries.h"
#include "evaluation/evaluationhost.h"
#include "records/recordfiles.h"
#include "settings/sharedconstants.h"
#include "startup/appcontext.h"

namespace {

int groupOf(int kind)
{
    return (kind % 6) / 2;
}

int axisOf(int kind)
{
    return kind & 1;
}

QString axisTag(int kind)
{
    return axisOf(kind) ? QStringLiteral("    Y") : QStringLiteral("    X");
}

} // namespace

ChannelChecks::ChannelChecks(AppContext *context, EvaluationHost *host)
    : m_context(context)
    , m_host(host)
{
    resetFlags();
}

void ChannelChecks::resetFlags()
{
    m_pass.fill(true);
}

bool ChannelChecks::allPassed() const
{
    return std::all_of(m_pass.begin(), m_pass.end(), [](bool pass) { return pass; });
}

bool ChannelChecks::inWindow(int kind, int channel) const
{
    const int block = 2 * groupOf(kind) + axisOf(kind);
    const qint32 first = m_context->tValues[size_t(block * kTValuesPerBlock + 2)];
    const qint32 last = m_context->tValues[size_t(block * kTValuesPerBlock + 3)];
    return channel >= first && channel <= last;
}

bool ChannelChecks::isEdgeChannel(int axis, int channel, int channels) const
{
    const int startEdge = m_context->edgeADC[size_t(2 * axis)];
    const int endEdge = m_context->edgeADC[size_t(2 * axis + 1)];
    return channel <= startEdge || channel >= channels - endEdge;
}

QString ChannelChecks::channelLabel(int kind, int channel) const
{
    const AppContext &c = *m_context;
    const int axis = axisOf(kind);
    const quint8 *counts = c.configBlock.data() + (axis ? 40 : 32);
    int offset = 0;
    if (axis == 0)
        offset = c.family5Device ? 4 * c.XInterval : c.YDataLen / 4;
    else
        offset = c.family5Device ? 4 * c.YInterval : c.XDataLen / 6;
    const int group = groupOf(kind);
    // A pair before channel 0 wraps and so lies beyond every board.
    const quint16 pair = quint16(group == 0 ? channel + offset : group == 2 ? channel - offset : channel);
    const quint16 i = quint16(channel);
    return QString::asprintf("(%d-%03d : %d-%03d)", boardOfChannel(counts, i), positionOnBoard(counts, i),
                             boardOfChannel(counts, pair), positionOnBoard(counts, pair));
}

QString ChannelChecks::failLine(int kind, quint32 value, int channel) const
{
    return channelName(kind) + axisTag(kind) + channelLabel(kind, channel)
           + QString::asprintf("    %5ld", long(value));
}

QString ChannelChecks::deltaFailLine(int kind, quint32 baseline, quint32 delta, int channel) const
{
    return channelName(kind) + axisTag(kind) + channelLabel(kind, channel)
           + QString::asprintf("    ADC:%5ld    ADCDelta:%5ld", long(baseline), long(delta));
}

void ChannelChecks::reportFailure(const QString &line)
{
    appendLogLine(line);
    appendNgLine(line);
    m_host->writeFailText(line);
}

void ChannelChecks::showResult(int kind, ResultRow row, ResultRow flag, const QString &title)
{
    if (!m_context->groupChecksEnabled) {
        m_host->showRowResult(row, title, std::nullopt);
        appendLogLine(title);
        return;
    }
    const bool pass = m_pass[size_t(flag)];
    const QString shown = title + (pass ? QStringLiteral(" -- PASS") : QStringLiteral(" -- NG"));
    if (pass)
        m_host->writePassText(channelName(kind) + QStringLiteral("    Pass"));
    m_host->showRowResult(row, shown, pass);
    appendLogLine(shown);
}

void ChannelChecks::checkLevels(int kind, const AxisAccumulators &axis, bool reverseStep)
{
    const AppContext &c = *m_context;
    const ActiveThresholds &t = c.thresholds;
    const int n = std::min<int>(axisOf(kind) ? c.YDataLen : c.XDataLen, axis.size());
    const bool agc = isAgcKind(kind);
    const bool t1 = kind == 2 || kind == 3;
    const bool checked = c.groupChecksEnabled;
    const bool reverseCheck = t1 && isReverseFamily(c.PVN) && !c.tonEnabled;

    QList<quint32> v(axis.levelSum.mid(0, n));
    if (!agc) {
        for (quint32 &value : v)
            value /= 20;
    }

    // The flag, and the row, that this step answers for.
    ResultRow row = ResultRow::AGC;
    bool hasFlag = true;
    if (kind >= 0 && kind <= 5)
        row = t1 && reverseStep ? (axisOf(kind) ? ResultRow::T1YReverse : ResultRow::T1XReverse)
                                : rowOfAdcKind(kind);
    else if (!agc)
        hasFlag = false;
    ResultRow flag = row;
    if (reverseCheck)
        flag = axisOf(kind) ? ResultRow::T1YReverse : ResultRow::T1XReverse;
    else if (t1)
        flag = rowOfAdcKind(kind);

    for (int i = 0; i < n; ++i) {
        bool fails = false;
        if (kind == 0 || kind == 1 || kind == 4 || kind == 5) {
            fails = checked && inWindow(kind, i) && (v[i] > t.uMaxAngleADCValue || v[i] < t.uMinAngleADCValue);
        } else if (reverseCheck) {
            fails = v[i] > t.uMaxReverseValue || v[i] < t.uMinReverseValue;
        } else if (t1) {
            const quint32 minimum = isEdgeChannel(axisOf(kind), i, n) ? t.uMinEdgeADCValue : t.uMinADCValue;
            fails = checked && inWindow(kind, i) && (v[i] > t.uMaxADCValue || v[i] < minimum);
        } else if (agc) {
            fails = checked && inWindow(kind, i)
                    && (v[i] > c.settings.MaxAGCValue || v[i] < c.settings.MinAGCValue);
        }
        if (fails) {
            m_pass[size_t(flag)] = false;
            reportFailure(failLine(kind, v[i], i));
        }
    }

    const QList<quint32> u = axis.noise().mid(0, n);
    for (int i = 0; i < n; ++i) {
        if (checked && u[i] > t.uMaxUNTValue) {
            if (hasFlag)
                m_pass[size_t(flag)] = false;
            reportFailure(failLine(kind + 18, u[i], i));
        }
    }

    QString title = channelName(kind);
    if (isReverseFamily(c.PVN)) {
        if (reverseStep)
            title = kind == 2 ? QStringLiteral("T1_X_ADC_REVERSE") : kind == 3 ? QStringLiteral("T1_Y_ADC_REVERSE") : title;
        else if (kind == 17)
            title = QStringLiteral("AGC");
    }
    if (hasFlag)
        showResult(kind, row, flag, title);
    else
        appendLogLine(title);

    appendValues(kind, v.constData(), n);
    if (!agc)
        appendValues(kind + 18, u.constData(), n);
}

void ChannelChecks::checkDelta(int kind, const AxisAccumulators &axis)
{
    const AppContext &c = *m_context;
    const ActiveThresholds &t = c.thresholds;
    const int k = kind - 30;
    const int n = std::min<int>(axisOf(k) ? c.YDataLen : c.XDataLen, axis.size());
    const int shift = 4 * (axisOf(k) ? c.YInterval : c.XInterval);
    const int group = groupOf(k);
    const int first = group == 2 ? std::min(shift, n) : 0;
    const int last = group == 0 ? std::max(n - shift, 0) : n;
    const ResultRow row = rowOfAdcKind(k);
    m_pass[size_t(row)] = true;

    QList<quint32> baseline(n), delta(n);
    for (int i = first; i < last; ++i) {
        baseline[i] = axis.baselineSum[i] / 20;
        delta[i] = axis.levelSum[i] / 20;
        const auto inRange = [&t](quint32 value) { return value >= t.uMinADCValue && value < t.uMaxADCValue; };
        if (!inRange(baseline[i]) || !inRange(delta[i])) {
            m_pass[size_t(row)] = false;
            reportFailure(deltaFailLine(k, baseline[i], delta[i], i));
        }
    }
    const QList<quint32> u = axis.noise();
    for (int i = first; i < last; ++i) {
        if (c.groupChecksEnabled && u[i] > axis.noiseLimit[i]) {
            m_pass[size_t(row)] = false;
            reportFailure(failLine(18 + k, u[i], i));
        }
    }

    showResult(k, row, row, channelName(k));
    appendValues(kind, baseline.constData() + first, last - first);
    appendValues(kind, delta.constData() + first, last - first);
}

void ChannelChecks::reportVerdict()
{
    if (allPassed()) {
        appendVerdict(true);
        if (m_context->thresholds.uNextStep == 1) {
            m_host->offerNextStep();
        } else {
            m_context->exitAfterDraw = true;
            m_host->startDrawingTest();
        }
    } else {
        m_context->exitAfterDraw = false;
        appendVerdict(false);
    }
    m_host->verdict(allPassed());
}
