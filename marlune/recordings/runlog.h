#pragma once

#include "evaluation/testresult.h"

#include <QByteArray>
#include <QString>

#include <expected>

// The values the checks logged of one step: averaged levels or noise, by channel set.
struct LoggedValues
{
    int channelSet = 0;
    QList<quint32> values;
};

// What a run's log says about the frame and the limits in force: the program version, the
// identity, the channel counts, the edges and T-values, and the ten working limits. A log
// that holds several bring-ups (the frame was plugged again) gives the last one.
struct RunLog
{
    QString programVersion;
    FrameIdentity identity;
    FrameLayout frame;
    TestLimits limits; // without the AGC window, which the log does not hold
    bool hasTValues = false;
    QList<LoggedValues> values; // every step's values, of every test the log holds, in order

    // Reads a log, or says what is missing or wrong in it.
    std::expected<void, QString> read(const QByteArray &bytes);
};
