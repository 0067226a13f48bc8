/*
 * Moves judged runs from the summary_pending table into the kept summaries: channel sums per model
 * and day, and control charts per station and model. A run's pending row goes in the same
 * transaction that adds the run, so it is counted once even when a fold breaks off. Naming a frame
 * golden takes its folded runs out of the sums with a factor of -1 and replays the charts of the
 * stations that tested it. The writes go through inTransaction(), which takes the locks first; a
 * failing helper sets m_error and returns false, which rolls the whole step back.
 */
#include "summarykeeper.h"

#include "capability/capabilitydays.h"
#include "results/goldenframes.h"
#include "results/sqlrows.h"
#include "drift/chartdays.h"
#include "drift/chartstates.h"
#include "results/levelsummary.h"

#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

namespace {

// The handle is the store's own connection, so statements run on it belong to the transaction the
// store has open. The false keeps Qt from opening the connection here when it is closed.
QSqlDatabase databaseOf(const ResultStore &store)
{
    return QSqlDatabase::database(store.connectionName(), false);
}

} // namespace

// Returns false so that a caller can note the reason and leave in one return statement.
bool SummaryKeeper::fail(const QString &why)
{
    m_error = why;
    return false;
}

bool SummaryKeeper::inTransaction(const std::function<bool()> &work, const QString &serial)
{
    const bool done = m_store.inTransaction([&] {
        // A frame's lock comes before the summaries', in the order a store of it takes it.
        if (!serial.isEmpty() && !m_store.lockFrame(serial))
            return false;
        if (!m_store.lockSummaries())
            return false;
        // The work says why in this keeper's error: the store keeps it through the rollback.
        return work() || m_store.fail(m_error);
    });
    // The store's error also covers a lock that could not be taken, where the work never ran and
    // set no message. A success does not clear m_error, so error() tells something about a call
    // only when that call failed.
    if (!done)
        m_error = m_store.error();
    return done;
}

// Batches commit one by one, so a failure returns nullopt although earlier batches stay folded.
// With 450 runs and batches of 200 the loop folds 200, 200 and 50, and the short batch ends it;
// with exactly 400 a third, empty batch does. batchRuns must be above 0, as no batch is shorter
// than 0 runs.
std::optional<int> SummaryKeeper::fold(int batchRuns, int atLeast, const WorkProgress &progress)
{
    qint64 waiting = 0;
    // The count is skipped when neither a threshold nor a progress report needs it. It includes
    // pending runs of golden frames, which foldBatch() drops unfolded, so the folded total can end
    // below it.
    if (atLeast > 1 || progress.report) {
        QSqlQuery q(databaseOf(m_store));
        if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM summary_pending")) || !q.next()) {
            fail(q.lastError().text());
            return std::nullopt;
        }
        waiting = q.value(0).toLongLong();
        if (waiting < atLeast)
            return 0;
    }
    int folded = 0;
    for (;;) {
        if (progress.stop())
            return folded; // each batch is whole: the rest waits for the next fold
        const std::optional<int> batch = foldBatch(batchRuns);
        if (!batch)
            return std::nullopt;
        folded += *batch;
        // Runs stored after the count can be folded too: with 200 counted and 230 folded this
        // reports 230 of 230, not more than the whole.
        progress.tell(folded, std::max<qint64>(waiting, folded));
        if (*batch < batchRuns)
            return folded;
    }
}

std::optional<int> SummaryKeeper::foldBatch(int batchRuns)
{
    int folded = 0;
    const bool done = inTransaction([&] {
        QSqlQuery q(databaseOf(m_store));
        // A golden frame's runs are never folded in.
        if (!q.exec(QStringLiteral("DELETE FROM summary_pending WHERE run_id IN (%1)").arg(QLatin1StringView(GoldenFrames::kRunIds))))
            return fail(q.lastError().text());
        ResultStore::RunFilter filter;
        filter.folding = ResultStore::RunFilter::Folding::NotFolded;
        const std::optional<QList<ResultStore::JudgedRun>> runs = m_store.judgedRuns(filter, batchRuns);
        if (!runs)
            return fail(m_store.error());
        // Returning true commits the removal of golden runs above even when nothing is left to
        // fold.
        if (runs->isEmpty())
            return true;
        // The charts of the batch's stations and models only: a station has more, and each is
        // read from its JSON.
        const auto rebaselines = driftnotes::rebaselines(databaseOf(m_store));
        if (!rebaselines)
            return fail(rebaselines.error());
        QSet<std::pair<QString, QString>> charted;
        QStringList ids;
        QVariantList folding;
        for (const ResultStore::JudgedRun &run : *runs) {
            charted.insert({run.station, run.model});
            ids << run.runId;
            folding << run.runId;
        }
        // Feeding continues from the kept state of these charts, so they are loaded before the
        // first run is fed.
        auto states = chartstates::loadOf(databaseOf(m_store), charted.values());
        if (!states)
            return fail(states.error());
        capabilitydays::DaySums sums;
        ChartDays days;
        QSqlQuery keepLevels(databaseOf(m_store));
        if (!keepLevels.prepare(QStringLiteral("UPDATE runs SET level_summary = ? WHERE run_id = ?")))
            return fail(keepLevels.lastError().text());
        // The batch's runs whole in two statements: a central server answers each in a round trip.
        const std::optional<QList<RunRecord>> stored = m_store.load(ids);
        if (!stored)
            return fail(m_store.error());
        // The record at i is taken to belong to the run at i, so this rests on load() giving one
        // record per id in the order of ids. The runs are fed in the order they were read, since a
        // chart's state depends on the order of its points.
        for (qsizetype i = 0; i < runs->size(); ++i) {
            const ResultStore::JudgedRun &run = runs->at(i);
            const RunRecord &whole = stored->at(i);
            addChannelSums(sums[{run.model, run.day}], whole.result);
            const QList<StepLevel> levels = stepLevelsOf(whole.result);
            chartstates::feed(*states, run, levels, chartstates::kKeptBaseline, *rebaselines, &days);
            if (!stepLevelsFromText(run.levelSummary)) {
                // A run stored before the levels (or their noise) were kept gets them now.
                keepLevels.addBindValue(stepLevelsText(levels));
                keepLevels.addBindValue(run.runId);
                if (!keepLevels.exec())
                    return fail(keepLevels.lastError().text());
            }
        }
        // Deletes by id rather than emptying the table, so a run that was not in this batch stays
        // pending. There is one placeholder per run, so batchRuns also bounds how many values the
        // statement binds.
        QSqlQuery unpend(databaseOf(m_store));
        if (!succeeded(runBound(unpend, QStringLiteral("DELETE FROM summary_pending WHERE run_id IN (%1)").arg(placeholders(folding.size())),
                                folding)))
            return false;
        // Only the charts the batch fed are written back (a station has many more).
        ChartStates fed;
        // A chart that was fed has an entry in days. One fed on several days comes up several
        // times, and the repeated insert writes the same final state.
        for (auto it = days.cbegin(); it != days.cend(); ++it)
            fed.insert(it.key().first, states->value(it.key().first));
        if (!succeeded(capabilitydays::add(databaseOf(m_store), sums, 1)) || !succeeded(chartstates::save(databaseOf(m_store), fed))
            || !succeeded(chartdays::save(databaseOf(m_store), days)))
            return false;
        folded = int(runs->size());
        return true;
    });
    return done ? std::optional<int>(folded) : std::nullopt;
}

// Draws a station's charts again from nothing, so it must run inside inTransaction(): a failure
// after the two removals has to bring the old charts back. Pending runs are left out by the
// filter, since the next fold feeds them and they would otherwise count twice. The noted
// rebaselines are read first so that the replay starts new baselines at the same runs.
bool SummaryKeeper::rechartStation(const QString &station)
{
    if (!succeeded(chartstates::removeStation(databaseOf(m_store), station))
        || !succeeded(chartdays::removeStation(databaseOf(m_store), station)))
        return false;
    const auto rebaselines = driftnotes::rebaselines(databaseOf(m_store));
    if (!rebaselines)
        return fail(rebaselines.error());
    ChartStates states;
    ResultStore::RunFilter filter;
    filter.station = station;
    filter.folding = ResultStore::RunFilter::Folding::Folded;
    ChartDays days;
    return succeeded(chartstates::feedRuns(m_store, filter, states, *rebaselines, &days))
        && succeeded(chartstates::save(databaseOf(m_store), states)) && succeeded(chartdays::save(databaseOf(m_store), days));
}

bool SummaryKeeper::setGolden(const QString &sid, bool golden)
{
    return inTransaction([&] {
        GoldenFrames frames(m_store);
        const std::optional<QStringList> known = frames.sids();
        if (!known)
            return fail(m_store.error());
        // Without this return, naming a golden frame golden again would subtract its runs from the
        // sums a second time.
        if (known->contains(sid) == golden)
            return true; // nothing changes
        if (!(golden ? frames.add(sid) : frames.remove(sid)))
            return fail(m_store.error());
        // Its folded runs leave the channel sums (or return to them)...
        QSqlQuery q(databaseOf(m_store));
        // Pending runs are in no sum yet, so they must not be subtracted or added here; a later
        // fold adds them or, for a golden frame, drops them. Runs dropped that way are no longer
        // pending, so they are found here and added when the frame stops being golden.
        if (!q.prepare(QStringLiteral("SELECT run_id, station, model, day FROM runs WHERE sid = ? AND verdict IS NOT NULL"
                                      " AND run_id NOT IN (SELECT run_id FROM summary_pending)")))
            return fail(q.lastError().text());
        q.addBindValue(sid);
        if (!q.exec())
            return fail(q.lastError().text());
        QList<std::pair<QString, std::pair<QString, QString>>> runs; // id, (model, day)
        QSet<QString> stations;
        while (q.next()) {
            runs.append({q.value(0).toString(), {q.value(2).toString(), q.value(3).toString()}});
            stations.insert(q.value(1).toString());
        }
        // next() returns false at the end of the rows and on a read error alike. A list cut short
        // would leave some runs in the sums, so the two are told apart here.
        if (!readToTheEnd(q))
            return fail(unreadRows(q));
        capabilitydays::DaySums sums;
        for (const auto &[runId, modelDay] : std::as_const(runs)) {
            const std::optional<RunRecord> stored = m_store.load(runId);
            if (!stored)
                return fail(m_store.error());
            addChannelSums(sums[modelDay], stored->result);
        }
        // The sums are computed from the stored results as in foldBatch(), so -1 takes out what
        // folding put in and 1 puts it back.
        if (!succeeded(capabilitydays::add(databaseOf(m_store), sums, golden ? -1 : 1)))
            return false;
        // ...and the charts of the stations that tested it are drawn again without (or with) them.
        for (const QString &station : std::as_const(stations)) {
            if (!rechartStation(station))
                return false;
        }
        return true;
    }, sid);
}

// The run and step are checked before the transaction opens, so a refused request takes no lock
// and writes nothing. An empty step means all steps and skips the step check.
bool SummaryKeeper::rebaseline(const QString &runId, const QString &step, const QString &by, const QString &note)
{
    const std::optional<RunRecord> run = m_store.load(runId);
    if (!run)
        return fail(m_store.error());
    if (!run->result.verdict)
        return fail(QStringLiteral("run %1 has no verdict: it is on no chart").arg(runId));
    const QList<StepLevel> levels = stepLevelsOf(run->result);
    if (!step.isEmpty() && std::none_of(levels.begin(), levels.end(), [&](const StepLevel &l) { return l.step == step; }))
        return fail(QStringLiteral("run %1 has no charted step %2").arg(runId, step.left(40)));
    return inTransaction([&] {
        const driftnotes::Acknowledgement noted{by, isoUtc(QDateTime::currentDateTimeUtc()), note};
        if (!succeeded(driftnotes::addRebaseline(databaseOf(m_store), runId, step, noted)))
            return false;
        // Read after the new note is added, so the list handed to the charts already contains it.
        const auto rebaselines = driftnotes::rebaselines(databaseOf(m_store));
        if (!rebaselines)
            return fail(rebaselines.error());
        return succeeded(chartstates::rebaseline(m_store, run->station, run->result.identity.model, step, *rebaselines));
    });
}
