#pragma once

#include "dashboard/dashboardapi.h"
#include "dashboard/runwatcher.h"

#include <QObject>
#include <QThreadPool>

#include <functional>

// Answers the API's questions on a small pool of threads, each with its own connection to the
// results database (opened on its first question, opened again at most every two seconds after
// it failed), so that the server's event loop keeps to the sockets and the live stream however
// long a query takes. At most kMaxQueued questions wait; beyond that, busy() is true and the
// caller answers 503 at once.
class QueryWorkers : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMaxQueued = 512;

    QueryWorkers(RunWatcher::Opener opener, int threads, QObject *parent = nullptr);
    ~QueryWorkers() override;

    bool busy() const { return m_queued >= kMaxQueued; }
    int threads() const { return m_pool.maxThreadCount(); }

    // Computes the answer to `path` (what follows /api/) off this thread and hands it to `done`
    // on this object's thread.
    void ask(const QString &path, const QUrlQuery &query, std::function<void(const HttpAnswer &)> done);

private:
    RunWatcher::Opener m_opener;
    QThreadPool m_pool;
    int m_queued = 0;
};
