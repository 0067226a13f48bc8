#include "capability.h"

#include "evaluation/runningspread.h"
#include "settings/channelsets.h"

#include <QHash>
#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace {

} // namespace

Capability::Band Capability::bandOf(std::optional<double> cpk)
{
    if (!cpk || *cpk < 1.0)
        return Band::Red;
    return *cpk < 1.33 ? Band::Amber : Band::Green;
}

QString Capability::bandName(Band band)
{
    switch (band) {
    case Band::Red: return QStringLiteral("red");
    case Band::Amber: return QStringLiteral("amber");
    case Band::Green: return QStringLiteral("green");
    }
    return {};
}

std::optional<QList<Capability::Row>> Capability::compute(const ResultStore::RunFilter &filter, bool byStation, int worst)
{
    QHash<QString, std::pair<Row, RunningSpread>> channels;
    m_runsRead = 0;
    const bool read = m_store.forEachJudgedRun(filter, [&](const ResultStore::JudgedRun &run) {
        const std::optional<RunRecord> stored = m_store.load(run.runId);
        if (!stored)
            return false;
        ++m_runsRead;
        for (const StepResult &step : stored->result.steps) {
            for (const ChannelResult &c : step.channels) {
                if (!c.minimum || !c.maximum)
                    continue;
                const QString station = byStation ? run.station : QString();
                const QString key = QStringLiteral("%1|%2|%3|%4|%5").arg(station).arg(step.channelSet).arg(c.index)
                                        .arg(*c.minimum).arg(*c.maximum);
                auto &[row, running] = channels[key];
                if (running.n == 0) {
                    row.station = station;
                    row.channelSet = channelName(step.channelSet);
                    row.channel = c.index;
                    row.boardLabel = c.label();
                    row.minimum = *c.minimum;
                    row.maximum = *c.maximum;
                }
                running.add(double(c.level));
            }
        }
        return true;
    });
    if (!read) {
        m_error = m_store.error();
        return std::nullopt;
    }

    QList<Row> rows;
    rows.reserve(channels.size());
    for (auto it = channels.begin(); it != channels.end(); ++it) {
        Row row = it->first;
        const RunningSpread &r = it->second;
        row.runs = int(r.n);
        row.mean = r.mean;
        row.deviation = r.deviation();
        if (r.n > 1 && row.deviation > 0)
            row.cpk = std::min(double(row.maximum) - row.mean, row.mean - double(row.minimum)) / (3 * row.deviation);
        row.band = bandOf(row.cpk);
        rows << row;
    }
    std::sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
        if (a.cpk.has_value() != b.cpk.has_value())
            return a.cpk.has_value();
        if (a.cpk && b.cpk && *a.cpk != *b.cpk)
            return *a.cpk < *b.cpk;
        return std::tie(a.station, a.channelSet, a.channel, a.minimum) < std::tie(b.station, b.channelSet, b.channel, b.minimum);
    });
    if (worst > 0 && rows.size() > worst)
        rows.resize(worst);
    return rows;
}

QJsonObject Capability::toJson(const QList<Row> &rows, int runs)
{
    QJsonArray channels;
    for (const Row &r : rows) {
        QJsonObject o{{QStringLiteral("channelSet"), r.channelSet}, {QStringLiteral("channel"), r.channel},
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
