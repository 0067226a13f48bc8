/*
 * Paints each button's picture in code, so no image files have to be found at run time. Every
 * public function hands a drawing lambda to one shared helper, which prepares the canvas, runs the
 * lambda at once and wraps the result in an icon. Nothing is cached, so a caller that swaps
 * pictures should keep the icon. QPixmap needs the GUI application to exist first.
 */
#include "buttonpictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <functional>

namespace buttonpictures {

namespace {

constexpr int kSize = 32;

QIcon paint(const std::function<void(QPainter &)> &draw)
{
    QPixmap pixmap(kSize, kSize);
    // A new pixmap's contents are undefined; without this fill, stray pixels could show around the
    // shape.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    // Painting must be finished before the icon takes the pixmap.
    painter.end();
    return QIcon(pixmap);
}

QPen outline(const QColor &colour, qreal width = 2.5)
{
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

} // namespace

QIcon start()
{
    return paint([](QPainter &p) {
        p.setPen(outline(QColor(20, 110, 30)));
        p.setBrush(QColor(60, 180, 75));
        p.drawPolygon(QPolygonF({QPointF(9, 5), QPointF(27, 16), QPointF(9, 27)}));
    });
}

QIcon stop()
{
    return paint([](QPainter &p) {
        p.setPen(outline(QColor(140, 20, 20)));
        p.setBrush(QColor(220, 50, 47));
        p.drawRoundedRect(QRectF(7, 7, 18, 18), 3, 3);
    });
}

QIcon screenshot()
{
    return paint([](QPainter &p) {
        p.setPen(outline(QColor(40, 40, 40), 2));
        p.setBrush(QColor(120, 130, 140));
        p.drawRoundedRect(QRectF(3, 9, 26, 18), 3, 3);
        p.drawRect(QRectF(11, 5, 10, 5));
        p.setBrush(QColor(200, 220, 240));
        p.drawEllipse(QPointF(16, 18), 5.5, 5.5);
    });
}

QIcon init()
{
    return paint([](QPainter &p) {
        p.setPen(outline(QColor(30, 90, 170), 3));
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock: from
        // 60 to 340 degrees, leaving an 80 degree gap at the right for the arrowhead.
        p.drawArc(QRectF(6, 6, 20, 20), 60 * 16, 280 * 16);
        p.setBrush(QColor(30, 90, 170));
        p.drawPolygon(QPolygonF({QPointF(21, 3), QPointF(27, 9), QPointF(19, 11)}));
    });
}

QIcon draw()
{
    return paint([](QPainter &p) {
        QPainterPath stroke(QPointF(4, 26));
        stroke.cubicTo(QPointF(10, 10), QPointF(16, 30), QPointF(22, 14));
        p.setPen(outline(QColor(30, 90, 170), 2.5));
        p.drawPath(stroke);
        p.setPen(outline(QColor(200, 120, 20), 4));
        // Starts at (22, 14), where the curve ends, so the two strokes join.
        p.drawLine(QPointF(22, 14), QPointF(28, 5));
    });
}

QIcon exit()
{
    return paint([](QPainter &p) {
        p.setPen(outline(QColor(90, 60, 40), 2));
        p.setBrush(QColor(170, 120, 80));
        p.drawRect(QRectF(5, 4, 14, 24));
        p.setPen(outline(QColor(200, 40, 40), 3));
        p.drawLine(QPointF(14, 16), QPointF(28, 16));
        p.drawLine(QPointF(23, 11), QPointF(28, 16));
        p.drawLine(QPointF(23, 21), QPointF(28, 16));
    });
}

QIcon nextStep()
{
    return paint([](QPainter &p) {
        p.setPen(outline(QColor(20, 110, 30)));
        p.setBrush(QColor(60, 180, 75));
        p.drawPolygon(QPolygonF({QPointF(4, 6), QPointF(16, 16), QPointF(4, 26)}));
        // The first triangle moved 12 pixels right; its left edge meets the first one's tip at x =
        // 16.
        p.drawPolygon(QPolygonF({QPointF(16, 6), QPointF(28, 16), QPointF(16, 26)}));
    });
}

} // namespace buttonpictures
