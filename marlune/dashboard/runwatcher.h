#pragma once

#include "results/resultstore.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <atomic>
#include <functional>
#include <expected>
#include <memory>

// Learns of runs as they are stored, without polling: from a central PostgreSQL by the
// notification each stored run sends, from the station's SQLite file by watching the file (and
// its write-ahead log) change and reading the rows stored since (in the order stored, so a run
// that ended earlier but was stored later, an import say, is told too). It keeps its own connection; when that fails it opens it again
// (every two seconds) and then reports what was stored in between. Notifications are read in
// batches: the runs of a large commit are asked for a page of kCatchUpPage at a time, not one
// query each. Made to live on a thread of its own (the server's event loop never waits for it).
class RunWatcher : public QObject
{
    Q_OBJECT

public:
    using Opener = std::function<std::unique_ptr<ResultStore>()>;
    // Runs are read a page at a time while catching up, as many pages as it takes.
    static constexpr int kCatchUpPage = 1000;

    // `localPath`: the SQLite file to watch; empty for the central database.
    RunWatcher(Opener opener, const QString &localPath, QObject *parent = nullptr);
    ~RunWatcher() override;

    // Opens the connection; the runs stored from now on are reported. When the database does
    // not answer yet it is tried again every two seconds (false), and the runs stored from the
    // moment it answers are reported.
    bool start();

    bool connected() const { return m_connected; }

signals:
    void newRuns(const QList<ResultStore::RunSummary> &runs);
    // The watcher's connection to the database was lost (and why), or is back.
    void connectedChanged(bool connected, const QString &why);

private:
    std::expected<void, QString> connectStore();
    // The newest run stored so far is the mark; the watching begins.
    void begin();
    void notified(const QString &name, const QVariant &payload);
    // Reports the runs notified since the last time.
    void reportNotified();
    void fileChanged();
    // Reports the runs that ended at or after the mark and were not reported yet (central), or
    // were stored after the last row reported (a station's SQLite).
    void catchUp();
    void catchUpStored();
    // Reports those of the runs not reported yet, and moves the mark on.
    void report(const QList<ResultStore::RunSummary> &runs);
    void lost(const QString &why);

    Opener m_opener;
    QString m_localPath;
    std::unique_ptr<ResultStore> m_store;
    // Children, so that they move with it to its thread.
    QFileSystemWatcher m_files{this};
    QTimer m_settle{this};    // a write touches the file several times: look once it settles
    QTimer m_reconnect{this};
    QTimer m_health{this};    // a central connection that dies says nothing: ask it now and then
    QStringList m_notified;   // the runs notified and not yet read
    std::atomic_bool m_connected = false;
    bool m_begun = false;
    QString m_mark;     // the latest end time reported (central database)
    QSet<QString> m_atMark; // the runs reported with that end time
    qint64 m_lastRow = 0; // the last row reported (a station's SQLite: in the order stored)
};
