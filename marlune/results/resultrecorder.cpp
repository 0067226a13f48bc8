#include "resultrecorder.h"

#include "recordings/reportfile.h"
#include "results/outbox.h"
#include "results/reportimport.h"
#include "results/resultstore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>

// Lives in the recorder's thread: owns the local connection there.
class ResultWriter : public QObject
{
    Q_OBJECT

public:
    ResultWriter(const QString &path, bool forward, const QString &workingFolder, const QString &syncProgram,
                 const std::optional<LineDay> &lineDay)
        : m_path(path)
        , m_forward(forward)
        , m_workingFolder(workingFolder)
        , m_syncProgram(syncProgram)
        , m_lineDay(lineDay)
    {
    }

    // At start-up: the database opened, its days cut as the station file names the line's day,
    // the runs only their reports hold stored, and a sync started when runs wait.
    void open()
    {
        if (!ensureOpen())
            return;
        followLineDay();
        const ReportImport::Outcome imported = ReportImport::importMissing(*m_store, m_workingFolder, m_forward);
        if (!imported.error.isEmpty())
            report(imported.error);
        if (imported.stored > 0)
            emit recovered(imported.stored);
        if (m_forward) {
            const std::optional<int> waiting = Outbox(*m_store).unsentCount();
            if (!waiting)
                emit noted(QStringLiteral("cannot tell which results wait to be sent: ") + m_store->error());
            else if (*waiting > 0)
                startSync();
        }
    }

    std::expected<void, QString> write(const RunRecord &run)
    {
        if (!ensureOpen() || !m_store->store(run, m_forward)) {
            const QString why = m_store ? m_store->error() : m_openError;
            report(why);
            m_store.reset(); // opened again for the next run
            return std::unexpected(why);
        }
        if (m_forward) {
            startSync();
            tellWhatWaits();
        }
        return {};
    }

signals:
    void unavailable(const QString &why);
    void recovered(int runs);
    void noted(const QString &what);
    void waiting(int runs, const QString &why);

private:
    bool ensureOpen()
    {
        if (m_store)
            return true;
        auto store = std::make_unique<ResultStore>();
        if (!store->openLocal(m_path)) {
            m_openError = store->error();
            report(m_openError);
            return false;
        }
        m_store = std::move(store);
        return true;
    }

    void followLineDay()
    {
        if (!m_lineDay)
            return;
        const std::optional<LineDay> current = m_store->lineDay();
        if (current && *current == *m_lineDay)
            return;
        const std::optional<qint64> held = m_store->setLineDay(*m_lineDay);
        if (!held)
            emit noted(QStringLiteral("the days of results.db could not be cut as the station file names them: ") + m_store->error());
        else
            emit noted(QStringLiteral("the days of results.db are cut anew: %1 (%2 runs held)").arg(m_lineDay->describe()).arg(*held));
    }

    void report(const QString &why)
    {
        if (m_reported)
            return;
        m_reported = true;
        emit unavailable(why);
    }

    // What the last sync found, while runs wait.
    void tellWhatWaits()
    {
        Outbox outbox(*m_store);
        const std::optional<int> count = outbox.unsentCount();
        const std::optional<Outbox::SyncState> state = count ? outbox.syncState() : std::nullopt;
        if (!state) {
            emit noted(QStringLiteral("cannot tell which results wait to be sent: ") + m_store->error());
            return;
        }
        // The run just stored waits for the sync it started: older ones are news.
        if (*count > 1 && !state->lastError.isEmpty())
            emit waiting(*count, state->lastError);
    }

    // The sync runs on its own; it outlives this program when the central database is slow.
    // One sync is alive at a time: one started while another sends ends at once.
    void startSync()
    {
        if (m_syncProgram.isEmpty())
            return;
        if (!QFileInfo(m_syncProgram).isExecutable()) {
            emit noted(QStringLiteral("%1 cannot be run; the results wait for the sync timer").arg(m_syncProgram));
            return;
        }
        QProcess sync;
        sync.setProgram(m_syncProgram);
        sync.setArguments({QStringLiteral("sync"), QStringLiteral("--quiet"), QStringLiteral("--retry-for"), QStringLiteral("300")});
        sync.setWorkingDirectory(m_workingFolder);
        sync.setStandardInputFile(QProcess::nullDevice());
        sync.setStandardOutputFile(QProcess::nullDevice());
        sync.setStandardErrorFile(QProcess::nullDevice());
        if (!sync.startDetached())
            emit noted(QStringLiteral("the sync did not start (%1); the results wait for the next test or the sync timer").arg(sync.errorString()));
    }

    QString m_path;
    bool m_forward;
    QString m_workingFolder;
    QString m_syncProgram;
    std::optional<LineDay> m_lineDay;
    std::unique_ptr<ResultStore> m_store;
    QString m_openError;
    bool m_reported = false;
};

ResultRecorder::ResultRecorder(const QString &workingFolder, const StationConfig &config, const QString &syncProgram,
                               QObject *parent)
    : QObject(parent)
    , m_config(config)
    , m_workingFolder(workingFolder)
{
    qRegisterMetaType<RunRecord>("RunRecord");
    m_writer = new ResultWriter(QDir(workingFolder).filePath(QLatin1StringView(StationConfig::kLocalFileName)),
                                config.central.has_value(), workingFolder, syncProgram, config.lineDay);
    m_writer->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_writer, &QObject::deleteLater);
    connect(m_writer, &ResultWriter::unavailable, this, &ResultRecorder::unavailable);
    connect(m_writer, &ResultWriter::recovered, this, &ResultRecorder::recovered);
    connect(m_writer, &ResultWriter::noted, this, &ResultRecorder::noted);
    connect(m_writer, &ResultWriter::waiting, this, &ResultRecorder::waiting);
    m_thread.setObjectName(QStringLiteral("results"));
    m_thread.start();
    QMetaObject::invokeMethod(m_writer, &ResultWriter::open, Qt::QueuedConnection);
}

ResultRecorder::~ResultRecorder()
{
    finish();
}

RunRecording ResultRecorder::store(const RunRecord &run)
{
    std::expected<void, QString> stored = std::unexpected(QStringLiteral("the results thread has ended"));
    if (m_thread.isRunning())
        QMetaObject::invokeMethod(m_writer, [&] { stored = m_writer->write(run); }, Qt::BlockingQueuedConnection);
    if (stored)
        return {};
    const QString why = stored.error();
    // Kept where the next start (or marlune-results import) finds it: a second test of this
    // run stamp would write its report over the first.
    const QString name = QStringLiteral("%1/%2.json").arg(QLatin1StringView(ReportImport::kUnstoredFolder), run.runId);
    const auto copied = reportfile::saveAtomically(QDir(m_workingFolder).filePath(name), QJsonDocument(run.toJson()).toJson(QJsonDocument::Compact));
    if (!copied)
        return RunRecording::notRecorded(QStringLiteral("results.db: %1; and its copy was not kept: %2").arg(why, copied.error()));
    return RunRecording::kept(why, name);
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
