#include "unattendedrun.h"

#include "control/marlune.h"
#include "evaluation/tabtext.h"
#include "panels/tabpanel.h"
#include "records/recordfiles.h"
#include "startup/appcontext.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QTextStream>

namespace {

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
    m_modalWatch.setInterval(100);
    connect(&m_modalWatch, &QTimer::timeout, this, &UnattendedRun::closeMessageBoxes);
}

void UnattendedRun::start()
{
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
    out() << "Marlune: testing the frame with PVN " << QString::asprintf("0x%04X", m_context->PVN) << Qt::endl;
    // Nobody is there to draw: a pass ends the run instead of starting the drawing test.
    disconnect(view, &TabText::btnDrawClicked, nullptr, nullptr);
    connect(view, &TabText::verdictReported, this, &UnattendedRun::onVerdict, Qt::QueuedConnection);
    connect(view, &QObject::destroyed, this, [this] {
        if (!m_finished)
            finish(NoVerdict, QStringLiteral("Marlune: the test ended without a verdict"));
    });
    panel->btnAllTestClicked(true);
}

void UnattendedRun::onVerdict(bool pass)
{
    QString message = pass ? QStringLiteral("Marlune: PASS") : QStringLiteral("Marlune: NG");
    QFile ngLog(RecordFiles::instance().ngLogFileName());
    if (!pass && ngLog.open(QIODevice::ReadOnly)) {
        const QStringList lines = QString::fromLocal8Bit(ngLog.readAll()).split(QStringLiteral("\r\n\n"), Qt::SkipEmptyParts);
        message += QStringLiteral(", %1 failing channel(s):").arg(lines.size());
        for (const QString &line : lines)
            message += QStringLiteral("\n  ") + line;
    }
    finish(pass ? Pass : Ng, message);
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
    m_finished = true;
    m_exitCode = code;
    out() << message << Qt::endl;
    if (Marlune *window = m_context->mainWindow)
        window->OnMainExitClicked();
    QCoreApplication::exit(code);
}
