/*
 * Keeps the drawing as two cached layers, an opaque background with grid and marks and a
 * transparent one with the traces, and stacks them into one composed image. compose() rebuilds a
 * layer only when it is stale, then adds the points each trace has gained since it was last drawn.
 * Between calls, the newest segments are painted straight onto the composed image and onto the
 * trace layer too, so the next compose() keeps them. Debug text and pen-up flashes go on the
 * composed image alone and vanish with that call. resize() must come first, since drawing on a
 * null image does nothing.
 */
#include "canvas.h"

#include <QPainter>

#include <algorithm>

namespace {

const QColor kGridColour(200, 200, 200);
const QColor kNodeColour(100, 100, 100);
constexpr int kMarkLabelHeight = 48;
constexpr int kMarkCrossHalf = 15;

// Coordinates are worked out in 64 bits and kept this far around the canvas: nothing drawn
// wraps around the 32-bit range, and what lies beyond cannot be seen anyway.
constexpr qint64 kCoordinateReach = 1 << 20;

int bounded(qint64 value)
{
    return int(std::clamp(value, -kCoordinateReach, kCoordinateReach));
}

// Both corners belong to the rectangle, as QRect counts right and bottom as inside.
QRect boundedRect(qint64 left, qint64 top, qint64 right, qint64 bottom)
{
    return QRect(QPoint(bounded(left), bounded(top)), QPoint(bounded(right), bounded(bottom)));
}

// A one-pixel square outline around a point, as wide as the drawn pen plus one on each side.
void drawNode(QPainter &painter, const QPoint &p, qint32 penWidth)
{
    const qint64 w = Canvas::drawnPenWidth(penWidth);
    painter.save();
    painter.setPen(QPen(kNodeColour, 1));
    painter.setBrush(Qt::NoBrush);
    // The corners look lopsided because drawRect() with a one-pixel pen reaches one pixel past a
    // QRect's right and bottom. With x = 100 and a pen of 3 they are 96 and 103, and the outline
    // runs from 96 to 104, four pixels either way.
    painter.drawRect(boundedRect(qint64(p.x()) - w - 1, qint64(p.y()) - w - 1, qint64(p.x()) + w, qint64(p.y()) + w));
    painter.restore();
}

QRect segmentBounds(const QPoint &a, const QPoint &b, int penWidth)
{
    // The margin takes in the round caps and also the node outline, which reaches penWidth + 1
    // from the point.
    const qint64 margin = penWidth + 2;
    return boundedRect(qint64(std::min(a.x(), b.x())) - margin, qint64(std::min(a.y(), b.y())) - margin,
                       qint64(std::max(a.x(), b.x())) + margin, qint64(std::max(a.y(), b.y())) + margin);
}

// Whether anything of a mark (its cross and its label) can fall on a canvas of this size.
bool markNearCanvas(const BKText &mark, const QSize &canvas)
{
    // Four label heights is the width of the label's box, so the reach is 4 * 48 + 15 = 207.
    // Skipping marks beyond it also keeps the int arithmetic in drawMarks() from overflowing on
    // extreme coordinates.
    const qint64 reach = 4 * kMarkLabelHeight + kMarkCrossHalf;
    return mark.x >= -reach && mark.y >= -reach && mark.x <= qint64(canvas.width()) + reach
           && mark.y <= qint64(canvas.height()) + reach;
}

} // namespace

// Pens, node outlines and changed areas all take their width from here, so they agree even when
// the setting is zero, negative or huge.
int Canvas::drawnPenWidth(qint32 penWidth)
{
    return std::clamp(penWidth, 1, 4096);
}

QPen tracePen(const DrawData &trace, const DrawingSettings &settings)
{
    // The trace keeps its own colour, so turning SameColor off brings the individual colours back.
    const Colorref colour = settings.SameColor != 0 ? settings.colors[0] : trace.colour;
    return QPen(toQColor(colour), Canvas::drawnPenWidth(settings.PenWidth), Qt::SolidLine, Qt::RoundCap,
                Qt::RoundJoin);
}

// Collects the settings that decide how the cached layers look. A new setting that affects drawn
// traces has to be added here, or compose() will keep pixels made with the old value.
Canvas::Look Canvas::lookOf(const DrawingSettings &s)
{
    return {s.PenWidth, s.ShowGrid, s.GridWidth, s.SameColor, s.ShowNode, s.colors[0]};
}

void Canvas::resize(const QSize &size)
{
    if (size == m_image.size())
        return;
    m_image = QImage(size, QImage::Format_ARGB32_Premultiplied);
    m_image.fill(Qt::white);
    m_backgroundValid = false;
    m_traceLayerValid = false;
}

// Must be called when the store is cleared. m_rendered is keyed by trace address, and a new trace
// may land on a freed one and inherit its count, leaving its first points undrawn; the invalid
// flag makes compose() empty the map first.
void Canvas::tracesCleared()
{
    m_traceLayerValid = false;
}

void Canvas::rebuildBackground(const QList<BKText> &marks, const DrawingSettings &settings)
{
    m_background = QImage(m_image.size(), QImage::Format_ARGB32_Premultiplied);
    m_background.fill(Qt::white);
    QPainter painter(&m_background);
    const int width = m_background.width();
    const int height = m_background.height();
    if (settings.ShowGrid != 0) {
        painter.setPen(QPen(kGridColour, 1));
        // A step of zero would never end the loops below. Their 64-bit counters let a huge step
        // run past the edge without overflowing.
        const int step = std::max(settings.GridWidth, 1);
        for (qint64 x = 0; x < width; x += step)
            painter.drawLine(int(x), 0, int(x), height - 1);
        for (qint64 y = 0; y < height; y += step)
            painter.drawLine(0, int(y), width - 1, int(y));
    }
    drawMarks(painter, marks);
    m_backgroundMarks = marks;
    m_backgroundLook = lookOf(settings);
    m_backgroundValid = true;
}

void Canvas::drawMarks(QPainter &painter, const QList<BKText> &marks) const
{
    if (marks.isEmpty())
        return;
    QFont font = painter.font();
    font.setPixelSize(kMarkLabelHeight);
    painter.setFont(font);
    painter.setPen(QColor(255, 0, 0));
    const QSize canvas(painter.device()->width(), painter.device()->height());
    for (const BKText &mark : marks) {
        if (!markNearCanvas(mark, canvas))
            continue;
        // A label that would leave the screen moves to the other side of its mark.
        const int x = m_screen.width() - mark.x >= kMarkLabelHeight ? mark.x : mark.x - kMarkLabelHeight;
        const int y = m_screen.height() - mark.y >= kMarkLabelHeight ? mark.y : mark.y - kMarkLabelHeight;
        painter.drawText(QRect(x, y, 4 * kMarkLabelHeight, kMarkLabelHeight), Qt::AlignLeft | Qt::AlignTop,
                         QString::fromLatin1(mark.label));
    }
    painter.setPen(QPen(Qt::black, 3));
    for (const BKText &mark : marks) {
        if (!markNearCanvas(mark, canvas))
            continue;
        painter.drawLine(mark.x - kMarkCrossHalf, mark.y, mark.x + kMarkCrossHalf, mark.y);
        painter.drawLine(mark.x, mark.y - kMarkCrossHalf, mark.x, mark.y + kMarkCrossHalf);
    }
}

void Canvas::catchUp(const DrawData &trace, const DrawingSettings &settings)
{
    // A trace not seen before starts at 0. The reference lets the last line store the new count in
    // the map.
    size_t &done = m_rendered[&trace];
    const std::vector<QPoint> &points = trace.points;
    if (done >= points.size())
        return;
    if (trace.isDrawn()) {
        QPainter painter(&m_traceLayer);
        const QPen pen = tracePen(trace, settings);
        painter.setPen(pen);
        // The pen is down at the last point already drawn, unless that was a lift.
        bool down = done > 0 && !isSeparator(points[done - 1]);
        QPoint at = done > 0 ? points[done - 1] : QPoint();
        for (size_t i = done; i < points.size(); ++i) {
            const QPoint &p = points[i];
            if (isSeparator(p)) {
                down = false;
                continue;
            }
            if (down) {
                painter.drawLine(at, p);
                if (settings.ShowNode == 1) {
                    drawNode(painter, p, settings.PenWidth);
                    painter.setPen(pen);
                }
            }
            at = p;
            down = true;
        }
    }
    // Undrawn traces are counted as done as well, so they are not looked at again until they grow.
    done = points.size();
}

void Canvas::compose(const TraceStore &traces, const QList<BKText> &marks, const DrawingSettings &settings)
{
    if (m_image.isNull())
        return;
    const Look look = lookOf(settings);
    if (!m_backgroundValid || m_backgroundLook.showGrid != look.showGrid
        || m_backgroundLook.gridWidth != look.gridWidth || m_backgroundMarks.size() != marks.size())
        rebuildBackground(marks, settings);
    // Lines already in the layer cannot be restyled, so a changed look discards it, and the
    // emptied counts make catchUp() draw each trace from its first point.
    if (!m_traceLayerValid || !(m_traceLook == look)) {
        m_traceLayer = QImage(m_image.size(), QImage::Format_ARGB32_Premultiplied);
        m_traceLayer.fill(Qt::transparent);
        m_rendered.clear();
        m_traceLook = look;
        m_traceLayerValid = true;
    }
    for (const auto &trace : traces.traces())
        catchUp(*trace, settings);

    QPainter painter(&m_image);
    // Source mode overwrites each pixel, wiping what was painted directly on the image; the traces
    // are then blended over it.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, m_background);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(0, 0, m_traceLayer);
}

QRect Canvas::drawNewestSegment(const DrawData &trace, const DrawingSettings &settings)
{
    const std::vector<QPoint> &points = trace.points;
    if (m_image.isNull() || !trace.isDrawn() || points.size() < 2)
        return {};
    QRect changed;
    QPainter painter(&m_image);
    const QPoint p1 = points[points.size() - 2];
    const QPoint p2 = points.back();
    if (settings.ShowDebug == 1) {
        const QString text = QString::asprintf("index=%02d,x1=%06d,y1=%06d,x2=%06d,y2=%06d,id=%02d", trace.slot, p1.x(),
                                               p1.y(), p2.x(), p2.y(), trace.identifier);
        // boundingRect() is relative to the baseline, so adding the ascent brings the box top to
        // about slot * 30 + 10, such as 70 for slot 2.
        const QRect box = painter.fontMetrics().boundingRect(text).translated(10, trace.slot * 30 + 10
                                                                               + painter.fontMetrics().ascent());
        painter.fillRect(box, Qt::white);
        painter.setPen(QColor(255, 0, 0));
        painter.drawText(box, Qt::AlignLeft | Qt::AlignTop, text);
        changed |= box;
    }
    if (!isSeparator(p1) && !isSeparator(p2)) {
        painter.setPen(tracePen(trace, settings));
        painter.drawLine(p1, p2);
        if (settings.ShowNode == 1)
            drawNode(painter, p2, settings.PenWidth);
        changed |= segmentBounds(p1, p2, Canvas::drawnPenWidth(settings.PenWidth));
    }
    painter.end();
    // An invalid layer is left alone because compose() will redraw it in full. Otherwise catchUp()
    // adds all points still missing from it, not just the newest segment.
    if (m_traceLayerValid)
        catchUp(trace, settings);
    return changed & m_image.rect();
}

QRect Canvas::drawNewestSegments(const TraceStore &traces, const DrawingSettings &settings)
{
    QRect changed;
    for (const auto &trace : traces.traces())
        changed |= drawNewestSegment(*trace, settings);
    return changed;
}

QRect Canvas::flashPenUp(const QPoint &point, const DrawingSettings &settings)
{
    if (m_image.isNull())
        return {};
    const int width = Canvas::drawnPenWidth(settings.PenWidth) + 20;
    QPainter painter(&m_image);
    // XOR with yellow flips red and green, turning white into blue. A second call with the same
    // point and pen width restores the pixels, provided nothing was painted there in between.
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.setPen(QPen(QColor(255, 255, 0), width, Qt::SolidLine, Qt::RoundCap));
    painter.drawPoint(point);
    return QRect(point, point).adjusted(-width, -width, width, width) & m_image.rect();
}
