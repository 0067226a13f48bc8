#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <QTimeZone>

#include <expected>
#include <optional>

// The line's day: where a production day begins, in the line's own time zone. A night shift
// belongs to the day it started in; stored times stay UTC, and every "day" a figure is counted
// by (the yield's days, today's figures, the day summaries) is a line day. UTC from 00:00 until
// a line names its own.
class LineDay
{
public:
    LineDay();

    // From the texts a station file or a command gives: an IANA time zone ("Asia/Shanghai",
    // "UTC") and the day's start in whole minutes ("08:00"); the reason otherwise.
    static std::expected<LineDay, QString> parse(const QString &timeZone, const QString &dayStart);

    QString timeZoneName() const;
    QString dayStartText() const; // "08:00"
    // "Asia/Shanghai, days from 08:00"
    QString describe() const;

    // The line day an instant falls in.
    QDate dayOf(const QDateTime &instant) const;
    QString dayTextOf(const QDateTime &instant) const { return dayOf(instant).toString(Qt::ISODate); }
    // When a line day begins (UTC).
    QDateTime startOf(const QDate &day) const;
    // Whether an instant is where a line day begins.
    bool isDayStart(const QDateTime &instant) const { return startOf(dayOf(instant)) == instant.toUTC(); }

    friend bool operator==(const LineDay &a, const LineDay &b)
    {
        return a.m_zone.id() == b.m_zone.id() && a.m_start == b.m_start;
    }

private:
    LineDay(const QTimeZone &zone, const QTime &start) : m_zone(zone), m_start(start) {}

    QTimeZone m_zone;
    QTime m_start;
};
