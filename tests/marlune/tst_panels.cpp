// The operator panel, the results view's widgets, the tab widget and the key filter, on the
// offscreen platform with a touch library of plain functions.
#include "../common/wholetest.h"
#include "control/pacing.h"
#include "evaluation/view/tabtext.h"
#include "fakelibrary.h"
#include "logcapture.h"
#include "panels/keypresscatcher.h"
#include "panels/maintabwidget.h"
#include "panels/steppicturetab.h"
#include "panels/tabpanel.h"
#include "panels/verdicttile.h"
#include "settings/settingsfile.h"
#include "startup/appcontext.h"

#include <QApplication>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QScreen>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

// Drives the operator panel, the results view, the tab widget and the key filter through slot
// calls, clicks and key presses, and checks the labels, signals, library calls and files that
// result. Every case gets a fresh AppContext and a freshly reset FakeLibrary, while the view is
// built on first use and brings its panel with it. A case about starting with a frame therefore
// calls connectFrame before it touches view() or panel(). The context is the shared state: no main
// window is built here, so a case sets flags such as mainTestRunning itself. Pauses are only
// recorded, but the buttons' lock-out times are real and have to be waited for.
class TestPanels : public QObject
{
    Q_OBJECT

    std::unique_ptr<LogCapture> m_log;
    // The view, the tab widget and the key filter get this as a plain pointer, so it has to
    // outlive them. Declared before m_view, it is destroyed after it.
    std::unique_ptr<AppContext> m_context;
    // connectFrame points the context's device list here, so the record must stay in place as long
    // as the context may use it.
    TouchDeviceRecord m_device{};
    // Empty until view() is first called; cleanup empties it again.
    std::unique_ptr<TabText> m_view;
    QList<int> m_pauses;

    // Fills the context as if one frame had been found, without touching any widget. A panel built
    // afterwards starts with the frame; one that already exists has to be told, as keys() does
    // with setButtonsEnabled.
    void connectFrame(int pvn, int kind = 1)
    {
        m_device = {};
        m_device.kind = kind;
        m_device.pvn = quint16(pvn);
        AppContext &c = *m_context;
        c.devices = &m_device;
        c.deviceCount = 1;
        c.devicePresent = true;
        c.PVN = quint16(pvn);
        // Family 5 is the whole range 0x5000 to 0x5FFF: 0x5123 belongs to it, 0x4FFE does not.
        c.family5Device = pvn >= 0x5000 && pvn <= 0x5FFF;
        // Twenty X and ten Y channels: a simulated frame is 20 or 10 bytes long, and a test with
        // all channels failing gives 30 lines.
        c.XDataLen = 20;
        c.YDataLen = 10;
        c.identityText = QStringLiteral("Frame\r\nVID: 0x1FF7\r\n");
        c.modeText = QStringLiteral("F Mode");
    }

    // Builds the view on the first call from the context as it is at that moment, so everything
    // its construction depends on must be set before. Later calls return the same view.
    TabText &view()
    {
        if (!m_view) {
            m_view = std::make_unique<TabText>(nullptr, m_context.get(), false);
            m_context->resultsView = m_view.get();
        }
        return *m_view;
    }
    // Goes through view(), so asking for the panel also builds the view, and with a frame
    // connected that already makes library calls.
    TabPanel &panel() { return *view().panel(); }

    // A stand-in drawing test in the working folder that runs until SIGTERM, then runs `onClose`.
    static bool writeStandInDrawingTest(const QByteArray &onClose)
    {
        QDir().mkpath(QStringLiteral("VantrelTest"));
        QFile program(QStringLiteral("VantrelTest/VantrelTest"));
        if (!program.open(QIODevice::WriteOnly))
            return false;
        // The shell runs the trap only between commands, so the short sleep bounds the delay after
        // SIGTERM to about 50 ms. `onClose` stands between single quotes and must contain none,
        // and it has to end in an exit, or the loop would go on after the trap.
        program.write("#!/bin/sh\ntrap '" + onClose + "' TERM\nwhile :; do sleep 0.05; done\n");
        program.close();
        // Without the owner's execute permission the panel could not start the script.
        return program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // The calls since the last reset or clear, in order. Cases that look at one action clear the
    // list first, because building a panel with a frame adds calls of its own.
    QStringList calls() { return FakeLibrary::get().calls; }

private slots:
    // The fake library is bound before any widget exists, since the panel calls it while being
    // built. The pause function appends to m_pauses instead of sleeping, which makes a pause both
    // free and checkable.
    void init()
    {
        FakeLibrary::reset();
        touchlib::bindForTesting(FakeLibrary::api());
        m_pauses.clear();
        setPauseFunction([this](int ms) { m_pauses << ms; });
        m_log = std::make_unique<LogCapture>();
        m_context = std::make_unique<AppContext>();
        m_context->settings = defaultSettings(2);
    }

    // The view goes first: it points to the context, which the next init() replaces. The pause
    // function is taken back last because it captures this object.
    void cleanup()
    {
        m_view.reset();
        clearRequestList(*m_context);
        m_log.reset();
        setPauseFunction({});
    }

    // No connectFrame here, so the context has no device when the panel is built. Only Exit and
    // PrtScrn stay usable, and the library is not asked to switch touch off.
    void startUpWithoutAFrame()
    {
        TabPanel &p = panel();
        QCOMPARE(p.deviceKindLabel()->text(), QStringLiteral("Unknown:"));
        QVERIFY(p.identityLabel()->text().isEmpty());
        QVERIFY(p.modeLabel()->text().isEmpty());
        QVERIFY(!p.startButton()->isEnabled() && !p.drawButton()->isEnabled() && !p.initButton()->isEnabled());
        QVERIFY(p.exitButton()->isEnabled() && p.screenshotButton()->isEnabled());
        QVERIFY(!calls().contains(QStringLiteral("DisableTouch")));
        QVERIFY(m_context->touchOffAfterDraw);
        QVERIFY(!m_context->startupThresholdSet);
        QCOMPARE(view().statusLabel()->text(), QStringLiteral("Ready ..."));
    }

    void startUpWithAFrame()
    {
        connectFrame(0x4322);
        // The call list checked below has no GetProductModel although a model is set: at 0x4322
        // the Init action does not ask for it, whereas at 0x4328 in initAction it does.
        FakeLibrary::get().model = "IRF-65";
        TabPanel &p = panel();
        QVERIFY(p.startButton()->isEnabled());
        QCOMPARE(p.deviceKindLabel()->text(), QStringLiteral("IR Touch:"));
        QCOMPARE(p.identityLabel()->text(), m_context->identityText);
        QCOMPARE(p.modeLabel()->text(), QStringLiteral("F Mode"));
        // The Init action ran once, after switching touch off.
        QCOMPARE(calls(), (QStringList{"DisableTouch", "SetSignalInit", "DisableTouch"}));
        // The single 500 ms pause is the Init action's, the same one that initAction finds when it
        // calls the action alone.
        QCOMPARE(m_pauses, QList<int>{500});
        QCOMPARE(view().statusLabel()->text(),
                 QStringLiteral("Find Device, Do not touch the TouchScreen when the program runs."));
    }

    // Only kind 2 reads as OI. The other rows, the unknown kind 7 among them, fall back to IR.
    void deviceKindLabel_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("label");
        QTest::newRow("0") << 0 << "IR Touch:";
        QTest::newRow("1") << 1 << "IR Touch:";
        QTest::newRow("2") << 2 << "OI Touch:";
        QTest::newRow("7") << 7 << "IR Touch:";
    }
    void deviceKindLabel()
    {
        QFETCH(int, kind);
        QFETCH(QString, label);
        connectFrame(0x4322, kind);
        QCOMPARE(panel().deviceKindLabel()->text(), label);
        // The device stays in the context while its details are cleared, so showDeviceInfo has to
        // bring back the same label from there.
        panel().clearDeviceInfo();
        panel().showDeviceInfo();
        QCOMPARE(panel().deviceKindLabel()->text(), label);
    }

    // The context still has its device here, so the placeholder comes from clearDeviceInfo itself
    // and not from a look at the context. It differs from a start without a frame, where the
    // identity is empty.
    void removalShowsThePlaceholder()
    {
        connectFrame(0x4322);
        panel().clearDeviceInfo();
        QCOMPARE(panel().identityLabel()->text(),
                 QStringLiteral("Reserved\nVID: 0xFFFF\nPID: 0xFFFF\nPVN: 0xFFFF\nMaxPointNum: 0\n"
                                "SID: FFFFFFFF - FFFFFFFF\nFID: UNK - FFFFFFFF00000"));
        QCOMPARE(panel().deviceKindLabel()->text(), QStringLiteral("Unknown:"));
        QVERIFY(panel().modeLabel()->text().isEmpty());
    }

    void startAndStop()
    {
        connectFrame(0x4322);
        TabPanel &p = panel();
        QSignalSpy toggles(&p, &TabPanel::btnPanelAllTestClick);
        // Drops the calls of the panel's construction, so that the list below holds only what the
        // start does.
        FakeLibrary::get().calls.clear();

        QTest::mouseClick(p.startButton(), Qt::LeftButton);
        QCOMPARE(toggles.size(), 1);
        QCOMPARE(p.startButton()->text(), QStringLiteral("Stop (Enter)"));
        // The button is locked for a moment after each press, which keeps a second tap from
        // undoing the first.
        QVERIFY(!p.startButton()->isEnabled());
        QVERIFY(!p.drawButton()->isEnabled() && !p.initButton()->isEnabled());
        QVERIFY(m_context->tonEnabled);
        QCOMPARE(calls(), QStringList{"SetTonEnable 1"});
        QCOMPARE(view().statusLabel()->text(), QStringLiteral("Running ..."));
        // A click on a disabled button is lost, so the case waits for the lock to end before it
        // presses Stop.
        QVERIFY(QTest::qWaitFor([&] { return p.startButton()->isEnabled(); }, 2000));

        QTest::mouseClick(p.startButton(), Qt::LeftButton);
        QCOMPARE(toggles.size(), 2);
        QCOMPARE(p.startButton()->text(), QStringLiteral("Start (Enter)"));
        QVERIFY(p.drawButton()->isEnabled() && p.initButton()->isEnabled());
        QCOMPARE(view().statusLabel()->text(), QStringLiteral("Stop ..."));

        // The overall bar decides how the end is reported. The click above stopped at 0 and gave
        // "Stop ..." and a toggle; with the bar at 20 the same slot gives "Finished ..." and no
        // toggle. The count goes from 2 to 3 through the start alone.
        p.btnAllTestClicked(true);
        view().overallBar()->setValue(20);
        p.btnAllTestClicked(false);
        QCOMPARE(view().statusLabel()->text(), QStringLiteral("Finished ..."));
        QCOMPARE(toggles.size(), 3);
        // Each start empties the data file and opens a summary line.
        QFile summary(QStringLiteral("Marlune.txt"));
        QVERIFY(summary.open(QIODevice::ReadOnly));
        // Two starts, one by click and one by slot, give two tabs: each opens its line with one,
        // and no verdict follows.
        QCOMPARE(summary.readAll().count('\t'), 2);
    }

    // Titles in bold, and the overall bar empty (0 %) before the first frame and after a start.
    void boldTitlesAndAnEmptyBar()
    {
        connectFrame(0x4322);
        QVERIFY(panel().modeLabel()->font().bold());
        // The title label is found by its text, and one bold match is enough.
        bool boldTitle = false;
        for (QLabel *label : view().findChildren<QLabel *>())
            boldTitle |= label->text().startsWith(QStringLiteral("Marlune v")) && label->font().bold();
        QVERIFY(boldTitle);
        QCOMPARE(view().overallBar()->value(), 0);
        QCOMPARE(view().overallBar()->text(), QStringLiteral("0%"));
        view().prepareTest();
        QCOMPARE(view().overallBar()->value(), 0);
        QCOMPARE(view().overallBar()->text(), QStringLiteral("0%"));
    }

    // In each row `before` is the opposite of `after`, so a start that left the flag alone would
    // fail the row.
    void firmwareRule_data()
    {
        QTest::addColumn<int>("pvn");
        QTest::addColumn<bool>("before");
        QTest::addColumn<bool>("after");
        QTest::newRow("0x3316 sets") << 0x3316 << false << true;
        QTest::newRow("0x4316 sets") << 0x4316 << false << true;
        QTest::newRow("0x4100 clears") << 0x4100 << true << false;
        QTest::newRow("0x4FFE sets") << 0x4FFE << false << true;
        QTest::newRow("family 5 sets") << 0x5123 << false << true;
    }
    void firmwareRule()
    {
        QFETCH(int, pvn);
        QFETCH(bool, before);
        QFETCH(bool, after);
        connectFrame(pvn);
        // Set after connectFrame and before the panel is built; the value checked at the end is
        // the one left by the start.
        m_context->groupChecksEnabled = before;
        panel().btnAllTestClicked(true);
        QCOMPARE(m_context->groupChecksEnabled, after);
    }

    // The refusal asks for the program's exit and sends no toggle, the signal on which a worker
    // would be started.
    void unsupportedFirmwareShowsTheMessageAndExits()
    {
        connectFrame(0x2100);
        TabPanel &p = panel();
        QSignalSpy exits(&p, &TabPanel::btnPanelExitClick);
        QSignalSpy toggles(&p, &TabPanel::btnPanelAllTestClick);
        QString shown;
        // The message box runs its own event loop inside btnAllTestClicked, so the timer must be
        // set before that call. It fires within the loop, notes the text and accepts the box;
        // until the box closes, the call does not return.
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            QVERIFY(box);
            shown = box->windowTitle() + QLatin1Char('|') + box->text();
            box->accept();
        });
        p.btnAllTestClicked(true);
        QCOMPARE(shown, QStringLiteral("Marlune|Does not support this version of firmware."));
        QCOMPARE(exits.size(), 1);
        QCOMPARE(toggles.size(), 0);
        QCOMPARE(p.startButton()->text(), QStringLiteral("Start (Enter)"));
    }

    // A model containing K73PV anywhere in its text suppresses SetSignalInit. At 0x3327 the same
    // model has no effect because it is never asked for, and an empty answer counts as a model
    // without K73PV.
    void initAction_data()
    {
        QTest::addColumn<int>("pvn");
        QTest::addColumn<QByteArray>("model");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("below 0x3328: no model asked") << 0x3327 << QByteArray("K73PV") << QStringList{"SetSignalInit"};
        QTest::newRow("model without K73PV") << 0x4328 << QByteArray("IRF-65") << QStringList{"GetProductModel", "SetSignalInit"};
        QTest::newRow("K73PV model") << 0x4328 << QByteArray("A-K73PV-9") << QStringList{"GetProductModel"};
        QTest::newRow("no model text") << 0x5000 << QByteArray() << QStringList{"GetProductModel", "SetSignalInit"};
    }
    void initAction()
    {
        QFETCH(int, pvn);
        QFETCH(QByteArray, model);
        QFETCH(QStringList, expected);
        connectFrame(pvn);
        FakeLibrary::get().model = model;
        TabPanel &p = panel();
        // The panel's construction has already run the Init action once; both records are emptied
        // so that only the call below is measured.
        FakeLibrary::get().calls.clear();
        m_pauses.clear();
        p.btnInitSignalClicked();
        QCOMPARE(calls(), expected);
        // The pause comes in every row, even for the K73PV model where no init signal is sent.
        QCOMPARE(m_pauses, QList<int>{500});
        // The button stays locked after the action and comes back by a timer, which needs the
        // event loop to run.
        QVERIFY(!p.initButton()->isEnabled());
        QVERIFY(QTest::qWaitFor([&] { return p.initButton()->isEnabled(); }, 3000));
    }

    // The view takes frames only while a test runs, and leaves a report of every test it ends:
    // by its verdict, or stopped before its last step.
    void framesWhileATestRunsAndItsReports()
    {
        connectFrame(0x3321); // plan 4: T1 X, then T1 Y
        // With these limits each channel of a frame filled with 10 fails, so the X step gives 20
        // lines and the Y step 10.
        m_context->thresholds = {900, 400, 320, 900, 400, 40, 10, 1024, 0, 0};
        m_context->tValues[2 * 12 + 3] = 19;
        m_context->tValues[3 * 12 + 3] = 9;
        TabPanel &p = panel();
        QTest::mouseClick(p.startButton(), Qt::LeftButton);
        // An even kind is an X set of 20 bytes and an odd one a Y set of 10. frameConsumed is
        // cleared before each frame, so afterwards it tells whether the view took the last one.
        const auto send = [&](int kind, int frames) {
            for (int f = 0; f < frames; ++f) {
                m_context->frameConsumed = false;
                QByteArray frame(kind % 2 ? 10 : 20, char(10));
                view().OnRecv(reinterpret_cast<uchar *>(frame.data()), ushort(kind), ushort(frame.size()));
            }
        };
        send(2, 1);
        QVERIFY(!m_context->frameConsumed); // the worker has not been started yet
        QCOMPARE(view().sequencer().frameCount(), 0);

        // Set by hand, as no main window answers the toggle. From here on OnRecv accepts frames,
        // and 20 of each kind complete the two steps.
        m_context->mainTestRunning = true;
        send(2, 20);
        send(3, 20);
        QVERIFY(view().sequencer().finished());
        const QString report = QStringLiteral("report/Marlune-%1.json").arg(RecordFiles::instance().runStamp());
        // The path is built from the run's stamp, so the second test below writes its report to
        // the same place and the same QFile can read it again.
        QFile file(report);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(report));
        QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
        file.close();
        QCOMPARE(json.value(QStringLiteral("verdict")).toString(), QStringLiteral("NG"));
        QCOMPARE(json.value(QStringLiteral("ending")).toString(), QStringLiteral("finished"));
        QCOMPARE(json.value(QStringLiteral("ngLines")).toArray().size(), 30);
        QCOMPARE(json.value(QStringLiteral("identity")).toObject().value(QStringLiteral("pvn")).toString(),
                 QStringLiteral("0x3321"));
        // A failing verdict must not arm the exit after the drawing test, as a pass does.
        QVERIFY(!m_context->exitAfterDraw);

        // The verdict in letters an eighth of the screen high, on a colour white reads on at
        // 4.5:1 or better, the failing sets named under it.
        const auto *tile = p.findChild<QLabel *>(QStringLiteral("verdictTile"));
        const auto *sets = p.findChild<QLabel *>(QStringLiteral("verdictSets"));
        // isVisibleTo asks whether the tile would show if the panel did. The view is never shown
        // in this case, so isVisible would be false whatever the tile's state.
        QVERIFY(tile && sets && p.verdictTile()->isVisibleTo(&p));
        QCOMPARE(tile->text(), QStringLiteral("NG"));
        QVERIFY(tile->font().pixelSize() >= QGuiApplication::primaryScreen()->geometry().height() / 8);
        QCOMPARE(sets->text(), QStringLiteral("T1_X_ADC\nT1_Y_ADC"));
        for (bool pass : {true, false})
            QVERIFY(VerdictTile::contrast(VerdictTile::foreground(), VerdictTile::background(pass)) >= 4.5);
        QVERIFY(tile->styleSheet().contains(VerdictTile::background(false).name()));
        // The first failing channel is in view in the details box, however small.
        const auto *details = view().findChild<QTextEdit *>();
        QVERIFY(details->textCursor().block().text().startsWith(json.value(QStringLiteral("ngLines")).toArray().first().toString()));

        // A second test, stopped in its first step.
        m_context->mainTestRunning = false;
        QVERIFY(QTest::qWaitFor([&] { return p.startButton()->isEnabled(); }, 2000));
        // The finished test may leave the button on Stop, as no main window is there to follow it.
        // One click then returns it to Start and locks it again, hence the second wait.
        if (p.startButton()->text() == QStringLiteral("Stop (Enter)"))
            QTest::mouseClick(p.startButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return p.startButton()->isEnabled(); }, 2000));
        QTest::mouseClick(p.startButton(), Qt::LeftButton);
        m_context->mainTestRunning = true;
        QVERIFY(!p.verdictTile()->isVisibleTo(&p)); // until the next test starts
        // Five of the 20 frames leave the first step open, so the report lists no steps and has no
        // verdict.
        send(2, 5);
        view().reportEarlyEnd(TestEnding::Stopped);
        QVERIFY(file.open(QIODevice::ReadOnly));
        json = QJsonDocument::fromJson(file.readAll()).object();
        QCOMPARE(json.value(QStringLiteral("ending")).toString(), QStringLiteral("stopped"));
        // isNull is true only for a null that is written out; a missing key would be undefined.
        // The report must therefore contain "verdict" even without one.
        QVERIFY(json.value(QStringLiteral("verdict")).isNull());
        QCOMPARE(json.value(QStringLiteral("steps")).toArray().size(), 0);
        m_context->mainTestRunning = false;
    }

    // The next step has no button of its own: the Draw button takes the label, and Init is locked
    // meanwhile.
    void nextStepButton()
    {
        connectFrame(0x4322);
        panel().showNextStepBtn();
        QCOMPARE(panel().drawButton()->text(), QStringLiteral("NextStep (F3)"));
        QVERIFY(!panel().initButton()->isEnabled());
    }

    void screenshotIntoPic()
    {
        connectFrame(0x4322);
        QDir().mkpath(QStringLiteral("pic"));
        // The picture is taken of whatever widget the context names here, which is why its size is
        // compared with the view's.
        m_context->screenshotTarget = &view();
        view().resize(640, 480);
        panel().BtnPrtScrnClicked();
        const QStringList shots = QDir(QStringLiteral("pic")).entryList({QStringLiteral("Marlune-*.png")});
        QCOMPARE(shots.size(), 1);
        QVERIFY(QRegularExpression(QStringLiteral("^Marlune-\\d{4}-\\d\\d-\\d\\d-\\d\\d-\\d\\d-\\d\\d\\.png$"))
                    .match(shots.first())
                    .hasMatch());
        QCOMPARE(QImage(QStringLiteral("pic/") + shots.first()).size(), view().size());
        // Without a target nothing is captured. The folder is emptied and made again, so a single
        // stray file would show.
        m_context->screenshotTarget = nullptr;
        QDir(QStringLiteral("pic")).removeRecursively();
        QDir().mkpath(QStringLiteral("pic"));
        panel().BtnPrtScrnClicked();
        QVERIFY(QDir(QStringLiteral("pic")).isEmpty());
    }

    // The drawing test: a stand-in program that ends on SIGTERM.
    void drawingTestStartsAndCloses()
    {
        connectFrame(0x4322);
        QVERIFY(writeStandInDrawingTest("exit 0"));

        TabPanel &p = panel();
        p.btnAllTestClicked(true);
        m_context->mainTestRunning = true; // as the main window does
        FakeLibrary::get().calls.clear();
        QSignalSpy toggles(&p, &TabPanel::btnPanelAllTestClick);
        p.BtnDrawClicked();
        // Draw ends a running main test first by sending the same toggle as the Stop button.
        QCOMPARE(toggles.size(), 1); // the running test was stopped
        QVERIFY(m_context->drawTestLaunched);
        QCOMPARE(p.drawButton()->text(), QStringLiteral("Close"));
        QVERIFY(p.closeTimer()->isActive());
        QCOMPARE(calls(), QStringList{"EnableTouch"});
        // The process starts asynchronously; the close request below needs it to be running.
        QVERIFY(QTest::qWaitFor([&] { return p.drawingTest().state() == QProcess::Running; }, 3000));

        // The main window would clear this on the toggle. The panel keeps its own note that it
        // interrupted a test, as the restart below shows.
        m_context->mainTestRunning = false;
        p.BtnDrawClicked(); // a close request
        QCOMPARE(p.drawButton()->text(), QStringLiteral("Draw (F3)"));
        // The timer runs until the panel has seen the program end; only then is touch switched off
        // and the test started again.
        QVERIFY(QTest::qWaitFor([&] { return !p.closeTimer()->isActive(); }, 5000));
        // Touch off again, and the test that the drawing test interrupted starts again.
        QVERIFY(calls().contains(QStringLiteral("DisableTouch")));
        QCOMPARE(toggles.size(), 2);
        QVERIFY(!m_context->drawTestLaunched);
        QCOMPARE(p.startButton()->text(), QStringLiteral("Stop (Enter)"));
    }

    // A pass whose frame is already gone starts no drawing test: it would only flash up.
    void noDrawingTestForAFrameThatIsGone()
    {
        connectFrame(0x4322);
        // The program is there and could be started, so only frameRemoved can be the reason that
        // it is not.
        QVERIFY(writeStandInDrawingTest("exit 0"));
        m_context->frameRemoved = true;
        panel().BtnDrawClicked();
        // Leaves time for a delayed start to show itself before the state is checked.
        QTest::qWait(300);
        QCOMPARE(panel().drawingTest().state(), QProcess::NotRunning);
        QCOMPARE(panel().drawButton()->text(), QStringLiteral("Draw (F3)"));
        m_context->frameRemoved = false;
    }

    // The exit path deletes the panel while the drawing test runs (the frame was pulled): the
    // drawing test gets its close request instead of being killed.
    void drawingTestClosedWithThePanel()
    {
        connectFrame(0x4322);
        QVERIFY(writeStandInDrawingTest("echo closed > closed.txt; exit 0"));
        // Removes a file of an earlier run, so that the one read below was written by this trap.
        QFile::remove(QStringLiteral("closed.txt"));
        panel().BtnDrawClicked();
        QVERIFY(QTest::qWaitFor([&] { return panel().drawingTest().state() == QProcess::Running; }, 3000));
        QTest::qWait(200); // the stand-in has set its trap
        // Deletes the panel with the view. The file is read right after, with no wait, so the
        // destruction has to last until the program has run its trap. A SIGKILL could not be
        // trapped and would leave no file.
        m_view.reset();
        QFile closed(QStringLiteral("closed.txt"));
        QVERIFY(closed.open(QIODevice::ReadOnly));
        QCOMPARE(closed.readAll(), QByteArray("closed\n"));
    }

    void drawingTestMissing()
    {
        connectFrame(0x4322);
        TabPanel &p = panel();
        FakeLibrary::get().calls.clear();
        p.BtnDrawClicked();
        QCOMPARE(p.drawButton()->text(), QStringLiteral("Draw (F3)"));
        QVERIFY(!p.closeTimer()->isActive());
        QCOMPARE(calls(), QStringList{"EnableTouch"});
    }

    void rows_data()
    {
        QTest::addColumn<int>("pvn");
        QTest::addColumn<QString>("visible");
        QTest::newRow("0x3321") << 0x3321 << "T1_X_ADC T1_Y_ADC";
        QTest::newRow("0x3322") << 0x3322 << "T1_X_ADC T1_Y_ADC T1_X_ADC_REVERSE T1_Y_ADC_REVERSE";
        QTest::newRow("0x4321") << 0x4321 << "T0_X_ADC T0_Y_ADC T1_X_ADC T1_Y_ADC T2_X_ADC T2_Y_ADC";
        QTest::newRow("0x4322") << 0x4322 << "T0_X_ADC T0_Y_ADC T1_X_ADC T1_Y_ADC T2_X_ADC T2_Y_ADC AGC T1_X_ADC_REVERSE T1_Y_ADC_REVERSE";
        QTest::newRow("family 5") << 0x5000 << "T0_X_ADC T0_Y_ADC T1_X_ADC T1_Y_ADC T2_X_ADC T2_Y_ADC";
    }
    void rows()
    {
        QFETCH(int, pvn);
        QFETCH(QString, visible);
        connectFrame(pvn);
        // isVisible is false for children of a window that is not shown, so the rows can be told
        // apart only after this.
        view().show();
        QStringList shown;
        // The labels are collected in ResultRow order, which is the order the expected strings
        // must follow: AGC comes after T2_Y_ADC and before the reverse rows.
        for (int r = 0; r < kResultRowCount; ++r) {
            if (view().rowLabel(ResultRow(r))->isVisible()) {
                shown << view().rowLabel(ResultRow(r))->text();
                QVERIFY(view().rowBar(ResultRow(r))->isVisible());
            }
        }
        QCOMPARE(shown.join(QLatin1Char(' ')), visible);
        // The bars' ranges hold for each version, including 0x3321, where the AGC row is hidden.
        QCOMPARE(view().rowBar(ResultRow::AGC)->maximum(), 6);
        QCOMPARE(view().rowBar(ResultRow::T1X)->maximum(), 19);
    }

    void detailsToggle()
    {
        view().show();
        QPushButton *button = view().detailsButton();
        QCOMPARE(button->text(), QStringLiteral("Hide Details"));
        view().btnHideDetailClicked();
        QCOMPARE(button->text(), QStringLiteral("Show Details"));
        QVERIFY(!view().details()->isVisible());
        view().btnHideDetailClicked();
        QCOMPARE(button->text(), QStringLiteral("Hide Details"));
        QVERIFY(view().details()->isVisible());
    }

    // The window's own size decides the layout, whatever the screen: slim bars and no details
    // button in a small window, and back again in a large one.
    void layoutFollowsTheWindow()
    {
        view().show();
        // The large size comes twice: the second time proves that leaving the compact layout
        // restores the button and the bar's height.
        for (const auto &[size, compact] : {std::pair{QSize(1280, 800), false}, std::pair{QSize(800, 600), true},
                                            std::pair{QSize(1280, 800), false}}) {
            view().resize(size);
            QCoreApplication::processEvents();
            QCOMPARE(view().detailsButton()->isVisible(), !compact);
            QCOMPARE(view().overallBar()->maximumHeight() == 15, compact);
            // In both layouts the details box must keep room for more than three lines of text.
            QVERIFY(view().details()->height() > 3 * view().details()->fontMetrics().height());
        }
    }

    // A frame that goes leaves the panel's buttons where they were.
    void noJumpOnUnplug()
    {
        connectFrame(0x4322);
        view().resize(1280, 800);
        view().show();
        panel().showDeviceInfo();
        QCoreApplication::processEvents();
        // Measured in the view's coordinates, so a shift of the panel itself counts as well. The
        // placeholder has seven lines against the two of the identity text, and would push the
        // buttons down if the label grew with it.
        const QPoint before = panel().startButton()->mapTo(&view(), QPoint(0, 0));
        const int width = panel().width();
        panel().clearDeviceInfo();
        QCoreApplication::processEvents();
        QCOMPARE(panel().startButton()->mapTo(&view(), QPoint(0, 0)), before);
        QCOMPARE(panel().width(), width);
    }

    void agcRangeEditor()
    {
        connectFrame(0x4322);
        SettingsFile file;
        file.setPath(QDir::current().filePath(QStringLiteral("Marlune.xml")));
        m_context->settingsFile = &file;
        QCOMPARE(view().agcLowerEdit()->text(), QStringLiteral("0"));
        QCOMPARE(view().agcUpperEdit()->text(), QStringLiteral("800"));
        QVERIFY(!view().agcLowerEdit()->isVisible());
        // An entry of "-5" is stored as 0, as is the "abc" further down: input that is negative or
        // no number does not keep the old value.
        view().agcLowerEdit()->setText(QStringLiteral("-5"));
        view().agcUpperEdit()->setText(QStringLiteral("600"));
        view().btnChgAGCRangeClicked();
        QCOMPARE(m_context->settings.MinAGCValue, 0);
        QCOMPARE(m_context->settings.MaxAGCValue, 600);
        // The change button writes the file at once, so a fresh load already sees the new limit.
        QCOMPARE(file.load().MaxAGCValue, 600);
        view().agcUpperEdit()->setText(QStringLiteral("abc"));
        view().btnChgAGCRangeClicked();
        QCOMPARE(m_context->settings.MaxAGCValue, 0);
        // The settings file is local to this case; the context must not keep a pointer to it.
        m_context->settingsFile = nullptr;
    }

    void tabMarksTheShownViewCurrent()
    {
        connectFrame(0x4322);
        MainTabWidget tabs(nullptr, m_context.get());
        tabs.addTab(&view(), QStringLiteral("Text"));
        // The first page added becomes the current one without a click, and that alone must set
        // both values.
        QCOMPARE(m_context->currentView.load(), 2);
        QCOMPARE(m_context->screenshotTarget, static_cast<QWidget *>(&view()));
        m_context->mainTestRunning = true;
        // A picture tab: the keys act there too (the worker keeps delivering), F1 captures it.
        auto *picture = new QWidget;
        tabs.addTab(picture, QStringLiteral("Plot"));
        // A wrong value on purpose: the switch to the picture tab has to set it back to 2.
        m_context->currentView = 0;
        tabs.setCurrentIndex(1);
        QCOMPARE(m_context->currentView.load(), 2);
        QCOMPARE(m_context->screenshotTarget, picture);
        tabs.setCurrentIndex(0);
        // No start was clicked in this case. The label comes from mainTestRunning when the text
        // tab is shown again.
        QCOMPARE(panel().startButton()->text(), QStringLiteral("Stop (Enter)"));
        m_context->mainTestRunning = false;
        tabs.removeTab(0);
        // removeTab does not delete the page, but the page still has a parent inside the tab
        // widget. Without this line the tab widget would delete the view on leaving the case, and
        // m_view would delete it a second time.
        m_view->setParent(nullptr);
    }

    // Enter, F2 and F3 follow their buttons. With no frame (every button but Exit and PrtScrn
    // disabled) Enter does nothing and stays unused; once the frame has come it starts the test,
    // once per run.
    void keys()
    {
        // No tab widget is built here, so the case sets the shown view and the panel that the key
        // filter works on.
        m_context->currentView = 2;
        m_context->textPanel = view().panel();
        keyPressCatcher catcher(nullptr, m_context.get());
        qApp->installEventFilter(&catcher);
        view().show();
        QSignalSpy toggles(&panel(), &TabPanel::btnPanelAllTestClick);
        QWidget *target = panel().startButton();

        QTest::keyClick(target, Qt::Key_Return); // no frame
        QTest::keyClick(target, Qt::Key_F2);
        QTest::keyClick(target, Qt::Key_F3);
        QCOMPARE(toggles.size(), 0);
        QVERIFY(calls().isEmpty());
        QVERIFY(QApplication::activeModalWidget() == nullptr); // no message about the firmware

        connectFrame(0x4322);
        // The panel was built before the frame was connected, and connectFrame changes only the
        // context, so its buttons are enabled by hand.
        panel().setButtonsEnabled(true);
        QTest::keyClick(target, Qt::Key_Enter); // the keypad's Enter: not handled
        QCOMPARE(toggles.size(), 0);
        QTest::keyClick(target, Qt::Key_Return);
        QCOMPARE(toggles.size(), 1);
        QTest::keyClick(target, Qt::Key_Return); // acts once per run
        QCOMPARE(toggles.size(), 1);

        // F2 and F3 do nothing while the main test runs, and no widget sees them.
        m_context->mainTestRunning = true;
        FakeLibrary::get().calls.clear();
        QTest::keyClick(target, Qt::Key_F2);
        QTest::keyClick(target, Qt::Key_F3);
        QVERIFY(calls().isEmpty());
        m_context->mainTestRunning = false;
        QTest::keyClick(target, Qt::Key_F3); // Draw is still disabled: the test has not been stopped
        QVERIFY(calls().isEmpty());
        // Ends the test on the panel's side and frees the Draw button, so the next F3 gets
        // through; EnableTouch is the first call of the drawing test.
        panel().stopTabTestSlots();
        QTest::keyClick(target, Qt::Key_F3);
        QCOMPARE(calls(), QStringList{"EnableTouch"});
        qApp->removeEventFilter(&catcher);
    }

    // A double tap on Stop stops the test and does not start another; a Start half a second
    // later does.
    void aDoubleTapOnStopStopsOnly()
    {
        connectFrame(0x4322);
        QSignalSpy toggles(&panel(), &TabPanel::btnPanelAllTestClick);
        QToolButton *start = panel().startButton();
        start->click();
        QCOMPARE(toggles.size(), 1);
        QVERIFY(QTest::qWaitFor([&] { return start->isEnabled(); }, 2000)); // Stop after its half second
        start->click();
        // This second click arrives while the button is still locked after the stop, and is
        // dropped. Without the lock it would start a test and the count would be 3.
        start->click();
        QCOMPARE(toggles.size(), 2);
        QCOMPARE(start->text(), QStringLiteral("Start (Enter)"));
        QTest::qWait(600);
        start->click();
        QCOMPARE(toggles.size(), 3);
        QCOMPARE(start->text(), QStringLiteral("Stop (Enter)"));
    }

    // A test that ends within a step (a pulled frame, a stop) says so in the step list and on
    // the picture alike: one truth, not "Last step of the test" beside "frame 15 of 20".
    void aStepCutShortSaysSo()
    {
        // Works on a sequencer alone, without view or context. It is declared before the tab,
        // which refers to it, and so outlives it.
        EvaluationOutput quiet;
        TestSequencer sequencer(&quiet);
        const TestSetup setup = planOneSetup(20, 10);
        sequencer.prepare(setup);
        // Fifteen frames leave the first step five short of its 20, so the sequencer holds an open
        // step when the test is ended.
        for (int f = 0; f < 15; ++f) {
            const int kind = sequencer.expectedChannelSet();
            QByteArray frame(setup.frame.channels(kind % 2), char(150));
            sequencer.onFrame(reinterpret_cast<const uchar *>(frame.constData()), ushort(kind), ushort(frame.size()));
        }
        StepPictureTab tab(StepPictureTab::Picture::Plot, sequencer);
        auto *steps = tab.findChild<QComboBox *>(QStringLiteral("stepList"));
        // The tab does not follow the sequencer by itself; it rereads it on this call.
        tab.frameTaken();
        QCOMPARE(steps->itemText(0), QStringLiteral("Step in progress"));
        QCOMPARE(tab.shownPlot().progress, QStringLiteral("frame 15 of 20"));
        sequencer.endEarly(TestEnding::FrameRemoved);
        tab.frameTaken(); // as the view tells it of a change
        QCOMPARE(steps->itemText(0), QStringLiteral("Unfinished step: the test ended"));
        QCOMPARE(tab.shownPlot().progress, QStringLiteral("frame 15 of 20, not finished: the test ended"));
    }

    // Nothing in the window takes the keyboard's focus: Tab then Space never presses the
    // details button, which would hide the failing channels.
    void noWidgetTakesTheFocus()
    {
        connectFrame(0x4322);
        MainTabWidget tabs(nullptr, m_context.get());
        tabs.addTab(&view(), QStringLiteral("Text"));
        tabs.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tabs));
        for (QWidget *widget : tabs.findChildren<QWidget *>()) {
            // Tests the Tab bit of the policy, so StrongFocus and WheelFocus fail here while
            // ClickFocus alone passes. Hidden widgets are left out, as Tab cannot reach them.
            if (widget->isVisible())
                QVERIFY2(!(widget->focusPolicy() & Qt::TabFocus), qPrintable(widget->metaObject()->className()
                                                                             + QStringLiteral(" ") + widget->objectName()));
        }
        tabs.removeTab(0);
        // Takes the view out of the tab widget's ownership before `tabs` is destroyed, as in
        // tabMarksTheShownViewCurrent.
        m_view->setParent(nullptr);
    }
};

// Creates the QApplication that the widgets and the key filter need, then runs the private slots
// in order, with init and cleanup around each data row.
QTEST_MAIN(TestPanels)
#include "tst_panels.moc"
