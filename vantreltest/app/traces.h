#pragma once

#include "colors.h"

#include <QList>
#include <QPoint>

#include <memory>
#include <vector>

// A lift inside a trace: no line joins the points on either side of it.
constexpr int kSeparatorCoordinate = -65534;
inline const QPoint kSeparator(kSeparatorCoordinate, kSeparatorCoordinate);

inline bool isSeparator(const QPoint &p)
{
    return p.x() == kSeparatorCoordinate && p.y() == kSeparatorCoordinate;
}

// One trace: every point of one contact identifier, in arrival order, with separators where
// the contact was lifted.
struct DrawData
{
    qint32 identifier = 0; // 0 for the mouse
    qint32 slot = 0;       // colour slot; a negative slot or identifier keeps it from being drawn
    Colorref colour = 0;   // chosen once, at creation
    std::vector<QPoint> points;

    bool isDrawn() const { return identifier >= 0 && slot >= 0; }
};

// The traces of the canvas, oldest first.
class TraceStore
{
public:
    // Appends a point (or a separator) to the identifier's trace, creating the trace for a
    // first point. Returns the trace, or null for a lift of a contact that has no trace.
    DrawData *AddPoint(qint32 slot, qint32 x, qint32 y, qint32 identifier, const Colors &colors);

    void clear();
    const std::vector<std::unique_ptr<DrawData>> &traces() const { return m_traces; }
    qsizetype pointCount() const { return m_points; }

private:
    std::vector<std::unique_ptr<DrawData>> m_traces;
    qsizetype m_points = 0;
};
