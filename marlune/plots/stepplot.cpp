#include "stepplot.h"

StepPlot StepPlot::of(const StepResult &step)
{
    StepPlot plot;
    plot.title = step.title;
    plot.pass = step.pass;
    int lastBoard = 0;
    for (const ChannelResult &c : step.channels) {
        plot.channels << Channel{c.index, c.level, c.noise, c.minimum, c.maximum, c.noiseMaximum, !c.pass, !c.levelPass, c.label()};
        if (c.board != 0 && c.board != lastBoard) {
            plot.boards << BoardMark{c.index, QString::number(c.board)};
            lastBoard = c.board;
        }
    }
    return plot;
}

QList<int> StepPlot::failingChannels() const
{
    QList<int> out;
    for (const Channel &c : channels) {
        if (c.failed)
            out << c.index;
    }
    return out;
}

LevelHistogram LevelHistogram::of(const StepPlot &plot, int binWidth)
{
    LevelHistogram h;
    h.binWidth = std::max(1, binWidth);
    const int bins = (kTop + h.binWidth - 1) / h.binWidth;
    h.counts.fill(0, bins);
    h.countsOutside.fill(0, bins);
    for (const StepPlot::Channel &c : plot.channels) {
        const int bin = std::min<int>(int(c.level) / h.binWidth, bins - 1);
        ++h.counts[bin];
        if (c.levelFailed) {
            ++h.countsOutside[bin];
            ++h.outside;
        }
        if (c.minimum) {
            h.minimum = h.minimum ? std::min(*h.minimum, *c.minimum) : *c.minimum;
            h.maximum = h.maximum ? std::max(*h.maximum, *c.maximum) : *c.maximum;
        }
    }
    return h;
}
