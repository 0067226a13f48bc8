#include "runrecord.h"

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
