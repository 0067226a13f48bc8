// The main window object with the simulated touch library, the results view and the tab
// widget, as start-up puts them together (pauses are recorded, not slept).
#include "control/marlune.h"
#include "control/pacing.h"
#include "device/datathread.h"
#include "device/touchlibrary.h"
#include "evaluation/view/tabtext.h"
#include "logcapture.h"
#include "simulatedlibrary.h"
#include "panels/keypresscatcher.h"
#include "panels/maintabwidget.h"
#include "panels/steppicturetab.h"
#include "plots/plotpainter.h"
#include "panels/tabpanel.h"
#include "settings/settingsfile.h"
#include "startup/appcontext.h"
#include "startup/startupobjects.h"

#include <QApplication>
#include <QComboBox>
#include <QTabBar>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QLibrary>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

class TestMainWindow : public QObject
{
    Q_OBJECT

    SimulatedLibrary m_library;
    std::unique_ptr<LogCapture> m_station;
    AppContext *m_context = nullptr;
    QList<int> m_pauses;
    std::unique_ptr<keyPressCatcher> m_keys;


    // Start-up's objects, as the program builds them, with the tab widget shown.
    void startUp()
    {
        m_context = new AppContext;
        buildStartUpObjects(m_context);
        m_context->tabWidget->show();
    }

    // Start-up with the key filter on the application, as the program installs it; returns
    // the tab widget once it is active, so that keys reach it as they reach an operator's.
    MainTabWidget *startUpWithKeys(const QByteArray &frame)
    {
        m_library.describe(frame);
        startUp();
        m_keys = std::make_unique<keyPressCatcher>(nullptr, m_context);
        qApp->installEventFilter(m_keys.get());
        return QTest::qWaitForWindowActive(m_context->tabWidget) ? m_context->tabWidget : nullptr;
    }

    // Clicks a tab of the tab widget, as an operator does.
    static void clickTab(MainTabWidget *tabs, QWidget *page)
    {
        QTabBar *bar = tabs->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tabs->indexOf(page)).center());
    }

    // Chooses the step whose list entry ends so ("T1_X_ADC -- NG") in a picture tab's list.
    static bool chooseStep(StepPictureTab *tab, const QString &entryEnd)
    {
        auto *steps = tab->findChild<QComboBox *>(QStringLiteral("stepList"));
        for (int i = 1; i < steps->count(); ++i) {
            if (steps->itemText(i).endsWith(entryEnd)) {
                steps->setCurrentIndex(i);
                return true;
            }
        }
        return false;
    }

    // Whether the failing red lies in the column of a channel of the plot, near its axis.
    static bool redAtChannel(StepPictureTab *tab, int channel)
    {
        const QImage image = tab->findChild<QWidget *>(QStringLiteral("stepPicture"))->grab().toImage();
        const double x = plotpainter::channelX(tab->pictureArea(), channel, int(tab->shownPlot().channels.size()));
        const QRectF frame = plotpainter::plotFrame(tab->pictureArea());
        for (int dx = -2; dx <= 2; ++dx) {
            for (int y = int(frame.bottom()) - 20; y < int(frame.bottom()) + 2; ++y) {
                if (image.pixelColor(int(x) + dx, y) == plotpainter::kFailing)
                    return true;
            }
        }
        return false;
    }

    static bool anyRed(StepPictureTab *tab)
    {
        const QImage image = tab->findChild<QWidget *>(QStringLiteral("stepPicture"))->grab().toImage();
        const QRect frame = tab->shownPlot().channels.isEmpty() ? image.rect() : plotpainter::plotFrame(tab->pictureArea()).toRect();
        for (int y = frame.top(); y <= frame.bottom(); ++y) {
            for (int x = frame.left(); x <= frame.right(); ++x) {
                if (image.pixelColor(x, y) == plotpainter::kFailing)
                    return true;
            }
        }
        return false;
    }

    static bool ctl(const QString &verb)
    {
        QProcess process;
        process.start(QStringLiteral(KELVANE_CTL), {verb});
        return process.waitForFinished(5000) && process.exitCode() == 0;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_library.bind());
    }

    void init()
    {
        m_pauses.clear();
        setPauseFunction([this](int ms) { m_pauses << ms; });
        m_station = std::make_unique<LogCapture>();
    }

    void cleanup()
    {
        if (m_context && m_context->mainWindow) {
            m_context->mainWindow->OnMainExitClicked();
            QTest::qWait(0);
            delete m_context->mainWindow;
            delete m_context->settingsFile;
            delete m_context;
        }
        m_context = nullptr;
        m_keys.reset(); // leaves the application's filters with it
        m_station.reset();
        setPauseFunction({});
    }

    void constructionWithAFrame()
    {
        m_library.describe("[frame]\npvn=0x4322\n");
        startUp();
        for (const char *folder : {"log", "NGLog", "data", "pic"})
            QVERIFY(QDir(QLatin1StringView(folder)).exists());
        QVERIFY(m_context->devicePresent && m_context->bringUpDone);
        QVERIFY(m_context->dataThread && !m_context->dataThread->isRunning());
        QCOMPARE(m_context->registration.switches[4], 1);
        QCOMPARE(m_context->registration.owner, static_cast<void *>(m_context->mainWindow));
        QCOMPARE(m_context->mainWindow->objectName(), QStringLiteral("Marlune"));
        QVERIFY(!m_context->mainWindow->isVisible());
        QVERIFY(QFile::exists(QStringLiteral("Marlune.xml")));
        QCOMPARE(m_context->currentView.load(), 2);
    }

    void constructionWithoutAFrame()
    {
        m_library.describe("[link]\nframes=0\n");
        startUp();
        QVERIFY(!m_context->devicePresent && m_context->bringUpDone);
        QCOMPARE(m_context->XDataLen, 200);
        QCOMPARE(m_context->YDataLen, 100);
        QVERIFY(m_context->devices == nullptr);
        QVERIFY(!m_context->textPanel->startButton()->isEnabled());
    }

    void mainTestToggles()
    {
        m_library.describe("[frame]\npvn=0x4322\n");
        startUp();
        Marlune *window = m_context->mainWindow;
        window->OnMainAllTestClicked();
        QVERIFY(m_context->mainTestRunning);
        QVERIFY(m_context->dataThread->isRunning());
        window->OnMainAllTestClicked();
        QVERIFY(!m_context->mainTestRunning);
        QVERIFY(m_context->dataThread->isFinished());
    }

    // Start to verdict through the real worker and the simulated frame.
    void aWholeTestPasses()
    {
        m_library.describe("[frame]\npvn=0x4322\n");
        startUp();
        QSignalSpy verdicts(m_context->resultsView, &TabText::verdictReported);
        disconnect(m_context->resultsView, &TabText::btnDrawClicked, nullptr, nullptr);
        m_context->textPanel->btnAllTestClicked(true);
        QVERIFY(verdicts.wait(20000));
        QCOMPARE(verdicts.first().first().toBool(), true);
        QVERIFY(!m_context->mainTestRunning);
        QCOMPARE(m_context->resultsView->rowLabel(ResultRow::AGC)->text(), QStringLiteral("AGC -- PASS"));
        QFile summary(QStringLiteral("Marlune.txt"));
        QVERIFY(summary.open(QIODevice::ReadOnly));
        QVERIFY(summary.readAll().endsWith("\tPASS\r\n"));
        QVERIFY(m_context->exitAfterDraw);
    }

    // A verdict that could not be recorded: the window says so in place of a plain verdict
    // until the next test starts, and a pass starts no drawing test.
    void aVerdictOnNoRecord()
    {
        m_library.describe("[frame]\npvn=0x4322\n");
        startUp();
        TabText *view = m_context->resultsView;
        view->setRecordKeeper([](const TestResult &, const QDateTime &) {
            return RunRecording::notRecorded(QStringLiteral("results.db: the disk is full"));
        });
        QSignalSpy verdicts(view, &TabText::verdictReported);
        disconnect(view, &TabText::btnDrawClicked, nullptr, nullptr);
        QSignalSpy drawingTests(view, &TabText::btnDrawClicked);
        m_context->textPanel->btnAllTestClicked(true);
        QVERIFY(verdicts.wait(20000));
        QCOMPARE(verdicts.first().first().toBool(), true);
        const auto *notice = view->findChild<QLabel *>(QStringLiteral("recordNotice"));
        QVERIFY(notice && notice->isVisible());
        QCOMPARE(notice->text(), QStringLiteral("NOT RECORDED: results.db: the disk is full"));
        QCOMPARE(drawingTests.count(), 0);
        QVERIFY(!m_context->exitAfterDraw);
        QFile summary(QStringLiteral("Marlune.txt"));
        QVERIFY(summary.open(QIODevice::ReadOnly));
        QVERIFY(summary.readAll().endsWith("\t")); // the test's line, without a verdict

        // The operator tests again: the notice goes as the test starts.
        QVERIFY(!m_context->mainTestRunning);
        QCOMPARE(m_context->textPanel->startButton()->text(), QStringLiteral("Start (Enter)"));
        view->setRecordKeeper([](const TestResult &, const QDateTime &) { return RunRecording{}; });
        m_context->textPanel->btnAllTestClicked(true);
        QVERIFY(m_context->mainTestRunning);
        QVERIFY(!notice->isVisible());
        QVERIFY(QTest::qWaitFor([&] { return verdicts.count() == 2; }, 20000));
        QCOMPARE(drawingTests.count(), 1);
    }

    // A settings file that cannot be read whole holds limits nobody knows: no test starts, the
    // status line says why, and the file is never written over.
    void damagedSettingsStartNoTest()
    {
        const QByteArray damaged = "<?xml version=\"1.0\"?>\r\n<DATA>\r\n    <Histogram>\r\n        <MinADCValue>321</Min";
        QFile file(QStringLiteral("Marlune.xml"));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(damaged) == damaged.size());
        file.close();
        m_library.describe("[frame]\npvn=0x4322\n");
        startUp();
        m_context->textPanel->btnAllTestClicked(true);
        QVERIFY(!m_context->mainTestRunning);
        QVERIFY2(m_context->resultsView->statusLabel()->text().contains(QStringLiteral("Marlune.xml is damaged")),
                 qPrintable(m_context->resultsView->statusLabel()->text()));
        m_context->settingsFile->save(m_context->settings); // as the exit path does
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), damaged);
    }

    void removalWhileIdleEndsTheProgram()
    {
        m_library.describe("[frame]\npvn=0x4322\n");
        startUp();
        QPointer<MainTabWidget> tabs = m_context->tabWidget;
        QVERIFY(ctl(QStringLiteral("unplug")));
        QVERIFY(QTest::qWaitFor([&] { return m_context->devices == nullptr; }, 3000));
        QCOMPARE(m_context->resultsView->statusLabel()->text(), QStringLiteral("No Device ..."));
        QCOMPARE(m_context->textPanel->deviceKindLabel()->text(), QStringLiteral("Unknown:"));
        QVERIFY(!m_context->textPanel->startButton()->isEnabled());
        QVERIFY(QTest::qWaitFor([&] { return tabs.isNull(); }, 3000)); // the exit path ran
        QVERIFY(!m_context->tabWidget);
        QVERIFY(ctl(QStringLiteral("plug")));
    }

    void removalDuringATestStopsTheWorkerFirst()
    {
        m_library.describe("[link]\nchunk_latency_ms=2\n[frame]\npvn=0x4322\n");
        startUp();
        m_context->textPanel->btnAllTestClicked(true);
        QVERIFY(m_context->mainTestRunning);
        DataThread *worker = m_context->dataThread;
        QVERIFY(ctl(QStringLiteral("unplug")));
        QVERIFY(QTest::qWaitFor([&] { return !m_context->devicePresent; }, 3000));
        QVERIFY(worker->isFinished());
        QVERIFY(!m_context->mainTestRunning);
        QCOMPARE(m_context->textPanel->startButton()->text(), QStringLiteral("Start (Enter)"));
        QVERIFY(ctl(QStringLiteral("plug")));
    }

    void arrivalWhileAFrameIsPresentIsIgnored()
    {
        m_library.describe("[frame]\npvn=0x4322\n");
        startUp();
        m_pauses.clear();
        emit m_context->mainWindow->deviceDiscovered(QStringLiteral("x"), true);
        QVERIFY(!m_pauses.contains(2000));
    }

    void exitPathWithAnEmptyRequestList()
    {
        m_library.describe("[frame]\npvn=0x4322\n");
        startUp();
        clearRequestList(*m_context);
        m_context->settings.MinAGCValue = 12;
        QPointer<MainTabWidget> tabs = m_context->tabWidget;
        m_context->mainWindow->OnMainExitClicked();
        QVERIFY(!tabs->isVisible());
        QVERIFY(!m_context->mainWindow->isVisible());
        QTest::qWait(0);
        QVERIFY(tabs.isNull());
        QVERIFY(m_context->devices == nullptr && m_context->deviceCount == 0);
        QVERIFY(m_context->dataThread == nullptr);
        QCOMPARE(m_context->settingsFile->load().MinAGCValue, 12); // saved first
    }

    // An unsupported firmware's box, with the key filter installed as start-up installs it.
    // Return acts once: the second Return is the box's own OK and opens no second box. Esc, OK
    // and a pulled frame each close the box and end the program; nothing is deleted twice.
    void firmwareRefusalEndsCleanly_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Return again: the box's OK") << "Return";
        QTest::newRow("Esc") << "Escape";
        QTest::newRow("frame pulled while the box is open") << "unplug";
    }
    void firmwareRefusalEndsCleanly()
    {
        QFETCH(QString, how);
        QPointer<MainTabWidget> tabs = startUpWithKeys("[frame]\npvn=0x2100\n");
        QVERIFY(tabs);

        int mostBoxes = 0;
        const auto countBoxes = [&mostBoxes] {
            int open = 0;
            for (QWidget *w : QApplication::topLevelWidgets())
                open += qobject_cast<QMessageBox *>(w) && w->isVisible();
            mostBoxes = std::max(mostBoxes, open);
        };
        QTimer::singleShot(100, this, [&] {
            countBoxes();
            QWidget *box = QApplication::activeModalWidget();
            QVERIFY(box);
            if (how == QLatin1StringView("unplug"))
                QVERIFY(ctl(QStringLiteral("unplug")));
            else
                QTest::keyClick(box->windowHandle(), how == QLatin1StringView("Return") ? Qt::Key_Return : Qt::Key_Escape);
            countBoxes();
        });
        // Should a box stay open, this ends the test instead of leaving it waiting.
        QTimer rescue;
        connect(&rescue, &QTimer::timeout, this, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
                box->done(0);
        });
        rescue.start(8000);

        QTest::keyClick(tabs->windowHandle(), Qt::Key_Return); // returns once the box has closed
        QVERIFY(QTest::qWaitFor([&] { return tabs.isNull(); }, 5000)); // the exit path ran, once
        QCOMPARE(mostBoxes, 1);
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY(m_context->devices == nullptr && !m_context->tabWidget);
        if (how == QLatin1StringView("unplug"))
            QVERIFY(ctl(QStringLiteral("plug")));
    }

    // Esc while the worker reads: the worker stops before the request list is emptied.
    void escapeDuringATest()
    {
        QPointer<MainTabWidget> tabs = startUpWithKeys("[frame]\npvn=0x4322\n");
        QVERIFY(tabs);
        QTest::keyClick(tabs->windowHandle(), Qt::Key_Return);
        QVERIFY(m_context->mainTestRunning);
        QTest::qWait(50);
        QTest::keyClick(tabs->windowHandle(), Qt::Key_Escape);
        QVERIFY(!m_context->mainTestRunning);
        QVERIFY(m_context->dataThread == nullptr); // stopped, then deleted
        QVERIFY(m_context->requestList.isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return tabs.isNull(); }, 3000));
    }

    // The defective frame's test, watched on the plot tab from Enter to verdict: the step in
    // progress follows its frames; afterwards each failing step shows its dead or saturated
    // channel in red at its place, the limits band at the frame's limits and the board marks of
    // its board table; a passing step has no red; F1 captures the plot; the histograms' counts
    // outside the limits are the NG lines.
    void picturesOfTheDefectiveFramesTest()
    {
        QFile frame(QStringLiteral(KELVANE_FRAMES "/defective-4322.ini"));
        QVERIFY(frame.open(QIODevice::ReadOnly));
        QPointer<MainTabWidget> tabs = startUpWithKeys(frame.readAll());
        QVERIFY(tabs);
        auto *plot = tabs->findChild<StepPictureTab *>(QStringLiteral("plotTab"));
        auto *histogram = tabs->findChild<StepPictureTab *>(QStringLiteral("histogramTab"));
        QVERIFY(plot && histogram);
        QCOMPARE(tabs->tabText(tabs->indexOf(plot)), QStringLiteral("Plot"));
        QCOMPARE(tabs->tabText(tabs->indexOf(histogram)), QStringLiteral("Histogram"));
        // Ctrl+Tab goes from tab to tab, as does a click.
        QTest::keyClick(tabs->windowHandle(), Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(tabs->currentWidget(), plot);
        QTest::keyClick(tabs->windowHandle(), Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(tabs->currentWidget(), histogram);
        clickTab(tabs, plot);
        QCOMPARE(tabs->currentWidget(), plot);

        // Honest captions: before the test, while it runs, and after it.
        auto *stepList = plot->findChild<QComboBox *>(QStringLiteral("stepList"));
        QVERIFY(stepList);
        QCOMPARE(stepList->itemText(0), QStringLiteral("No test yet"));
        QCOMPARE(plot->shownPlot().title, QStringLiteral("Waiting for the first frame of a test"));
        QSignalSpy verdicts(m_context->resultsView, &TabText::verdictReported);
        QTest::keyClick(tabs->windowHandle(), Qt::Key_Return); // Enter on the plot tab starts the test
        QVERIFY(m_context->mainTestRunning);
        QTRY_VERIFY(plot->shownPlot().progress.endsWith(QStringLiteral(" of 20")));
        QCOMPARE(stepList->itemText(0), QStringLiteral("Step in progress"));
        QCOMPARE(plot->shownPlot().channels.size(), m_context->XDataLen);
        QVERIFY(verdicts.wait(20000));
        QCOMPARE(verdicts.first().first().toBool(), false);
        QCOMPARE(stepList->itemText(0), QStringLiteral("Last step of the test"));

        const TestSetup setup = m_context->resultsView->sequencer().setup();
        const ActiveThresholds &t = setup.limits.thresholds;
        struct Failing { QString entry; int channel; int channels; const std::array<quint8, kBoardsPerAxis> &boards; };
        for (const Failing &f : {Failing{QStringLiteral("T1_X_ADC -- NG"), 17, setup.frame.xChannels, setup.frame.xBoards},
                                 Failing{QStringLiteral("T0_Y_ADC -- NG"), 40, setup.frame.yChannels, setup.frame.yBoards}}) {
            QVERIFY2(chooseStep(plot, f.entry), qPrintable(f.entry));
            const StepPlot &shown = plot->shownPlot();
            QCOMPARE(shown.failingChannels(), QList<int>{f.channel});
            QVERIFY2(redAtChannel(plot, f.channel), qPrintable(f.entry));
            QVERIFY(!redAtChannel(plot, f.channel + 20));
            QList<int> boundaries;
            for (int board = 0, first = 0; board < kBoardsPerAxis && f.boards[size_t(board)] > 0 && first < f.channels; first += f.boards[size_t(board++)])
                boundaries << first;
            QList<int> marks;
            for (const StepPlot::BoardMark &mark : shown.boards)
                marks << mark.channel;
            QCOMPARE(marks, boundaries);
            QCOMPARE(shown.boards.last().label, QString::number(boundaries.size()));
        }
        // The band of the T1 X step: the inner channels' window, edged in the picture at its levels.
        QVERIFY(chooseStep(plot, QStringLiteral("T1_X_ADC -- NG")));
        const int inner = setup.frame.xChannels / 2 + 3;
        QCOMPARE(plot->shownPlot().channels.at(inner).minimum, std::optional<quint32>(t.uMinADCValue));
        QCOMPARE(plot->shownPlot().channels.at(inner).maximum, std::optional<quint32>(t.uMaxADCValue));
        const QImage image = plot->findChild<QWidget *>(QStringLiteral("stepPicture"))->grab().toImage();
        const int x = int(plotpainter::channelX(plot->pictureArea(), inner, setup.frame.xChannels));
        QCOMPARE(image.pixelColor(x, int(plotpainter::levelY(plot->pictureArea(), t.uMaxADCValue)) + 2), plotpainter::kBand);
        QCOMPARE(image.pixelColor(x, int(plotpainter::levelY(plot->pictureArea(), t.uMaxADCValue)) - 3), QColor(Qt::white));
        // A touch on the dead channel names it.
        QWidget *canvas = plot->findChild<QWidget *>(QStringLiteral("stepPicture"));
        QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(int(plotpainter::channelX(plot->pictureArea(), 17, setup.frame.xChannels)), canvas->height() / 2));
        QCOMPARE(plot->findChild<QLabel *>(QStringLiteral("channelDetails"))->text(),
                 QStringLiteral("Channel 18 (1-018 : 1-018)    level 0 (limits %1 - %2)    noise 0 (limit %3)    NG")
                     .arg(plot->shownPlot().channels.at(17).minimum.value_or(0)) // inner or edge window
                     .arg(t.uMaxADCValue)
                     .arg(t.uMaxUNTValue));
        QVERIFY(chooseStep(plot, QStringLiteral("T0_X_ADC -- PASS")));
        QVERIFY(!anyRed(plot));
        // Down chooses the next step, from the keyboard.
        QTest::keyClick(tabs->windowHandle(), Qt::Key_Down);
        QVERIFY(plot->findChild<QComboBox *>(QStringLiteral("stepList"))->currentText().endsWith(QStringLiteral("T0_Y_ADC -- NG")));
        QVERIFY(redAtChannel(plot, 40));

        // F1 on the plot tab: its picture.
        const QStringList before = QDir(QStringLiteral("pic")).entryList(QDir::Files);
        QTest::keyClick(tabs->windowHandle(), Qt::Key_F1);
        const QStringList after = QDir(QStringLiteral("pic")).entryList(QDir::Files);
        QCOMPARE(after.size(), before.size() + 1);
        QCOMPARE(QImage(QStringLiteral("pic/") + after.last()).size(), plot->size());

        // Over all steps, the histograms' counts outside the limits are the NG lines of each set.
        clickTab(tabs, histogram);
        QCOMPARE(tabs->currentWidget(), histogram);
        auto *steps = histogram->findChild<QComboBox *>(QStringLiteral("stepList"));
        QCOMPARE(steps->count(), 1 + m_context->resultsView->sequencer().result().steps.size());
        QMap<QString, int> outside, lines;
        for (int i = 1; i < steps->count(); ++i) {
            steps->setCurrentIndex(i);
            outside[histogram->shownPlot().title.left(4)] += StepHistograms::of(histogram->shownPlot()).outside();
        }
        for (const QString &line : m_context->resultsView->sequencer().result().ngLines)
            ++lines[line.left(4)];
        for (const char *set : {"T1_X", "T0_Y", "T1_Y"}) // dead, saturated, noisy
            QVERIFY2(outside.value(QLatin1StringView(set)) > 0, set);
        for (auto it = outside.begin(); it != outside.end(); ++it)
            QCOMPARE(it.value(), lines.value(it.key()));
        QCOMPARE(std::accumulate(outside.begin(), outside.end(), 0), int(m_context->resultsView->sequencer().result().ngLines.size()));
    }

    // Escape from a handler of the tab widget itself: the widget goes only after the handler.
    void closingTheTabWidgetRunsTheExitPath()
    {
        m_library.describe("[frame]\npvn=0x4322\n");
        startUp();
        QPointer<MainTabWidget> tabs = m_context->tabWidget;
        tabs->close();
        QVERIFY(!tabs.isNull());
        QTest::qWait(0);
        QVERIFY(tabs.isNull());
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
