#pragma once

#include "plots/stepplot.h"

#include <QImage>
#include <QRectF>

class QPainter;

// Paints a step's plot and its histogram with QPainter: the same pictures in the program's
// views and in the files marlune-judge writes. Failing channels and the counts outside the
// limits are red; the level window is a green band, the noise limit a dashed line.
namespace plotpainter {

inline const QColor kFailing{220, 0, 0};
inline const QColor kBand{200, 235, 200}; // a level window

void paintPlot(QPainter &painter, const QRectF &area, const StepPlot &plot);
// The levels' histogram above, the noise's below.
void paintHistogram(QPainter &painter, const QRectF &area, const StepHistograms &histograms);

QImage plotImage(const StepPlot &plot, QSize size = {800, 420});
QImage histogramImage(const StepHistograms &histograms, QSize size = {800, 420});

// The plot's frame in a plot painted into `area`: the channels and their levels lie inside it,
// the title, the legend and the axes' texts around it.
QRectF plotFrame(const QRectF &area);
// Where the label of a limit drawn at `lineY` goes: above the line (a maximum) or below it (a
// minimum) where that stays inside the frame and clear of the failing channels' marks on its
// bottom edge, else on the line's other side.
QRectF limitLabelRect(const QRectF &area, double lineY, bool above);
// Where a channel and a level lie in a plot painted into `area` with `channels` channels.
double channelX(const QRectF &area, int channel, int channels);
double levelY(const QRectF &area, double level);
// The position of the channel under `x` in a plot painted into `area`; -1 outside the channels.
int channelAt(const QRectF &area, double x, int channels);

} // namespace plotpainter
