#pragma once

#include "results/runrecord.h"
#include "results/stationconfig.h"

#include <QObject>
#include <QString>
#include <QThread>

class ResultWriter;

// The live test's results: every run goes into the working folder's results.db in a thread of
// its own, so the test never waits for the database; with a central database configured, each
// commit starts `marlune-results sync` beside the program, which sends the waiting runs on and
// retries while the central database is away. When results cannot be stored, `unavailable`
// says so once, with the reason.
class ResultRecorder : public QObject
{
    Q_OBJECT

public:
    // `syncProgram`: marlune-results beside the program; empty to send nothing on.
    ResultRecorder(const QString &workingFolder, const StationConfig &config, const QString &syncProgram,
                   QObject *parent = nullptr);
    ~ResultRecorder() override;

    const StationConfig &config() const { return m_config; }

    // Queues a run for storing and returns at once.
    void record(const RunRecord &run);
    // Returns once every queued run is committed (or has failed).
    void finish();

signals:
    void unavailable(const QString &why);
    void stored(const QString &runId);

private:
    StationConfig m_config;
    QThread m_thread;
    ResultWriter *m_writer = nullptr;
};
