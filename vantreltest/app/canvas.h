#pragma once

#include "drawingsettings.h"
#include "marks.h"
#include "traces.h"

#include <QHash>
#include <QImage>

// The picture of the drawing test: a persistent image that the window shows.
//
// It is composed from two layers: the background (white, grid, marks) and the traces. Each
// layer is rebuilt only when something that changes how it looks has changed (size, pen
// width, colours, grid, marks, Clear); new points are drawn onto the trace layer as they come.
// So a full composition costs the same after a minute or an hour of drawing.
class Canvas
{
public:
    // The screen's size decides where mark labels near the edge go.
    void setScreenSize(const QSize &size) { m_screen = size; }
    void resize(const QSize &size);
    QSize size() const { return m_image.size(); }
    const QImage &image() const { return m_image; }

    // The full composition: white, grid, marks, then every trace.
    void compose(const TraceStore &traces, const QList<BKText> &marks, const DrawingSettings &settings);
    // Input arrived: the newest segment of every trace (with the debug text when it is on),
    // straight onto the image. Returns the part of the image that changed.
    QRect drawNewestSegments(const TraceStore &traces, const DrawingSettings &settings);
    // The same for the one trace that just received a point: redrawing the others' newest
    // segments would put the same pixels down again.
    QRect drawNewestSegment(const DrawData &trace, const DrawingSettings &settings);
    // The pen-up dot: a yellow dot of the pen width + 20, exclusive-or'ed onto the image, so
    // that drawing it twice takes it away again. Returns the part that changed.
    QRect flashPenUp(const QPoint &point, const DrawingSettings &settings);
    // The traces were cleared or replaced: the trace layer starts anew.
    void tracesCleared();

    // Pen width as drawn: at least 1, and no wider than a screen.
    static int drawnPenWidth(qint32 penWidth);

private:
    struct Look
    {
        qint32 penWidth = 0, showGrid = 0, gridWidth = 0, sameColor = 0, showNode = 0;
        Colorref mouseColour = 0;
        bool operator==(const Look &) const = default;
    };
    static Look lookOf(const DrawingSettings &settings);

    void rebuildBackground(const QList<BKText> &marks, const DrawingSettings &settings);
    // Draws the points of a trace that the trace layer does not hold yet.
    void catchUp(const DrawData &trace, const DrawingSettings &settings);
    void drawMarks(QPainter &painter, const QList<BKText> &marks) const;

    QSize m_screen;
    QImage m_image;
    QImage m_background;
    QImage m_traceLayer;
    bool m_backgroundValid = false;
    QList<BKText> m_backgroundMarks;
    Look m_backgroundLook;
    Look m_traceLook;
    bool m_traceLayerValid = false;
    QHash<const DrawData *, size_t> m_rendered; // points of each trace on the trace layer
};

// A trace's pen: its colour, or the mouse colour for every trace with SameColor.
QPen tracePen(const DrawData &trace, const DrawingSettings &settings);
