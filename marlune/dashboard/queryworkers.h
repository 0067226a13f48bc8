#pragma once

#include "dashboard/dashboardapi.h"
#include "dashboard/runwatcher.h"

#include <QObject>
#include <QThreadPool>

#include <functional>

// Answers the API's questions on small pools of threads, each thread with its own connection to
// the results database (opened on its first question, opened again at most every two seconds
// after it failed), so that the server's event loop keeps to the sockets and the live stream
// however long a query takes. Two lanes: the page's own questions (kPageThreads threads of their
// own, so that they never wait behind a long capability or chart question) and all others. At
// most kMaxQueued questions wait in a lane; beyond that, busy() is true and the caller answers
// 503 at once.
class QueryWorkers : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMaxQueued = 512;
    static constexpr int kPageThreads = 2;
    enum class Lane { Page, Other };

    QueryWorkers(RunWatcher::Opener opener, int threads, QObject *parent = nullptr);
    ~QueryWorkers() override;

    bool busy(Lane lane) const { return m_queued[int(lane)] >= kMaxQueued; }
    int threads() const { return m_pools[int(Lane::Other)].maxThreadCount(); }

    // Computes the answer to `path` (what follows /api/) off this thread and hands it to `done`
    // on this object's thread. Of the questions waiting in a lane, the highest priority goes first.
    void ask(const QString &path, const QUrlQuery &query, Lane lane, int priority, std::function<void(const HttpAnswer &)> done);

private:
    RunWatcher::Opener m_opener;
    QThreadPool m_pools[2];
    int m_queued[2] = {};
};
