#pragma once

#include "control/devicebringup.h"
#include "evaluation/testresult.h"
#include "results/runrecording.h"

#include <QDateTime>
#include <QMainWindow>

class QTimer;
struct AppContext;

// The controller of a test run, never shown: registers with the touch library for frame
// arrival and removal, brings a frame up, owns the worker thread, starts and stops the main
// test, and runs the exit path. Removing the frame always ends the program a second later.
class Marlune : public QMainWindow
{
    Q_OBJECT

public:
    Marlune(QWidget *parent, AppContext *context);
    ~Marlune() override;

    void startDataThread();
    void stopDataThread();
    void releaseDevices();
    bool bringUp();
    void buildDefaultRequests();
    void deriveThresholds();
    // Called on the touch library's thread with each arrival or removal, before the signals.
    void noteFrameChange(bool arrived);

signals:
    void deviceDiscovered(QString name, bool arrived);
    void deviceRemoved(QString name, bool arrived);

public slots:
    void OnMainExitClicked();
    void OnMainAllTestClicked();
    void stopMainTestSlots();
    void OnDeviceAdded(QString name, bool arrived);
    void OnDeviceRemoved(QString name, bool arrived);
    void OnThreadRestart();
    // Writes a test's report and stores its run in the results database; returns once the run
    // is committed (or could not be), saying what became of it.
    RunRecording recordResult(const TestResult &result, const QDateTime &startedUtc);
    void OnTimerToExit();

private:
    void createFolders();
    void stopMainTest();
    void startResults();
    // Says in the log and on standard error what keeps results from the database.
    static void noteResultsProblem(const QString &problem);
    // A running test that ends before its last step leaves a report saying how.
    void reportEarlyEnd(TestEnding how);
    static void closeModalWindows();

    AppContext *context;
    QTimer *exitTimer = nullptr;
    bool m_exiting = false;
    class ResultRecorder *m_results = nullptr;
    DeviceBringUp m_bringUp;
};

// Called by the touch library, possibly on a thread of its own, when a frame comes or goes.
// The signals it emits are queued to the user-interface thread.
extern "C" int deviceChangeCallback(const char *name, uint8_t arrived, void *window);
