// Drift alarms on stored runs: a station whose levels start to fall a little with every test,
// after the baseline period that sets its limits, is alarmed well before its first NG; a stable
// one raises no more false alarms than the rule allows.
#include "../common/wholetest.h"
#include "drift/driftalarms.h"
#include "summaries/summarykeeper.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

namespace {

// One run of a 20 x 10 frame: every ADC channel about `byte` (x4 in levels), scattered by a
// few bytes frame by frame.
RunRecord runAt(const QString &station, double byte, QRandomGenerator &random, int number)
{
    TestResult result = wholeTest(planOneSetup(20, 10), [&](int kind, int, QByteArray &bytes) {
        for (int c = 0; c < bytes.size(); ++c)
            bytes[c] = char(kind >= 12 ? 100 : int(byte + random.bounded(9.0) - 4.0));
    });
    result.identity.sid = QStringLiteral("%1-%2").arg(station).arg(number);
    const QDateTime end = QDateTime(QDate(2026, 12, 1), QTime(0, 0), Qt::UTC).addSecs(60 * number);
    return RunRecord::create(station, end.addSecs(-20), end, 2, result);
}

} // namespace

class TestDrift : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void aFallingStationIsAlarmedBeforeItsFirstNg_data()
    {
        QTest::addColumn<bool>("rulesOnRequest");
        QTest::newRow("3 sigma only") << false;
        QTest::newRow("with nine on one side and six falling") << true;
    }
    void aFallingStationIsAlarmedBeforeItsFirstNg()
    {
        QFETCH(bool, rulesOnRequest);
        QFile::remove(m_dir.filePath(QStringLiteral("drift.db")));
        ResultStore store;
        QVERIFY(store.openLocal(m_dir.filePath(QStringLiteral("drift.db"))));
        QRandomGenerator random(11);
        int firstNg = -1;
        const Drift::Options options{100, rulesOnRequest, rulesOnRequest};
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

        QString error;
        const auto series = readLevelSeries(store, {}, error);
        QVERIFY2(series, qPrintable(error));
        std::optional<Drift::Alarm> earliest;
        for (const LevelSeries &s : *series) {
            const std::optional<Drift::Chart> chart = Drift::chartOf(s, options);
            if (!chart)
                continue;
            for (const Drift::Alarm &alarm : Drift::alarmsOf(*chart, options)) {
                if (!earliest || alarm.runIndex < earliest->runIndex)
                    earliest = alarm;
            }
        }
        QVERIFY(earliest);
        QCOMPARE(earliest->station, QStringLiteral("falling"));
        QVERIFY(!earliest->step.isEmpty());
        QVERIFY(!earliest->runId.isEmpty() && !earliest->beganRunId.isEmpty() && !earliest->at.isEmpty());
        QVERIFY2(earliest->runIndex <= firstNg - 10,
                 qPrintable(QStringLiteral("alarm at run %1, first NG at run %2").arg(earliest->runIndex).arg(firstNg)));
    }

    // The 3-sigma rule alone on a stable station: the expected false alarm is 1 in 370 runs; at
    // most 1 in 300 is allowed, over all of its charts.
    void aStableStationStaysQuiet()
    {
        ResultStore store;
        QVERIFY(store.openLocal(m_dir.filePath(QStringLiteral("stable.db"))));
        QRandomGenerator random(5);
        const int runs = 1500;
        for (int i = 0; i < runs; ++i)
            QVERIFY(store.store(runAt(QStringLiteral("stable"), 150, random, i)));
        QString error;
        const auto series = readLevelSeries(store, {}, error);
        QVERIFY2(series, qPrintable(error));
        const Drift::Options options;
        int charts = 0, falseAlarms = 0, judged = 0;
        for (const LevelSeries &s : *series) {
            const std::optional<Drift::Chart> chart = Drift::chartOf(s, options);
            if (!chart)
                continue; // a step whose levels never move (the AGC steps here) has no chart
            ++charts;
            const QList<Drift::Alarm> alarms = Drift::alarmsOf(*chart, options);
            falseAlarms += alarms.isEmpty() ? 0 : alarms.first().points;
            judged += int(chart->points.size()) - options.baselineRuns;
        }
        QCOMPARE(charts, 8); // the six ADC steps and the two reverse steps
        qInfo("%d points beyond 3 sigma in %d judged runs of %d charts", falseAlarms, judged, charts);
        QVERIFY2(falseAlarms * 300 <= judged, qPrintable(QStringLiteral("%1 in %2").arg(falseAlarms).arg(judged)));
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

        const Drift::Options options{100, true, true};
        for (const QString &station : {QString(), QStringLiteral("steady")}) {
            ResultStore::RunFilter filter;
            filter.station = station;
            QVERIFY(driftAnsweredBySummaries(filter, options));
            QString error;
            const std::optional<DriftAnswer> kept = driftAlarms(store, filter, options, error);
            QVERIFY2(kept, qPrintable(error));
            const auto series = readLevelSeries(store, filter, error);
            QVERIFY2(series, qPrintable(error));
            int charts = 0;
            const QList<Drift::Alarm> everyRun = Drift::alarmsOfAll(*series, options, &charts);
            QVERIFY(!everyRun.isEmpty());
            QCOMPARE(kept->charts, charts);
            QCOMPARE(Drift::toJson(kept->alarms, kept->charts), Drift::toJson(everyRun, charts));
        }
    }

    // The rules on request, on hand-made series.
    void rules_data()
    {
        QTest::addColumn<QList<double>>("after");
        QTest::addColumn<QStringList>("rules");
        QTest::addColumn<int>("began");
        const QList<double> base{10, 11, 10, 9, 10, 11, 10, 9, 10, 11};
        QTest::newRow("one far point") << QList<double>{10, 10, 25, 10} << QStringList{"beyond 3 sigma"} << 12;
        QTest::newRow("nine above") << QList<double>{11.5, 11.2, 11.4, 11.1, 11.3, 11.5, 11.2, 11.4, 11.3}
                                    << QStringList{"nine on one side"} << 9; // the baseline's last point is above too
        QTest::newRow("six falling") << QList<double>{10.9, 10.7, 10.5, 10.3, 10.1, 9.9}
                                     << QStringList{"six rising or falling"} << 9; // from the baseline's last point
        QTest::newRow("quiet") << QList<double>{10, 11, 9, 10, 11, 10} << QStringList{} << -1;
    }
    void rules()
    {
        QFETCH(QList<double>, after);
        QFETCH(QStringList, rules);
        QFETCH(int, began);
        LevelSeries series{QStringLiteral("S"), QStringLiteral("T1_X_ADC"), {}};
        int n = 0;
        for (double v : QList<double>{10, 11, 10, 9, 10, 11, 10, 9, 10, 11} + after)
            series.points << LevelPoint{QStringLiteral("run%1").arg(n++), QString(), QString(), v, 500};
        const Drift::Options options{10, true, true};
        const auto chart = Drift::chartOf(series, options);
        QVERIFY(chart);
        QStringList found;
        int firstBegan = -1;
        for (const Drift::Alarm &alarm : Drift::alarmsOf(*chart, options)) {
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
