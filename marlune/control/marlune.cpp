#include "marlune.h"

#include "control/modalloopscope.h"
#include "control/pacing.h"
#include "device/datathread.h"
#include "device/touchlibrary.h"
#include "evaluation/view/tabtext.h"
#include "panels/maintabwidget.h"
#include "panels/tabpanel.h"
#include "records/recordfiles.h"
#include "recordings/reportfile.h"
#include "results/resultrecorder.h"
#include "settings/settingsfile.h"
#include "settings/settingsvariant.h"
#include "startup/appcontext.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QJsonDocument>
#include <QStatusBar>
#include <QTimer>

#include <cstdio>

extern "C" int deviceChangeCallback(const char *name, uint8_t arrived, void *window)
{
    auto *marlune = static_cast<Marlune *>(window);
    marlune->noteFrameChange(arrived != 0);
    const QString device = QString::asprintf("%s", name ? name : "");
    if (arrived)
        emit marlune->deviceDiscovered(device, true);
    else
        emit marlune->deviceRemoved(device, false);
    return 0;
}

Marlune::Marlune(QWidget *parent, AppContext *context)
    : QMainWindow(parent)
    , context(context)
    , m_bringUp(context, [context](int ms) { context->pauseGate.pause(ms, context->frameRemoved); })
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("Marlune"));
    resize(400, 300);
    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralWidget"));
    setCentralWidget(central);
    auto *status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("statusBar"));
    setStatusBar(status);
    setWindowTitle(tr("Marlune"));

    connect(this, &Marlune::deviceDiscovered, this, &Marlune::OnDeviceAdded);
    connect(this, &Marlune::deviceRemoved, this, &Marlune::OnDeviceRemoved);

    TouchRegistration &r = context->registration;
    std::fill(std::begin(r.switches), std::end(r.switches), uint16_t(1));
    r.callback = &deviceChangeCallback;
    r.owner = this;
    context->family2Device = false;
    context->family5Device = false;

    // Without the library TouchIsReg reports "registered": the program runs without a frame.
    if (touchlib::TouchIsReg(&r) != 0 || touchlib::TouchRegister(&r) == 0)
        return;

    createFolders();
    RecordFiles::instance().createLogFile();
    RecordFiles::instance().createNgLogFile();
    startResults();
    bringUp();
    buildDefaultRequests();

    context->dataThread = new DataThread(readerLinkOf(*context));
    connect(context->dataThread, &DataThread::threadRestart, this, &Marlune::OnThreadRestart);
}

Marlune::~Marlune()
{
    delete exitTimer;
    if (context->settingsFile)
        context->settingsFile->save(context->settings);
    stopMainTest();
    clearRequestList(*context);
    delete context->dataThread;
    context->dataThread = nullptr;
    if (touchlib::TouchIsReg(&context->registration) != 0)
        touchlib::TouchUnRegister(&context->registration);
    context->deviceCount = 0;
    delete[] context->devices;
    context->devices = nullptr;
}

void Marlune::startResults()
{
    const StationConfig config =
        StationConfig::load(QDir::currentPath(), qEnvironmentVariable(StationConfig::kDatabaseVariable),
                            qEnvironmentVariable(StationConfig::kOperatorVariable));
    for (const QString &problem : config.problems)
        noteResultsProblem(problem);
    const QString sync = QCoreApplication::applicationDirPath() + QStringLiteral("/marlune-results");
    m_results = new ResultRecorder(QDir::currentPath(), config, sync, this);
    connect(m_results, &ResultRecorder::unavailable, this, [](const QString &why) {
        noteResultsProblem(QStringLiteral("results are not stored: ") + why);
    });
    connect(m_results, &ResultRecorder::recovered, this, [](int runs) {
        appendLogLine(QStringLiteral("Results: %1 run(s) stored from their reports").arg(runs));
    });
    connect(m_results, &ResultRecorder::noted, this, [](const QString &what) { appendLogLine(QStringLiteral("Results: ") + what); });
    connect(m_results, &ResultRecorder::waiting, this, [](int runs, const QString &why) {
        noteResultsProblem(QStringLiteral("%1 results waiting: %2").arg(runs).arg(why));
    });
}

void Marlune::noteResultsProblem(const QString &problem)
{
    appendLogLine(QStringLiteral("Results: ") + problem);
    std::fprintf(stderr, "Marlune: %s\n", qPrintable(problem));
}

RunRecording Marlune::recordResult(const TestResult &result, const QDateTime &startedUtc)
{
    const int kind = context->settingsFile ? context->settingsFile->kind() : StandardKind;
    const QString station = m_results ? m_results->config().station : QString();
    RunRecord run = RunRecord::create(station, startedUtc, QDateTime::currentDateTimeUtc(), kind, result);
    run.account = currentAccount();
    if (m_results)
        run.operatorId = m_results->config().operatorId;
    // The report first: it holds the whole run, so a run whose store is cut short is stored
    // from it at the next start.
    const auto reported = reportfile::saveAtomically(reportfile::pathFor(result.stamp),
                                                     QJsonDocument(run.toJson()).toJson(QJsonDocument::Compact));
    if (!reported)
        noteResultsProblem(QStringLiteral("the test's report was not written: ") + reported.error());
    RunRecording recording = m_results ? m_results->store(run)
                                       : (reported ? RunRecording{} : RunRecording::notRecorded(reported.error()));
    // The report holds the whole run too, and the next start stores what only it holds.
    if (recording.state == RunRecording::State::NotRecorded && reported)
        recording = RunRecording::kept(recording.reason, reportfile::pathFor(result.stamp));
    if (recording.state != RunRecording::State::Stored)
        noteResultsProblem(QStringLiteral("run %1: %2").arg(run.runId, recording.notice()));
    return recording;
}

void Marlune::noteFrameChange(bool arrived)
{
    context->frameRemoved = !arrived;
}

void Marlune::createFolders()
{
    for (const char *name : {"log", "NGLog", "data", "pic"}) {
        const QString path = QDir::currentPath() + QLatin1Char('/') + QLatin1StringView(name);
        if (!QDir(path).exists())
            QDir().mkpath(path);
    }
}

bool Marlune::bringUp()
{
    return m_bringUp.bringUp();
}

void Marlune::buildDefaultRequests()
{
    m_bringUp.buildDefaultRequests();
}

void Marlune::deriveThresholds()
{
    m_bringUp.queries().deriveThresholds();
}

void Marlune::startDataThread()
{
    if (context->dataThread)
        context->dataThread->startReading();
}

void Marlune::stopDataThread()
{
    DataThread *worker = context->dataThread;
    if (!worker || !worker->isRunning())
        return;
    worker->requestStop();
    worker->wait();
}

void Marlune::reportEarlyEnd(TestEnding how)
{
    if (context->mainTestRunning && context->resultsView)
        context->resultsView->reportEarlyEnd(how);
}

void Marlune::stopMainTest()
{
    if (context->mainTestRunning) {
        stopDataThread();
        context->mainTestRunning = false;
    }
}

void Marlune::releaseDevices()
{
    context->devicePresent = false;
    context->bringUpDone = false;
    for (int i = 0; i < context->deviceCount; ++i)
        touchlib::StopTouchDev(&context->registration, &context->devices[i]);
    context->deviceCount = 0;
    delete[] context->devices;
    context->devices = nullptr;
}

void Marlune::OnDeviceAdded(QString, bool)
{
    if (context->pauseGate.defer([this] { OnDeviceAdded(QString(), true); }))
        return;
    if (context->devicePresent)
        return;
    // The frame settles for two seconds before bring-up; the window stays live meanwhile.
    context->pauseGate.pause(2000, context->frameRemoved);
    if (!bringUp())
        return;
    loadSettingsVariant(*context);
    deriveThresholds();
    buildDefaultRequests();
    if (context->devices)
        touchlib::DisableTouch(context->devices);
    context->touchOffAfterDraw = true;
    if (TabText *view = context->resultsView)
        view->prepareTest();
    if (TabPanel *panel = context->textPanel) {
        panel->showDeviceInfo();
        panel->setButtonsEnabled(true);
    }
    if (TabText *view = context->resultsView)
        view->setStatusText(tr("Find Device, Do not touch the TouchScreen when the program runs."));
}

void Marlune::OnDeviceRemoved(QString, bool)
{
    if (context->pauseGate.defer([this] { OnDeviceRemoved(QString(), false); }))
        return;
    if (context->devicePresent) {
        reportEarlyEnd(TestEnding::FrameRemoved);
        stopMainTest(); // the worker stops before the devices go
        releaseDevices();
        if (TabPanel *panel = context->textPanel) {
            panel->resetStartButton();
            panel->setButtonsEnabled(false);
        }
        if (TabText *view = context->resultsView) {
            view->setStatusText(tr("No Device ..."));
            view->clearDetails();
        }
        if (TabPanel *panel = context->textPanel)
            panel->clearDeviceInfo();
    }
    // Removal always ends the program about a second later.
    delete exitTimer;
    exitTimer = new QTimer;
    connect(exitTimer, &QTimer::timeout, this, &Marlune::OnTimerToExit);
    exitTimer->start(1000);
}

void Marlune::OnTimerToExit()
{
    if (context->pauseGate.defer([this] { OnTimerToExit(); }))
        return;
    exitTimer->stop();
    exitTimer->deleteLater();
    exitTimer = nullptr;
    OnMainExitClicked();
}

void Marlune::OnThreadRestart()
{
    // The worker's frames wait out the 100 ms with the window live. A pulled cable sends these
    // in a stream: one pause at a time, never nested.
    if (context->pauseGate.pausing())
        return;
    context->pauseGate.pause(100);
}

void Marlune::OnMainAllTestClicked()
{
    if (context->pauseGate.defer([this] { OnMainAllTestClicked(); }))
        return;
    if (context->mainTestRunning) {
        reportEarlyEnd(TestEnding::Stopped);
        stopDataThread();
        context->mainTestRunning = false;
        context->pauseGate.pause(100);
        return;
    }
    // A frame that keeps reporting no channels is given three seconds, as at bring-up.
    context->XDataLen = m_bringUp.pollChannelCount(&touchlib::GetXTotal);
    context->pauseGate.pause(100);
    context->YDataLen = m_bringUp.pollChannelCount(&touchlib::GetYTotal);
    m_bringUp.queries().queryIntervals(context->devices);
    m_bringUp.queries().readConfigBlock(context->devices);
    if (TabText *view = context->resultsView)
        view->takeFrameAsItStands();
    if (context->dataThread)
        context->dataThread->setRequestList(context->requestList);
    startDataThread();
    context->mainTestRunning = true;
    context->pauseGate.pause(100);
}

void Marlune::stopMainTestSlots()
{
    if (context->pauseGate.defer([this] { stopMainTestSlots(); }))
        return;
    if (context->mainTestRunning) {
        stopDataThread();
        context->mainTestRunning = false;
        context->pauseGate.pause(200);
    }
}

void Marlune::OnMainExitClicked()
{
    if (context->pauseGate.defer([this] { OnMainExitClicked(); }))
        return;
    // The exit runs once: a message box closed by it may still call it on its way out.
    if (m_exiting)
        return;
    m_exiting = true;
    closeModalWindows();
    if (context->settingsFile)
        context->settingsFile->save(context->settings);
    touchlib::EnableTouch(context->devices);
    // The worker may still be reading the request list: it stops before the list goes.
    reportEarlyEnd(TestEnding::Stopped);
    stopMainTest();
    clearRequestList(*context);
    if (m_results)
        m_results->finish(); // every result is in the local database before the program goes
    if (context->dataThread && !context->dataThread->isRunning()) {
        delete context->dataThread;
        context->dataThread = nullptr;
    }
    pauseThread(100);
    touchlib::EnableTouch(context->devices);

    // The exit may come from a handler of the tab widget itself, or from inside a message
    // box's own event loop whose caller is still on the stack: close the tab widget now and
    // delete it once control is back in the event loop outside every box. With it the last
    // visible window goes, and the event loop ends.
    if (MainTabWidget *tabs = context->tabWidget) {
        context->tabWidget = nullptr;
        tabs->close();
        ModalLoopScope::deleteLaterOutside(tabs);
    }
    for (int i = 0; i < context->deviceCount; ++i)
        touchlib::StopTouchDev(&context->registration, &context->devices[i]);
    if (touchlib::TouchIsReg(&context->registration) != 0)
        touchlib::TouchUnRegister(&context->registration);
    context->deviceCount = 0;
    delete[] context->devices;
    context->devices = nullptr;
    close();
}

void Marlune::closeModalWindows()
{
    // Each rejected box hides at once; its own event loop returns as the stack unwinds.
    for (int guard = 0; guard < 16; ++guard) {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            break;
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        else
            modal->close();
    }
}
