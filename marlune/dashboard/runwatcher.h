#pragma once

#include "results/resultstore.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <functional>
#include <memory>

// Learns of runs as they are stored, without polling: from a central PostgreSQL by the
// notification each stored run sends, from the station's SQLite file by watching the file (and
// its write-ahead log) change. It keeps its own connection; when that fails it opens it again
// (every two seconds) and then reports what was stored in between.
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

    bool connected() const { return m_store != nullptr; }

signals:
    void newRuns(const QList<ResultStore::RunSummary> &runs);
    // The watcher's connection to the database was lost, or is back.
    void connectedChanged(bool connected);

private:
    bool connectStore();
    // The newest run stored so far is the mark; the watching begins.
    void begin();
    void notified(const QString &name, const QVariant &payload);
    void fileChanged();
    // Reports the runs that ended at or after the mark and were not reported yet.
    void catchUp();
    // Reports those of the runs not reported yet, and moves the mark on.
    void report(const QList<ResultStore::RunSummary> &runs);
    void lost();

    Opener m_opener;
    QString m_localPath;
    std::unique_ptr<ResultStore> m_store;
    QFileSystemWatcher m_files;
    QTimer m_settle;    // a write touches the file several times: look once it settles
    QTimer m_reconnect;
    QTimer m_health;    // a central connection that dies says nothing: ask it now and then
    bool m_begun = false;
    QString m_mark;     // the latest end time reported
    QSet<QString> m_atMark; // the runs reported with that end time
};
