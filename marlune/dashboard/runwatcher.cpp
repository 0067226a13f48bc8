#include "runwatcher.h"

#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>

RunWatcher::RunWatcher(Opener opener, const QString &localPath, QObject *parent)
    : QObject(parent)
    , m_opener(std::move(opener))
    , m_localPath(localPath)
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(50);
    connect(&m_settle, &QTimer::timeout, this, [this] {
        if (m_localPath.isEmpty())
            reportNotified();
        else
            catchUp();
    });
    m_reconnect.setInterval(2000);
    connect(&m_reconnect, &QTimer::timeout, this, [this] {
        if (connectStore()) {
            m_reconnect.stop();
            emit connectedChanged(true, QString());
            if (m_begun)
                catchUp();
            else
                begin();
        }
    });
    m_health.setInterval(5000);
    connect(&m_health, &QTimer::timeout, this, [this] {
        if (m_store && !m_store->ping())
            lost(m_store->error());
    });
    connect(&m_files, &QFileSystemWatcher::fileChanged, this, &RunWatcher::fileChanged);
    connect(&m_files, &QFileSystemWatcher::directoryChanged, this, &RunWatcher::fileChanged);
}

RunWatcher::~RunWatcher() = default;

bool RunWatcher::start()
{
    if (const auto connected = connectStore(); !connected) {
        lost(connected.error()); // tried again as a lost connection is
        return false;
    }
    begin();
    return true;
}

void RunWatcher::begin()
{
    // A mark that cannot be read is a lost connection: begun again once it answers, never from
    // no mark, which would report every run stored so far as new.
    if (!m_localPath.isEmpty()) {
        // From now on: what is stored after the last row there is now.
        const auto last = m_store->lastStoredRow();
        if (!last) {
            lost(m_store->error());
            return;
        }
        m_lastRow = *last;
        m_begun = true;
        m_files.addPath(QFileInfo(m_localPath).absolutePath()); // the log file comes and goes
        fileChanged();
        return;
    }
    // From now on: the newest run stored so far is the mark.
    const auto newest = m_store->latestRuns(1);
    if (!newest) {
        lost(m_store->error());
        return;
    }
    if (!newest->isEmpty()) {
        m_mark = newest->first().endedAt;
        const auto atMark = m_store->runsEndedFrom(m_mark, 1000);
        if (!atMark) {
            lost(m_store->error());
            return;
        }
        for (const ResultStore::RunSummary &run : *atMark)
            m_atMark.insert(run.runId);
    }
    m_begun = true;
    m_health.start();
}

std::expected<void, QString> RunWatcher::connectStore()
{
    m_store = m_opener();
    m_connected = m_store != nullptr;
    if (!m_store)
        return std::unexpected(QStringLiteral("the results database cannot be opened"));
    if (m_localPath.isEmpty()) {
        QSqlDriver *driver = m_store->driver();
        if (!driver || !driver->subscribeToNotification(QLatin1StringView(ResultStore::kNewRunChannel))) {
            const QString why = QStringLiteral("the new runs' notifications cannot be subscribed to: %1")
                                    .arg(driver ? driver->lastError().text() : QStringLiteral("no driver"));
            m_store.reset();
            m_connected = false;
            return std::unexpected(why);
        }
        connect(driver, &QSqlDriver::notification, this,
                [this](const QString &name, QSqlDriver::NotificationSource, const QVariant &payload) { notified(name, payload); });
    }
    return {};
}

void RunWatcher::notified(const QString &name, const QVariant &payload)
{
    if (name != QLatin1StringView(ResultStore::kNewRunChannel) || !m_store)
        return;
    // The notifications of one commit arrive together: they are read once they stop coming,
    // or every few milliseconds while they keep coming.
    m_notified << payload.toString().left(64);
    if (!m_settle.isActive())
        m_settle.start();
}

void RunWatcher::reportNotified()
{
    while (m_store && !m_notified.isEmpty()) {
        const QStringList page = m_notified.mid(0, kCatchUpPage);
        const std::optional<QList<ResultStore::RunSummary>> runs = m_store->runSummaries(page);
        if (!runs) {
            lost(m_store->error());
            return;
        }
        m_notified.remove(0, page.size());
        // A run sent on late may have ended long ago: it is new all the same.
        report(*runs);
    }
}

void RunWatcher::fileChanged()
{
    // The database file and its write-ahead log, again each time: a checkpoint may recreate one.
    for (const QString &path : {m_localPath, m_localPath + QStringLiteral("-wal")}) {
        if (QFileInfo::exists(path) && !m_files.files().contains(path))
            m_files.addPath(path);
    }
    if (!m_settle.isActive())
        m_settle.start();
}

void RunWatcher::catchUpStored()
{
    // A database emptied by a prune numbers its rows from 1 again.
    const std::optional<qint64> last = m_store->lastStoredRow();
    if (!last) {
        lost(m_store->error());
        return;
    }
    if (*last < m_lastRow)
        m_lastRow = 0;
    for (;;) {
        const std::optional<QList<ResultStore::RunSummary>> runs = m_store->runsStoredAfter(m_lastRow, kCatchUpPage);
        if (!runs) {
            lost(m_store->error());
            return;
        }
        if (!runs->isEmpty())
            emit newRuns(*runs);
        if (runs->size() < kCatchUpPage)
            return;
    }
}

void RunWatcher::catchUp()
{
    if (!m_store)
        return;
    if (!m_localPath.isEmpty()) {
        catchUpStored();
        return;
    }
    // A page at a time until a page is not full: a transaction of many runs is told whole.
    for (int page = 0; page < 10000; ++page) {
        const std::optional<QList<ResultStore::RunSummary>> runs =
            m_store->runsEndedFrom(m_mark.isEmpty() ? QStringLiteral("0000") : m_mark, kCatchUpPage);
        if (!runs) {
            lost(m_store->error());
            return;
        }
        // A full page of runs all ending at the mark cannot move it on: the rest is told by time.
        const bool full = runs->size() >= kCatchUpPage;
        const QString before = m_mark;
        report(*runs);
        if (!full || m_mark == before)
            return;
    }
}

void RunWatcher::report(const QList<ResultStore::RunSummary> &runs)
{
    QList<ResultStore::RunSummary> fresh;
    for (const ResultStore::RunSummary &r : runs) {
        if (!(r.endedAt == m_mark && m_atMark.contains(r.runId)))
            fresh << r;
    }
    if (fresh.isEmpty())
        return;
    for (const ResultStore::RunSummary &r : std::as_const(fresh)) {
        if (r.endedAt > m_mark) {
            m_mark = r.endedAt;
            m_atMark.clear();
        }
        if (r.endedAt == m_mark)
            m_atMark.insert(r.runId);
    }
    emit newRuns(fresh);
}

void RunWatcher::lost(const QString &why)
{
    if (m_store)
        emit connectedChanged(false, why);
    m_store.reset();
    m_connected = false;
    m_notified.clear(); // told by the catch-up after the reconnection
    if (!m_reconnect.isActive())
        m_reconnect.start();
}
