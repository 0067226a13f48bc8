#include "resultrecorder.h"

#include "results/resultstore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

// Lives in the recorder's thread: owns the local connection there.
class ResultWriter : public QObject
{
    Q_OBJECT

public:
    ResultWriter(const QString &path, bool forward, const QString &workingFolder, const QString &syncProgram)
        : m_path(path)
        , m_forward(forward)
        , m_workingFolder(workingFolder)
        , m_syncProgram(syncProgram)
    {
    }

    void write(const RunRecord &run)
    {
        if (!m_store) {
            m_store = std::make_unique<ResultStore>();
            if (!m_store->openLocal(m_path)) {
                report(m_store->error());
                m_store.reset(); // tried again with the next run
                return;
            }
        }
        if (!m_store->store(run, m_forward)) {
            report(m_store->error());
            return;
        }
        emit stored(run.runId);
        if (m_forward)
            startSync();
    }

signals:
    void unavailable(const QString &why);
    void stored(const QString &runId);

private:
    void report(const QString &why)
    {
        if (m_reported)
            return;
        m_reported = true;
        emit unavailable(why);
    }

    // The sync runs on its own; it outlives this program when the central database is slow.
    void startSync()
    {
        if (m_syncProgram.isEmpty() || !QFileInfo(m_syncProgram).isExecutable())
            return;
        QProcess sync;
        sync.setProgram(m_syncProgram);
        sync.setArguments({QStringLiteral("sync"), QStringLiteral("--quiet"), QStringLiteral("--retry-for"), QStringLiteral("300")});
        sync.setWorkingDirectory(m_workingFolder);
        sync.setStandardInputFile(QProcess::nullDevice());
        sync.setStandardOutputFile(QProcess::nullDevice());
        sync.setStandardErrorFile(QProcess::nullDevice());
        sync.startDetached();
    }

    QString m_path;
    bool m_forward;
    QString m_workingFolder;
    QString m_syncProgram;
    std::unique_ptr<ResultStore> m_store;
    bool m_reported = false;
};

ResultRecorder::ResultRecorder(const QString &workingFolder, const StationConfig &config, const QString &syncProgram,
                               QObject *parent)
    : QObject(parent)
    , m_config(config)
{
    qRegisterMetaType<RunRecord>("RunRecord");
    m_writer = new ResultWriter(QDir(workingFolder).filePath(QLatin1StringView(StationConfig::kLocalFileName)),
                                config.central.has_value(), workingFolder, syncProgram);
    m_writer->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_writer, &QObject::deleteLater);
    connect(m_writer, &ResultWriter::unavailable, this, &ResultRecorder::unavailable);
    connect(m_writer, &ResultWriter::stored, this, &ResultRecorder::stored);
    m_thread.setObjectName(QStringLiteral("results"));
    m_thread.start();
}

ResultRecorder::~ResultRecorder()
{
    finish();
}

void ResultRecorder::record(const RunRecord &run)
{
    QMetaObject::invokeMethod(m_writer, [writer = m_writer, run] { writer->write(run); }, Qt::QueuedConnection);
}

void ResultRecorder::finish()
{
    if (!m_thread.isRunning())
        return;
    // Events run in order: this returns once every write queued before it is done.
    QMetaObject::invokeMethod(m_writer, [] {}, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    // What the writes reported reaches this thread's listeners before the program goes.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

#include "resultrecorder.moc"
