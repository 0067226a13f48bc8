#pragma once

#include "results/runrecord.h"
#include "results/runrecording.h"
#include "results/stationconfig.h"

#include <QObject>
#include <QString>
#include <QThread>

class ResultWriter;

// The live test's results: every run goes into the working folder's results.db, opened in a
// thread of its own when the recorder is made. Before it opens for new runs it stores what the
// folder's reports hold and the database does not (a run whose store was cut short by a crash,
// a full disk or a locked file). With a central database configured, each commit (and a start
// with runs waiting) starts `marlune-results sync` beside the program, which sends the waiting
// runs on; `waiting` says once per stored run that runs still wait, and why.
class ResultRecorder : public QObject
{
    Q_OBJECT

public:
    // `syncProgram`: marlune-results beside the program; empty to send nothing on.
    ResultRecorder(const QString &workingFolder, const StationConfig &config, const QString &syncProgram,
                   QObject *parent = nullptr);
    ~ResultRecorder() override;

    const StationConfig &config() const { return m_config; }

    // Stores a run and returns once it is committed (Stored). When it cannot be, a copy of the
    // run is kept whole in report/unstored/ for the next start (Kept), or, when that fails too,
    // the run is on no record (NotRecorded); the reason says why.
    RunRecording store(const RunRecord &run);
    // Returns once everything queued is done.
    void finish();

signals:
    // Said once: results cannot be stored, and why.
    void unavailable(const QString &why);
    // Runs from the reports were stored at start-up.
    void recovered(int runs);
    // Something the log should say (the database's days cut anew).
    void noted(const QString &what);
    // After a stored run: runs still wait to be sent on, and why.
    void waiting(int runs, const QString &why);

private:
    StationConfig m_config;
    QString m_workingFolder;
    QThread m_thread;
    ResultWriter *m_writer = nullptr;
};
