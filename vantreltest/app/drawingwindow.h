#pragma once

#include "canvas.h"
#include "captions.h"
#include "drawingevidence.h"
#include "drawingsettings.h"
#include "input/pointsources.h"
#include "input/touchmouse.h"

#include <QDialog>
#include <QEvent>
#include <QEventPoint>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

class CMessageDlg;
class QPushButton;
class QTouchEvent;

// The drawing window: a frameless white canvas over the primary screen with the Clear, Setup
// and Exit buttons at its centre. The mouse, the touch library and the TUIO library draw one
// trace per contact. A close request (window manager, Alt+F4, SIGTERM) writes the settings and
// the evidence (the canvas and its figures, in "evidence" of the program folder) and ends the
// program; Esc ends it without writing anything.
class COstrel2Dlg : public QDialog
{
    Q_OBJECT

public:
    // Command numbers of the buttons and the popup menu.
    enum Command {
        ClearButton = 1012, SetupButton = 1014, ExitButton = 1015,
        MenuSetup = 32771, MenuExit = 32772, MenuClear = 32773, MenuHideButtons = 32775, MenuShowButtons = 32778
    };

    COstrel2Dlg(const QString &programFolder, ProfileStore &profile, const Captions &captions);
    ~COstrel2Dlg() override;

    // Runs a command as the buttons, the menu and the keys do.
    void command(int id);
    void ArrangeButtons(int width, int height);
    void ShowPointMessage(int x, int y);
    void OnClear();
    void OnSetup();
    void OnExit();
    // Full redraw of the canvas (the window is shown from it).
    void ComposeCanvas();
    // A point from an input library, on the user-interface thread.
    void onLibraryPoint(bool touchSource, qint32 identifier, qint32 state, qint32 x, qint32 y, qint32 slot);

    // Replaces the pauses of Busy commands (tests record them instead of sleeping).
    static void setPauseFunction(std::function<void(int)> pause);

    // For tests.
    DrawingSettings &settings() { return m_settings; }
    const TraceStore &traces() const { return m_traces; }
    const QList<BKText> &marks() const { return m_marks; }
    const Canvas &canvas() const { return m_canvas; }
    const DrawingEvidence &evidence() const { return m_evidence; }
    QPushButton *button(int id) const;
    CMessageDlg *messageWindow() const { return m_messageWindow; }
    bool busy() const { return m_busy; }
    int mouseDownCount() const { return m_mouseDownCount; }
    // How the setup dialog is run; a test may drive it instead.
    std::function<int(class CSetupDlg2 &)> runSetup;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;

private:
    void setBusy(bool busy);
    void pause(int milliseconds);
    bool mouseAccepted() const;
    void press(const QPoint &p, bool capture);
    void move(const QPoint &p);
    void release(const QPoint &p);
    void touchEvent(QTouchEvent *event);
    void dismissOpenDialogs();
    void saveEvidence();
    void armPenUpFlash(const QPoint &p);
    void flashPenUp();
    void drawNewestSegment(const DrawData *trace);
    void popupMenu(const QPoint &globalPosition);
    void rebindTuio();

    QString m_programFolder;
    ProfileStore &m_profile;
    Captions m_captions;
    DrawingSettings m_settings;
    TraceStore m_traces;
    DrawingEvidence m_evidence;
    QList<BKText> m_marks;
    Canvas m_canvas;
    QSize m_screenSize;
    QPushButton *m_clear = nullptr;
    QPushButton *m_setup = nullptr;
    QPushButton *m_exit = nullptr;
    CMessageDlg *m_messageWindow = nullptr;
    bool m_busy = false;
    bool m_buttonsHidden = false;
    int m_mouseDownCount = 0;
    QPoint m_penUpPoint;
    QTimer m_penUpTimer; // timer 2
    bool m_closed = false;
    PointSources m_sources;

    TouchMouse m_touchMouse{this}; // the finger that works as the mouse
};
