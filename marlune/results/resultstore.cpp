/*
 * Keeps test runs in a results database, SQLite at a station or PostgreSQL as the central one, and
 * reads them back whole. An open call comes first; the writing ones bring the schema up to date,
 * the reading ones refuse any version but the current. A run is written in one transaction with
 * its steps, failures, day counts and outbox entry, so a failure at any point leaves none of them
 * behind. Loading undoes the packing of the steps and rejects a run of which any part does not
 * decode. The statements share one named Qt connection, the flag that tells PostgreSQL from
 * SQLite, and the last error's text, which a failing call leaves for its caller.
 */
#include "resultstore.h"

#include "results/levelsummary.h"
#include "results/failuredays.h"
#include "results/linedays.h"
#include "results/outbox.h"
#include "results/yielddays.h"

#include "evaluation/boardlabels.h"
#include "evaluation/judgedextremes.h"
#include "evaluation/limitsversion.h"
#include "evaluation/resultjson.h"
#include "files/groupshare.h"
#include "results/resultschema.h"
#include "results/sqlrows.h"
#include "results/stepcolumns.h"
#include "settings/channelsets.h"

#include <QAtomicInt>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QtEndian>

#include <unistd.h>

namespace {

// Numbers the connections, since Qt finds them by name across the whole program. Only distinct
// values matter, so the relaxed increment is enough.
QAtomicInt g_connections;

// No verdict gives a null string. insertRun() and stepRow() bind a typed NULL in that case instead
// of this text, because the summaries pick judged runs by "verdict IS NOT NULL".
QString verdictText(std::optional<bool> pass)
{
    return pass ? (*pass ? QStringLiteral("PASS") : QStringLiteral("NG")) : QString();
}

// The reverse of verdictText(): NULL and empty both mean not judged, and whatever else is not
// exactly PASS reads as NG.
std::optional<bool> verdictOf(const QVariant &value)
{
    if (value.isNull() || value.toString().isEmpty())
        return std::nullopt;
    return value.toString() == QLatin1StringView("PASS");
}

// Tries the names endingName() gives, so the two cannot drift apart. A name that matches none of
// the three, a damaged one included, reads as Running.
TestEnding endingOf(const QString &name)
{
    for (TestEnding e : {TestEnding::Finished, TestEnding::Stopped, TestEnding::FrameRemoved}) {
        if (endingName(e) == name)
            return e;
    }
    return TestEnding::Running;
}

// Compact form matters beyond size: the limits' text is stored, compared in SQL and turned into
// the limits version, so equal limits must give equal text.
QString compactJson(const QJsonObject &o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}
// sameAsStored() compares this text of the NG lines with the stored one, so a change of format
// would make a run sent again look like a different test.
QString compactJson(const QJsonArray &a)
{
    return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
}


} // namespace

// Only picks the connection's name; nothing is registered with Qt until one of the open calls, and
// until then database() is not valid.
ResultStore::ResultStore()
    : m_connection(QStringLiteral("results-%1").arg(g_connections.fetchAndAddRelaxed(1)))
{
}

ResultStore::~ResultStore()
{
    {
        // The handle lives in its own block because Qt requires that no QSqlDatabase copy is left
        // when removeDatabase() runs; otherwise it warns and the connection's queries stop
        // working.
        QSqlDatabase db = database();
        if (db.isValid())
            db.close();
    }
    if (QSqlDatabase::contains(m_connection))
        QSqlDatabase::removeDatabase(m_connection);
}

// Returns false so that a bool method can end with "return fail(...)". A method returning
// std::optional<bool> must not do that: the false would become a valid answer, so those call
// fail() and then return nullopt.
bool ResultStore::fail(const QString &what)
{
    m_error = what;
    return false;
}

bool ResultStore::isOpen() const
{
    return database().isOpen();
}

// For statements without values or wanted rows. It replaces the last error only on failure, so
// callers may add the path or address to m_error afterwards.
bool ResultStore::exec(const QString &statement)
{
    QSqlQuery q(database());
    if (!q.exec(statement))
        return fail(q.lastError().text());
    return true;
}

// The parameter is a handle on the connection already registered under m_connection, so opening it
// opens the store's own. An invalid handle means Qt has no such driver, which is told apart from a
// database that does not open.
bool ResultStore::open(QSqlDatabase database)
{
    if (!database.isValid())
        return fail(QStringLiteral("the Qt SQL driver %1 is not installed").arg(database.driverName()));
    if (!database.open())
        return fail(database.lastError().text());
    return true;
}

// Readers never migrate, so both an older and a newer schema are refused: the queries here name
// columns that exist only in the current version. A missing version table and an empty one both
// count as no results database.
bool ResultStore::checkVersionForReading(const QString &where)
{
    QSqlQuery q(database());
    if (!q.exec(QStringLiteral("SELECT version FROM schema_version")) || !q.next())
        return fail(QStringLiteral("%1 is not a results database: %2").arg(where, q.lastError().text()));
    const int version = q.value(0).toInt();
    if (version > kSchemaVersion)
        return fail(QStringLiteral("%1 is of schema version %2, newer than this program's %3")
                        .arg(where).arg(version).arg(kSchemaVersion));
    if (version < kSchemaVersion)
        return fail(QStringLiteral("%1 is of schema version %2, older than this program's %3; a station's Marlune or "
                                   "marlune-results sync brings it up to date")
                        .arg(where).arg(version).arg(kSchemaVersion));
    return true;
}

// Opens without creating or changing anything in the schema. When it fails, the cause is looked
// for in the file permissions, because SQLite's own message would not lead an operator to the
// missing group membership.
bool ResultStore::openLocalForReading(const QString &path)
{
    // Checked first so that a mistyped path is reported as such and not as a failure to open.
    if (!QFileInfo::exists(path))
        return fail(QStringLiteral("%1 does not exist").arg(path));
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(path);
    // A reader waits up to 2000 ms for a lock before SQLite reports the database busy.
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000"));
    if (open(db) && checkVersionForReading(path))
        return true;
    // A reader of a WAL database shares its -shm file, which SQLite makes (or needs to write)
    // beside it: an account that cannot write there cannot read at all.
    const QString folder = QFileInfo(path).absolutePath();
    const QByteArray shm = QFile::encodeName(path + QStringLiteral("-shm"));
    // The permission message is given only if the -shm file cannot be read, or does not exist, and
    // the folder cannot be written either. In the other cases the first error, from opening or
    // from the version check, stands.
    const bool shmReadable = ::access(shm.constData(), R_OK) == 0;
    if (!shmReadable && ::access(QFile::encodeName(folder).constData(), W_OK) != 0)
        return fail(QStringLiteral("%1 cannot be read by this account: a reader of it needs to write in %2 (its -shm file), "
                                   "which this account may not; run it as a member of the station's group (marlune)")
                        .arg(path, folder));
    return false;
}

bool ResultStore::openLocal(const QString &path)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000"));
    if (!open(db))
        return false;
    // WAL: readers never block the station's writes. FULL flushes the journal to the disk at
    // every commit, so a run committed before its verdict is shown survives a power cut too
    // (NORMAL keeps it only through a crash of the program); one flush a run.
    {
        // Setting the journal mode answers with a row, so the query is read and then destroyed at
        // the end of this block, before the statements that follow need the connection.
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !q.next())
            return fail(QStringLiteral("%1: %2").arg(path, q.lastError().text()));
    }
    // SQLite keeps both settings per connection and ignores a change of foreign_keys inside a
    // transaction, so they are set before prepareSchema() begins one. With the keys enforced, a
    // run's row must be stored before its steps and failures.
    if (!exec(QStringLiteral("PRAGMA synchronous=FULL")) || !exec(QStringLiteral("PRAGMA foreign_keys=ON")))
        return fail(QStringLiteral("%1: %2").arg(path, m_error));
    if (!prepareSchema())
        return fail(QStringLiteral("%1: %2").arg(path, m_error));
    // SQLite creates the database for its owner to write (0644 less the umask), and its journal
    // files as the database is: the station's operators share them through their group.
    for (const char *suffix : {"", "-wal", "-shm"})
        openToTheGroup(path + QLatin1StringView(suffix));
    return true;
}

// Shared by both ways of opening the central database; it leaves the schema alone. Unacknowledged
// data is given up after twice the connect timeout, reckoned from at least 5 seconds: a timeout of
// 3 gives max(3, 5) * 2000 = 10000 ms, one of 10 gives 20000 ms.
bool ResultStore::connectCentral(const CentralAddress &address, int connectTimeoutSeconds)
{
    // Set before anything runs, since the locks, the way a transaction begins and the schema's
    // statements all depend on it.
    m_central = true;
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_connection);
    db.setHostName(address.host);
    db.setPort(address.port);
    db.setDatabaseName(address.database);
    // With no user set, libpq falls back on its own default, PGUSER or the account the program
    // runs under.
    if (!address.user.isEmpty())
        db.setUserName(address.user);
    // The password, if any, comes from PGPASSWORD or the password file, which libpq reads.
    // The client gives up on its own too: a server or a network that goes silent is noticed by
    // the keepalives and by unacknowledged data within seconds, not after the kernel's hours.
    db.setConnectOptions(QStringLiteral("connect_timeout=%1;keepalives=1;keepalives_idle=5;keepalives_interval=2;"
                                        "keepalives_count=3;tcp_user_timeout=%2")
                             .arg(connectTimeoutSeconds)
                             .arg(std::max(connectTimeoutSeconds, 5) * 2000));
    if (!open(db))
        return fail(QStringLiteral("%1: %2").arg(address.toString(), m_error));
    // The 30000 ms hold for the whole session until limitStatementTime() sets another limit.
    // Raising the message level drops notices such as the one CREATE TABLE IF NOT EXISTS gives for
    // a table that is already there.
    if (!exec(QStringLiteral("SET statement_timeout = 30000")) || !exec(QStringLiteral("SET client_min_messages = warning")))
        return fail(QStringLiteral("%1: %2").arg(address.toString(), m_error));
    return true;
}

// For writers: creates the schema in an empty database or migrates an older one, which
// openCentralForReading() never does.
bool ResultStore::openCentral(const CentralAddress &address, int connectTimeoutSeconds)
{
    if (!connectCentral(address, connectTimeoutSeconds))
        return false;
    if (!prepareSchema())
        return fail(QStringLiteral("%1: %2").arg(address.toString(), m_error));
    return true;
}

bool ResultStore::openCentralForReading(const CentralAddress &address, int connectTimeoutSeconds)
{
    if (!connectCentral(address, connectTimeoutSeconds))
        return false;
    // Every later transaction of this session is read-only by default, so the server refuses a
    // store() made through this connection.
    if (!exec(QStringLiteral("SET default_transaction_read_only = on")))
        return fail(QStringLiteral("%1: %2").arg(address.toString(), m_error));
    return checkVersionForReading(address.toString());
}

// Creates or migrates the schema in a single transaction. Both databases roll back table changes
// too, so a failure halfway leaves the old schema with its old version number, and the next start
// tries again from there.
bool ResultStore::prepareSchema()
{
    // One writer at a time decides whether the schema exists: the stations of a line may all
    // start at once.
    return inTransaction([&] {
        // Held until the transaction ends. A second station waits here and then finds the version
        // already current. SQLite needs no such lock, as inTransaction() takes its write lock at
        // the start.
        if (m_central && !exec(QStringLiteral("SELECT pg_advisory_xact_lock(730125)")))
            return false;
        if (!exec(QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)")))
            return false;
        QSqlQuery q(database());
        if (!q.exec(QStringLiteral("SELECT version FROM schema_version")))
            return fail(q.lastError().text());
        // No row means the table was made just now, and counts as version 0: a database still to
        // be filled.
        const int version = q.next() ? q.value(0).toInt() : 0;
        // Ends the read before the tables change: SQLite refuses to drop a table while a SELECT on
        // the connection is still active.
        q.finish();
        if (version > kSchemaVersion)
            return fail(QStringLiteral("the results database is of schema version %1, newer than this program's %2")
                            .arg(version).arg(kSchemaVersion));
        if (version == kSchemaVersion)
            return true;
        // A new database gets the current schema directly, an old one the chain of steps from its
        // version. Version 6, for instance, goes through the migration, the naming of limits and
        // the failure counts below, but skips the yield and test counts it has already.
        const QStringList statements = version < 1 ? resultSchema(m_central) : resultSchemaMigration(version, m_central);
        for (const QString &statement : statements) {
            if (!exec(statement))
                return false;
        }
        // Runs after the migration, which adds the limits_version column to the oldest schemas. It
        // touches only runs without a version, so it changes nothing where all are named.
        if (version >= 1 && !nameLimitsVersions())
            return false;
        // The yield table came with version 4, so only older databases need all their runs
        // counted; doing it again would double the counts. It must precede the filling of
        // tests_counted, which sums these rows: 10 tests with 9 passes there give a PASS count of
        // 9 and an NG count of 1.
        if (version >= 1 && version < 4 && !succeeded(yielddays::add(database(), QStringLiteral("1 = 1"), {}, 1)))
            return false;
        // The same for the failure counts, whose table came with version 8.
        if (version >= 1 && version < 8 && !succeeded(failuredays::add(database(), QStringLiteral("1 = 1"), {}, 1)))
            return false;
        // The tests counted so far are those the day counts hold: the counter goes on from there.
        if (version >= 1 && version < 6
            && !exec(QStringLiteral("INSERT INTO tests_counted (station, model, verdict, tests)"
                                    " SELECT station, model, 'PASS', SUM(passes) FROM yield_days GROUP BY station, model"
                                    " HAVING SUM(passes) > 0 UNION ALL"
                                    " SELECT station, model, 'NG', SUM(tests - passes) FROM yield_days GROUP BY station, model"
                                    " HAVING SUM(tests - passes) > 0")))
            return false;
        // Replaces the table's single row as the last step, so the number is committed together
        // with the schema it describes. In a new database the DELETE finds nothing.
        return exec(QStringLiteral("DELETE FROM schema_version"))
            && exec(QStringLiteral("INSERT INTO schema_version (version) VALUES (%1)").arg(kSchemaVersion));
    });
}

std::optional<LineDay> ResultStore::lineDay()
{
    // Read without the lock store() asks for with true: nothing is written here that a recut of
    // the days could make wrong.
    const auto day = linedays::read(database(), false);
    if (!day) {
        fail(day.error());
        return std::nullopt;
    }
    return *day;
}

// Changes the line's day and recuts the summaries to it in one transaction, passing back the
// number recut() returns.
std::optional<qint64> ResultStore::setLineDay(const LineDay &day)
{
    // Carries the number out of the lambda, which itself can only say whether the work succeeded.
    std::optional<qint64> held;
    const bool cut = inTransaction([&] {
        // The summaries are emptied and folded again: never amid a fold, which would write
        // back what it read before.
        if (!lockSummaries())
            return false;
        const auto recut = linedays::recut(database(), day);
        if (!recut)
            return fail(recut.error());
        held = *recut;
        return true;
    });
    // If the COMMIT fails, held is already filled although nothing was changed, so the
    // transaction's result decides and not the number.
    return cut ? held : std::nullopt;
}

// Names the limits of older runs with the function insertRun() uses, so old and new runs with the
// same limits text get the same version.
bool ResultStore::nameLimitsVersions()
{
    // Runs stored before their limits were named: one update per set of limits in force, of
    // which a line has few.
    QSqlDatabase db = database();
    QSqlQuery distinct(db);
    if (!distinct.exec(QStringLiteral("SELECT DISTINCT limits FROM runs WHERE limits_version IS NULL")))
        return fail(distinct.lastError().text());
    // The texts are gathered first, so that the updates do not change the rows the SELECT is still
    // walking through.
    QStringList texts;
    while (distinct.next())
        texts << distinct.value(0).toString();
    // next() returns false both at the end and on an error. Without this check a broken read would
    // pass for a short list, and some runs would stay unnamed.
    if (!readToTheEnd(distinct))
        return fail(unreadRows(distinct));
    QSqlQuery update(db);
    // Prepared once and run for each text. The NULL condition keeps runs that already have a
    // version out of the update.
    if (!update.prepare(QStringLiteral("UPDATE runs SET limits_version = ? WHERE limits = ? AND limits_version IS NULL")))
        return fail(update.lastError().text());
    for (const QString &text : std::as_const(texts)) {
        update.addBindValue(limitsVersionOfText(text.toUtf8()));
        update.addBindValue(text);
        if (!update.exec())
            return fail(update.lastError().text());
    }
    return true;
}

// Stores a run with all that is counted from it, or nothing at all. A run already stored also
// gives true, so sending it again is harmless. The offset shifts only the tested and received
// times: an end at 10:00:00.000 with an offset of -1500 counts as tested at 09:59:58.500, while
// ended_at and the line day keep the station's own clock.
bool ResultStore::store(const RunRecord &run, bool queue, qint64 clockOffsetMs)
{
    if (!database().isOpen())
        return fail(QStringLiteral("the results database is not open"));
    const TestResult &r = run.result;
    // The time the test counts as run when frames are put in order: the station's clock,
    // corrected by how far it was found off the central database's.
    const QString tested = isoUtc(run.endedAt.addMSecs(clockOffsetMs));
    // One correction serves both times, so they can be compared with each other.
    const QString received = isoUtc(QDateTime::currentDateTimeUtc().addMSecs(clockOffsetMs));
    // SQLite: the write lock from the start, so two writers never both decide a frame's first
    // test. PostgreSQL: a lock on the frame's serial below does the same.
    return inTransaction([&] {
        // Three answers: no value is an error or another test under the same id, true is the same
        // run, false is a new one.
        const std::optional<bool> same = sameAsStored(run);
        if (!same)
            return false;
        // A run sent again leaves every count as it is and only enters the outbox if asked;
        // counting it twice would falsify the yield.
        if (*same)
            return !queue || Outbox(*this).queue(run.runId);
        // A frame's first judged test, by its serial, counts for the first-pass yield; a test
        // that arrives later but ran earlier takes that over.
        const bool bySerial = r.verdict.has_value() && !r.identity.sid.isEmpty();
        // Must come before isFirstTest(): otherwise two stations storing the same frame at once
        // could each see no earlier test, and both would be marked first.
        if (bySerial && !lockFrame(r.identity.sid))
            return false;
        // The line day the run counts in, read under the lock that keeps the days from being
        // cut anew meanwhile.
        const auto lineDay = linedays::read(database(), true);
        if (!lineDay)
            return fail(lineDay.error());
        // A judged run without a serial cannot be compared with others and counts as a first test
        // of its own; a run without a verdict never does. Only a judged run with a serial needs
        // the query.
        const std::optional<bool> firstTest = bySerial ? isFirstTest(run, tested) : std::optional<bool>(r.verdict.has_value());
        // The run's row goes in before all that follows: the steps and failures refer to it, and
        // the counts are made by selecting it by its id.
        if (!firstTest || !insertRun(run, *firstTest, lineDay->dayTextOf(run.endedAt), tested, received))
            return false;
        // Only a run that has just become its frame's first test can displace another. The new run
        // is left out of the change by its id.
        if (*firstTest && bySerial && !takeOverFirstTest(run))
            return false;
        if (r.verdict && !countJudged(run.runId))
            return false;
        // No value means that a step or failure could not be written, false that every channel
        // passed. The failure counts need the rows this call inserts, so they come after it.
        const std::optional<bool> anyFailed = insertSteps(run);
        // A channel failed: the day's failure counts take the run.
        if (!anyFailed || (*anyFailed && !succeeded(failuredays::add(database(), QStringLiteral("run_id = ?"), {run.runId}, 1))))
            return false;
        // Whoever listens (the dashboard) learns of the run when this transaction commits.
        if (m_central && !query(QStringLiteral("SELECT pg_notify('%1', ?)").arg(QLatin1StringView(kNewRunChannel)), {run.runId}))
            return false;
        // The outbox entry commits together with the run, so a run to be sent on is never stored
        // without being queued.
        return !queue || Outbox(*this).queue(run.runId);
    });
}

// True when no other judged run of the serial was tested earlier or at the same time; on a tie the
// run stored first keeps the place. With a stored test at 10:05, one tested at 10:00 that arrives
// later finds none before it and becomes the first. The caller must hold the frame's lock.
std::optional<bool> ResultStore::isFirstTest(const RunRecord &run, const QString &testedAt)
{
    // The times are compared as text, which works because isoUtc() writes both sides in the same
    // sortable form.
    const std::optional<int> earlier = count(
        QStringLiteral("SELECT COUNT(*) FROM runs WHERE sid = ? AND verdict IS NOT NULL AND tested_at <= ? AND run_id <> ?"),
        {run.result.identity.sid, testedAt, run.runId});
    return earlier ? std::optional<bool>(*earlier == 0) : std::nullopt;
}

// Writes the run's own row; the steps go to their own table. The caller decides the first-test
// flag, the day and both corrected times, since they depend on locks and on the clock offset.
bool ResultStore::insertRun(const RunRecord &run, bool firstTest, const QString &day, const QString &testedAt, const QString &receivedAt)
{
    const TestResult &r = run.result;
    QJsonArray planSets;
    for (quint16 kind : r.plan.kinds)
        planSets.append(kind);
    // Kept in a variable because the stored text and the version made from it must agree:
    // nameLimitsVersions() matches runs by this very text.
    const QString limitsText = compactJson(resultjson::limitsJson(r.setup.limits));
    // A frame that did not give its model, serial or name has empty ones: bound as they are,
    // they would be NULL, which the columns refuse, and the run would be lost.
    const auto text = [](const QString &value) { return value.isNull() ? QStringLiteral("") : value; };
    // The 30 values are bound by position, so a new column must be added at the same place in the
    // column list, the placeholders and the values. sent_at is left out and starts as NULL.
    return query(QStringLiteral(
                     "INSERT INTO runs (run_id, station, started_at, ended_at, day, program_version, stamp, vid, pid, pvn, model, sid,"
                     " fid, device_name, settings_kind, plan, plan_sets, frame, limits, verdict, ending, ng_lines, first_test,"
                     " received_at, tested_at, limits_version, extremes, level_summary, account, operator_id)"
                     " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                 {run.runId, text(run.station), isoUtc(run.startedAt), isoUtc(run.endedAt), day, text(r.programVersion), text(r.stamp),
                  r.identity.vid, r.identity.pid, r.identity.pvn, text(r.identity.model), text(r.identity.sid), text(r.identity.fid),
                  text(r.identity.deviceName), run.settingsKind, r.plan.number, compactJson(planSets),
                  compactJson(resultjson::frameJson(r.setup.frame)), limitsText,
                  r.verdict ? QVariant(verdictText(r.verdict)) : QVariant(QMetaType(QMetaType::QString)), endingName(r.ending),
                  compactJson(QJsonArray::fromStringList(r.ngLines)), int(firstTest), receivedAt, testedAt,
                  limitsVersionOfText(limitsText.toUtf8()), JudgedExtremes::of(r).toText(), stepLevelsText(stepLevelsOf(r)),
                  text(run.account), text(run.operatorId)})
        .has_value();
}

// Precondition: the new run is stored and marked first. Does nothing to the flags when the frame
// has no other run that was first.
bool ResultStore::takeOverFirstTest(const RunRecord &run)
{
    // The frame's earlier first test is one no longer: its count in the yield's days moves.
    QSqlDatabase db = database();
    const QString others = QStringLiteral("sid = ? AND run_id <> ?");
    const QVariantList frame{run.result.identity.sid, run.runId};
    // The order is essential. The frame's other runs are taken out of the day counts while the old
    // flag still stands, the flag is cleared, and they are added back as they now are. Only what
    // depends on the flag changes; clearing it first would subtract something other than what was
    // once added.
    return succeeded(yielddays::add(db, others, frame, -1))
        && query(QStringLiteral("UPDATE runs SET first_test = 0 WHERE sid = ? AND first_test = 1 AND run_id <> ?"), frame)
        && succeeded(yielddays::add(db, others, frame, 1));
}

// Needs the run's row in place, with a verdict, as all three statements take the run by its id or
// copy from that row. The upsert starts a station, model and verdict at 1 and afterwards adds one,
// 41 becoming 42. A second call for the same run would fail on the primary key of summary_pending;
// store() returns before that for a run it already holds.
bool ResultStore::countJudged(const QString &runId)
{
    // A judged run counts in its day's yield at once, and is folded into the other summaries by
    // the next writer that folds; until then readers read it as it is. It is counted once, as it
    // arrives: a later prune or golden frame does not take it back.
    return succeeded(yielddays::add(database(), QStringLiteral("run_id = ?"), {runId}, 1))
        && query(QStringLiteral("INSERT INTO tests_counted (station, model, verdict, tests)"
                                " SELECT station, model, verdict, 1 FROM runs"
                                " WHERE run_id = ? AND sid NOT IN (SELECT sid FROM golden)"
                                " ON CONFLICT (station, model, verdict) DO UPDATE SET tests = tests_counted.tests + 1"),
                 {runId})
        && query(QStringLiteral("INSERT INTO summary_pending (run_id) VALUES (?)"), {runId});
}

// Writes a row for each step and one for each failed channel, and tells whether any channel
// failed. No value means an error, which the caller must not take for "none failed".
std::optional<bool> ResultStore::insertSteps(const RunRecord &run)
{
    QSqlDatabase db = database();
    // Both statements are prepared once and run again with new values, since a run has many steps
    // and may have many failures.
    QSqlQuery step(db), failure(db);
    if (!step.prepare(QStringLiteral("INSERT INTO steps (run_id, step, channel_set, title, frames, result, first_channel,"
                                     " levels, noise, checks, baselines, windows) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"))
        || !failure.prepare(QStringLiteral("INSERT INTO failures (run_id, step, channel, ended_at, channel_set, board_label, level,"
                                           " noise, minimum, maximum, noise_maximum, baseline) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"))) {
        // The second statement is prepared only if the first succeeded, so the step's error, when
        // there is one, is the one to report.
        fail(step.lastError().isValid() ? step.lastError().text() : failure.lastError().text());
        return std::nullopt;
    }
    const QString ended = isoUtc(run.endedAt);
    bool anyFailed = false;
    // The index becomes the step number, counted from 0 without gaps. addStepOfRow() relies on
    // that to notice a missing row.
    for (int s = 0; s < run.result.steps.size(); ++s) {
        const StepResult &st = run.result.steps[s];
        if (!succeeded(runPrepared(step, stepRow(run.runId, s, st))))
            return std::nullopt;
        for (const ChannelResult &c : st.channels) {
            // Passing channels get no row here; their figures are kept in the packed columns of
            // the step.
            if (c.pass)
                continue;
            // An absent limit becomes a typed NULL, not 0, which would read as a real limit.
            const auto optional = [](std::optional<quint32> v) {
                return v ? QVariant(qint64(*v)) : QVariant(QMetaType(QMetaType::LongLong));
            };
            // Named as its NG line names it: the level's set, or the noise's when only that failed.
            const int levelSet = adcSetOf(st.channelSet);
            const QString failedSet = channelName(c.levelPass ? noiseSetOf(levelSet) : levelSet);
            if (!succeeded(runPrepared(failure, {run.runId, s, c.index, ended, failedSet, c.label(), qint64(c.level),
                                                 qint64(c.noise), optional(c.minimum), optional(c.maximum),
                                                 optional(c.noiseMaximum), optional(c.baseline)})))
                return std::nullopt;
            anyFailed = true;
        }
    }
    return anyFailed;
}

// Packs a step into one row, a column for each figure with the channels in order. The values must
// keep the order of insertSteps()'s prepared statement, and addStepOfRow() has to undo every form
// chosen here.
QVariantList ResultStore::stepRow(const QString &runId, int index, const StepResult &st)
{
    QList<quint32> levels, noise, baselines, noiseLimits;
    QByteArray checks;
    QJsonObject windows;
    bool hasBaselines = false;
    for (const ChannelResult &c : st.channels) {
        levels << c.level;
        noise << c.noise;
        // The 0 only holds the channel's place, so that position i means the same channel in every
        // column. If no channel has a baseline, the whole column is stored as NULL.
        baselines << c.baseline.value_or(0);
        hasBaselines = hasBaselines || c.baseline.has_value();
        // Here too 0 only fills the place of a missing limit. When read back, the channel's check
        // code tells whether it had a noise limit at all.
        noiseLimits << c.noiseMaximum.value_or(0);
        checks.append(char(resultjson::channelCheckCode(c)));
        // Each kind of window is stored once under its name, so channels of a step that share a
        // kind must share its limits. A minimum must come with a maximum, which is read here
        // without a test.
        if (c.minimum)
            windows.insert(resultjson::windowName(c.window), QJsonArray{qint64(*c.minimum), qint64(*c.maximum)});
    }
    // One noise limit for the step, or (DELTA steps) one per channel.
    const bool oneNoiseLimit = std::all_of(noiseLimits.begin(), noiseLimits.end(), [&](quint32 v) { return v == noiseLimits.value(0); });
    // Limits of 40, 40, 40 are stored as the single number 40 under "noise"; 40, 40, 55 as a
    // packed list in base64 under "noiseLimits". A step without channels takes the first form,
    // with 0.
    if (oneNoiseLimit)
        windows.insert(QStringLiteral("noise"), qint64(noiseLimits.value(0)));
    else
        windows.insert(QStringLiteral("noiseLimits"), QString::fromLatin1(stepcolumns::pack(noiseLimits).toBase64()));
    // Only the first channel's index is kept; the reader numbers the others upward from it, so a
    // step's channels must be consecutive.
    return {runId, index, st.channelSet, st.title, st.frames, st.pass ? QVariant(verdictText(st.pass)) : QVariant(QMetaType(QMetaType::QString)),
            st.channels.isEmpty() ? 0 : int(st.channels.first().index), m_compressor.squeeze(stepcolumns::pack(levels)),
            m_compressor.squeeze(stepcolumns::pack(noise)), m_compressor.squeeze(checks),
            hasBaselines ? QVariant(m_compressor.squeeze(stepcolumns::pack(baselines))) : QVariant(QMetaType(QMetaType::QByteArray)),
            compactJson(windows)};
}

// Must be called inside a transaction, whose end releases the lock. The key is a hash of the
// serial, so two serials that share one merely wait for each other. SQLite already holds the write
// lock of the whole database from BEGIN IMMEDIATE.
bool ResultStore::lockFrame(const QString &sid)
{
    if (!m_central)
        return true;
    return query(QStringLiteral("SELECT pg_advisory_xact_lock(730126, hashtext(?))"), {sid}).has_value();
}

// One lock for all summaries, also released by the end of the transaction. Called outside one, it
// would be gone as soon as the statement finished.
bool ResultStore::lockSummaries()
{
    if (!m_central)
        return true;
    return query(QStringLiteral("SELECT pg_advisory_xact_lock(730127)")).has_value();
}

// True for the same test, false if the id is new, no value for an error or a clash. A clash thus
// makes store() roll back instead of overwriting or silently dropping a test.
std::optional<bool> ResultStore::sameAsStored(const RunRecord &run)
{
    // What tells one test from another: a run id given twice to different tests is refused,
    // the same test sent twice is stored once.
    std::optional<QSqlQuery> found =
        query(QStringLiteral("SELECT station, started_at, ended_at, stamp, sid, pvn, verdict, ending, ng_lines FROM runs WHERE run_id = ?"),
              {run.runId});
    if (!found)
        return std::nullopt;
    QSqlQuery &q = *found;
    // No row may also mean that the read failed. Only a complete, empty read says that the id is
    // new; the alternative would be to insert on a guess.
    if (!q.next()) {
        if (readToTheEnd(q))
            return false;
        fail(unreadRows(q));
        return std::nullopt;
    }
    const TestResult &r = run.result;
    // All nine columns are compared as text, in the order of the SELECT, and the message below
    // picks from this list by position.
    const QStringList stored{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                             q.value(4).toString(), q.value(5).toString(), q.value(6).toString(), q.value(7).toString(),
                             q.value(8).toString()};
    // Must list the same nine values in the same order and form. A run without a verdict matches
    // its stored NULL, because Qt treats a null and an empty string as equal.
    const QStringList given{run.station, isoUtc(run.startedAt), isoUtc(run.endedAt), r.stamp, r.identity.sid,
                            QString::number(r.identity.pvn), verdictText(r.verdict), endingName(r.ending),
                            compactJson(QJsonArray::fromStringList(r.ngLines))};
    if (stored == given)
        return true;
    fail(QStringLiteral("run %1 is stored already as another test (%2 on %3, %4); this one (%5 on %6, %7) is kept back")
             .arg(run.runId, stored[3], stored[0], stored[6].isEmpty() ? QStringLiteral("no verdict") : stored[6], r.stamp,
                  run.station, r.verdict ? verdictText(r.verdict) : QStringLiteral("no verdict")));
    return std::nullopt;
}

// Runs the work between BEGIN and COMMIT and undoes everything when either the work or the COMMIT
// fails. It cannot be nested: SQLite refuses a second BEGIN. IMMEDIATE takes the write lock at
// once, so what the work reads cannot be changed by another writer before it writes.
bool ResultStore::inTransaction(const std::function<bool()> &work)
{
    if (!exec(m_central ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE")))
        return false;
    if (work() && exec(QStringLiteral("COMMIT")))
        return true;
    // Kept aside because a ROLLBACK that fails as well would replace the error that explains the
    // failure.
    const QString why = m_error;
    exec(QStringLiteral("ROLLBACK"));
    return fail(why);
}

// Returns the query already run and standing before its first row, or no value with the error
// kept. Callers step through it with next() and then have to tell the end of the rows from a
// broken read.
std::optional<QSqlQuery> ResultStore::query(const QString &statement, const QVariantList &values)
{
    QSqlQuery q(database());
    // The rows are read once from first to last, so Qt need not keep those already passed.
    q.setForwardOnly(true);
    // A statement without values runs as it is: PostgreSQL prepares no CREATE or other DDL.
    const bool ran = values.isEmpty() ? q.exec(statement) || fail(q.lastError().text()) : succeeded(runBound(q, statement, values));
    if (!ran)
        return std::nullopt;
    return q;
}

// For queries that give one number. An aggregate without GROUP BY always yields a row, so a
// missing one is reported as an error and not as 0.
std::optional<int> ResultStore::count(const QString &statement, const QVariantList &values)
{
    std::optional<QSqlQuery> q = query(statement, values);
    if (!q)
        return std::nullopt;
    if (!q->next()) {
        fail(unreadRows(*q));
        return std::nullopt;
    }
    return q->value(0).toInt();
}

// Collects the first column of the rows in the query's order. An empty list is a valid answer;
// only no value means failure.
std::optional<QStringList> ResultStore::ids(const QString &statement, const QVariantList &values)
{
    std::optional<QSqlQuery> q = query(statement, values);
    if (!q)
        return std::nullopt;
    QStringList out;
    while (q->next())
        out << q->value(0).toString();
    // A read broken off midway must not pass for a shorter list, or callers would miss runs
    // without noticing.
    if (!readToTheEnd(*q)) {
        fail(unreadRows(*q));
        return std::nullopt;
    }
    return out;
}

namespace {

// The columns of a run as load() reads them, after its id.
const QLatin1StringView kRunColumns(
    "run_id, station, started_at, ended_at, program_version, stamp, vid, pid, pvn, model, sid, fid, device_name,"
    " settings_kind, plan, plan_sets, frame, limits, verdict, ending, ng_lines, first_test, received_at,"
    " account, operator_id, day");

// A run's row, without its steps; what could not be decoded is named in `damage`.
RunRecord runOfRow(const QSqlQuery &q, QStringList &damage)
{
    // The column numbers below follow kRunColumns, so a column inserted in that list shifts every
    // later one here.
    RunRecord run;
    // A column that is not valid JSON is noted as damage and gives an empty document, so the rest
    // of the row is still decoded and load() can name all the damage at once.
    const auto json = [&](int column, const char *name) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(q.value(column).toString().toUtf8(), &error);
        if (error.error != QJsonParseError::NoError)
            damage << QLatin1StringView(name);
        return document;
    };
    run.runId = q.value(0).toString();
    run.station = q.value(1).toString();
    run.startedAt = fromIsoUtc(q.value(2).toString());
    run.endedAt = fromIsoUtc(q.value(3).toString());
    TestResult &r = run.result;
    r.programVersion = q.value(4).toString();
    r.stamp = q.value(5).toString();
    r.identity = {quint16(q.value(6).toInt()), quint16(q.value(7).toInt()), quint16(q.value(8).toInt()),
                  q.value(9).toString(), q.value(10).toString(), q.value(11).toString(), q.value(12).toString()};
    run.settingsKind = q.value(13).toInt();
    r.plan.number = q.value(14).toInt();
    for (const QJsonValue kind : json(15, "plan_sets").array())
        r.plan.kinds << quint16(kind.toInt());
    r.setup.frame = resultjson::frameFromJson(json(16, "frame").object());
    // The frame's pvn comes from the run's own column, so that the two cannot disagree.
    r.setup.frame.pvn = r.identity.pvn;
    r.setup.limits = resultjson::limitsFromJson(json(17, "limits").object());
    r.verdict = verdictOf(q.value(18));
    r.ending = endingOf(q.value(19).toString());
    for (const QJsonValue line : json(20, "ng_lines").array())
        r.ngLines << line.toString();
    run.firstTest = q.value(21).toInt() != 0;
    run.receivedAt = q.value(22).toString();
    run.account = q.value(23).toString();
    run.operatorId = q.value(24).toString();
    run.day = q.value(25).toString();
    // A time that does not parse is damage as well, since the order and the day of a run rest on
    // its end.
    if (!run.startedAt.isValid() || !run.endedAt.isValid())
        damage << QStringLiteral("its times");
    return run;
}

// The columns of a step as addStepOfRow() reads them, after its run's id.
const QLatin1StringView kStepColumns("run_id, channel_set, title, frames, result, first_channel, levels, noise, checks, baselines,"
                                     " windows, step");

// Adds a step's row to its run, which holds the steps before it; false, naming the damage, when
// the row is not the next step or its columns do not decode.
bool addStepOfRow(const QSqlQuery &steps, TestResult &r, QStringList &damage)
{
    // Built apart and appended only when whole, so the number of steps in the run is always that
    // of the good ones. The run's frame must have been read already, as the channels are placed by
    // it.
    StepResult st;
    st.channelSet = steps.value(1).toInt();
    st.title = steps.value(2).toString();
    st.frames = steps.value(3).toInt();
    st.pass = verdictOf(steps.value(4));
    const int first = steps.value(5).toInt();
    const QString where = QStringLiteral("step %1").arg(r.steps.size());
    // The rows come sorted, so the next step number must equal the count of steps held. With steps
    // 0 and 1 read and a row numbered 3 next, step 2 is reported missing.
    if (steps.value(11).toInt() != r.steps.size()) {
        damage << QStringLiteral("%1 is missing").arg(where);
        return false;
    }
    const std::optional<QList<quint32>> levelsRead = stepcolumns::unpackWhole(stepcolumns::unsqueeze(steps.value(6).toByteArray()));
    const std::optional<QList<quint32>> noiseRead = stepcolumns::unpackWhole(stepcolumns::unsqueeze(steps.value(7).toByteArray()));
    const QByteArray checks = stepcolumns::unsqueeze(steps.value(8).toByteArray());
    const bool hasBaselines = !steps.value(9).isNull();
    // A NULL column gives an empty list, which is different from no value: that means the column
    // is there but does not decode.
    const std::optional<QList<quint32>> baselinesRead =
        hasBaselines ? stepcolumns::unpackWhole(stepcolumns::unsqueeze(steps.value(9).toByteArray())) : QList<quint32>();
    QJsonParseError windowsError{};
    const QJsonObject windows = QJsonDocument::fromJson(steps.value(10).toString().toUtf8(), &windowsError).object();
    // Every column must have as many entries as there are levels. The loop below reads the check
    // codes by index without a test of its own, so a shorter column has to be refused here.
    if (!levelsRead || !noiseRead || !baselinesRead || windowsError.error != QJsonParseError::NoError
        || noiseRead->size() != levelsRead->size() || checks.size() != levelsRead->size()
        || (hasBaselines && baselinesRead->size() != levelsRead->size())) {
        damage << QStringLiteral("the columns of %1").arg(where);
        return false;
    }
    const QList<quint32> &levels = *levelsRead;
    const QList<quint32> &noise = *noiseRead;
    const QList<quint32> &baselines = *baselinesRead;
    // Empty when stepRow() stored a single limit for the step; the loop then takes "noise" for
    // every channel.
    const QList<quint32> noiseLimits = stepcolumns::unpack(QByteArray::fromBase64(windows.value(QStringLiteral("noiseLimits")).toString().toLatin1()));
    for (qsizetype i = 0; i < levels.size(); ++i) {
        // Recreates the channel from the frame, the set and its index, numbered upward from the
        // first one stored.
        ChannelResult c = placeChannel(r.setup.frame, st.channelSet, first + int(i));
        const quint8 check = quint8(checks[i]);
        c.level = levels[i];
        c.noise = noise.value(i);
        if (hasBaselines)
            c.baseline = baselines.value(i);
        resultjson::applyChannelCheckCode(c, check);
        if (c.window != LevelWindow::None) {
            const QJsonArray window = windows.value(resultjson::windowName(c.window)).toArray();
            c.minimum = quint32(window.at(0).toInteger());
            c.maximum = quint32(window.at(1).toInteger());
        }
        // This bit says that the channel had a noise limit. Without it the limit stays unset, and
        // the 0 that stepRow() put in its place is not taken for one.
        if (check & 0x08)
            c.noiseMaximum = noiseLimits.isEmpty() ? quint32(windows.value(QStringLiteral("noise")).toInteger())
                                                   : noiseLimits.value(i);
        c.noisePass = !(c.noiseMaximum && c.noise > *c.noiseMaximum); // the check itself, again
        st.channels << c;
    }
    r.steps << st;
    return true;
}

} // namespace

// first() needs no test: the list version returns one run for each id asked, or no value.
std::optional<RunRecord> ResultStore::load(const QString &runId)
{
    std::optional<QList<RunRecord>> runs = load(QStringList{runId});
    if (!runs)
        return std::nullopt;
    return std::move(runs->first());
}

// Returns the runs in the order asked, or none at all: one missing or damaged run fails the whole
// call. Two queries serve any number of ids, one for the runs and one for their steps, matched
// through a hash by id.
std::optional<QList<RunRecord>> ResultStore::load(const QStringList &runIds)
{
    // Answered without a query, since an IN list with no entries is not valid in PostgreSQL.
    if (runIds.isEmpty())
        return QList<RunRecord>();
    QVariantList ids;
    for (const QString &id : runIds)
        ids << id;
    std::optional<QSqlQuery> runRows =
        query(QStringLiteral("SELECT %1 FROM runs WHERE run_id IN (%2)").arg(kRunColumns, placeholders(ids.size())), ids);
    if (!runRows)
        return std::nullopt;
    // Every column must decode: a run read back in part is never taken for the whole of it.
    QHash<QString, std::pair<RunRecord, QStringList>> read; // with its damage
    while (runRows->next()) {
        QStringList damage;
        RunRecord run = runOfRow(*runRows, damage);
        // Copied before the run is moved into the hash, when its own id can no longer be relied
        // on.
        const QString id = run.runId;
        read.insert(id, {std::move(run), damage});
    }
    if (!readToTheEnd(*runRows)) {
        fail(runIds.size() == 1 ? QStringLiteral("run %1: %2").arg(runIds.first(), unreadRows(*runRows)) : unreadRows(*runRows));
        return std::nullopt;
    }
    // Releases the first result before the steps are queried on the same connection.
    runRows->finish();
    // Checked before the steps are read, and needed below, where the lookup by id would otherwise
    // create an empty run.
    for (const QString &id : runIds) {
        if (!read.contains(id)) {
            fail(QStringLiteral("no run %1").arg(id));
            return std::nullopt;
        }
    }
    std::optional<QSqlQuery> stepRows = query(QStringLiteral("SELECT %1 FROM steps WHERE run_id IN (%2) ORDER BY run_id, step")
                                                  .arg(kStepColumns, placeholders(ids.size())),
                                              ids);
    if (!stepRows)
        return std::nullopt;
    // After one damaged step the count no longer advances, so each later row would be reported as
    // missing again. The run's remaining rows are skipped to leave only the first cause.
    QSet<QString> stoppedAt; // runs whose steps stopped at a damaged one
    while (stepRows->next()) {
        const QString id = stepRows->value(0).toString();
        const auto run = read.find(id);
        if (run == read.end() || stoppedAt.contains(id))
            continue;
        if (!addStepOfRow(*stepRows, run->first.result, run->second))
            stoppedAt.insert(id);
    }
    // Remembered instead of failing at once, so that the message can name the run it concerns.
    const bool stepsRead = readToTheEnd(*stepRows);
    QList<RunRecord> runs;
    runs.reserve(runIds.size());
    for (const QString &id : runIds) {
        auto &[run, damage] = read[id];
        // Only a finished test must have all the judged steps of its plan; one that was stopped or
        // lost its frame may have fewer. With 4 of 6 read, "2 of its plan's 6 steps are missing"
        // is reported, unless other damage already explains the gap.
        const TestResult &r = run.result;
        if (!stepsRead)
            damage << QStringLiteral("its steps (%1)").arg(unreadRows(*stepRows));
        else if (damage.isEmpty() && r.ending == TestEnding::Finished && r.steps.size() < r.plan.judgedStepCount())
            damage << QStringLiteral("%1 of its plan's %2 steps are missing").arg(r.plan.judgedStepCount() - r.steps.size()).arg(r.plan.judgedStepCount());
        if (!damage.isEmpty()) {
            fail(QStringLiteral("run %1 cannot be read whole from the database: %2").arg(id, damage.join(QStringLiteral(", "))));
            return std::nullopt;
        }
        runs << run; // a copy: an id may be asked twice
    }
    return runs;
}

// In the order the tests ended by the station's clock, with ties by run id so that the order is
// fixed.
std::optional<QStringList> ResultStore::runIdsOfSid(const QString &sid)
{
    return ids(QStringLiteral("SELECT run_id FROM runs WHERE sid = ? ORDER BY ended_at, run_id"), {sid});
}

// Gives a page of runs from since up to but not including until. The next page starts after the
// last run of the one before, given by its end and id, so runs stored meanwhile do not shift the
// pages. A negative limit means no limit.
std::optional<QStringList> ResultStore::runIdsBetween(const QDateTime &since, const QDateTime &until, int limit,
                                                      const QString &afterEndedAt, const QString &afterRunId)
{
    // Empty, never null: a null compares as unknown and would leave every run out.
    const QString ended = afterEndedAt.isNull() ? QStringLiteral("") : afterEndedAt;
    // Together the conditions mean "after this end and id". After (T1, b), a run a at T1 is passed
    // over, while c at T1 and any run at a later T2 are taken. With both empty, every run in the
    // range qualifies. The sort order must match the condition, or runs would be skipped.
    return ids(QStringLiteral("SELECT run_id FROM runs WHERE ended_at >= ? AND ended_at < ?"
                              " AND ended_at >= ? AND (ended_at > ? OR run_id > ?) ORDER BY ended_at, run_id LIMIT ?"),
               {storedTimeFrom(since), storedTimeUntil(until), ended, ended, afterRunId.isNull() ? QStringLiteral("") : afterRunId,
                limit < 0 ? std::numeric_limits<int>::max() : limit});
}

std::optional<int> ResultStore::runCount()
{
    return count(QStringLiteral("SELECT COUNT(*) FROM runs"));
}

std::optional<int> ResultStore::runCountBetween(const QDateTime &since, const QDateTime &until)
{
    // Uses the same half-open range as runIdsBetween(), so the count agrees with what its pages
    // yield as long as the runs do not change in between.
    return count(QStringLiteral("SELECT COUNT(*) FROM runs WHERE ended_at >= ? AND ended_at < ?"),
                 {storedTimeFrom(since), storedTimeUntil(until)});
}

// The driver belongs to the connection: the caller must not delete it, nor use it after the store
// is gone.
QSqlDriver *ResultStore::driver() const
{
    return database().driver();
}

// Asks the server for a row. isOpen() only tells what Qt last knew and may still say yes when the
// network has gone.
bool ResultStore::ping()
{
    QSqlQuery q(database());
    if (q.exec(QStringLiteral("SELECT 1")) && q.next())
        return true;
    // A driver may fail without any text, so a plain message stands in and the caller never gets
    // an empty error.
    const QString why = q.lastError().text().trimmed();
    return fail(why.isEmpty() ? QStringLiteral("the database does not answer") : why);
}

// Replaces the 30000 ms set when connecting, for the rest of the session; in PostgreSQL 0 switches
// the limit off. SQLite has no such setting, so for a local database the call succeeds without
// doing anything.
bool ResultStore::limitStatementTime(int milliseconds)
{
    if (!m_central)
        return true;
    return exec(QStringLiteral("SET statement_timeout = %1").arg(milliseconds));
}
