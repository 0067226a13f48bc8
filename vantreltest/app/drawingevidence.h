#pragma once

#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QString>

#include <expected>

class QImage;

// What one drawing test took in, kept as evidence beside its picture: the contacts seen, the
// most down at once, the strokes of each contact, the points drawn, the points dropped while
// the window was busy, and the input sources used.
class DrawingEvidence
{
public:
    enum class Source { Mouse, Touch, Tuio };

    // A point that went onto a trace; `lift` ends the contact's stroke (a new stroke starts
    // with the contact's next point).
    void pointDrawn(Source source, qint32 identifier, bool lift);
    void pointDropped() { ++m_dropped; }

    int contactsSeen() const { return int(m_seen.size()); }
    int mostAtOnce() const { return m_mostAtOnce; }
    qint64 pointsDrawn() const { return m_points; }

    // The JSON document: "format" 1 and the figures above.
    QJsonObject toJson() const;

    // Writes "VantrelTest-<stamp>.png" and "VantrelTest-<stamp>.json" into the folder, creating
    // it, each replaced whole; what went wrong when either cannot be written.
    std::expected<void, QString> save(const QString &folder, const QString &stamp, const QImage &canvas) const;

private:
    QSet<qint32> m_seen;
    QSet<qint32> m_down;
    int m_mostAtOnce = 0;
    QMap<qint32, int> m_strokes;
    qint64 m_points = 0;
    qint64 m_dropped = 0;
    unsigned m_sources = 0; // one bit per Source
};
