/*
 * Checks stored summaries against the runs they were built from and returns what disagrees as
 * lines of text. run() tests the database itself, then the daily yield counts, then the channel
 * sums; the three steps share only the findings list, and a read error ends its own step but not
 * the later ones. Read errors are findings too, so an empty list means that what was compared
 * agreed. Days that lost runs to a prune are not compared but counted in m_daysNotRecounted.
 */
#include "summarycheck.h"

#include "capability/capabilitydays.h"
#include "results/sqlrows.h"

#include <QDate>
#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// The false keeps Qt from opening a closed connection here; a query on it then fails and shows up
// as a finding.
QSqlDatabase databaseOf(const ResultStore &store)
{
    return QSqlDatabase::database(store.connectionName(), false);
}

// So many differences are named one by one; the rest are counted.
constexpr int kNamed = 20;

// Counts every difference but adds a line only for the first kNamed: 25 differences give 20 lines,
// and the caller adds "5 more differences".
void note(QStringList &findings, int &differences, const QString &line)
{
    if (++differences <= kNamed)
        findings << line;
}

using Counts = QHash<QString, QList<qint64>>; // day|station|model|pvn|limits: tests, passes, frames, first passes

// The counts a statement gives; none, with a finding named `what`, when they cannot be read whole.
std::optional<Counts> countsOf(QSqlDatabase db, const QString &statement, const QString &what, QStringList &findings)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(statement)) {
        findings << QStringLiteral("%1: %2").arg(what, q.lastError().text());
        return std::nullopt;
    }
    Counts counts;
    while (q.next()) {
        // Columns 0 to 4 form the key and 5 to 8 the counts, so both statements must select them
        // in this order. A pvn of 4660 becomes "0x1234" on both sides.
        const QString key = QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                                        QString::asprintf("0x%04X", q.value(3).toInt()), q.value(4).toString()}
                                .join(QLatin1Char('|'));
        counts.insert(key, {q.value(5).toLongLong(), q.value(6).toLongLong(), q.value(7).toLongLong(), q.value(8).toLongLong()});
    }
    // next() also returns false on an error. Without this check a broken read would pass for a
    // short table and produce false differences.
    if (!readToTheEnd(q)) {
        findings << QStringLiteral("%1: %2").arg(what, unreadRows(q));
        return std::nullopt;
    }
    return counts;
}

// The list is empty when value() found no such key, that is, when one side has no row at all.
QString countsText(const QList<qint64> &c)
{
    return c.isEmpty() ? QStringLiteral("none")
                       : QStringLiteral("%1 tests, %2 passes, %3 first tests, %4 first passes").arg(c[0]).arg(c[1]).arg(c[2]).arg(c[3]);
}

} // namespace

QStringList SummaryCheck::run()
{
    // Reset here, so the counters describe the latest run() only.
    m_runsRecounted = 0;
    m_daysNotRecounted = 0;
    QStringList findings;
    checkIntegrity(findings);
    recountYieldDays(findings);
    recountChannelSums(findings);
    return findings;
}

void SummaryCheck::checkIntegrity(QStringList &findings)
{
    if (m_store.isCentral())
        return; // the server keeps its own pages
    QSqlQuery q(databaseOf(m_store));
    if (!q.exec(QStringLiteral("PRAGMA integrity_check"))) {
        findings << QStringLiteral("integrity: %1").arg(q.lastError().text());
        return;
    }
    while (q.next()) {
        const QString line = q.value(0).toString();
        // SQLite answers with the single row "ok" for a sound database, otherwise with one row for
        // each problem.
        if (line != QLatin1StringView("ok"))
            findings << QStringLiteral("integrity: %1").arg(line);
    }
    if (!readToTheEnd(q))
        findings << QStringLiteral("integrity: %1").arg(unreadRows(q));
}

void SummaryCheck::recountYieldDays(QStringList &findings)
{
    // Rows of nothing but zeros are left out: their key would have no partner among the runs, and
    // an absent key does not equal four zeros.
    const std::optional<Counts> keptCounts =
        countsOf(databaseOf(m_store),
                 QStringLiteral("SELECT day, station, model, pvn, limits_version, tests, passes, frames, first_passes"
                                " FROM yield_days WHERE tests <> 0 OR passes <> 0 OR frames <> 0 OR first_passes <> 0"),
                 QStringLiteral("yield counts"), findings);
    // Golden samples and runs without a verdict do not count. A first test with PASS, a first test
    // with NG and a repeat with PASS give 3 tests, 2 passes, 2 first tests and 1 first pass.
    const std::optional<Counts> runCounts =
        countsOf(databaseOf(m_store),
                 QStringLiteral("SELECT day, station, model, pvn, COALESCE(limits_version, ''), COUNT(*),"
                                " SUM(CASE WHEN verdict = 'PASS' THEN 1 ELSE 0 END), SUM(first_test),"
                                " SUM(CASE WHEN first_test = 1 AND verdict = 'PASS' THEN 1 ELSE 0 END) FROM runs"
                                " WHERE verdict IS NOT NULL AND sid NOT IN (SELECT sid FROM golden)"
                                " GROUP BY day, station, model, pvn, COALESCE(limits_version, '')"),
                 QStringLiteral("runs"), findings);
    if (!keptCounts || !runCounts)
        return;
    int differences = 0;
    // Keys of both sides are joined, so a row missing from either one is found as well.
    QSet<QString> keys(keptCounts->keyBegin(), keptCounts->keyEnd());
    keys.unite(QSet<QString>(runCounts->keyBegin(), runCounts->keyEnd()));
    QStringList sorted(keys.begin(), keys.end());
    sorted.sort();
    for (const QString &key : std::as_const(sorted)) {
        const QList<qint64> k = keptCounts->value(key), r = runCounts->value(key);
        if (k != r)
            note(findings, differences, QStringLiteral("yield counts of %1: kept %2, the runs give %3")
                                            .arg(QString(key).replace(QLatin1Char('|'), QStringLiteral(", ")), countsText(k), countsText(r)));
    }
    if (differences > kNamed)
        findings << QStringLiteral("yield counts: %1 more differences").arg(differences - kNamed);
}

// On false the set may be partly filled; both callers then give up. The table name goes into the
// statement unquoted, so it must stay a fixed name.
bool SummaryCheck::modelDaysOf(const QString &table, QSet<ModelDay> &days, QStringList &findings)
{
    QSqlQuery q(databaseOf(m_store));
    if (!q.exec(QStringLiteral("SELECT DISTINCT model, day FROM %1").arg(table))) {
        findings << QStringLiteral("%1: %2").arg(table, q.lastError().text());
        return false;
    }
    while (q.next())
        days.insert({q.value(0).toString(), q.value(1).toString()});
    if (!readToTheEnd(q)) {
        findings << QStringLiteral("%1: %2").arg(table, unreadRows(q));
        return false;
    }
    return true;
}

void SummaryCheck::recountChannelSums(QStringList &findings)
{
    // The days a prune took runs from keep those runs' sums.
    QSet<ModelDay> pruned;
    // Without this list the pruned days would be reported as wrong, so a failed read ends the step
    // before the long recount begins.
    if (!modelDaysOf(QStringLiteral("pruned_runs"), pruned, findings))
        return;
    QHash<ModelDay, ChannelSumsMap> recounted;
    ResultStore::RunFilter filter;
    filter.folding = ResultStore::RunFilter::Folding::Folded;
    // Runs on pruned days are recounted and included in m_runsRecounted too; only the comparison
    // further down leaves their days out.
    const bool read = m_store.forEachJudgedRunWhole(filter, [&](const ResultStore::JudgedRun &run, const RunRecord &stored) {
        addChannelSums(recounted[{run.model, run.day}], stored.result);
        ++m_runsRecounted;
        return true;
    });
    if (!read) {
        findings << QStringLiteral("channel sums not recounted: %1").arg(m_store.error());
        return;
    }
    QSet<ModelDay> days(recounted.keyBegin(), recounted.keyEnd());
    // Adds to the days already recounted, so sums kept for a day without runs are checked as well.
    if (!modelDaysOf(QStringLiteral("capability_days"), days, findings))
        return;
    QList<ModelDay> sorted(days.begin(), days.end());
    std::sort(sorted.begin(), sorted.end());
    int differences = 0;
    for (const auto &[model, day] : std::as_const(sorted)) {
        if (pruned.contains({model, day})) {
            ++m_daysNotRecounted;
            continue;
        }
        // Date arithmetic, not text, carries the end of the range over month and year ends.
        const QString next = QDate::fromString(day, Qt::ISODate).addDays(1).toString(Qt::ISODate);
        const auto keptOfModel = capabilitydays::read(databaseOf(m_store), model, day, next);
        // One unreadable day takes a place among the named differences, and the check goes on with
        // the next.
        if (!keptOfModel) {
            note(findings, differences, QStringLiteral("channel sums of %1 on %2: %3").arg(model, day, keptOfModel.error()));
            continue;
        }
        const ChannelSumsMap keptSums = keptOfModel->value(model);
        const ChannelSumsMap *kept = &keptSums;
        const ChannelSumsMap counted = recounted.value({model, day});
        const auto same = [](const ChannelSums &a, const ChannelSums &b) {
            // Compared exactly, with no tolerance.
            return a.sums.runs == b.sums.runs && a.sums.sum == b.sums.sum && a.sums.squares == b.sums.squares;
        };
        int channels = 0;
        // This loop takes channels that were kept but are missing or different in the recount, the
        // next one those that only the recount has, so none counts twice. Kept A and B against a
        // different B and a new C gives 2 + 1 = 3.
        for (auto it = kept->begin(); it != kept->end(); ++it)
            channels += (!counted.contains(it.key()) || !same(*it, counted.value(it.key()))) ? 1 : 0;
        for (auto it = counted.begin(); it != counted.end(); ++it)
            channels += kept->contains(it.key()) ? 0 : 1;
        if (channels > 0)
            note(findings, differences, QStringLiteral("channel sums of %1 on %2: %3 channel(s) kept otherwise than the %4 run(s) give")
                                            .arg(model, day).arg(channels).arg(counted.value(kRunCounter).sums.runs));
    }
    if (differences > kNamed)
        findings << QStringLiteral("channel sums: %1 more differences").arg(differences - kNamed);
}
