// Drift alarms on stored runs: a station whose levels start to fall a little with every test,
// after the baseline period that sets its limits, is alarmed well before its first NG; a stable
// one stays quiet; two models on one station are charted apart; a noisier station is alarmed;
// an alarm is an episode, so a real shift after a false alarm opens an alarm of its own; a chart
// that cannot be drawn says why; engineers' acknowledgements and new baselines are kept.
#include "../common/reason.h"
#include "../common/wholetest.h"
#include "drift/boundedchart.h"
#include "drift/driftalarms.h"
#include "summaries/summarykeeper.h"
#include "olderchannelsums.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <numeric>

namespace {

// One run of a 20 x 10 frame: every ADC channel about `byte` (x4 in levels), scattered by a
// few bytes frame by frame.
RunRecord runAt(const QString &station, double byte, QRandomGenerator &random, int number, const QString &model = QStringLiteral("M1"),
               double scatter = 4)
{
    TestResult result = wholeTest(planOneSetup(20, 10), [&](int kind, int, QByteArray &bytes) {
        for (int c = 0; c < bytes.size(); ++c)
            bytes[c] = char(kind >= 12 ? 100 : int(byte + random.bounded(2 * scatter + 1) - scatter));
    });
    result.identity.sid = QStringLiteral("%1-%2").arg(station).arg(number);
    result.identity.model = model;
    const QDateTime end = QDateTime(QDate(2026, 12, 1), QTime(0, 0), Qt::UTC).addSecs(60 * number);
    return RunRecord::create(station, end.addSecs(-20), end, 2, result);
}

// A series of one step from levels (noise 1 throughout).
LevelSeries seriesOf(const QList<double> &levels)
{
    LevelSeries series{QStringLiteral("S"), QStringLiteral("M1"), QStringLiteral("T1_X_ADC"), {}};
    for (int i = 0; i < levels.size(); ++i)
        series.points << LevelPoint{QStringLiteral("run%1").arg(i), QStringLiteral("2026-12-01T00:%1:00Z").arg(i, 4, 10, QLatin1Char('0')),
                                    QString(), levels[i], 500, 1};
    return series;
}

// Levels about 100 with a spread of about 1, the same every time.
QList<double> steadyLevels(int n, quint32 seed = 9)
{
    QRandomGenerator random(seed);
    QList<double> levels;
    for (int i = 0; i < n; ++i)
        levels << 100 + (random.bounded(2000) - 1000) / 1000.0 * 1.7;
    return levels;
}

QList<Drift::Alarm> levelAlarms(const QList<Drift::Alarm> &alarms)
{
    QList<Drift::Alarm> level;
    for (const Drift::Alarm &a : alarms)
        if (a.figure == Drift::Figure::Level)
            level << a;
    return level;
}

} // namespace

class TestDrift : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    std::optional<DriftAnswer> answer(ResultStore &store, const ResultStore::RunFilter &filter = {}, const Drift::Options &options = {})
    {
        const auto found = driftAlarms(store, filter, options);
        if (!found) {
            qWarning("%s", qPrintable(found.error()));
            return std::nullopt;
        }
        return *found;
    }

private slots:
    void aFallingStationIsAlarmedBeforeItsFirstNg_data()
    {
        QTest::addColumn<bool>("rulesOnRequest");
        QTest::newRow("the shift") << false;
        QTest::newRow("with the individuals rules") << true;
    }
    void aFallingStationIsAlarmedBeforeItsFirstNg()
    {
        QFETCH(bool, rulesOnRequest);
        QFile::remove(m_dir.filePath(QStringLiteral("drift.db")));
        ResultStore store;
        QVERIFY(store.openLocal(m_dir.filePath(QStringLiteral("drift.db"))));
        QRandomGenerator random(11);
        int firstNg = -1;
        const Drift::Options options{100, rulesOnRequest, rulesOnRequest, rulesOnRequest};
        for (int i = 0; i < 300 && firstNg < 0; ++i) {
            // Steady through the baseline, then 0.4 byte (1.6 in levels) lower with every test;
            // the inner minimum is 100 bytes.
            const double byte = i < options.baselineRuns ? 130 : 130 - 0.4 * (i - options.baselineRuns);
            const RunRecord run = runAt(QStringLiteral("falling"), byte, random, i);
            QVERIFY(store.store(run));
            if (!*run.result.verdict)
                firstNg = i;
        }
        QVERIFY(firstNg > options.baselineRuns + 20);

        const std::optional<DriftAnswer> found = answer(store, {}, options);
        QVERIFY(found);
        std::optional<Drift::Alarm> earliest;
        for (const Drift::Alarm &alarm : levelAlarms(found->alarms)) {
            if (!earliest || alarm.runIndex < earliest->runIndex)
                earliest = alarm;
        }
        QVERIFY(earliest);
        QCOMPARE(earliest->station, QStringLiteral("falling"));
        QCOMPARE(earliest->model, QStringLiteral("M1"));
        QVERIFY(!earliest->runId.isEmpty() && !earliest->beganRunId.isEmpty() && !earliest->at.isEmpty());
        QVERIFY(earliest->open);
        QVERIFY(earliest->value < earliest->centre - 3 * earliest->sigma);
        QVERIFY2(earliest->runIndex <= firstNg - 10,
                 qPrintable(QStringLiteral("alarm at run %1, first NG at run %2").arg(earliest->runIndex).arg(firstNg)));
    }

    // A stable station over 1,500 runs: the shift stays quiet (about one false alarm in a
    // thousand runs for a station of every chart), where the individuals chart's 3-sigma rule
    // alone alarms several times.
    void aStableStationStaysQuiet()
    {
        ResultStore store;
        QVERIFY(store.openLocal(m_dir.filePath(QStringLiteral("stable.db"))));
        QRandomGenerator random(5);
        for (int i = 0; i < 1500; ++i)
            QVERIFY(store.store(runAt(QStringLiteral("stable"), 150, random, i)));
        const std::optional<DriftAnswer> designed = answer(store);
        QVERIFY(designed);
        QCOMPARE(designed->charts, 16); // level and noise of the six ADC steps and the two reverse steps
        // The AGC steps, whose levels never move, say why they have no chart.
        QVERIFY(!designed->missing.isEmpty());
        for (const Drift::Missing &m : designed->missing)
            QVERIFY2(m.reason.startsWith(QLatin1StringView("no spread in its 100 baseline runs")), qPrintable(m.step + m.reason));
        const std::optional<DriftAnswer> threeSigma = answer(store, {}, Drift::Options{100, true, false, false});
        QVERIFY(threeSigma);
        const auto beyond = std::count_if(threeSigma->alarms.begin(), threeSigma->alarms.end(),
                                          [](const Drift::Alarm &a) { return a.rule == Drift::Rule::BeyondThreeSigma; });
        qInfo("shift alarms: %lld; beyond-3-sigma alarms: %lld", qlonglong(designed->alarms.size()), qlonglong(beyond));
        QVERIFY2(designed->alarms.size() <= 2, qPrintable(QString::number(designed->alarms.size())));
    }

    // The charts the database keeps, fed as runs are folded and continued with the runs not yet
    // folded, give the alarms that reading every run gives: with a fold before, amid and after
    // the runs, and with a frame named golden after its runs were folded.
    void keptChartsGiveTheAlarmsOfEveryRun_data()
    {
        QTest::addColumn<int>("foldedAt");
        QTest::addColumn<QString>("golden");
        QTest::newRow("nothing folded") << 0 << QString();
        QTest::newRow("folded amid the baseline") << 60 << QString();
        QTest::newRow("folded amid the alarms") << 170 << QString();
        QTest::newRow("all folded") << 240 << QString();
        QTest::newRow("golden after folding") << 240 << QStringLiteral("falling-130");
    }
    void keptChartsGiveTheAlarmsOfEveryRun()
    {
        QFETCH(int, foldedAt);
        QFETCH(QString, golden);
        QFile::remove(m_dir.filePath(QStringLiteral("kept.db")));
        ResultStore store;
        QVERIFY(store.openLocal(m_dir.filePath(QStringLiteral("kept.db"))));
        SummaryKeeper keeper(store);
        QRandomGenerator random(3);
        for (int i = 0; i < 240; ++i) {
            if (i == foldedAt)
                QVERIFY2(keeper.fold(25), qPrintable(keeper.error()));
            QVERIFY(store.store(runAt(QStringLiteral("falling"), i < 100 ? 130 : 130 - 0.3 * (i - 100), random, i)));
            QVERIFY(store.store(runAt(QStringLiteral("steady"), i % 50 == 49 ? 160 : 150, random, i)));
        }
        if (foldedAt == 240)
            QVERIFY2(keeper.fold(25), qPrintable(keeper.error()));
        if (!golden.isEmpty())
            QVERIFY2(keeper.setGolden(golden, true), qPrintable(keeper.error()));
        if (foldedAt > 100) {
            // A kept state holds its open episodes only: the closed ones are kept beside it,
            // so a fold reads and writes as much after a year as after a day.
            const auto states = chartstates::load(QSqlDatabase::database(store.connectionName()), {});
            QVERIFY2(states, reasonOf(states).constData());
            for (const ChartState &state : *states)
                QVERIFY(std::none_of(state.episodes().begin(), state.episodes().end(), [](const auto &e) { return e.closed.has_value(); }));
            QSqlQuery closed(QSqlDatabase::database(store.connectionName()));
            QVERIFY(closed.exec(QStringLiteral("SELECT COUNT(*) FROM drift_episodes")) && closed.next());
            QVERIFY(closed.value(0).toInt() > 0);
        }

        const Drift::Options options{100, true, true, true};
        for (const QString &station : {QString(), QStringLiteral("steady")}) {
            ResultStore::RunFilter filter;
            filter.station = station;
            QVERIFY(driftAnsweredBySummaries(filter, options));
            const std::optional<DriftAnswer> kept = answer(store, filter, options);
            QVERIFY(kept);
            const auto series = readLevelSeries(store, filter);
            QVERIFY2(series, reasonOf(series).constData());
            int charts = 0;
            QList<Drift::Missing> missing;
            const QList<Drift::Alarm> everyRun = Drift::alarmsOfAll(*series, options, {}, &charts, &missing);
            QVERIFY(!everyRun.isEmpty());
            QCOMPARE(kept->charts, charts);
            QCOMPARE(Drift::toJson(kept->alarms, kept->charts), Drift::toJson(everyRun, charts));
        }
    }

    // A chart of 2,500 runs as the dashboard gets it: the latest 1,000 run by run, the 1,500
    // before them as day spans (a kept day, and the part of the next day before the drawn runs),
    // with the lowest and highest value and the alarm opened among them; the same centre and
    // limits as drawn from every run, whether the last runs are folded yet or not.
    void aLongChartIsBounded_data()
    {
        QTest::addColumn<int>("foldedAt");
        QTest::newRow("all folded") << 2500;
        QTest::newRow("the last 500 not folded") << 2000;
    }
    void aLongChartIsBounded()
    {
        QFETCH(int, foldedAt);
        const QString path = m_dir.filePath(QStringLiteral("long.db"));
        QFile::remove(path);
        ResultStore store;
        QVERIFY(store.openLocal(path));
        SummaryKeeper keeper(store);
        QRandomGenerator random(5);
        for (int i = 0; i < 2500; ++i) {
            if (i == foldedAt)
                QVERIFY2(keeper.fold(), qPrintable(keeper.error()));
            QVERIFY(store.store(runAt(QStringLiteral("st"), i == 300 ? 190 : 150, random, i))); // one jump at run 300
        }
        if (foldedAt == 2500)
            QVERIFY2(keeper.fold(), qPrintable(keeper.error()));
        const ChartKey key{QStringLiteral("st"), QString(), QStringLiteral("T1_X_ADC"), ChartState::Figure::Level};
        const auto drawn = BoundedChart::kept(store, key, Drift::Options{});
        QVERIFY2(drawn, drawn ? "" : qPrintable(drawn.error().error + drawn.error().missing));

        const auto series = readLevelSeries(store, {});
        QVERIFY2(series, reasonOf(series).constData());
        const auto every = std::find_if(series->begin(), series->end(), [](const LevelSeries &s) { return s.step == QLatin1StringView("T1_X_ADC"); });
        QVERIFY(every != series->end() && every->points.size() == 2500);
        const Drift::Chart whole = Drift::chartsOf(*every, Drift::Options{}).first();
        QCOMPARE(drawn->state.centre(), whole.state.centre());
        QCOMPARE(drawn->state.sigma(), whole.state.sigma());

        QCOMPARE(drawn->points.size(), BoundedChart::kLatestRuns);
        for (int i = 0; i < drawn->points.size(); ++i) {
            QCOMPARE(drawn->points[i].runId, every->points[1500 + i].runId);
            QCOMPARE(drawn->points[i].value, every->points[1500 + i].level);
        }
        QCOMPARE(drawn->history.size(), 2); // 2026-12-01 kept, 2026-12-02 before run 1500 read
        qint64 runs = 0;
        double low = 1e9, high = -1e9;
        for (int i = 0; i < 1500; ++i) {
            low = std::min(low, every->points[i].level);
            high = std::max(high, every->points[i].level);
        }
        for (const BoundedChart::Bucket &b : drawn->history)
            runs += b.runs;
        QCOMPARE(runs, 1500);
        QCOMPARE(drawn->history[0].runs, 1440);
        QCOMPARE(std::min(drawn->history[0].low, drawn->history[1].low), low);
        QCOMPARE(std::max(drawn->history[0].high, drawn->history[1].high), high);
        QCOMPARE(drawn->history[0].high, every->points[300].level); // the jump
        QCOMPARE(drawn->history[0].broken, 1);
        QCOMPARE(drawn->alarms.size(), 1);
        QCOMPARE(drawn->alarms[0].opened.runId, every->points[300].runId);
        const QJsonObject json = drawn->toJson();
        QCOMPARE(json.value(QStringLiteral("runs")).toInteger(), 2500);
        QCOMPARE(json.value(QStringLiteral("model")).toString(), QStringLiteral("M1"));

        // Years of days are merged into at most the bound, nothing lost.
        QList<BoundedChart::Bucket> days;
        for (int d = 0; d < 1201; ++d)
            days << BoundedChart::Bucket{QString::number(d), QString::number(d), 10, double(d), double(d + 1), d == 700 ? 1 : 0};
        const QList<BoundedChart::Bucket> merged = BoundedChart::merged(days, BoundedChart::kMaxBuckets);
        QVERIFY(merged.size() <= BoundedChart::kMaxBuckets);
        QCOMPARE(std::accumulate(merged.begin(), merged.end(), qint64(0), [](qint64 n, const BoundedChart::Bucket &b) { return n + b.runs; }), 12010);
        QCOMPARE(merged.first().low, 0.0);
        QCOMPARE(merged.last().high, 1201.0);
        QCOMPARE(merged.last().lastAt, QStringLiteral("1200"));
        QCOMPARE(std::accumulate(merged.begin(), merged.end(), 0, [](int n, const BoundedChart::Bucket &b) { return n + b.broken; }), 1);
    }

    // A station testing one model, then two alternating, all steady: each model has its own
    // charts, and nothing alarms; the second model's charts say they wait for their baseline.
    void twoModelsAlternatingStayQuiet()
    {
        ResultStore store;
        QVERIFY(store.openLocal(m_dir.filePath(QStringLiteral("models.db"))));
        QRandomGenerator random(8);
        int n = 0;
        for (int i = 0; i < 120; ++i)
            QVERIFY(store.store(runAt(QStringLiteral("st"), 140, random, n++, QStringLiteral("A"))));
        for (int i = 0; i < 80; ++i)
            QVERIFY(store.store(runAt(QStringLiteral("st"), i % 2 ? 170 : 140, random, n++, i % 2 ? QStringLiteral("B") : QStringLiteral("A"))));
        const std::optional<DriftAnswer> found = answer(store);
        QVERIFY(found);
        QCOMPARE(found->alarms.size(), 0);
        QCOMPARE(found->charts, 16);
        bool waiting = false;
        for (const Drift::Missing &m : found->missing)
            waiting = waiting || (m.model == QLatin1StringView("B") && m.reason == QLatin1StringView("40 of 100 baseline runs"));
        QVERIFY(waiting);
    }

    // After an early false alarm closes, a real shift opens an alarm of its own, which stays
    // open while the shift lasts.
    void aRealShiftAfterAFalseAlarmOpensANewAlarm()
    {
        QList<double> levels = steadyLevels(100);
        levels << 108;                  // a lone jump: an alarm
        levels += steadyLevels(30, 4);  // back in control: it closes after thirty runs
        for (int i = 0; i < 5; ++i)
            levels << 100 + 90 * 0.9;   // about 90 sigma
        const QList<Drift::Chart> charts = Drift::chartsOf(seriesOf(levels), Drift::Options{});
        QCOMPARE(charts.size(), 1); // the noise never moves: no chart
        const QList<Drift::Alarm> alarms = Drift::alarmsOf(charts.first(), Drift::Options{});
        QCOMPARE(alarms.size(), 2);
        QCOMPARE(alarms[0].runId, QStringLiteral("run100"));
        QVERIFY(!alarms[0].open);
        QCOMPARE(alarms[0].closedBy, QStringLiteral("back in control"));
        QCOMPARE(alarms[0].closedRunId, QStringLiteral("run130"));
        QCOMPARE(alarms[1].runId, QStringLiteral("run131"));
        QVERIFY(alarms[1].open);
        QCOMPARE(alarms[1].points, 5);
    }

    // The noise of every channel grows from about 4 to about 20 bytes with the level unchanged:
    // the noise charts alarm, the level charts do not.
    void aNoisierStationIsAlarmed()
    {
        ResultStore store;
        QVERIFY(store.openLocal(m_dir.filePath(QStringLiteral("noisy.db"))));
        QRandomGenerator random(13);
        for (int i = 0; i < 140; ++i)
            QVERIFY(store.store(runAt(QStringLiteral("noisy"), 150, random, i, QStringLiteral("M1"), i < 120 ? 4 : 8)));
        const std::optional<DriftAnswer> found = answer(store);
        QVERIFY(found);
        QVERIFY(!found->alarms.isEmpty());
        for (const Drift::Alarm &a : found->alarms) {
            QCOMPARE(a.figure, Drift::Figure::Noise);
            QVERIFY(a.value > a.centre);
        }
    }

    void aMissingChartSaysWhy_data()
    {
        QTest::addColumn<QList<double>>("levels");
        QTest::addColumn<QString>("reason");
        QList<double> flat(12, 100);
        for (int i = 0; i < 5; ++i)
            flat << 20;
        QTest::newRow("no spread") << flat << QStringLiteral("no spread in its 10 baseline runs");
        QTest::newRow("short of its baseline") << QList<double>{1, 2, 3, 4, 5, 6} << QStringLiteral("6 of 10 baseline runs");
        QTest::newRow("nothing after it") << steadyLevels(10) << QStringLiteral("10 baseline runs, none after them yet");
    }
    void aMissingChartSaysWhy()
    {
        QFETCH(QList<double>, levels);
        QFETCH(QString, reason);
        QList<Drift::Missing> missing;
        QVERIFY(Drift::chartsOf(seriesOf(levels), Drift::Options{10}, {}, &missing).isEmpty());
        QCOMPARE(missing.size(), 2);
        QCOMPARE(missing.first().figure, Drift::Figure::Level);
        QCOMPARE(missing.first().reason, reason);
    }

    // After a repair an engineer starts a new baseline from a run: the open alarm closes as
    // rebaselined, the new level is the chart's centre, and the kept charts answer as reading
    // every run does. An acknowledgement is kept and shown with its alarm.
    void aRebaselineAndAnAcknowledgementAreKept()
    {
        QFile::remove(m_dir.filePath(QStringLiteral("repair.db")));
        ResultStore store;
        QVERIFY(store.openLocal(m_dir.filePath(QStringLiteral("repair.db"))));
        SummaryKeeper keeper(store);
        QRandomGenerator random(21);
        QStringList ids;
        for (int i = 0; i < 360; ++i) {
            const RunRecord run = runAt(QStringLiteral("repaired"), i < 130 ? 150 : 140, random, i);
            ids << run.runId;
            QVERIFY(store.store(run));
            if (i == 200)
                QVERIFY2(keeper.fold(50), qPrintable(keeper.error()));
        }
        std::optional<DriftAnswer> before = answer(store);
        QVERIFY(before);
        const QList<Drift::Alarm> shifted = levelAlarms(before->alarms);
        QVERIFY(!shifted.isEmpty());
        QVERIFY(std::all_of(shifted.begin(), shifted.end(), [](const Drift::Alarm &a) { return a.open; }));
        const Drift::Alarm first = shifted.first();

        const auto noted = driftnotes::acknowledge(QSqlDatabase::database(store.connectionName()), first.runId, first.step,
                                                   QStringLiteral("level"), QStringLiteral("shift"),
                                                   {QStringLiteral("li"), QStringLiteral("2026-12-17T09:00:00Z"), QStringLiteral("lamp board swapped")});
        QVERIFY2(noted, reasonOf(noted).constData());
        QVERIFY2(keeper.rebaseline(ids[150], QString(), QStringLiteral("li"), QStringLiteral("after the repair")), qPrintable(keeper.error()));

        const std::optional<DriftAnswer> after = answer(store);
        QVERIFY(after);
        const QList<Drift::Alarm> level = levelAlarms(after->alarms);
        QVERIFY(!level.isEmpty());
        for (const Drift::Alarm &a : level) {
            QVERIFY2(!a.open && a.closedBy == QLatin1StringView("rebaselined") && a.closedRunId == ids[150], qPrintable(a.runId));
            QVERIFY(a.centre < 142 * 4 && a.centre > 138 * 4); // the new level is the centre
        }
        const auto acked = std::find_if(level.begin(), level.end(), [&](const Drift::Alarm &a) { return a.runId == first.runId && a.step == first.step; });
        QVERIFY(acked != level.end() && acked->acknowledged);
        QCOMPARE(acked->acknowledged->note, QStringLiteral("lamp board swapped"));
        QCOMPARE(Drift::alarmJson(*acked).value(QStringLiteral("acknowledged")).toObject().value(QStringLiteral("by")).toString(),
                 QStringLiteral("li"));

        // Folded or read run by run, the same answer.
        QVERIFY2(keeper.fold(50), qPrintable(keeper.error()));
        const auto rebaselines = driftnotes::rebaselines(QSqlDatabase::database(store.connectionName()));
        QVERIFY(rebaselines);
        const auto series = readLevelSeries(store, {});
        QVERIFY(series);
        int charts = 0;
        QList<Drift::Alarm> everyRun = Drift::alarmsOfAll(*series, {}, *rebaselines, &charts);
        const std::optional<DriftAnswer> folded = answer(store);
        QVERIFY(folded);
        QList<Drift::Alarm> keptAlarms = folded->alarms;
        for (Drift::Alarm &a : keptAlarms)
            a.acknowledged.reset();
        QCOMPARE(Drift::toJson(keptAlarms, folded->charts), Drift::toJson(everyRun, charts));
    }

    // A kept chart damaged on disk is named, never read as no alarm: its state cut short, or one
    // of its closed alarms of a figure no chart has.
    void aDamagedKeptChartIsNamed_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("named");
        QTest::newRow("state cut short") << QStringLiteral(
            "UPDATE drift_charts SET state = '{\"version\": 2, \"baselineRu' WHERE step = 'T1_X_ADC' AND figure = 'noise'")
                                         << QStringLiteral("the kept control chart of st9, M1, T1_X_ADC cannot be read");
        QTest::newRow("closed alarm unreadable") << QStringLiteral(
            "INSERT INTO drift_episodes VALUES ('st9', 'M1', 'T1_X_ADC', 'width', 0, 3, 'r', 't', 1, 'r', 't', 1, 1, 'r', 't', 1, 'x')")
                                                 << QStringLiteral("an alarm of the kept control chart of st9, M1, T1_X_ADC cannot be read");
    }
    void aDamagedKeptChartIsNamed()
    {
        QFETCH(QString, damage);
        QFETCH(QString, named);
        QFile::remove(m_dir.filePath(QStringLiteral("damaged.db")));
        ResultStore store;
        QVERIFY(store.openLocal(m_dir.filePath(QStringLiteral("damaged.db"))));
        QRandomGenerator random(2);
        for (int i = 0; i < 5; ++i)
            QVERIFY(store.store(runAt(QStringLiteral("st9"), 150, random, i)));
        SummaryKeeper keeper(store);
        QVERIFY2(keeper.fold(), qPrintable(keeper.error()));
        QSqlQuery q(QSqlDatabase::database(store.connectionName()));
        QVERIFY2(q.exec(damage), qPrintable(q.lastError().text()));
        const auto refused = driftAlarms(store, {}, {});
        QVERIFY(!refused);
        QVERIFY2(refused.error().contains(named), qPrintable(refused.error()));
    }

    // A database kept before the closed alarms moved out of the charts' states (schema 9): its
    // states hold them all; opened, it answers as before, and the next fold moves them out with
    // the same answer as reading every run.
    void chartsKeptWithTheirClosedAlarmsAreReadAndMovedOut()
    {
        const QString path = m_dir.filePath(QStringLiteral("nine.db"));
        QFile::remove(path);
        const Drift::Options everyRule{100, true, true, true};
        std::optional<DriftAnswer> before;
        {
            ResultStore store;
            QVERIFY(store.openLocal(path));
            QRandomGenerator random(5);
            for (int i = 0; i < 240; ++i)
                QVERIFY(store.store(runAt(QStringLiteral("falling"), i < 100 ? 130 : 130 - 0.3 * (i - 100), random, i)));
            SummaryKeeper keeper(store);
            QVERIFY2(keeper.fold(25), qPrintable(keeper.error()));
            before = answer(store, {}, everyRule);
            QVERIFY(before && !before->alarms.isEmpty());
            // Each state as schema 9 kept it: with every episode, and no table beside it.
            QSqlDatabase db = QSqlDatabase::database(store.connectionName());
            QString error;
            auto states = chartstates::load(db, {});
            QVERIFY2(states, reasonOf(states).constData());
            const auto episodes = chartstates::addClosedEpisodes(db, *states, {}, Drift::rulesAsked(everyRule));
            QVERIFY2(episodes, reasonOf(episodes).constData());
            QSqlQuery q(db);
            QVERIFY(q.prepare(QStringLiteral("UPDATE drift_charts SET state = ? WHERE station = ? AND model = ? AND step = ? AND figure = ?")));
            int closed = 0;
            for (auto it = states->cbegin(); it != states->cend(); ++it) {
                closed += int(std::count_if(it->episodes().begin(), it->episodes().end(), [](const auto &e) { return e.closed.has_value(); }));
                for (const QVariant &v : QVariantList{QString::fromUtf8(QJsonDocument(it->toJson()).toJson(QJsonDocument::Compact)),
                                                      it.key().station, it.key().model, it.key().step, figureName(it.key().figure)})
                    q.addBindValue(v);
                QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
            }
            QVERIFY(closed > 0);
            QVERIFY(q.exec(QStringLiteral("DROP TABLE drift_episodes")));
            QVERIFY2(keepChannelSumsARowAChannel(db, error), qPrintable(error));
            QVERIFY(q.exec(QStringLiteral("UPDATE schema_version SET version = 9")));
        }
        ResultStore store;
        QVERIFY2(store.openLocal(path), qPrintable(store.error()));
        const std::optional<DriftAnswer> opened = answer(store, {}, everyRule);
        QVERIFY(opened);
        QCOMPARE(Drift::toJson(opened->alarms, opened->charts), Drift::toJson(before->alarms, before->charts));

        QRandomGenerator random(6);
        for (int i = 240; i < 260; ++i)
            QVERIFY(store.store(runAt(QStringLiteral("falling"), 130 - 0.3 * (i - 100), random, i)));
        SummaryKeeper keeper(store);
        QVERIFY2(keeper.fold(25), qPrintable(keeper.error()));
        const auto kept = chartstates::load(QSqlDatabase::database(store.connectionName()), {});
        QVERIFY2(kept, reasonOf(kept).constData());
        for (const ChartState &state : *kept)
            QVERIFY(std::none_of(state.episodes().begin(), state.episodes().end(), [](const auto &e) { return e.closed.has_value(); }));
        const std::optional<DriftAnswer> folded = answer(store, {}, everyRule);
        const auto series = readLevelSeries(store, {});
        QVERIFY(folded && series);
        int charts = 0;
        const QList<Drift::Alarm> everyRun = Drift::alarmsOfAll(*series, everyRule, {}, &charts);
        QCOMPARE(Drift::toJson(folded->alarms, folded->charts), Drift::toJson(everyRun, charts));
    }

    // A kept state read back judges the next runs as the state that never left memory; one cut
    // short is refused.
    void aKeptStateJudgesOnAsBefore()
    {
        ChartState live(10);
        const QList<double> levels = steadyLevels(40) + QList<double>{112, 100, 101};
        for (int i = 0; i < 30; ++i)
            live.feed({QStringLiteral("r%1").arg(i), QString(), levels[i]});
        std::optional<ChartState> kept = ChartState::fromJson(live.toJson());
        QVERIFY(kept);
        for (int i = 30; i < levels.size(); ++i) {
            live.feed({QStringLiteral("r%1").arg(i), QString(), levels[i]});
            kept->feed({QStringLiteral("r%1").arg(i), QString(), levels[i]});
        }
        QCOMPARE(kept->toJson(), live.toJson());
        QCOMPARE(live.episodes().size(), 2); // a shift and a point beyond 3 sigma
        QJsonObject cut = live.toJson();
        cut.insert(QStringLiteral("recent"), QJsonArray{});
        QVERIFY(!ChartState::fromJson(cut));
        // The text a fold keeps reads back as the object, with episodes open, closed and
        // rebaselined, and texts that need escaping.
        const auto text = [](const ChartState &state) { return QJsonDocument(state.toJson()).toJson(QJsonDocument::Compact); };
        QCOMPARE(QJsonDocument::fromJson(live.toJsonText()), QJsonDocument::fromJson(text(live)));
        for (int i = 0; i < 40; ++i)
            live.feed({QStringLiteral("r\"%1\\\n\u00e9").arg(i), QStringLiteral("2026-12-01T00:00:00Z"), levels[i % 30] + 0.1});
        live.rebaseline({QStringLiteral("r-new"), QString(), 1e300});
        QVERIFY(std::any_of(live.episodes().begin(), live.episodes().end(), [](const auto &e) { return e.closed.has_value(); }));
        QJsonParseError error{};
        QCOMPARE(QJsonDocument::fromJson(live.toJsonText(), &error), QJsonDocument::fromJson(text(live)));
        QCOMPARE(error.error, QJsonParseError::NoError);
    }

    // The individuals rules on request, on hand-made series.
    void rules_data()
    {
        QTest::addColumn<QList<double>>("after");
        QTest::addColumn<QStringList>("rules");
        QTest::addColumn<int>("began");
        QTest::newRow("one far point") << QList<double>{10, 10, 25, 10} << QStringList{"shift", "beyond 3 sigma"} << 12;
        QTest::newRow("six falling") << QList<double>{10.9, 10.7, 10.5, 10.3, 10.1, 9.9}
                                     << QStringList{"six rising or falling"} << 9; // from the baseline's last point
        QTest::newRow("quiet") << QList<double>{10, 11, 9, 10, 11, 10} << QStringList{} << -1;
    }
    void rules()
    {
        QFETCH(QList<double>, after);
        QFETCH(QStringList, rules);
        QFETCH(int, began);
        const Drift::Options options{10, true, true, true};
        const QList<Drift::Chart> charts = Drift::chartsOf(seriesOf(QList<double>{10, 11, 10, 9, 10, 11, 10, 9, 10, 11} + after), options);
        QVERIFY(!charts.isEmpty());
        QStringList found;
        int firstBegan = -1;
        for (const Drift::Alarm &alarm : Drift::alarmsOf(charts.first(), options)) {
            found << Drift::ruleName(alarm.rule);
            if (firstBegan < 0)
                firstBegan = alarm.beganRunId.mid(3).toInt();
        }
        QCOMPARE(found, rules);
        QCOMPARE(firstBegan, began);
    }
};

QTEST_GUILESS_MAIN(TestDrift)
#include "tst_drift.moc"
