// The results database, in SQLite and in a real PostgreSQL: a run stored and read back whole,
// stored once however often it is sent, the questions of the line, the schema's version, and
// databases that cannot take results.
#include "../common/reason.h"
#include "../common/wholetest.h"
#include "evaluation/resultjson.h"
#include "postgresserver.h"
#include "results/goldenframes.h"
#include "results/outbox.h"
#include "results/recordpruning.h"
#include "results/reportimport.h"
#include "results/resultstore.h"
#include "summaries/summarycheck.h"
#include "summaries/summarykeeper.h"

#include <QDebug>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QScopeGuard>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// A whole plan-1 test of a 20 x 10 channel frame: every level at 175 (700), T1 X channel 3
// dead, T0 Y channel 4 saturated.
TestResult planOneTest(const QString &sid)
{
    // wholeTest calls this filler with a kind, a number and the bytes of a frame. The filler sets
    // all bytes first and then overwrites single ones, so the two faults below must come after the
    // fill. Kinds from 12 up get 100, the others 175.
    TestResult result = wholeTest(planOneSetup(20, 10), [](int kind, int, QByteArray &frame) {
        frame.fill(char(kind >= 12 ? 100 : 175));
        // One byte of 0 in kind 2 and one of 255 in kind 1 give every run the same two failing
        // channels. yieldAndFailures relies on this: it expects T1_X_ADC and T0_Y_ADC, each
        // failing in all of its runs.
        if (kind == 2)
            frame[3] = 0;
        if (kind == 1)
            frame[4] = char(255);
    });
    // The members are set by position, so their order here must follow the struct. Of all these
    // values, only sid varies between the calls; the rest stays equal so that runs differ just
    // where a test wants it.
    result.identity = {0x1FF7, 0x0F0B, 0x4322, QStringLiteral("IRF-65"), sid, QStringLiteral("QUARTEN - 00001234000AB"),
                       QStringLiteral("IR Touch Device D65")};
    result.stamp = QStringLiteral("2026-12-16-10-00-00");
    result.programVersion = QStringLiteral("1.0.7.9");
    return result;
}

// Builds a 30 second run on a station that ends at the given time. Without a verdict the run keeps
// the one wholeTest reached; with one, the verdict is replaced but the failing channels stay, so a
// run can count as a pass in the yield and still appear among the failures.
RunRecord run(const QString &station, const QString &sid, const QString &ended, std::optional<bool> verdict = {})
{
    TestResult result = planOneTest(sid);
    if (verdict)
        result.verdict = verdict;
    // Qt reads an ISO text without an offset as local time, so callers end theirs in Z. Otherwise
    // the day a run falls in would depend on the zone of the machine that runs the tests.
    const QDateTime end = QDateTime::fromString(ended, Qt::ISODate);
    return RunRecord::create(station, end.addSecs(-30), end, 2, result);
}

// A station file with these bytes in the folder (none when they are empty).
bool writeStationFile(const QTemporaryDir &folder, const QByteArray &bytes)
{
    // Empty bytes stand for a folder without a station file, and the helper still reports success.
    // A file that exists but is empty can therefore not be asked for through this helper.
    if (bytes.isEmpty())
        return true;
    QFile f(folder.filePath(QLatin1StringView(StationConfig::kFileName)));
    // True only if the file opened and took every byte. The file is closed when f goes out of
    // scope, before the caller loads the folder.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The text of the result part alone. Station, account, operator and times are not in it, so a test
// that wants those compared has to do so itself, as storedRunsComeBackWhole does.
QByteArray jsonOf(const RunRecord &r)
{
    return QJsonDocument(resultjson::toJson(r.result)).toJson();
}

} // namespace

// Runs the store against SQLite files in m_dir and against one PostgreSQL server that initTestCase
// starts and all tests share. Tests that take a "postgres" column run the same body on both.
// SQLite files are made anew by open(), while rows in the shared central database outlive a test,
// so tests there tell their runs apart by names, clear the tables, or ask freshCentral for a
// database of their own. The racing tests give each thread its own store and then compare the
// summaries with a recount of the runs.
class TestResultStore : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Empty until initTestCase has run. central(), freshCentral() and the data of
    // centralThatCannotBeReached dereference it, so none of them may be used earlier.
    std::unique_ptr<PostgresServer> m_postgres;

    QString localPath(const QString &name = QStringLiteral("results.db")) const { return m_dir.filePath(name); }
    CentralAddress central() const
    {
        QString error;
        return *CentralAddress::parse(m_postgres->address());
    }

    // A database of its own on the server, new and empty.
    CentralAddress freshCentral(const QString &name)
    {
        // A database that could not be made is only warned about here. The address is returned all
        // the same, and the caller notices when openCentral fails on it, so callers must check
        // that result.
        if (!m_postgres->createDatabase(name))
            qWarning("%s", qPrintable(m_postgres->error()));
        CentralAddress address = central();
        // Server, port and user stay those of the shared server; only the database differs.
        address.database = name;
        return address;
    }

    // A fresh local database, or the central one emptied.
    bool open(ResultStore &store, bool postgres)
    {
        if (!postgres) {
            // The file has to go before the store opens it, or the rows of the previous test would
            // be read back and counted. A file that is not there is no problem, as the result of
            // the removal is not used.
            QFile::remove(localPath());
            return store.openLocal(localPath());
        }
        // Nothing is deleted here, so runs of earlier tests may still be present. A test that
        // counts must mark its own rows, pick a range of its own, or clear the tables, as
        // yieldFromDayCountsAgreesWithTheRuns does.
        return store.openCentral(central());
    }

    // Folds what waits and counts the summaries again from the runs: they agree, `runs` counted.
    static void foldedSummariesAgree(ResultStore &store, int runs)
    {
        // Folding comes first because runs still waiting are not yet in the summaries, and the
        // check would report them as differences. A QVERIFY that fails here leaves this helper
        // only, so a caller with more steps must ask QTest::currentTestFailed().
        SummaryKeeper keeper(store);
        QVERIFY2(keeper.fold(), qPrintable(keeper.error()));
        SummaryCheck check(store);
        QCOMPARE(check.run(), QStringList{});
        // An empty list of differences would also come from a check that looked at nothing. The
        // number of runs recounted shows that it saw the expected ones.
        QCOMPARE(check.runsRecounted(), runs);
    }

    // Runs `work` on a thread of its own, with a store of the central database of its own; what
    // went wrong, or nothing.
    static QFuture<QString> onItsOwnStore(const CentralAddress &address, const std::function<QString(ResultStore &)> &work)
    {
        // A Qt database connection may be used only in the thread that made it, so the store is
        // created inside the task. Address and work are copied into it, but what work itself
        // captured by reference must live until the caller has fetched result(), which waits for
        // the thread.
        return QtConcurrent::run([address, work] {
            ResultStore store;
            return store.openCentral(address) ? work(store) : store.error();
        });
    }

private slots:
    // The one parser of a time range the command line and the API share.
    void timeRanges_data()
    {
        QTest::addColumn<QString>("since");
        QTest::addColumn<QString>("until");
        QTest::addColumn<QString>("expected"); // "since/until" in ISO, or the reason
        // Two empty texts leave both ends open. Both times are then invalid and print as nothing,
        // so only the slash between them remains.
        QTest::newRow("open") << "" << "" << "/";
        // A date as the end takes in that whole day: the end becomes the next midnight, so the
        // same date twice gives 24 hours rather than an empty range.
        QTest::newRow("whole days") << "2026-12-16" << "2026-12-16" << "2026-12-16T00:00:00Z/2026-12-17T00:00:00Z";
        // A time without a zone is taken as UTC, the same as one with Z.
        QTest::newRow("times") << "2026-12-16T08:00:00" << "2026-12-16T09:30:00Z"
                               << "2026-12-16T08:00:00Z/2026-12-16T09:30:00Z";
        QTest::newRow("not a date") << "yesterday" << "" << "S is not a date (2026-12-16) or a UTC time (2026-12-16T08:00:00)";
        // The text has the right shape but names no day of the calendar, and it is refused like
        // any other text that is no date. The reason starts with the name the caller gave that
        // end, here U.
        QTest::newRow("bad end") << "" << "2026-02-30" << "U is not a date (2026-12-16) or a UTC time (2026-12-16T08:00:00)";
        QTest::newRow("ends before it begins") << "2026-12-17" << "2026-12-16" << "S is not before U";
        // The end is not part of a range, so equal times would select nothing; they are refused
        // with the same reason as a reversed range.
        QTest::newRow("ends as it begins") << "2026-12-16T08:00:00" << "2026-12-16T08:00:00" << "S is not before U";
        QTest::newRow("too long") << QString(41, QLatin1Char('2')) << "" << "S is not a date (2026-12-16) or a UTC time (2026-12-16T08:00:00)";
    }
    void timeRanges()
    {
        QFETCH(QString, since);
        QFETCH(QString, until);
        QFETCH(QString, expected);
        const auto range = parseTimeRange(since, until, {QStringLiteral("S"), QStringLiteral("U")});
        // Success and failure are folded into one text, so a single comparison covers both: either
        // "since/until" or the reason.
        const QString got = range ? range->since.toString(Qt::ISODate) + QLatin1Char('/') + range->until.toString(Qt::ISODate) : range.error();
        QCOMPARE(got, expected);
    }

    // Pruning a station: only runs the central database took, never one waiting or never sent;
    // and only record files of runs no longer waiting.
    void pruningKeepsWhatIsNotSent()
    {
        ResultStore store;
        QVERIFY(open(store, false));
        // Four runs cover the cases: A is old and sent, B is old and still waiting, C is old but
        // never queued, D is sent but recent. With a limit of 1 December, A alone may go.
        const RunRecord oldSent = run(QStringLiteral("S1"), QStringLiteral("A"), QStringLiteral("2026-10-01T08:00:00Z"));
        const RunRecord oldWaiting = run(QStringLiteral("S1"), QStringLiteral("B"), QStringLiteral("2026-10-01T09:00:00Z"));
        const RunRecord oldNeverQueued = run(QStringLiteral("S1"), QStringLiteral("C"), QStringLiteral("2026-10-01T10:00:00Z"));
        const RunRecord newSent = run(QStringLiteral("S1"), QStringLiteral("D"), QStringLiteral("2026-12-16T08:00:00Z"));
        // The second argument of store() decides whether the run is queued for the central
        // database. C is stored with false, so it has no entry to mark as sent, and being old does
        // not make it prunable.
        QVERIFY(store.store(oldSent, true) && store.store(oldWaiting, true) && store.store(oldNeverQueued, false)
                && store.store(newSent, true));
        QVERIFY(Outbox(store).markSent(oldSent.runId) && Outbox(store).markSent(newSent.runId));
        const QDateTime before(QDate(2026, 12, 1), QTime(0, 0), Qt::UTC);
        const std::optional<QList<ResultStore::HeldRun>> candidates = store.prunableRuns(before);
        QVERIFY2(candidates, qPrintable(store.error()));
        // Each candidate carries its number of steps besides its id. heldWhole can then compare
        // that number with what another database holds instead of trusting that the id is there.
        QCOMPARE(*candidates, (QList<ResultStore::HeldRun>{{oldSent.runId, int(oldSent.result.steps.size())}}));

        // Only a database that holds the run whole confirms it: not one without it (another
        // central database), nor one that lost a step of it.
        ResultStore central;
        QVERIFY(central.openLocal(localPath(QStringLiteral("central.db"))));
        // The expected value is an empty set and not an empty optional: the question was answered,
        // and the answer is that none of the candidates is held.
        QCOMPARE(central.heldWhole(*candidates), std::optional<QSet<QString>>(QSet<QString>{}));
        QVERIFY2(central.store(oldSent), qPrintable(central.error()));
        // The row of the run stays while one of its steps goes, through the store's own
        // connection. The id alone would still match, so this shows that the steps are counted
        // too.
        QVERIFY(QSqlQuery(QSqlDatabase::database(central.connectionName())).exec(QStringLiteral("DELETE FROM steps WHERE step = 1")));
        QCOMPARE(central.heldWhole(*candidates), std::optional<QSet<QString>>(QSet<QString>{}));
        ResultStore whole;
        QVERIFY(whole.openLocal(localPath(QStringLiteral("whole.db"))));
        QVERIFY2(whole.store(oldSent), qPrintable(whole.error()));
        const std::optional<QSet<QString>> confirmed = whole.heldWhole(*candidates);
        QCOMPARE(confirmed, std::optional<QSet<QString>>(QSet<QString>{oldSent.runId}));

        // The tests counted as they arrived: a prune and a new golden frame leave the count.
        const auto counted = [&store] {
            // Adds up the test counts over all rows testCounts returns, so the checks below do not
            // depend on how those rows are grouped.
            qint64 tests = 0;
            const QList<ResultStore::TestCount> counts = store.testCounts().value();
            for (const ResultStore::TestCount &c : counts)
                tests += c.tests;
            return tests;
        };
        QCOMPARE(counted(), 4);
        // With nothing confirmed, nothing is removed, although A is sent and older than the limit.
        // The confirmed ids are a condition on top of the other two.
        QCOMPARE(store.pruneSent(before, {}), std::optional<int>(0));
        QCOMPARE(store.wasPruned(oldSent.runId), std::optional<bool>(false));
        QCOMPARE(store.pruneSent(before, *confirmed), std::optional<int>(1));
        // The run is gone but its test still counts: the four tests stay four. Unlike the yield,
        // this count is not taken down by pruning.
        QCOMPARE(counted(), 4);
        // Naming B golden does not take back the test already counted. From here on, new tests of
        // B are left out: of the two runs stored next only E adds one, which takes the count from
        // 4 to 5.
        QVERIFY(GoldenFrames(store).add(QStringLiteral("B")));
        QCOMPARE(counted(), 4);
        QVERIFY(store.store(run(QStringLiteral("S1"), QStringLiteral("B"), QStringLiteral("2026-12-16T09:00:00Z")), false));
        QVERIFY(store.store(run(QStringLiteral("S1"), QStringLiteral("E"), QStringLiteral("2026-12-16T10:00:00Z")), false));
        QCOMPARE(counted(), 5); // the golden frame's test is left out
        QVERIFY(GoldenFrames(store).remove(QStringLiteral("B")));
        // The store remembers the id of a run it pruned, although load() no longer finds the run.
        // importReadsReportsAsJson depends on this memory, so that old reports do not bring pruned
        // runs back.
        QCOMPARE(store.wasPruned(oldSent.runId), std::optional<bool>(true));
        QVERIFY(!store.load(oldSent.runId));
        for (const RunRecord &kept : {oldWaiting, oldNeverQueued, newSent})
            QVERIFY2(store.load(kept.runId), qPrintable(kept.result.identity.sid));
        // Only B is still waiting: A and D were marked as sent, and C and the two runs stored
        // later were never queued.
        QCOMPARE(Outbox(store).unsentCount(), std::optional<int>(1));

        QTemporaryDir folder;
        const QDateTime old(QDate(2026, 10, 1), QTime(0, 0), Qt::UTC);
        QStringList files;
        for (const QString &name : {QStringLiteral("log/Marlune-2026-10-01-08-00-00.log"), QStringLiteral("data/Marlune-2026-10-01-08-00-00.dat"),
                                    QStringLiteral("NGLog/Marlune-NG-2026-10-01-08-00-00.log"),
                                    QStringLiteral("report/Marlune-2026-10-01-09-00-00.json"), // a waiting run's
                                    QStringLiteral("report/unstored/x.json"), QStringLiteral("data/Marlune-2026-12-16-08-00-00.dat")}) {
            QDir(folder.path()).mkpath(QFileInfo(name).path());
            QFile f(folder.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The files are created now, so the old ones have their modification time set back to
            // 1 October. Qt can set a file's time only while the file is open, which is why this
            // comes before f goes out of scope.
            if (!name.contains(QLatin1StringView("12-16")))
                QVERIFY(f.setFileTime(old, QFileDevice::FileModificationTime));
        }
        // The last argument holds the stamps of runs still waiting. The report from 09:00 is old
        // enough to go but carries such a stamp, so it has to stay.
        const recordpruning::Pruned pruned = recordpruning::prune(folder.path(), QDateTime(QDate(2026, 12, 1), QTime(0, 0), Qt::UTC),
                                                                  {QStringLiteral("2026-10-01-09-00-00")});
        // Of the six files the old log, data and NG log go. The waiting run's report, the report
        // under unstored and the December file stay.
        QCOMPARE(pruned.removed, 3);
        QVERIFY(pruned.error.isEmpty());
        QVERIFY(QFile::exists(folder.filePath(QStringLiteral("report/Marlune-2026-10-01-09-00-00.json"))));
        QVERIFY(QFile::exists(folder.filePath(QStringLiteral("report/unstored/x.json"))));
        QVERIFY(QFile::exists(folder.filePath(QStringLiteral("data/Marlune-2026-12-16-08-00-00.dat"))));
        QVERIFY(!QFile::exists(folder.filePath(QStringLiteral("log/Marlune-2026-10-01-08-00-00.log"))));
    }

    void initTestCase()
    {
        // QTest calls initTestCase before all other tests, wherever it is declared. If the server
        // does not start, the failure here ends the class before a test can dereference a missing
        // server.
        m_postgres = std::make_unique<PostgresServer>();
        QVERIFY2(m_postgres->start(), qPrintable(m_postgres->error()));
    }

    void storedRunsComeBackWhole_data()
    {
        // Other tests call this function for their own data, so a row added here runs all of them
        // on one more database.
        QTest::addColumn<bool>("postgres");
        QTest::newRow("SQLite") << false;
        QTest::newRow("PostgreSQL") << true;
    }
    void storedRunsComeBackWhole()
    {
        QFETCH(bool, postgres);
        ResultStore store;
        QVERIFY2(open(store, postgres), qPrintable(store.error()));
        // The flag becomes part of the sid, SID-0 for SQLite and SID-1 for PostgreSQL. runIdsOfSid
        // below must return exactly one id, so the sid should be this run's own.
        RunRecord original = run(QStringLiteral("line2-st07"), QStringLiteral("SID-%1").arg(postgres), QStringLiteral("2026-12-16T10:00:00Z"));
        original.account = QStringLiteral("operator3");
        original.operatorId = QStringLiteral("badge 0417");
        // Makes sure that the run has NG lines at all; otherwise the comparison of the two JSON
        // texts could not show that they are stored and read back.
        QVERIFY(!original.result.ngLines.isEmpty());
        // Only the local store queues the run for sending. The outbox is therefore looked at in
        // the SQLite case alone.
        QVERIFY2(store.store(original, !postgres), qPrintable(store.error()));
        QVERIFY(store.store(original, !postgres)); // sent twice, stored once

        const std::optional<RunRecord> loaded = store.load(original.runId);
        QVERIFY2(loaded, qPrintable(store.error()));
        QCOMPARE(jsonOf(*loaded), jsonOf(original));
        QCOMPARE(loaded->station, original.station);
        QCOMPARE(loaded->account, original.account);
        QCOMPARE(loaded->operatorId, original.operatorId);
        QCOMPARE(isoUtc(loaded->startedAt), isoUtc(original.startedAt));
        QCOMPARE(loaded->result.identity.deviceName, QStringLiteral("IR Touch Device D65"));
        // One id after two calls of store() shows that the second call added no row.
        QCOMPARE(store.runIdsOfSid(original.result.identity.sid), QStringList{original.runId});
        if (!postgres) {
            // Storing the run twice also queued it once. After markSent the list is empty but
            // still there, which tells "nothing waits" from a query that failed.
            QCOMPARE(Outbox(store).unsentRunIds(), QStringList{original.runId});
            QVERIFY(Outbox(store).markSent(original.runId));
            QVERIFY(Outbox(store).unsentRunIds()->isEmpty());
        }
    }

    // Which check each channel failed comes back with the run: its level, its noise, or both. And
    // a run without the frame's identity or the records' stamp is stored, not lost.
    void failedChecksComeBack_data() { storedRunsComeBackWhole_data(); }
    void failedChecksComeBack()
    {
        QFETCH(bool, postgres);
        ResultStore store;
        QVERIFY2(open(store, postgres), qPrintable(store.error()));
        // T1 X channel 3 dead and flickering, channel 6 flickering within its window.
        TestResult result = wholeTest(planOneSetup(20, 10), [](int kind, int number, QByteArray &frame) {
            // Frames with odd and even numbers differ, so that a channel's noise check has
            // something to find. Channel 3 swings between 0 and 30, too low as well as noisy;
            // channel 6 swings between 175 and 120, which leaves its level acceptable.
            frame.fill(char(kind >= 12 ? 100 : 175));
            if (kind == 2) {
                frame[3] = char(number % 2 ? 0 : 30);
                frame[6] = char(number % 2 ? 175 : 120);
            }
        });
        // A frame that gave no identity at all: its run is stored all the same.
        result.programVersion = QStringLiteral("1.0.7.9");
        // Secures the premise of the test: wholeTest fills in no identity, so these strings are
        // null, not merely empty, when they reach the database.
        QVERIFY(result.identity.model.isNull() && result.identity.sid.isNull() && result.identity.deviceName.isNull());
        const RunRecord original = RunRecord::create(QStringLiteral("st9"), QDateTime::currentDateTimeUtc().addSecs(-30),
                                                     QDateTime::currentDateTimeUtc(), 2, result);
        QVERIFY2(store.store(original), qPrintable(store.error()));
        const std::optional<RunRecord> loaded = store.load(original.runId);
        QVERIFY2(loaded, qPrintable(store.error()));

        int levelAndNoise = 0, noiseOnly = 0;
        for (qsizetype s = 0; s < original.result.steps.size(); ++s) {
            const QList<ChannelResult> &stored = original.result.steps[s].channels;
            const QList<ChannelResult> &back = loaded->result.steps[s].channels;
            // The sizes are compared before the loop indexes both lists by the same position; a
            // shorter list from the database would otherwise be read past its end.
            QCOMPARE(back.size(), stored.size());
            for (qsizetype i = 0; i < stored.size(); ++i) {
                const QString where = QStringLiteral("%1 channel %2").arg(original.result.steps[s].title).arg(i);
                QVERIFY2(back[i].pass == stored[i].pass, qPrintable(where));
                QVERIFY2(back[i].levelPass == stored[i].levelPass, qPrintable(where));
                QVERIFY2(back[i].noisePass == stored[i].noisePass, qPrintable(where));
                // A bool adds 0 or 1, so these count the channels that failed both checks and
                // those that failed only for noise.
                levelAndNoise += !stored[i].levelPass && !stored[i].noisePass;
                noiseOnly += stored[i].levelPass && !stored[i].noisePass;
            }
        }
        // Without at least one channel of each sort the loop above would pass even if the store
        // kept a single flag per channel.
        QVERIFY(levelAndNoise > 0);
        QVERIFY(noiseOnly > 0);
    }

    // Frame A fails, then passes; frame B passes; frame C fails on another station.
    void yieldAndFailures_data() { storedRunsComeBackWhole_data(); }
    void yieldAndFailures()
    {
        QFETCH(bool, postgres);
        ResultStore store;
        QVERIFY2(open(store, postgres), qPrintable(store.error()));
        // The tag ends every station and sid of this case. The rows of the yield are filtered by
        // it below, because the shared central database may hold other stations' runs.
        const QString tag = postgres ? QStringLiteral("pg") : QStringLiteral("lite");
        const QList<RunRecord> runs{run(QStringLiteral("st1") + tag, QStringLiteral("A") + tag, QStringLiteral("2026-12-14T10:00:00Z"), false),
                                    run(QStringLiteral("st1") + tag, QStringLiteral("A") + tag, QStringLiteral("2026-12-14T11:00:00Z"), true),
                                    run(QStringLiteral("st1") + tag, QStringLiteral("B") + tag, QStringLiteral("2026-12-15T10:00:00Z"), true),
                                    run(QStringLiteral("st2") + tag, QStringLiteral("C") + tag, QStringLiteral("2026-12-15T12:00:00Z"), false)};
        for (const RunRecord &r : runs)
            QVERIFY2(store.store(r), qPrintable(store.error()));
        // The end is exclusive, so midnight of the 16th leaves out the runs that
        // storedRunsComeBackWhole put at 10:00 that day. The counts per day and of failing
        // channels, which are not filtered by tag, depend on this.
        const QDateTime since = QDateTime::fromString(QStringLiteral("2026-12-14T00:00:00Z"), Qt::ISODate);
        const QDateTime until = QDateTime::fromString(QStringLiteral("2026-12-16T00:00:00Z"), Qt::ISODate);

        const auto byStation = store.yield(ResultStore::YieldBy::Station, since, until);
        QVERIFY2(byStation, qPrintable(store.error()));
        QList<ResultStore::YieldRow> mine;
        for (const auto &row : *byStation) {
            if (row.group.endsWith(tag))
                mine << row;
        }
        QCOMPARE(mine.size(), 2);
        QCOMPARE(mine[0].group, QStringLiteral("st1") + tag);
        // Station st1 has three tests of two frames: A fails and then passes, B passes. That makes
        // two passes, but only B passed on its first test, so the first-pass count is 1.
        QCOMPARE(mine[0].tests, 3);
        QCOMPARE(mine[0].passes, 2);
        QCOMPARE(mine[0].frames, 2);
        QCOMPARE(mine[0].firstPassPasses, 1); // A failed first
        QCOMPARE(mine[1].tests, 1);
        QCOMPARE(mine[1].firstPassPasses, 0);

        const auto byDay = store.yield(ResultStore::YieldBy::Day, since, until);
        // Days without runs get no row. The two A runs fall on the 14th, B and C on the 15th.
        QVERIFY(byDay && byDay->size() == 2);
        QCOMPARE(byDay->at(0).group, QStringLiteral("2026-12-14"));

        // The limit of 2 is the number of channels that fail. Both have four runs, and the tie is
        // settled by the channel set's name, which puts T0_Y_ADC first. Runs with a passing
        // verdict count here as well, as their channels failed all the same.
        const auto failing = store.failures(2, since, until);
        QVERIFY2(failing, qPrintable(store.error()));
        QCOMPARE(failing->size(), 2);
        // Every run fails the same two channels: four runs each.
        QCOMPARE(failing->at(0).runs, 4);
        QCOMPARE(failing->at(0).channelSet, QStringLiteral("T0_Y_ADC"));
        QCOMPARE(failing->at(0).boardLabel, QStringLiteral("(1-005 : 1-008)"));
        QCOMPARE(failing->at(1).channelSet, QStringLiteral("T1_X_ADC"));
        QCOMPARE(store.runIdsBetween(since, until)->size() >= 4, true);
    }

    // Stations of a line start together: the schema is made once, every run arrives once.
    // The yield and the failures kept as counts per day give what counting the runs gives, for
    // ranges of whole days and of pieces of them, after frames' first tests moved (an earlier
    // test stored later), frames named golden and no longer, and runs pruned.
    void yieldFromDayCountsAgreesWithTheRuns_data() { storedRunsComeBackWhole_data(); }
    void yieldFromDayCountsAgreesWithTheRuns()
    {
        QFETCH(bool, postgres);
        ResultStore store;
        QVERIFY2(open(store, postgres), qPrintable(store.error()));
        QSqlQuery q(QSqlDatabase::database(store.connectionName()));
        // The reference queries below count whole tables, so rows left by earlier tests have to
        // go, along with the summaries derived from them. The runs are cleared last, after the
        // failures that name them by run_id.
        for (const char *table : {"steps", "failures", "outbox", "summary_pending", "capability_days", "yield_days", "drift_charts",
                                  "failure_days", "golden", "runs"})
            QVERIFY(q.exec(QStringLiteral("DELETE FROM %1").arg(QLatin1StringView(table))));

        // 40 runs of 15 frames on three stations over four days, stored partly out of order.
        QList<RunRecord> runs;
        const QDateTime start(QDate(2026, 11, 1), QTime(0, 0), Qt::UTC);
        // Every run ends 2 hours 7 minutes after the one before, so the last, 39 x 7620 s later,
        // falls on 4 November. Frames F0 to F9 are tested three times and F10 to F14 twice; each
        // fourth run fails and each seventh has another model, which gives every grouping
        // something to tell apart.
        for (int i = 0; i < 40; ++i) {
            TestResult result = planOneTest(QStringLiteral("F%1").arg(i % 15));
            result.verdict = i % 4 != 0;
            if (i % 7 == 0)
                result.identity.model = QStringLiteral("IRF-75");
            const QDateTime end = start.addSecs(i * 7620);
            runs << RunRecord::create(QStringLiteral("S%1").arg(i % 3), end.addSecs(-30), end, 2, result);
        }
        // The later half is stored first and backwards. Frame F5 then arrives as run 35, run 20
        // and run 5, so its first test moves twice, and the day counts of the days it leaves must
        // be corrected as well as those it moves to.
        for (int i = 39; i >= 20; --i)
            QVERIFY2(store.store(runs[i], true), qPrintable(store.error()));
        for (int i = 0; i < 20; ++i)
            QVERIFY2(store.store(runs[i], true), qPrintable(store.error()));
        // Covers the odd orders: F3 is named twice, F5 is named and released, and F6 is released
        // without having been named. Each call must succeed, and F3 alone is golden afterwards.
        QVERIFY(GoldenFrames(store).add(QStringLiteral("F3")) && GoldenFrames(store).add(QStringLiteral("F3")));
        QVERIFY(GoldenFrames(store).add(QStringLiteral("F5")) && GoldenFrames(store).remove(QStringLiteral("F5")) && GoldenFrames(store).remove(QStringLiteral("F6")));
        for (int i = 0; i < 12; ++i)
            QVERIFY(Outbox(store).markSent(runs[i].runId));
        // The limit is the moment run 10 ends, and that moment itself is excluded. Runs 0 to 11
        // are sent, but only 0 to 9 ended earlier, hence the ten pruned below; runs 10 and 11
        // stay.
        const std::optional<QList<ResultStore::HeldRun>> prunable = store.prunableRuns(start.addSecs(10 * 7620));
        QVERIFY(prunable);
        QSet<QString> all;
        for (const ResultStore::HeldRun &held : *prunable)
            all.insert(held.runId);
        // The reference counts what the runs table still holds, so the day counts must drop the
        // pruned runs too. Here all candidates are taken as confirmed, without another database
        // being asked.
        QCOMPARE(store.pruneSent(start.addSecs(10 * 7620), all), std::optional<int>(10));

        const auto counted = [&](ResultStore::YieldBy by, const QDateTime &since, const QDateTime &until) {
            // Each grouping is given as the SQL expression the reference groups by. Runs without a
            // limits version are gathered under an empty text, and None puts all runs into one
            // group named "all".
            const QString group = QMap<ResultStore::YieldBy, QString>{
                {ResultStore::YieldBy::Day, QStringLiteral("day")}, {ResultStore::YieldBy::Station, QStringLiteral("station")},
                {ResultStore::YieldBy::Model, QStringLiteral("model")}, {ResultStore::YieldBy::Pvn, QStringLiteral("pvn")},
                {ResultStore::YieldBy::Limits, QStringLiteral("COALESCE(limits_version, '')")},
                {ResultStore::YieldBy::None, QStringLiteral("'all'")}}.value(by);
            QSqlQuery all(QSqlDatabase::database(store.connectionName()));
            // Counts straight from the runs, with the rules the day counts have to follow: a
            // verdict is needed, golden frames are out, the start is included and the end is not.
            // Frames are counted as first tests, so a frame whose first test lies outside the
            // range adds nothing to that column.
            all.prepare(QStringLiteral("SELECT %1, COUNT(*), SUM(CASE WHEN verdict = 'PASS' THEN 1 ELSE 0 END), SUM(first_test),"
                                       " SUM(CASE WHEN first_test = 1 AND verdict = 'PASS' THEN 1 ELSE 0 END) FROM runs"
                                       " WHERE verdict IS NOT NULL AND ended_at >= ? AND ended_at < ? AND sid NOT IN (SELECT sid FROM golden)"
                                       " GROUP BY 1 ORDER BY 1").arg(group));
            all.addBindValue(storedTimeFrom(since));
            all.addBindValue(storedTimeUntil(until));
            QStringList rows;
            // A query that fails puts its error text in the list, so the comparison fails and
            // shows the reason. next() then returns false and no rows follow.
            if (!all.exec())
                rows << all.lastError().text();
            // The column holds the pvn as a number while the yield names its group as text such as
            // 0x0F0B, so the reference writes it in the same form.
            while (all.next())
                rows << QStringLiteral("%1 %2 %3 %4 %5").arg(by == ResultStore::YieldBy::Pvn ? QString::asprintf("0x%04X", all.value(0).toInt())
                                                                                           : all.value(0).toString())
                            .arg(all.value(1).toInt()).arg(all.value(2).toInt()).arg(all.value(3).toInt()).arg(all.value(4).toInt());
            return rows;
        };
        // The ranges differ in how they cut days: open, one whole day, pieces at both ends around
        // a whole day, a piece within one day, and one end open with the other at noon or at
        // midnight. Whole days can come from the day counts, while pieces need the runs
        // themselves, so each mixture is tried.
        const QList<std::pair<QDateTime, QDateTime>> ranges{
            {QDateTime(), QDateTime()},
            {QDateTime(QDate(2026, 11, 2), QTime(0, 0), Qt::UTC), QDateTime(QDate(2026, 11, 3), QTime(0, 0), Qt::UTC)},
            {QDateTime(QDate(2026, 11, 1), QTime(13, 0), Qt::UTC), QDateTime(QDate(2026, 11, 3), QTime(5, 0), Qt::UTC)},
            {QDateTime(QDate(2026, 11, 2), QTime(1, 0), Qt::UTC), QDateTime(QDate(2026, 11, 2), QTime(9, 0), Qt::UTC)},
            {QDateTime(QDate(2026, 11, 2), QTime(12, 0), Qt::UTC), QDateTime()},
            {QDateTime(), QDateTime(QDate(2026, 11, 3), QTime(0, 0), Qt::UTC)},
        };
        for (const auto &[since, until] : ranges) {
            for (ResultStore::YieldBy by : {ResultStore::YieldBy::Day, ResultStore::YieldBy::Station, ResultStore::YieldBy::Model,
                                            ResultStore::YieldBy::Pvn, ResultStore::YieldBy::Limits, ResultStore::YieldBy::None}) {
                const std::optional<QList<ResultStore::YieldRow>> rows = store.yield(by, since, until);
                QVERIFY2(rows, qPrintable(store.error()));
                QStringList got;
                for (const ResultStore::YieldRow &r : *rows)
                    got << QStringLiteral("%1 %2 %3 %4 %5").arg(r.group).arg(r.tests).arg(r.passes).arg(r.frames).arg(r.firstPassPasses);
                // The lists are compared in order, so the yield must also come sorted by group as
                // the reference is.
                QCOMPARE(got, counted(by, since, until));
            }
            // The failing channels from their day counts, as counting the failures gives them.
            const auto inRange = [&store, from = since, to = until](const QString &sql) {
                QSqlQuery q(QSqlDatabase::database(store.connectionName()));
                q.prepare(sql);
                q.addBindValue(storedTimeFrom(from));
                q.addBindValue(storedTimeUntil(to));
                return q;
            };
            // Failures and runs are two numbers: COUNT(*) takes each failure of a channel, while
            // the distinct run ids take a run once. The order, most failures first and then by
            // name, is compared as well.
            QSqlQuery all = inRange(QStringLiteral("SELECT channel_set, board_label, COUNT(*), COUNT(DISTINCT run_id) FROM failures"
                                       " WHERE ended_at >= ? AND ended_at < ? AND run_id NOT IN"
                                       " (SELECT run_id FROM runs WHERE sid IN (SELECT sid FROM golden))"
                                       " GROUP BY channel_set, board_label ORDER BY 3 DESC, 1, 2"));
            QVERIFY(all.exec());
            QStringList expected, got;
            while (all.next())
                expected << QStringLiteral("%1 %2 %3 %4").arg(all.value(0).toString(), all.value(1).toString()).arg(all.value(2).toInt()).arg(all.value(3).toInt());
            // And where: each channel's stations, most failures first.
            QSqlQuery where = inRange(QStringLiteral("SELECT f.channel_set, f.board_label, r.station, COUNT(*) FROM failures f"
                                         " JOIN runs r ON r.run_id = f.run_id WHERE f.ended_at >= ? AND f.ended_at < ?"
                                         " AND r.sid NOT IN (SELECT sid FROM golden)"
                                         " GROUP BY f.channel_set, f.board_label, r.station ORDER BY 1, 2, 4 DESC, 3"));
            QVERIFY(where.exec());
            QMap<QString, QStringList> expectedStations, gotStations;
            while (where.next())
                expectedStations[where.value(0).toString() + where.value(1).toString()]
                    << QStringLiteral("%1 %2").arg(where.value(2).toString()).arg(where.value(3).toInt());
            // The limit is far above the two channels that fail, so no row is cut off and the
            // whole list can be compared.
            const auto failing = store.failures(1000, since, until);
            QVERIFY2(failing, qPrintable(store.error()));
            for (const ResultStore::FailureRow &r : *failing) {
                got << QStringLiteral("%1 %2 %3 %4").arg(r.channelSet, r.boardLabel).arg(r.failures).arg(r.runs);
                for (const ResultStore::StationFailures &s : r.stations)
                    gotStations[r.channelSet + r.boardLabel] << QStringLiteral("%1 %2").arg(s.station).arg(s.failures);
            }
            QCOMPARE(got, expected);
            QCOMPARE(gotStations, expectedStations);
            // For the open range the expected list must hold something. Without this, two empty
            // lists would agree and prove nothing.
            if (!since.isValid() && !until.isValid())
                QVERIFY(!expected.isEmpty());
        }
        QVERIFY(!counted(ResultStore::YieldBy::None, {}, {}).isEmpty());
    }

    void twoStationsAtOnce()
    {
        const auto station = [this](int n) {
            // The store is made inside the lambda because each call runs on its own thread, and a
            // connection belongs to the thread that opened it.
            ResultStore store;
            if (!store.openCentral(central()))
                return store.error();
            for (int i = 0; i < 10; ++i) {
                if (!store.store(run(QStringLiteral("together%1").arg(n), QStringLiteral("T%1-%2").arg(n).arg(i),
                                     QStringLiteral("2026-12-16T12:00:00Z"))))
                    return store.error();
            }
            return QString();
        };
        // A database of its own, so that both open an empty one.
        QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("admin"));
        admin.setHostName(QStringLiteral("127.0.0.1"));
        admin.setPort(m_postgres->port());
        admin.setUserName(QStringLiteral("marlune"));
        admin.setDatabaseName(QStringLiteral("results"));
        QVERIFY(admin.open());
        // With schema_version gone, both stations find a database without a schema and have to
        // make it at the same time. One statement names all the tables, so PostgreSQL can drop
        // those that refer to each other whatever their order.
        QSqlQuery(admin).exec(QStringLiteral("DROP TABLE IF EXISTS failures, steps, outbox, runs, schema_version, sync_state, golden"));
        auto first = QtConcurrent::run([&] { return station(1); });
        auto second = QtConcurrent::run([&] { return station(2); });
        // result() waits for the thread. Both must have ended before the counts below are read and
        // before the lambdas' captures go out of scope.
        QCOMPARE(first.result(), QString());
        QCOMPARE(second.result(), QString());
        QSqlQuery q(admin);
        QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM schema_version")) && q.next());
        // One row shows that the schema was made once, though both stations found none. The 20
        // runs below are the ten of each station, so neither lost any while the schema was being
        // made.
        QCOMPARE(q.value(0).toInt(), 1);
        QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM runs WHERE station LIKE 'together%'")) && q.next());
        QCOMPARE(q.value(0).toInt(), 20);
        admin.close();
        admin = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("admin"));
    }

    // Frames named golden and no longer while runs of them are stored and folded: the day
    // counts and the channel sums stay those of the runs, as the check counts them again.
    void goldenChangesRacingStores()
    {
        // A database of its own keeps other tests' runs out of the recount, which has to come to
        // exactly 60.
        const CentralAddress address = freshCentral(QStringLiteral("golden_race"));
        {
            // Makes the schema before the threads start, so that they race over golden frames and
            // stores and not over creating tables, which twoStationsAtOnce covers.
            ResultStore schema;
            QVERIFY2(schema.openCentral(address), qPrintable(schema.error()));
        }
        const QStringList sids{QStringLiteral("G1"), QStringLiteral("G2"), QStringLiteral("G3")};
        QAtomicInt storing(1);
        auto stores = onItsOwnStore(address, [&](ResultStore &store) {
            // The guard clears the flag on each way out, also when a store fails. The other thread
            // loops until it is cleared and would otherwise never end.
            const auto done = qScopeGuard([&] { storing.storeRelaxed(0); });
            // 90 runs, 20 minutes apart from 22:00 on, end at 03:40 two days later. They cross two
            // midnights, so the golden changes have several day counts to correct.
            const QDateTime start(QDate(2026, 12, 14), QTime(22, 0), Qt::UTC);
            for (int i = 0; i < 90; ++i) {
                const RunRecord r = run(QStringLiteral("race"), sids[i % 3], start.addSecs(i * 1200).toString(Qt::ISODate), i % 4 != 0);
                if (!store.store(r))
                    return store.error();
            }
            return QString();
        });
        auto golden = onItsOwnStore(address, [&](ResultStore &store) {
            SummaryKeeper keeper(store);
            for (int i = 0; storing.loadRelaxed(); ++i) {
                // The three frames are named in turns 0 to 2, released in turns 3 to 5, and so on.
                // Every fifth turn folds as well, so that golden changes meet runs already folded
                // and runs still waiting.
                if (!keeper.setGolden(sids[i % 3], (i / 3) % 2 == 0) || (i % 5 == 0 && !keeper.fold(20)))
                    return keeper.error();
            }
            // The loop may stop at any turn, so the final state is set outright: G1 golden, G2 and
            // G3 not. Each frame has 30 of the 90 runs, which leaves the 60 the recount expects.
            const bool settled = keeper.setGolden(sids[0], true) && keeper.setGolden(sids[1], false) && keeper.setGolden(sids[2], false);
            return settled ? QString() : keeper.error();
        });
        QCOMPARE(stores.result(), QString());
        QCOMPARE(golden.result(), QString());
        ResultStore store;
        QVERIFY(store.openCentral(address));
        foldedSummariesAgree(store, 60); // G2 and G3 in production, G1 golden
        // A failed check inside the helper ends the helper but not this test, so it has to be
        // asked for before going on.
        if (QTest::currentTestFailed())
            return;
        // A count changed by hand is found.
        QVERIFY(QSqlQuery(QSqlDatabase::database(store.connectionName())).exec(QStringLiteral("UPDATE yield_days SET passes = passes + 1")));
        QVERIFY(!SummaryCheck(store).run().isEmpty());
    }

    // The line's day named anew, again and again, while runs are stored and folded: cutting the
    // days empties the summaries and folds every run again, so a fold that wrote back what it
    // read before a cut would count its runs twice.
    void lineDaysCutWhileFolding()
    {
        const CentralAddress address = freshCentral(QStringLiteral("lineday_race"));
        {
            ResultStore schema;
            QVERIFY2(schema.openCentral(address), qPrintable(schema.error()));
        }
        QAtomicInt storing(1);
        auto stores = onItsOwnStore(address, [&](ResultStore &store) {
            const auto done = qScopeGuard([&] { storing.storeRelaxed(0); });
            SummaryKeeper keeper(store);
            const QDateTime start(QDate(2026, 12, 1), QTime(3, 0), Qt::UTC);
            // The runs are seven hours apart, so 60 of them spread over more than 17 days. A fold
            // follows every second store, which keeps folding in step with the cuts made by the
            // other thread.
            for (int i = 0; i < 60; ++i) {
                // A new day every few runs: a fold writes rows no cut has seen yet.
                const QString ended = start.addSecs(i * 7 * 3600).toString(Qt::ISODate);
                const RunRecord r = run(QStringLiteral("race"), QStringLiteral("SID-%1").arg(i), ended, i % 5 != 0);
                // Either object may have failed, and joining both texts passes on whichever has
                // something to say.
                if (!store.store(r) || (i % 2 == 1 && !keeper.fold()))
                    return store.error() + keeper.error();
            }
            return QString();
        });
        auto cuts = onItsOwnStore(address, [&](ResultStore &store) {
            // The two days begin at 00:30 and 00:00 UTC. Runs that end at midnight UTC, such as
            // the fourth, change their day with every cut: 2 December in UTC is still 1 December
            // in Kolkata, where it is 05:30.
            const LineDay days[] = {*LineDay::parse(QStringLiteral("Asia/Kolkata"), QStringLiteral("06:00")),
                                    *LineDay::parse(QStringLiteral("UTC"), QStringLiteral("00:00"))};
            for (int i = 0; storing.loadRelaxed(); ++i) {
                if (!store.setLineDay(days[i % 2]))
                    return store.error();
            }
            return QString();
        });
        QCOMPARE(stores.result(), QString());
        QCOMPARE(cuts.result(), QString());
        ResultStore store;
        QVERIFY(store.openCentral(address));
        // No frame is golden here, so all 60 runs must be recounted. A run counted twice by a fold
        // that overlapped a cut would show up as a difference.
        foldedSummariesAgree(store, 60);
    }

    // The same frame stored by two stations at once is its first test once; a station whose
    // clock is a month behind, its offset measured, cannot take the first test from an earlier NG.
    void firstTestsUnderALock()
    {
        // Counts the runs of a frame that are marked as its first test. A query that fails gives
        // -1, which can never pass for the expected 1.
        const auto firstTests = [this](const QString &sid) {
            ResultStore store;
            store.openCentral(central());
            QSqlQuery q(QSqlDatabase::database(store.connectionName()));
            q.prepare(QStringLiteral("SELECT COUNT(*) FROM runs WHERE sid = ? AND first_test = 1"));
            q.addBindValue(sid);
            return q.exec() && q.next() ? q.value(0).toInt() : -1;
        };
        // Two threads do not collide each time, so the race is tried five times. Each attempt uses
        // a new sid, as a frame that already has a first test would not start the race from
        // nothing.
        for (int attempt = 0; attempt < 5; ++attempt) {
            const QString sid = QStringLiteral("RACE-%1").arg(attempt);
            const auto station = [&](int n) {
                ResultStore store;
                if (!store.openCentral(central()))
                    return store.error();
                // The end times differ by a second, 12:00:01 and 12:00:02, so one run really is
                // the earlier, whichever of the two is stored first.
                return store.store(run(QStringLiteral("race%1").arg(n), sid, QStringLiteral("2026-12-16T12:00:0%1Z").arg(n)))
                           ? QString() : store.error();
            };
            auto first = QtConcurrent::run([&] { return station(1); });
            auto second = QtConcurrent::run([&] { return station(2); });
            QCOMPARE(first.result(), QString());
            QCOMPARE(second.result(), QString());
            QCOMPARE(firstTests(sid), 1);
        }

        ResultStore store;
        QVERIFY(store.openCentral(central()));
        const RunRecord ng = run(QStringLiteral("clock-ok"), QStringLiteral("CLOCK-1"), QStringLiteral("2026-12-10T10:00:00Z"), false);
        QVERIFY2(store.store(ng), qPrintable(store.error()));
        // Tested an hour later by a station whose clock reads a month earlier.
        const RunRecord behind = run(QStringLiteral("clock-behind"), QStringLiteral("CLOCK-1"), QStringLiteral("2026-11-10T11:00:00Z"), true);
        // The offset is 30 days in milliseconds and is added to the station's clock: 10 November
        // 11:00 becomes 10 December 11:00, an hour after the NG, which so remains the first test.
        // The product 2,592,000,000 does not fit a 32 bit int, hence the qint64 on the first
        // factor.
        QVERIFY2(store.store(behind, false, qint64(30) * 24 * 3600 * 1000), qPrintable(store.error()));
        QCOMPARE(store.load(ng.runId)->firstTest, std::optional<bool>(true));
        QCOMPARE(store.load(behind.runId)->firstTest, std::optional<bool>(false));
        QVERIFY(!store.load(behind.runId)->receivedAt.isEmpty());
    }

    // A run id that holds another test is refused and named; the same test again is no error;
    // a query that fails is no empty answer.
    void collisionsAndFailedQueries()
    {
        for (bool postgres : {false, true}) {
            ResultStore store;
            QVERIFY2(open(store, postgres), qPrintable(store.error()));
            const RunRecord original = run(QStringLiteral("st1"), QStringLiteral("COLLIDE"), QStringLiteral("2026-12-16T10:00:00Z"), true);
            QVERIFY(store.store(original));
            // The same run again counts as success, which lets a sender repeat a run when it does
            // not know whether it arrived.
            QVERIFY(store.store(original));
            RunRecord other = run(QStringLiteral("st2"), QStringLiteral("COLLIDE"), QStringLiteral("2026-12-16T11:00:00Z"), false);
            // Same id, but another station, time and verdict. The store must notice that the
            // contents differ and refuse, rather than take it for a repeat or overwrite the first
            // run.
            other.runId = original.runId;
            QVERIFY(!store.store(other));
            QVERIFY2(store.error().contains(original.runId) && store.error().contains(QStringLiteral("another test")),
                     qPrintable(store.error()));
            QCOMPARE(store.load(original.runId)->station, QStringLiteral("st1"));
        }
        ResultStore store;
        QVERIFY(open(store, false));
        // The table is removed under an open store, so the queries that follow fail while the
        // connection still works.
        QVERIFY(QSqlQuery(QSqlDatabase::database(store.connectionName())).exec(QStringLiteral("DROP TABLE outbox")));
        // The test is whether the optional holds a value, not whether the count is zero: an
        // optional holding 0 is true. A station must not read a failed query as "nothing waits".
        QVERIFY(!Outbox(store).unsentCount());
        QVERIFY(!Outbox(store).unsentRunIds());
        QVERIFY(!Outbox(store).waiting());
        // The steps and failures go before the runs they belong to. After that, every question
        // about runs has to come back without a value and leave an error text.
        QVERIFY(QSqlQuery(QSqlDatabase::database(store.connectionName())).exec(QStringLiteral("DROP TABLE failures")));
        QVERIFY(QSqlQuery(QSqlDatabase::database(store.connectionName())).exec(QStringLiteral("DROP TABLE steps")));
        QVERIFY(QSqlQuery(QSqlDatabase::database(store.connectionName())).exec(QStringLiteral("DROP TABLE runs")));
        QVERIFY(!store.latestRunId());
        QVERIFY(!store.runIdsBetween({}, {}));
        QVERIFY(!store.runCount());
        QVERIFY(!store.error().isEmpty());
    }

    // A report holds the whole run: stored from it, the run loads back as Marlune stored it.
    void aRunFromItsReport()
    {
        RunRecord original = run(QStringLiteral("st1"), QStringLiteral("REPORT"), QStringLiteral("2026-12-16T10:00:00Z"), false);
        const auto back = RunRecord::fromJson(original.toJson());
        QVERIFY2(back, reasonOf(back).constData());
        QCOMPARE(back->runId, original.runId);
        // The results are compared before any database is involved, so a loss in the JSON shows
        // here and not as a difference between the two stores below.
        QVERIFY2(back->result == original.result, qPrintable(QDebug::toString(*back)));
        ResultStore direct, fromReport;
        QVERIFY(direct.openLocal(localPath(QStringLiteral("direct.db"))));
        QVERIFY(fromReport.openLocal(localPath(QStringLiteral("fromreport.db"))));
        QVERIFY(direct.store(original));
        QVERIFY2(fromReport.store(*back), qPrintable(fromReport.error()));
        QVERIFY(fromReport.load(original.runId)->result == direct.load(original.runId)->result);
        QJsonObject stored = direct.load(original.runId)->toJson(), restored = fromReport.load(original.runId)->toJson();
        // The run arrives in each database at its own moment, so this field may differ between the
        // two. Everything else has to be equal.
        stored.remove(QStringLiteral("receivedAt"));
        restored.remove(QStringLiteral("receivedAt"));
        QCOMPARE(restored, stored);

        QJsonObject old = original.toJson();
        // The run id is what keeps a run from being stored twice. A report without one is refused
        // with a reason that names it, not given a new id.
        old.remove(QStringLiteral("runId"));
        const auto refused = RunRecord::fromJson(old);
        QVERIFY(!refused);
        QVERIFY2(refused.error().contains(QStringLiteral("run id")), qPrintable(refused.error()));
    }

    // Reports as a folder holds them: written by Marlune, re-saved by another tool (white space
    // around the colons), cut short by a full disk, and one of a run pruned here.
    void importReadsReportsAsJson()
    {
        QTemporaryDir folder;
        QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("report")));
        const auto save = [&](const QString &name, const QByteArray &bytes) {
            QFile f(folder.filePath(QStringLiteral("report/") + name));
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
        };
        const RunRecord compact = run(QStringLiteral("st1"), QStringLiteral("IMPORT-1"), QStringLiteral("2026-12-16T10:00:00Z"), true);
        const RunRecord indented = run(QStringLiteral("st1"), QStringLiteral("IMPORT-2"), QStringLiteral("2026-12-16T11:00:00Z"), true);
        const RunRecord pruned = run(QStringLiteral("st1"), QStringLiteral("IMPORT-3"), QStringLiteral("2026-10-01T11:00:00Z"), true);
        // Four files for three runs: a is compact, b is indented, c belongs to a run pruned below,
        // and d holds the first 90 bytes of run b's report, which is no complete JSON.
        save(QStringLiteral("Marlune-a.json"), QJsonDocument(compact.toJson()).toJson(QJsonDocument::Compact));
        save(QStringLiteral("Marlune-b.json"), QJsonDocument(indented.toJson()).toJson(QJsonDocument::Indented));
        save(QStringLiteral("Marlune-c.json"), QJsonDocument(pruned.toJson()).toJson(QJsonDocument::Compact));
        save(QStringLiteral("Marlune-d.json"), QJsonDocument(indented.toJson()).toJson(QJsonDocument::Compact).left(90));

        ResultStore store;
        QVERIFY(store.openLocal(localPath(QStringLiteral("import.db"))));
        // The run has to be stored, sent and pruned in this database first, since it is the
        // database's own memory that tells a pruned run from a missing one.
        QVERIFY(store.store(pruned, true) && Outbox(store).markSent(pruned.runId));
        QVERIFY(store.pruneSent(QDateTime(QDate(2026, 12, 1), QTime(0, 0), Qt::UTC), {pruned.runId}) == 1);
        const ReportImport::Outcome outcome = ReportImport::importMissing(store, folder.path(), false);
        QCOMPARE(outcome.error, QString());
        // Each file falls under one heading: a and b are stored, c is counted as pruned and stays
        // out, d is skipped with its name and a reason. One bad file does not stop the others.
        QCOMPARE(outcome.stored, 2);
        QCOMPARE(outcome.pruned, 1);
        QCOMPARE(outcome.withoutRunId, 0);
        QCOMPARE(outcome.skipped.size(), 1);
        QVERIFY2(outcome.skipped.first().contains(QStringLiteral("Marlune-d.json: ")), qPrintable(outcome.skipped.first()));
        QVERIFY(store.load(indented.runId));
        QVERIFY(!store.load(pruned.runId));
    }

    // A central database that refuses the login or is not there: the store says why.
    void centralThatCannotBeReached_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("reason");
        // The server runs but does not accept this user, and the message must name the user. In
        // the next row no connection comes about, and the message must name the host.
        QTest::newRow("unknown user") << m_postgres->address(QStringLiteral("intruder")) << "intruder";
        QTest::newRow("nobody listening") << QStringLiteral("postgresql://marlune@127.0.0.1:1/results") << "127.0.0.1";
    }
    void centralThatCannotBeReached()
    {
        QFETCH(QString, address);
        QFETCH(QString, reason);
        QString error;
        ResultStore store;
        QVERIFY(!store.openCentral(*CentralAddress::parse(address), 2));
        QVERIFY2(store.error().contains(reason), qPrintable(store.error()));
        // A store that did not open refuses to store and returns false, so a caller that missed
        // the failed opening does not take the run for saved.
        QVERIFY(!store.store(run(QStringLiteral("st"), QStringLiteral("R"), QStringLiteral("2026-12-16T10:00:00Z"))));
    }

    void databasesThatCannotTakeResults_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("reason");
        QTest::newRow("corrupt") << QByteArray(8192, 'x') << "file is not a database";
        // "newer" is a mark and not the file's contents: the test makes a real database and raises
        // its version by one. The reason is built from kSchemaVersion, so the row still holds when
        // the schema moves on.
        QTest::newRow("newer schema") << QByteArray("newer")
                                      << QStringLiteral("newer than this program's %1").arg(ResultStore::kSchemaVersion);
    }
    void databasesThatCannotTakeResults()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QString, reason);
        const QString path = localPath(QStringLiteral("bad.db"));
        QFile::remove(path);
        // The maker closes its database at the end of this block, before the raw connection
        // changes the version. The other branch likewise closes the file, so its bytes are on disk
        // before the store opens it.
        if (contents == "newer") {
            ResultStore maker;
            QVERIFY(maker.openLocal(path));
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(contents);
        }
        if (contents == "newer") {
            QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
            raw.setDatabaseName(path);
            QVERIFY(raw.open());
            QVERIFY(QSqlQuery(raw).exec(QStringLiteral("UPDATE schema_version SET version = %1").arg(ResultStore::kSchemaVersion + 1)));
            raw.close();
            // The handle has to be let go before removeDatabase, as Qt warns of a connection still
            // in use while a copy of it exists.
            raw = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("raw"));
        }
        ResultStore store;
        QVERIFY(!store.openLocal(path));
        QVERIFY2(store.error().contains(reason), qPrintable(store.error()));
        // Opening for reading is held to the same conditions: a program that only reads must not
        // interpret a newer schema either.
        ResultStore reader;
        QVERIFY(!reader.openLocalForReading(path));
    }

    // Another program holds the database: storing gives up after its wait and says why.
    void lockedByAnotherProgram()
    {
        const QString path = localPath(QStringLiteral("locked.db"));
        {
            // The schema is made first and the maker closed, so that the lock below meets a
            // finished database and not one being created.
            ResultStore maker;
            QVERIFY(maker.openLocal(path));
        }
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
        other.setDatabaseName(path);
        QVERIFY(other.open());
        QSqlQuery hold(other);
        QVERIFY(hold.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        ResultStore store;
        const bool opened = store.openLocal(path);
        // The lock may already stop the opening or only the storing, and either is accepted. What
        // counts is that the run is not reported as stored and that the error speaks of a lock.
        QVERIFY(!opened || !store.store(run(QStringLiteral("st"), QStringLiteral("L"), QStringLiteral("2026-12-16T10:00:00Z"))));
        QVERIFY2(store.error().contains(QStringLiteral("locked")), qPrintable(store.error()));
        hold.exec(QStringLiteral("ROLLBACK"));
        // The query holds on to the connection, so it is released first, then the handle, and only
        // then is the connection removed by name.
        hold = QSqlQuery();
        other.close();
        other = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("other"));
    }

    void addresses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("parsed"); // empty: refused
        QTest::newRow("full") << "postgresql://marlune@db.line2:5432/results" << "postgresql://marlune@db.line2:5432/results";
        // Addresses come back in one form: the short scheme is written out and the port, when left
        // out, becomes 5432.
        QTest::newRow("default port") << "postgres://marlune@10.0.0.5/results" << "postgresql://marlune@10.0.0.5:5432/results";
        // A folder for a Unix socket stands in the place of the host, so its slashes are written
        // as %2F. They must still be encoded when the address is written out, or the path would
        // begin at the wrong slash.
        QTest::newRow("socket folder") << "postgresql://marlune@%2Ftmp%2Fpg:6000/results" << "postgresql://marlune@%2Ftmp%2Fpg:6000/results";
        QTest::newRow("password") << "postgresql://marlune:secret@db/results" << "";
        QTest::newRow("other scheme") << "mysql://marlune@db/results" << "";
        QTest::newRow("no database") << "postgresql://marlune@db:5432/" << "";
        QTest::newRow("bad port") << "postgresql://marlune@db:99999/results" << "";
        QTest::newRow("options") << "postgresql://marlune@db/results?sslmode=disable" << "";
        QTest::newRow("odd database name") << "postgresql://marlune@db/res;ults" << "";
    }
    void addresses()
    {
        QFETCH(QString, text);
        QFETCH(QString, parsed);
        const auto address = CentralAddress::parse(text);
        const QString error = address ? QString() : address.error();
        QCOMPARE(address ? address->toString() : QString(), parsed);
        // Exactly one of the two is present: an address that parses has no error, and one that is
        // refused has a reason.
        QCOMPARE(error.isEmpty(), !parsed.isEmpty());
        // The refusal must not repeat the password, as reasons may end up in a log or on a screen.
        QVERIFY(!error.contains(QStringLiteral("secret")));
    }

    void stationFiles_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("station");    // empty: this machine's name
        QTest::addColumn<QString>("central");    // empty: SQLite only
        QTest::addColumn<QString>("problem");
        QTest::addColumn<int>("keepDays"); // -1: the timer prunes nothing
        QTest::newRow("none") << QByteArray() << "" << "" << "" << "" << -1;
        QTest::newRow("station and database")
            << QByteArray("[results]\nstation=line2-st07\ndatabase=postgresql://marlune@db.line2:5432/results\n") << ""
            << "line2-st07" << "postgresql://marlune@db.line2:5432/results" << "" << -1;
        // The variable takes the place of the file's database only; the station still comes from
        // the file. The line ends are CRLF, so a carriage return must not become part of a value.
        QTest::newRow("variable overrides")
            << QByteArray("[results]\r\nstation=st\r\ndatabase=postgresql://marlune@a/results\r\n")
            << "postgresql://marlune@b/results" << "st" << "postgresql://marlune@b:5432/results" << "" << -1;
        // A single unknown key makes the file a problem; this row leaves the station unchecked,
        // and no central database is expected.
        QTest::newRow("unknown key") << QByteArray("[results]\nstation=st\npassword=x\n") << "" << "" << ""
                                     << "unknown setting \"password\"" << -1;
        QTest::newRow("odd station name") << QByteArray("[results]\nstation=<script>\n") << "" << "" << ""
                                          << "the station name may hold only" << -1;
        QTest::newRow("malformed address") << QByteArray("[results]\nstation=st\ndatabase=postgresql://db:port/x\n") << ""
                                           << "st" << "" << "malformed" << -1;
        QTest::newRow("pruning") << QByteArray("[results]\nstation=st\nkeep_days=30\nprune_records=yes\n") << "" << "st" << ""
                                 << "" << 30;
        // A value that makes no sense is reported and dropped while the station name from the same
        // file is kept, so pruning stays off.
        QTest::newRow("pruning nonsense") << QByteArray("[results]\nstation=st\nkeep_days=-3\n") << "" << "st" << ""
                                          << "keep_days must be a number of days from 0" << -1;
        QTest::newRow("records maybe") << QByteArray("[results]\nkeep_days=3\nprune_records=maybe\n") << "" << "" << ""
                                       << "prune_records must be yes or no" << -1;
    }
    void stationFiles()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, variable);
        QFETCH(QString, station);
        QFETCH(QString, central);
        QFETCH(QString, problem);
        QFETCH(int, keepDays);
        QTemporaryDir folder;
        QVERIFY(writeStationFile(folder, file));
        const StationConfig config = StationConfig::load(folder.path(), variable);
        // An empty expectation means the name falls back to something that depends on the machine,
        // so it is not compared. The line below still demands that the name be a valid one,
        // whatever its source.
        if (!station.isEmpty())
            QCOMPARE(config.station, station);
        QVERIFY(StationConfig::isValidStationName(config.station));
        QCOMPARE(config.central ? config.central->toString() : QString(), central);
        // Every text contains the empty text, so for rows without a problem this passes whatever
        // was reported. The comparison after it is what catches an unexpected problem.
        QCOMPARE(config.problems.join(QLatin1Char(' ')).contains(problem), true);
        QCOMPARE(config.problems.isEmpty(), problem.isEmpty());
        QCOMPARE(config.keepDays.value_or(-1), keepDays);
        QCOMPARE(config.pruneRecords, keepDays == 30);
    }

    // The line's day: where each instant falls, across a daylight-saving change, a zone half an
    // hour off UTC, and a day that starts in the evening.
    void lineDays_data()
    {
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("instant");
        QTest::addColumn<QString>("day");
        QTest::addColumn<QString>("dayStarts"); // UTC
        QTest::newRow("UTC") << "UTC" << "00:00" << "2026-12-16T23:59:59Z" << "2026-12-16" << "2026-12-16T00:00:00.000Z";
        // Kolkata is 5:30 ahead of UTC, so 00:20 UTC is 05:50 there, ten minutes before the day
        // starts at 06:00. The instant still belongs to the 15th, which began at 00:30 UTC. In the
        // next row it is 06:00 exactly, which is already the new day.
        QTest::newRow("before the start") << "Asia/Kolkata" << "06:00" << "2026-12-16T00:20:00Z" << "2026-12-15"
                                          << "2026-12-15T00:30:00.000Z";
        QTest::newRow("at the start") << "Asia/Kolkata" << "06:00" << "2026-12-16T00:30:00Z" << "2026-12-16"
                                      << "2026-12-16T00:30:00.000Z";
        // 00:28 UTC on the 18th is 16:28 on the 17th in Los Angeles, before the 20:00 start. The
        // day is therefore the 16th, named after the date it began on, at 04:00 UTC on the 17th.
        QTest::newRow("evening start") << "America/Los_Angeles" << "20:00" << "2026-12-18T00:28:00Z" << "2026-12-16"
                                       << "2026-12-17T04:00:00.000Z";
        QTest::newRow("summer time begins") << "America/New_York" << "08:00" << "2026-03-08T12:30:00Z" << "2026-03-08"
                                            << "2026-03-08T12:00:00.000Z";
        // Half an hour before the new day, 07:30 in summer time. The day of the 7th began at 08:00
        // winter time, 13:00 UTC, and ends at 12:00 UTC, so it lasts 23 hours; adding 24 hours to
        // a start would miss the next one.
        QTest::newRow("the night before it") << "America/New_York" << "08:00" << "2026-03-08T11:30:00Z" << "2026-03-07"
                                             << "2026-03-07T13:00:00.000Z";
        // On this date the clocks go from 02:00 straight to 03:00, so 02:30 does not occur. The
        // day then begins at the moment of the change, 07:00 UTC.
        QTest::newRow("a start the clocks skip") << "America/New_York" << "02:30" << "2026-03-08T07:10:00Z" << "2026-03-08"
                                                 << "2026-03-08T07:00:00.000Z";
    }
    void lineDays()
    {
        QFETCH(QString, zone);
        QFETCH(QString, start);
        QFETCH(QString, instant);
        QFETCH(QString, day);
        QFETCH(QString, dayStarts);
        const auto line = LineDay::parse(zone, start);
        QVERIFY2(line, reasonOf(line).constData());
        const QDateTime at = QDateTime::fromString(instant, Qt::ISODate);
        QCOMPARE(line->dayTextOf(at), day);
        QCOMPARE(isoUtc(line->startOf(QDate::fromString(day, Qt::ISODate))), dayStarts);
        // The instant lies between the start of its day and the start of the next, so days leave
        // no gap and do not overlap, also on days of 23 hours.
        QVERIFY(line->startOf(QDate::fromString(day, Qt::ISODate)) <= at);
        QVERIFY(line->startOf(QDate::fromString(day, Qt::ISODate).addDays(1)) > at);
        const auto mars = LineDay::parse(QStringLiteral("Mars/Olympus"), start);
        QVERIFY(!mars);
        QVERIFY2(mars.error().contains(QStringLiteral("Mars/Olympus")), qPrintable(mars.error()));
        // The start needs two digits for the hour and must be a time of day: 24:00 is refused, as
        // midnight is written 00:00.
        QVERIFY(!LineDay::parse(zone, QStringLiteral("8:00")));
        QVERIFY(!LineDay::parse(zone, QStringLiteral("24:00")));
    }

    // The line names its day: the runs held move to the days they ended in, the day counts of
    // the yield and the failures with them, a date in a range is a whole line day, a run stored
    // afterwards counts in its line day, and the summaries agree with the runs once folded.
    void theLinesOwnDays_data() { storedRunsComeBackWhole_data(); }
    void theLinesOwnDays()
    {
        QFETCH(bool, postgres);
        ResultStore store;
        // The line's day holds for a whole database and would move the runs of other tests too, so
        // the PostgreSQL case gets one of its own.
        QVERIFY2(postgres ? store.openCentral(freshCentral(QStringLiteral("linedays"))) : open(store, false), qPrintable(store.error()));
        QStringList ids;
        for (const char *ended : {"2026-12-16T00:20:00Z", "2026-12-16T00:40:00Z", "2026-12-16T23:00:00Z", "2026-12-17T01:00:00Z"}) {
            const RunRecord r = run(QStringLiteral("st1"), QStringLiteral("SID-%1").arg(ids.size()), QLatin1StringView(ended), false);
            QVERIFY2(store.store(r), qPrintable(store.error()));
            ids << r.runId;
        }
        const auto daysOf = [&] {
            QStringList days;
            // A failed query becomes an empty list and so an empty text, which differs from every
            // expected one.
            for (const ResultStore::YieldRow &row : store.yield(ResultStore::YieldBy::Day, {}, {}).value_or(QList<ResultStore::YieldRow>{}))
                days << QStringLiteral("%1:%2").arg(row.group).arg(row.tests);
            return days.join(QLatin1Char(' '));
        };
        QCOMPARE(store.lineDay()->describe(), QStringLiteral("UTC, days from 00:00"));
        QCOMPARE(daysOf(), QStringLiteral("2026-12-16:3 2026-12-17:1"));

        const LineDay kolkata = *LineDay::parse(QStringLiteral("Asia/Kolkata"), QStringLiteral("06:00"));
        // The returned number is that of the runs held, not of the runs that moved: only the first
        // of the four changes its day here. Naming the same day again at the end returns 5 with
        // nothing moving.
        QCOMPARE(store.setLineDay(kolkata), std::optional<qint64>(4));
        QCOMPARE(store.lineDay()->describe(), QStringLiteral("Asia/Kolkata, days from 06:00"));
        // In Kolkata the runs end at 05:50 and 06:10 on the 16th, at 04:30 on the 17th and at
        // 06:30 on the 17th. With days from 06:00 that makes one run on the 15th, two on the 16th
        // and one on the 17th.
        QCOMPARE(daysOf(), QStringLiteral("2026-12-15:1 2026-12-16:2 2026-12-17:1"));
        QCOMPARE(store.load(ids[0])->day, QStringLiteral("2026-12-15"));

        // "2026-12-16" as a range is that line day, 00:30 to 00:30 UTC; a range that starts
        // within a day reads its piece from the runs.
        const auto day16 = parseTimeRange(QStringLiteral("2026-12-16"), QStringLiteral("2026-12-16"),
                                          {QStringLiteral("since"), QStringLiteral("until")}, kolkata);
        QVERIFY(day16);
        QCOMPARE(isoUtc(day16->since), QStringLiteral("2026-12-16T00:30:00.000Z"));
        QCOMPARE(store.yield(ResultStore::YieldBy::None, day16->since, day16->until)->first().tests, 2);
        // Noon UTC is inside the line day of the 16th. Of that day only the run at 23:00 counts,
        // not the one at 00:40, and the run of the 17th makes two.
        QCOMPARE(store.yield(ResultStore::YieldBy::None, QDateTime::fromString(QStringLiteral("2026-12-16T12:00:00Z"), Qt::ISODate), {})
                     ->first().tests, 2);
        const auto failing = store.failures(1, day16->since, day16->until);
        QVERIFY2(failing && failing->size() == 1, qPrintable(store.error()));
        QCOMPARE(failing->first().runs, 2);

        // 00:10 UTC is 05:40 in Kolkata, so the run belongs to the 16th although its UTC date is
        // the 17th. It raises that day from 2 to 3.
        const RunRecord later = run(QStringLiteral("st1"), QStringLiteral("SID-later"), QStringLiteral("2026-12-17T00:10:00Z"), true);
        QVERIFY(store.store(later));
        QCOMPARE(store.load(later.runId)->day, QStringLiteral("2026-12-16"));
        QCOMPARE(daysOf(), QStringLiteral("2026-12-15:1 2026-12-16:3 2026-12-17:1"));

        SummaryKeeper keeper(store);
        QVERIFY2(keeper.fold(), qPrintable(keeper.error()));
        SummaryCheck check(store);
        QCOMPARE(check.run(), QStringList{});
        // Named again as it is: nothing moves.
        QCOMPARE(store.setLineDay(kolkata), std::optional<qint64>(5));
        QCOMPARE(check.run(), QStringList{});
    }

    // Who tests: the environment names the operator in place of the file; an id that could
    // break a line of the log or the CSV is refused, and the test runs all the same.
    void operators_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("operatorId");
        QTest::addColumn<QString>("problem");
        QTest::newRow("none") << QByteArray("[results]\nstation=st\n") << "" << "" << "";
        QTest::newRow("from the file") << QByteArray("[results]\noperator=Li Wei 0417\n") << "" << "Li Wei 0417" << "";
        QTest::newRow("the environment overrides") << QByteArray("[results]\noperator=fixed\n") << "badge-88" << "badge-88" << "";
        QTest::newRow("the environment alone") << QByteArray() << "badge-88" << "badge-88" << "";
        // The reason begins with the source of the bad id, here the variable and in the next row
        // the file, so that the reader knows where to correct it.
        QTest::newRow("a line break") << QByteArray() << "a\nb" << "" << "MARLUNE_OPERATOR: the operator id must be";
        QTest::newRow("too long") << QByteArray("[results]\noperator=" + QByteArray(65, 'x') + "\n") << "" << ""
                                  << "marlune-station.ini: the operator id must be";
        // The operator id itself would be valid, but nothing is taken from a file with an unknown
        // key.
        QTest::newRow("a bad file names none") << QByteArray("[results]\noperator=x\ncolour=red\n") << "" << "" << "unknown setting";
    }
    void operators()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, variable);
        QFETCH(QString, operatorId);
        QFETCH(QString, problem);
        QTemporaryDir folder;
        QVERIFY(writeStationFile(folder, file));
        // The second argument, the variable for the central database, is left empty so that only
        // the operator's variable is at work.
        const StationConfig config = StationConfig::load(folder.path(), QString(), variable);
        QCOMPARE(config.operatorId, operatorId);
        QVERIFY2(config.problems.join(QLatin1Char(' ')).contains(problem), qPrintable(config.problems.join(QLatin1Char(' '))));
        QCOMPARE(config.problems.isEmpty(), problem.isEmpty());
    }
};

// The guiless main makes a QCoreApplication, so the tests run without a display. The moc file is
// included after the class because the class with Q_OBJECT is defined in this source file and not
// in a header.
QTEST_GUILESS_MAIN(TestResultStore)
#include "tst_resultstore.moc"
