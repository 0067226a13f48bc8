/*
 * Turns the summed levels of judged runs into one capability row per channel and window, and rows
 * into JSON. compute() gathers sums by station and model, from the kept day sums plus the runs not
 * yet folded into them where answeredBySummaries() allows, otherwise from every run of the range.
 * Both sources meet in one map, so the statistics that follow don't depend on where a sum came
 * from. A failed read ends compute() with no value and the reason in error().
 */
#include "capability.h"

#include "capability/capabilitydays.h"
#include "settings/channelsets.h"

#include <QHash>
#include <QJsonArray>

#include <algorithm>
#include <cmath>

// The lower edge belongs to the better band: exactly 1.0 is amber and exactly 1.33 is green. A
// negative Cpk, from a mean outside its window, is red.
Capability::Band Capability::bandOf(std::optional<double> cpk)
{
    if (!cpk)
        return Band::None;
    if (*cpk < 1.0)
        return Band::Red;
    return *cpk < 1.33 ? Band::Amber : Band::Green;
}

QString Capability::bandName(Band band)
{
    switch (band) {
    case Band::Red: return QStringLiteral("red");
    case Band::Amber: return QStringLiteral("amber");
    case Band::Green: return QStringLiteral("green");
    case Band::None: return QStringLiteral("n/a");
    }
    return {};
}

bool Capability::answeredBySummaries(const ResultStore::RunFilter &filter, bool byStation, const LineDay &line)
{
    // An invalid time is an open end of the range and cuts no day in two, so it passes as whole.
    const auto wholeDay = [&line](const QDateTime &t) { return !t.isValid() || line.isDayStart(t); };
    return !byStation && filter.station.isEmpty() && filter.golden == ResultStore::GoldenRuns::Without && wholeDay(filter.since)
        && wholeDay(filter.until);
}

std::optional<QList<Capability::Row>> Capability::compute(const ResultStore::RunFilter &filter, bool byStation, int worst)
{
    // Per station (empty unless split by station) and model the channels' sums: models never
    // pool, whatever their windows.
    QHash<std::pair<QString, QString>, ChannelSumsMap> sums;
    const std::optional<LineDay> line = m_store.lineDay();
    if (!line) {
        m_error = m_store.error();
        return std::nullopt;
    }
    const bool summaries = answeredBySummaries(filter, byStation, *line);
    if (summaries) {
        // An open end becomes an empty text, which capabilitydays::read() replaces with a bound
        // before or after every day. The until day itself is excluded.
        const auto day = [&](const QDateTime &t) { return t.isValid() ? line->dayTextOf(t) : QString(); };
        const auto kept = capabilitydays::read(QSqlDatabase::database(m_store.connectionName(), false), filter.model,
                                               day(filter.since), day(filter.until));
        if (!kept) {
            m_error = kept.error();
            return std::nullopt;
        }
        // Stored under the empty station, the same key the unsplit run loop below uses, so
        // unfolded runs add to these sums instead of forming a second group.
        for (auto it = kept->begin(); it != kept->end(); ++it)
            sums.insert({QString(), it.key()}, *it);
    }
    // Without summaries every run of the range; with them, the runs not yet folded in.
    ResultStore::RunFilter read = filter;
    // A folded run is already in the kept sums; reading it again would count it twice.
    read.folding = summaries ? ResultStore::RunFilter::Folding::NotFolded : ResultStore::RunFilter::Folding::Any;
    const bool complete = m_store.forEachJudgedRunWhole(read, [&](const ResultStore::JudgedRun &run, const RunRecord &stored) {
        addChannelSums(sums[{byStation ? run.station : QString(), run.model}], stored.result);
        return true;
    });
    if (!complete) {
        m_error = m_store.error();
        return std::nullopt;
    }

    QList<Row> rows;
    // Reset only once all reads have succeeded, so a failed call leaves the previous answer's
    // count in place.
    m_runsRead = 0;
    for (auto group = sums.begin(); group != sums.end(); ++group) {
        const auto &[station, model] = group.key();
        for (auto it = group->begin(); it != group->end(); ++it) {
            const ChannelWindow &w = it.key();
            const LevelSums &s = it->sums;
            // This key counts runs and is no channel: it feeds runsRead() and must not become a
            // row.
            if (w == kRunCounter) {
                m_runsRead += int(s.runs);
                continue;
            }
            if (s.runs <= 0)
                continue;
            Row row;
            row.station = station;
            row.model = model;
            row.step = w.step;
            row.channelSet = channelName(w.channelSet);
            row.channel = w.channel;
            row.boardLabel = it->boardLabel;
            row.minimum = w.minimum;
            row.maximum = w.maximum;
            row.runs = int(s.runs);
            row.mean = s.mean(w.minimum);
            row.deviation = s.deviation();
            // The nearer limit decides. With a window of 100 to 200, mean 140 and deviation 10,
            // the smaller distance is 40, and 40 / 30 gives about 1.333, just green.
            if (s.runs > 1 && row.deviation > 0)
                row.cpk = std::min(double(row.maximum) - row.mean, row.mean - double(row.minimum)) / (3 * row.deviation);
            row.band = bandOf(row.cpk);
            rows << row;
        }
    }
    // Rows with equal Cpk, or both without one, fall through to the names, channel and minimum.
    std::sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
        if (a.cpk.has_value() != b.cpk.has_value())
            return a.cpk.has_value();
        if (a.cpk && b.cpk && *a.cpk != *b.cpk)
            return *a.cpk < *b.cpk;
        return std::tie(a.model, a.station, a.step, a.channel, a.minimum) < std::tie(b.model, b.station, b.step, b.channel, b.minimum);
    });
    // Cut only after sorting, so the lowest Cpk values stay; runsRead() still covers the rows
    // dropped here.
    if (worst > 0 && rows.size() > worst)
        rows.resize(worst);
    return rows;
}

QJsonObject Capability::toJson(const QList<Row> &rows, int runs)
{
    QJsonArray channels;
    for (const Row &r : rows) {
        QJsonObject o{{QStringLiteral("model"), r.model}, {QStringLiteral("step"), r.step},
                      {QStringLiteral("channelSet"), r.channelSet}, {QStringLiteral("channel"), r.channel},
                      {QStringLiteral("boardLabel"), r.boardLabel}, {QStringLiteral("minimum"), qint64(r.minimum)},
                      {QStringLiteral("maximum"), qint64(r.maximum)}, {QStringLiteral("runs"), r.runs},
                      {QStringLiteral("mean"), r.mean}, {QStringLiteral("deviation"), r.deviation},
                      {QStringLiteral("cpk"), r.cpk ? QJsonValue(*r.cpk) : QJsonValue()},
                      {QStringLiteral("band"), bandName(r.band)}};
        if (!r.station.isEmpty())
            o.insert(QStringLiteral("station"), r.station);
        channels.append(o);
    }
    return {{QStringLiteral("runs"), runs}, {QStringLiteral("channels"), channels}};
}
