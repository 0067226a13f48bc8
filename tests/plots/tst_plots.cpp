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

    // Whether any pixel of the column at `x`, near the bottom of the plot, is the failing red.
    static bool redAt(const QImage &image, double x)
    {
        for (int dx = -2; dx <= 2; ++dx) {
            for (int y = image.height() - 40; y < image.height(); ++y) {
                if (image.pixelColor(int(x) + dx, y) == plotpainter::kFailing)
                    return true;
            }
        }
        return false;
    }
    static bool anyRed(const QImage &image)
    {
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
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
        m_test = wholeTest(planOneSetup(200, 100), [](int kind, int, QByteArray &frame) {
            frame.fill(char(kind >= 12 ? 100 : 175));
            if (kind == 2)
                frame[17] = 0;
            if (kind == 1)
                frame[40] = char(255);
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
            QVERIFY(!anyRed(image));
    }

    // The histogram's count outside the limits is the step's level NG lines.
    void histogramCountsTheNgLines_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("lowestMinimum");
        QTest::newRow("T1 X (its edge channels' minimum)") << "T1_X_ADC" << 320;
        QTest::newRow("T0 Y") << "T0_Y_ADC" << 400;
        QTest::newRow("T2 Y") << "T2_Y_ADC" << 400;
    }
    void histogramCountsTheNgLines()
    {
        QFETCH(QString, title);
        QFETCH(int, lowestMinimum);
        const LevelHistogram histogram = LevelHistogram::of(StepPlot::of(step(title)));
        const int ngLines = int(m_test.ngLines.filter(QRegularExpression(QLatin1Char('^') + title + QStringLiteral(" "))).size());
        QCOMPARE(histogram.outside, ngLines);
        QCOMPARE(std::accumulate(histogram.counts.begin(), histogram.counts.end(), 0), int(step(title).channels.size()));
        QCOMPARE(int(histogram.minimum.value_or(0)), lowestMinimum);
        QCOMPARE(anyRed(plotpainter::histogramImage(histogram, title)), ngLines > 0);
    }
};

QTEST_MAIN(TestPlots)
#include "tst_plots.moc"
