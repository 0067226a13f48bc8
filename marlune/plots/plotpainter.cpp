#include "plotpainter.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>

namespace plotpainter {
namespace {

constexpr double kTop = 1024;
const QColor kLevel{30, 70, 200};
const QColor kNoise{120, 120, 120};
const QColor kBoard{170, 170, 170};

// The drawing area inside the margins for the axis texts.
QRectF inner(const QRectF &area)
{
    return area.adjusted(44, 26, -12, -22);
}

// The height of a level in the drawing area itself.
double yOf(const QRectF &drawing, double level)
{
    return drawing.bottom() - std::clamp(level, 0.0, kTop) * drawing.height() / kTop;
}

void paintFrame(QPainter &p, const QRectF &plotArea, const QString &title)
{
    p.setPen(Qt::black);
    p.setBrush(Qt::NoBrush);
    p.drawRect(plotArea);
    p.drawText(QRectF(plotArea.left(), plotArea.top() - 24, plotArea.width(), 20), Qt::AlignLeft | Qt::AlignVCenter, title);
    for (int level = 0; level <= 1024; level += 256) {
        const double y = yOf(plotArea, level);
        p.drawText(QRectF(plotArea.left() - 44, y - 8, 40, 16), Qt::AlignRight | Qt::AlignVCenter, QString::number(level));
    }
}

// One histogram: bars of the counts within the limits, red on top for those outside them, the
// limits as green lines.
void paintValueHistogram(QPainter &p, const QRectF &area, const ValueHistogram &h, const QString &caption)
{
    const QRectF a = inner(area);
    const int bins = int(h.counts.size());
    const int most = std::max(1, *std::max_element(h.counts.begin(), h.counts.end()));
    const double w = a.width() / std::max(1, bins);
    // A bar of a few channels among hundreds stays visible: at least 3 pixels high.
    const auto height = [&](int count) { return count == 0 ? 0.0 : std::max(3.0, count * a.height() / most); };
    for (int b = 0; b < bins; ++b) {
        const int inside = h.counts[b] - h.countsOutside[b];
        const double x = a.left() + b * w;
        const double barWidth = std::max(1.0, w - 1);
        const double insideTop = a.bottom() - height(inside);
        p.fillRect(QRectF(x, insideTop, barWidth, height(inside)), kLevel);
        if (h.countsOutside[b] > 0)
            p.fillRect(QRectF(x, insideTop - height(h.countsOutside[b]), barWidth, height(h.countsOutside[b])), kFailing);
    }
    const auto valueX = [&](double value) { return a.left() + std::min(value, double(h.top)) * a.width() / h.top; };
    p.setPen(QPen(Qt::darkGreen, 2));
    for (const std::optional<quint32> &limit : {h.minimum, h.maximum}) {
        if (limit)
            p.drawLine(QPointF(valueX(*limit), a.top()), QPointF(valueX(*limit), a.bottom()));
    }
    p.setPen(Qt::black);
    p.setBrush(Qt::NoBrush);
    p.drawRect(a);
    p.drawText(QRectF(a.left(), a.top() - 24, a.width(), 20), Qt::AlignLeft | Qt::AlignVCenter, caption);
    for (int value = 0; value <= h.top; value += h.top / 4) {
        // The last label ends at the frame's right edge, inside the picture.
        const QRectF label = value == h.top ? QRectF(valueX(value) - 40, a.bottom() + 2, 44, 18)
                                            : QRectF(valueX(value) - 20, a.bottom() + 2, 40, 18);
        p.drawText(label, value == h.top ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignCenter, QString::number(value));
    }
    p.drawText(QRectF(a.left() - 44, a.top() - 8, 40, 16), Qt::AlignRight | Qt::AlignVCenter, QString::number(most));
}

// A line through one value of every channel, at the channels' places.
template <typename Value>
QPainterPath lineThrough(const QList<StepPlot::Channel> &channels, const QRectF &area, Value value)
{
    QPainterPath path;
    for (int i = 0; i < channels.size(); ++i) {
        const QPointF pt(channelX(area, i, int(channels.size())), levelY(area, double(value(channels[i]))));
        i == 0 ? path.moveTo(pt) : path.lineTo(pt);
    }
    return path;
}

} // namespace

double channelX(const QRectF &area, int channel, int channels)
{
    const QRectF a = inner(area);
    return a.left() + (channel + 0.5) * a.width() / std::max(1, channels);
}

int channelAt(const QRectF &area, double x, int channels)
{
    const QRectF a = inner(area);
    if (channels <= 0 || x < a.left() || x >= a.right())
        return -1;
    return std::clamp(int((x - a.left()) * channels / a.width()), 0, channels - 1);
}

double levelY(const QRectF &area, double level)
{
    return yOf(inner(area), level);
}

void paintPlot(QPainter &p, const QRectF &area, const StepPlot &plot)
{
    p.save();
    p.fillRect(area, Qt::white);
    const QRectF a = inner(area);
    const int n = int(plot.channels.size());
    const double step = a.width() / std::max(1, n);
    const auto x = [&](int i) { return channelX(area, i, n); };
    const auto y = [&](double level) { return yOf(a, level); };

    // The level window of each channel, as a band (edge channels keep their own minimum).
    p.setPen(Qt::NoPen);
    p.setBrush(kBand);
    for (int first = 0; first < n;) {
        const StepPlot::Channel &c = plot.channels[first];
        int end = first + 1; // a run of channels with the same window is one rectangle
        while (end < n && plot.channels[end].minimum == c.minimum && plot.channels[end].maximum == c.maximum)
            ++end;
        if (c.minimum)
            p.drawRect(QRectF(a.left() + first * step, y(*c.maximum), (end - first) * step, y(*c.minimum) - y(*c.maximum)));
        first = end;
    }
    // Board boundaries, labelled as the board labels count them.
    p.setPen(QPen(kBoard, 1, Qt::DotLine));
    for (const StepPlot::BoardMark &mark : plot.boards) {
        const int i = int(std::find_if(plot.channels.begin(), plot.channels.end(),
                                       [&](const StepPlot::Channel &c) { return c.index == mark.channel; })
                          - plot.channels.begin());
        const double bx = a.left() + i * step;
        p.drawLine(QPointF(bx, a.top()), QPointF(bx, a.bottom()));
        p.setPen(Qt::black);
        p.drawText(QRectF(bx + 2, a.bottom() + 2, 40, 18), Qt::AlignLeft | Qt::AlignTop, mark.label);
        p.setPen(QPen(kBoard, 1, Qt::DotLine));
    }
    // Noise and its limit.
    p.setPen(QPen(kNoise, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(lineThrough(plot.channels, area, [](const StepPlot::Channel &c) { return c.noise; }));
    if (n > 0 && plot.channels.first().noiseMaximum) {
        p.setPen(QPen(kNoise, 1, Qt::DashLine));
        const double ny = y(*plot.channels.first().noiseMaximum);
        p.drawLine(QPointF(a.left(), ny), QPointF(a.right(), ny));
    }
    // The levels as a line; failing channels as red marks on it and at the axis (a dead
    // channel's level 0 lies on the axis itself).
    p.setPen(QPen(kLevel, 1));
    p.drawPath(lineThrough(plot.channels, area, [](const StepPlot::Channel &c) { return c.level; }));
    p.setPen(Qt::NoPen);
    p.setBrush(kFailing);
    for (int i = 0; i < n; ++i) {
        const StepPlot::Channel &c = plot.channels[i];
        if (!c.failed())
            continue;
        p.drawEllipse(QPointF(x(i), y(double(c.level))), 4, 4);
        p.fillRect(QRectF(x(i) - 3, a.bottom() - 10, 6, 10), kFailing);
    }
    QString title = plot.titleWithVerdict();
    if (!plot.progress.isEmpty())
        title += QStringLiteral("    ") + plot.progress;
    paintFrame(p, a, title);
    p.restore();
}

void paintHistogram(QPainter &p, const QRectF &area, const StepHistograms &h)
{
    p.save();
    p.fillRect(area, Qt::white);
    const double split = area.top() + area.height() * 0.58;
    paintValueHistogram(p, QRectF(area.left(), area.top(), area.width(), split - area.top()), h.levels,
                        QCoreApplication::translate("StepPictures", "%1 levels: %n outside the limits", nullptr, h.levels.outside).arg(h.title));
    paintValueHistogram(p, QRectF(area.left(), split, area.width(), area.bottom() - split), h.noise,
                        QCoreApplication::translate("StepPictures", "Noise: %n above the limit", nullptr, h.noise.outside));
    p.restore();
}

QImage plotImage(const StepPlot &plot, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    paintPlot(p, QRectF(QPointF(0, 0), QSizeF(size)), plot);
    return image;
}

QImage histogramImage(const StepHistograms &histograms, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    paintHistogram(p, QRectF(QPointF(0, 0), QSizeF(size)), histograms);
    return image;
}

} // namespace plotpainter
