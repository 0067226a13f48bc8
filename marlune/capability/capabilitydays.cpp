#include "capabilitydays.h"

#include "results/sqlrows.h"

#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariantList>

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace capabilitydays {

namespace {

// The run counter's step is stored empty (the column takes no null); its key's is null.
QString storedStep(const QString &step)
{
    return step.isNull() ? QStringLiteral("") : step;
}

QString stepOfStored(const QString &stored)
{
    return stored.isEmpty() ? QString() : stored;
}

void appendNumber(QByteArray &out, qint64 value)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end - digits);
    out.append(' ');
}

// A board label never holds a line break, but a stored text must read back as it was written
// whatever it holds.
QByteArray escapedLabel(const QString &label)
{
    QByteArray out = label.toUtf8();
    out.replace('\\', "\\\\");
    out.replace('\n', "\\n");
    return out;
}

QString unescapedLabel(QByteArrayView text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            ++i;
            out.append(text[i] == 'n' ? '\n' : text[i]);
        } else {
            out.append(text[i]);
        }
    }
    return QString::fromUtf8(out);
}

// Reads the next number of a line and the space after it; false when there is none.
template <typename Number>
bool readNumber(const char *&at, const char *end, Number &value)
{
    const auto [next, failed] = std::from_chars(at, end, value);
    if (failed != std::errc() || next == end || *next != ' ')
        return false;
    at = next + 1;
    return true;
}

// Adds `sign` times a window's sums to the map; a window whose runs come to none leaves it, as a
// golden frame's runs leave a day they were alone in.
void addTo(ChannelSumsMap &map, const ChannelWindow &window, const ChannelSums &sums, int sign)
{
    ChannelSums &kept = map[window];
    if (kept.boardLabel.isEmpty() || (!sums.boardLabel.isEmpty() && sums.boardLabel < kept.boardLabel))
        kept.boardLabel = sums.boardLabel;
    kept.sums.runs += sign * sums.sums.runs;
    kept.sums.sum += sign * sums.sums.sum;
    kept.sums.squares += sign * sums.sums.squares;
    if (kept.sums.runs <= 0)
        map.remove(window);
}

// The channels of one step's row, as the text encodeStep() writes; none when it cannot be read.
bool decodeStep(const QString &step, const QByteArray &text, ChannelSumsMap &into)
{
    const char *at = text.constData();
    const char *const end = at + text.size();
    while (at < end) {
        const char *lineEnd = std::find(at, end, '\n');
        ChannelWindow w{step, 0, 0, 0, 0};
        qint64 minimum = 0, maximum = 0;
        ChannelSums sums;
        if (!readNumber(at, lineEnd, w.channelSet) || !readNumber(at, lineEnd, w.channel) || !readNumber(at, lineEnd, minimum)
            || !readNumber(at, lineEnd, maximum) || !readNumber(at, lineEnd, sums.sums.runs) || !readNumber(at, lineEnd, sums.sums.sum)
            || !readNumber(at, lineEnd, sums.sums.squares) || minimum < 0 || maximum < 0 || minimum > UINT32_MAX || maximum > UINT32_MAX)
            return false;
        w.minimum = quint32(minimum);
        w.maximum = quint32(maximum);
        sums.boardLabel = unescapedLabel(QByteArrayView(at, lineEnd - at));
        addTo(into, w, sums, 1);
        at = lineEnd == end ? end : lineEnd + 1;
    }
    return true;
}

// A row of the table: a model's day and a step, as stored (the run counter's step empty).
struct StepRow
{
    QString model;
    QString day;
    QString step;

    friend bool operator==(const StepRow &, const StepRow &) = default;
    friend size_t qHash(const StepRow &r, size_t seed = 0) { return qHashMulti(seed, r.model, r.day, r.step); }
};

// Decodes a row read as "model, day, step, channels" into `into`; the row named when its text
// cannot be read.
std::expected<void, QString> decodeRow(const QSqlQuery &q, ChannelSumsMap &into)
{
    if (decodeStep(stepOfStored(q.value(2).toString()), q.value(3).toByteArray(), into))
        return {};
    return std::unexpected(QStringLiteral("the channel sums of %1 on %2, step %3, cannot be read")
                               .arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString()));
}

// A step's channels as the text of its row: a line a window, "set channel minimum maximum runs
// sum squares label", the label last as it may hold spaces.
QByteArray encodeStep(const ChannelSumsMap &sums)
{
    QByteArray out;
    out.reserve(sums.size() * 48);
    for (auto it = sums.begin(); it != sums.end(); ++it) {
        if (!out.isEmpty())
            out.append('\n');
        appendNumber(out, it.key().channelSet);
        appendNumber(out, it.key().channel);
        appendNumber(out, it.key().minimum);
        appendNumber(out, it.key().maximum);
        appendNumber(out, it->sums.runs);
        appendNumber(out, it->sums.sum);
        appendNumber(out, it->sums.squares);
        out.append(escapedLabel(it->boardLabel));
    }
    return out;
}

} // namespace

std::expected<void, QString> add(QSqlDatabase db, const DaySums &sums, int sign)
{
    if (sums.isEmpty())
        return {};
    // The stored rows of every model day touched, in one statement; PostgreSQL holds them until
    // the transaction ends, so that nothing writes them between this read and the write below.
    QVariantList days;
    for (auto it = sums.begin(); it != sums.end(); ++it)
        days << it.key().first << it.key().second;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (auto read = runBound(q, QStringLiteral("SELECT model, day, step, channels FROM capability_days WHERE (model, day) IN (VALUES %1)%2")
                                    .arg(placeholders(sums.size(), QStringLiteral("(?, ?)")),
                                         db.driverName() == QLatin1StringView("QPSQL") ? QStringLiteral(" FOR UPDATE") : QString()),
                             days);
        !read)
        return read;
    QHash<StepRow, ChannelSumsMap> kept;
    while (q.next()) {
        if (auto decoded = decodeRow(q, kept[{q.value(0).toString(), q.value(1).toString(), q.value(2).toString()}]); !decoded)
            return decoded;
    }
    if (!readToTheEnd(q))
        return std::unexpected(unreadRows(q));
    q.finish();
    // Each step touched is written back whole, or leaves when no window of it has runs left.
    QSet<StepRow> touched;
    for (auto day = sums.begin(); day != sums.end(); ++day) {
        for (auto it = day->begin(); it != day->end(); ++it) {
            const StepRow row{day.key().first, day.key().second, storedStep(it.key().step)};
            addTo(kept[row], it.key(), *it, sign);
            touched.insert(row);
        }
    }
    QList<QVariantList> rows;
    QVariantList emptied;
    for (const StepRow &row : std::as_const(touched)) {
        const ChannelSumsMap &merged = kept[row];
        if (merged.isEmpty())
            emptied << row.model << row.day << row.step;
        else
            rows.append({row.model, row.day, row.step, QString::fromUtf8(encodeStep(merged))});
    }
    if (auto written = insertRows(db, QStringLiteral("capability_days (model, day, step, channels)"), 4,
                                  QStringLiteral("ON CONFLICT (model, day, step) DO UPDATE SET channels = excluded.channels"), rows);
        !written || emptied.isEmpty())
        return written;
    return runBound(q, QStringLiteral("DELETE FROM capability_days WHERE (model, day, step) IN (VALUES %1)")
                           .arg(placeholders(emptied.size() / 3, QStringLiteral("(?, ?, ?)"))),
                    emptied);
}

std::expected<ModelSums, QString> read(QSqlDatabase db, const QString &model, const QString &fromDay, const QString &untilDay)
{
    QString where = QStringLiteral("day >= ? AND day < ?");
    // Open ends as text that sorts before and after every day (a null would match none).
    QVariantList values{fromDay.isEmpty() ? QStringLiteral("0000") : fromDay, untilDay.isEmpty() ? QStringLiteral("9999") : untilDay};
    if (!model.isEmpty()) {
        where += QStringLiteral(" AND model = ?");
        values << model;
    }
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (auto read = runBound(q, QStringLiteral("SELECT model, day, step, channels FROM capability_days WHERE %1").arg(where), values);
        !read)
        return std::unexpected(read.error());
    // Each day's windows added into their model's as they are read.
    ModelSums sums;
    while (q.next()) {
        if (auto decoded = decodeRow(q, sums[q.value(0).toString()]); !decoded)
            return std::unexpected(decoded.error());
    }
    if (!readToTheEnd(q))
        return std::unexpected(unreadRows(q));
    return sums;
}

} // namespace capabilitydays
