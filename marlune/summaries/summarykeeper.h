#pragma once

#include "results/workprogress.h"

#include "results/resultstore.h"

#include <QString>

#include <functional>
#include <optional>

// Keeps the summaries that answer capability and drift over a factory-year of runs: folds the
// runs stored since into the channel sums per model, day and step and into the control charts
// per station, model and step. The writers fold (the sync, after it sent); a reader adds the runs not yet
// folded on the fly, so its answer is complete whether or not a fold ran. One folder at a time:
// SQLite's write lock, or an advisory lock on PostgreSQL.
class SummaryKeeper
{
public:
    explicit SummaryKeeper(ResultStore &store) : m_store(store) {}

    // Folds every run not yet folded, `batchRuns` to a transaction, oldest first; how many.
    // With fewer than `atLeast` waiting, none: folding costs per chart and step touched, so a
    // fold of one run costs nearly what a fold of a hundred does.
    // Tells `progress` after each batch (runs folded, runs that waited) and stops between
    // batches when asked to.
    std::optional<int> fold(int batchRuns = 200, int atLeast = 1, const WorkProgress &progress = {});
    // Names a frame golden (or no longer): its folded runs leave the summaries (or return), in
    // the same transaction as the list of golden frames changes.
    bool setGolden(const QString &sid, bool golden);
    // The kept control charts of the run's station and model (of one step, or every step: empty)
    // start a new baseline with the run, in the same transaction as the new baseline is noted.
    bool rebaseline(const QString &runId, const QString &step, const QString &by, const QString &note);
    QString error() const { return m_error; }

private:
    std::optional<int> foldBatch(int batchRuns);
    // Runs `work` in one transaction holding the summaries' lock, after the lock of a frame's
    // serial when one is given.
    bool inTransaction(const std::function<bool()> &work, const QString &serial = {});
    bool rechartStation(const QString &station);
    bool fail(const QString &why);
    bool succeeded(const std::expected<void, QString> &done) { return done || fail(done.error()); }

    ResultStore &m_store;
    QString m_error;
};
