/*
 * Counts what was drawn, contact by contact, and writes the figures beside a picture of the
 * canvas. pointDrawn() updates the sets and counters, toJson() turns them into a document, and
 * save() writes both files under one base name.
 */
#include "drawingevidence.h"

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

#include <algorithm>

void DrawingEvidence::pointDrawn(Source source, qint32 identifier, bool lift)
{
    ++m_points;
    // Mouse, Touch and Tuio set bits 1, 2 and 4, so mouse and TUIO together give 5.
    m_sources |= 1u << unsigned(source);
    m_seen.insert(identifier);
    // A contact that is not down starts a stroke: points 7, 7, 7 with lift, then 7 count as two
    // strokes of contact 7.
    if (!m_down.contains(identifier)) {
        m_down.insert(identifier);
        ++m_strokes[identifier];
        m_mostAtOnce = std::max(m_mostAtOnce, int(m_down.size()));
    }
    // The removal follows the counting, so a contact whose only point is a lift still counts as
    // one stroke.
    if (lift)
        m_down.remove(identifier);
}

QJsonObject DrawingEvidence::toJson() const
{
    QJsonObject strokes;
    for (auto it = m_strokes.begin(); it != m_strokes.end(); ++it)
        strokes.insert(QString::number(it.key()), it.value());
    QJsonArray sources;
    const std::pair<Source, const char *> names[] = {{Source::Mouse, "mouse"}, {Source::Touch, "touch"}, {Source::Tuio, "tuio"}};
    for (const auto &[source, name] : names) {
        if (m_sources & (1u << unsigned(source)))
            sources.append(QLatin1StringView(name));
    }
    return {{QStringLiteral("format"), 1},
            {QStringLiteral("contactsSeen"), contactsSeen()},
            {QStringLiteral("mostAtOnce"), m_mostAtOnce},
            {QStringLiteral("strokesPerContact"), strokes},
            {QStringLiteral("pointsDrawn"), m_points},
            {QStringLiteral("pointsDroppedWhileBusy"), m_dropped},
            {QStringLiteral("inputSources"), sources}};
}

std::expected<void, QString> DrawingEvidence::save(const QString &folder, const QString &stamp, const QImage &canvas) const
{
    if (!QDir().mkpath(folder))
        return std::unexpected(QStringLiteral("cannot create %1").arg(folder));
    const QString base = QDir(folder).filePath(QStringLiteral("VantrelTest-") + stamp);

    QSaveFile picture(base + QStringLiteral(".png"));
    if (!picture.open(QIODevice::WriteOnly) || !canvas.save(&picture, "PNG") || !picture.commit())
        return std::unexpected(QStringLiteral("cannot write %1: %2").arg(picture.fileName(), picture.errorString()));
    // The picture is already committed here, so it stays in the folder when the JSON file fails.
    QSaveFile figures(base + QStringLiteral(".json"));
    if (!figures.open(QIODevice::WriteOnly) || figures.write(QJsonDocument(toJson()).toJson()) < 0 || !figures.commit())
        return std::unexpected(QStringLiteral("cannot write %1: %2").arg(figures.fileName(), figures.errorString()));
    return {};
}
