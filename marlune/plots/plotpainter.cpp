#include "plotpainter.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <functional>

namespace plotpainter {
namespace {

constexpr double kTop = 1024;
// Room above and below the scale: limits at 0 and 1024 stay clear of the frame.
constexpr double kPad = 32;
const QColor kLevel{30, 70, 200};
const QColor kNoise{110, 110, 110};
const QColor kBoard{150, 150, 150};
const QColor kText{40, 40, 40};

QString text(const char *source)
{
    return QCoreApplication::translate("StepPictures", source);
}

// Text that reads at arm's length: a twentieth of the picture's height, 13 to 20 pixels.
int textPixels(const QRectF &area)
{
    return int(std::clamp(area.height() / 20.0, 13.0, 20.0));
}

void useTextSize(QPainter &p, const QRectF &area, double scale = 1.0)
{
    QFont font = p.font();
    font.setPixelSize(int(textPixels(area) * scale));
    p.setFont(font);
}

// The drawing area inside the margins for the title, the legend, the axis numbers and titles.
QRectF inner(const QRectF &area)
{
    const double t = textPixels(area);
    return area.adjusted(3.6 * t, 2.9 * t, -0.8 * t, -2.6 * t);
}

// The red marks of failing channels stand this high on the frame's bottom edge.
constexpr double kMarkStrip = 12;

// The labels of the limits drawn over the plot, each on a white backing so that neither the
// level line nor a failing channel's mark hides it; a label that would cover one already drawn
// (a noise limit of 40 beside a minimum of 0) moves to its left.
class LimitLabels
{
public:
    explicit LimitLabels(QPainter &p) : m_painter(p) {}

    void draw(QRectF rect, const QColor &colour, const QString &label)
    {
        const double width = m_painter.fontMetrics().horizontalAdvance(label) + 6;
        QRectF backing(rect.right() - width, rect.top(), width, rect.height());
        for (bool moved = true; moved;) {
            moved = false;
            for (const QRectF &taken : m_taken) {
                if (backing.intersects(taken)) {
                    backing.moveRight(taken.left() - 4);
                    moved = true;
                }
            }
        }
        m_taken << backing;
        m_painter.fillRect(backing, QColor(255, 255, 255, 220));
        m_painter.setPen(colour);
        m_painter.drawText(backing, Qt::AlignCenter, label);
    }

private:
    QPainter &m_painter;
    QList<QRectF> m_taken;
};

// The height of a level in the drawing area itself.
double yOf(const QRectF &drawing, double level)
{
    return drawing.bottom() - (std::clamp(level, 0.0, kTop) + kPad) * drawing.height() / (kTop + 2 * kPad);
}

// One entry of the legend: a sample, then its name; returns where the next one starts.
double legendEntry(QPainter &p, double x, double y, double t, const std::function<void(const QRectF &)> &sample, const QString &name)
{
    sample(QRectF(x, y - t * 0.35, t * 1.6, t * 0.7));
    x += t * 1.9;
    const double width = p.fontMetrics().horizontalAdvance(name);
    p.setPen(kText);
    p.drawText(QRectF(x, y - t * 0.6, width + 2, t * 1.2), Qt::AlignLeft | Qt::AlignVCenter, name);
    return x + width + t * 1.1;
}

void paintFrame(QPainter &p, const QRectF &area, const QRectF &plotArea, const QString &title)
{
    const double t = textPixels(area);
    p.setPen(Qt::black);
    p.setBrush(Qt::NoBrush);
    p.drawRect(plotArea);
    QFont bold = p.font();
    bold.setBold(true);
    p.save();
    p.setFont(bold);
    p.drawText(QRectF(plotArea.left(), area.top() + 0.1 * t, plotArea.width(), 1.3 * t), Qt::AlignLeft | Qt::AlignVCenter, title);
    p.restore();
    p.setPen(kText);
    for (int level = 0; level <= 1024; level += 256) {
        const double y = yOf(plotArea, level);
        p.drawText(QRectF(area.left(), y - 0.6 * t, plotArea.left() - area.left() - 0.3 * t, 1.2 * t), Qt::AlignRight | Qt::AlignVCenter,
                   QString::number(level));
    }
    // The axes' titles: the level's scale up the left, the channels along the bottom.
    p.save();
    p.translate(area.left() + 0.1 * t, plotArea.center().y());
    p.rotate(-90);
    p.drawText(QRectF(-plotArea.height() / 2, 0, plotArea.height(), 1.2 * t), Qt::AlignCenter, text(QT_TRANSLATE_NOOP("StepPictures", "Level and noise (0 to 1024)")));
    p.restore();
    p.drawText(QRectF(plotArea.left(), plotArea.bottom() + 1.3 * t, plotArea.width(), 1.2 * t), Qt::AlignCenter,
               text(QT_TRANSLATE_NOOP("StepPictures", "Channels, board by board (board numbers as in the NG lines)")));
}

// One histogram: bars of the counts within the limits, red on top for those outside them, the
// limits as green lines with their values. A bar outside the limits is at least a text's width
// wide and carries its count, so one failing channel among hundreds stands out.
void paintValueHistogram(QPainter &p, const QRectF &area, const ValueHistogram &h, const QString &caption, const QString &axis)
{
    const double t = p.font().pixelSize(); // the text size the whole picture chose
    const QRectF a = area.adjusted(3.4 * t, 1.6 * t, -0.8 * t, -2.9 * t);
    const int bins = int(h.counts.size());
    const int most = std::max(1, *std::max_element(h.counts.begin(), h.counts.end()));
    const double w = a.width() / std::max(1, bins);
    const auto height = [&](int count) { return count == 0 ? 0.0 : std::max(4.0, count * a.height() / most); };
    for (int b = 0; b < bins; ++b) {
        const int inside = h.counts[b] - h.countsOutside[b];
        const double x = a.left() + b * w;
        const double barWidth = std::max(1.0, w - 1);
        const double insideTop = a.bottom() - height(inside);
        p.fillRect(QRectF(x, insideTop, barWidth, height(inside)), kLevel);
        if (h.countsOutside[b] > 0) {
            const double outWidth = std::max(barWidth, 0.8 * t);
            const double outHeight = std::max(height(h.countsOutside[b]), 0.8 * t);
            const QRectF bar(x + barWidth / 2 - outWidth / 2, insideTop - outHeight, outWidth, outHeight);
            p.fillRect(bar, kFailing);
            p.setPen(kFailing);
            p.drawText(QRectF(bar.center().x() - 3 * t, std::max(a.top(), bar.top() - 1.2 * t), 6 * t, 1.2 * t), Qt::AlignCenter,
                       QString::number(h.countsOutside[b]));
        }
    }
    const auto valueX = [&](double value) { return a.left() + std::min(value, double(h.top)) * a.width() / h.top; };
    for (const auto &[limit, name] : {std::pair{h.minimum, QT_TRANSLATE_NOOP("StepPictures", "min %1")}, std::pair{h.maximum, QT_TRANSLATE_NOOP("StepPictures", "max %1")}}) {
        if (!limit)
            continue;
        const double lx = valueX(*limit);
        p.setPen(QPen(Qt::darkGreen, 2));
        p.drawLine(QPointF(lx, a.top()), QPointF(lx, a.bottom()));
        const bool atRight = lx > a.center().x();
        p.drawText(QRectF(atRight ? lx - 8 * t : lx + 0.3 * t, a.top() + 0.1 * t, 7.7 * t, 1.2 * t),
                   (atRight ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter, text(name).arg(*limit));
    }
    p.setPen(Qt::black);
    p.setBrush(Qt::NoBrush);
    p.drawRect(a);
    QFont bold = p.font();
    bold.setBold(true);
    p.save();
    p.setFont(bold);
    p.drawText(QRectF(a.left(), area.top(), a.width(), 1.5 * t), Qt::AlignLeft | Qt::AlignVCenter, caption);
    p.restore();
    p.setPen(kText);
    for (int value = 0; value <= h.top; value += h.top / 4) {
        // The last label ends at the frame's right edge, inside the picture.
        const QRectF label = value == h.top ? QRectF(valueX(value) - 4 * t, a.bottom() + 2, 4.2 * t, 1.2 * t)
                                            : QRectF(valueX(value) - 2 * t, a.bottom() + 2, 4 * t, 1.2 * t);
        p.drawText(label, value == h.top ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignCenter, QString::number(value));
    }
    p.drawText(QRectF(a.left(), a.bottom() + 1.2 * t, a.width(), 1.2 * t), Qt::AlignCenter, axis);
    p.drawText(QRectF(area.left(), a.top() - 0.6 * t, a.left() - area.left() - 0.3 * t, 1.2 * t), Qt::AlignRight | Qt::AlignVCenter,
               QString::number(most));
    p.drawText(QRectF(area.left(), a.bottom() - 0.6 * t, a.left() - area.left() - 0.3 * t, 1.2 * t), Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("0"));
    p.save();
    p.translate(area.left(), a.center().y());
    p.rotate(-90);
    p.drawText(QRectF(-a.height() / 2, 0, a.height(), 1.2 * t), Qt::AlignCenter, text(QT_TRANSLATE_NOOP("StepPictures", "channels")));
    p.restore();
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

QRectF plotFrame(const QRectF &area)
{
    return inner(area);
}

QRectF limitLabelRect(const QRectF &area, double lineY, bool above)
{
    const QRectF a = inner(area);
    const double t = textPixels(area);
    const double height = 1.2 * t;
    // Inside the frame and above the marks on its bottom edge: a limit at the scale's top or
    // bottom (a window of 0 to 1024) turns its label to the line's other side.
    const double top = a.top() + 1, bottom = a.bottom() - kMarkStrip - 2;
    double y = above ? lineY - 0.05 * t - height : lineY + 0.05 * t;
    if (y < top)
        y = lineY + 0.05 * t;
    if (y + height > bottom)
        y = lineY - 0.05 * t - height;
    y = std::clamp(y, top, std::max(top, bottom - height));
    return QRectF(a.right() - 12 * t, y, 11.8 * t, height);
}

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
    useTextSize(p, area);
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
        p.drawText(QRectF(bx + 2, a.bottom() + 2, 60, textPixels(area) * 1.3), Qt::AlignLeft | Qt::AlignTop, mark.label);
        p.setPen(QPen(kBoard, 1, Qt::DotLine));
    }
    // Noise and its limit.
    p.setPen(QPen(kNoise, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(lineThrough(plot.channels, area, [](const StepPlot::Channel &c) { return c.noise; }));
    const double t = textPixels(area);
    if (n > 0 && plot.channels.first().noiseMaximum) {
        p.setPen(QPen(kNoise, 1.5, Qt::DashLine));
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
        p.drawEllipse(QPointF(x(i), y(double(c.level))), 5, 5);
        p.fillRect(QRectF(x(i) - 3, a.bottom() - kMarkStrip, 6, kMarkStrip), kFailing);
    }
    // The limits named at the right, over the lines and marks: the noise limit, and the level
    // window of the inner channels (the edge channels' own minimum shows as a step in the band).
    LimitLabels labels(p);
    if (n > 0 && plot.channels[n / 2].minimum) {
        const StepPlot::Channel &inner = plot.channels[n / 2];
        labels.draw(limitLabelRect(area, y(*inner.maximum), true), Qt::darkGreen,
                    text(QT_TRANSLATE_NOOP("StepPictures", "max %1")).arg(*inner.maximum));
        labels.draw(limitLabelRect(area, y(*inner.minimum), false), Qt::darkGreen,
                    text(QT_TRANSLATE_NOOP("StepPictures", "min %1")).arg(*inner.minimum));
    }
    if (n > 0 && plot.channels.first().noiseMaximum) {
        const int limit = *plot.channels.first().noiseMaximum;
        labels.draw(limitLabelRect(area, y(limit), true), kText, text(QT_TRANSLATE_NOOP("StepPictures", "noise limit %1")).arg(limit));
    }
    QString title = plot.titleWithVerdict();
    if (!plot.progress.isEmpty())
        title += QStringLiteral("    ") + plot.progress;
    paintFrame(p, area, a, title);
    // The legend, under the title, a little smaller so that it fits the picture's width.
    useTextSize(p, area, 0.8);
    const double ly = area.top() + 2.05 * t;
    double lx = a.left();
    lx = legendEntry(p, lx, ly, t, [&](const QRectF &r) { p.setPen(QPen(kLevel, 2)); p.drawLine(r.left(), r.center().y(), r.right(), r.center().y()); }, text(QT_TRANSLATE_NOOP("StepPictures", "level")));
    lx = legendEntry(p, lx, ly, t, [&](const QRectF &r) { p.fillRect(r, kBand); }, text(QT_TRANSLATE_NOOP("StepPictures", "level window")));
    lx = legendEntry(p, lx, ly, t, [&](const QRectF &r) { p.setPen(QPen(kNoise, 1.5)); p.drawLine(r.left(), r.center().y(), r.right(), r.center().y()); }, text(QT_TRANSLATE_NOOP("StepPictures", "noise")));
    lx = legendEntry(p, lx, ly, t, [&](const QRectF &r) { p.setPen(QPen(kNoise, 1.5, Qt::DashLine)); p.drawLine(r.left(), r.center().y(), r.right(), r.center().y()); }, text(QT_TRANSLATE_NOOP("StepPictures", "noise limit")));
    legendEntry(p, lx, ly, t, [&](const QRectF &r) { p.setPen(Qt::NoPen); p.setBrush(kFailing); p.drawEllipse(r.center(), 5, 5); }, text(QT_TRANSLATE_NOOP("StepPictures", "failing channel")));
    p.restore();
}

void paintHistogram(QPainter &p, const QRectF &area, const StepHistograms &h)
{
    p.save();
    p.fillRect(area, Qt::white);
    useTextSize(p, area, 0.9);
    const double split = area.top() + area.height() * 0.55;
    // Before the first frame there is nothing to count: the captions say so, not "0 outside".
    const bool empty = std::all_of(h.levels.counts.begin(), h.levels.counts.end(), [](int c) { return c == 0; });
    paintValueHistogram(p, QRectF(area.left(), area.top(), area.width(), split - area.top()), h.levels,
                        empty ? h.title
                              : QCoreApplication::translate("StepPictures", "%1 levels: %n outside the limits", nullptr, h.levels.outside).arg(h.title),
                        text(QT_TRANSLATE_NOOP("StepPictures", "level (0 to 1024)")));
    paintValueHistogram(p, QRectF(area.left(), split, area.width(), area.bottom() - split), h.noise,
                        empty ? text(QT_TRANSLATE_NOOP("StepPictures", "Noise"))
                              : QCoreApplication::translate("StepPictures", "Noise: %n above the limit", nullptr, h.noise.outside),
                        text(QT_TRANSLATE_NOOP("StepPictures", "noise (highest minus lowest level over the step)")));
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
