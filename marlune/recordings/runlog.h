#pragma once

#include "evaluation/testresult.h"

#include <QByteArray>
#include <QString>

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

    // Reads a log; on failure returns false and says what is missing or wrong in `error`.
    bool read(const QByteArray &bytes, QString *error);
};
