/*
 * Drives a single test from the event loop and turns its outcome into text and an exit code.
 * start() queues begin() and arms the time-out and the message box watch; begin() checks the
 * preconditions, listens to the results view and presses Start. The verdict reaches onVerdict()
 * through a queued call. Verdict, refusal in begin(), time-out and loss of the view all end in
 * finish(), where the first caller wins.
 */
#include "unattendedrun.h"

#include "control/marlune.h"
#include "evaluation/view/tabtext.h"
#include "panels/tabpanel.h"
#include "records/recordfiles.h"
#include "results/stationconfig.h"
#include "settings/settingsfile.h"
#include "startup/appcontext.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QFileInfo>
#include <QTextStream>

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace {

// The messages written here end with Qt::endl, which flushes, so a reader on a pipe sees each one
// at once.
QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

} // namespace

UnattendedRun::UnattendedRun(AppContext *context, int timeoutSeconds)
    : m_context(context)
    , m_timeoutSeconds(timeoutSeconds)
{
    // A modal box runs an event loop of its own, in which this timer keeps firing; that is how a
    // box can be closed while the call that opened it is still waiting.
    m_modalWatch.setInterval(100);
    connect(&m_modalWatch, &QTimer::timeout, this, &UnattendedRun::closeMessageBoxes);
}

void UnattendedRun::start()
{
    // main() calls start() before exec(). The zero timer holds begin() back until the loop runs,
    // because QCoreApplication::exit() has no effect before that.
    QTimer::singleShot(0, this, &UnattendedRun::begin);
    QTimer::singleShot(m_timeoutSeconds * 1000, this, [this] {
        finish(TimedOut, QStringLiteral("Marlune: no verdict within %1 s").arg(m_timeoutSeconds));
    });
    m_modalWatch.start();
}

void UnattendedRun::begin()
{
    TabText *view = m_context->resultsView;
    TabPanel *panel = m_context->textPanel;
    if (!m_context->devicePresent || !view || !panel) {
        finish(NoVerdict, QStringLiteral("Marlune: no frame connected"));
        return;
    }
    if (const QString damage = m_context->settingsFile ? m_context->settingsFile->damage() : QString(); !damage.isEmpty()) {
        finish(NoVerdict, QStringLiteral("Marlune: %1: the station's limits are not known; no test until it is restored "
                                         "(or removed, to start from the defaults)").arg(damage));
        return;
    }
    out() << "Marlune: testing the frame with PVN " << QString::asprintf("0x%04X", m_context->PVN) << Qt::endl;
    // Nobody is there to draw: a pass ends the run instead of starting the drawing test.
    disconnect(view, &TabText::btnDrawClicked, nullptr, nullptr);
    // The failing channels come from the result itself, taken as the verdict is reported.
    connect(view, &TabText::verdictReported, this, [this, view](bool pass) {
        // Copied while the view still exists; the queued call below uses these copies and never
        // touches the view.
        const QStringList lines = view->sequencer().result().ngLines;
        const RunRecording recording = view->lastRecording();
        // Queued, so that the signal has been fully delivered before finish() starts the exit
        // path, which deletes the tab widget and the view in it. A direct call could destroy the
        // view in the middle of its own signal.
        QMetaObject::invokeMethod(this, [this, pass, lines, recording] { onVerdict(pass, lines, recording); }, Qt::QueuedConnection);
    });
    connect(view, &QObject::destroyed, this, [this] {
        if (!m_finished)
            finish(NoVerdict, QStringLiteral("Marlune: the test ended without a verdict"));
    });
    panel->btnAllTestClicked(true);
}

void UnattendedRun::onVerdict(bool pass, const QStringList &ngLines, const RunRecording &recording)
{
    const QString verdict = pass ? QStringLiteral("PASS") : QStringLiteral("NG");
    // A recorded pass reads "Marlune: PASS"; a recorded NG with two lines reads "Marlune: NG, 2
    // failing channel(s):" and then one indented line for each. Without a record the notice comes
    // first and the verdict moves into the brackets.
    QString message = recording.onRecord()
                          ? QStringLiteral("Marlune: ") + verdict
                          : QStringLiteral("Marlune: %1 (the frame tested %2, on no record)").arg(recording.notice(), verdict);
    if (!pass) {
        message += QStringLiteral(", %1 failing channel(s):").arg(ngLines.size());
        for (const QString &line : ngLines)
            message += QStringLiteral("\n  ") + line;
    }
    if (recording.state == RunRecording::State::Kept)
        message += QStringLiteral("\nMarlune: this run is ") + recording.notice();
    if (!recording.filesProblem.isEmpty())
        message += QStringLiteral("\nMarlune: record files incomplete: ") + recording.filesProblem;
    finish(recording.onRecord() ? (pass ? Pass : Ng) : NotRecorded, message);
}

QString UnattendedRun::folderProblem(const QString &folder)
{
    // The records, the report and the database all go here: a probe file says whether they can.
    const QString probe = QDir(folder).filePath(QStringLiteral(".marlune-write-probe"));
    QFile file(probe);
    if (!file.open(QIODevice::WriteOnly) || file.write("x", 1) != 1) {
        // Taken before remove(), which can replace the file's error text.
        const QString why = file.errorString();
        file.remove();
        return QStringLiteral("Marlune: cannot write its records in %1: %2").arg(folder, why);
    }
    file.close();
    file.remove();
    // What earlier tests (perhaps another operator's) left there is written again: each of
    // those files and folders must take this account's writes too.
    const QDir dir(folder);
    QStringList names{QStringLiteral("log"), QStringLiteral("NGLog"), QStringLiteral("data"), QStringLiteral("pic"),
                      QStringLiteral("report"), QStringLiteral("report/unstored"), QLatin1StringView(RecordFiles::kSummaryFileName),
                      QLatin1StringView(SettingsFile::kStandardFileName), QLatin1StringView(SettingsFile::kSmtpGFileName),
                      QLatin1StringView(SettingsFile::kSmtpPGFileName)};
    // The empty suffix is the database file itself; "-wal" and "-shm" are the files SQLite keeps
    // beside it in write-ahead mode.
    for (const char *suffix : {"", "-wal", "-shm", ".sync.lock"})
        names << QLatin1StringView(StationConfig::kLocalFileName) + QLatin1StringView(suffix);
    for (const QString &name : std::as_const(names)) {
        const QByteArray path = QFile::encodeName(dir.filePath(name));
        const bool folderName = QFileInfo(dir.filePath(name)).isDir();
        // A name that does not exist yet passes. A folder needs search permission as well as write
        // permission before files can be created in it.
        if (::access(path.constData(), F_OK) == 0 && ::access(path.constData(), folderName ? (W_OK | X_OK) : W_OK) != 0)
            return QStringLiteral("Marlune: cannot write its records: %1 is not writable by this account (%2)")
                .arg(dir.filePath(name), QString::fromLocal8Bit(std::strerror(errno)));
    }
    return {};
}

// A refusal (unsupported firmware) is a message box that nobody would close.
void UnattendedRun::closeMessageBoxes()
{
    if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
        out() << "Marlune: " << box->text() << Qt::endl;
        m_exitCode = NoVerdict;
        box->accept();
    }
}

void UnattendedRun::finish(int code, const QString &message)
{
    if (m_finished)
        return;
    // Set before the exit path runs: deleting the view emits destroyed(), and a late time-out or
    // verdict may still arrive. None of them may change the code or print a second message.
    m_finished = true;
    // main() returns this value through exitCode() and not the result of exec().
    m_exitCode = code;
    out() << message << Qt::endl;
    if (Marlune *window = m_context->mainWindow)
        window->OnMainExitClicked();
    QCoreApplication::exit(code);
}
