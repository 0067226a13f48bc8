#pragma once

#include "evaluation/testresult.h"
#include "settings/testsettings.h"

#include <QList>
#include <QMap>
#include <QString>

// How far beyond what the good frames showed the proposed limits lie.
struct Margin
{
    enum Unit { Percent, StandardDeviations } unit = Percent;
    double amount = 10;

    // "10%", "2.5%", "3sd"; false for anything else or a negative amount.
    bool parse(const QString &text);
    QString toString() const;
};

// What one channel set (a step's title: "T1_X_ADC", "T1_X_ADC_REVERSE", "T0_Y_AGC") showed over
// all good frames, and the limits proposed from it.
struct ChannelSetProposal
{
    QString title;
    LevelWindow window = LevelWindow::None;
    quint32 lowest = 0;
    quint32 highest = 0;
    quint32 highestNoise = 0;
    bool noiseChecked = false;
    quint32 minimum = 0;
    quint32 maximum = 0;
    quint32 noiseMaximum = 0;
    // The edge channels, held to a minimum of their own (and to the same maximum).
    bool hasEdges = false;
    quint32 edgeLowest = 0;
    quint32 edgeMinimum = 0;
    // Where each extreme was seen: "X(1-018 : 1-018) of 2026-12-16-14-26-28".
    QString lowestAt;
    QString highestAt;
    QString highestNoiseAt;
    QString edgeLowestAt;
    // Per frame, in the order given: how close it came to the proposed limits.
    struct Closeness { quint32 aboveMinimum; quint32 belowMaximum; qint64 noiseBelowMaximum; };
    QList<Closeness> frames;
};

// Proposes limits from the results of tests of frames known to be good: for the levels of each
// channel set the margin below the lowest and above the highest averaged level, for the noise
// above the highest, each within what the settings check accepts; and the settings that carry
// them (one value for all channel sets that share a setting). The edge channels, which sit
// lower, get their own minimum, so that they never widen the inner channels' window.
class LimitSuggestion
{
public:
    explicit LimitSuggestion(Margin margin) : m_margin(margin) {}

    // False, with the reason in error(), for no results or results of differing settings kinds.
    bool propose(const QList<TestResult> &goodFrames);

    const QList<ChannelSetProposal> &channelSets() const { return m_sets; }
    // The settings of the standard kind with the proposed limits; the other values stay the defaults.
    TestSettings settings() const { return m_settings; }
    // Whether any frame takes its level limits from its T-values, where settings do not reach.
    bool someLimitsFromTValues() const { return m_someFromTValues; }
    QString error() const { return m_error; }

private:
    // What the good frames showed of one channel set.
    struct Gathered;
    // Adds a frame's channels to their sets' proposals (new sets in the order read).
    static void gather(const TestResult &result, QList<QString> &order, QMap<QString, Gathered> &sets);
    // One value per setting: the widest of the channel sets that share it.
    TestSettings settingsFor(const QList<QString> &order, QMap<QString, Gathered> &sets) const;
    // How close each frame came to the proposal, per channel set.
    static void addCloseness(const QList<TestResult> &goodFrames, const QList<QString> &order, QMap<QString, Gathered> &sets);
    quint32 below(quint32 lowest, double sd) const;
    quint32 above(quint32 highest, double sd) const;

    Margin m_margin;
    QList<ChannelSetProposal> m_sets;
    TestSettings m_settings{};
    bool m_someFromTValues = false;
    QString m_error;
};
