#include "lineday.h"

#include <QRegularExpression>

LineDay::LineDay() : m_zone(QTimeZone::utc()), m_start(0, 0)
{
}

std::expected<LineDay, QString> LineDay::parse(const QString &timeZone, const QString &dayStart)
{
    // "UTC" is a name the system's zone files may not list; it needs none.
    const QTimeZone zone = timeZone == QLatin1StringView("UTC") ? QTimeZone::utc() : QTimeZone(timeZone.toUtf8());
    if (timeZone.size() > 64 || !zone.isValid())
        return std::unexpected(QStringLiteral("the time zone \"%1\" is not one this system knows (an IANA name: Asia/Shanghai, "
                                              "Europe/Berlin, UTC)")
                                   .arg(timeZone.left(64)));
    static const QRegularExpression clock(QStringLiteral("^([01][0-9]|2[0-3]):[0-5][0-9]$"));
    if (!clock.match(dayStart).hasMatch())
        return std::unexpected(
            QStringLiteral("the day's start \"%1\" is not a time of day from 00:00 to 23:59 (08:00)").arg(dayStart.left(20)));
    return LineDay(zone, QTime::fromString(dayStart, QStringLiteral("HH:mm")));
}

QString LineDay::timeZoneName() const
{
    return m_zone == QTimeZone::utc() ? QStringLiteral("UTC") : QString::fromUtf8(m_zone.id());
}

QString LineDay::dayStartText() const
{
    return m_start.toString(QStringLiteral("HH:mm"));
}

QString LineDay::describe() const
{
    return QStringLiteral("%1, days from %2").arg(timeZoneName(), dayStartText());
}

QDate LineDay::dayOf(const QDateTime &instant) const
{
    // The wall clock of the line: before the day's start it is still the day before.
    const QDateTime local = instant.toTimeZone(m_zone);
    return local.time() < m_start ? local.date().addDays(-1) : local.date();
}

QDateTime LineDay::startOf(const QDate &day) const
{
    // A start the clocks skip (a daylight-saving gap) is taken as the first moment after the gap.
    QTime start = m_start;
    QDateTime at(day, start, m_zone);
    for (int minutes = 0; !at.isValid() && minutes < 24 * 60 && start < QTime(23, 59); ++minutes) {
        start = start.addSecs(60);
        at = QDateTime(day, start, m_zone);
    }
    return at.toUTC();
}
