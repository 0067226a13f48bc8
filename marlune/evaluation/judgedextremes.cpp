/*
 * Boils a finished test down to the lowest and highest judged level per window kind plus its noise
 * figures, so a verdict under other limits needs no channel data. `of` gathers these numbers from
 * the steps countsForVerdict admits, passesUnder compares them with windowBounds, and toText and
 * fromText carry them through a string. channelPassesUnder applies the same rules to a single
 * channel; both verdicts share `within`, so they agree at the edges of a window.
 */
#include "judgedextremes.h"

#include "settings/channelsets.h"

#include "evaluation/stepplan.h"

#include <QStringList>

#include <algorithm>

// A set above 5 counts only if isAgcKind or isDeltaSet accepts it.
bool countsForVerdict(int channelSet)
{
    return channelSet <= 5 || isAgcKind(channelSet) || isDeltaSet(channelSet);
}

// None gives 0 to 0, which is no usable window, so callers rule it out first. Edge differs from
// Inner only in its minimum.
JudgedExtremes::Range windowBounds(LevelWindow window, const TestLimits &limits)
{
    const ActiveThresholds &t = limits.thresholds;
    switch (window) {
    case LevelWindow::Angle: return {t.uMinAngleADCValue, t.uMaxAngleADCValue};
    case LevelWindow::Inner: return {t.uMinADCValue, t.uMaxADCValue};
    case LevelWindow::Edge: return {t.uMinEdgeADCValue, t.uMaxADCValue};
    case LevelWindow::Reverse: return {t.uMinReverseValue, t.uMaxReverseValue};
    case LevelWindow::Agc: return {limits.minAgc, limits.maxAgc};
    case LevelWindow::Delta: return {t.uMinADCValue, t.uMaxADCValue};
    case LevelWindow::None: break;
    }
    return {};
}

namespace {

// With bounds 600 to 700, a level of 700 passes an Inner window but fails a Delta one, where 699
// is the last to pass.
bool within(quint32 value, LevelWindow window, const JudgedExtremes::Range &bounds)
{
    return value >= bounds.lowest && (window == LevelWindow::Delta ? value < bounds.highest : value <= bounds.highest);
}

} // namespace

bool channelPassesUnder(const ChannelResult &channel, bool deltaStep, const TestLimits &limits)
{
    // A channel without a minimum had no level check and can fail only on noise.
    if (channel.window != LevelWindow::None && channel.minimum) {
        const JudgedExtremes::Range bounds = windowBounds(channel.window, limits);
        if (!within(channel.level, channel.window, bounds)
            || (channel.baseline && channel.window == LevelWindow::Delta && !within(*channel.baseline, channel.window, bounds)))
            return false;
    }
    if (channel.noiseMaximum) {
        const quint32 noiseLimit = deltaStep ? *channel.noiseMaximum : limits.thresholds.uMaxUNTValue;
        if (channel.noise > noiseLimit)
            return false;
    }
    return true;
}

JudgedExtremes JudgedExtremes::of(const TestResult &result)
{
    JudgedExtremes e;
    // The first value seeds both ends; starting from a default Range would pin lowest at 0.
    const auto widen = [&e](LevelWindow window, quint32 value) {
        std::optional<Range> &r = e.levels[size_t(window)];
        if (!r)
            r = Range{value, value};
        r->lowest = std::min(r->lowest, value);
        r->highest = std::max(r->highest, value);
    };
    for (const StepResult &step : result.steps) {
        if (!countsForVerdict(step.channelSet))
            continue;
        const bool delta = isDeltaSet(step.channelSet);
        for (const ChannelResult &c : step.channels) {
            if (c.window != LevelWindow::None && c.minimum) {
                widen(c.window, c.level);
                if (c.baseline && c.window == LevelWindow::Delta)
                    widen(c.window, *c.baseline);
            }
            if (!c.noiseMaximum)
                continue;
            // DELTA noise limits belong to each channel, so only the failure is kept; the other
            // steps share one limit, which the highest noise alone decides.
            if (delta)
                e.deltaNoiseFailed = e.deltaNoiseFailed || c.noise > *c.noiseMaximum;
            else
                e.highestNoise = std::max(e.highestNoise.value_or(0), c.noise);
        }
    }
    return e;
}

bool JudgedExtremes::passesUnder(const TestLimits &limits) const
{
    if (deltaNoiseFailed || (highestNoise && *highestNoise > limits.thresholds.uMaxUNTValue))
        return false;
    // Index 0 is None. Testing the two extremes is enough, because every other level of that
    // window lies between them.
    for (size_t w = 1; w < levels.size(); ++w) {
        if (!levels[w])
            continue;
        const LevelWindow window = LevelWindow(w);
        const Range bounds = windowBounds(window, limits);
        if (!within(levels[w]->lowest, window, bounds) || !within(levels[w]->highest, window, bounds))
            return false;
    }
    return true;
}

QString JudgedExtremes::toText() const
{
    QStringList parts;
    for (size_t w = 1; w < levels.size(); ++w) {
        if (levels[w])
            parts << QStringLiteral("%1:%2-%3").arg(w).arg(levels[w]->lowest).arg(levels[w]->highest);
    }
    if (highestNoise)
        parts << QStringLiteral("n:%1").arg(*highestNoise);
    if (deltaNoiseFailed)
        parts << QStringLiteral("d");
    return parts.join(QLatin1Char(';'));
}

std::optional<JudgedExtremes> JudgedExtremes::fromText(const QString &text)
{
    JudgedExtremes e;
    for (const QStringView part : QStringView(text).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        bool ok = true;
        if (part == QLatin1StringView("d")) {
            e.deltaNoiseFailed = true;
        } else if (part.startsWith(QLatin1StringView("n:"))) {
            e.highestNoise = part.mid(2).toUInt(&ok);
        } else {
            const qsizetype colon = part.indexOf(QLatin1Char(':'));
            const qsizetype dash = part.indexOf(QLatin1Char('-'));
            // In "2:600-710" the colon is at 1 and the dash at 5, giving window 2, 600 and 710. A
            // missing or leading colon leaves w at 0, which the next check refuses before it can
            // index levels.
            const uint w = colon > 0 ? part.left(colon).toUInt(&ok) : 0;
            if (!ok || w < 1 || w >= e.levels.size() || dash < colon)
                return std::nullopt;
            bool low = false, high = false;
            e.levels[w] = Range{part.mid(colon + 1, dash - colon - 1).toUInt(&low), part.mid(dash + 1).toUInt(&high)};
            ok = low && high;
        }
        if (!ok)
            return std::nullopt;
    }
    return e;
}
