#pragma once

#include "results/lineday.h"
#include "results/runrecord.h"
#include "results/stepcolumns.h"
#include "results/stationconfig.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariantList>
#include <QString>
#include <QStringList>

#include <expected>
#include <functional>
#include <optional>

// One connection to a results database, local SQLite or central PostgreSQL, with the same
// schema in both: runs, their steps (each step's levels, noise and checks packed into one row),
// their failing channels. Opening creates or migrates the schema; a database of a newer schema
// version is refused. Each connection lives in the thread that opened it. The report queries
// (yield, failures, lists of runs) are in resultreports.cpp, pruning in resultpruning.cpp, the
// schema in resultschema.cpp; a station's outbox (outbox.h) and the golden frames
// (goldenframes.h) are classes of their own over the store's connection.
class ResultStore
{
public:
    static constexpr int kSchemaVersion = 11;
    // The PostgreSQL notification a stored run sends, with its run id, when it commits.
    static constexpr char kNewRunChannel[] = "marlune_new_run";

    ResultStore();
    ~ResultStore();
    ResultStore(const ResultStore &) = delete;
    ResultStore &operator=(const ResultStore &) = delete;

    bool openLocal(const QString &path);
    bool openCentral(const CentralAddress &address, int connectTimeoutSeconds = 5);
    // Open without creating or migrating anything, and refuse a schema of another version:
    // what a read-only account can do.
    bool openLocalForReading(const QString &path);
    bool openCentralForReading(const CentralAddress &address, int connectTimeoutSeconds = 5);
    bool isOpen() const;
    bool isCentral() const { return m_central; }
    QString error() const { return m_error; }

    // Stores a run in one transaction. The same test stored again is left as it is (true); a
    // stored run of that id that is another test is refused (false, with both named), so a
    // collision is never counted as sent. `queue`: also put it in the outbox, to be sent on to
    // the central database. `clockOffsetMs`: how far the station's clock was found behind the
    // central database's; it corrects the time by which frames' first tests are put in order.
    bool store(const RunRecord &run, bool queue = false, qint64 clockOffsetMs = 0);

    // Each query below returns none when it could not be answered, with the reason in error():
    // never an empty answer in its place.

    // The line's day: where its production days begin (lineday.h). Read anew each time: another
    // program may name another.
    std::optional<LineDay> lineDay();
    // Names the line's day and cuts the days of what the database holds anew in one
    // transaction (linedays.h); how many runs it holds.
    std::optional<qint64> setLineDay(const LineDay &day);
    // Pruning a station (resultpruning.cpp). The runs that ended before the time and were sent
    // on (never one still waiting), with how many steps each holds here.
    struct HeldRun
    {
        QString runId;
        int steps = 0;
        friend bool operator==(const HeldRun &, const HeldRun &) = default;
    };
    std::optional<QList<HeldRun>> prunableRuns(const QDateTime &endedBefore);
    // Of these runs, the ones this database holds whole: the run, and as many steps.
    std::optional<QSet<QString>> heldWhole(const QList<HeldRun> &runs);
    // Removes those of `confirmed` that still may be pruned (ended before the time, sent on, not
    // waiting), and remembers them so that their reports are never stored again; how many.
    std::optional<int> pruneSent(const QDateTime &endedBefore, const QSet<QString> &confirmed);
    // Whether a run of this id was pruned here.
    std::optional<bool> wasPruned(const QString &runId);
    std::optional<RunRecord> load(const QString &runId);
    // The runs of these ids, in their order, read in two statements whatever their number; none
    // when one of them is missing or cannot be read whole (the store says which).
    std::optional<QList<RunRecord>> load(const QStringList &runIds);
    // The newest run's id; empty when the database holds none.
    std::optional<QString> latestRunId();
    std::optional<QStringList> runIdsOfSid(const QString &sid);
    // The runs that ended in the range, oldest first, after (afterEndedAt, afterRunId): a page
    // of at most `limit` (all with -1).
    std::optional<QStringList> runIdsBetween(const QDateTime &since, const QDateTime &until, int limit = -1,
                                             const QString &afterEndedAt = {}, const QString &afterRunId = {});
    std::optional<int> runCount();
    // The runs that ended in the range, as runIdsBetween() walks them.
    std::optional<int> runCountBetween(const QDateTime &since, const QDateTime &until);


    struct YieldRow
    {
        QString group;
        int tests = 0;
        int passes = 0;
        int frames = 0;          // frames whose first judged test (by SID) is in the range
        int firstPassPasses = 0; // of those, the ones whose first test passed
    };
    enum class YieldBy { Day, Station, Model, Pvn, Limits, Operator, None };
    // "day", "station", "model", "pvn", "limits"; none for any other name.
    static std::optional<YieldBy> yieldByNamed(const QString &name);
    // Groups in order. Whole days are read from the day counts the store keeps (yield_days).
    std::optional<QList<YieldRow>> yield(YieldBy by, const QDateTime &since, const QDateTime &until);

    struct StationFailures
    {
        QString station;
        int failures = 0;
    };
    struct FailureRow
    {
        QString channelSet;
        QString boardLabel;
        int failures = 0;
        int runs = 0;
        QList<StationFailures> stations; // the stations where it failed, most failures first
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
        QString firstNgLine; // why an NG is NG: the first line of its NG log
    };
    // The newest runs first, from before (endedAt, runId) when given: a page of at most `limit`.
    std::optional<QList<RunSummary>> latestRuns(int limit, const QString &beforeEndedAt = {}, const QString &beforeRunId = {});
    // The runs that ended at or after `endedAt`, oldest first.
    std::optional<QList<RunSummary>> runsEndedFrom(const QString &endedAt, int limit);
    // A station's own database (SQLite) numbers its rows as they are stored: the runs stored
    // after row `afterRow`, in the order stored, at most `limit`; `afterRow` moves to the last.
    // Unlike the end times, this order misses no run that ended earlier but was stored later.
    std::optional<QList<RunSummary>> runsStoredAfter(qint64 &afterRow, int limit);
    // The row of the run stored last (0: none).
    std::optional<qint64> lastStoredRow();
    // One run, or an empty list when there is none of that id.
    std::optional<QList<RunSummary>> runSummary(const QString &runId);
    // The summaries of these runs (those stored), in the order they ended.
    std::optional<QList<RunSummary>> runSummaries(const QStringList &runIds);

    // Which runs a question is about: a time range (of ended_at), and a station and a model
    // when given.
    // Golden frames' runs measure the stations, not production: left out unless asked for.
    enum class GoldenRuns { Without, Only };
    struct RunFilter
    {
        QDateTime since;
        QDateTime until;
        QString station;
        QString model;
        GoldenRuns golden = GoldenRuns::Without;
        // The runs folded into the summaries, the ones not yet, or both.
        enum class Folding { Any, NotFolded, Folded };
        Folding folding = Folding::Any;
    };
    // A judged run as other limits are tried on it: who, its verdict, whether it was its frame's
    // first test, the limits it was judged with (their stored text) and the extremes its verdict
    // rests on (empty for a run stored before they were kept).
    struct JudgedRun
    {
        QString runId;
        QString endedAt;
        QString station;
        QString model;
        QString sid;
        int pvn = 0;
        bool pass = false;
        bool firstTest = false;
        QString limits;
        QString extremes;
        QString levelSummary; // the level per step (empty for a run stored before it was kept)
        QString day;          // the line day it counts in
    };
    // The judged production runs of a station and model that ended at or after `from` and
    // before (beforeEndedAt, beforeRunId) (no bound: empty), newest first, at most `limit`: only
    // what a control chart draws of them (run id and end as `JudgedRun`, with its level summary).
    std::optional<QList<JudgedRun>> levelRuns(const QString &station, const QString &model, const QString &from,
                                              const QString &beforeEndedAt, const QString &beforeRunId, int limit);
    // The runs with a verdict in the filter, oldest first, after (afterEndedAt, afterRunId): a
    // page of at most `limit`.
    std::optional<QList<JudgedRun>> judgedRuns(const RunFilter &filter, int limit, const QString &afterEndedAt = {},
                                               const QString &afterRunId = {});
    // Calls `each` for every judged run of the filter, oldest first, reading a page at a time.
    // False, with the reason in error(), when the database fails, or when `each` returns false
    // (having said why with fail()).
    bool forEachJudgedRun(const RunFilter &filter, const std::function<bool(const JudgedRun &)> &each);
    // As forEachJudgedRun(), with each run read whole, a hundred in two statements.
    bool forEachJudgedRunWhole(const RunFilter &filter, const std::function<bool(const JudgedRun &, const RunRecord &)> &each);
    // Notes why something asked of the store could not be answered; false.
    bool fail(const QString &what);
    // Whether a call of the store's helpers succeeded; its reason noted as by fail() when not.
    bool succeeded(const std::expected<void, QString> &done) { return done || fail(done.error()); }

    // The one way the store and its parts (outbox.h, goldenframes.h, the reports) speak SQL. A
    // statement on this store's connection, prepared, bound and run: its rows to read (forward
    // only); none, with the database's reason noted (error()), when any of that fails.
    std::optional<QSqlQuery> query(const QString &statement, const QVariantList &values = {});
    // The number a counting statement with these values gives.
    std::optional<int> count(const QString &statement, const QVariantList &values = {});
    // The first column of every row a statement with these values gives.
    std::optional<QStringList> ids(const QString &statement, const QVariantList &values = {});
    // Runs `work` in one transaction (SQLite: holding the write lock from its start), rolled back
    // when `work` returns false (having noted why) or the commit fails.
    bool inTransaction(const std::function<bool()> &work);

    // Every judged test of production this database received (of a frame not golden when it
    // arrived), counted by station, model and verdict ("PASS" or "NG"); only ever rises.
    struct TestCount
    {
        QString station;
        QString model;
        QString verdict;
        qint64 tests = 0;
    };
    std::optional<QList<TestCount>> testCounts();
    // Every station that ever sent a test, with the end of its latest run held (empty when its
    // runs were all pruned), by station.
    std::optional<QList<std::pair<QString, QString>>> lastTests();


    // Within a transaction: waits for, then holds until its end, the lock a store of this frame
    // (by its serial) takes, so that whatever else concerns the frame happens wholly before or
    // after such a store. PostgreSQL only; SQLite's write lock admits one writer at a time.
    bool lockFrame(const QString &sid);
    // Within a transaction: waits for, then holds until its end, the lock of whatever writes the
    // summaries (a fold, a golden frame, the line's day cut anew), which read their rows and
    // write them back. PostgreSQL only, as above.
    bool lockSummaries();

    // The name of this store's Qt SQL connection, for a statement of its own.
    QString connectionName() const { return m_connection; }
    // The connection's driver (a PostgreSQL one delivers the new-run notifications).
    QSqlDriver *driver() const;
    // Whether the database still answers.
    bool ping();
    // A central database cancels any statement of this connection that runs longer.
    bool limitStatementTime(int milliseconds);

private:
    // This store's connection (none, not open, when it was never opened or is closed).
    QSqlDatabase database() const { return QSqlDatabase::database(m_connection, false); }
    bool connectCentral(const CentralAddress &address, int connectTimeoutSeconds);
    bool checkVersionForReading(const QString &where);
    std::optional<bool> sameAsStored(const RunRecord &run);
    // The parts of store(), each within its transaction; false (none) with the reason noted.
    // Whether no judged test of the frame ran before this one.
    std::optional<bool> isFirstTest(const RunRecord &run, const QString &testedAt);
    bool insertRun(const RunRecord &run, bool firstTest, const QString &day, const QString &testedAt, const QString &receivedAt);
    // The frame's first test moves to this run: the earlier one's day counts with it.
    bool takeOverFirstTest(const RunRecord &run);
    // A judged run's day count, its count of tests received, and its place in the fold's queue.
    bool countJudged(const QString &runId);
    // Every step and failing channel; whether any channel failed.
    std::optional<bool> insertSteps(const RunRecord &run);
    // A step as its row of the steps table.
    QVariantList stepRow(const QString &runId, int index, const StepResult &step);
    bool yieldOfDays(YieldBy by, const QDate &from, const QDate &until, QMap<QString, YieldRow> &rows);
    bool yieldOfRuns(YieldBy by, const QDateTime &since, const QDateTime &until, QMap<QString, YieldRow> &rows);
    bool addYieldRows(YieldBy by, const QString &statement, const QVariantList &values, QMap<QString, YieldRow> &rows);
    std::optional<QList<RunSummary>> summaries(const QString &where, const QString &order, const QVariantList &values, int limit);
    bool open(QSqlDatabase database);
    bool prepareSchema();
    bool nameLimitsVersions();
    bool exec(const QString &statement);

    QString m_connection;
    ColumnCompressor m_compressor;
    bool m_central = false;
    QString m_error;
};
