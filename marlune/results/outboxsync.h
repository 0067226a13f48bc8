#pragma once

#include "results/stationconfig.h"
#include "results/workprogress.h"

#include <QString>

#include <optional>

// Sends the runs waiting in a station's outbox (its results.db) on to the central database, one
// run per transaction, each taken out of the outbox only once the central database holds it.
// At most one sync of a station is alive at a time: the lock beside results.db is held for the
// sync's whole life. Every attempt is noted in results.db (time, and the error when runs were
// left waiting), where `marlune-results status` and Marlune's log read it.
//
// A central database that goes silent cannot hang a sync: each step towards it has a deadline,
// after which the attempt is noted as failed and the process ends with exit code 2 (nothing is
// lost: a run sent but not yet taken out of the outbox is recognised when it is sent again).
class OutboxSync
{
public:
    struct Outcome
    {
        int sent = 0;
        std::optional<int> waiting = 0; // runs still waiting when the sync ended; none: not known
        QString error;             // why runs still wait; empty when none does
        qint64 anotherSyncPid = 0; // another sync is alive: this one did nothing
        QString clockWarning;      // the station's clock differs much from the central one's
        bool stopped = false;      // asked to stop: it ended between two runs
    };

    static constexpr int kStepDeadlineSeconds = 20;

    OutboxSync(const QString &localPath, const CentralAddress &central);

    // Sends what waits; with `retrySeconds`, keeps trying (with backoff) that long while the
    // central database cannot be reached. A login the central database refuses ends the sync
    // at once, releasing the lock: another sync with the right credentials may send. `progress`
    // is told after each run sent, and asked between runs whether to stop.
    Outcome run(int retrySeconds, const WorkProgress &progress = {});

    // Whether a sync of the station whose results.db this is is alive now, and its process id.
    static qint64 runningSyncPid(const QString &localPath);

private:
    QString m_localPath;
    CentralAddress m_central;
};
