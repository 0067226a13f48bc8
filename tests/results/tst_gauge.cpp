// Station qualification from the golden frames' tests: a station that reads 5 % low is singled
// out, and the golden frames' runs stay out of the production figures; the ANOVA's figures
// against the textbook formulas written out here, with and without an interaction; each window
// and channel; two stations give their difference only.
#include "../common/reason.h"
#include "../common/wholetest.h"
#include "gauge/gaugestudy.h"
#include "results/goldenframes.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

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

// A series of golden tests: levels[frame][station][trial], each frame's level summary held to a
// window of `window`.
QList<LevelSeries> seriesOf(const QList<QList<QList<double>>> &levels, double window = 200)
{
    QList<LevelSeries> series;
    for (int o = 0; o < levels.first().size(); ++o) {
        LevelSeries s{QStringLiteral("ST%1").arg(o), QStringLiteral("M"), QStringLiteral("T1_X_ADC"), {}};
        for (int p = 0; p < levels.size(); ++p)
            for (double v : levels[p][o])
                s.points << LevelPoint{QString(), QString(), QStringLiteral("F%1").arg(p), v, window, 1};
        series << s;
    }
    return series;
}

struct Textbook
{
    double repeatability, reproducibility, part;
    bool interaction;
};

// The crossed ANOVA of a balanced study, written out as the MSA manual gives it.
Textbook textbook(const QList<QList<QList<double>>> &y, double fCritical)
{
    const int p = int(y.size()), o = int(y[0].size()), r = int(y[0][0].size());
    double grand = 0;
    QList<double> part(p, 0), op(o, 0);
    QList<QList<double>> cell(p, QList<double>(o, 0));
    for (int i = 0; i < p; ++i)
        for (int j = 0; j < o; ++j)
            for (int k = 0; k < r; ++k) {
                grand += y[i][j][k] / (p * o * r);
                part[i] += y[i][j][k] / (o * r);
                op[j] += y[i][j][k] / (p * r);
                cell[i][j] += y[i][j][k] / r;
            }
    double ssP = 0, ssO = 0, ssPO = 0, ssE = 0;
    for (int i = 0; i < p; ++i)
        ssP += o * r * (part[i] - grand) * (part[i] - grand);
    for (int j = 0; j < o; ++j)
        ssO += p * r * (op[j] - grand) * (op[j] - grand);
    for (int i = 0; i < p; ++i)
        for (int j = 0; j < o; ++j) {
            ssPO += r * (cell[i][j] - part[i] - op[j] + grand) * (cell[i][j] - part[i] - op[j] + grand);
            for (int k = 0; k < r; ++k)
                ssE += (y[i][j][k] - cell[i][j]) * (y[i][j][k] - cell[i][j]);
        }
    const double msP = ssP / (p - 1), msO = ssO / (o - 1), msPO = ssPO / ((p - 1) * (o - 1)), msE = ssE / (p * o * (r - 1));
    if (msPO / msE > fCritical) {
        return {std::sqrt(msE), std::sqrt(std::max(0.0, (msO - msPO) / (p * r)) + std::max(0.0, (msPO - msE) / r)),
                std::sqrt(std::max(0.0, (msP - msPO) / (o * r))), true};
    }
    const double pooled = (ssPO + ssE) / ((p - 1) * (o - 1) + p * o * (r - 1));
    return {std::sqrt(pooled), std::sqrt(std::max(0.0, (msO - pooled) / (p * r))), std::sqrt(std::max(0.0, (msP - pooled) / (o * r))), false};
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
            QVERIFY(GoldenFrames(store).add(sid));
        QVERIFY(GoldenFrames(store).add(golden.first())); // twice is no error
        // Two production runs: one passes, one fails.
        QVERIFY(store.store(testOf(QStringLiteral("S1"), QStringLiteral("P-1"), 150, 1.0, random, number++)));
        QVERIFY(store.store(testOf(QStringLiteral("S1"), QStringLiteral("P-2"), 90, 1.0, random, number++)));

        const auto yield = store.yield(ResultStore::YieldBy::None, {}, {});
        QVERIFY(yield && yield->size() == 1);
        QCOMPARE(yield->first().tests, 2); // the 60 golden runs are not production
        QCOMPARE(yield->first().passes, 1);

        ResultStore::RunFilter goldenOnly;
        goldenOnly.golden = ResultStore::GoldenRuns::Only;
        const auto studied = GaugeStudy::studyStored(store, goldenOnly);
        QVERIFY2(studied, reasonOf(studied).constData());
        const QList<GaugeStudy::Result> &results = *studied;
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

        QVERIFY(GoldenFrames(store).remove(golden.first()));
        QCOMPARE(GoldenFrames(store).sids().value(), (QStringList{QStringLiteral("GOLD-2"), QStringLiteral("GOLD-3")}));
    }

    // Three frames, three stations, three trials: the figures as the manual's formulas give
    // them, with a strong interaction (station 2 reads frame 2 high) and with none.
    void anovaAgreesWithTheTextbook_data()
    {
        QTest::addColumn<bool>("interaction");
        QTest::newRow("interaction kept") << true;
        QTest::newRow("interaction pooled") << false;
    }
    void anovaAgreesWithTheTextbook()
    {
        QFETCH(bool, interaction);
        const QList<double> noise{-0.8, 0.1, 0.7, 0.3, -0.5, 0.2, -0.1, 0.6, -0.4};
        QList<QList<QList<double>>> y;
        int n = 0;
        for (int p = 0; p < 3; ++p) {
            y << QList<QList<double>>();
            for (int o = 0; o < 3; ++o) {
                y[p] << QList<double>();
                for (int k = 0; k < 3; ++k)
                    y[p][o] << 500 + 20 * p + 0.5 * o + (interaction && p == 2 && o == 2 ? 6 : 0) + noise[(n++ * 7) % 9];
            }
        }
        // The upper 25 % point of F(4, 18) is about 1.46; the two cases' F are far on either side.
        const Textbook expected = textbook(y, 1.46);
        QCOMPARE(expected.interaction, interaction);
        const QList<GaugeStudy::Result> results = GaugeStudy::study(seriesOf(y));
        QCOMPARE(results.size(), 1);
        const GaugeStudy::Result &r = results.first();
        QCOMPARE(r.interactionKept, interaction);
        QVERIFY(std::abs(r.repeatability - expected.repeatability) < 1e-9);
        QVERIFY(std::abs(r.reproducibility - expected.reproducibility) < 1e-9);
        QVERIFY(std::abs(r.partVariation - expected.part) < 1e-9);
        const double grr = std::hypot(expected.repeatability, expected.reproducibility);
        QVERIFY(std::abs(r.grrPercent - 600 * grr / 200) < 1e-9);
        QCOMPARE(r.ndc, std::optional<int>(int(1.41 * expected.part / grr)));
    }

    void fTail_data()
    {
        QTest::addColumn<double>("f");
        QTest::addColumn<double>("d1");
        QTest::addColumn<double>("d2");
        QTest::addColumn<double>("p");
        // Critical values from F tables.
        QTest::newRow("F(2, 10) 5 %") << 4.1028 << 2.0 << 10.0 << 0.05;
        QTest::newRow("F(4, 20) 5 %") << 2.8661 << 4.0 << 20.0 << 0.05;
        QTest::newRow("F(1, 10) 1 %") << 10.0443 << 1.0 << 10.0 << 0.01;
    }
    void fTail()
    {
        QFETCH(double, f);
        QFETCH(double, d1);
        QFETCH(double, d2);
        QFETCH(double, p);
        QVERIFY2(std::abs(GaugeStudy::fTail(f, d1, d2) - p) < 2e-4, qPrintable(QString::number(GaugeStudy::fTail(f, d1, d2))));
    }

    // The step against each of its windows, labelled; each channel's own repeatability, so a
    // noisy channel shows though the step's mean hides it; two stations give their difference.
    void windowsChannelsAndTwoStations()
    {
        QList<QList<QList<double>>> y{{{400, 401}, {405, 404}}, {{450, 451}, {455, 456}}};
        GaugeStudy::StepChannels channels;
        for (int p = 0; p < 2; ++p)
            for (int o = 0; o < 2; ++o)
                for (int k = 0; k < 2; ++k)
                    for (int c = 0; c < 6; ++c) {
                        const bool edge = c >= 4;
                        const double level = 400 + 50 * p + (c == 1 ? (k ? 10 : -10) : k);
                        channels[QStringLiteral("T1_X_ADC")] << GaugeStudy::ChannelReading{
                            QStringLiteral("ST%1").arg(o), QStringLiteral("F%1").arg(p), QStringLiteral("ch%1").arg(c), level,
                            edge ? QStringLiteral("edge") : QStringLiteral("inner"), edge ? 260.0 : 200.0};
                    }
        const QList<GaugeStudy::Result> results = GaugeStudy::study(seriesOf(y, 260), channels);
        QCOMPARE(results.size(), 1);
        const GaugeStudy::Result &r = results.first();
        QCOMPARE(r.windows.size(), 2);
        QCOMPARE(r.windows[0].name, QStringLiteral("inner"));
        QCOMPARE(r.windows[0].channels, 4);
        QCOMPARE(r.windows[1].name, QStringLiteral("edge"));
        QCOMPARE(r.tolerance, 200.0);
        const double grr = std::hypot(r.repeatability, r.reproducibility);
        QVERIFY(std::abs(r.windows[1].grrPercent - 600 * grr / 260) < 1e-9);
        QCOMPARE(r.grrPercent, r.windows[0].grrPercent);
        QVERIFY(r.channels);
        QCOMPARE(r.channels->worstLabel, QStringLiteral("ch1"));
        QVERIFY(std::abs(r.channels->worstRepeatability - std::sqrt(200.0)) < 1e-9); // +-10 around each cell's mean
        QVERIFY(std::abs(r.channels->worstPercent - 600 * std::sqrt(200.0) / 200) < 1e-9);
        QCOMPARE(r.channels->acceptance, QStringLiteral("unacceptable"));
        QCOMPARE(r.biases.size(), 2);
        QVERIFY(!r.biases[0].standsOut && !r.biases[1].standsOut);
        QVERIFY(r.stationDifference && std::abs(*r.stationDifference - 4.5) < 1e-9);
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
