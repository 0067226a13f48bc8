/*
 * Builds the size-bounded form of a control chart by two routes and writes it as JSON. fromChart
 * condenses a chart already computed over a range, while kept puts one together from the stored
 * state, the stored days and the latest runs. Both draw the newest runs singly and gather older
 * ones into buckets. In kept the order matters: the states are completed with the unfolded runs
 * before the chart is looked up, and the alarms are gathered before points and buckets are marked
 * with them.
 */
#include "boundedchart.h"

#include "drift/chartdays.h"
#include "drift/levelseries.h"

#include <QJsonArray>
#include <QSet>

#include <algorithm>
#include <limits>

namespace {

// Filters by rule and keeps the order of the state's episodes, which the drawn alarms rely on to
// be oldest first.
QList<ChartState::Episode> episodesAsked(const ChartState &state, const Drift::Options &options)
{
    QList<ChartState::Episode> asked;
    for (const ChartState::Episode &e : state.episodes()) {
        if (Drift::asks(options, e.rule))
            asked << e;
    }
    return asked;
}

// The chart's value in each of these runs that has its step, in the order given; none, with the
// reason in the store's error, when the database fails.
std::optional<QList<BoundedChart::Point>> valuesOf(ResultStore &store, const ChartKey &key, const QList<ResultStore::JudgedRun> &runs)
{
    QList<BoundedChart::Point> points;
    for (const ResultStore::JudgedRun &run : runs) {
        // An empty list means a run without levels and is passed over; only a missing optional is
        // a failure and ends the reading.
        const std::optional<QList<StepLevel>> levels = levelsOfRun(store, run);
        if (!levels)
            return std::nullopt;
        for (const StepLevel &l : *levels) {
            // `broken` is left false here, since a run's levels do not tell it; kept() sets it on
            // the drawn points from the alarms.
            if (l.step == key.step)
                points << BoundedChart::Point{run.runId, run.endedAt, key.figure == ChartState::Figure::Level ? l.level : l.noise, false};
        }
    }
    return points;
}

} // namespace

QList<BoundedChart::Bucket> BoundedChart::merged(const QList<Bucket> &buckets, int most)
{
    // Few enough already: returned as they are. Past this line `most` is a divisor and must be
    // above 0.
    if (buckets.size() <= most)
        return buckets;
    // Rounded up, so that the groups never exceed `most`: 1,100 buckets with a bound of 500 give
    // (1100 + 499) / 500 = 3 to a group, hence 367 groups, the last one with two.
    const qsizetype each = (buckets.size() + most - 1) / most;
    QList<Bucket> out;
    for (qsizetype i = 0; i < buckets.size(); i += each) {
        Bucket b = buckets[i];
        for (qsizetype j = i + 1; j < std::min(buckets.size(), i + each); ++j) {
            const Bucket &next = buckets[j];
            // Taking the neighbour's end without comparing is right only because the buckets come
            // oldest first.
            b.lastAt = next.lastAt;
            b.runs += next.runs;
            b.low = std::min(b.low, next.low);
            b.high = std::max(b.high, next.high);
            b.broken += next.broken;
        }
        out << b;
    }
    return out;
}

BoundedChart BoundedChart::fromChart(const Drift::Chart &chart, const Drift::Options &options)
{
    BoundedChart drawn;
    drawn.key = {chart.station, chart.model, chart.step, chart.figure};
    drawn.state = chart.state;
    drawn.alarms = episodesAsked(chart.state, options);
    // Positions in chart.points, not run ids; as a set, a run listed twice still counts once.
    const QSet<int> broken(chart.broken.begin(), chart.broken.end());
    // The index of the first run drawn singly, and so also the number of runs that go into the
    // history; 0 when the chart has no more than kLatestRuns.
    const qsizetype latest = std::max<qsizetype>(0, chart.points.size() - kLatestRuns);
    const auto valueOf = [&](const LevelPoint &p) { return chart.figure == ChartState::Figure::Level ? p.level : p.noise; };
    // The history in spans of equal runs, as many as the bound allows.
    const qsizetype span = std::max<qsizetype>(1, (latest + kMaxBuckets - 1) / kMaxBuckets);
    for (qsizetype i = 0; i < latest; i += span) {
        // Starts with 0 runs although it takes its values from run i, because the inner loop
        // begins at i again and counts it. With 2,500 points, 1,500 are history and the span is
        // (1500 + 499) / 500 = 3, which makes 500 buckets.
        Bucket b{chart.points[i].endedAt, chart.points[i].endedAt, 0, valueOf(chart.points[i]), valueOf(chart.points[i]), 0};
        for (qsizetype j = i; j < std::min(latest, i + span); ++j) {
            const double v = valueOf(chart.points[j]);
            b.lastAt = chart.points[j].endedAt;
            ++b.runs;
            b.low = std::min(b.low, v);
            b.high = std::max(b.high, v);
            b.broken += broken.contains(int(j)) ? 1 : 0;
        }
        drawn.history << b;
    }
    for (qsizetype i = latest; i < chart.points.size(); ++i)
        drawn.points << Point{chart.points[i].runId, chart.points[i].endedAt, valueOf(chart.points[i]), broken.contains(int(i))};
    return drawn;
}

std::expected<BoundedChart, BoundedChart::NotDrawn> BoundedChart::kept(ResultStore &store, ChartKey key, const Drift::Options &options)
{
    // NotDrawn has two texts: `failed` fills the error for a database that could not be read,
    // `none` fills `missing` for a chart that does not exist.
    const auto failed = [](const QString &why) { return std::unexpected(NotDrawn{{}, why}); };
    const auto none = [](const QString &why) { return std::unexpected(NotDrawn{why, {}}); };
    const QSqlDatabase db = QSqlDatabase::database(store.connectionName(), false);
    // Read before any run is fed, because feedRuns needs them along with the states.
    const auto rebaselines = driftnotes::rebaselines(db);
    if (!rebaselines)
        return failed(rebaselines.error());
    auto states = chartstates::load(db, key.station);
    if (!states)
        return failed(states.error());
    // The runs not folded yet are few (a fold follows every sync): added as a reader adds them.
    ResultStore::RunFilter notFolded;
    notFolded.station = key.station;
    notFolded.model = key.model;
    notFolded.folding = ResultStore::RunFilter::Folding::NotFolded;
    if (auto fed = chartstates::feedRuns(store, notFolded, *states, *rebaselines); !fed)
        return failed(fed.error());
    auto found = states->constEnd();
    for (auto it = states->constBegin(); it != states->constEnd(); ++it) {
        const ChartKey &k = it.key();
        // An empty model matches any, so the first match in the order of the states wins.
        if (k.station == key.station && k.step == key.step && k.figure == key.figure && (key.model.isEmpty() || k.model == key.model)) {
            found = it;
            break;
        }
    }
    if (found == states->constEnd())
        return none(QStringLiteral("no runs"));
    // Found but not judged yet, or without limits: the state itself words the reason, such as "12
    // of 25 baseline runs".
    if (!found->isChart())
        return none(found->missingReason());
    BoundedChart drawn;
    // The key as found, not as asked: it names the model even when the caller left it empty, so
    // the reads below stay with that one chart.
    drawn.key = found.key();
    drawn.state = *found;
    // The closed alarms of this chart alone: a station's year holds thousands of other charts'.
    if (auto episodes = chartstates::addClosedEpisodes(db, drawn.key, drawn.state, Drift::rulesAsked(options)); !episodes)
        return failed(episodes.error());
    drawn.alarms = episodesAsked(drawn.state, options);
    // An episode keeps the run that opened it but just a count of its breaks, so what gets marked
    // on the points is where an alarm opened.
    QSet<QString> opened;
    for (const ChartState::Episode &e : std::as_const(drawn.alarms))
        opened.insert(e.opened.runId);

    // The latest runs, whole (read newest first, drawn oldest first).
    std::optional<QList<ResultStore::JudgedRun>> latest = store.levelRuns(drawn.key.station, drawn.key.model, {}, {}, {}, kLatestRuns);
    if (!latest)
        return failed(store.error());
    // Reversed in place, so latest->first() below is the oldest run drawn singly.
    std::reverse(latest->begin(), latest->end());
    const std::optional<QList<Point>> points = valuesOf(store, drawn.key, *latest);
    if (!points)
        return failed(store.error());
    drawn.points = *points;
    for (Point &p : drawn.points)
        p.broken = opened.contains(p.runId);
    // Compares the runs read, not the points: a run without this step gives no point, so fewer
    // points than kLatestRuns would not prove that nothing lies before them.
    if (latest->size() < kLatestRuns || drawn.points.isEmpty())
        return drawn; // every run is drawn

    // Before them: the kept days, and the runs of the first drawn run's day before it (at most
    // a day's runs of one station, read as the drawn ones are).
    const ResultStore::JudgedRun &first = latest->first();
    // The kept row of this day also covers runs already drawn singly and would count them twice.
    // So the kept days stop before it, and its earlier runs are read one by one.
    const QString firstDay = first.day;
    const auto days = chartdays::load(db, drawn.key, firstDay);
    if (!days)
        return failed(days.error());
    const std::optional<LineDay> lineDay = store.lineDay();
    if (!lineDay)
        return failed(store.error());
    // The day is the line's, which need not begin at midnight UTC, so its start is worked out
    // before it can bound a query by time.
    const QString firstDayStart = isoUtc(lineDay->startOf(QDate::fromString(firstDay, Qt::ISODate)));
    // The kept days hold no breaks, so `broken` starts at 0 and is counted from the alarms below.
    for (const auto &[day, kept] : *days)
        drawn.history << Bucket{kept.firstAt, kept.lastAt, kept.runs, kept.low, kept.high, 0};
    // Ends at the first drawn run, given by both its time and its id, and has no practical limit
    // on the number of runs.
    const std::optional<QList<ResultStore::JudgedRun>> sameDay =
        store.levelRuns(drawn.key.station, drawn.key.model, firstDayStart, first.endedAt, first.runId, std::numeric_limits<int>::max());
    // Either read may have failed; both leave their reason in the store, so one check serves for
    // the two.
    const std::optional<QList<Point>> before = sameDay ? valuesOf(store, drawn.key, *sameDay) : std::nullopt;
    if (!before)
        return failed(store.error());
    ChartDay partial;
    // These runs come newest first, which does no harm: ChartDay keeps the earliest and the latest
    // time by comparing.
    for (const Point &p : *before)
        partial.add(p.endedAt, p.value);
    // When the first drawn run is also the first of its day there is nothing before it, and a
    // bucket without times or values is not added.
    if (partial.runs > 0)
        drawn.history << Bucket{partial.firstAt, partial.lastAt, partial.runs, partial.low, partial.high, 0};
    // The alarms opened in the history, by the span they fall in.
    for (const ChartState::Episode &e : std::as_const(drawn.alarms)) {
        for (Bucket &b : drawn.history) {
            // Compares the times as text, which follows time order as long as they share one ISO
            // form. The first span that fits takes the alarm, so it is counted once; one opened
            // among the single points fits none.
            if (e.opened.endedAt >= b.firstAt && e.opened.endedAt <= b.lastAt) {
                ++b.broken;
                break;
            }
        }
    }
    // Done last, so that merging adds up the counts just made along with the runs.
    drawn.history = merged(drawn.history, kMaxBuckets);
    return drawn;
}

QJsonObject BoundedChart::toJson() const
{
    QJsonArray spans, drawn, opened;
    for (const Bucket &b : history)
        spans.append(QJsonObject{{QStringLiteral("from"), b.firstAt}, {QStringLiteral("until"), b.lastAt}, {QStringLiteral("runs"), b.runs},
                                 {QStringLiteral("low"), b.low}, {QStringLiteral("high"), b.high}, {QStringLiteral("broken"), b.broken}});
    // "level" carries the point's value in either case; on a noise chart that is the noise.
    for (const Point &p : points)
        drawn.append(QJsonObject{{QStringLiteral("runId"), p.runId}, {QStringLiteral("at"), p.endedAt}, {QStringLiteral("level"), p.value},
                                 {QStringLiteral("broken"), p.broken}});
    for (const ChartState::Episode &e : alarms)
        opened.append(QJsonObject{{QStringLiteral("runId"), e.opened.runId}, {QStringLiteral("at"), e.opened.endedAt},
                                  {QStringLiteral("beganAt"), e.began.endedAt}, {QStringLiteral("rule"), Drift::ruleName(e.rule)},
                                  {QStringLiteral("open"), !e.closed.has_value()},
                                  {QStringLiteral("closedAt"), e.closed ? QJsonValue(e.closed->endedAt) : QJsonValue()}});
    // The total behind the chart, not the number of items sent: 1,000 points and 500 buckets of 3
    // runs give 2,500.
    qint64 runs = points.size();
    for (const Bucket &b : history)
        runs += b.runs;
    const double centre = state.centre();
    const double sigma = state.sigma();
    const double jump = state.jumpLimit();
    const bool level = key.figure == ChartState::Figure::Level;
    // The control limits lie three sigma from the centre: a centre of 10 with a sigma of 0.5 gives
    // 8.5 and 11.5. A noise chart is not judged for downward jumps, so its jumpLower is null, as
    // is the closedAt of an alarm still open.
    return {{QStringLiteral("station"), key.station}, {QStringLiteral("model"), key.model}, {QStringLiteral("step"), key.step},
            {QStringLiteral("figure"), figureName(key.figure)}, {QStringLiteral("centre"), centre}, {QStringLiteral("sigma"), sigma},
            {QStringLiteral("lower"), centre - 3 * sigma}, {QStringLiteral("upper"), centre + 3 * sigma},
            {QStringLiteral("jumpLower"), level ? QJsonValue(centre - jump * sigma) : QJsonValue()},
            {QStringLiteral("jumpUpper"), centre + jump * sigma}, {QStringLiteral("runs"), runs},
            {QStringLiteral("history"), spans}, {QStringLiteral("points"), drawn}, {QStringLiteral("alarms"), opened}};
}
