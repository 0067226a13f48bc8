// Measures the drawing test's canvas on a 1920 x 1080 image: the time of a full composition
// with 1,000, 100,000 and 1,000,000 stored points, and the time from one new point to its
// segment on the image.
//
//   bench_canvas
#include "app/canvas.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTextStream>

#include <algorithm>
#include <vector>

namespace {

// Sorts the caller's vector in place, so the samples lose their order, and needs at least one
// sample. An even count gives the upper of the two middle values: with 20 samples, index 10, the
// eleventh smallest.
double medianMs(std::vector<qint64> &nanoseconds)
{
    std::sort(nanoseconds.begin(), nanoseconds.end());
    return nanoseconds[nanoseconds.size() / 2] / 1e6;
}

// Strokes of 100 points by ten contacts, zig-zagging over the canvas.
void addPoints(TraceStore &traces, const DrawingSettings &settings, qsizetype count)
{
    // Starting at the store's own count makes count a target total rather than a number to add.
    for (qsizetype i = traces.pointCount(); i < count; ++i) {
        // Consecutive indices go round the ten contacts, so their strokes grow interleaved: i =
        // 1234 is contact 4 at step 123.
        const int contact = int(i % 10);
        const int step = int(i / 10);
        // The hundredth step of each stroke is a separator, so i = 990 to 999 ends all ten
        // strokes.
        if (step % 100 == 99) {
            traces.AddPoint(contact + 1, kSeparatorCoordinate, kSeparatorCoordinate, contact + 1, settings.colors);
            continue;
        }
        // The remainders keep x in 20..1899 and y in 20..1059, inside the image. Contact 4 at step
        // 123 lands on (1215, 687).
        const int x = 20 + (step * 37 + contact * 101) % 1880;
        const int y = 20 + (step * 53 + contact * 97) % 1040;
        traces.AddPoint(contact + 1, x, y, contact + 1, settings.colors);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QTextStream out(stdout);
    DrawingSettings settings;
    for (int i = 0; i < kColorCount; ++i)
        settings.colors[size_t(i)] = kPalette[size_t(i)];
    Canvas canvas;
    canvas.setScreenSize(QSize(1920, 1080));
    canvas.resize(QSize(1920, 1080));
    TraceStore traces;
    const QList<BKText> marks{BKText{100, 100, "01"}, BKText{1800, 1000, "02"}};

    out << "canvas 1920 x 1080, grid 25, pen 3, 10 contacts" << Qt::endl;
    double first = 0;
    for (const qsizetype points : {qsizetype(1000), qsizetype(100000), qsizetype(1000000)}) {
        addPoints(traces, settings, points);
        QElapsedTimer clock;
        clock.start();
        canvas.compose(traces, marks, settings); // takes in the points not yet on the trace layer
        const double catchUp = clock.nsecsElapsed() / 1e6;
        std::vector<qint64> times;
        // No points are added between these calls, so they time composition without the catch-up
        // above.
        for (int i = 0; i < 20; ++i) {
            clock.restart();
            canvas.compose(traces, marks, settings);
            times.push_back(clock.nsecsElapsed());
        }
        const double composition = medianMs(times);
        // Zero marks the first round, whose median becomes the base of every ratio.
        if (first == 0)
            first = composition;
        out << QString::asprintf("%8lld points: composition %7.2f ms (median of 20), ratio to 1,000 points %.2f;"
                                 " first composition taking in the new points %8.1f ms",
                                 qlonglong(points), composition, composition / first, catchUp)
            << Qt::endl;
    }

    std::vector<qint64> segment;
    QElapsedTimer clock;
    for (int i = 0; i < 1000; ++i) {
        clock.start();
        // The last fill ended at step 99,999, a separator for every contact, so contact 1 begins
        // here after a separator. The clock covers both storing the point and drawing it.
        const DrawData *trace = traces.AddPoint(1, 500 + i % 300, 500 + (i * 7) % 300, 1, settings.colors);
        canvas.drawNewestSegment(*trace, settings);
        segment.push_back(clock.nsecsElapsed());
    }
    out << QString::asprintf("new point to its segment on the image: %.3f ms (median of 1000, %zu traces)",
                             medianMs(segment), traces.traces().size())
        << Qt::endl;
    return 0;
}
