// The main window object with the simulated touch library, the results view and the tab
// widget, as start-up puts them together (pauses are recorded, not slept).
#include "control/marlune.h"
#include "control/pacing.h"
#include "device/datathread.h"
#include "device/touchlibrary.h"
#include "evaluation/tabtext.h"
#include "logcapture.h"
#include "simulatedlibrary.h"
#include "panels/keypresscatcher.h"
#include "panels/maintabwidget.h"
#include "panels/tabpanel.h"
#include "settings/settingsfile.h"
#include "startup/appcontext.h"
#include "startup/startupobjects.h"

#include <QApplication>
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
