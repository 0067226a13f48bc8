#pragma once

#include <QElapsedTimer>
#include <QIcon>
#include <QProcess>
#include <QTabWidget>

class QLabel;
class QTimer;
class QToolButton;
class VerdictTile;
struct AppContext;

// The operator panel: five buttons (PrtScrn, Init, Draw, Start, Exit) and the device labels
// on an "Operation" page, the drawing-test process and its close timer.
class TabPanel : public QTabWidget
{
    Q_OBJECT

public:
    TabPanel(QWidget *parent, AppContext *context);
    ~TabPanel() override;

    // Called by the main window when a frame arrives or goes.
    void setButtonsEnabled(bool on);
    void showDeviceInfo();
    void clearDeviceInfo();
    void resetStartButton();
    // The Start button's text and picture for a running test or an idle panel.
    void showStartButton(bool running);

    // For tests and the unattended run.
    QToolButton *startButton() const { return m_start; }
    QToolButton *drawButton() const { return m_draw; }
    QToolButton *initButton() const { return m_init; }
    QToolButton *exitButton() const { return m_exit; }
    QToolButton *screenshotButton() const { return m_screenshot; }
    VerdictTile *verdictTile() const { return m_verdictTile; }
    QLabel *deviceKindLabel() const { return m_deviceKind; }
    QLabel *modeLabel() const { return m_mode; }
    QLabel *identityLabel() const { return m_identity; }
    const QProcess &drawingTest() const { return m_drawingTest; }
    QTimer *closeTimer() const { return m_closeTimer; }

    // The identity label's text while no frame is known.
    static QString placeholderIdentity();
    // Every text the panel's buttons may show, in the language in use.
    static QStringList buttonTexts();

signals:
    void btnPanelAllTestClick();
    void btnPanelExitClick();
    void stopMainTestSignals();

public slots:
    void btnAllTestClicked(bool m_bSignals = true);
    void btnExitClicked();
    void btnInitSignalClicked();
    void stopTabTestSlots();
    void showNextStepBtn();
    void BtnPrtScrnClicked();
    void BtnDrawClicked();

private slots:
    void updateCloseTimer();
    void EnableAllTestBtn();
    void EnableInitSingalBtn();
    void startButtonClicked();

private:
    QWidget *buildOperationPage();
    QToolButton *makeButton(const QString &text, const QIcon &icon);
    void keepLabelSizes();
    void fitButtonsToTheirTexts();
    bool isRunningTest() const;
    void showFirmwareRefusal();
    void showStopped();
    QString deviceKindText() const;

    AppContext *m_context;
    // Drawn once: every new picture would leave its scaled and greyed copies in Qt's pixmap
    // cache, a few kilobytes a test.
    const QIcon m_startPicture;
    const QIcon m_stopPicture;
    const QIcon m_nextStepPicture;
    QProcess m_drawingTest;
    QTimer *m_closeTimer = nullptr;
    VerdictTile *m_verdictTile = nullptr;
    QElapsedTimer m_stoppedByButton; // since the Start button last stopped a test
    QToolButton *m_screenshot = nullptr;
    QToolButton *m_init = nullptr;
    QToolButton *m_draw = nullptr;
    QToolButton *m_start = nullptr;
    QToolButton *m_exit = nullptr;
    QLabel *m_deviceKind = nullptr;
    QLabel *m_mode = nullptr;
    QLabel *m_identity = nullptr;
};

// The results view's panel.
class TabTextPanel : public TabPanel
{
    Q_OBJECT

public:
    TabTextPanel(QWidget *parent, AppContext *context, bool testFlag = false);
};
