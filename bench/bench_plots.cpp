// The pictures of a test's steps, for frames of 300 channels, on one core:
// - the judge's pictures: from a step's result to the finished 800 x 420 plot and histogram;
// - the live tabs (offscreen, 800 x 560): updating the plot and the histogram for one arriving
//   frame (taken into the test, the step in progress judged anew and redrawn at once, as if every
//   frame were drawn), and switching to another step's picture. Goal: under 2 ms each.
#include "../tests/common/wholetest.h"
#include "panels/steppicturetab.h"
#include "plots/plotpainter.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPainter>

#include <cstdio>

namespace {

// The frames of the benchmark's frame: a level that varies a little, T1 X channel 17 dead.
void shape(int kind, int number, QByteArray &frame)
{
    for (int i = 0; i < frame.size(); ++i)
        frame[i] = char((kind >= 12 ? 100 : 170) + (i * 7 + number) % 5);
    if (kind == 2)
        frame[17] = 0;
}

void feed(TestSequencer &sequencer, int number)
{
    const int kind = sequencer.expectedChannelSet();
    QByteArray frame(sequencer.setup().frame.channels(kind % 2), char(0));
    shape(kind, number, frame);
    sequencer.onFrame(reinterpret_cast<const uchar *>(frame.constData()), ushort(kind), ushort(frame.size()));
}

template<typename Work>
double millisecondsEach(int runs, Work work)
{
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < runs; ++i)
        work(i);
    return double(clock.nsecsElapsed()) / 1e6 / runs;
}

// A live tab: one arriving frame (taken, the step in progress redrawn), and switching steps.
void measureTab(StepPictureTab::Picture picture, const char *name)
{
    EvaluationOutput quiet;
    TestSequencer sequencer(&quiet);
    const TestSetup setup = planOneSetup(300, 300, 10);
    sequencer.prepare(setup);
    StepPictureTab tab(picture, sequencer);
    tab.resize(800, 560);
    tab.show();
    QApplication::processEvents();
    QWidget *canvas = tab.findChild<QWidget *>(QStringLiteral("stepPicture"));

    // Frames of whole tests, so that every kind of step is in progress in turn.
    int number = 0;
    const double perFrame = millisecondsEach(2000, [&](int) {
        if (sequencer.finished())
            sequencer.prepare(setup);
        feed(sequencer, number++);
        tab.frameTaken();
        canvas->repaint(); // at once: the tab itself redraws at most 25 times a second
    });
    const double takingAlone = millisecondsEach(2000, [&](int) {
        if (sequencer.finished())
            sequencer.prepare(setup);
        feed(sequencer, number++);
    });

    while (!sequencer.finished())
        feed(sequencer, number++);
    tab.frameTaken();
    auto *steps = tab.findChild<QComboBox *>(QStringLiteral("stepList"));
    const double switching = millisecondsEach(1000, [&](int i) {
        steps->setCurrentIndex(1 + i % (steps->count() - 1));
        canvas->repaint();
    });
    std::printf("%-9s tab: one arriving frame %.3f ms (the frame's own evaluation %.3f ms of it), "
                "switching to another step %.3f ms\n", name, perFrame, takingAlone, switching);
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const TestResult test = wholeTest(planOneSetup(300, 300, 10), shape);
    const StepResult &step = test.steps.at(2); // T1 X, with its dead channel
    const int runs = 500;
    QImage image(800, 420, QImage::Format_RGB32);
    const double plotMs = millisecondsEach(runs, [&](int) {
        QPainter painter(&image);
        plotpainter::paintPlot(painter, QRectF(0, 0, 800, 420), StepPlot::of(step));
    });
    const double histogramMs = millisecondsEach(runs, [&](int) {
        QPainter painter(&image);
        plotpainter::paintHistogram(painter, QRectF(0, 0, 800, 420), StepHistograms::of(StepPlot::of(step)));
    });
    std::printf("judge's pictures of a step of %lld channels, 800 x 420: plot %.3f ms, histogram %.3f ms\n",
                qint64(step.channels.size()), plotMs, histogramMs);
    measureTab(StepPictureTab::Picture::Plot, "Plot");
    measureTab(StepPictureTab::Picture::Histogram, "Histogram");
    std::printf("goal for the live tabs: under 2 ms each\n");
    return 0;
}
