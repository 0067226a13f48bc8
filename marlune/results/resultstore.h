#pragma once

#include "results/runrecord.h"
#include "results/stationconfig.h"

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QVariantList>
#include <QString>
#include <QStringList>

#include <optional>

// One connection to a results database, local SQLite or central PostgreSQL, with the same
// schema in both: runs, their steps (each step's levels, noise and checks packed into one row),
// their failing channels, and the local outbox of runs not yet sent on. Opening creates or
// migrates the schema; a database of a newer schema version is refused. Each connection lives
// in the thread that opened it.
class ResultStore
{
public:
    static constexpr int kSchemaVersion = 1;
    // The PostgreSQL notification a stored run sends, with its run id, when it commits.
    static constexpr char kNewRunChannel[] = "marlune_new_run";

    ResultStore();
    ~ResultStore();
    ResultStore(const ResultStore &) = delete;
    ResultStore &operator=(const ResultStore &) = delete;

    bool openLocal(const QString &path);
    bool openCentral(const CentralAddress &address, int connectTimeoutSeconds = 5);
    // Opens without creating or migrating anything (for reading).
    bool openLocalForReading(const QString &path);
    bool isOpen() const;
    bool isCentral() const { return m_central; }
    QString error() const { return m_error; }

    // Stores a run in one transaction; a run already stored is left as it is. `queue`: also
    // put it in the outbox, to be sent on to the central database.
    bool store(const RunRecord &run, bool queue = false);

    QStringList unsentRunIds(int limit = 1000);
    int unsentCount();
    bool markSent(const QString &runId);
    std::optional<RunRecord> load(const QString &runId);
    QString latestRunId();
    QStringList runIdsOfSid(const QString &sid);
    QStringList runIdsBetween(const QDateTime &since, const QDateTime &until, int limit = -1);
    int runCount();

    struct YieldRow
    {
        QString group;
        int tests = 0;
        int passes = 0;
        int frames = 0;          // frames whose first judged test (by SID) is in the range
        int firstPassPasses = 0; // of those, the ones whose first test passed
    };
    enum class YieldBy { Day, Station, Model, Pvn, None };
    // "day", "station", "model", "pvn"; none for any other name.
    static std::optional<YieldBy> yieldByNamed(const QString &name);
    std::optional<QList<YieldRow>> yield(YieldBy by, const QDateTime &since, const QDateTime &until);

    struct FailureRow
    {
        QString channelSet;
        QString boardLabel;
        int failures = 0;
        int runs = 0;
    };
    std::optional<QList<FailureRow>> failures(int top, const QDateTime &since, const QDateTime &until);

    // What a list of runs shows of each run.
    struct RunSummary
    {
        QString runId;
        QString station;
        QString startedAt; // ISO 8601 UTC, as stored
        QString endedAt;
        QString model;
        QString sid;
        int pvn = 0;
        QString verdict;   // "PASS", "NG", or empty: the test did not reach its end
        QString ending;
        QString deviceName;
    };
    // The newest runs first, from before (endedAt, runId) when given: a page of at most `limit`.
    std::optional<QList<RunSummary>> latestRuns(int limit, const QString &beforeEndedAt = {}, const QString &beforeRunId = {});
    // The runs that ended at or after `endedAt`, oldest first.
    std::optional<QList<RunSummary>> runsEndedFrom(const QString &endedAt, int limit);
    // One run, or an empty list when there is none of that id.
    std::optional<QList<RunSummary>> runSummary(const QString &runId);

    // The connection's driver (a PostgreSQL one delivers the new-run notifications).
    QSqlDriver *driver() const;
    // Whether the database still answers.
    bool ping();
    // A central database cancels any statement of this connection that runs longer.
    bool limitStatementTime(int milliseconds);

private:
    std::optional<QList<RunSummary>> summaries(const QString &where, const QString &order, const QVariantList &values, int limit);
    bool open(QSqlDatabase database);
    bool prepareSchema();
    bool fail(const QString &what);
    bool exec(const QString &statement);

    QString m_connection;
    bool m_central = false;
    QString m_error;
};
