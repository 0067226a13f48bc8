// The drawing window, its settings and the setup dialog, on the offscreen platform.
#include "app/captions.h"
#include "app/drawingwindow.h"
#include "app/messagedlg.h"
#include "app/setupdlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QScreen>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTouchEvent>

namespace {

// A profile in memory that notes every write in order.
class RecordingProfile : public ProfileStore
{
public:
    QHash<QString, qint32> values;
    // Holds one entry for each write, repeats included, so tests can compare both the order and
    // the number of writes. Reads leave no entry.
    QStringList writes;

    // Returns the caller's fallback for a name that is not stored, so an empty profile shows the
    // program's own defaults.
    qint32 readInt(const QString &name, qint32 fallback) override { return values.value(name, fallback); }
    void writeInt(const QString &name, qint32 value) override
    {
        values.insert(name, value);
        writes << name;
    }
};

} // namespace

// Tests set up m_profile first and then call window(), which builds the drawing window on demand.
// Input comes as real mouse, key and touch events or straight through onLibraryPoint, and results
// are read from traces, canvas, settings and recorded writes.
class TestDrawingWindow : public QObject
{
    Q_OBJECT

    RecordingProfile m_profile;
    std::unique_ptr<QTemporaryDir> m_programFolder; // a fresh one per test: evidence lands there

    QString programFolder() const { return m_programFolder->path() + QLatin1Char('/'); }
    // Declared after the profile and the folder it is built with, so it is destroyed before them.
    std::unique_ptr<COstrel2Dlg> m_window;
    // The lengths in milliseconds of the pauses that the window asks for, in order. Several tests
    // use them as a trace of what the window did.
    QList<int> m_pauses;

    COstrel2Dlg &window()
    {
        // The window is built on the first call and reused until cleanup(). Stored values must be
        // in m_profile before that call, or the window is built without them.
        if (!m_window) {
            m_window = std::make_unique<COstrel2Dlg>(programFolder(), m_profile, Captions::builtIn());
            m_window->show();
        }
        return *m_window;
    }

    static QPointingDevice *touchScreen()
    {
        // A device stays registered once it is created, so making one per test would pile them up.
        static QPointingDevice *const screen = QTest::createTouchDevice(); // one for the whole run
        return screen;
    }

    // A window with the real touch library, placed away from the screen's corner so that
    // screen and canvas pixels differ.
    COstrel2Dlg &touchWindow(int inputSelect)
    {
        // Replaces all stored values, so every setting except the input mode takes its default.
        m_profile.values = {{"InputSelect", inputSelect}};
        // The link puts the touch library into the window's program folder, and it has to exist
        // before the window is built.
        QFile::link(QStringLiteral(RESOURCE_FOLDER "/libSorbin.so"), programFolder() + QStringLiteral("libSorbin.so"));
        m_window = std::make_unique<COstrel2Dlg>(programFolder(), m_profile, Captions::builtIn());
        m_window->show();
        // Comes after show() because the window covers the screen at first. A touch at 10,20 in
        // the window is then at 110,70 on the screen.
        m_window->setGeometry(100, 50, 600, 400);
        return *m_window;
    }

    // Finger 5 down at (10, 20) and moved to (60, 20).
    void touchStroke(COstrel2Dlg &w)
    {
        // The touch sequence is a temporary that sends its event when it is destroyed, so each
        // statement delivers exactly one event.
        QTest::touchEvent(&w, touchScreen()).press(5, QPoint(10, 20), &w);
        QTest::touchEvent(&w, touchScreen()).move(5, QPoint(60, 20), &w);
    }

    void drag(const QList<QPoint> &points)
    {
        QTest::mousePress(&window(), Qt::LeftButton, {}, points.first());
        // Only the points between the first and the last become moves. A drag of two points has
        // none: it is a press and a release. The list must not be empty.
        for (const QPoint &p : points.mid(1, points.size() - 2))
            QTest::mouseMove(&window(), p);
        QTest::mouseRelease(&window(), Qt::LeftButton, {}, points.last());
    }

private slots:
    void init()
    {
        m_profile = RecordingProfile();
        m_programFolder = std::make_unique<QTemporaryDir>();
        m_pauses.clear();
        // The hook is static, shared by all windows. It notes each pause instead of waiting, which
        // keeps the tests fast.
        COstrel2Dlg::setPauseFunction([this](int ms) { m_pauses << ms; });
    }

    void cleanup()
    {
        // The window goes first, while its folder and the pause hook still exist; the hook points
        // to this object and is removed last.
        m_window.reset();
        m_programFolder.reset();
        COstrel2Dlg::setPauseFunction({});
    }

    // The point readout counts milliseconds from the program's start, so even its first
    // readout is past zero. (First among the tests: no readout has been shown before it.)
    void readoutTicksFromTheProgramsStart()
    {
        // EnableMouse 0 is what turns the point readout on.
        m_profile.values = {{"EnableMouse", 0}};
        COstrel2Dlg &w = window();
        // Makes the lower limit of 20 certain even if everything before took no time at all.
        QTest::qWait(20);
        QTest::mousePress(&w, Qt::LeftButton, {}, QPoint(50, 50));
        QTest::mouseRelease(&w, Qt::LeftButton, {}, QPoint(50, 50));
        const QString readout = w.messageWindow()->text();
        QVERIFY2(readout.endsWith(QStringLiteral(":index=00,x=0050,y=0050,id=00")), qPrintable(readout));
        // The readout starts with the tick count in eight digits, which left(8) cuts off:
        // "00000025:index=00" would give 25.
        QVERIFY2(readout.left(8).toUInt() >= 20, qPrintable(readout));
    }

    void firstStartDefaults()
    {
        const DrawingSettings &s = window().settings();
        QCOMPARE(s.PenWidth, 3);
        QCOMPARE(s.ShowGrid, 1);
        QCOMPARE(s.GridWidth, 25);
        QCOMPARE(s.InputSelect, 1);
        QCOMPARE(s.colors[0], 0x0000FFu);
        QCOMPARE(s.colors[1], 0x0000FFu);
        QCOMPARE(s.ShowPenUp, 2);
        QCOMPARE(s.EnableMouse, 1);
        // Falling back to defaults must not store them; the profile is only written by closing,
        // Exit or an accepted setup.
        QVERIFY(m_profile.writes.isEmpty());
        // The drawing window covers the screen; the buttons touch each other at its centre.
        QCOMPARE(window().geometry().topLeft(), QPoint(0, 0));
        // Button 1014 is the middle one, with 1012 on its left and 1015 on its right.
        QCOMPARE(window().button(1014)->geometry().center(), window().rect().center());
        // QRect::right() is the last pixel inside, so adding 1 gives the first pixel after the
        // button. Equality means neither gap nor overlap.
        QCOMPARE(window().button(1012)->geometry().right() + 1, window().button(1014)->geometry().left());
        QCOMPARE(window().button(1015)->geometry().left(), window().button(1014)->geometry().right() + 1);
        QCOMPARE(window().button(1012)->text(), QStringLiteral("清除"));
    }

    void storedValuesAreUsed()
    {
        m_profile.values = {{"PenWidth", 7}, {"GridWidth", -3}, {"MouseColor", 0x00FF00}, {"Touch5Color", 0x123456}};
        QCOMPARE(window().settings().PenWidth, 7);
        // Even a negative grid width is kept as stored; the canvas has to cope with it when it
        // draws.
        QCOMPARE(window().settings().GridWidth, -3);
        QCOMPARE(window().settings().colors[0], 0x00FF00u);
        // MouseColor goes to entry 0 and TouchNColor to entry N, so Touch5Color ends up in
        // colors[5].
        QCOMPARE(window().settings().colors[5], 0x123456u);
    }

    void closeWritesInOrder()
    {
        window().close();
        // Fifteen names and then 31 touch colours, 46 writes in all. Grid, input mode and the
        // right key setting are not among them; those are stored when the setup dialog is
        // accepted.
        QStringList expected{"EnableMouse", "EnableTouch1", "EnableTouch2", "EnableTouch3", "EnableTouch4",
                             "ShowMouse", "ShowTouch", "PenWidth", "ShowPenUp", "ShowNode", "ShowDebug",
                             "CheckLine1", "CheckLine2", "CheckLine3", "MouseColor"};
        for (int slot = 1; slot < 32; ++slot)
            expected << QStringLiteral("Touch%1Color").arg(slot);
        QCOMPARE(m_profile.writes, expected);
        QCOMPARE(m_profile.values.value("ShowTouch"), 1);
        // Closing also empties the traces and ends the dialog as rejected, although the settings
        // have been written.
        QVERIFY(window().traces().traces().empty());
        QCOMPARE(window().result(), int(QDialog::Rejected));
    }

    void escapeWritesNothing()
    {
        // Escape is the way out that stores nothing, unlike close() and Exit. The window is hidden
        // by the time keyClick returns.
        QTest::keyClick(&window(), Qt::Key_Escape);
        QVERIFY(!window().isVisible());
        QVERIFY(m_profile.writes.isEmpty());
    }

    void exitWritesAndReleases()
    {
        QTest::keyClick(&window(), Qt::Key_E);
        // Exit marks the window busy at once but hides it only later, so the test has to wait for
        // the second step.
        QVERIFY(window().busy());
        QVERIFY(QTest::qWaitFor([&] { return !window().isVisible(); }, 2000));
        QVERIFY(m_profile.writes.contains(QStringLiteral("PenWidth")));
    }

    void mouseStroke()
    {
        drag({{100, 100}, {150, 120}, {200, 140}});
        const auto &traces = window().traces().traces();
        QCOMPARE(traces.size(), size_t(1));
        QCOMPARE(traces[0]->identifier, 0);
        QCOMPARE(traces[0]->points.size(), size_t(4)); // press, move, release, separator
        QVERIFY(isSeparator(traces[0]->points.back()));
        // The press counted up and the release counted down again; a value left above 0 would mean
        // a button still taken as held.
        QCOMPARE(window().mouseDownCount(), 0);
        // The stroke is on the canvas in the mouse colour.
        QCOMPARE(window().canvas().image().pixel(125, 110), qRgb(255, 0, 0));
        drag({{100, 300}, {200, 300}}); // a new stroke of the same trace, after a break
        QCOMPARE(traces.size(), size_t(1));
        QCOMPARE(window().canvas().image().pixel(112, 212), qRgb(255, 255, 255)); // no line joins them
    }

    void mouseGates()
    {
        // Mode 2 takes touch only, so the whole drag is dropped. Mode 255 takes every source.
        window().settings().InputSelect = 2;
        drag({{100, 100}, {150, 120}});
        QVERIFY(window().traces().traces().empty());
        window().settings().InputSelect = 255;
        drag({{100, 100}, {150, 120}});
        QCOMPARE(window().traces().traces().size(), size_t(1));
        QTest::mouseRelease(&window(), Qt::LeftButton, {}, QPoint(5, 5)); // without a press: nothing
        // Still three points from the drag before: press, release and separator. The stray release
        // added neither a point nor a separator.
        QCOMPARE(window().traces().traces()[0]->points.size(), size_t(3));
    }

    void doubleClickStartsAStrokeWithoutCapture()
    {
        QTest::mouseDClick(&window(), Qt::LeftButton, {}, QPoint(50, 50));
        // After a double click the count stays above 0, unlike the ordinary stroke in mouseStroke,
        // which brings it back to 0.
        QVERIFY(window().mouseDownCount() >= 1);
        QCOMPARE(window().traces().traces().size(), size_t(1));
    }

    void libraryPointsAndModes()
    {
        COstrel2Dlg &w = window();
        w.settings().InputSelect = 1;
        // The first argument is true for a touch and false for a TUIO contact. Then come the
        // contact number, the state (1 down, 0 lift), x, y and the slot.
        w.onLibraryPoint(false, 3, 1, 10, 10, 2); // TUIO in mouse mode: dropped
        w.onLibraryPoint(true, 3, 1, 10, 10, 2);  // touch in mouse mode: dropped
        QVERIFY(w.traces().traces().empty());
        w.settings().InputSelect = 255;
        // Traces are found by contact number, and the mouse uses 0. A touch contact with number 0
        // therefore adds to the same trace.
        w.onLibraryPoint(true, 0, 1, 10, 10, 0);  // touch contact 0 and the mouse share a trace
        drag({{20, 20}, {30, 30}});
        QCOMPARE(w.traces().traces().size(), size_t(1));
        // Slot 33 lies beyond Touch31Color, the last stored colour, and the contact still has to
        // get a trace.
        w.onLibraryPoint(false, 5, 1, 40, 40, 33);
        w.onLibraryPoint(false, 5, 0, 60, 40, 33); // a lift: point, then separator
        const DrawData &tuio = *w.traces().traces()[1];
        // The point on the way down, the point of the lift and the separator. The lift's own
        // position is kept.
        QCOMPARE(tuio.points.size(), size_t(3));
        QVERIFY(isSeparator(tuio.points.back()));
    }

    // Clear holds input off while it empties the traces: points that come then are dropped.
    void busyDropsInput()
    {
        COstrel2Dlg &w = window();
        w.settings().InputSelect = 255;
        QList<bool> busyDuringPauses;
        // Sends a point in the middle of every pause, which is when real input could arrive. The
        // hook refers to locals of this test; cleanup() removes it.
        COstrel2Dlg::setPauseFunction([&](int) {
            busyDuringPauses << w.busy();
            w.onLibraryPoint(false, 9, 1, 10, 10, 1);
        });
        w.OnClear();
        // Clear pauses twice, the first time still busy and the second time open for input again.
        // The point from the first pause is dropped and the one from the second makes the only
        // trace.
        QCOMPARE(busyDuringPauses, (QList<bool>{true, false}));
        QCOMPARE(w.traces().traces().size(), size_t(1)); // only the point that came after Clear
        QVERIFY(!w.busy());
    }

    void keysNodeDebugAndOthers()
    {
        COstrel2Dlg &w = window();
        QTest::keyClick(&w, Qt::Key_N);
        // N turns the node marks on from their default of 0, and D does the same for the debug
        // text. The keys change the settings at once, with no dialog.
        QCOMPARE(w.settings().ShowNode, 1);
        QTest::keyClick(&w, Qt::Key_D);
        QCOMPARE(w.settings().ShowDebug, 1);
        QTest::keyClick(&w, Qt::Key_Return); // swallowed, nothing happens
        QVERIFY(w.isVisible());
        w.settings().InputSelect = 1;
        drag({{100, 100}, {200, 100}});
        QTest::keyClick(&w, Qt::Key_C);
        QVERIFY(w.traces().traces().empty());
    }

    void setupOkWithoutColourChange()
    {
        COstrel2Dlg &w = window();
        drag({{100, 100}, {200, 100}});
        // Stands in for showing the dialog: it works the controls as a user would, and its return
        // value is the dialog's result.
        w.runSetup = [](CSetupDlg2 &dialog) {
            qobject_cast<QPushButton *>(dialog.control(1031))->click(); // line width 4
            qobject_cast<QCheckBox *>(dialog.control(1043))->click();   // no right key
            return int(QDialog::Accepted);
        };
        w.OnSetup();
        // The first start gives a line width of 3, and one click on 1031 makes it 4.
        QCOMPARE(w.settings().PenWidth, 4);
        QCOMPARE(w.settings().NoRKey, 1);
        // An accepted dialog always stores these seven in this order. No colour name follows,
        // because no colour was chosen.
        QCOMPARE(m_profile.writes, (QStringList{"ShowGrid", "GridWidth", "PenWidth", "InputSelect", "NoRKey",
                                                "SameColor", "ShowPenUp"}));
        QCOMPARE(w.traces().traces().size(), size_t(1)); // nothing cleared
    }

    void setupOkWithColourChange()
    {
        COstrel2Dlg &w = window();
        drag({{100, 100}, {200, 100}});
        w.runSetup = [](CSetupDlg2 &dialog) {
            // Replaces the colour picker, which would otherwise wait for a user.
            dialog.chooseColour = [](const QColor &, QWidget *) { return QColor(0, 128, 0); };
            qobject_cast<QPushButton *>(dialog.control(1029))->click();
            return int(QDialog::Accepted);
        };
        w.OnSetup();
        // One choice sets the mouse colour and the touch colours together.
        QCOMPARE(w.settings().colors[0], rgbColor(0, 128, 0));
        QCOMPARE(w.settings().colors[1], rgbColor(0, 128, 0));
        QCOMPARE(m_profile.writes.mid(7, 3), (QStringList{"MouseColor", "Touch1Color", "Touch2Color"}));
        // Seven general settings, the mouse colour and 31 touch colours: 39 writes.
        QCOMPARE(m_profile.writes.size(), 7 + 1 + 31);
        QVERIFY(w.traces().traces().empty()); // cleared: old traces keep old colours otherwise
    }

    void setupCancelKeepsChosenColours()
    {
        COstrel2Dlg &w = window();
        w.runSetup = [](CSetupDlg2 &dialog) {
            dialog.chooseColour = [](const QColor &, QWidget *) { return QColor(1, 2, 3); };
            qobject_cast<QPushButton *>(dialog.control(1029))->click();
            return int(QDialog::Rejected);
        };
        w.OnSetup();
        // The dialog changes the window's colours the moment one is picked, so cancelling does not
        // bring the old ones back. It only keeps them from being stored.
        QCOMPARE(w.settings().colors[0], rgbColor(1, 2, 3));
        QVERIFY(m_profile.writes.isEmpty());
    }

    void setupDialogLimits()
    {
        Colors colours{};
        CSetupDlg2::Values values;
        values.lineWidth = 2;
        values.gridOn = 0;
        values.inputChoice = 255;
        CSetupDlg2 dialog(values, colours, Captions::builtIn(), nullptr);
        auto *less = qobject_cast<QPushButton *>(dialog.control(1030));
        auto *more = qobject_cast<QPushButton *>(dialog.control(1031));
        // From 2 the first click reaches 1 and the other four change nothing.
        for (int i = 0; i < 5; ++i)
            less->click();
        QCOMPARE(dialog.values().lineWidth, 1);
        QCOMPARE(qobject_cast<QGroupBox *>(dialog.control(1035))->title(), QStringLiteral("Line Width(01)"));
        // 98 clicks lead from 1 to 99, and the remaining 22 must not go further. The title shows
        // the width with two digits, so 99 is the most it can hold.
        for (int i = 0; i < 120; ++i)
            more->click();
        QCOMPARE(dialog.values().lineWidth, 99);
        // Both controls for the grid width follow the grid switch, which starts at 0 here.
        // Clicking 1034 further down enables them.
        QVERIFY(!dialog.control(1032)->isEnabled() && !dialog.control(1033)->isEnabled());
        // Mode 255 is shown by all four radio buttons checked at once, which a normal exclusive
        // group would not allow.
        for (int id = 1037; id <= 1040; ++id)
            QVERIFY(qobject_cast<QRadioButton *>(dialog.control(id))->isChecked());
        // Leaving the "all" state takes one click: 1039 selects mode 3 and the other buttons have
        // to go off.
        qobject_cast<QRadioButton *>(dialog.control(1039))->click();
        QCOMPARE(dialog.values().inputChoice, 3);
        QVERIFY(!qobject_cast<QRadioButton *>(dialog.control(1037))->isChecked());
        qobject_cast<QCheckBox *>(dialog.control(1034))->click();
        QVERIFY(dialog.control(1032)->isEnabled());
        QVERIFY(!qobject_cast<QCheckBox *>(dialog.control(1044))->isChecked()); // pen-up state 2
        QVERIFY(dialog.control(1041)->isHidden());
    }

    void noRightKeyMeansNoMenu()
    {
        window().settings().NoRKey = 1;
        // The window has been built by the call above, so pauses from its start are dropped and
        // only the click can add new ones.
        m_pauses.clear();
        QTest::mouseClick(&window(), Qt::RightButton, {}, QPoint(10, 10));
        QVERIFY(m_pauses.isEmpty());
    }

    void pointReadoutOnlyWithEnableMouseZero()
    {
        m_profile.values = {{"EnableMouse", 0}};
        // The readout shows the last point of the drag, 120,110, with the coordinates padded to
        // four digits.
        drag({{100, 100}, {120, 110}});
        QVERIFY(window().messageWindow()->isVisible());
        QVERIFY(window().messageWindow()->text().contains(QStringLiteral(":index=00,x=0120,y=0110,id=00")));
    }

    // A lift arms the flash: the dot comes after 50 ms and goes after 100 ms.
    void penUpFlash()
    {
        m_profile.values = {{"ShowPenUp", 0}, {"ShowGrid", 0}};
        COstrel2Dlg &w = window();
        drag({{300, 300}, {400, 300}});
        // Copied before the flash can start, so the later comparison shows that the dot was
        // removed without a trace. The grid is off to keep the picture plain.
        const QImage afterRelease = w.canvas().image();
        QCOMPARE(w.settings().ShowPenUp, 0);
        // ShowPenUp is also the state of the flash: it stays 0 until the flash comes and is 1 from
        // then on, also after the dot has gone.
        QVERIFY(QTest::qWaitFor([&] { return w.settings().ShowPenUp == 1; }, 1000));
        QVERIFY(QTest::qWaitFor([&] { return w.canvas().image() == afterRelease; }, 1000));
        QCOMPARE(w.settings().ShowPenUp, 1);
    }

    void noFlashWhenOff()
    {
        COstrel2Dlg &w = window(); // ShowPenUp 2
        drag({{300, 300}, {400, 300}});
        // Longer than the 50 ms after which an armed flash would have changed the setting.
        QTest::qWait(150);
        QCOMPARE(w.settings().ShowPenUp, 2);
    }

    // A digit key moves the drawing window to that screen and ends the dialog as cancelled.
    void monitorSwitch()
    {
        COstrel2Dlg &w = window();
        // A small geometry that no screen has, so a move to a screen cannot be missed.
        w.setGeometry(10, 10, 300, 200);
        Colors colours{};
        CSetupDlg2 dialog(CSetupDlg2::Values{}, colours, Captions::builtIn(), &w);
        dialog.show();
        QTest::keyClick(&dialog, Qt::Key_5); // no fifth screen: nothing
        QCOMPARE(w.geometry(), QRect(10, 10, 300, 200));
        // Digits count the screens from 0, so 0 is the first in Qt's list.
        QTest::keyClick(&dialog, Qt::Key_0);
        QCOMPARE(w.geometry(), QGuiApplication::screens().first()->geometry());
        // The window moves at once, but the dialog closes a little later.
        QVERIFY(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 1000));
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }

    // Touch through the real touch library, in modes 2 and 255; screen pixels become canvas
    // pixels. In mouse mode the finger draws the mouse's trace. Each finger draws one trace.
    void touchThroughTheLibrary_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("identifier");
        QTest::newRow("touch") << 2 << 1; // the first finger: number 1, touch colour 1
        QTest::newRow("all") << 255 << 1;
        QTest::newRow("mouse only: the finger is the mouse") << 1 << 0;
        // -1 stands for no trace expected.
        QTest::newRow("TUIO: nothing") << 3 << -1;
    }
    void touchThroughTheLibrary()
    {
        QFETCH(int, mode);
        QFETCH(int, identifier);
        COstrel2Dlg &w = touchWindow(mode);
        // The touch events go to a real window, so it has to be on the screen before the first one
        // is sent.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        touchStroke(w);
        QTest::touchEvent(&w, touchScreen()).release(5, QPoint(60, 20), &w);
        QCoreApplication::processEvents(); // the library's points arrive queued
        if (identifier < 0) {
            QVERIFY(w.traces().traces().empty());
            return;
        }
        QCOMPARE(w.traces().traces().size(), size_t(1));
        const DrawData &trace = *w.traces().traces()[0];
        // Mode 1 turns the finger into contact 0, the mouse. In the touch modes the first finger
        // gets number 1 although Qt calls it 5.
        QCOMPARE(trace.identifier, identifier);
        QCOMPARE(trace.slot, identifier);
        // The press was at 110,70 on the screen. Getting 10,20 back shows that the window's corner
        // at 100,50 was subtracted.
        QCOMPARE(trace.points.front(), QPoint(10, 20));
        QCOMPARE(trace.points.size(), size_t(4)); // press, move, lift, separator
        QVERIFY(isSeparator(trace.points.back()));
    }

    // A finger presses Clear, Setup and Exit in every input mode, and leaves no trace under them.
    void tapsPressTheButtons_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("mouse") << 1;
        QTest::newRow("touch") << 2;
        QTest::newRow("all") << 255;
    }
    void tapsPressTheButtons()
    {
        QFETCH(int, mode);
        COstrel2Dlg &w = touchWindow(mode);
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        int setups = 0;
        // Counts how often Setup opens and answers with a cancel, so no real dialog blocks the
        // test.
        w.runSetup = [&setups](CSetupDlg2 &) { ++setups; return int(QDialog::Rejected); };
        const auto tap = [&](int id) {
            const QPoint centre = w.button(id)->geometry().center();
            QTest::touchEvent(&w, touchScreen()).press(1, centre, &w);
            QTest::touchEvent(&w, touchScreen()).release(1, centre, &w);
            // Points from the library are queued. Without this a trace under the button would come
            // too late for the checks.
            QCoreApplication::processEvents();
        };
        tap(COstrel2Dlg::SetupButton);
        QCOMPARE(setups, 1);
        QVERIFY(w.traces().traces().empty());
        // Gives Clear something to remove in modes 2 and 255. In mouse mode these points are
        // dropped, as in libraryPointsAndModes.
        w.onLibraryPoint(true, 2, 1, 10, 10, 2);
        w.onLibraryPoint(true, 2, 1, 30, 10, 2);
        w.onLibraryPoint(false, 2, 1, 10, 10, 2);
        tap(COstrel2Dlg::ClearButton);
        QVERIFY(w.traces().traces().empty());
        // A press that slides off the button before the lift does not click it.
        const QPoint centre = w.button(COstrel2Dlg::SetupButton)->geometry().center();
        QTest::touchEvent(&w, touchScreen()).press(1, centre, &w);
        QTest::touchEvent(&w, touchScreen()).move(1, centre + QPoint(0, 200), &w);
        QTest::touchEvent(&w, touchScreen()).release(1, centre + QPoint(0, 200), &w);
        QCOMPARE(setups, 1);
        // Exit comes last because it closes the window that the other taps need.
        tap(COstrel2Dlg::ExitButton);
        QVERIFY(QTest::qWaitFor([&] { return !w.isVisible(); }, 2000));
        QVERIFY(m_profile.values.contains(QStringLiteral("PenWidth"))); // Exit writes the settings
    }

    // A cancelled touch lifts each contact where it was last seen, not at the screen's corner.
    void touchCancelLiftsAtTheLastPosition()
    {
        COstrel2Dlg &w = touchWindow(2);
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        touchStroke(w);
        // A cancel event carries no touch points, so the position of the lift has to come from
        // what was remembered of the contact.
        QTouchEvent cancel(QEvent::TouchCancel, touchScreen());
        QCoreApplication::sendEvent(&w, &cancel);
        QCoreApplication::processEvents();
        QCOMPARE(w.traces().traces().size(), size_t(1));
        const std::vector<QPoint> &points = w.traces().traces()[0]->points;
        QCOMPARE(points.size(), size_t(4));
        // Press, move, then the lift at index 2, which repeats the last position 60,20.
        QCOMPARE(points[2], QPoint(60, 20));
        QVERIFY(isSeparator(points[3]));
    }

    // Exit keeps the evidence of the drawing test: the canvas as a picture and its figures.
    void exitKeepsTheEvidence()
    {
        COstrel2Dlg &w = window();
        drag({QPoint(100, 100), QPoint(200, 100), QPoint(300, 100)});
        // The mouse stroke was drawn in the default mode 1; touch and TUIO points only count from
        // here on.
        w.settings().InputSelect = 255;
        w.onLibraryPoint(true, 1, 1, 100, 200, 1); // a finger and a TUIO contact down together
        // Contacts 1 and 7 are down together from here, the most at any time, since the mouse was
        // released before. That gives mostAtOnce 2, while contactsSeen is 3 for contacts 0, 1 and
        // 7.
        w.onLibraryPoint(false, 7, 1, 300, 250, 7);
        w.onLibraryPoint(true, 1, 1, 200, 200, 1);
        w.onLibraryPoint(true, 1, 0, 220, 200, 1);
        w.onLibraryPoint(false, 7, 0, 320, 250, 7);
        w.onLibraryPoint(true, 1, 1, 100, 220, 1); // the finger's second stroke
        w.onLibraryPoint(true, 1, 0, 120, 220, 1);
        w.command(COstrel2Dlg::ExitButton);
        // Exit has set the busy state already, so this point is counted as dropped. Contact 2
        // therefore does not appear among the contacts seen.
        w.onLibraryPoint(true, 2, 1, 10, 10, 2); // busy: dropped
        QVERIFY(QTest::qWaitFor([&] { return !w.isVisible(); }, 2000));

        // Sorted by name, the json file comes before the png file, so files[0] holds the figures
        // and files[1] the picture.
        const QStringList files = QDir(programFolder() + QStringLiteral("evidence")).entryList(QDir::Files, QDir::Name);
        QCOMPARE(files.size(), 2);
        QVERIFY(QRegularExpression(QStringLiteral("^VantrelTest-\\d{4}(-\\d\\d){5}\\.json$")).match(files[0]).hasMatch());
        // chopped(4) takes off "json" and leaves the dot, so both files must share the rest of
        // their name.
        QCOMPARE(files[1], files[0].chopped(4) + QStringLiteral("png"));
        const QImage picture(programFolder() + QStringLiteral("evidence/") + files[1]);
        QCOMPARE(picture.size(), w.canvas().image().size());
        QVERIFY(picture.pixel(200, 100) != qRgb(255, 255, 255)); // the mouse stroke
        QFile figures(programFolder() + QStringLiteral("evidence/") + files[0]);
        QVERIFY(figures.open(QIODevice::ReadOnly));
        const QJsonObject json = QJsonDocument::fromJson(figures.readAll()).object();
        QCOMPARE(json.value(QStringLiteral("format")).toInt(), 1);
        QCOMPARE(json.value(QStringLiteral("contactsSeen")).toInt(), 3);
        QCOMPARE(json.value(QStringLiteral("mostAtOnce")).toInt(), 2);
        QCOMPARE(json.value(QStringLiteral("strokesPerContact")).toObject(),
                 (QJsonObject{{"0", 1}, {"1", 2}, {"7", 1}}));
        // Three points from the mouse and seven from the library calls before Exit. Separators are
        // not counted, although the trace store holds them.
        QCOMPARE(json.value(QStringLiteral("pointsDrawn")).toInt(), 3 + 7);
        QCOMPARE(json.value(QStringLiteral("pointsDroppedWhileBusy")).toInt(), 1);
        QCOMPARE(json.value(QStringLiteral("inputSources")).toVariant().toStringList(),
                 (QStringList{"mouse", "touch", "tuio"}));
    }

    // A drawing test that took no input keeps no evidence, even when left by Exit.
    void noInputNoEvidence()
    {
        COstrel2Dlg &w = window();
        w.command(COstrel2Dlg::ExitButton);
        QVERIFY(QTest::qWaitFor([&] { return !w.isVisible(); }, 2000));
        // Not even the folder is created when there is nothing to keep.
        QVERIFY(!QDir(programFolder() + QStringLiteral("evidence")).exists());
    }

    // Esc writes nothing: no settings, no evidence.
    void escapeKeepsNoEvidence()
    {
        COstrel2Dlg &w = window();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        // Makes sure there is something to keep, so the missing folder is due to Escape and not to
        // an empty drawing as in noInputNoEvidence.
        drag({QPoint(100, 100), QPoint(200, 100)});
        QTest::keyClick(w.windowHandle(), Qt::Key_Escape);
        QVERIFY(!w.isVisible());
        QVERIFY(!QDir(programFolder() + QStringLiteral("evidence")).exists());
        QVERIFY(m_profile.writes.isEmpty());
    }

    // Enter, Space and Tab, typed as a person does (to the focus of the window), leave the
    // drawing alone; no button takes the focus.
    void enterSpaceAndTabDoNothing()
    {
        COstrel2Dlg &w = window();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        drag({QPoint(100, 100), QPoint(200, 100), QPoint(300, 100)});
        QCOMPARE(w.traces().traces().size(), size_t(1));
        // Clear and Setup both pause, so an empty list after the keys shows that neither was
        // started.
        m_pauses.clear();
        // The keys go to the native window, and Qt passes them to the widget with the focus. Sent
        // straight to w, they would miss a button that had taken it.
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Space, Qt::Key_Tab, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space})
            QTest::keyClick(w.windowHandle(), key);
        QCoreApplication::processEvents();
        QVERIFY(!qobject_cast<QPushButton *>(QApplication::focusWidget()));
        QCOMPARE(w.traces().traces().size(), size_t(1));
        QVERIFY(m_pauses.isEmpty()); // no Clear, no Setup
        QVERIFY(w.isVisible());
    }

    // A close request while the setup dialog or the popup menu is open cancels them, writes
    // the settings and closes the window.
    void closeRequestWithADialogOpen_data()
    {
        QTest::addColumn<bool>("menu");
        QTest::newRow("setup dialog") << false;
        QTest::newRow("popup menu") << true;
    }
    void closeRequestWithADialogOpen()
    {
        QFETCH(bool, menu);
        COstrel2Dlg &w = window();
        // Has to be armed first: opening the menu or the dialog below blocks in an event loop of
        // its own, and only this timer gets the test out of it.
        QTimer::singleShot(200, &w, [&w] { w.close(); });
        if (menu)
            QTest::mouseClick(&w, Qt::RightButton, {}, QPoint(50, 50));
        else
            w.command(COstrel2Dlg::SetupButton);
        // The drawing window is a dialog itself and may be the active modal widget; any other
        // would be a setup dialog left open.
        QVERIFY(!QApplication::activeModalWidget() || QApplication::activeModalWidget() == &w);
        QVERIFY(!QApplication::activePopupWidget());
        QVERIFY(QTest::qWaitFor([&] { return !w.isVisible(); }, 2000));
        QVERIFY(m_profile.values.contains(QStringLiteral("PenWidth")));
    }

    void switchingTuioModesRebinds()
    {
        m_profile.values = {{"InputSelect", 3}};
        COstrel2Dlg &w = window();
        w.runSetup = [](CSetupDlg2 &dialog) {
            qobject_cast<QRadioButton *>(dialog.control(1040))->click(); // TUIO 2.0
            return int(QDialog::Accepted);
        };
        m_pauses.clear();
        w.OnSetup();
        QCOMPARE(w.settings().InputSelect, 4);
        // The pause of 1000 comes only when the TUIO mode changes from 3 to 4 and the receiver is
        // registered anew.
        QCOMPARE(m_pauses, (QList<int>{100, 1000, 100}));
        w.runSetup = [](CSetupDlg2 &dialog) {
            qobject_cast<QRadioButton *>(dialog.control(1037))->click(); // mouse: the registration stays
            return int(QDialog::Accepted);
        };
        m_pauses.clear();
        w.OnSetup();
        // The switch to the mouse goes without the long pause, since nothing is registered again.
        QCOMPARE(m_pauses, (QList<int>{100, 100}));
    }

    void resourceLibraryNames_data()
    {
        QTest::addColumn<QString>("commandLine");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("name");
        QTest::newRow("English system") << "" << "en_US" << "libVantrelTestRes_en.so";
        // Only zh_CN selects the Chinese library. Taiwan's locale shares the language but gets the
        // English one, so the country matters as well.
        QTest::newRow("Chinese (China)") << "" << "zh_CN" << "libVantrelTestRes_ch.so";
        QTest::newRow("Chinese (Taiwan)") << "" << "zh_TW" << "libVantrelTestRes_en.so";
        // Spaces are removed from the name first. Nothing is left here, so the choice falls back
        // to the locale.
        QTest::newRow("/R: with spaces only") << "/R:   " << "en_US" << "libVantrelTestRes_en.so";
        QTest::newRow("two words") << "/R:my res.so" << "en_US" << "myres.so";
        // Everything after "/R:" belongs to the name, and an option behind it is not split off:
        // "lib.so /x" loses its space and becomes "lib.so/x".
        QTest::newRow("a further option joins") << "/R:lib.so /x" << "en_US" << "lib.so/x";
        QTest::newRow("lower case not an option") << "/r:lib.so" << "en_US" << "libVantrelTestRes_en.so";
    }
    void resourceLibraryNames()
    {
        QFETCH(QString, commandLine);
        QFETCH(QString, locale);
        QFETCH(QString, name);
        QCOMPARE(ResourceLibrary::chooseFileName(commandLine, locale), name);
    }

    void resourceLibraryCaptions()
    {
        ResourceLibrary library;
        QVERIFY(library.load(QStringLiteral(RESOURCE_FOLDER "/"), QStringLiteral("libVantrelTestRes_en.so")));
        // Taken after load(), so that the texts of the library are in place.
        const Captions captions = Captions::current();
        QCOMPARE(captions.text(1012), QStringLiteral("Clear"));
        QCOMPARE(captions.text(32775), QStringLiteral("Hide buttons"));
        // A text the library does not have is looked up in the built-in captions, so a partial
        // library still leaves no control without a caption.
        QCOMPARE(captions.text(1037), QStringLiteral("Mouse")); // not in the library: the program's own
        QVERIFY(!captions.icon().isNull());
    }
};

// The tests create widgets, so they need the main function that sets up a QApplication.
QTEST_MAIN(TestDrawingWindow)
#include "tst_drawingwindow.moc"
