/*
 * Judges stored runs again under other settings and counts which verdicts would change. For each
 * run the read delivers, run() finds the limits it had and the new ones, checks that the old
 * limits reproduce its stored verdict, and then applies the new ones to the same stored extremes.
 * Runs that fail under the new limits are loaded whole, up to a cap, to count the failing
 * channels. The results gather in one Answer, which toJson() turns into the reply.
 */
#include "whatif.h"

#include "evaluation/judgedextremes.h"
#include "evaluation/resultjson.h"
#include "settings/channelsets.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>

namespace {

// The limits a run had, and those the new settings give its frame.
struct LimitsPair
{
    TestLimits then;
    TestLimits now;
    bool samePlaces = true; // the same channels held to the same kinds of window
};

// The new limits start as a copy of the old ones, so whatever applySettings() leaves alone for
// this PVN keeps the run's own value.
LimitsPair limitsPairOf(const QString &limitsText, quint16 pvn, const TestSettings &settings)
{
    LimitsPair pair;
    pair.then = resultjson::limitsFromJson(QJsonDocument::fromJson(limitsText.toUtf8()).object());
    pair.now = pair.then;
    applySettings(pair.now, settings, pvn);
    pair.samePlaces = pair.then.edgeADC == pair.now.edgeADC && pair.then.groupChecks == pair.now.groupChecks;
    // The loop condition includes samePlaces, so the loop stops at the first difference and a
    // later matching block cannot turn false back to true. Just T values 2 and 3 of a block are
    // compared, so limits that differ elsewhere can still be compared run by run.
    for (int block = 0; block < kTValueBlocks && pair.samePlaces; ++block)
        pair.samePlaces = pair.then.tValue(block, 2) == pair.now.tValue(block, 2) && pair.then.tValue(block, 3) == pair.now.tValue(block, 3);
    return pair;
}

// Counts the channels that fail a run under `limits`, by channel set as its NG lines would
// name them (the noise set when only the noise fails) and board label; each channel's run once.
void countFailingChannels(const TestResult &result, const TestLimits &limits, QHash<QString, WhatIf::ChannelCount> &channels)
{
    // A channel that fails in three steps of one run adds 3 to failures but 1 to runs.
    QSet<QString> inThisRun;
    for (const StepResult &step : result.steps) {
        if (!countsForVerdict(step.channelSet))
            continue;
        const bool delta = isDeltaSet(step.channelSet);
        const int levelSet = adcSetOf(step.channelSet);
        for (const ChannelResult &c : step.channels) {
            if (channelPassesUnder(c, delta, limits))
                continue;
            // Judging a copy without its noise tells which part failed. If the copy passes, the
            // noise alone was at fault and the failure goes to the noise set; if the level fails
            // too, it is counted once, under the level set.
            ChannelResult levelOnly = c;
            levelOnly.noiseMaximum.reset();
            const QString set = channelName(channelPassesUnder(levelOnly, delta, limits) ? noiseSetOf(levelSet) : levelSet);
            const QString channelKey = set + QLatin1Char('\t') + c.label();
            WhatIf::ChannelCount &count = channels[channelKey];
            count.channelSet = set;
            count.boardLabel = c.label();
            ++count.failures;
            if (!inThisRun.contains(channelKey)) {
                inThisRun.insert(channelKey);
                ++count.runs;
            }
        }
    }
}

} // namespace

std::optional<WhatIf::Answer> WhatIf::run(const ResultStore::RunFilter &filter, int top)
{
    Answer answer;
    QHash<QString, LimitsPair> pairs; // by PVN and limits text: a line has few of each
    QSet<QString> frames, framesPassToNg, framesNgToPass;
    QHash<QString, ChannelCount> channels;
    // The count goes on after the list is full: 35 such runs give cannotSay 35 and 20 named runs.
    const auto cannotSay = [&answer](const QString &runId, const QString &why) {
        ++answer.cannotSay;
        if (answer.cannotSayRuns.size() < kMaxNamed)
            answer.cannotSayRuns << QStringLiteral("%1: %2").arg(runId, why);
    };

    const bool read = m_store.forEachJudgedRun(filter, [&](const ResultStore::JudgedRun &run) {
        // The new limits depend on both the PVN and the stored text, so both are in the key. The
        // settings are the same for the whole call and need no place in it.
        const QString key = QString::number(run.pvn) + QLatin1Char('/') + run.limits;
        auto found = pairs.constFind(key);
        if (found == pairs.constEnd())
            found = pairs.insert(key, limitsPairOf(run.limits, quint16(run.pvn), m_settings));
        const LimitsPair &limits = *found;
        if (!limits.samePlaces) {
            cannotSay(run.runId, QStringLiteral("the new settings move its windows or edge channels; re-judge its recording"));
            return true;
        }
        std::optional<JudgedExtremes> extremes = JudgedExtremes::fromText(run.extremes);
        // Text that is present but cannot be parsed is not read again from the steps; it leaves
        // extremes empty and the run is counted below as one that cannot be said.
        if (run.extremes.isEmpty()) { // stored before the extremes were kept: read from its steps
            const std::optional<RunRecord> stored = m_store.load(run.runId);
            if (!stored)
                return false;
            extremes = JudgedExtremes::of(stored->result);
            ++answer.readFromSteps;
        }
        // If the old limits do not give the stored verdict, a different verdict now could not be
        // put down to the new settings. A run stored as NG whose extremes pass under its own
        // limits is therefore left out of the counts that follow.
        if (!extremes || extremes->passesUnder(limits.then) != run.pass) {
            cannotSay(run.runId, QStringLiteral("its stored verdict does not follow from its stored levels"));
            return true;
        }
        const bool now = extremes->passesUnder(limits.now);
        ++answer.runs;
        if (limitsComeFromTValues(quint16(run.pvn)))
            ++answer.windowsFromFrame;
        // Runs without a serial count as runs but not as frames.
        if (!run.sid.isEmpty())
            frames.insert(run.sid);
        if (run.firstTest) {
            ++answer.firstTests;
            answer.firstPassThen += run.pass ? 1 : 0;
            answer.firstPassNow += now ? 1 : 0;
        }
        // A frame with three runs that turn NG adds 3 to passToNg and 1 to framesPassToNg. A run
        // without a serial stands as its own frame here, so these frame counts can exceed
        // answer.frames. One frame can be in both sets through different runs.
        if (now != run.pass) {
            answer.changes << Change{run.runId, run.sid, run.pass, now};
            (now ? answer.ngToPass : answer.passToNg) += 1;
            (now ? framesNgToPass : framesPassToNg).insert(run.sid.isEmpty() ? run.runId : run.sid);
        }
        // Past the cap the verdicts are still counted and just the costly load is skipped. Runs
        // that were NG before and stay NG are included, so the channel counts show what fails
        // under the new limits, not just what newly fails.
        if (now || answer.channelRuns >= kMaxChannelRuns)
            return true;
        // The channels that fail it under the new limits, as its NG lines would name them.
        const std::optional<RunRecord> stored = m_store.load(run.runId);
        if (!stored)
            return false;
        ++answer.channelRuns;
        countFailingChannels(stored->result, limits.now, channels);
        return true;
    });
    // The callback returns false when a run could not be loaded, so that case ends here too, and
    // the counts gathered so far are dropped rather than given as a partial answer.
    if (!read) {
        m_error = m_store.error();
        return std::nullopt;
    }
    answer.frames = int(frames.size());
    answer.framesPassToNg = int(framesPassToNg.size());
    answer.framesNgToPass = int(framesNgToPass.size());
    answer.channels = channels.values();
    // The failures are compared with a and b swapped, which puts 9 failures before 4. Set and
    // label settle ties, as the order of values from a QHash is not fixed.
    std::sort(answer.channels.begin(), answer.channels.end(), [](const ChannelCount &a, const ChannelCount &b) {
        return std::tie(b.failures, a.channelSet, a.boardLabel) < std::tie(a.failures, b.channelSet, b.boardLabel);
    });
    if (answer.channels.size() > top)
        answer.channels.resize(top);
    return answer;
}

// Yields are fractions, not percentages: 45 passes of 50 first tests give 0.9, and no first tests
// give a JSON null.
QJsonObject WhatIf::Answer::toJson(const QString &settingsPath) const
{
    // A yield of no first tests is no number.
    const auto yield = [](int part, int whole) { return whole == 0 ? QJsonValue() : QJsonValue(double(part) / whole); };
    const auto verdict = [](bool pass) { return pass ? QStringLiteral("PASS") : QStringLiteral("NG"); };
    QJsonArray changed, failing;
    for (const Change &c : changes)
        changed.append(QJsonObject{{QStringLiteral("runId"), c.runId}, {QStringLiteral("sid"), c.sid},
                                   {QStringLiteral("then"), verdict(c.then)}, {QStringLiteral("now"), verdict(c.now)}});
    for (const ChannelCount &c : channels)
        failing.append(QJsonObject{{QStringLiteral("channelSet"), c.channelSet}, {QStringLiteral("boardLabel"), c.boardLabel},
                                   {QStringLiteral("failures"), c.failures}, {QStringLiteral("runs"), c.runs}});
    return {
        {QStringLiteral("settings"), settingsPath},
        {QStringLiteral("runs"), runs},
        {QStringLiteral("frames"), frames},
        {QStringLiteral("passToNg"), QJsonObject{{QStringLiteral("runs"), passToNg}, {QStringLiteral("frames"), framesPassToNg}}},
        {QStringLiteral("ngToPass"), QJsonObject{{QStringLiteral("runs"), ngToPass}, {QStringLiteral("frames"), framesNgToPass}}},
        {QStringLiteral("firstTests"), firstTests},
        {QStringLiteral("firstPassYieldThen"), yield(firstPassThen, firstTests)},
        {QStringLiteral("firstPassYieldNow"), yield(firstPassNow, firstTests)},
        {QStringLiteral("changes"), changed},
        {QStringLiteral("channels"), failing},
        {QStringLiteral("channelRuns"), channelRuns},
        {QStringLiteral("cannotSay"), cannotSay},
        {QStringLiteral("cannotSayRuns"), QJsonArray::fromStringList(cannotSayRuns)},
        {QStringLiteral("windowsFromFrame"), windowsFromFrame},
    };
}
