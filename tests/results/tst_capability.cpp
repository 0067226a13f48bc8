// Per-channel capability over stored runs, against a computation of its own: the levels kept as
// the runs were made, summed twice in long double.
#include "../common/reason.h"
#include "../common/wholetest.h"
#include "capability/capability.h"
#include "olderchannelsums.h"
#include "postgresserver.h"
#include "settings/channelsets.h"
#include "drift/driftalarms.h"
#include "summaries/summarykeeper.h"

#include <QJsonObject>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <map>

// Each test stores runs made by wholeTest in a ResultStore, has SummaryKeeper fold some or all of
// them into sums by day, and asks Capability::compute for figures that must come out the same
// whether they were folded or not. The tests share the folder and the server, so those using
// capability.db or the central database call open() first to clear what an earlier row left.
class TestCapability : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Null until initTestCase() has run, so only the test functions may ask it for an address.
    std::unique_ptr<PostgresServer> m_postgres;

    // A fresh local database, or the central one emptied.
    bool open(ResultStore &store, bool postgres)
    {
        if (!postgres) {
            // The first time there is no file to remove, so the result is not looked at.
            QFile::remove(m_dir.filePath(QStringLiteral("capability.db")));
            return store.openLocal(m_dir.filePath(QStringLiteral("capability.db")));
        }
        QString error;
        if (!store.openCentral(*CentralAddress::parse(m_postgres->address())))
            return false;
        // Only the rows go. The tables stay as openCentral left them, so the store can be used at
        // once.
        QSqlQuery q(QSqlDatabase::database(store.connectionName()));
        for (const char *table : {"steps", "failures", "outbox", "summary_pending", "capability_days", "drift_charts", "golden", "runs"}) {
            if (!q.exec(QStringLiteral("DELETE FROM %1").arg(QLatin1StringView(table))))
                return false;
        }
        return true;
    }

    // Every row against the levels kept as the runs were made, summed twice in long double.
    using Kept = std::map<std::tuple<QString, QString, int, quint32, quint32>, std::vector<long double>>;
    static void compareWithKept(const QList<Capability::Row> &rows, const Kept &kept)
    {
        // Equal sizes catch a population that compute() left out. One that was never stored makes
        // kept.at() below throw.
        QCOMPARE(rows.size(), qsizetype(kept.size()));
        for (const Capability::Row &row : rows) {
            const std::vector<long double> &levels = kept.at({row.station, row.channelSet, row.channel, row.minimum, row.maximum});
            long double sum = 0;
            for (long double v : levels)
                sum += v;
            const long double mean = sum / levels.size();
            long double squares = 0;
            for (long double v : levels)
                squares += (v - mean) * (v - mean);
            // Divides by one less than the number of levels, as for a sample, so a population
            // needs at least two runs. The summaries hold a count, a sum and a sum of squares;
            // going over the levels again from their mean is another way to the same deviation, so
            // the two do not share a slip.
            const long double deviation = std::sqrt(squares / (levels.size() - 1));
            // The nearer limit decides: with limits 400 and 900, a mean of 700 and a deviation of
            // 10 this is min(200, 300) / 30, about 6.67. The unsigned limits are widened to long
            // double before the subtraction, so a mean beyond a limit gives a negative value and
            // does not wrap.
            const long double cpk = std::min(row.maximum - mean, mean - row.minimum) / (3 * deviation);
            QCOMPARE(row.runs, int(levels.size()));
            // The tolerance is relative: for a mean of 700 it is 0.0000007, room for the rounding
            // of doubles but not for a level left out.
            QVERIFY(std::abs(row.mean - double(mean)) <= 1e-9 * std::abs(double(mean)));
            QVERIFY(std::abs(row.deviation - double(deviation)) <= 1e-9 * double(deviation));
            QVERIFY(row.cpk);
            QVERIFY2(std::abs(*row.cpk - double(cpk)) <= 1e-9 * std::abs(double(cpk)),
                     qPrintable(QStringLiteral("%1 %2: %3 against %4").arg(row.channelSet).arg(row.channel).arg(*row.cpk).arg(double(cpk))));
            QCOMPARE(row.band, Capability::bandOf(double(cpk)));
        }
    }

private slots:
    // QtTest runs this before the test functions and runs none of them if it fails, so without a
    // PostgreSQL server the SQLite rows do not run either.
    void initTestCase()
    {
        m_postgres = std::make_unique<PostgresServer>();
        QVERIFY2(m_postgres->start(), qPrintable(m_postgres->error()));
    }

    void cpkAgreesWithAnIndependentComputation_data()
    {
        // Runs every three hours from 2026-12-01 08:00; the ones before `folded` are folded into
        // the summaries, the rest read as they are. A range on whole days is answered from the
        // summaries, any other from the steps.
        QTest::addColumn<bool>("postgres");
        QTest::addColumn<bool>("perStation");
        QTest::addColumn<int>("folded");
        // A time that is not valid leaves its end of the range open.
        QTest::addColumn<QDateTime>("since");
        QTest::addColumn<QDateTime>("until");
        QTest::addColumn<QString>("golden");
        const QDateTime none;
        const QDateTime day2(QDate(2026, 12, 2), QTime(0, 0), Qt::UTC);
        const QDateTime day4(QDate(2026, 12, 4), QTime(0, 0), Qt::UTC);
        const QDateTime day2Noon(QDate(2026, 12, 2), QTime(12, 0), Qt::UTC);
        for (const bool postgres : {false, true}) {
            const char *db = postgres ? "PostgreSQL" : "SQLite";
            QTest::addRow("%s, nothing folded", db) << postgres << false << 0 << none << none << QString();
            QTest::addRow("%s, per station", db) << postgres << true << 40 << none << none << QString();
            QTest::addRow("%s, half folded", db) << postgres << false << 20 << none << none << QString();
            QTest::addRow("%s, all folded", db) << postgres << false << 40 << none << none << QString();
            // Run r ends 3r hours after the first, so runs 6 (December 2, 02:00) to 21 (December
            // 3, 23:00) are in range, 16 in all. The first 25 runs are folded, so the range lies
            // wholly within the folded ones.
            QTest::addRow("%s, whole days", db) << postgres << false << 25 << day2 << day4 << QString();
            // Noon cuts a day in two, which sums by day cannot answer. Runs 10 (December 2, 14:00)
            // to 21 count, 12 in all.
            QTest::addRow("%s, from noon", db) << postgres << false << 40 << day2Noon << day4 << QString();
            // The run is marked golden when its levels are in the sums already, so they have to
            // come out again.
            QTest::addRow("%s, golden after folding", db) << postgres << false << 40 << none << none << QStringLiteral("SID-3");
        }
    }
    void cpkAgreesWithAnIndependentComputation()
    {
        QFETCH(bool, postgres);
        QFETCH(bool, perStation);
        QFETCH(int, folded);
        QFETCH(QDateTime, since);
        QFETCH(QDateTime, until);
        QFETCH(QString, golden);
        ResultStore store;
        QVERIFY2(open(store, postgres), qPrintable(store.error()));
        SummaryKeeper keeper(store);

        // 40 runs on two stations; every level scatters, one T1 X channel runs close to its minimum.
        // By station (when split), channel set, channel and window: a channel read in two steps
        // (a reverse step) is held to two windows.
        Kept kept, all;
        // How many runs the filter should let through, to be held against runsRead().
        int inRange = 0;
        // A fixed seed gives the same levels every time, so a failure can be repeated.
        QRandomGenerator random(7);
        const QDateTime start(QDate(2026, 12, 1), QTime(8, 0), Qt::UTC);
        for (int r = 0; r < 40; ++r) {
            // With `folded` at 20, runs 0 to 19 are stored by now and go into the summaries, while
            // 20 to 39 stay out. With 0 this folds an empty store. The loop never reaches 40, so
            // that case is folded after it.
            if (r == folded)
                QVERIFY2(keeper.fold(7), qPrintable(keeper.error()));
            const QString station = r % 2 ? QStringLiteral("S2") : QStringLiteral("S1");
            // Drawn once a run and not in the callback: drawn anew for each frame it would average
            // out over the step, and the runs would hardly differ. Bytes of 101 to 104 give levels
            // of 404 to 416, as a level is four times the average byte.
            const int low = 101 + int(random.bounded(4)); // this run's level of the channel near its minimum
            TestResult result = wholeTest(planOneSetup(20, 10), [&](int kind, int, QByteArray &bytes) {
                // Bytes run from 170 to 178, or from 100 to 108 for the kinds from 12 on. The
                // scatter is needed, as levels without spread have no cpk to compare.
                for (int c = 0; c < bytes.size(); ++c)
                    bytes[c] = char((kind >= 12 ? 100 : 170) + int(random.bounded(9)));
                if (kind == 2)
                    bytes[4] = char(low);
            });
            result.identity.model = QStringLiteral("IRF-65");
            result.identity.sid = QStringLiteral("SID-%1").arg(r);
            const QDateTime end = start.addSecs(3 * 3600 * r);
            const RunRecord run = RunRecord::create(station, end.addSecs(-20), end, 2, result);
            QVERIFY2(store.store(run), qPrintable(store.error()));
            // The range includes its start and excludes its end, so a run that ends at midnight
            // belongs to the day that begins then.
            const bool counted = (!since.isValid() || end >= since) && (!until.isValid() || end < until)
                                 && result.identity.sid != golden;
            inRange += counted ? 1 : 0;
            for (const StepResult &step : result.steps) {
                for (const ChannelResult &c : step.channels) {
                    // Without limits there is no cpk, so such a channel is not expected among the
                    // rows.
                    if (!c.minimum)
                        continue;
                    // The station is left blank unless the rows are split by it, which pools both
                    // stations' levels under one key.
                    const auto key = std::make_tuple(perStation ? station : QString(), channelName(step.channelSet), int(c.index),
                                                     *c.minimum, *c.maximum);
                    // Collected without regard to range or golden mark, for the last check, where
                    // the golden run counts again.
                    all[key].push_back(c.level);
                    if (counted)
                        kept[key].push_back(c.level);
                }
            }
        }
        if (folded == 40)
            QVERIFY2(keeper.fold(7), qPrintable(keeper.error()));
        // Comes after the folding on purpose; marked before it, the run would not test the removal
        // from sums already made.
        if (!golden.isEmpty())
            QVERIFY2(keeper.setGolden(golden, true), qPrintable(keeper.error()));

        Capability capability(store);
        const ResultStore::RunFilter filter{since, until, QString(), QStringLiteral("IRF-65")};
        const auto rows = capability.compute(filter, perStation);
        QVERIFY2(rows, qPrintable(capability.error()));
        // Checks the number of runs by itself, since the figures alone could agree by chance for a
        // channel that hardly varies.
        QCOMPARE(capability.runsRead(), inRange);
        compareWithKept(*rows, kept);
        // Worst first: the channel near its minimum leads, and is red.
        QCOMPARE(rows->first().channelSet, QStringLiteral("T1_X_ADC"));
        QCOMPARE(rows->first().channel, 4);
        QCOMPARE(rows->first().band, Capability::Band::Red);
        // A row without a cpk counts as 1e300 here and so belongs at the end.
        QVERIFY(std::is_sorted(rows->begin(), rows->end(), [](const Capability::Row &a, const Capability::Row &b) {
            return a.cpk.value_or(1e300) < b.cpk.value_or(1e300);
        }));
        if (!golden.isEmpty()) {
            // No longer golden: its run counts again.
            QVERIFY2(keeper.setGolden(golden, false), qPrintable(keeper.error()));
            const auto again = capability.compute(filter, perStation);
            QVERIFY2(again, qPrintable(capability.error()));
            // The row with a golden run has no date range, so with the mark gone all 40 runs are
            // in.
            QCOMPARE(capability.runsRead(), 40);
            compareWithKept(*again, all);
        }
    }

    // A reverse step held to the same windows as the ADC step of its channel set, and a second
    // model with the same windows: each is a population of its own, in the summaries and run by
    // run. (Pooled, the ADC and reverse levels about 697 and 479 gave a mean of 588 and an sd of
    // 117 over twice the runs.)
    void aReverseStepAndEachModelAreKeptApart_data()
    {
        QTest::addColumn<bool>("folded");
        QTest::newRow("run by run") << false;
        QTest::newRow("from the summaries") << true;
    }
    void aReverseStepAndEachModelAreKeptApart()
    {
        QFETCH(bool, folded);
        ResultStore store;
        QVERIFY2(open(store, false), qPrintable(store.error()));
        const QDateTime start(QDate(2026, 12, 1), QTime(8, 0), Qt::UTC);
        for (int r = 0; r < 8; ++r) {
            // Constant bytes leave every channel other than those set below without spread; for
            // these only the number of runs and the model are checked.
            TestResult result = wholeTest(planOneSetup(20, 10), [&](int kind, int, QByteArray &bytes) { bytes.fill(char(kind >= 12 ? 100 : 170)); });
            const auto reverse = std::find_if(result.steps.begin(), result.steps.end(),
                                              [](const StepResult &s) { return s.title.endsWith(QLatin1StringView("_REVERSE")); });
            QVERIFY(reverse != result.steps.end());
            // The other step on the same channel set. Comparing addresses keeps the search from
            // finding the reverse step itself.
            const auto adc = std::find_if(result.steps.begin(), result.steps.end(), [&](const StepResult &s) {
                return s.channelSet == reverse->channelSet && &s != &*reverse;
            });
            QVERIFY(adc != result.steps.end());
            for (int c = 0; c < reverse->channels.size(); ++c) {
                ChannelResult &back = reverse->channels[c];
                ChannelResult &forth = adc->channels[c];
                // With both windows equal, the channel set, channel and limits are the same for
                // the two steps, and only the step's name can keep them apart.
                back.minimum = forth.minimum = 300;
                back.maximum = forth.maximum = 900;
                // Alternates by one, so each model's four runs have the levels 697, 698, 697, 698
                // here and 479, 480, 479, 480 in the reverse step.
                forth.level = 697 + r % 2;
                back.level = 479 + r % 2;
            }
            // Runs 0 to 3 belong to one model and 4 to 7 to the other, so a population that mixes
            // the models would show 8 runs.
            result.identity.model = r < 4 ? QStringLiteral("A") : QStringLiteral("B");
            result.identity.sid = QStringLiteral("SID-%1").arg(r);
            const QDateTime end = start.addSecs(600 * r);
            QVERIFY2(store.store(RunRecord::create(QStringLiteral("S1"), end.addSecs(-20), end, 2, result)), qPrintable(store.error()));
        }
        if (folded) {
            SummaryKeeper keeper(store);
            QVERIFY2(keeper.fold(), qPrintable(keeper.error()));
        }
        Capability capability(store);
        const auto rows = capability.compute({}, false);
        QVERIFY2(rows, qPrintable(capability.error()));
        int reverseRows = 0;
        for (const Capability::Row &row : *rows) {
            QCOMPARE(row.runs, 4); // four runs of each model, never eight
            QVERIFY(row.model == QLatin1StringView("A") || row.model == QLatin1StringView("B"));
            if (row.minimum == 300 && row.maximum == 900) {
                const bool isReverse = row.step.endsWith(QLatin1StringView("_REVERSE"));
                reverseRows += isReverse ? 1 : 0;
                QCOMPARE(row.mean, isReverse ? 479.5 : 697.5);
                // The four levels lie 0.5 from their mean, so the squares add up to 1, and divided
                // by 3 the deviation is the root of 1/3, about 0.577.
                QVERIFY(std::abs(row.deviation - std::sqrt(1.0 / 3.0)) < 1e-12);
            }
        }
        // 20 channels for each of the two models. The count also fails if the reverse rows were
        // missing, which the loop alone would not notice.
        QCOMPARE(reverseRows, 2 * 20); // each model's reverse channels, apart from its ADC ones
    }

    // A results database of the schema before: its channel sums pooled the reverse step with
    // the ADC step, its charts knew no model. Opened by this program, it folds every run it
    // holds again: capability from the summaries is what the runs themselves give.
    void aMigrationFoldsTheStoredRunsAgain()
    {
        // A file of its own, as its tables are about to be taken back to an older form.
        const QString path = m_dir.filePath(QStringLiteral("schema6.db"));
        QFile::remove(path);
        QList<RunRecord> runs;
        {
            ResultStore store;
            QVERIFY(store.openLocal(path));
            QRandomGenerator random(4);
            const QDateTime start(QDate(2026, 12, 1), QTime(8, 0), Qt::UTC);
            // One run an hour from 08:00 to 19:00, so all twelve fall on one day.
            for (int r = 0; r < 12; ++r) {
                TestResult result = wholeTest(planOneSetup(20, 10), [&](int kind, int, QByteArray &bytes) {
                    for (int c = 0; c < bytes.size(); ++c)
                        bytes[c] = char((kind >= 12 ? 100 : 170) + int(random.bounded(9)));
                });
                result.identity.model = QStringLiteral("IRF-65");
                result.identity.sid = QStringLiteral("SID-%1").arg(r);
                const QDateTime end = start.addSecs(3600 * r);
                QVERIFY(store.store(RunRecord::create(QStringLiteral("S1"), end.addSecs(-20), end, 2, result)));
            }
            SummaryKeeper keeper(store);
            QVERIFY2(keeper.fold(), qPrintable(keeper.error()));
        }
        {
            // A plain connection, since opening the file through ResultStore would bring the
            // schema up to date again. The store above has gone out of scope by now.
            QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("schema6"));
            raw.setDatabaseName(path);
            QVERIFY(raw.open());
            QSqlQuery q(raw);
            // Takes away what later schemas added and plants three traces of the old state: a
            // pooled sum of 8 runs, an empty chart, and a level summary without noise in every
            // run. Emptying summary_pending matters: any run that is folded later must have been
            // put up for it by the migration. The version comes last, once the tables have the
            // form it stands for.
            for (const char *statement : {
                     "DROP TABLE capability_days", "DROP TABLE drift_charts", "DROP TABLE drift_acks", "DROP TABLE drift_baselines",
                     "DROP TABLE drift_days", "DROP TABLE failure_days", "DROP INDEX runs_by_end",
                     "ALTER TABLE runs DROP COLUMN account", "ALTER TABLE runs DROP COLUMN operator_id", "DROP TABLE line_day",
                     "DROP TABLE drift_episodes",
                     "CREATE TABLE capability_days (model TEXT NOT NULL, day TEXT NOT NULL, channel_set INTEGER NOT NULL,"
                     " channel INTEGER NOT NULL, minimum BIGINT NOT NULL, maximum BIGINT NOT NULL, board_label TEXT NOT NULL,"
                     " runs BIGINT NOT NULL, level_sum BIGINT NOT NULL, square_sum BIGINT NOT NULL,"
                     " PRIMARY KEY (model, day, channel_set, channel, minimum, maximum))",
                     // pooled sums of the old kind, which must not survive
                     "INSERT INTO capability_days VALUES ('IRF-65', '2026-12-01', 2, 0, 100, 900, '(1-001 : 1-001)', 8, 3000, 2000000)",
                     "CREATE TABLE drift_charts (station TEXT NOT NULL, step TEXT NOT NULL, state TEXT NOT NULL, PRIMARY KEY (station, step))",
                     "INSERT INTO drift_charts VALUES ('S1', 'T1_X_ADC', '{}')",
                     "UPDATE runs SET level_summary = '[[\"T1_X_ADC\", 171.8, 60]]'",
                     "DELETE FROM summary_pending", "UPDATE schema_version SET version = 6"})
                QVERIFY2(q.exec(QLatin1StringView(statement)), qPrintable(q.lastError().text()));
            raw.close();
        }
        // Outside the block, because the handle and the query have to be gone before the
        // connection is removed.
        QSqlDatabase::removeDatabase(QStringLiteral("schema6"));

        ResultStore store;
        QVERIFY2(store.openLocal(path), qPrintable(store.error()));
        SummaryKeeper keeper(store);
        // The runs were folded once before the file was taken back, so a count of 12 shows that
        // the migration put each of them up again.
        QCOMPARE(keeper.fold(), std::optional<int>(12));
        Capability capability(store);
        const auto kept = capability.compute({}, false);
        QVERIFY2(kept, qPrintable(capability.error()));
        // Makes sure that the figures above came from the summaries; otherwise the comparison
        // below would hold the runs against themselves.
        QVERIFY(Capability::answeredBySummaries({}, false));
        // Run by run: a range that starts within a day.
        const auto everyRun = capability.compute({QDateTime(QDate(2026, 11, 30), QTime(12, 0), Qt::UTC), {}, {}, {}}, false);
        QVERIFY2(everyRun, qPrintable(capability.error()));
        // The same 12 goes into both, so only the rows can make a difference. The pooled sum, had
        // it survived, would show here.
        QCOMPARE(Capability::toJson(*kept, 12), Capability::toJson(*everyRun, 12));
        // The charts were drawn again too, with each run's levels kept anew (with their noise).
        const auto drift = driftAlarms(store, {}, {});
        QVERIFY2(drift, reasonOf(drift).constData());
        // Twelve runs are too few for a baseline of 100, so the chart is reported as missing, and
        // the number in the reason tells that the runs reached it.
        QVERIFY(!drift->missing.isEmpty() && drift->missing.first().reason == QLatin1StringView("12 of 100 baseline runs"));
        QSqlQuery levels(QSqlDatabase::database(store.connectionName()));
        // Looks for the planted text, which ends right after the 60. A summary written anew no
        // longer matches, so no run may be found.
        QVERIFY(levels.exec(QStringLiteral("SELECT COUNT(*) FROM runs WHERE level_summary LIKE '%\"T1_X_ADC\", 171.8, 60]]'")));
        QVERIFY(levels.next());
        QCOMPARE(levels.value(0).toInt(), 0);
    }

    // A database of schema 10 kept its channel sums a row a channel: opened, each step's rows
    // become one with the same sums (a label with a backslash and a line break too), without
    // folding anything again, and a row that cannot be read is named, never taken for none.
    void channelSumsKeptARowAChannelAreKeptAsBefore_data()
    {
        QTest::addColumn<bool>("postgres");
        QTest::newRow("SQLite") << false;
        QTest::newRow("PostgreSQL") << true;
    }
    void channelSumsKeptARowAChannelAreKeptAsBefore()
    {
        QFETCH(bool, postgres);
        std::optional<CentralAddress> central;
        if (postgres)
            central = *CentralAddress::parse(m_postgres->address());
        // Unlike open(), this keeps what is in the database, which is the point of opening it a
        // second time.
        const auto reopen = [&](ResultStore &store) {
            return postgres ? store.openCentral(*central) : store.openLocal(m_dir.filePath(QStringLiteral("capability.db")));
        };
        QJsonObject before;
        {
            ResultStore store;
            QVERIFY2(open(store, postgres), qPrintable(store.error()));
            QRandomGenerator random(9);
            const QDateTime start(QDate(2026, 12, 1), QTime(8, 0), Qt::UTC);
            for (int r = 0; r < 10; ++r) {
                TestResult result = wholeTest(planOneSetup(20, 10), [&](int kind, int, QByteArray &bytes) {
                    for (int c = 0; c < bytes.size(); ++c)
                        bytes[c] = char((kind >= 12 ? 100 : 170) + int(random.bounded(9)));
                });
                result.identity.model = QStringLiteral("IRF-65");
                result.identity.sid = QStringLiteral("SID-%1").arg(r);
                // Six hours apart, the ten runs spread over December 1 to 3, so there are sums of
                // several days to turn back.
                const QDateTime end = start.addSecs(6 * 3600 * r);
                QVERIFY(store.store(RunRecord::create(QStringLiteral("S1"), end.addSecs(-20), end, 2, result)));
            }
            SummaryKeeper keeper(store);
            QCOMPARE(keeper.fold(), std::optional<int>(10));
            Capability capability(store);
            const auto rows = capability.compute({}, false);
            QVERIFY2(rows, qPrintable(capability.error()));
            // Taken while the sums are still in the present form, as the measure for what the
            // second opening gives.
            before = Capability::toJson(*rows, capability.runsRead());

            QSqlDatabase db = QSqlDatabase::database(store.connectionName());
            QString error;
            QVERIFY2(keepChannelSumsARowAChannel(db, error), qPrintable(error));
            QSqlQuery q(db);
            // A row written by hand for a model that has no runs, so it can come only from the
            // conversion and not from folding. The line feed is chr(10) in PostgreSQL and char(10)
            // in SQLite. The last three values are the runs, their sum and their squares.
            QVERIFY2(q.exec(QStringLiteral("INSERT INTO capability_days VALUES ('IRF-70', '2026-11-02', 'T1_X_ADC', 2, 0, 100, 900,"
                                           " 'odd \\ label' || %1 || 'on two lines', 3, 30, 400)")
                                .arg(postgres ? QStringLiteral("chr(10)") : QStringLiteral("char(10)"))),
                     qPrintable(q.lastError().text()));
            // The next opening goes by this number and turns the rows into the present form. The
            // block then closes the store before that.
            QVERIFY(q.exec(QStringLiteral("UPDATE schema_version SET version = 10")));
        }
        ResultStore store;
        QVERIFY2(reopen(store), qPrintable(store.error()));
        QSqlDatabase db = QSqlDatabase::database(store.connectionName());
        QSqlQuery pending(db);
        QVERIFY(pending.exec(QStringLiteral("SELECT COUNT(*) FROM summary_pending")) && pending.next());
        // Had the conversion thrown the sums away and asked for the runs again, the ten runs would
        // be waiting here.
        QCOMPARE(pending.value(0).toInt(), 0); // nothing to fold again
        Capability capability(store);
        // Limited to the model of the stored runs, since the row added by hand was not there when
        // `before` was taken.
        const auto rows = capability.compute({{}, {}, {}, QStringLiteral("IRF-65")}, false);
        QVERIFY2(rows, qPrintable(capability.error()));
        QCOMPARE(Capability::toJson(*rows, capability.runsRead()), before);
        const auto odd = capabilitydays::read(db, QStringLiteral("IRF-70"), {}, {});
        QVERIFY2(odd, reasonOf(odd).constData());
        // The numbers are those inserted above, with the backslash unchanged and the line break as
        // a real one.
        const ChannelSumsMap expected{{ChannelWindow{QStringLiteral("T1_X_ADC"), 2, 0, 100, 900},
                                       ChannelSums{QStringLiteral("odd \\ label\non two lines"), LevelSums{3, 30, 400}}}};
        QCOMPARE(odd->value(QStringLiteral("IRF-70")).size(), 1);
        QCOMPARE(odd->value(QStringLiteral("IRF-70")).begin()->boardLabel, expected.begin()->boardLabel);
        QCOMPARE(odd->value(QStringLiteral("IRF-70")).begin()->sums.squares, 400);
        QVERIFY(odd->value(QStringLiteral("IRF-70")).contains(expected.begin().key()));

        QSqlQuery damage(db);
        // Puts a letter where a number belongs, so the channel sums of this one row can no longer
        // be parsed.
        QVERIFY(damage.exec(QStringLiteral("UPDATE capability_days SET channels = '2 0 100 x' WHERE model = 'IRF-70'")));
        // One bad row fails the whole answer, even with sound rows of the other model beside it;
        // leaving it out would give figures that look complete.
        QVERIFY(!capability.compute({}, false));
        QVERIFY2(capability.error().contains(QStringLiteral("the channel sums of IRF-70 on 2026-11-02, step T1_X_ADC, cannot be read")),
                 qPrintable(capability.error()));
        QVERIFY(damage.exec(QStringLiteral("DELETE FROM capability_days WHERE model = 'IRF-70'")));
    }

    // The values sit on both sides of each bound: 1.0 is amber already and 1.33 green already, so
    // a bound belongs to the better band.
    void bands_data()
    {
        QTest::addColumn<double>("cpk");
        // Passed as int, which QtTest can store and print without the enum being made known to it.
        QTest::addColumn<int>("band");
        QTest::newRow("0.99") << 0.99 << int(Capability::Band::Red);
        QTest::newRow("1.0") << 1.0 << int(Capability::Band::Amber);
        QTest::newRow("1.329") << 1.329 << int(Capability::Band::Amber);
        QTest::newRow("1.33") << 1.33 << int(Capability::Band::Green);
    }
    void bands()
    {
        QFETCH(double, cpk);
        QFETCH(int, band);
        QCOMPARE(int(Capability::bandOf(cpk)), band);
        // A missing cpk has a band of its own and must not be taken for red or green.
        QCOMPARE(Capability::bandOf(std::nullopt), Capability::Band::None); // one run, or no spread
        QCOMPARE(Capability::bandName(Capability::Band::None), QStringLiteral("n/a"));
    }
};

// A QCoreApplication is enough here, as nothing is painted, so the tests need no display.
QTEST_GUILESS_MAIN(TestCapability)
#include "tst_capability.moc"
