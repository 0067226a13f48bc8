/*
 * Runs each question on a pool thread and brings its answer back to the object's own thread. A
 * thread opens its connection on its first question and keeps it in thread-local storage, since a
 * Qt SQL connection may be used only in the thread that created it.
 */
#include "queryworkers.h"

#include <QDeadlineTimer>

#include <memory>

namespace {

// One worker thread's connection and API over it.
struct WorkerConnection
{
    // Declared before the API built over it, so that it is destroyed after it.
    std::unique_ptr<ResultStore> store;
    std::unique_ptr<DashboardApi> api;
    QDeadlineTimer reopenAfter{0};
};

thread_local WorkerConnection t_connection;

} // namespace

QueryWorkers::QueryWorkers(RunWatcher::Opener opener, int threads, QObject *parent)
    : QObject(parent)
    , m_opener(std::move(opener))
{
    m_pools[int(Lane::Page)].setMaxThreadCount(kPageThreads);
    m_pools[int(Lane::Other)].setMaxThreadCount(std::max(1, threads));
    for (QThreadPool &pool : m_pools)
        pool.setExpiryTimeout(-1); // a thread keeps its connection for the server's life
}

QueryWorkers::~QueryWorkers()
{
    // The tasks use this object, so they must end before it goes. Answers still posted to it by
    // then are discarded, and their done is not called.
    for (QThreadPool &pool : m_pools)
        pool.waitForDone();
}

void QueryWorkers::ask(const QString &path, const QUrlQuery &query, Lane lane, int priority, std::function<void(const HttpAnswer &)> done)
{
    // Changed only on this object's thread, here and when the answer is back, so it needs no lock;
    // it counts running questions too.
    ++m_queued[int(lane)];
    m_pools[int(lane)].start([this, opener = m_opener, path, query, lane, done = std::move(done)] {
        WorkerConnection &c = t_connection;
        HttpAnswer answer;
        if (!c.api && c.reopenAfter.hasExpired()) {
            c.store = opener();
            if (c.store)
                c.api = std::make_unique<DashboardApi>(*c.store);
            else
                c.reopenAfter.setRemainingTime(2000);
        }
        if (!c.api) {
            answer = HttpAnswer::error(503, QStringLiteral("the results database does not answer"));
        } else {
            answer = c.api->answer(path, query);
            if (answer.status == 503) { // this connection failed: a new one, a little later
                c.api.reset();
                c.store.reset();
                // Until the two seconds are over, this thread answers 503 without trying to open;
                // the other threads keep their own connections.
                c.reopenAfter.setRemainingTime(2000);
            }
        }
        QMetaObject::invokeMethod(this, [this, answer, lane, done] {
            --m_queued[int(lane)];
            done(answer);
        }, Qt::QueuedConnection);
    }, priority);
}
