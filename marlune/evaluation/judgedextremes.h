#pragma once

#include "evaluation/testresult.h"

#include <QString>

#include <array>
#include <optional>

// What a finished test's verdict rests on, in a few numbers: for each kind of level window, the
// lowest and highest level its checked channels had (a DELTA window: baselines and DELTA
// levels), the highest noise held to the noise limit of the settings, and whether a DELTA step
// failed on noise (its limits come from the frame's own levels, not from settings). Every
// window of one kind has the same bounds in a test, so the verdict under other limits follows
// from these numbers alone, as long as the channels are held to the same kinds of window.
struct JudgedExtremes
{
    struct Range
    {
        quint32 lowest = 0;
        quint32 highest = 0;
        friend bool operator==(const Range &, const Range &) = default;
    };
    // By LevelWindow (Angle .. Delta); none where no channel was held to that window.
    std::array<std::optional<Range>, 7> levels{};
    std::optional<quint32> highestNoise; // channels held to the settings' noise limit
    bool deltaNoiseFailed = false;

    friend bool operator==(const JudgedExtremes &, const JudgedExtremes &) = default;

    // Of the steps that answer for the verdict (ADC, AGC and DELTA sets).
    static JudgedExtremes of(const TestResult &result);
    // Whether the test passes when each window has the bounds `limits` give it.
    bool passesUnder(const TestLimits &limits) const;

    // "1:560-720;2:600-710;n:40;d" and back; none for a text that is not of this form.
    QString toText() const;
    static std::optional<JudgedExtremes> fromText(const QString &text);
};

// Whether a step of this channel set answers for the verdict: its failing channels make it NG.
bool countsForVerdict(int channelSet);

// The window a channel of `window` kind is held to under `limits`: [minimum, maximum], the
// maximum excluded for a DELTA window.
JudgedExtremes::Range windowBounds(LevelWindow window, const TestLimits &limits);
// Whether a channel passes under `limits` when held to the same kind of window; DELTA noise
// keeps the limit the channel had.
bool channelPassesUnder(const ChannelResult &channel, bool deltaStep, const TestLimits &limits);
