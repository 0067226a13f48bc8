/*
 * Collects points into one trace per identifier, picking the colour when the trace is created.
 */
#include "traces.h"

DrawData *TraceStore::AddPoint(qint32 slot, qint32 x, qint32 y, qint32 identifier, const Colors &colors)
{
    const QPoint point(x, y);
    // Searched from the newest trace backwards.
    for (auto it = m_traces.rbegin(); it != m_traces.rend(); ++it) {
        if ((*it)->identifier == identifier) {
            (*it)->points.push_back(point);
            ++m_points;
            return it->get();
        }
    }
    if (isSeparator(point))
        return nullptr;

    auto trace = std::make_unique<DrawData>();
    trace->identifier = identifier;
    trace->slot = slot;
    // Slots beyond the colour table take a palette colour.
    if (slot < 0)
        trace->colour = 0x0000FF;
    else if (slot < kColorCount)
        trace->colour = colors[size_t(slot)];
    else
        trace->colour = PickPaletteColor();
    trace->points.push_back(point);
    ++m_points;
    m_traces.push_back(std::move(trace));
    // Traces are held by pointer, so this address survives growth of the list, until clear().
    return m_traces.back().get();
}

void TraceStore::clear()
{
    m_traces.clear();
    m_points = 0;
}
