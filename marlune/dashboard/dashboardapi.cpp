/*
 * Turns a path and its query into a JSON answer drawn from the result store. answer() picks the
 * handler and, for paths that deal in days, first rereads the line day that takeRange() and line()
 * then use. Handlers check their parameters before they ask the store: the first complaint becomes
 * a 400, a store that gives no result a 503, and an unknown path, run or chart a 404. Where
 * several checks follow each other, one std::expected carries the first error past the rest.
 */
#include "dashboardapi.h"

#include "capability/capability.h"
#include "dashboard/metrics.h"
#include "drift/boundedchart.h"
#include "drift/chartstates.h"
#include "drift/driftalarms.h"
#include "gauge/gaugestudy.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace {

// The parameters a path takes; any other is refused.
std::expected<void, QString> onlyKnown(const QUrlQuery &query, const QStringList &known)
{
    for (const auto &[key, value] : query.queryItems(QUrl::FullyDecoded)) {
        // The echoed name is cut to 40 characters, which keeps an overlong key from filling the
        // reply.
        if (!known.contains(key))
            return std::unexpected(QStringLiteral("unknown parameter \"%1\"").arg(key.left(40)));
        // queryItemValue() returns just the first value of a repeated key: with limit=10&limit=50
        // the second would be dropped unnoticed, so the query is refused instead.
        if (query.allQueryItemValues(key).size() > 1)
            return std::unexpected(QStringLiteral("parameter \"%1\" given twice").arg(key));
    }
    return {};
}

// A whole number within [lowest, highest], or `fallback` when not given.
std::expected<void, QString> takeNumber(const QUrlQuery &query, const QString &name, int lowest, int highest, int fallback, int &value)
{
    if (!query.hasQueryItem(name)) {
        value = fallback;
        return {};
    }
    bool ok = false;
    const QString text = query.queryItemValue(name, QUrl::FullyDecoded);
    // Text longer than six characters is not converted at all: ok stays false and the check below
    // refuses it. An empty value, as in "top=", fails the conversion too, so the fallback serves
    // only a parameter that is absent.
    value = text.size() <= 6 ? text.toInt(&ok) : 0;
    if (!ok || value < lowest || value > highest)
        return std::unexpected(QStringLiteral("%1 must be a whole number from %2 to %3").arg(name).arg(lowest).arg(highest));
    return {};
}

// A name the filters take (station, model, step): given or not, at most 80 characters.
std::expected<void, QString> takeName(const QUrlQuery &query, const QString &name, QString &value)
{
    // An absent parameter and an empty one both give an empty string, so callers cannot tell them
    // apart. The length is checked after decoding.
    value = query.queryItemValue(name, QUrl::FullyDecoded);
    if (value.size() > 80)
        return std::unexpected(QStringLiteral("%1 is longer than 80 characters").arg(name));
    return {};
}

// The form has no '|', the character that joins the end time and the run id in the paging cursor
// of runs().
bool isRunId(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9-]{1,64}$"));
    return form.match(text).hasMatch();
}

// A whole of zero gives null instead of a division by zero. The cast makes the division a
// floating-point one: 3 of 4 gives 0.75, where integers would give 0.
QJsonValue ratio(int part, int whole)
{
    return whole == 0 ? QJsonValue() : QJsonValue(double(part) / whole);
}

HttpAnswer databaseFailed()
{
    return HttpAnswer::error(503, QStringLiteral("the results database does not answer"));
}

} // namespace

HttpAnswer HttpAnswer::json(const QJsonObject &object, int status)
{
    return {status, "application/json", QJsonDocument(object).toJson(QJsonDocument::Compact), {}};
}

HttpAnswer HttpAnswer::error(int status, const QString &why)
{
    return json({{QStringLiteral("error"), why}}, status);
}

// The texts are read against m_lineDay, so answer() has to refresh it before a handler comes here.
// When parsing fails, since and until are left untouched.
std::expected<void, QString> DashboardApi::takeRange(const QUrlQuery &query, QDateTime &since, QDateTime &until) const
{
    const auto range = parseTimeRange(query.queryItemValue(QStringLiteral("since"), QUrl::FullyDecoded),
                                      query.queryItemValue(QStringLiteral("until"), QUrl::FullyDecoded),
                                      {QStringLiteral("since"), QStringLiteral("until")}, m_lineDay);
    if (!range)
        return std::unexpected(range.error());
    since = range->since;
    until = range->until;
    return {};
}

HttpAnswer DashboardApi::answer(const QString &path, const QUrlQuery &query)
{
    // Another program may name another line day at any time: each question that takes a range
    // of days, or asks for today, reads it.
    static const QStringList withDays{QStringLiteral("line"), QStringLiteral("yield"), QStringLiteral("failures"),
                                      QStringLiteral("capability"), QStringLiteral("drift"), QStringLiteral("drift/chart"),
                                      QStringLiteral("qualify")};
    // This read comes before the handler checks its parameters, so while the store cannot give the
    // line day, even a query with a wrong parameter gets a 503 and not a 400.
    if (withDays.contains(path)) {
        const std::optional<LineDay> lineDay = m_store.lineDay();
        if (!lineDay)
            return databaseFailed();
        m_lineDay = *lineDay;
    }
    if (path == QLatin1StringView("line"))
        return line(query);
    if (path == QLatin1StringView("yield"))
        return yield(query);
    if (path == QLatin1StringView("failures"))
        return failures(query);
    if (path == QLatin1StringView("runs"))
        return runs(query);
    if (path == QLatin1StringView("metrics")) {
        if (!query.isEmpty())
            return HttpAnswer::error(400, QStringLiteral("the metrics take no parameters"));
        return metrics::answer(m_store);
    }
    if (path == QLatin1StringView("stations"))
        return stations(query);
    if (path == QLatin1StringView("capability"))
        return capability(query);
    // One handler serves both paths; the ending of the path tells it whether a single chart or the
    // list of alarms is wanted.
    if (path == QLatin1StringView("drift") || path == QLatin1StringView("drift/chart"))
        return drift(query, path.endsWith(QLatin1StringView("chart")));
    if (path == QLatin1StringView("qualify"))
        return qualify(query);
    // Five characters are cut off: "runs/A-1" hands "A-1" to run(), and "runs/" alone hands over
    // an empty id, which run() refuses with a 400.
    if (path.startsWith(QLatin1StringView("runs/"))) {
        if (!query.isEmpty())
            return HttpAnswer::error(400, QStringLiteral("a run takes no parameters"));
        return run(path.mid(5));
    }
    return HttpAnswer::error(404, QStringLiteral("no such path"));
}

HttpAnswer DashboardApi::yield(const QUrlQuery &query)
{
    QDateTime since, until;
    auto taken = onlyKnown(query, {QStringLiteral("by"), QStringLiteral("since"), QStringLiteral("until")});
    // The expected value tests true while it holds no error, so each check runs only if those
    // before it passed, and the message that goes out is that of the first failure.
    if (taken)
        taken = takeRange(query, since, until);
    if (!taken)
        return HttpAnswer::error(400, taken.error());
    QString by = query.queryItemValue(QStringLiteral("by"), QUrl::FullyDecoded);
    // Absent and empty both mean "all", and the answer names that word in its "by" field.
    if (by.isEmpty())
        by = QStringLiteral("all");
    // Not by operator: that yield walks every run of its range, which the day counts spare the
    // page's questions.
    const std::optional<ResultStore::YieldBy> group =
        by == QLatin1StringView("all") ? ResultStore::YieldBy::None : ResultStore::yieldByNamed(by);
    if (!group || group == ResultStore::YieldBy::Operator)
        return HttpAnswer::error(400, QStringLiteral("by must be day, station, model, pvn, limits or all"));
    const std::optional<QList<ResultStore::YieldRow>> rows = m_store.yield(*group, since, until);
    if (!rows)
        return databaseFailed();
    QJsonArray out;
    // The two yields have different bases, tests and frames: 10 tests of 8 frames with 9 passes
    // and 6 first-pass passes give 0.9 and 0.75. A row without tests or frames gets null there.
    for (const ResultStore::YieldRow &r : *rows)
        out.append(QJsonObject{{QStringLiteral("group"), r.group},
                               {QStringLiteral("tests"), r.tests},
                               {QStringLiteral("passes"), r.passes},
                               {QStringLiteral("frames"), r.frames},
                               {QStringLiteral("firstPassPasses"), r.firstPassPasses},
                               {QStringLiteral("yield"), ratio(r.passes, r.tests)},
                               {QStringLiteral("firstPassYield"), ratio(r.firstPassPasses, r.frames)}});
    return HttpAnswer::json({{QStringLiteral("by"), by}, {QStringLiteral("rows"), out}});
}

HttpAnswer DashboardApi::failures(const QUrlQuery &query)
{
    QDateTime since, until;
    int top = 0;
    auto taken = onlyKnown(query, {QStringLiteral("top"), QStringLiteral("since"), QStringLiteral("until")});
    if (taken)
        taken = takeRange(query, since, until);
    // Without "top", 20 rows are asked for. A value of 0 or above kMaxTop is refused rather than
    // clamped.
    if (taken)
        taken = takeNumber(query, QStringLiteral("top"), 1, kMaxTop, 20, top);
    if (!taken)
        return HttpAnswer::error(400, taken.error());
    const std::optional<QList<ResultStore::FailureRow>> rows = m_store.failures(top, since, until);
    if (!rows)
        return databaseFailed();
    QJsonArray out;
    for (const ResultStore::FailureRow &r : *rows) {
        QJsonArray stations;
        for (const ResultStore::StationFailures &s : r.stations)
            stations.append(QJsonObject{{QStringLiteral("station"), s.station}, {QStringLiteral("failures"), s.failures}});
        out.append(QJsonObject{{QStringLiteral("channelSet"), r.channelSet},
                               {QStringLiteral("boardLabel"), r.boardLabel},
                               {QStringLiteral("failures"), r.failures},
                               {QStringLiteral("runs"), r.runs},
                               {QStringLiteral("stations"), stations}});
    }
    return HttpAnswer::json({{QStringLiteral("rows"), out}});
}

// Shared by the list of runs and the single run, so both describe a run alike. An empty verdict or
// first NG line goes out as null, and pvn is padded to four hexadecimal digits: 26 becomes 0x001A.
QJsonObject DashboardApi::summaryJson(const ResultStore::RunSummary &run)
{
    return {{QStringLiteral("runId"), run.runId},
            {QStringLiteral("station"), run.station},
            {QStringLiteral("startedAt"), run.startedAt},
            {QStringLiteral("endedAt"), run.endedAt},
            {QStringLiteral("model"), run.model},
            {QStringLiteral("sid"), run.sid},
            {QStringLiteral("pvn"), QString::asprintf("0x%04X", run.pvn)},
            {QStringLiteral("verdict"), run.verdict.isEmpty() ? QJsonValue() : QJsonValue(run.verdict)},
            {QStringLiteral("ending"), run.ending},
            {QStringLiteral("deviceName"), run.deviceName},
            {QStringLiteral("firstNgLine"), run.firstNgLine.isEmpty() ? QJsonValue() : QJsonValue(run.firstNgLine)}};
}

HttpAnswer DashboardApi::runs(const QUrlQuery &query)
{
    int limit = 0;
    auto taken = onlyKnown(query, {QStringLiteral("limit"), QStringLiteral("before")});
    if (taken)
        taken = takeNumber(query, QStringLiteral("limit"), 1, kMaxRuns, 50, limit);
    if (!taken)
        return HttpAnswer::error(400, taken.error());
    // The cursor: the end time and run id of the last run of the page before, as "next" gave it.
    const QString before = query.queryItemValue(QStringLiteral("before"), QUrl::FullyDecoded);
    QString beforeEnded, beforeId;
    if (!before.isEmpty()) {
        const QStringList parts = before.split(QLatin1Char('|'));
        // split() keeps empty parts, so a cursor with a trailing '|' has three and is refused.
        // Both halves are checked before either is passed to the store.
        if (parts.size() != 2 || !fromIsoUtc(parts[0]).isValid() || !isRunId(parts[1]))
            return HttpAnswer::error(400, QStringLiteral("before must be a cursor that \"next\" gave"));
        beforeEnded = parts[0];
        beforeId = parts[1];
    }
    // For the first page both cursor strings are still empty.
    const std::optional<QList<ResultStore::RunSummary>> rows = m_store.latestRuns(limit, beforeEnded, beforeId);
    if (!rows)
        return databaseFailed();
    QJsonArray out;
    for (const ResultStore::RunSummary &r : *rows)
        out.append(summaryJson(r));
    // A page shorter than the limit is the last one. With a limit of 50, 49 rows give null, while
    // exactly 50 give a cursor even if no run follows. The limit is at least 1, so a full page has
    // a last row to take the cursor from.
    const QJsonValue next = rows->size() < limit ? QJsonValue()
                                                 : QJsonValue(rows->last().endedAt + QLatin1Char('|') + rows->last().runId);
    return HttpAnswer::json({{QStringLiteral("runs"), out}, {QStringLiteral("next"), next}});
}

HttpAnswer DashboardApi::run(const QString &runId)
{
    if (!isRunId(runId))
        return HttpAnswer::error(400, QStringLiteral("not a run id"));
    const std::optional<QList<ResultStore::RunSummary>> found = m_store.runSummary(runId);
    if (!found)
        return databaseFailed();
    if (found->isEmpty())
        return HttpAnswer::error(404, QStringLiteral("no such run"));
    // The summary has already shown that the run exists, so an empty result here is answered as a
    // database failure and not as an unknown run.
    const std::optional<RunRecord> run = m_store.load(runId);
    if (!run)
        return databaseFailed();
    // The report, and beside each step the window every channel was held to (null: unchecked).
    QJsonObject json = run->toJson();
    QJsonArray steps = json.value(QStringLiteral("steps")).toArray();
    // The steps in the JSON and those of the loaded result are paired by position; the shorter of
    // the two lists ends the loop.
    for (int s = 0; s < steps.size() && s < run->result.steps.size(); ++s) {
        // Both arrays get one entry for each channel, in the order of the step's channels. A
        // missing bound keeps its place as null, so that later entries do not shift.
        QJsonArray minimum, maximum;
        for (const ChannelResult &c : run->result.steps[s].channels) {
            minimum.append(c.minimum ? QJsonValue(qint64(*c.minimum)) : QJsonValue());
            maximum.append(c.maximum ? QJsonValue(qint64(*c.maximum)) : QJsonValue());
        }
        QJsonObject step = steps[s].toObject();
        // Of each failing channel, whether its level failed (else its noise did).
        QJsonArray failing = step.value(QStringLiteral("failing")).toArray();
        for (int f = 0; f < failing.size(); ++f) {
            QJsonObject channel = failing[f].toObject();
            const int index = channel.value(QStringLiteral("channel")).toInt();
            const auto &channels = run->result.steps[s].channels;
            // The search goes by the channel's own index, since its position in the list need not
            // be the same.
            const auto found = std::find_if(channels.begin(), channels.end(), [index](const ChannelResult &c) { return c.index == index; });
            // A failing channel that has no result in this step gets false, the same as one whose
            // level passed.
            channel.insert(QStringLiteral("levelFailed"), found != channels.end() && !found->levelPass);
            // toObject() and toArray() give copies, so each changed value has to be written back
            // into what holds it: channel into failing, failing into step, step into steps, and
            // steps into the report.
            failing[f] = channel;
        }
        step.insert(QStringLiteral("failing"), failing);
        step.insert(QStringLiteral("minimum"), minimum);
        step.insert(QStringLiteral("maximum"), maximum);
        steps[s] = step;
    }
    json.insert(QStringLiteral("steps"), steps);
    // first() needs a list that is not empty, which the 404 above has ensured.
    json.insert(QStringLiteral("summary"), summaryJson(found->first()));
    return HttpAnswer::json(json);
}

HttpAnswer DashboardApi::line(const QUrlQuery &query)
{
    if (!query.isEmpty())
        return HttpAnswer::error(400, QStringLiteral("the line takes no parameters"));
    // The clock is read once, so "today" and "todayFrom" speak of the same day even if the line
    // day turns while the answer is built.
    const QDate today = m_lineDay.dayOf(QDateTime::currentDateTimeUtc());
    return HttpAnswer::json({{QStringLiteral("timeZone"), m_lineDay.timeZoneName()},
                             {QStringLiteral("dayStart"), m_lineDay.dayStartText()},
                             {QStringLiteral("today"), today.toString(Qt::ISODate)},
                             {QStringLiteral("todayFrom"), isoUtc(m_lineDay.startOf(today))}});
}

HttpAnswer DashboardApi::stations(const QUrlQuery &query)
{
    if (!query.isEmpty())
        return HttpAnswer::error(400, QStringLiteral("the stations take no parameters"));
    const auto last = m_store.lastTests();
    if (!last)
        return databaseFailed();
    QJsonArray out;
    // A station whose last test time is empty is still listed, with null for the time.
    for (const auto &[station, at] : *last)
        out.append(QJsonObject{{QStringLiteral("station"), station}, {QStringLiteral("lastTestAt"), at.isEmpty() ? QJsonValue() : QJsonValue(at)}});
    return HttpAnswer::json({{QStringLiteral("stations"), out}});
}

HttpAnswer DashboardApi::capability(const QUrlQuery &query)
{
    ResultStore::RunFilter filter;
    int worst = 0;
    // Taken in turn: the first that is wrong is said.
    auto taken = onlyKnown(query, {QStringLiteral("model"), QStringLiteral("station"), QStringLiteral("since"), QStringLiteral("until"),
                                   QStringLiteral("worst")});
    if (taken)
        taken = takeRange(query, filter.since, filter.until);
    if (taken)
        taken = takeName(query, QStringLiteral("model"), filter.model);
    if (taken)
        taken = takeName(query, QStringLiteral("station"), filter.station);
    if (taken)
        taken = takeNumber(query, QStringLiteral("worst"), 1, kMaxChannels, 50, worst);
    if (!taken)
        return HttpAnswer::error(400, taken.error());
    // The rows and the number of runs read come from the same study object, so it has to outlive
    // compute() and be asked for its count afterwards.
    Capability study(m_store);
    const auto rows = study.compute(filter, false, worst);
    if (!rows)
        return databaseFailed();
    return HttpAnswer::json(Capability::toJson(*rows, study.runsRead()));
}

HttpAnswer DashboardApi::drift(const QUrlQuery &query, bool chart)
{
    QString step, figureText;
    ResultStore::RunFilter filter;
    Drift::Options rules;
    int three = 0, nine = 0, six = 0;
    QStringList known{QStringLiteral("model"), QStringLiteral("station"), QStringLiteral("since"), QStringLiteral("until"),
                      QStringLiteral("baseline"), QStringLiteral("three"), QStringLiteral("nine"), QStringLiteral("six")};
    // Without the chart, onlyKnown() refuses "step" and "figure", so both texts stay empty on the
    // alarms path and the shared checks below do nothing for them.
    if (chart)
        known << QStringLiteral("step") << QStringLiteral("figure");
    // Taken in turn: the first that is wrong is said.
    auto taken = onlyKnown(query, known);
    if (taken)
        taken = takeRange(query, filter.since, filter.until);
    // The elements of the braced list are constant copies, so they carry pointers: writing through
    // these fills the filter and the two local texts. After an error the remaining turns do
    // nothing.
    for (const auto &[name, value] : {std::pair{QStringLiteral("model"), &filter.model}, std::pair{QStringLiteral("station"), &filter.station},
                                      std::pair{QStringLiteral("step"), &step}, std::pair{QStringLiteral("figure"), &figureText}}) {
        if (taken)
            taken = takeName(query, name, *value);
    }
    // The fallback is passed by value, so the rules' own default can be given as fallback while
    // the same field takes the result.
    if (taken)
        taken = takeNumber(query, QStringLiteral("baseline"), 10, 100000, rules.baselineRuns, rules.baselineRuns);
    // Each rule is off unless its parameter is 1. takeNumber() writes an int, so the values are
    // gathered in ints and turned into switches after the error check.
    for (const auto &[name, value] : {std::pair{QStringLiteral("three"), &three}, std::pair{QStringLiteral("nine"), &nine},
                                      std::pair{QStringLiteral("six"), &six}}) {
        if (taken)
            taken = takeNumber(query, name, 0, 1, 0, *value);
    }
    if (!taken)
        return HttpAnswer::error(400, taken.error());
    // No figure means level, and a name that is not known leaves the optional empty.
    const std::optional<ChartState::Figure> figure = figureOfName(figureText.isEmpty() ? QStringLiteral("level") : figureText);
    // Past this check a chart question has a figure, which the code below relies on when it
    // dereferences it. A model is not required.
    if (chart && (filter.station.isEmpty() || step.isEmpty() || !figure))
        return HttpAnswer::error(400, QStringLiteral("a chart needs station and step (and a figure: level or noise)"));
    rules.beyondThreeSigma = three == 1;
    rules.nineOnOneSide = nine == 1;
    rules.sixTrending = six == 1;
    // The question for alarms ends in this branch; what follows serves a single chart.
    if (!chart) {
        const auto answer = driftAlarms(m_store, filter, rules);
        if (!answer)
            return databaseFailed();
        return HttpAnswer::json(Drift::toJson(answer->alarms, answer->charts, answer->missing));
    }
    // The chart the folded summaries keep, unless a range or other limits were asked for.
    if (driftAnsweredBySummaries(filter, rules)) {
        const auto kept = BoundedChart::kept(m_store, {filter.station, filter.model, step, *figure}, rules);
        if (kept)
            return HttpAnswer::json(kept->toJson());
        // kept() fails in two ways: a reason in "missing" says that there is no such chart and
        // gives a 404, while an empty reason is taken as a database failure and gives a 503.
        if (!kept.error().missing.isEmpty())
            return HttpAnswer::error(404, QStringLiteral("no chart of that station and step: %1").arg(kept.error().missing));
        return databaseFailed();
    }
    // The filter has no step, so series of other steps can come back too; the loop below passes
    // over them.
    const auto series = readLevelSeries(m_store, filter);
    if (!series)
        return databaseFailed();
    // The false keeps database() from opening the connection when it is closed; the store's own
    // connection is used as it stands.
    const auto rebaselines = driftnotes::rebaselines(QSqlDatabase::database(m_store.connectionName(), false));
    if (!rebaselines)
        return databaseFailed();
    // Reasons are gathered over every series of the step and looked at only after the loop, so a
    // figure missing from one series does not hide a chart that a later one has.
    QList<Drift::Missing> missing;
    for (const LevelSeries &s : *series) {
        if (s.step != step)
            continue;
        for (const Drift::Chart &found : Drift::chartsOf(s, rules, *rebaselines, &missing)) {
            if (found.figure == *figure)
                return HttpAnswer::json(BoundedChart::fromChart(found, rules).toJson());
        }
    }
    // as_const keeps the loop from calling the non-const begin(), which could detach the list and
    // copy it.
    for (const Drift::Missing &m : std::as_const(missing)) {
        if (m.figure == *figure)
            return HttpAnswer::error(404, QStringLiteral("no chart of that station and step: %1").arg(m.reason));
    }
    // Reached when the series of this step, if there are any, gave neither a chart nor a reason
    // for the figure.
    return HttpAnswer::error(404, QStringLiteral("no chart of that station and step: no runs"));
}

HttpAnswer DashboardApi::qualify(const QUrlQuery &query)
{
    ResultStore::RunFilter filter;
    // Set here and not open to the query: onlyKnown() lets through just the two ends of the range,
    // so a caller cannot widen the study to other runs.
    filter.golden = ResultStore::GoldenRuns::Only;
    auto taken = onlyKnown(query, {QStringLiteral("since"), QStringLiteral("until")});
    if (taken)
        taken = takeRange(query, filter.since, filter.until);
    if (!taken)
        return HttpAnswer::error(400, taken.error());
    const auto results = GaugeStudy::studyStored(m_store, filter);
    if (!results)
        return databaseFailed();
    return HttpAnswer::json(GaugeStudy::toJson(*results));
}
