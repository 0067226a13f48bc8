/*
 * Turns a step's result into the plain data the pictures are drawn from. StepPlot::of copies the
 * channels and turns their pass flags into failure flags; the histograms are then counted from
 * that plot, with emptyHistogram sizing the bins before add fills them.
 */
#include "stepplot.h"

StepPlot StepPlot::of(const StepResult &step)
{
    StepPlot plot;
    plot.title = step.title;
    plot.pass = step.pass;
    int lastBoard = 0;
    plot.channels.reserve(step.channels.size());
    for (const ChannelResult &c : step.channels) {
        plot.channels << Channel{c.index, c.level, c.noise, c.minimum, c.maximum, c.noiseMaximum, !c.levelPass, !c.noisePass, c.board, c.position, c.pairBoard, c.pairPosition};
        // Board 0 gets no mark and does not end a run: boards 1, 0, 1, 2 give marks at the first 1
        // and at the 2.
        if (c.board != 0 && c.board != lastBoard) {
            plot.boards << BoardMark{c.index, QString::number(c.board)};
            lastBoard = c.board;
        }
    }
    return plot;
}

QString StepPlot::titleWithVerdict(const QString &title, std::optional<bool> pass)
{
    return title + (pass ? (*pass ? QStringLiteral(" -- PASS") : QStringLiteral(" -- NG")) : QString());
}

// Returns the channels' own index values, not their positions in the list.
QList<int> StepPlot::failingChannels() const
{
    QList<int> out;
    for (const Channel &c : channels) {
        if (c.failed())
            out << c.index;
    }
    return out;
}

namespace {

ValueHistogram emptyHistogram(int binWidth, int top)
{
    ValueHistogram h;
    h.top = std::max(1, top);
    h.binWidth = std::max(1, binWidth);
    // Rounded up so that a partial last bin still counts: a top of 1024 with a width of 100 gives
    // 11 bins.
    const int bins = (h.top + h.binWidth - 1) / h.binWidth;
    h.counts.fill(0, bins);
    h.countsOutside.fill(0, bins);
    return h;
}

} // namespace

void ValueHistogram::add(quint32 value, bool failed)
{
    // Values past the end fall into the last bin: with 64 bins of 16, the value 1024 would be bin
    // 64 and lands in 63. The counts must not be empty.
    const int bin = int(std::min<quint32>(value / quint32(binWidth), quint32(counts.size() - 1)));
    ++counts[bin];
    if (failed) {
        ++countsOutside[bin];
        ++outside;
    }
}

ValueHistogram ValueHistogram::levels(const StepPlot &plot, int binWidth)
{
    ValueHistogram h = emptyHistogram(binWidth, 1024);
    for (const StepPlot::Channel &c : plot.channels) {
        h.add(c.level, c.levelFailed);
        if (c.minimum) {
            // Keeps the widest window over the channels: minima of 300 and 200 give 200, so a
            // channel with the stricter limit can fail inside it. A channel with a minimum must
            // also have a maximum.
            h.minimum = h.minimum ? std::min(*h.minimum, *c.minimum) : *c.minimum;
            h.maximum = h.maximum ? std::max(*h.maximum, *c.maximum) : *c.maximum;
        }
    }
    return h;
}

ValueHistogram ValueHistogram::noise(const StepPlot &plot, int binWidth, int top)
{
    ValueHistogram h = emptyHistogram(binWidth, top);
    for (const StepPlot::Channel &c : plot.channels) {
        h.add(c.noise, c.noiseFailed);
        if (c.noiseMaximum)
            h.maximum = h.maximum ? std::max(*h.maximum, *c.noiseMaximum) : *c.noiseMaximum;
    }
    return h;
}

StepHistograms StepHistograms::of(const StepPlot &plot)
{
    return {plot.title, ValueHistogram::levels(plot), ValueHistogram::noise(plot)};
}
