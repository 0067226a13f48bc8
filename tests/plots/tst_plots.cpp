// The plot and histogram of a step: what they show of a frame with a dead and a saturated
// channel, and the red of the painted pictures.
#include "../common/wholetest.h"
#include "plots/plotpainter.h"

#include <QRegularExpression>
#include <QTest>

#include <numeric>

class TestPlots : public QObject
{
    Q_OBJECT

    TestResult m_test;

    const StepResult &step(const QString &title) const
    {
        return *std::find_if(m_test.steps.begin(), m_test.steps.end(), [&](const StepResult &s) { return s.title == title; });
    }

    // Whether any pixel of the column at `x`, near the axis of the plot, is the failing red.
    static bool redAt(const QImage &image, double x)
    {
        const QRectF frame = plotpainter::plotFrame(QRectF(QPointF(0, 0), QSizeF(image.size())));
        for (int dx = -2; dx <= 2; ++dx) {
            for (int y = int(frame.bottom()) - 20; y < int(frame.bottom()) + 2; ++y) {
                if (image.pixelColor(int(x) + dx, y) == plotpainter::kFailing)
                    return true;
            }
        }
        return false;
    }
    // Whether the failing red is anywhere in `frame` (the whole picture by default).
    static bool anyRed(const QImage &image, QRect frame = {})
    {
        if (frame.isNull())
            frame = image.rect();
        for (int y = frame.top(); y <= frame.bottom(); ++y) {
            for (int x = frame.left(); x <= frame.right(); ++x) {
                if (image.pixelColor(x, y) == plotpainter::kFailing)
                    return true;
            }
        }
        return false;
    }

private slots:
    void initTestCase()
    {
        // 200 x 100 channels: T1 X channel 17 dead, T0 Y channel 40 saturated.
        m_test = wholeTest(planOneSetup(200, 100), [](int kind, int number, QByteArray &frame) {
            frame.fill(char(kind >= 12 ? 100 : 175));
            if (kind == 2)
                frame[17] = 0;
            if (kind == 1)
                frame[40] = char(255);
            if (kind == 5) // T2 Y channel 60 jumps by 80 in one frame: noisy
                frame[60] = char(number % 20 == 3 ? 195 : 175);
        });
    }

    void failingChannelsLimitsAndBoards_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QList<int>>("failing");
        QTest::addColumn<int>("minimum");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<QStringList>("boards");
        QTest::newRow("T1 X, dead channel") << "T1_X_ADC" << QList<int>{17} << 400 << 900 << QStringList{"1@0", "2@64", "3@128", "4@192"};
        QTest::newRow("T0 Y, saturated channel") << "T0_Y_ADC" << QList<int>{40} << 400 << 900 << QStringList{"1@0", "2@64"};
        QTest::newRow("T2 X passes") << "T2_X_ADC" << QList<int>{} << 400 << 900 << QStringList{"1@0", "2@64", "3@128", "4@192"};
        QTest::newRow("AGC window") << "T0_X_AGC" << QList<int>{} << 0 << 800 << QStringList{"1@0", "2@64", "3@128", "4@192"};
    }
    void failingChannelsLimitsAndBoards()
    {
        QFETCH(QString, title);
        QFETCH(QList<int>, failing);
        QFETCH(int, minimum);
        QFETCH(int, maximum);
        QFETCH(QStringList, boards);
        const StepPlot plot = StepPlot::of(step(title));
        QCOMPARE(plot.failingChannels(), failing);
        QCOMPARE(int(plot.channels.at(30).minimum.value_or(-1)), minimum);
        QCOMPARE(int(plot.channels.at(30).maximum.value_or(-1)), maximum);
        QStringList marks;
        for (const StepPlot::BoardMark &m : plot.boards)
            marks << m.label + QLatin1Char('@') + QString::number(m.channel);
        QCOMPARE(marks, boards);
        QCOMPARE(plot.pass, std::optional<bool>(failing.isEmpty()));

        // Painted: red at each failing channel's place, and nowhere in a passing step.
        const QSize size(800, 420);
        const QImage image = plotpainter::plotImage(plot, size);
        for (int channel : failing)
            QVERIFY(redAt(image, plotpainter::channelX(QRectF(QPointF(0, 0), QSizeF(size)), channel, int(plot.channels.size()))));
        if (failing.isEmpty())
            // Among the channels: the legend's sample is no failing channel.
            QVERIFY(!anyRed(image, plotpainter::plotFrame(QRectF(QPointF(0, 0), QSizeF(image.size()))).toRect()));
    }

    // The limits' labels stay inside the plot's frame, clear of the failing channels' marks on
    // its bottom edge and of each other, also for a window of the whole scale (the reverse
    // steps' 0 to 1024) and at the picture sizes the program uses.
    void limitLabelsStayInsideThePlot_data()
    {
        QTest::addColumn<int>("minimum");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<QSize>("size");
        for (const QSize size : {QSize(800, 420), QSize(600, 300), QSize(1900, 900)}) {
            const QString at = QStringLiteral(" at %1x%2").arg(size.width()).arg(size.height());
            QTest::newRow(qPrintable(QStringLiteral("0-1024") + at)) << 0 << 1024 << size;
            QTest::newRow(qPrintable(QStringLiteral("400-900") + at)) << 400 << 900 << size;
            QTest::newRow(qPrintable(QStringLiteral("0-800") + at)) << 0 << 800 << size;
            QTest::newRow(qPrintable(QStringLiteral("1000-1024") + at)) << 1000 << 1024 << size;
        }
    }
    void limitLabelsStayInsideThePlot()
    {
        QFETCH(int, minimum);
        QFETCH(int, maximum);
        QFETCH(QSize, size);
        const QRectF area(QPointF(0, 0), QSizeF(size));
        const QRectF frame = plotpainter::plotFrame(area);
        const QRectF clear = frame.adjusted(0, 0, 0, -12); // above the marks
        const QRectF high = plotpainter::limitLabelRect(area, plotpainter::levelY(area, maximum), true);
        const QRectF low = plotpainter::limitLabelRect(area, plotpainter::levelY(area, minimum), false);
        QVERIFY2(clear.contains(high), qPrintable(QStringLiteral("max label %1..%2 outside %3..%4").arg(high.top()).arg(high.bottom()).arg(clear.top()).arg(clear.bottom())));
        QVERIFY2(clear.contains(low), qPrintable(QStringLiteral("min label %1..%2 outside %3..%4").arg(low.top()).arg(low.bottom()).arg(clear.top()).arg(clear.bottom())));
        if (maximum - minimum >= 200) // a narrow window's labels may share their place
            QVERIFY(!high.intersects(low));
    }

    // The histograms' counts outside the limits are the step's NG lines: of the levels and of
    // the noise.
    void histogramCountsTheNgLines_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("lowestMinimum");
        QTest::addColumn<int>("noiseOutside");
        QTest::newRow("T1 X (its edge channels' minimum), dead channel") << "T1_X_ADC" << 320 << 0;
        QTest::newRow("T0 Y, saturated channel") << "T0_Y_ADC" << 400 << 0;
        QTest::newRow("T2 Y, noisy channel") << "T2_Y_ADC" << 400 << 1;
        QTest::newRow("T2 X passes") << "T2_X_ADC" << 400 << 0;
    }
    void histogramCountsTheNgLines()
    {
        QFETCH(QString, title);
        QFETCH(int, lowestMinimum);
        QFETCH(int, noiseOutside);
        const StepHistograms histograms = StepHistograms::of(StepPlot::of(step(title)));
        const QString set = title.left(4); // "T1_X": its level lines and its noise lines ("T1_X_UNT")
        const int ngLines = int(m_test.ngLines.filter(QRegularExpression(QLatin1Char('^') + set + QStringLiteral("_(ADC|UNT) "))).size());
        QCOMPARE(histograms.outside(), ngLines);
        QCOMPARE(histograms.noise.outside, noiseOutside);
        QCOMPARE(std::accumulate(histograms.levels.counts.begin(), histograms.levels.counts.end(), 0), int(step(title).channels.size()));
        QCOMPARE(std::accumulate(histograms.noise.counts.begin(), histograms.noise.counts.end(), 0), int(step(title).channels.size()));
        QCOMPARE(int(histograms.levels.minimum.value_or(0)), lowestMinimum);
        QCOMPARE(int(histograms.noise.maximum.value_or(0)), 40);
        QCOMPARE(anyRed(plotpainter::histogramImage(histograms)), ngLines > 0);
    }

    // The step in progress, judged on the frames it has so far: its levels are their average,
    // the limits and board places are the finished step's, and asking records nothing.
    void stepSoFar()
    {
        EvaluationOutput quiet;
        TestSequencer sequencer(&quiet);
        sequencer.prepare(planOneSetup(200, 100));
        QVERIFY(!sequencer.stepSoFar()); // no frame of the first step yet
        const auto feed = [&](char level, int dead) {
            const int kind = sequencer.expectedChannelSet();
            QByteArray frame(sequencer.setup().frame.channels(kind % 2), level);
            if (dead >= 0)
                frame[dead] = 0;
            sequencer.onFrame(reinterpret_cast<const uchar *>(frame.constData()), ushort(kind), ushort(frame.size()));
        };
        feed(char(160), -1);
        feed(char(165), 5);
        std::optional<StepResult> soFar = sequencer.stepSoFar();
        QVERIFY(soFar);
        QCOMPARE(soFar->title, QStringLiteral("T0_X_ADC"));
        QCOMPARE(soFar->frames, 2);
        QCOMPARE(int(soFar->channels.at(10).level), (160 + 165) * 4 / 2);
        QCOMPARE(int(soFar->channels.at(5).level), 160 * 4 / 2);   // dead in one of two frames
        QVERIFY(!soFar->channels.at(5).levelPass);
        QVERIFY(!soFar->channels.at(5).noisePass);                // 0 against 640: noisy so far
        QVERIFY(soFar->channels.at(10).pass);
        QCOMPARE(int(soFar->channels.at(10).minimum.value_or(0)), 400);
        QCOMPARE(soFar->channels.at(70).label(), StepPlot::of(*soFar).channels.at(70).label());
        QVERIFY(sequencer.result().ngLines.isEmpty());
        QVERIFY(sequencer.result().steps.isEmpty());

        // The rest of the step: the answer before its last frame has the finished step's limits
        // and verdicts.
        while (sequencer.frameCount() < 19)
            feed(char(160), -1);
        soFar = sequencer.stepSoFar();
        QCOMPARE(int(soFar->channels.at(10).level), 4 * (160 + 165 + 17 * 160) / 19);
        feed(char(160), -1);
        QCOMPARE(sequencer.result().steps.size(), 1);
        const StepResult &finished = sequencer.result().steps.first();
        QCOMPARE(soFar->channels.size(), finished.channels.size());
        for (int i = 0; i < finished.channels.size(); ++i) {
            QCOMPARE(soFar->channels.at(i).pass, finished.channels.at(i).pass);
            QCOMPARE(soFar->channels.at(i).minimum, finished.channels.at(i).minimum);
            QCOMPARE(soFar->channels.at(i).maximum, finished.channels.at(i).maximum);
        }
        QVERIFY(!sequencer.stepSoFar()); // the next step has no frame yet
    }
};

QTEST_MAIN(TestPlots)
#include "tst_plots.moc"
