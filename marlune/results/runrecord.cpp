/*
 * Builds, writes and reads back the record of one test run, and translates times between typed
 * text, QDateTime and the UTC text that sorts in time order. toJson() lays the run's own keys over
 * the result's JSON, and fromJson() takes both from that same flat object. parseTimeRange() passes
 * each bound through parseUtcTime(); the storedTime functions turn such bounds, open ones
 * included, into text to compare.
 */
#include "runrecord.h"

#include "evaluation/limitsversion.h"
#include "evaluation/resultjson.h"

#include <QDebug>
#include <QUuid>

#include <tuple>

#include <pwd.h>
#include <unistd.h>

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

QString currentAccount()
{
    // The effective user id counts, not the login. The name is copied at once because getpwuid()
    // returns storage that a later call may overwrite.
    const struct passwd *account = getpwuid(geteuid());
    return account ? QString::fromLocal8Bit(account->pw_name) : QString();
}

QString isoUtc(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

// A text without a zone would be read as local time; an empty or malformed one gives an invalid
// time, which fromJson() checks for.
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
    // Worked out from the limits at each writing; fromJson() does not read it back.
    json.insert(QStringLiteral("limitsVersion"), limitsVersion(result.setup.limits));
    if (!account.isEmpty())
        json.insert(QStringLiteral("account"), account);
    if (!operatorId.isEmpty())
        json.insert(QStringLiteral("operatorId"), operatorId);
    // Tests whether a value is there, not what it is: false is written too.
    if (firstTest)
        json.insert(QStringLiteral("firstTest"), *firstTest);
    if (!receivedAt.isEmpty())
        json.insert(QStringLiteral("receivedAt"), receivedAt);
    return json;
}

std::expected<RunRecord, QString> RunRecord::fromJson(const QJsonObject &json)
{
    RunRecord run;
    run.runId = json.value(QStringLiteral("runId")).toString();
    // A missing key reads as an empty string, which parses to the null UUID and is refused here
    // along with malformed ids.
    if (QUuid::fromString(run.runId).isNull())
        return std::unexpected(QStringLiteral("the report names no run id (written before reports kept one)"));
    std::expected<TestResult, QString> result = resultjson::fromJson(json);
    if (!result)
        return std::unexpected(result.error());
    run.result = *result;
    run.station = json.value(QStringLiteral("station")).toString();
    run.startedAt = fromIsoUtc(json.value(QStringLiteral("startedAt")).toString());
    run.endedAt = fromIsoUtc(json.value(QStringLiteral("endedAt")).toString());
    run.settingsKind = json.value(QStringLiteral("settingsKind")).toInt(2);
    run.account = json.value(QStringLiteral("account")).toString();
    run.operatorId = json.value(QStringLiteral("operatorId")).toString();
    if (!run.startedAt.isValid() || !run.endedAt.isValid())
        return std::unexpected(QStringLiteral("the report's run has no valid start or end time"));
    // firstTest, receivedAt and day stay unset even when the document carries them.
    return run;
}

bool parseUtcTime(const QString &text, bool end, QDateTime &time, const LineDay &line)
{
    if (text.isEmpty())
        return true;
    const QDate date = QDate::fromString(text, Qt::ISODate);
    if (date.isValid() && text.size() == 10) {
        // As an end, 2026-12-16 becomes the start of the 17th, so the same date given for both
        // bounds spans that whole line day.
        time = line.startOf(end ? date.addDays(1) : date);
        return true;
    }
    // Without the Z, Qt would read the text as local time.
    QString withZone = text;
    if (!withZone.endsWith(QLatin1Char('Z')))
        withZone += QLatin1Char('Z');
    time = QDateTime::fromString(withZone, Qt::ISODate);
    return time.isValid();
}

QString storedTimeFrom(const QDateTime &since)
{
    // Compared as text, "0000" sorts before "2026-12-16T00:00:00.000Z" and "9999" after it, so
    // open bounds need no special case.
    return since.isValid() ? isoUtc(since) : QStringLiteral("0000");
}

QString storedTimeUntil(const QDateTime &until)
{
    return until.isValid() ? isoUtc(until) : QStringLiteral("9999");
}

std::expected<TimeRange, QString> parseTimeRange(const QString &sinceText, const QString &untilText,
                                                 const std::pair<QString, QString> &names, const LineDay &line)
{
    TimeRange range;
    // The pointer lets one loop body fill either bound. An empty text leaves its bound invalid,
    // which means open.
    for (const auto &[text, name, end, time] :
         {std::tuple{sinceText, names.first, false, &range.since}, std::tuple{untilText, names.second, true, &range.until}}) {
        // A longer text is no time; it is not repeated either.
        if (text.size() > 40 || !parseUtcTime(text, end, *time, line))
            return std::unexpected(QStringLiteral("%1 is not a date (2026-12-16) or a UTC time (2026-12-16T08:00:00)").arg(name));
    }
    // A range that ends before it begins holds no run: an answer of "0 runs" would read as a fact.
    if (range.since.isValid() && range.until.isValid() && range.since >= range.until)
        return std::unexpected(QStringLiteral("%1 is not before %2").arg(names.first, names.second));
    return range;
}

QDebug operator<<(QDebug debug, const RunRecord &run)
{
    QDebugStateSaver saver(debug);
    debug.nospace() << "RunRecord(" << run.runId << " on " << run.station << ", ended " << isoUtc(run.endedAt) << ", "
                    << run.result << ')';
    return debug;
}
