#include "outboxsync.h"

#include "results/outbox.h"
#include "results/resultstore.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QLockFile>
#include <QSqlQuery>
#include <QThread>

#include <algorithm>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include <unistd.h>

namespace {

QString lockPath(const QString &localPath)
{
    return localPath + QStringLiteral(".sync.lock");
}

// Ends the process when a step towards the central database outlives its deadline: libpq waits
// on a socket that the kernel keeps alive even when the server behind it is frozen.
class StepWatchdog
{
public:
    explicit StepWatchdog(const QString &localPath)
        : m_localPath(localPath)
        , m_thread([this] { watch(); })
    {
    }
    ~StepWatchdog()
    {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

    void arm(int seconds, const QString &what)
    {
        std::lock_guard lock(m_mutex);
        m_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        m_what = what;
        m_armed = true;
        m_wake.notify_all();
    }
    void disarm()
    {
        std::lock_guard lock(m_mutex);
        m_armed = false;
    }

private:
    void watch()
    {
        std::unique_lock lock(m_mutex);
        while (!m_quit) {
            if (!m_armed) {
                m_wake.wait(lock);
                continue;
            }
            if (m_wake.wait_until(lock, m_deadline) == std::cv_status::timeout && m_armed
                && std::chrono::steady_clock::now() >= m_deadline) {
                giveUp();
            }
        }
    }

    [[noreturn]] void giveUp()
    {
        const QString why = QStringLiteral("the central database did not answer within %1 s while %2")
                                .arg(OutboxSync::kStepDeadlineSeconds)
                                .arg(m_what);
        {
            ResultStore local;
            if (local.openLocal(m_localPath)) {
                Outbox(local).noteSyncAttempt(why);
                const std::optional<int> waiting = Outbox(local).unsentCount();
                std::fprintf(stderr, "marlune-results: %d result(s) wait in %s: %s\n", waiting.value_or(-1),
                             qPrintable(m_localPath), qPrintable(why));
            } else {
                std::fprintf(stderr, "marlune-results: results wait in %s: %s\n", qPrintable(m_localPath), qPrintable(why));
            }
        }
        std::fflush(stderr);
        std::fflush(stdout);
        QLockFile(lockPath(m_localPath)).removeStaleLockFile();
        ::unlink(qPrintable(lockPath(m_localPath)));
        ::_exit(2);
    }

    QString m_localPath;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::chrono::steady_clock::time_point m_deadline;
    QString m_what;
    bool m_armed = false;
    bool m_quit = false;
    std::thread m_thread;
};

// A login the central database refused (no or a wrong password, an unknown role or database, a
// host the server does not admit): trying again cannot help, and while this sync holds the
// station's lock it would turn away a sync that can log in (the timer's, with the password).
bool loginRefused(const QString &error)
{
    static const char *const signs[] = {"password authentication failed", "no password supplied", "authentication failed",
                                        "does not exist", "pg_hba.conf", "permission denied for database"};
    return std::any_of(std::begin(signs), std::end(signs),
                       [&error](const char *sign) { return error.contains(QLatin1StringView(sign), Qt::CaseInsensitive); });
}

// The central clock minus this station's, in milliseconds, measured across one round trip.
std::optional<qint64> clockOffset(ResultStore &central)
{
    QSqlQuery q(QSqlDatabase::database(central.connectionName(), false));
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    if (!q.exec(QStringLiteral("SELECT CAST(EXTRACT(EPOCH FROM clock_timestamp()) * 1000 AS BIGINT)")) || !q.next())
        return std::nullopt;
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    return q.value(0).toLongLong() - (before + after) / 2;
}

// What a sync tells of its sending, and how many ran waiting when it began.
struct Sending
{
    const WorkProgress &progress;
    qint64 total = 0;
};

// Another sync holds the lock (or it cannot be taken): what waits, and why this one did nothing.
OutboxSync::Outcome lockedOut(const QString &localPath, const QLockFile &alive)
{
    OutboxSync::Outcome outcome;
    if (alive.error() != QLockFile::LockFailedError) {
        outcome.waiting.reset();
        outcome.error = QStringLiteral("cannot take the sync's lock %1: %2")
                            .arg(lockPath(localPath),
                                 alive.error() == QLockFile::PermissionError
                                     ? QStringLiteral("this account cannot write in the station's folder")
                                     : QStringLiteral("the lock file cannot be read or written"));
        return outcome;
    }
    QString host, application;
    if (!alive.getLockInfo(&outcome.anotherSyncPid, &host, &application) || outcome.anotherSyncPid == 0)
        outcome.anotherSyncPid = -1;
    ResultStore local;
    outcome.waiting = local.openLocalForReading(localPath) ? Outbox(local).unsentCount() : std::nullopt;
    outcome.error = QStringLiteral("another sync (process %1) is sending this station's results").arg(outcome.anotherSyncPid);
    return outcome;
}

// Sends the runs that wait, a hundred looked up at a time, each taken out of the outbox only
// once the central database holds it; asked between runs whether to stop.
QString sendWaiting(ResultStore &local, ResultStore &central, qint64 correction, StepWatchdog &watchdog, const Sending &sending,
                    OutboxSync::Outcome &outcome)
{
    for (;;) {
        const std::optional<QStringList> waiting = Outbox(local).unsentRunIds(100);
        if (!waiting)
            return local.error();
        if (waiting->isEmpty())
            return {};
        for (const QString &id : *waiting) {
            if (sending.progress.stop()) {
                outcome.stopped = true;
                return {};
            }
            const std::optional<RunRecord> run = local.load(id);
            if (!run)
                return local.error();
            watchdog.arm(OutboxSync::kStepDeadlineSeconds, QStringLiteral("storing run %1").arg(id));
            const bool stored = central.store(*run, false, correction);
            watchdog.disarm();
            if (!stored)
                return central.error();
            if (!Outbox(local).markSent(id))
                return local.error();
            ++outcome.sent;
            sending.progress.tell(outcome.sent, std::max<qint64>(sending.total, outcome.sent));
        }
    }
}

// One attempt: connects, measures the clocks, and sends every run that waits, a run per
// transaction. Empty when everything was sent, else why not (a refused login ends the retries).
QString attempt(const CentralAddress &address, ResultStore &local, StepWatchdog &watchdog, const Sending &sending, OutboxSync::Outcome &outcome,
                int &retrySeconds)
{
    ResultStore central;
    watchdog.arm(OutboxSync::kStepDeadlineSeconds, QStringLiteral("connecting"));
    const bool open = central.openCentral(address, 5);
    const std::optional<qint64> offset = open ? clockOffset(central) : std::nullopt;
    watchdog.disarm();
    if (!open) {
        const QString error = central.error();
        if (!loginRefused(error))
            return error;
        retrySeconds = 0;
        return QStringLiteral("the central database refused this station's login (not tried again): %1").arg(error);
    }
    constexpr qint64 kWarnBeyondMs = 5 * 60 * 1000;
    if (offset && std::abs(*offset) > kWarnBeyondMs)
        outcome.clockWarning = QStringLiteral("this station's clock is %1 minutes %2 the central database's; "
                                              "its runs are put in order by the central clock")
                                   .arg(std::abs(*offset) / 60000)
                                   .arg(*offset > 0 ? QStringLiteral("behind") : QStringLiteral("ahead of"));
    const qint64 correction = offset && std::abs(*offset) > kWarnBeyondMs ? *offset : 0;
    return sendWaiting(local, central, correction, watchdog, sending, outcome);
}

} // namespace

OutboxSync::OutboxSync(const QString &localPath, const CentralAddress &central)
    : m_localPath(localPath)
    , m_central(central)
{
}

qint64 OutboxSync::runningSyncPid(const QString &localPath)
{
    QLockFile lock(lockPath(localPath));
    if (lock.tryLock(0)) {
        lock.unlock();
        return 0;
    }
    qint64 pid = 0;
    QString host, application;
    return lock.getLockInfo(&pid, &host, &application) ? pid : -1;
}

OutboxSync::Outcome OutboxSync::run(int retrySeconds, const WorkProgress &progress)
{
    QLockFile alive(lockPath(m_localPath));
    alive.setStaleLockTime(0); // a dead sync's lock is taken over by its process id, never by age
    if (!alive.tryLock(0))
        return lockedOut(m_localPath, alive);

    Outcome outcome;
    ResultStore local;
    if (!local.openLocal(m_localPath)) {
        outcome.waiting.reset();
        outcome.error = QStringLiteral("cannot open the local database: %1").arg(local.error());
        return outcome;
    }
    StepWatchdog watchdog(m_localPath);
    const QDeadlineTimer deadline(qint64(retrySeconds) * 1000);
    const Sending sending{progress, progress.report ? Outbox(local).unsentCount().value_or(0) : 0};
    int pause = 1;
    // A run committed while this sync let go of the outbox is looked at before it ends.
    for (int round = 0; round < 100; ++round) {
        QString error = attempt(m_central, local, watchdog, sending, outcome, retrySeconds);
        if (outcome.stopped && error.isEmpty())
            error = QStringLiteral("the sync was stopped by Ctrl+C");
        Outbox(local).noteSyncAttempt(error);
        outcome.error = error;
        if (outcome.stopped)
            break;
        if (error.isEmpty()) {
            // Let go, then look again: a test stored in that moment started a sync that found
            // this one alive and left its run to it.
            alive.unlock();
            const std::optional<int> waiting = Outbox(local).unsentCount();
            if (!waiting || *waiting == 0 || !alive.tryLock(0))
                break;
            continue;
        }
        if (deadline.hasExpired() || retrySeconds == 0)
            break;
        QThread::sleep(ulong(std::min<qint64>(pause, std::max<qint64>(1, deadline.remainingTime() / 1000))));
        if (progress.stop()) { // a person waiting for the retries gave up
            outcome.stopped = true;
            break;
        }
        pause = std::min(pause * 2, 60);
    }
    outcome.waiting = Outbox(local).unsentCount();
    if (!outcome.waiting && outcome.error.isEmpty())
        outcome.error = local.error();
    else if (outcome.waiting.value_or(0) > 0 && outcome.error.isEmpty())
        outcome.error = QStringLiteral("they were stored after this sync looked; the next sync sends them");
    return outcome;
}
