/*
 * Builds the whole metrics text from the results database on each call. answer() reads the test
 * counts, the day's yield and, for a station's own database, the outbox, and appends each family
 * as a head() followed by its sample() lines. Any read that fails turns the whole answer into a
 * 503, so a scrape never gets part of the figures as if they were all.
 */
#include "metrics.h"

#include "results/outbox.h"
#include "results/sqlrows.h"

#include <QSqlQuery>

namespace {

// One pass over the bytes, so an added backslash is not escaped again: A"1 becomes A\"1. Working
// on bytes is sound in UTF-8, where no byte of a multi-byte character equals a quote, backslash or
// newline.
QByteArray escaped(const QString &value)
{
    QByteArray out;
    for (const char c : value.toUtf8()) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

// Goes once before all samples of its family. The help text is written as it stands, so it must
// contain no line break.
QByteArray head(const QByteArray &name, const QByteArray &type, const QByteArray &help)
{
    return "# HELP " + name + ' ' + help + "\n# TYPE " + name + ' ' + type + '\n';
}

} // namespace

namespace metrics {

// Fifteen significant digits keep counts and Unix times whole: 1234567 is written as 1234567,
// where the default six digits would give 1.23457e+06. Without labels the braces are left out.
// Only label values are escaped, not names.
QByteArray sample(const QByteArray &name, const QList<std::pair<QByteArray, QString>> &labels, double value)
{
    QByteArray line = name;
    if (!labels.isEmpty()) {
        QList<QByteArray> parts;
        for (const auto &[label, text] : labels)
            parts << label + "=\"" + escaped(text) + '"';
        line += '{' + parts.join(',') + '}';
    }
    return line + ' ' + QByteArray::number(value, 'g', 15) + '\n';
}

HttpAnswer answer(ResultStore &store)
{
    const auto counts = store.testCounts();
    const std::optional<LineDay> line = store.lineDay();
    if (!counts || !line)
        return HttpAnswer::error(503, QStringLiteral("the results database does not answer"));
    // Today is the line's production day, from its start in the line's time zone.
    const QDate todayDate = line->dayOf(QDateTime::currentDateTimeUtc());
    const QDateTime today = line->startOf(todayDate);
    const auto yield = store.yield(ResultStore::YieldBy::None, today, {});
    if (!yield)
        return HttpAnswer::error(503, QStringLiteral("the results database does not answer"));
    QByteArray body = head("marlune_tests_total", "counter", "Judged tests of production frames.");
    for (const ResultStore::TestCount &c : *counts)
        body += sample("marlune_tests_total", {{"station", c.station}, {"model", c.model}, {"verdict", c.verdict}}, double(c.tests));

    // Today's first-pass yield per station and model: the frames first tested today.
    QSqlQuery q(QSqlDatabase::database(store.connectionName()));
    body += head("marlune_first_pass_yield_ratio", "gauge", "First-pass yield of the line's day today per station and model.");
    // Sums the day's rows into one per station and model. The day is compared as ISO text, such as
    // 2024-05-01.
    q.prepare(QStringLiteral("SELECT station, model, SUM(frames), SUM(first_passes) FROM yield_days WHERE day = ?"
                             " GROUP BY station, model ORDER BY station, model"));
    q.addBindValue(todayDate.toString(Qt::ISODate));
    if (!q.exec())
        return HttpAnswer::error(503, QStringLiteral("the results database does not answer"));
    while (q.next()) {
        const double frames = q.value(2).toDouble();
        // A group without frames has no ratio and gets no sample, which also avoids dividing by
        // zero. With 40 frames and 38 first passes the sample is 0.95.
        if (frames > 0)
            body += sample("marlune_first_pass_yield_ratio", {{"station", q.value(0).toString()}, {"model", q.value(1).toString()}},
                           q.value(3).toDouble() / frames);
    }
    // next() returns false on a read error as well as after the last row, so the end of the loop
    // alone does not prove that every row came.
    if (!readToTheEnd(q))
        return HttpAnswer::error(503, QStringLiteral("the results database could not be read whole"));
    if (!store.isCentral()) { // a station's own database: its outbox and its sync
        Outbox outbox(store);
        const auto waiting = outbox.waiting();
        const auto sync = outbox.syncState();
        if (!waiting || !sync)
            return HttpAnswer::error(503, QStringLiteral("the results database does not answer"));
        body += head("marlune_results_waiting", "gauge", "Runs waiting to be sent to the central database.");
        body += sample("marlune_results_waiting", {}, waiting->runs);
        body += head("marlune_results_oldest_waiting_age_seconds", "gauge", "How long the oldest waiting run has waited.");
        const QDateTime oldest = fromIsoUtc(waiting->oldestEndedAt);
        // Without a valid oldest time the age is given as 0, so the series stays present when
        // nothing waits.
        body += sample("marlune_results_oldest_waiting_age_seconds", {},
                       oldest.isValid() ? double(oldest.secsTo(QDateTime::currentDateTimeUtc())) : 0.0);
        const QDateTime success = fromIsoUtc(sync->lastSuccess);
        // Without a valid time the family is left out whole: a 0 would read as a sync in 1970.
        if (success.isValid()) {
            body += head("marlune_last_sync_success_timestamp_seconds", "gauge", "When a sync last sent every waiting run.");
            body += sample("marlune_last_sync_success_timestamp_seconds", {}, double(success.toSecsSinceEpoch()));
        }
    }
    return {200, "text/plain; version=0.0.4; charset=utf-8", body, {}};
}

} // namespace metrics
