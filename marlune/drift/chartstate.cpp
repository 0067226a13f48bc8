#include "chartstate.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace {

int signOf(double d)
{
    return d > 0 ? 1 : d < 0 ? -1 : 0;
}

QJsonObject pointJson(const ChartState::Point &p)
{
    return {{QStringLiteral("run"), p.runId}, {QStringLiteral("at"), p.endedAt}, {QStringLiteral("level"), p.level}};
}

ChartState::Point pointOf(const QJsonObject &o)
{
    return {o.value(QStringLiteral("run")).toString(), o.value(QStringLiteral("at")).toString(),
            o.value(QStringLiteral("level")).toDouble()};
}

} // namespace

ChartState::ChartState(int baselineRuns) : m_baselineRuns(std::max(2, baselineRuns)) {}

int ChartState::sideOf(double level) const
{
    return signOf(level - m_centre);
}

void ChartState::setLimits()
{
    double sum = 0, ranges = 0;
    for (int i = 0; i < m_baseline.size(); ++i) {
        sum += m_baseline[i];
        if (i > 0)
            ranges += std::abs(m_baseline[i] - m_baseline[i - 1]);
    }
    m_centre = sum / m_baseline.size();
    m_sigma = ranges / (m_baseline.size() - 1) / 1.128; // d2 of ranges of two
    // The runs on one side reach back into the baseline: counted now the centre is known.
    m_sameSide = 0;
    for (int i = 0; i < m_baseline.size(); ++i) {
        const int side = sideOf(m_baseline[i]);
        m_sameSide = side != 0 && i > 0 && side == sideOf(m_baseline[i - 1]) ? m_sameSide + 1 : (side != 0 ? 1 : 0);
    }
    m_baseline.clear();
}

QList<ChartState::Break> ChartState::feed(const Point &point)
{
    const int index = m_points++;
    const double x = point.level;
    const std::optional<double> previous = m_recent.isEmpty() ? std::nullopt : std::optional<double>(m_recent.last().level);
    const int direction = previous ? signOf(x - *previous) : 0;
    const qsizetype n = m_recent.size();
    const int previousDirection = n >= 2 ? signOf(m_recent[n - 1].level - m_recent[n - 2].level) : 0;
    m_trend = direction != 0 && direction == previousDirection ? m_trend + 1 : (direction != 0 ? 1 : 0);
    m_recent << point;
    if (m_recent.size() > 9)
        m_recent.removeFirst();

    if (index < m_baselineRuns) {
        // The baseline sets the limits; it is not judged by them.
        m_baseline << x;
        if (m_points == m_baselineRuns)
            setLimits();
        return {};
    }
    const int side = sideOf(x);
    m_sameSide = side != 0 && previous && side == sideOf(*previous) ? m_sameSide + 1 : (side != 0 ? 1 : 0);
    if (m_sigma <= 0)
        return {}; // no spread in the baseline: no chart
    QList<Break> broke;
    if (std::abs(x - m_centre) > 3 * m_sigma)
        broke << Break{Rule::BeyondThreeSigma, index};
    if (m_sameSide >= 9)
        broke << Break{Rule::NineOnOneSide, index - 8};
    if (m_trend >= 5) // six points, five steps the same way
        broke << Break{Rule::SixTrending, index - 5};
    for (const Break &b : broke) {
        std::optional<Broken> &first = m_first[int(b.rule)];
        if (!first)
            first = Broken{point, m_recent[m_recent.size() - 1 - (index - b.began)], index, 0};
        ++first->count;
    }
    return broke;
}

QJsonObject ChartState::toJson() const
{
    QJsonArray baseline, recent, first;
    for (double level : m_baseline)
        baseline.append(level);
    for (const Point &p : m_recent)
        recent.append(pointJson(p));
    for (const std::optional<Broken> &b : m_first)
        first.append(b ? QJsonValue(QJsonObject{{QStringLiteral("run"), pointJson(b->run)}, {QStringLiteral("began"), pointJson(b->began)},
                                                {QStringLiteral("index"), b->index}, {QStringLiteral("count"), b->count}})
                       : QJsonValue());
    return {{QStringLiteral("baselineRuns"), m_baselineRuns}, {QStringLiteral("points"), m_points},
            {QStringLiteral("baseline"), baseline}, {QStringLiteral("centre"), m_centre}, {QStringLiteral("sigma"), m_sigma},
            {QStringLiteral("recent"), recent}, {QStringLiteral("sameSide"), m_sameSide}, {QStringLiteral("trend"), m_trend},
            {QStringLiteral("first"), first}};
}

std::optional<ChartState> ChartState::fromJson(const QJsonObject &json)
{
    const int baselineRuns = json.value(QStringLiteral("baselineRuns")).toInt();
    const QJsonArray first = json.value(QStringLiteral("first")).toArray();
    if (baselineRuns < 2 || first.size() != kRules)
        return std::nullopt;
    ChartState state(baselineRuns);
    state.m_points = json.value(QStringLiteral("points")).toInt();
    for (const QJsonValue v : json.value(QStringLiteral("baseline")).toArray())
        state.m_baseline << v.toDouble();
    state.m_centre = json.value(QStringLiteral("centre")).toDouble();
    state.m_sigma = json.value(QStringLiteral("sigma")).toDouble();
    for (const QJsonValue v : json.value(QStringLiteral("recent")).toArray())
        state.m_recent << pointOf(v.toObject());
    state.m_sameSide = json.value(QStringLiteral("sameSide")).toInt();
    state.m_trend = json.value(QStringLiteral("trend")).toInt();
    for (int r = 0; r < kRules; ++r) {
        if (!first[r].isObject())
            continue;
        const QJsonObject b = first[r].toObject();
        state.m_first[r] = Broken{pointOf(b.value(QStringLiteral("run")).toObject()), pointOf(b.value(QStringLiteral("began")).toObject()),
                                  b.value(QStringLiteral("index")).toInt(), b.value(QStringLiteral("count")).toInt()};
    }
    // A state cut short (baseline or recent points missing) would judge wrongly: refused.
    const bool complete = state.m_points >= baselineRuns ? state.m_baseline.isEmpty() : state.m_baseline.size() == state.m_points;
    if (!complete || state.m_recent.size() != std::min(9, state.m_points))
        return std::nullopt;
    return state;
}
