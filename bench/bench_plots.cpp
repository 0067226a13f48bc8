// Painting a step's plot and histogram of 300 channels, as the judge's pictures are made:
// from the step's result to the finished picture, on one core.
#include "../tests/common/wholetest.h"
#include "plots/plotpainter.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>

#include <cstdio>

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const TestResult test = wholeTest(planOneSetup(300, 300, 10), [](int kind, int number, QByteArray &frame) {
        for (int i = 0; i < frame.size(); ++i)
            frame[i] = char((kind >= 12 ? 100 : 170) + (i * 7 + number) % 5);
        if (kind == 2)
            frame[17] = 0;
    });
    const StepResult &step = test.steps.at(2); // T1 X, with its dead channel
    const int runs = 500;
    QImage image(800, 420, QImage::Format_RGB32);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < runs; ++i) {
        QPainter painter(&image);
        plotpainter::paintPlot(painter, QRectF(0, 0, 800, 420), StepPlot::of(step));
    }
    const double plotMs = double(clock.nsecsElapsed()) / 1e6 / runs;
    clock.restart();
    for (int i = 0; i < runs; ++i) {
        QPainter painter(&image);
        plotpainter::paintHistogram(painter, QRectF(0, 0, 800, 420), StepHistograms::of(StepPlot::of(step)));
    }
    const double histogramMs = double(clock.nsecsElapsed()) / 1e6 / runs;
    std::printf("step of %lld channels, 800 x 420: plot %.3f ms, histogram %.3f ms per picture (goal for the live views: "
                "under 2 ms)\n", qint64(step.channels.size()), plotMs, histogramMs);
    return 0;
}
