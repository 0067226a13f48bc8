/*
 * Judges a series of runs one at a time against limits learnt from the series itself. feed adds a
 * run to the baseline until that is full; from then on it scales the level to z, tests the rules
 * and lets track turn breaks into episodes that open, count and close. The state holds sums,
 * counters and the last nine points instead of the series, so runs must be fed oldest first and
 * once each. toJson and toJsonText store it, and fromJson resumes from it. takeClosedEpisodes and
 * addClosedEpisodes move finished episodes out and back, and rebaseline starts the learning over.
 */
#include "chartstate.h"

#include <QJsonArray>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace {

// Written by both JSON writers; fromJson refuses any other number, so raising it discards the
// states already stored.
constexpr int kStateVersion = 2;

int signOf(double d)
{
    return d > 0 ? 1 : d < 0 ? -1 : 0;
}

QJsonObject pointJson(const ChartState::Point &p)
{
    return {{QStringLiteral("run"), p.runId}, {QStringLiteral("at"), p.endedAt}, {QStringLiteral("level"), p.level}};
}

// Reads what pointJson writes; a missing key gives an empty text or 0, not a failure.
ChartState::Point pointOf(const QJsonValue &v)
{
    const QJsonObject o = v.toObject();
    return {o.value(QStringLiteral("run")).toString(), o.value(QStringLiteral("at")).toString(),
            o.value(QStringLiteral("level")).toDouble()};
}

QJsonObject episodeJson(const ChartState::Episode &e)
{
    QJsonObject o{{QStringLiteral("rule"), int(e.rule)}, {QStringLiteral("opened"), pointJson(e.opened)},
                  {QStringLiteral("began"), pointJson(e.began)}, {QStringLiteral("index"), e.index},
                  {QStringLiteral("breaks"), e.breaks}};
    if (e.closed) {
        o.insert(QStringLiteral("closed"), pointJson(*e.closed));
        o.insert(QStringLiteral("closedBy"), e.closedBy);
    }
    return o;
}

std::optional<ChartState::Episode> episodeOf(const QJsonValue &v)
{
    const QJsonObject o = v.toObject();
    const int rule = o.value(QStringLiteral("rule")).toInt(-1);
    // The rule is checked before the cast because it later serves as an index into m_quiet; a
    // missing one reads as -1 and is refused too.
    if (rule < 0 || rule >= ChartState::kRules || !o.value(QStringLiteral("opened")).isObject())
        return std::nullopt;
    ChartState::Episode e{ChartState::Rule(rule), pointOf(o.value(QStringLiteral("opened"))), pointOf(o.value(QStringLiteral("began"))),
                          o.value(QStringLiteral("index")).toInt(), o.value(QStringLiteral("breaks")).toInt(), std::nullopt, {}};
    if (o.value(QStringLiteral("closed")).isObject()) {
        e.closed = pointOf(o.value(QStringLiteral("closed")));
        e.closedBy = o.value(QStringLiteral("closedBy")).toString();
    }
    return e;
}

// The same texts written straight into compact JSON (see toJsonText).
class JsonText
{
public:
    QByteArray bytes;

    JsonText &key(const char *name)
    {
        separate();
        bytes += '"';
        bytes += name;
        bytes += "\":";
        return *this;
    }
    // A comma, unless a value is the first in its object or array.
    JsonText &separate()
    {
        // Looking at the last byte is enough, because a text ends with its quote: a '[' or '{' at
        // the end can only be an opening bracket.
        if (!bytes.endsWith('[') && !bytes.endsWith('{'))
            bytes += ',';
        return *this;
    }
    JsonText &number(double d)
    {
        // As QJsonDocument writes it: the shortest text that reads back as the same double;
        // what is not finite as null.
        bytes += std::isfinite(d) ? QByteArray::number(d, 'g', QLocale::FloatingPointShortest) : QByteArrayLiteral("null");
        return *this;
    }
    JsonText &integer(qint64 i)
    {
        bytes += QByteArray::number(i);
        return *this;
    }
    JsonText &text(const QString &t)
    {
        bytes += '"';
        for (const char c : t.toUtf8()) {
            if (c == '"' || c == '\\') {
                bytes += '\\';
                bytes += c;
            } else if (uchar(c) < 0x20) {
                bytes += "\\u00";
                bytes += QByteArray::number(uchar(c), 16).rightJustified(2, '0');
            } else {
                bytes += c;
            }
        }
        bytes += '"';
        return *this;
    }
    JsonText &point(const ChartState::Point &p)
    {
        return put('{').key("at").text(p.endedAt).key("level").number(p.level).key("run").text(p.runId).put('}');
    }
    // A bracket or brace, opening or closing.
    JsonText &put(char c)
    {
        bytes += c;
        return *this;
    }
};

} // namespace

// At least two baseline runs, since sigma comes from the differences between neighbours and one
// run has none.
ChartState::ChartState(int baselineRuns, Figure figure) : m_baselineRuns(std::max(2, baselineRuns)), m_figure(figure) {}

int ChartState::sideOf(double level) const
{
    return signOf(level - m_centre);
}

void ChartState::addToBaseline(double level)
{
    // The first run of a baseline has no neighbour, so n runs give n - 1 ranges. The count goes up
    // last because this test reads it.
    if (m_baseN > 0)
        m_baseRanges += std::abs(level - m_baseLast);
    m_baseSum += level;
    m_baseLast = level;
    ++m_baseN;
}

void ChartState::setLimits()
{
    // For levels 10, 12 and 11 the sum is 33 and the ranges are 2 + 1 = 3, so the centre is 11 and
    // sigma is 3 / 2 / 1.128, about 1.33. Using neighbours keeps a slow drift within the baseline
    // from widening sigma much.
    m_centre = m_baseSum / m_baseN;
    m_sigma = m_baseN > 1 ? m_baseRanges / (m_baseN - 1) / 1.128 : 0; // d2 of ranges of two
}

QString ChartState::missingReason() const
{
    if (isChart())
        return {};
    // Counted from the last rebaseline, not from the chart's first run.
    const int seen = m_points - m_baselineStart;
    if (seen < m_baselineRuns)
        return QStringLiteral("%1 of %2 baseline runs").arg(seen).arg(m_baselineRuns);
    if (m_sigma <= 0)
        return QStringLiteral("no spread in its %1 baseline runs").arg(m_baselineRuns);
    return QStringLiteral("%1 baseline runs, none after them yet").arg(m_baselineRuns);
}

bool ChartState::breaksShift(double z)
{
    const double interval = m_figure == Figure::Level ? kLevelInterval : kNoiseInterval;
    // Each sum grows by what z exceeds kReference and never falls below 0: runs at kReference + 1
    // raise m_upper by 1 each, while runs near the centre drain it. Small shifts thus add up over
    // several runs; the jump limit catches a large one in a single run.
    m_upper = std::max(0.0, m_upper + z - kReference);
    // A noise chart watches for rises alone, so its lower sum is not advanced.
    if (m_figure == Figure::Level)
        m_lower = std::max(0.0, m_lower - z - kReference);
    const bool broke = m_upper > interval || m_lower > interval || z > jumpLimit() || (m_figure == Figure::Level && z < -jumpLimit());
    if (broke) {
        // A head start of half the interval: a shift that lasts signals again soon, one that
        // ended falls back to nothing.
        m_upper = std::min(m_upper, interval / 2);
        m_lower = std::min(m_lower, interval / 2);
    }
    return broke;
}

ChartState::Episode *ChartState::openEpisode(Rule rule)
{
    for (qsizetype i = m_episodes.size() - 1; i >= 0; --i) {
        // The newest episode of the rule decides, as a rule has at most one open and the older
        // ones are closed. The pointer returned holds until m_episodes next changes.
        if (m_episodes[i].rule == rule)
            return m_episodes[i].closed ? nullptr : &m_episodes[i];
    }
    return nullptr;
}

void ChartState::track(Rule rule, bool broke, const Point &point, const Point &began, int index)
{
    Episode *open = openEpisode(rule);
    if (broke) {
        // Runs without a break must follow one another to close an episode, so a new break starts
        // their count again.
        m_quiet[int(rule)] = 0;
        // A break while the episode is open just raises its count; the opening run and the start
        // of the pattern stay as first recorded.
        if (!open)
            open = &m_episodes.emplace_back(Episode{rule, point, began, index, 0, std::nullopt, {}});
        ++open->breaks;
        return;
    }
    // The count goes up only while an episode is open, and the run that brings it to kRunsToClose
    // closes it.
    if (!open || ++m_quiet[int(rule)] < kRunsToClose)
        return;
    open->closed = point;
    open->closedBy = QStringLiteral("back in control");
    // Drops what is left of the sums, so that the shift now ended gives no head start to the next
    // one.
    if (rule == Rule::Shift)
        m_upper = m_lower = 0;
}

QList<ChartState::Break> ChartState::feed(const Point &point)
{
    // Counts over the chart's whole life and is not set back by rebaseline, so the indexes of
    // episodes keep rising.
    const int index = m_points++;
    const double x = point.level;
    // Taken before the new point joins m_recent, while its last element is still the previous run.
    const std::optional<double> previous = m_recent.isEmpty() ? std::nullopt : std::optional<double>(m_recent.last().level);
    const int direction = previous ? signOf(x - *previous) : 0;
    const qsizetype n = m_recent.size();
    const int previousDirection = n >= 2 ? signOf(m_recent[n - 1].level - m_recent[n - 2].level) : 0;
    // Counts steps, not points: levels 1 to 6 in a row give 0, 1, 2, 3, 4, 5. An equal level sets
    // it to 0, and a turn sets it to 1.
    m_trend = direction != 0 && direction == previousDirection ? m_trend + 1 : (direction != 0 ? 1 : 0);
    m_recent << point;
    // Nine is the longest pattern looked back on, the nine runs on one side.
    if (m_recent.size() > 9)
        m_recent.removeFirst();

    if (index < m_baselineStart + m_baselineRuns) {
        // The baseline sets the limits; it is not judged by them.
        addToBaseline(x);
        // True on the last baseline run: with 25 runs from 0 that is index 24, when m_points is
        // already 25.
        if (m_points == m_baselineStart + m_baselineRuns) {
            setLimits();
            // The runs on one side reach back into the baseline: counted now the centre is known.
            m_sameSide = 0;
            for (qsizetype i = 0; i < m_recent.size(); ++i) {
                const int side = sideOf(m_recent[i].level);
                m_sameSide = side != 0 && i > 0 && side == sideOf(m_recent[i - 1].level) ? m_sameSide + 1 : (side != 0 ? 1 : 0);
            }
        }
        return {};
    }
    const int side = sideOf(x);
    // Works like m_trend, but with sides of the centre; a run exactly on the centre sets it to 0.
    m_sameSide = side != 0 && previous && side == sideOf(*previous) ? m_sameSide + 1 : (side != 0 ? 1 : 0);
    // Also keeps the division below from dividing by zero. The return comes before the refining at
    // the end, so such a chart stays without limits until it is rebaselined.
    if (m_sigma <= 0)
        return {}; // no spread in the baseline: no chart
    const double z = (x - m_centre) / m_sigma;
    // Where each CUSUM began to rise: the start of a shift's pattern.
    if (m_upper == 0)
        m_upperStart = point;
    if (m_lower == 0)
        m_lowerStart = point;
    const bool shift = breaksShift(z);

    QList<Break> broke;
    if (shift)
        broke << Break{Rule::Shift, index};
    if (std::abs(z) > 3)
        broke << Break{Rule::BeyondThreeSigma, index};
    // A run beyond the ninth on the same side breaks the rule again, with the start moving along
    // by one.
    if (m_sameSide >= 9)
        broke << Break{Rule::NineOnOneSide, index - 8};
    if (m_trend >= 5) // six points, five steps the same way
        broke << Break{Rule::SixTrending, index - 5};
    // Goes through the rules that were not broken too, since track needs those runs to count
    // towards closing an episode.
    for (int r = 0; r < kRules; ++r) {
        const Rule rule = Rule(r);
        const auto found = std::find_if(broke.begin(), broke.end(), [&](const Break &b) { return b.rule == rule; });
        Point began = point;
        // A jump begins with this very run; otherwise the shift began where the higher of the two
        // sums left 0.
        if (found != broke.end() && rule == Rule::Shift)
            began = std::abs(z) > jumpLimit() ? point : (m_upper >= m_lower ? m_upperStart : m_lowerStart);
        else if (found != broke.end() && index - found->began < m_recent.size())
            began = m_recent[m_recent.size() - 1 - (index - found->began)];
        track(rule, found != broke.end(), point, began, index);
    }
    // Runs in control go on refining the limits, up to the cap.
    if (!shift && !openEpisode(Rule::Shift) && m_baseN < kBaselineCap) {
        addToBaseline(x);
        setLimits();
    }
    return broke;
}

QList<ChartState::Episode> ChartState::takeClosedEpisodes()
{
    QList<Episode> closed;
    for (const Episode &e : std::as_const(m_episodes)) {
        if (e.closed)
            closed << e;
    }
    // Removed once copied, so a second call gives nothing; open episodes stay because track still
    // has to close them.
    m_episodes.removeIf([](const Episode &e) { return e.closed.has_value(); });
    return closed;
}

void ChartState::addClosedEpisodes(const QList<Episode> &closed)
{
    // The sort also serves openEpisode, which searches from the end and must meet an open episode
    // before the closed ones of its rule.
    m_episodes += closed;
    // A run opens its rules' episodes in the order of the rules.
    std::stable_sort(m_episodes.begin(), m_episodes.end(),
                     [](const Episode &a, const Episode &b) { return std::pair(a.index, int(a.rule)) < std::pair(b.index, int(b.rule)); });
}

// Closes what is open and forgets the limits, but keeps the count of runs. With 400 runs seen and
// a baseline of 25, the runs of index 400 to 424 set the new limits and judging resumes at 425.
void ChartState::rebaseline(const Point &from)
{
    for (int r = 0; r < kRules; ++r) {
        if (Episode *open = openEpisode(Rule(r))) {
            open->closed = from;
            open->closedBy = QStringLiteral("rebaselined");
        }
        m_quiet[r] = 0;
    }
    m_baselineStart = m_points;
    m_baseN = 0;
    m_baseSum = m_baseRanges = m_baseLast = 0;
    m_centre = m_sigma = 0;
    m_recent.clear();
    m_sameSide = m_trend = 0;
    // The start points need no reset: with both sums at 0, the next judged run overwrites them.
    m_upper = m_lower = 0;
}

QJsonObject ChartState::toJson() const
{
    QJsonArray recent, episodes, quiet;
    for (const Point &p : m_recent)
        recent.append(pointJson(p));
    for (const Episode &e : m_episodes)
        episodes.append(episodeJson(e));
    for (int r = 0; r < kRules; ++r)
        quiet.append(m_quiet[r]);
    return {{QStringLiteral("version"), kStateVersion}, {QStringLiteral("figure"), int(m_figure)},
            {QStringLiteral("baselineRuns"), m_baselineRuns}, {QStringLiteral("points"), m_points},
            {QStringLiteral("baselineStart"), m_baselineStart},
            {QStringLiteral("base"), QJsonArray{m_baseN, m_baseSum, m_baseRanges, m_baseLast}},
            {QStringLiteral("centre"), m_centre}, {QStringLiteral("sigma"), m_sigma}, {QStringLiteral("recent"), recent},
            {QStringLiteral("sameSide"), m_sameSide}, {QStringLiteral("trend"), m_trend},
            {QStringLiteral("cusum"), QJsonArray{m_upper, m_lower}},
            {QStringLiteral("cusumStart"), QJsonArray{pointJson(m_upperStart), pointJson(m_lowerStart)}},
            {QStringLiteral("quiet"), quiet}, {QStringLiteral("episodes"), episodes}};
}

// Writes the fields of toJson without building the objects. The keys stand in alphabetical order,
// as QJsonObject keeps them, so a new field goes into both writers and here in its sorted place.
QByteArray ChartState::toJsonText() const
{
    JsonText j;
    j.bytes.reserve(2048);
    j.put('{');
    j.key("base").put('[').integer(m_baseN).separate().number(m_baseSum).separate().number(m_baseRanges).separate().number(m_baseLast).put(']');
    j.key("baselineRuns").integer(m_baselineRuns).key("baselineStart").integer(m_baselineStart).key("centre").number(m_centre);
    j.key("cusum").put('[').number(m_upper).separate().number(m_lower).put(']');
    j.key("cusumStart").put('[').point(m_upperStart).separate().point(m_lowerStart).put(']');
    j.key("episodes").put('[');
    for (const Episode &e : m_episodes) {
        j.separate().put('{').key("began").point(e.began).key("breaks").integer(e.breaks);
        // Both keys are left out of an open episode, and episodeOf takes their absence to mean
        // that it is open.
        if (e.closed)
            j.key("closed").point(*e.closed).key("closedBy").text(e.closedBy);
        j.key("index").integer(e.index).key("opened").point(e.opened).key("rule").integer(int(e.rule)).put('}');
    }
    j.put(']');
    j.key("figure").integer(int(m_figure)).key("points").integer(m_points);
    j.key("quiet").put('[');
    for (int r = 0; r < kRules; ++r)
        j.separate().integer(m_quiet[r]);
    j.put(']');
    j.key("recent").put('[');
    for (const Point &p : m_recent)
        j.separate().point(p);
    j.put(']');
    j.key("sameSide").integer(m_sameSide).key("sigma").number(m_sigma).key("trend").integer(m_trend).key("version").integer(kStateVersion);
    j.put('}');
    return j.bytes;
}

std::optional<ChartState> ChartState::fromJson(const QJsonObject &json)
{
    const int baselineRuns = json.value(QStringLiteral("baselineRuns")).toInt();
    const int figure = json.value(QStringLiteral("figure")).toInt(-1);
    const QJsonArray base = json.value(QStringLiteral("base")).toArray();
    const QJsonArray cusum = json.value(QStringLiteral("cusum")).toArray();
    const QJsonArray starts = json.value(QStringLiteral("cusumStart")).toArray();
    const QJsonArray quiet = json.value(QStringLiteral("quiet")).toArray();
    // The array sizes are checked here because the lines below index them without asking.
    if (json.value(QStringLiteral("version")).toInt() != kStateVersion || baselineRuns < 2 || (figure != 0 && figure != 1)
        || base.size() != 4 || cusum.size() != 2 || starts.size() != 2 || quiet.size() != kRules)
        return std::nullopt;
    ChartState state(baselineRuns, Figure(figure));
    state.m_points = json.value(QStringLiteral("points")).toInt();
    state.m_baselineStart = json.value(QStringLiteral("baselineStart")).toInt();
    state.m_baseN = base[0].toInt();
    state.m_baseSum = base[1].toDouble();
    state.m_baseRanges = base[2].toDouble();
    state.m_baseLast = base[3].toDouble();
    state.m_centre = json.value(QStringLiteral("centre")).toDouble();
    state.m_sigma = json.value(QStringLiteral("sigma")).toDouble();
    for (const QJsonValue v : json.value(QStringLiteral("recent")).toArray())
        state.m_recent << pointOf(v);
    state.m_sameSide = json.value(QStringLiteral("sameSide")).toInt();
    state.m_trend = json.value(QStringLiteral("trend")).toInt();
    state.m_upper = cusum[0].toDouble();
    state.m_lower = cusum[1].toDouble();
    state.m_upperStart = pointOf(starts[0]);
    state.m_lowerStart = pointOf(starts[1]);
    for (int r = 0; r < kRules; ++r)
        state.m_quiet[r] = quiet[r].toInt();
    for (const QJsonValue v : json.value(QStringLiteral("episodes")).toArray()) {
        const std::optional<Episode> e = episodeOf(v);
        // One unreadable episode refuses the whole state, so that no alarm is silently lost.
        if (!e)
            return std::nullopt;
        state.m_episodes << *e;
    }
    // A state cut short (baseline or recent points missing) would judge wrongly: refused.
    const int seen = state.m_points - state.m_baselineStart;
    // With a baseline of 25, a state of 12 runs must have 12 in its sums, and one of 400 runs at
    // least 25, more if later runs refined the limits. Both need nine recent points, while a state
    // of 4 runs needs four.
    const bool complete = seen >= 0 && (seen >= baselineRuns ? state.m_baseN >= baselineRuns : state.m_baseN == seen);
    if (!complete || state.m_recent.size() != std::min(9, seen))
        return std::nullopt;
    return state;
}
