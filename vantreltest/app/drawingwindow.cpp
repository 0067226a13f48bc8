/*
 * Runs the drawing window: mouse events, finger events and points from the input libraries become
 * points in m_traces, the canvas draws them, and paintEvent() copies the canvas to the screen.
 * InputSelect decides which source is accepted, and m_busy shuts input out while a menu, the setup
 * dialog, a clear or the exit is under way. Buttons, menu entries and keys lead to the same
 * OnClear(), OnSetup() and OnExit(). Closing stores the settings and the evidence before the
 * traces are dropped.
 */
#include "drawingwindow.h"

#include "messagedlg.h"
#include "setupdlg.h"
#include "input/pointrelay.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QThread>

namespace {

// Holds the replacement for sleeping; while it is empty, pause() blocks the calling thread for
// real.
std::function<void(int)> &pauseFunction()
{
    static std::function<void(int)> pause;
    return pause;
}

// Milliseconds since the program started, for the point readout.
const QElapsedTimer &programClock()
{
    static const QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock;
}
[[maybe_unused]] const QElapsedTimer &g_startClock = programClock(); // started with the program

// A dialog button: 50 x 24 dialog units of the 8-point dialog font.
constexpr QSize kButtonSize(75, 39);

} // namespace

void COstrel2Dlg::setPauseFunction(std::function<void(int)> pause)
{
    pauseFunction() = std::move(pause);
}

// The order matters: the buttons exist before ArrangeButtons() uses them, the settings are read
// before the first composition and before bindTuio() takes InputSelect, and the geometry is set
// before width() and height() go to the TUIO binding. programFolder must end in a slash, as file
// names are appended to it directly.
COstrel2Dlg::COstrel2Dlg(const QString &programFolder, ProfileStore &profile, const Captions &captions)
    : QDialog(nullptr, Qt::Window | Qt::FramelessWindowHint)
    , m_programFolder(programFolder)
    , m_profile(profile)
    , m_captions(captions)
    , m_sources(programFolder)
{
    setObjectName(QStringLiteral("102"));
    pointrelay::setReceiver(this, [this](bool touchSource, qint32 identifier, qint32 state, qint32 x, qint32 y, qint32 slot) {
        onLibraryPoint(touchSource, identifier, state, x, y, slot);
    });
    setWindowIcon(m_captions.icon());
    // paintEvent() copies every exposed pixel from the canvas, so Qt need not erase the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_AcceptTouchEvents);
    setMouseTracking(false);
    runSetup = [](CSetupDlg2 &dialog) { return dialog.exec(); };

    const auto makeButton = [this](int id) {
        auto *button = new QPushButton(m_captions.text(id), this);
        button->setObjectName(QString::number(id));
        button->setProperty("controlId", id);
        button->setFixedSize(kButtonSize);
        // Keys belong to the window: a focused button would act on Enter or Space, and Tab
        // would move the focus between them.
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, [this, id] { command(id); });
        return button;
    };
    m_clear = makeButton(ClearButton);
    m_setup = makeButton(SetupButton);
    m_exit = makeButton(ExitButton);

    m_marks = LoadMarks(m_programFolder + QStringLiteral("bk.txt"));
    m_buttonsHidden = false;
    m_settings.readAtStart(m_profile, PalettePicker::shared());
    m_mouseDownCount = 0;

    // The primary screen need not start at (0, 0) of the desktop.
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QRect screenRect = screen ? screen->geometry() : QRect(0, 0, 800, 600);
    m_screenSize = screenRect.size();
    m_canvas.setScreenSize(m_screenSize);
    ArrangeButtons(m_screenSize.width(), m_screenSize.height());
    setGeometry(screenRect);
    m_canvas.resize(m_screenSize);
    ComposeCanvas();

    m_sources.bindTuio(pointrelay::tuioCallback(), width(), height(), m_settings.InputSelect);
    m_sources.bindTouch(pointrelay::touchCallback(), this);

    m_messageWindow = new CMessageDlg(m_captions);
    // right() is the last column inside the screen, hence the + 1: on a 1920 wide screen at 0, a
    // 300 wide window goes to 1920 - 300 - 50 = 1570.
    m_messageWindow->move(screenRect.right() + 1 - m_messageWindow->frameGeometry().width() - 50, screenRect.top() + 50);
    m_messageWindow->hide();

    m_penUpTimer.setInterval(50);
    connect(&m_penUpTimer, &QTimer::timeout, this, &COstrel2Dlg::flashPenUp);
}

COstrel2Dlg::~COstrel2Dlg()
{
    // closeEvent() nulls the pointer after its own delete, so this one then does nothing. The
    // receiver is cleared because its lambda holds this.
    delete m_messageWindow;
    pointrelay::clearReceiver(this);
}

QPushButton *COstrel2Dlg::button(int id) const
{
    return findChild<QPushButton *>(QString::number(id));
}

void COstrel2Dlg::pause(int milliseconds)
{
    if (const auto &function = pauseFunction())
        function(milliseconds);
    else
        QThread::msleep(static_cast<unsigned long>(milliseconds));
}

void COstrel2Dlg::setBusy(bool busy)
{
    m_busy = busy;
}

void COstrel2Dlg::ArrangeButtons(int width, int height)
{
    const int w = m_setup->width();
    const int h = m_setup->height();
    // QRect's corner constructor includes the bottom right point, hence the - 1: with width 1920
    // and w 75, Setup spans 922 to 996, Clear starts at 847 and Exit at 997.
    const QRect centre(QPoint((width - w) / 2, (height - h) / 2), QPoint((width + w) / 2 - 1, (height + h) / 2 - 1));
    m_setup->setGeometry(centre);
    m_clear->setGeometry(centre.translated(-w, 0));
    m_exit->setGeometry(centre.translated(w, 0));
    for (QPushButton *b : {m_clear, m_setup, m_exit})
        b->setVisible(!m_buttonsHidden);
}

// Does the full redraw, where drawNewestSegment() adds only one piece. It also applies
// m_buttonsHidden through ArrangeButtons(), so callers change the state first and then call this.
void COstrel2Dlg::ComposeCanvas()
{
    if (width() <= 0 || height() <= 0)
        return;
    m_canvas.resize(size());
    m_canvas.compose(m_traces, m_marks, m_settings);
    update();
    ArrangeButtons(width(), height());
}

void COstrel2Dlg::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.drawImage(event->rect(), m_canvas.image(), event->rect());
}

void COstrel2Dlg::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    ComposeCanvas();
}

void COstrel2Dlg::drawNewestSegment(const DrawData *trace)
{
    if (!trace)
        return;
    const QRect changed = m_canvas.drawNewestSegment(*trace, m_settings);
    if (!changed.isEmpty())
        update(changed);
}

void COstrel2Dlg::ShowPointMessage(int x, int y)
{
    // The readout appears only with EnableMouse at 0, and not after closeEvent() has deleted the
    // message window.
    if (!m_messageWindow || m_settings.EnableMouse != 0)
        return;
    const quint32 tickCount = quint32(programClock().elapsed()); // milliseconds, wrapping like a tick count
    m_messageWindow->showReadout(QString::asprintf("%08u:index=%02d,x=%04d,y=%04d,id=%02d", tickCount, 0, x, y, 0));
}

bool COstrel2Dlg::mouseAccepted() const
{
    return !m_busy && (m_settings.InputSelect == 1 || m_settings.InputSelect == 255);
}

// Starts a stroke in slot 0. Nothing is drawn until a move or the release follows. A count of 1
// means pressed but not yet moved.
void COstrel2Dlg::press(const QPoint &p, bool capture)
{
    if (capture)
        grabMouse();
    m_traces.AddPoint(0, p.x(), p.y(), 0, m_settings.colors);
    m_evidence.pointDrawn(DrawingEvidence::Source::Mouse, 0, false);
    m_mouseDownCount = 1;
    ShowPointMessage(p.x(), p.y());
}

void COstrel2Dlg::move(const QPoint &p)
{
    if (m_mouseDownCount <= 0)
        return;
    drawNewestSegment(m_traces.AddPoint(0, p.x(), p.y(), 0, m_settings.colors));
    m_evidence.pointDrawn(DrawingEvidence::Source::Mouse, 0, false);
    ShowPointMessage(p.x(), p.y());
    ++m_mouseDownCount;
}

void COstrel2Dlg::mousePressEvent(QMouseEvent *event)
{
    // A press lost while busy is counted once; the moves that follow it are not.
    if (event->button() == Qt::LeftButton && m_busy)
        m_evidence.pointDropped();
    if (event->button() != Qt::LeftButton || !mouseAccepted())
        return;
    press(event->position().toPoint(), true);
}

void COstrel2Dlg::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !mouseAccepted())
        return;
    // Qt delivers the second press of a double click here instead of as a press event. After the
    // first click's release the count is 0, so a new stroke starts, without a grab. A count of
    // exactly 1 means the first press is still open, and the point continues it.
    if (m_mouseDownCount == 1)
        move(event->position().toPoint());
    else
        press(event->position().toPoint(), false);
}

void COstrel2Dlg::mouseMoveEvent(QMouseEvent *event)
{
    if (!mouseAccepted())
        return;
    move(event->position().toPoint());
}

void COstrel2Dlg::armPenUpFlash(const QPoint &p)
{
    // ShowPenUp doubles as setting and flash phase: 0 and 1 both mean enabled, anything else
    // disables the flash. Setting 0 makes the next timer tick the first of two.
    if (m_settings.ShowPenUp == 0 || m_settings.ShowPenUp == 1) {
        m_penUpPoint = p;
        m_settings.ShowPenUp = 0;
        m_penUpTimer.start();
    }
}

void COstrel2Dlg::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        popupMenu(event->globalPosition().toPoint());
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    release(event->position().toPoint());
}

void COstrel2Dlg::release(const QPoint &p)
{
    if (mouseAccepted() && m_mouseDownCount > 0) {
        m_mouseDownCount = 0;
        m_traces.AddPoint(0, p.x(), p.y(), 0, m_settings.colors);
        m_evidence.pointDrawn(DrawingEvidence::Source::Mouse, 0, true);
        // The separator ends the stroke, so the next press does not join a line to this point. It
        // is not counted as evidence.
        m_traces.AddPoint(0, kSeparatorCoordinate, kSeparatorCoordinate, 0, m_settings.colors);
        armPenUpFlash(p);
        ComposeCanvas();
        ShowPointMessage(p.x(), p.y());
    }
    // Outside the condition, so a grab taken by press() ends even if the window became busy or the
    // input mode changed in between.
    releaseMouse();
}

// Runs twice per pen-up: after 50 ms the phase goes from 0 to 1 and the dot appears; after 100 ms
// the timer stops and the second exclusive-or removes it. The phase then stays at 1 until the next
// pen-up.
void COstrel2Dlg::flashPenUp()
{
    if (m_settings.ShowPenUp != 0 && m_settings.ShowPenUp != 1)
        return;
    if (m_settings.ShowPenUp == 1)
        m_penUpTimer.stop();
    else
        m_settings.ShowPenUp = 1;
    const QRect changed = m_canvas.flashPenUp(m_penUpPoint, m_settings);
    if (!changed.isEmpty())
        update(changed);
}

void COstrel2Dlg::onLibraryPoint(bool touchSource, qint32 identifier, qint32 state, qint32 x, qint32 y, qint32 slot)
{
    // Dropped points are counted before the source is checked, so points of a source that is not
    // selected count too.
    if (m_busy) {
        m_evidence.pointDropped();
        return;
    }
    const qint32 mode = m_settings.InputSelect;
    // Mode 2 takes touch only, 3 and 4 take TUIO only, 255 takes both and 1 takes neither.
    const bool accepted = touchSource ? (mode == 2 || mode == 255) : (mode == 3 || mode == 4 || mode == 255);
    if (!accepted)
        return;
    // With the window's left edge at 1920, a touch at x 2000 becomes 80; TUIO points are used as
    // they come.
    if (touchSource) { // screen pixels to the canvas's
        x -= geometry().left();
        y -= geometry().top();
    }
    const DrawData *trace = m_traces.AddPoint(slot, x, y, identifier, m_settings.colors);
    m_evidence.pointDrawn(touchSource ? DrawingEvidence::Source::Touch : DrawingEvidence::Source::Tuio, identifier,
                          state == 0);
    if (state == 0) {
        // State 0 is the lift. The last segment is drawn before the separator becomes the trace's
        // newest point.
        drawNewestSegment(trace);
        m_traces.AddPoint(slot, kSeparatorCoordinate, kSeparatorCoordinate, identifier, m_settings.colors);
        armPenUpFlash(QPoint(x, y));
    }
    drawNewestSegment(trace);
}

bool COstrel2Dlg::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        touchEvent(static_cast<QTouchEvent *>(event));
        return true;
    case QEvent::KeyPress:
        // Tab and Backtab would move the focus; they do nothing here.
        if (const int key = static_cast<QKeyEvent *>(event)->key(); key == Qt::Key_Tab || key == Qt::Key_Backtab) {
            event->accept();
            return true;
        }
        break;
    default:
        break;
    }
    return QDialog::event(event);
}

void COstrel2Dlg::touchEvent(QTouchEvent *event)
{
    // The first finger down also works as the mouse: it presses the buttons in every input
    // mode, and draws the mouse's trace where only the mouse draws (in mode 255 the touch
    // library draws the finger already). A finger on a button is not handed to the touch
    // library, so it leaves no trace beneath the button.
    const QList<QEventPoint> points = event->points();
    // Only one finger at a time acts as the mouse. This pass comes before the filter below, which
    // asks m_touchMouse which finger it holds and whether that one is on a button.
    for (const QEventPoint &point : points) {
        if (!m_touchMouse.active() && point.state() == QEventPoint::Pressed)
            m_touchMouse.press(point, m_settings.InputSelect == 1);
    }
    QList<QEventPoint> forLibrary;
    for (const QEventPoint &point : points) {
        if (point.id() != m_touchMouse.id() || !m_touchMouse.onButton())
            forLibrary << point;
    }
    const TouchEventHandler handler = m_sources.touchHandler();
    // With one finger on a button and another drawing, the library gets an event holding only the
    // second. With no finger left the call is skipped, except for a cancel, which is passed on
    // even with an empty list.
    if (handler && m_sources.touchLoaded() && (!forLibrary.isEmpty() || event->type() == QEvent::TouchCancel)) {
        QTouchEvent libraryEvent(event->type(), event->pointingDevice(), event->modifiers(), forLibrary);
        handler(forLibrary.size() == points.size() ? static_cast<const QEvent *>(event) : &libraryEvent);
    }

    if (event->type() == QEvent::TouchCancel) {
        m_touchMouse.cancel();
    } else {
        for (const QEventPoint &point : points) {
            if (point.id() != m_touchMouse.id())
                continue;
            if (point.state() == QEventPoint::Released)
                m_touchMouse.release(point.position().toPoint(), true);
            else if (point.state() == QEventPoint::Updated)
                m_touchMouse.move(point.position().toPoint());
        }
    }
    // Accepting the begin event makes Qt send the later updates, and keeps it from synthesising
    // mouse events that would draw the finger a second time.
    event->accept();
}

void COstrel2Dlg::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape: // cancels the window at once: nothing is written
    case Qt::Key_Space:
    case Qt::Key_Left:
    case Qt::Key_Right:
        QDialog::keyPressEvent(event);
        return;
    default:
        event->accept(); // every other key is swallowed
    }
}

void COstrel2Dlg::keyReleaseEvent(QKeyEvent *event)
{
    // Commands act on release, and the releases that auto-repeat generates are dropped, so holding
    // C clears once.
    if (event->isAutoRepeat()) {
        event->accept();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Space:
    case Qt::Key_Left:
    case Qt::Key_Right:
        QDialog::keyReleaseEvent(event);
        return;
    case Qt::Key_C:
        OnClear();
        break;
    case Qt::Key_S:
        OnSetup();
        break;
    case Qt::Key_E:
        OnExit();
        break;
    case Qt::Key_N:
        m_settings.ShowNode = m_settings.ShowNode == 0 ? 1 : 0;
        ComposeCanvas();
        break;
    case Qt::Key_D:
        // The debug text comes with newly drawn segments, so this toggle needs no full
        // composition, unlike ShowNode above.
        m_settings.ShowDebug = m_settings.ShowDebug == 0 ? 1 : 0;
        break;
    case Qt::Key_R:
        ComposeCanvas();
        break;
    default:
        break;
    }
    event->accept();
}

void COstrel2Dlg::popupMenu(const QPoint &globalPosition)
{
    if (m_settings.NoRKey != 0)
        return;
    // menu.exec() runs an event loop in which library points can still arrive; busy makes them
    // count as dropped.
    setBusy(true);
    pause(100);
    QMenu menu(m_captions.text(Captions::MenuTitle), this);
    menu.setObjectName(QStringLiteral("130"));
    for (int id : {int(MenuShowButtons), int(MenuHideButtons), 0, int(MenuClear), int(MenuSetup), int(MenuExit)}) {
        if (id == 0) {
            menu.addSeparator();
            continue;
        }
        QAction *action = menu.addAction(m_captions.text(id));
        action->setObjectName(QString::number(id));
        action->setData(id);
    }
    QAction *chosen = menu.exec(globalPosition);
    setBusy(false);
    pause(100);
    if (chosen) {
        const int id = chosen->data().toInt();
        // Queued, so the command, which may open the setup dialog, runs after the mouse release
        // handler has returned.
        QMetaObject::invokeMethod(this, [this, id] { command(id); }, Qt::QueuedConnection);
    }
}

void COstrel2Dlg::command(int id)
{
    switch (id) {
    case ClearButton:
    case MenuClear:
        OnClear();
        break;
    case SetupButton:
    case MenuSetup:
        OnSetup();
        break;
    case ExitButton:
    case MenuExit:
        OnExit();
        break;
    case MenuHideButtons:
        m_buttonsHidden = true;
        ComposeCanvas();
        break;
    case MenuShowButtons:
        m_buttonsHidden = false;
        ComposeCanvas();
        break;
    default:
        break;
    }
}

void COstrel2Dlg::OnClear()
{
    setBusy(true);
    pause(100);
    m_traces.clear();
    // The canvas remembers how many points of each trace it has drawn, so it has to be told when
    // the store is emptied. m_evidence is kept: its figures cover the whole run.
    m_canvas.tracesCleared();
    ComposeCanvas();
    setBusy(false);
    pause(100);
}

void COstrel2Dlg::OnSetup()
{
    setBusy(true);
    pause(100);
    CSetupDlg2::Values values;
    values.lineWidth = m_settings.PenWidth;
    values.gridOn = m_settings.ShowGrid;
    values.gridWidth = m_settings.GridWidth;
    values.inputChoice = m_settings.InputSelect;
    values.noRightKey = m_settings.NoRKey;
    values.sameColour = m_settings.SameColor;
    values.penUpState = m_settings.ShowPenUp;
    CSetupDlg2 dialog(values, m_settings.colors, m_captions, this);
    if (runSetup(dialog) == QDialog::Accepted) {
        const CSetupDlg2::Values chosen = dialog.values();
        m_settings.GridWidth = chosen.gridWidth;
        m_settings.ShowPenUp = chosen.penUpState;
        m_settings.PenWidth = chosen.lineWidth;
        m_settings.ShowGrid = chosen.gridOn;
        m_settings.NoRKey = chosen.noRightKey;
        m_settings.SameColor = chosen.sameColour;
        const qint32 mode = chosen.inputChoice;
        // Going from 1 to 3 or from 3 to 4 rebinds; staying at 3 or leaving for 1 does not.
        // InputSelect is set first because rebindTuio() passes it to the binding.
        if ((mode == 3 || mode == 4) && mode != m_settings.InputSelect) {
            m_settings.InputSelect = mode;
            rebindTuio();
        }
        m_settings.InputSelect = mode;
        m_settings.writeSetupValues(m_profile);
        if (dialog.coloursChanged()) {
            m_profile.writeInt(QStringLiteral("MouseColor"), qint32(m_settings.colors[0]));
            m_settings.colors[1] = m_settings.colors[0];
            m_profile.writeInt(touchColorName(1), qint32(m_settings.colors[1]));
            // With SameColor on, every trace is drawn in the mouse colour, so slots 2 to 31 keep
            // their stored colours instead of getting fresh picks.
            if (m_settings.SameColor == 0) {
                for (int slot = 2; slot < kColorCount; ++slot) {
                    m_settings.colors[size_t(slot)] = PickPaletteColor();
                    m_profile.writeInt(touchColorName(slot), qint32(m_settings.colors[size_t(slot)]));
                }
            }
            m_traces.clear(); // existing traces keep their old colours otherwise
            m_canvas.tracesCleared();
        }
        ComposeCanvas();
    }
    setBusy(false);
    pause(100);
}

void COstrel2Dlg::rebindTuio()
{
    m_sources.releaseTuio();
    pause(1000);
    m_sources.bindTuio(pointrelay::tuioCallback(), width(), height(), m_settings.InputSelect);
}

void COstrel2Dlg::OnExit()
{
    setBusy(true);
    pause(100);
    // Both input libraries are let go before the window closes. The close is queued so that the
    // button or key handler that led here returns first.
    m_sources.releaseTuio();
    m_sources.releaseTouch();
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    // Busy stays set: no input is taken until the window is gone.
}

void COstrel2Dlg::saveEvidence()
{
    // The canvas as the operator left it, and what it took in. A failure is reported on the
    // error stream; the program ends as usual. A test that took no input is no evidence of
    // anything (a frame pulled as the test came up): nothing is kept.
    if (m_evidence.pointsDrawn() == 0)
        return;
    // A full composition leaves only the layers, without debug text or a flash still showing. It
    // draws from the traces, so this has to run before closeEvent() clears them.
    ComposeCanvas();
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-hh-mm-ss"));
    if (const auto saved = m_evidence.save(m_programFolder + QStringLiteral("evidence"), stamp, m_canvas.image()); !saved)
        qWarning("VantrelTest: no evidence saved: %s", qPrintable(saved.error()));
}

void COstrel2Dlg::dismissOpenDialogs()
{
    // Menus and dialogs run event loops of their own above this window's: each is cancelled,
    // and returns as the stack unwinds.
    for (int guard = 0; guard < 16; ++guard) {
        // Popups go before modals, as a menu can lie over a dialog. The limit of 16 ends the loop
        // if a window refuses to close and stays active.
        if (QWidget *popup = QApplication::activePopupWidget()) {
            popup->close();
            continue;
        }
        QWidget *modal = QApplication::activeModalWidget();
        // This window may itself be the active modal one; closeEvent() ends it, so it is not
        // rejected here.
        if (!modal || modal == this)
            break;
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        else
            modal->close();
    }
}

void COstrel2Dlg::closeEvent(QCloseEvent *event)
{
    dismissOpenDialogs();
    // Settings and evidence are written once, even if a second close event comes.
    if (!m_closed) {
        m_closed = true;
        m_settings.writeAtClose(m_profile);
        saveEvidence();
        m_traces.clear();
        m_marks.clear();
        delete m_messageWindow;
        m_messageWindow = nullptr;
    }
    event->accept();
    done(QDialog::Rejected);
}
