#include "runrecord.h"

#include "evaluation/resultjson.h"

#include <QUuid>

RunRecord RunRecord::create(const QString &station, const QDateTime &startedAt, const QDateTime &endedAt,
                            int settingsKind, const TestResult &result)
{
    RunRecord run;
    run.runId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    run.station = station;
    run.startedAt = startedAt.toUTC();
    run.endedAt = endedAt.toUTC();
    run.settingsKind = settingsKind;
    run.result = result;
    return run;
}

QString isoUtc(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

QDateTime fromIsoUtc(const QString &text)
{
    return QDateTime::fromString(text, Qt::ISODateWithMs).toUTC();
}

QJsonObject RunRecord::toJson() const
{
    QJsonObject json = resultjson::toJson(result);
    json.insert(QStringLiteral("runId"), runId);
    json.insert(QStringLiteral("station"), station);
    json.insert(QStringLiteral("startedAt"), isoUtc(startedAt));
    json.insert(QStringLiteral("endedAt"), isoUtc(endedAt));
    json.insert(QStringLiteral("settingsKind"), settingsKind);
    return json;
}

bool parseUtcTime(const QString &text, bool end, QDateTime &time)
{
    if (text.isEmpty())
        return true;
    const QDate date = QDate::fromString(text, Qt::ISODate);
    if (date.isValid() && text.size() == 10) {
        time = QDateTime(end ? date.addDays(1) : date, QTime(0, 0), Qt::UTC);
        return true;
    }
    QString withZone = text;
    if (!withZone.endsWith(QLatin1Char('Z')))
        withZone += QLatin1Char('Z');
    time = QDateTime::fromString(withZone, Qt::ISODate);
    return time.isValid();
}
