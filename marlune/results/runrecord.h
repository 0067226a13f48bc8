#pragma once

#include "evaluation/testresult.h"
#include "results/lineday.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <expected>
#include <optional>
#include <utility>

// One test as the results database keeps it: the evaluation's result and where and when it
// ran. The run id is the key everywhere: a run stored twice is stored once.
struct RunRecord
{
    QString runId;          // a UUID without braces
    QString station;
    QDateTime startedAt;    // UTC
    QDateTime endedAt;      // UTC
    int settingsKind = 2;
    // Who tested: the system account Marlune ran under, and the operator's id when the line
    // names its operators (a badge); either may be empty (runs kept before they were recorded).
    QString account;
    QString operatorId;
    TestResult result;
    // What the database that holds the run decided of it (none or empty before it is stored):
    // whether it is its frame's first judged test, when that database received it, and the
    // line day it counts in.
    std::optional<bool> firstTest;
    QString receivedAt;
    QString day; // the line day it counts in

    // A new record with a fresh run id.
    static RunRecord create(const QString &station, const QDateTime &startedAt, const QDateTime &endedAt,
                            int settingsKind, const TestResult &result);

    // The test's report (its JSON form) with the run's id, station, times, settings kind and who
    // tested (and, once stored, firstTest and receivedAt).
    QJsonObject toJson() const;
    // A run back from that document; none, with the reason, for one without a run id or whose
    // result cannot be read.
    static std::expected<RunRecord, QString> fromJson(const QJsonObject &json);

    friend bool operator==(const RunRecord &, const RunRecord &) = default;
};

// The account this process runs as, from the system (a service or a bare environment has one even
// without USER); empty when the system knows no name for it.
QString currentAccount();

// "2026-12-16T14:26:28.123Z": the form every time takes in the database (sorts as it reads).
QString isoUtc(const QDateTime &time);
QDateTime fromIsoUtc(const QString &text);

// A time a person gives: "2026-12-16", a whole line day (from its start in the line's time zone;
// as the end of a range, it includes the day), or "2026-12-16T08:00:00", UTC. An empty text
// leaves `time` as it is. False when it is neither.
bool parseUtcTime(const QString &text, bool end, QDateTime &time, const LineDay &line = {});

// A range of times a person gives; an invalid bound is open.
struct TimeRange
{
    QDateTime since;
    QDateTime until;
};

// A range's bounds as stored times compare: an open bound lies before or after every time.
QString storedTimeFrom(const QDateTime &since);
QString storedTimeUntil(const QDateTime &until);

// The range from the texts of its two bounds (either may be empty), the one parser of the
// command line and the dashboard's API; the reason, naming the bound as `names` call it
// ("--since", or "since"), when a text is not a time.
std::expected<TimeRange, QString> parseTimeRange(const QString &sinceText, const QString &untilText,
                                                 const std::pair<QString, QString> &names, const LineDay &line = {});

QDebug operator<<(QDebug debug, const RunRecord &run);
