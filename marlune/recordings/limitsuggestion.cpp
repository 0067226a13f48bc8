/*
 * Turns the results of good frames into proposed limits in three passes that must run in this
 * order. The first records per step title the extremes, where they occurred and the running
 * spreads; the second puts the margin on them and merges the sets that share a setting; the third
 * measures the frames against the finished proposals. They work on one map keyed by title, while a
 * separate list keeps the order in which titles first came up, since the map sorts its keys. The
 * sets are published even when the settings check then refuses the merged values.
 */
#include "limitsuggestion.h"

#include "evaluation/runningspread.h"

#include "settings/settingsfile.h"

#include <QMap>
#include <QRegularExpression>

#include <cmath>

namespace {

// Every level and noise setting accepts 0..1024.
constexpr quint32 kHighestLimit = 1024;

QString placeOf(const StepResult &step, const ChannelResult &c, const TestResult &result)
{
    const QString axis = (step.channelSet % 2) == 0 ? QStringLiteral("X") : QStringLiteral("Y");
    return QStringLiteral("%1%2 of %3").arg(axis, c.label(), result.stamp);
}

} // namespace

struct LimitSuggestion::Gathered
{
    ChannelSetProposal proposal;
    RunningSpread levels;
    RunningSpread edgeLevels;
    RunningSpread noise;
    bool seen = false;
};

bool Margin::parse(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^(\\d+(?:\\.\\d+)?)(%|sd)$"));
    const auto m = form.match(text.trimmed());
    if (!m.hasMatch())
        return false;
    amount = m.captured(1).toDouble();
    unit = m.captured(2) == QLatin1StringView("%") ? Percent : StandardDeviations;
    return amount >= 0 && amount <= 1000;
}

QString Margin::toString() const
{
    return unit == Percent ? QStringLiteral("%1%").arg(amount) : QStringLiteral("%1 standard deviations").arg(amount);
}

quint32 LimitSuggestion::below(quint32 lowest, double sd) const
{
    // A lowest level of 205 with 10% gives 205 - 20.5 = 184.5, floored to 184, so rounding moves
    // away from the measured level. With 3sd and a deviation of 80, 205 - 240 is negative; the
    // clamp makes it 0 before the cast, which is undefined for such a value.
    const double room = m_margin.unit == Margin::Percent ? lowest * m_margin.amount / 100.0 : sd * m_margin.amount;
    return quint32(std::clamp(std::floor(double(lowest) - room), 0.0, double(kHighestLimit)));
}

quint32 LimitSuggestion::above(quint32 highest, double sd) const
{
    // The mirror image, rounded up: 205 with 10% gives 225.5 and so 226, while 1000 gives 1100,
    // which is capped at 1024.
    const double room = m_margin.unit == Margin::Percent ? highest * m_margin.amount / 100.0 : sd * m_margin.amount;
    return quint32(std::clamp(std::ceil(double(highest) + room), 0.0, double(kHighestLimit)));
}

void LimitSuggestion::gather(const TestResult &result, QList<QString> &order, QMap<QString, Gathered> &sets)
{
    for (const StepResult &step : result.steps) {
        Gathered &g = sets[step.title];
        ChannelSetProposal &p = g.proposal;
        if (!g.seen) {
            g.seen = true;
            p.title = step.title;
            // Starting at the largest value lets the first level win the comparison. settingsFor
            // also reads it as the sign that no channel besides edge channels was held to a level
            // window.
            p.lowest = UINT32_MAX;
            p.edgeLowest = UINT32_MAX;
            order << step.title;
        }
        for (const ChannelResult &c : step.channels) {
            if (c.window == LevelWindow::Edge) {
                p.hasEdges = true;
                if (c.level < p.edgeLowest) {
                    p.edgeLowest = c.level;
                    p.edgeLowestAt = placeOf(step, c, result);
                }
                g.edgeLevels.add(c.level);
            }
            if (c.window != LevelWindow::None) {
                if (c.window != LevelWindow::Edge) {
                    p.window = c.window;
                    if (c.level < p.lowest) {
                        p.lowest = c.level;
                        p.lowestAt = placeOf(step, c, result);
                    }
                    g.levels.add(c.level);
                } else if (p.window == LevelWindow::None) {
                    // A set seen so far only through edge channels counts as Inner. A later
                    // channel with another window overwrites this above, so it does not matter
                    // whether the edges come first or last.
                    p.window = LevelWindow::Inner;
                }
                // Edges share the maximum with the inner channels.
                if (c.level > p.highest || p.highestAt.isEmpty()) {
                    // The highest starts at 0, which a level of 0 does not exceed; the test for an
                    // empty place still gives a set of zeros a place to name.
                    p.highest = std::max(p.highest, c.level);
                    p.highestAt = placeOf(step, c, result);
                }
            }
            if (c.noiseMaximum && c.window != LevelWindow::Agc) {
                p.noiseChecked = true;
                if (c.noise > p.highestNoise || p.highestNoiseAt.isEmpty()) {
                    p.highestNoise = std::max(p.highestNoise, c.noise);
                    p.highestNoiseAt = placeOf(step, c, result);
                }
                g.noise.add(c.noise);
            }
        }
    }
}

TestSettings LimitSuggestion::settingsFor(const QList<QString> &order, QMap<QString, Gathered> &sets) const
{
    TestSettings s = defaultSettings(StandardKind);
    struct Pair { quint16 *minimum; quint16 *maximum; bool seen = false; };
    // Points each window kind at the two settings that carry it, inside the local s. Edge has no
    // row because gather files edge-only sets under Inner. A new kind of window needs a row here,
    // or the lookup below yields a pair without fields to write to.
    QMap<LevelWindow, Pair> fields{{LevelWindow::Angle, {&s.MinAngleView1, &s.MaxAngleView1}},
                                   {LevelWindow::Inner, {&s.MinADCValue, &s.MaxADCValue}},
                                   {LevelWindow::Reverse, {&s.MinReverseValue, &s.MaxReverseValue}},
                                   {LevelWindow::Agc, {&s.MinAGCValue, &s.MaxAGCValue}}};
    bool noiseSeen = false, edgeSeen = false;
    for (const QString &title : order) {
        Gathered &g = sets[title];
        ChannelSetProposal &p = g.proposal;
        if (p.hasEdges) {
            p.edgeMinimum = below(p.edgeLowest, g.edgeLevels.deviation());
            // The first set with edges replaces the default and later ones can only lower it;
            // taking the minimum from the start would let a lower default survive.
            s.MinEdgeADCValue = quint16(edgeSeen ? std::min<quint32>(s.MinEdgeADCValue, p.edgeMinimum) : p.edgeMinimum);
            edgeSeen = true;
        }
        if (p.lowest == UINT32_MAX) { // only edge channels were checked
            // A set without level checks has UINT32_MAX in both fields and keeps it; its window is
            // None, so no level limit is derived from it.
            p.lowest = p.edgeLowest;
            p.lowestAt = p.edgeLowestAt;
        }
        if (p.window != LevelWindow::None) {
            p.minimum = below(p.lowest, g.levels.n > 0 ? g.levels.deviation() : g.edgeLevels.deviation());
            p.maximum = above(p.highest, g.levels.deviation());
            // Two Inner sets with minima 180 and 150 and maxima 600 and 640 end up sharing 150 to
            // 640 in the settings, while each proposal keeps its own limits.
            Pair &pair = fields[p.window];
            *pair.minimum = quint16(pair.seen ? std::min<quint32>(*pair.minimum, p.minimum) : p.minimum);
            *pair.maximum = quint16(pair.seen ? std::max<quint32>(*pair.maximum, p.maximum) : p.maximum);
            pair.seen = true;
        }
        if (p.noiseChecked) {
            p.noiseMaximum = above(p.highestNoise, g.noise.deviation());
            s.MaxUNTValue = quint16(noiseSeen ? std::max<quint32>(s.MaxUNTValue, p.noiseMaximum) : p.noiseMaximum);
            noiseSeen = true;
        }
    }
    // Without edge channels seen, the edges are held as the inner channels.
    if (!edgeSeen && fields[LevelWindow::Inner].seen)
        s.MinEdgeADCValue = s.MinADCValue;
    return s;
}

void LimitSuggestion::addCloseness(const QList<TestResult> &goodFrames, const QList<QString> &order, QMap<QString, Gathered> &sets)
{
    for (const TestResult &result : goodFrames) {
        QMap<QString, ChannelSetProposal::Closeness> closest;
        for (const StepResult &step : result.steps) {
            const ChannelSetProposal &p = sets[step.title].proposal;
            ChannelSetProposal::Closeness c{UINT32_MAX, UINT32_MAX, INT64_MAX};
            for (const ChannelResult &channel : step.channels) {
                if (channel.window != LevelWindow::None) {
                    const quint32 minimum = channel.window == LevelWindow::Edge ? p.edgeMinimum : p.minimum;
                    // Subtracting the smaller of the two stops at 0 where an unsigned difference
                    // would wrap: with a minimum of 180, level 200 gives 20 and level 170 gives 0.
                    // The noise distance below is signed instead and can go negative.
                    c.aboveMinimum = std::min(c.aboveMinimum, channel.level - std::min(channel.level, minimum));
                    c.belowMaximum = std::min(c.belowMaximum, p.maximum - std::min(channel.level, p.maximum));
                }
                if (p.noiseChecked && channel.noiseMaximum && channel.window != LevelWindow::Agc)
                    c.noiseBelowMaximum = std::min(c.noiseBelowMaximum, qint64(p.noiseMaximum) - qint64(channel.noise));
            }
            closest.insert(step.title, c);
        }
        // A title this frame lacks gets the untouched start values, so that entry i of each set's
        // list belongs to good frame i.
        for (const QString &title : order)
            sets[title].proposal.frames << closest.value(title, {UINT32_MAX, UINT32_MAX, INT64_MAX});
    }
}

bool LimitSuggestion::propose(const QList<TestResult> &goodFrames)
{
    m_sets.clear();
    m_error.clear();
    if (goodFrames.isEmpty()) {
        m_error = QStringLiteral("no recordings of good frames to propose limits from");
        return false;
    }

    // Gathered per channel set, in the order the first frame's plan reads them.
    QList<QString> order;
    QMap<QString, Gathered> sets;
    for (const TestResult &result : goodFrames) {
        m_someFromTValues = m_someFromTValues || limitsComeFromTValues(result.setup.frame.pvn);
        gather(result, order, sets);
    }
    const TestSettings s = settingsFor(order, sets);
    addCloseness(goodFrames, order, sets);

    for (const QString &title : order)
        m_sets << sets[title].proposal;

    if (const QStringList bad = SettingsFile::fieldsOutOfRange(s); !bad.isEmpty()) {
        m_error = QStringLiteral("the proposal fails the settings check: %1").arg(bad.join(QStringLiteral(", ")));
        return false;
    }
    m_settings = s;
    return true;
}
