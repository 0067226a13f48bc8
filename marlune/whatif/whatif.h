#pragma once

#include "results/resultstore.h"
#include "settings/testsettings.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What other limits would have done to the stored runs: each judged run is judged again with
// the limits the live test would derive for its frame from another settings file, from what
// the database keeps of it (each checked channel's level, noise and the kind of window it was
// held to). No recording is needed, so it answers for a station or for a whole line.
//
// A run is judged again only when the new limits hold its channels to the same kinds of window
// (the same edge channels and window ranges) and its stored verdict follows from its stored
// levels; any other run is counted as one that cannot be said, and named.
class WhatIf
{
public:
    struct ChannelCount
    {
        QString channelSet; // as the NG lines name it: "T1_X_ADC", "T1_X_UNT" for noise
        QString boardLabel;
        int failures = 0;
        int runs = 0;
    };
    struct Change
    {
        QString runId;
        QString sid;
        bool then = false; // PASS
        bool now = false;
    };
    struct Answer
    {
        int runs = 0;      // judged again
        int frames = 0;    // distinct serials among them
        int passToNg = 0;
        int ngToPass = 0;
        int framesPassToNg = 0;
        int framesNgToPass = 0;
        int firstTests = 0;      // runs that were their frame's first test
        int firstPassThen = 0;   // of those, passed with the limits they had
        int firstPassNow = 0;    // ... and would pass with the new ones
        QList<Change> changes;   // every run whose verdict would change, oldest first
        QList<ChannelCount> channels; // the channels that would fail most, most first
        int channelRuns = 0;     // how many failing runs the channel counts come from
        int cannotSay = 0;
        QStringList cannotSayRuns; // "RUN: reason", the first kMaxNamed
        int readFromSteps = 0;   // runs stored before their extremes were kept
        // Judged runs whose firmware gives their level and noise windows from the frame (its T
        // values), not from the settings file: only its AGC, reverse and step limits apply.
        int windowsFromFrame = 0;

        // The JSON answer (docs/results-database.md, "JSON answers"), with the settings tried.
        QJsonObject toJson(const QString &settingsPath) const;
    };

    static constexpr int kMaxNamed = 20;
    // Failing channels are counted over at most this many runs that would fail.
    static constexpr int kMaxChannelRuns = 2000;

    WhatIf(ResultStore &store, const TestSettings &settings) : m_store(store), m_settings(settings) {}

    // None, with the reason in error(), when the database could not be read.
    std::optional<Answer> run(const ResultStore::RunFilter &filter, int top = 20);
    QString error() const { return m_error; }

private:
    ResultStore &m_store;
    TestSettings m_settings;
    QString m_error;
};
