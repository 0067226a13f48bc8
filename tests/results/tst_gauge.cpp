// Station qualification from the golden frames' tests: a station that reads 5 % low is singled
// out, and the golden frames' runs stay out of the production figures.
#include "../common/wholetest.h"
#include "gauge/gaugestudy.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A test of a frame whose ADC levels are about `byte` on a station that reads `gain` of them.
RunRecord testOf(const QString &station, const QString &sid, double byte, double gain, QRandomGenerator &random, int number)
{
    TestResult result = wholeTest(planOneSetup(20, 10), [&](int kind, int, QByteArray &bytes) {
        for (int c = 0; c < bytes.size(); ++c)
            bytes[c] = char(kind >= 12 ? 100 : int(gain * (byte + random.bounded(5.0) - 2.0)));
    });
    result.identity.sid = sid;
    const QDateTime end = QDateTime(QDate(2026, 12, 2), QTime(0, 0), Qt::UTC).addSecs(60 * number);
    return RunRecord::create(station, end.addSecs(-20), end, 2, result);
}

} // namespace

class TestGauge : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void aStationThatReadsLowIsSingledOut()
    {
        ResultStore store;
        QVERIFY(store.openLocal(m_dir.filePath(QStringLiteral("gauge.db"))));
        QRandomGenerator random(3);
        int number = 0;
        const QStringList golden{QStringLiteral("GOLD-1"), QStringLiteral("GOLD-2"), QStringLiteral("GOLD-3")};
        const double levels[] = {150, 160, 170};
        for (const QString &station : {QStringLiteral("S1"), QStringLiteral("S2"), QStringLiteral("S3"), QStringLiteral("LOW")}) {
            for (int frame = 0; frame < 3; ++frame) {
                for (int trial = 0; trial < 5; ++trial)
                    QVERIFY(store.store(testOf(station, golden[frame], levels[frame], station == QLatin1StringView("LOW") ? 0.95 : 1.0,
                                               random, number++)));
            }
        }
        for (const QString &sid : golden)
            QVERIFY(store.addGolden(sid));
        QVERIFY(store.addGolden(golden.first())); // twice is no error
        // Two production runs: one passes, one fails.
        QVERIFY(store.store(testOf(QStringLiteral("S1"), QStringLiteral("P-1"), 150, 1.0, random, number++)));
        QVERIFY(store.store(testOf(QStringLiteral("S1"), QStringLiteral("P-2"), 90, 1.0, random, number++)));

        const auto yield = store.yield(ResultStore::YieldBy::None, {}, {});
        QVERIFY(yield && yield->size() == 1);
        QCOMPARE(yield->first().tests, 2); // the 60 golden runs are not production
        QCOMPARE(yield->first().passes, 1);

        ResultStore::RunFilter goldenOnly;
        goldenOnly.golden = ResultStore::GoldenRuns::Only;
        QString error;
        const auto series = readLevelSeries(store, goldenOnly, error);
        QVERIFY2(series, qPrintable(error));
        const QList<GaugeStudy::Result> results = GaugeStudy::study(*series);
        QCOMPARE(results.size(), 14); // six ADC, six AGC and two reverse steps
        for (const GaugeStudy::Result &r : results) {
            if (r.step.contains(QLatin1StringView("AGC"))) { // every station reads the same AGC levels here
                QVERIFY(std::none_of(r.biases.begin(), r.biases.end(), [](const GaugeStudy::StationBias &b) { return b.standsOut; }));
                continue;
            }
            QCOMPARE(r.stations, 4);
            QCOMPARE(r.frames, 3);
            QCOMPARE(r.runs, 60);
            QVERIFY(r.tolerance > 0);
            QStringList standingOut;
            for (const GaugeStudy::StationBias &b : r.biases) {
                if (b.standsOut)
                    standingOut << b.station;
                if (b.station == QLatin1StringView("LOW"))
                    QVERIFY2(b.biasPercent < -4 && b.biasPercent > -6, qPrintable(QString::number(b.biasPercent)));
            }
            QCOMPARE(standingOut, QStringList{QStringLiteral("LOW")});
            QVERIFY(r.reproducibility > r.repeatability); // the low station's bias, not the tests' scatter
            QCOMPARE(r.acceptance, GaugeStudy::acceptanceOf(r.grrPercent));
        }

        QVERIFY(store.removeGolden(golden.first()));
        QCOMPARE(store.goldenSids().value(), (QStringList{QStringLiteral("GOLD-2"), QStringLiteral("GOLD-3")}));
    }

    void acceptance_data()
    {
        QTest::addColumn<double>("grr");
        QTest::addColumn<QString>("acceptance");
        QTest::newRow("9.9") << 9.9 << "good";
        QTest::newRow("10") << 10.0 << "marginal";
        QTest::newRow("30") << 30.0 << "marginal";
        QTest::newRow("30.1") << 30.1 << "unacceptable";
    }
    void acceptance()
    {
        QFETCH(double, grr);
        QFETCH(QString, acceptance);
        QCOMPARE(GaugeStudy::acceptanceOf(grr), acceptance);
    }

    // ndc = 1.41 x the frames' spread / GRR, whole; not defined where that is no count.
    void distinctCategories_data()
    {
        QTest::addColumn<double>("partSpread");
        QTest::addColumn<double>("grr");
        QTest::addColumn<int>("ndc"); // -1: not defined
        QTest::newRow("14") << 10.0 << 1.0 << 14;
        QTest::newRow("under one") << 0.5 << 1.0 << 0;
        QTest::newRow("no gauge spread") << 10.0 << 0.0 << -1;
        QTest::newRow("nearly none (was -2147483648)") << 10.0 << 1e-300 << -1;
        QTest::newRow("nothing at all") << 0.0 << 0.0 << -1;
    }
    void distinctCategories()
    {
        QFETCH(double, partSpread);
        QFETCH(double, grr);
        QFETCH(int, ndc);
        QCOMPARE(GaugeStudy::distinctCategories(partSpread, grr), ndc < 0 ? std::nullopt : std::optional<int>(ndc));
    }
};

QTEST_GUILESS_MAIN(TestGauge)
#include "tst_gauge.moc"
