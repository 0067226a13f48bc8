// Marlune as an operator meets it: the real program in a station folder with the simulated
// frame, under a virtual X display, driven with real key presses (xdotool).
#include "station.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>


class TestMarluneEndToEnd : public QObject
{
    Q_OBJECT

    QProcess m_xvfb;
    QString m_display;

    // Runs xdotool on the virtual display.
    bool xdotool(const QStringList &arguments)
    {
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        tool.setProcessEnvironment(env);
        tool.start(QStringLiteral("xdotool"), arguments);
        return tool.waitForFinished(15000) && tool.exitCode() == 0;
    }

    // Waits for Marlune's full-screen window, then puts the pointer over it so that keys reach it.
    bool waitForWindow(QProcess &marlune)
    {
        const QString pid = QString::number(marlune.processId());
        if (!QTest::qWaitFor([&] { return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                   QStringLiteral("--pid"), pid}); },
                             40000)) {
            qWarning() << "no window; Marlune said:" << marlune.readAll();
            return false;
        }
        QTest::qWait(500);
        return xdotool({QStringLiteral("mousemove"), QStringLiteral("200"), QStringLiteral("200")});
    }

    bool key(const QString &name) { return xdotool({QStringLiteral("key"), name}); }

    // Starts a virtual X display of this size; its name, or empty when it does not start.
    static QString startXvfb(QProcess &xvfb, const QString &size)
    {
        QString display;
        for (int n = 90 + QCoreApplication::applicationPid() % 400;; ++n) {
            // A display in use, or one whose server was killed and left its socket: the wait
            // for the socket below would see the old one before the new server listens.
            if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)) || QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
                continue;
            display = QStringLiteral(":%1").arg(n);
            break;
        }
        xvfb.start(QStringLiteral("Xvfb"), {display, QStringLiteral("-screen"), QStringLiteral("0"), size + QStringLiteral("x24"),
                                            QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")});
        const QString socket = QStringLiteral("/tmp/.X11-unix/X") + display.mid(1);
        if (!xvfb.waitForStarted() || !QTest::qWaitFor([&] { return QFile::exists(socket); }, 10000))
            return {};
        return display;
    }

    static void stopXvfb(QProcess &xvfb)
    {
        xvfb.terminate();
        xvfb.waitForFinished(5000);
    }

    // The newest screenshot F1 has written in the station's pic folder, once there are `count`.
    static QImage screenshot(const Station &station, int count)
    {
        QDir pictures(station.path(QStringLiteral("pic")));
        if (!QTest::qWaitFor([&] { return pictures.entryList(QDir::Files).size() >= count; }, 10000))
            return {};
        QTest::qWait(300); // written whole
        return QImage(pictures.filePath(pictures.entryList(QDir::Files, QDir::Time).first()));
    }

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("needs Xvfb and xdotool");
        m_display = startXvfb(m_xvfb, QStringLiteral("1280x800"));
        QVERIFY(!m_display.isEmpty());
    }

    void cleanupTestCase()
    {
        stopXvfb(m_xvfb);
    }

    // Enter on a healthy frame: PASS, the drawing test, F3 closes it, and Marlune ends.
    void passLeadsToTheDrawingTestAndTheExit()
    {
        Station station;
        QProcess marlune;
        station.start(marlune, QStringLiteral("demo-4322.ini"), m_display);
        QVERIFY(waitForWindow(marlune));
        QVERIFY(key(QStringLiteral("Return")));
        QVERIFY(QTest::qWaitFor([&] { return station.read(QStringLiteral("drawing-test.txt")) == "started\n"; }, 30000));
        QVERIFY(station.read(QStringLiteral("Marlune.txt")).endsWith("\tPASS\r\n"));
        QCOMPARE(marlune.state(), QProcess::Running);
        QVERIFY(key(QStringLiteral("F3"))); // Draw again: a close request
        QVERIFY(marlune.waitForFinished(15000));
        QCOMPARE(marlune.exitStatus(), QProcess::NormalExit);
        QCOMPARE(marlune.exitCode(), 0);
        QCOMPARE(station.read(QStringLiteral("drawing-test.txt")), QByteArray("started\nclosed\n"));
    }

    // The same with the real drawing test: the operator draws, presses E, and both end.
    void passWithTheRealDrawingTest()
    {
        Station station;
        station.useRealDrawingTest();
        QProcess marlune;
        station.start(marlune, QStringLiteral("demo-4322.ini"), m_display);
        QVERIFY(waitForWindow(marlune));
        QVERIFY(key(QStringLiteral("Return")));
        QVERIFY(QTest::qWaitFor([&] { return station.read(QStringLiteral("Marlune.txt")).endsWith("\tPASS\r\n"); }, 30000));
        QVERIFY(QTest::qWaitFor([&] { return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                      QStringLiteral("--class"), QStringLiteral("VantrelTest")}); },
                                15000));
        QTest::qWait(500);
        // The drawing test has the focus: F3 pressed by habit reaches it, not Marlune, whose
        // Draw action would close it before anything was drawn.
        QVERIFY(key(QStringLiteral("F3")));
        QVERIFY(!marlune.waitForFinished(1500));
        QVERIFY(xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--class"), QStringLiteral("VantrelTest")}));
        QVERIFY(xdotool({"mousemove", "300", "300", "mousedown", "1", "mousemove", "400", "350", "mouseup", "1"}));
        QVERIFY(key(QStringLiteral("e")));
        QVERIFY(marlune.waitForFinished(15000));
        QCOMPARE(marlune.exitCode(), 0);
        QVERIFY(QFile::exists(station.path(QStringLiteral("config/Local AppWizard-Generated Applications/VantrelTest.conf"))));
    }

    // With no frame, Enter, F2 and F3 do nothing: no message about the firmware, no drawing
    // test, and Marlune stays; Esc ends it.
    void keysWithNoFrame()
    {
        Station empty;
        QProcess alone;
        empty.start(alone, QStringLiteral("none.ini"), m_display); // no such description: no frame
        QVERIFY(waitForWindow(alone));
        for (const char *name : {"Return", "F2", "F3", "Return"})
            QVERIFY(key(QLatin1StringView(name)));
        QVERIFY(!alone.waitForFinished(1500));
        const QString pid = QString::number(alone.processId());
        QProcess search; // only the tab widget: no message box beside it
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        search.setProcessEnvironment(env);
        search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), pid});
        QVERIFY(search.waitForFinished(5000));
        QCOMPARE(search.readAll().trimmed().split('\n').size(), 1);
        QVERIFY(empty.read(QStringLiteral("drawing-test.txt")).isEmpty());
        QVERIFY(key(QStringLiteral("Escape")));
        QVERIFY(alone.waitForFinished(10000));
        QCOMPARE(alone.exitCode(), 0);
    }

    void defectiveFrameIsNG()
    {
        Station station;
        QProcess marlune;
        station.start(marlune, QStringLiteral("defective-4322.ini"), m_display);
        QVERIFY(waitForWindow(marlune));
        QVERIFY(key(QStringLiteral("Return")));
        QVERIFY(QTest::qWaitFor([&] { return station.read(QStringLiteral("Marlune.txt")).endsWith("\tNG\r\n"); }, 30000));
        const QByteArray ng = station.read(station.only(QStringLiteral("NGLog")));
        QVERIFY(ng.contains("T1_X_ADC    X(1-018 : 1-018)        0\r\n\n"));
        QVERIFY(ng.contains("T0_Y_ADC    Y(1-041 : 2-010)     1020\r\n\n"));
        QVERIFY(ng.contains("T1_Y_UNT    Y(1-051 : 1-051)"));
        QVERIFY(station.read(QStringLiteral("drawing-test.txt")).isEmpty());
        QVERIFY(key(QStringLiteral("Escape")));
        QVERIFY(marlune.waitForFinished(10000));
        QCOMPARE(marlune.exitCode(), 0);
    }

    // On the station's 800 x 600 screen, the defective frame on a link slow enough to act during
    // its test: Ctrl+Tab to the plot tab, Enter starts the test there, Ctrl+Tab to the histogram
    // while the test runs; once it is NG, Down three times chooses its T1 X step and F1 takes
    // the tab, red among the bars. Back on the plot tab, the same: the red of the dead channel
    // 17 lies at its place on the channel axis. Then Esc.
    // MARLUNE_PICTURES names a folder to keep the two screenshots in (the README's pictures).
    void plotTabOnTheStationScreen()
    {
        QProcess xvfb;
        const QString display = startXvfb(xvfb, QStringLiteral("800x600"));
        QVERIFY(!display.isEmpty());
        const QString wide = m_display;
        m_display = display;
        const auto restore = qScopeGuard([&] { m_display = wide; stopXvfb(xvfb); });

        Station station;
        const QString slowFrame = station.path(QStringLiteral("slow-defective.ini"));
        QVERIFY(Station::writeFile(slowFrame, "[link]\nchunk_latency_ms=2\n" + station.read(QStringLiteral("frames/defective-4322.ini"))));
        QProcess marlune;
        marlune.setWorkingDirectory(station.path(QString()));
        QProcessEnvironment env = station.environment(QString(), m_display);
        env.insert(QStringLiteral("KELVANE_FRAME"), slowFrame);
        marlune.setProcessEnvironment(env);
        marlune.start(station.path(QStringLiteral("Marlune")), {});
        QVERIFY(waitForWindow(marlune));
        QVERIFY(key(QStringLiteral("ctrl+Tab")));
        QVERIFY(key(QStringLiteral("Return")));
        QVERIFY(QTest::qWaitFor([&] { return station.read(station.only(QStringLiteral("data"))).size() > 2000; }, 20000));
        QVERIFY(key(QStringLiteral("ctrl+Tab")));
        QVERIFY2(!station.read(QStringLiteral("Marlune.txt")).endsWith("\tNG\r\n"), "the test was over before the switch");
        QVERIFY(QTest::qWaitFor([&] { return station.read(QStringLiteral("Marlune.txt")).endsWith("\tNG\r\n"); }, 30000));

        const QColor red(220, 0, 0);
        for (int i = 0; i < 3; ++i)
            QVERIFY(key(QStringLiteral("Down")));
        QVERIFY(key(QStringLiteral("F1")));
        const QImage histogram = screenshot(station, 1);
        QVERIFY(!histogram.isNull());
        QVERIFY(histogram.width() > 700 && histogram.height() > 450); // the tab, nearly the whole screen
        bool histogramRed = false;
        for (int y = 0; y < histogram.height() && !histogramRed; ++y) {
            for (int x = 0; x < histogram.width() && !histogramRed; ++x)
                histogramRed = histogram.pixelColor(x, y) == red;
        }
        QVERIFY(histogramRed);

        // The plot tab of the same step, captured in a later second than the first (a
        // screenshot's name has the second it is taken in).
        const qint64 firstTaken = QFileInfo(station.path(station.only(QStringLiteral("pic")))).lastModified().toSecsSinceEpoch();
        QVERIFY(QTest::qWaitFor([&] { return QDateTime::currentSecsSinceEpoch() > firstTaken; }, 3000));
        QVERIFY(key(QStringLiteral("ctrl+shift+Tab")));
        for (int i = 0; i < 3; ++i)
            QVERIFY(key(QStringLiteral("Down")));
        QVERIFY(key(QStringLiteral("F1")));
        const QImage plot = screenshot(station, 2);
        QVERIFY(!plot.isNull());
        QVERIFY(plot != histogram);

        // The channel axis is the black row with the most black; the red marks stand on it,
        // between the plot's black frame at the left and the right.
        const auto black = [](const QColor &c) { return c.red() < 40 && c.green() < 40 && c.blue() < 40; };
        int axis = -1, most = 0;
        for (int y = plot.height() / 2; y < plot.height(); ++y) {
            int count = 0;
            for (int x = 0; x < plot.width(); ++x)
                count += black(plot.pixelColor(x, y)) ? 1 : 0;
            if (count > most) {
                most = count;
                axis = y;
            }
        }
        const int row = axis - 6;
        int frameLeft = -1, frameRight = -1, redLeft = -1, redRight = -1;
        for (int x = 0; x < plot.width(); ++x) {
            const QColor c = plot.pixelColor(x, row);
            if (c == red) {
                redLeft = redLeft < 0 ? x : redLeft;
                redRight = x;
            } else if (black(c)) {
                frameLeft = frameLeft < 0 ? x : frameLeft;
                frameRight = x;
            }
        }
        QVERIFY2(redLeft > 0, "no red at the channel axis");
        const QJsonObject report = QJsonDocument::fromJson(station.read(station.only(QStringLiteral("report")))).object();
        const int xChannels = report.value(QStringLiteral("frame")).toObject().value(QStringLiteral("xChannels")).toInt();
        QVERIFY(xChannels > 17);
        const double where = ((redLeft + redRight) / 2.0 - frameLeft) / double(frameRight - frameLeft);
        QVERIFY2(std::abs(where - 17.5 / xChannels) < 1.5 / xChannels,
                 qPrintable(QStringLiteral("red at %1 of the axis (%2..%3 in %4..%5)").arg(where).arg(redLeft).arg(redRight).arg(frameLeft).arg(frameRight)));

        if (const QString keep = qEnvironmentVariable("MARLUNE_PICTURES"); !keep.isEmpty()) {
            QVERIFY(plot.save(keep + QStringLiteral("/plot-tab.png")));
            QVERIFY(histogram.save(keep + QStringLiteral("/histogram-tab.png")));
        }

        QVERIFY(key(QStringLiteral("Escape")));
        QVERIFY(marlune.waitForFinished(10000));
        QCOMPARE(marlune.exitCode(), 0);
    }

    // A pulled cable during the test: Marlune ends about a second later, its files intact.
    void unplugDuringATest()
    {
        Station station;
        QFile frame(station.path(QStringLiteral("slow.ini")));
        QVERIFY(frame.open(QIODevice::WriteOnly));
        frame.write("[link]\nchunk_latency_ms=3\n[frame]\npvn=0x4322\n");
        frame.close();
        QProcess marlune;
        marlune.setWorkingDirectory(station.path(QString()));
        QProcessEnvironment env = station.environment(QString(), m_display);
        env.insert(QStringLiteral("KELVANE_FRAME"), station.path(QStringLiteral("slow.ini")));
        marlune.setProcessEnvironment(env);
        marlune.start(station.path(QStringLiteral("Marlune")), {});
        QVERIFY(waitForWindow(marlune));
        QVERIFY(key(QStringLiteral("Return")));
        QVERIFY(QTest::qWaitFor([&] { return station.read(station.only(QStringLiteral("data"))).size() > 2000; }, 20000));

        QVERIFY(station.unplug(env));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(marlune.waitForFinished(10000));
        QVERIFY(clock.elapsed() >= 900);
        QCOMPARE(marlune.exitCode(), 0);
        // Every record ends with its line end: nothing was cut off.
        QVERIFY(station.read(station.only(QStringLiteral("log"))).endsWith("\r\n\n"));
        QVERIFY(station.read(station.only(QStringLiteral("data"))).endsWith(" \r\n\n"));
        QVERIFY(station.read(QStringLiteral("Marlune.txt")).endsWith("\t")); // no verdict
        // The report says how the test ended; the judge finds the recording cut short.
        const QJsonObject report = QJsonDocument::fromJson(station.read(station.only(QStringLiteral("report")))).object();
        QCOMPARE(report.value(QStringLiteral("ending")).toString(), QStringLiteral("frame removed"));
        QVERIFY(report.value(QStringLiteral("verdict")).isNull());
        QByteArray err;
        QCOMPARE(station.judge({station.path(station.only(QStringLiteral("data")))}, nullptr, &err), 2);
        QVERIFY2(err.contains("cut short: the frames end in step "), err.constData());
    }

    // A pulled cable on a fast link, at several moments of a run: Marlune ends about a second
    // later, not after a pile of restart pauses.
    void unplugOnAFastLink_data()
    {
        QTest::addColumn<int>("afterStartMs"); // -1: idle, never started; -2: after the verdict; -3: at start-up
        QTest::newRow("during start-up") << -3;
        QTest::newRow("idle") << -1;
        QTest::newRow("early in the test") << 200;
        QTest::newRow("later in the test") << 1500;
        QTest::newRow("after the verdict") << -2;
    }
    void unplugOnAFastLink()
    {
        QFETCH(int, afterStartMs);
        Station station;
        QProcess marlune;
        station.start(marlune, QStringLiteral("defective-4322.ini"), m_display); // chunk_latency_ms=0
        if (afterStartMs == -3) // while the frame is brought up, before the window shows
            QVERIFY(QTest::qWaitFor([&] { return QFile::exists(station.path(QStringLiteral("ctl.sock"))); }, 10000));
        else
            QVERIFY(waitForWindow(marlune));
        if (afterStartMs >= 0 || afterStartMs == -2) {
            QVERIFY(key(QStringLiteral("Return")));
            if (afterStartMs == -2)
                QVERIFY(QTest::qWaitFor([&] { return station.read(QStringLiteral("Marlune.txt")).endsWith("\tNG\r\n"); }, 30000));
            else
                QTest::qWait(afterStartMs);
        }
        QVERIFY(station.unplug(station.environment(QStringLiteral("defective-4322.ini"), m_display)));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(marlune.waitForFinished(15000));
        qInfo() << "ended" << clock.elapsed() << "ms after the unplug";
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(marlune.exitStatus(), QProcess::NormalExit);
        QCOMPARE(marlune.exitCode(), 0);
        QVERIFY(station.read(station.only(QStringLiteral("log"))).endsWith("\r\n\n"));
    }

    // Unsupported firmware: Enter shows the refusal box; a second Return (its OK) or Esc closes
    // it, and Marlune ends normally, its log complete.
    void firmwareRefusalClosedByKeys_data()
    {
        QTest::addColumn<QString>("closeKey");
        QTest::newRow("Return") << "Return";
        QTest::newRow("Esc") << "Escape";
    }
    void firmwareRefusalClosedByKeys()
    {
        QFETCH(QString, closeKey);
        Station station;
        QProcess marlune;
        station.start(marlune, QStringLiteral("firmware-2100.ini"), m_display);
        QVERIFY(waitForWindow(marlune));
        QVERIFY(key(QStringLiteral("Return")));
        const QString pid = QString::number(marlune.processId());
        QVERIFY(QTest::qWaitFor([&] { // the box beside the tab widget
            QProcess search;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("DISPLAY"), m_display);
            search.setProcessEnvironment(env);
            search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                     QStringLiteral("--pid"), pid});
            return search.waitForFinished(5000) && search.readAll().trimmed().split('\n').size() >= 2;
        }, 10000));
        QTest::qWait(300);
        QVERIFY(key(closeKey));
        QVERIFY(marlune.waitForFinished(10000));
        QCOMPARE(marlune.exitStatus(), QProcess::NormalExit);
        QCOMPARE(marlune.exitCode(), 0);
        QVERIFY(station.read(station.only(QStringLiteral("log"))).endsWith("\r\n\n"));
    }

    // Space and Tab are no keys of the panel: pressed 0.8 s into a test (while Start is still
    // disabled), during the pauses between steps, and after the NG, they neither stop the test
    // nor end Marlune; Esc during a pause between steps ends it cleanly.
    void strayKeysDoNothing()
    {
        Station station;
        QProcess marlune;
        station.start(marlune, QStringLiteral("defective-4322.ini"), m_display);
        QVERIFY(waitForWindow(marlune));
        QVERIFY(key(QStringLiteral("Return")));
        QTest::qWait(800);
        for (int i = 0; i < 6; ++i) {
            QVERIFY(key(QStringLiteral("space")));
            QVERIFY(key(QStringLiteral("Tab")));
            QTest::qWait(250);
        }
        QVERIFY(QTest::qWaitFor([&] { return station.read(QStringLiteral("Marlune.txt")).endsWith("\tNG\r\n"); }, 30000));
        QVERIFY(key(QStringLiteral("space")));
        QVERIFY(key(QStringLiteral("Tab")));
        QVERIFY(key(QStringLiteral("space")));
        QVERIFY(!marlune.waitForFinished(1500));
        QVERIFY(key(QStringLiteral("Escape")));
        QVERIFY(marlune.waitForFinished(10000));
        QCOMPARE(marlune.exitCode(), 0);

        // Esc within the pause that follows the eleventh step of plan 1 (about 1.9 s in).
        Station again;
        QProcess second;
        again.start(second, QStringLiteral("defective-4322.ini"), m_display);
        QVERIFY(waitForWindow(second));
        QVERIFY(key(QStringLiteral("Return")));
        QVERIFY(QTest::qWaitFor([&] { return again.read(again.only(QStringLiteral("log"))).contains("T1_Y_ADC_REVERSE") ||
                                             again.read(again.only(QStringLiteral("data"))).contains("T2_Y_ADC"); }, 30000));
        QVERIFY(key(QStringLiteral("Escape")));
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitCode(), 0);
        const QJsonObject report = QJsonDocument::fromJson(again.read(again.only(QStringLiteral("report")))).object();
        QVERIFY2(report.value(QStringLiteral("ending")).toString() == QStringLiteral("stopped")
                     || report.value(QStringLiteral("ending")).toString() == QStringLiteral("finished"),
                 again.read(again.only(QStringLiteral("report"))).left(200).constData());
        // Whatever the moment, the summary line holds no half verdict and the run is stored once.
        const QByteArray summary = again.read(QStringLiteral("Marlune.txt"));
        QVERIFY2(!summary.contains("\t\t"), summary.constData());
    }

    // A PASS that nothing could record (results.db is no database, and a file stands where the
    // reports go): Enter runs the test, no drawing test follows, the summary line gets no
    // verdict, and Marlune says NOT RECORDED; unattended, the same exits 4 without a plain PASS.
    void aPassOnNoRecord()
    {
        Station station;
        QVERIFY(Station::writeFile(station.path(QStringLiteral("results.db")), QByteArray(8192, 'x')));
        QVERIFY(Station::writeFile(station.path(QStringLiteral("report")), "not a folder"));
        QProcess marlune;
        station.start(marlune, QStringLiteral("demo-4322.ini"), m_display);
        QVERIFY(waitForWindow(marlune));
        QVERIFY(key(QStringLiteral("Return")));
        QByteArray said;
        QVERIFY(QTest::qWaitFor([&] { said += marlune.readAll(); return said.contains("NOT RECORDED: "); }, 30000));
        QTest::qWait(1000);
        QVERIFY(station.read(QStringLiteral("drawing-test.txt")).isEmpty());
        QVERIFY(station.read(QStringLiteral("Marlune.txt")).endsWith("\t"));
        QCOMPARE(marlune.state(), QProcess::Running);
        QVERIFY(key(QStringLiteral("Escape")));
        QVERIFY(marlune.waitForFinished(10000));

        QByteArray output;
        QCOMPARE(station.runUnattended(QStringLiteral("demo-4322.ini"), &output), 4);
        QVERIFY2(output.contains("Marlune: NOT RECORDED: ") && !output.contains("Marlune: PASS"), output.constData());
    }

    // A settings file cut short (a disk that filled as it was written) holds limits nobody
    // knows: Enter starts no test, and neither the exit nor an unattended run writes over it.
    void damagedSettingsStartNoTest()
    {
        Station station;
        const QByteArray damaged = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<DATA>\r\n    <Histogram>\r\n        <MinADCValue>321</Min";
        QVERIFY(Station::writeFile(station.path(QStringLiteral("Marlune.xml")), damaged));
        QProcess marlune;
        station.start(marlune, QStringLiteral("demo-4322.ini"), m_display);
        QVERIFY(waitForWindow(marlune));
        QVERIFY(key(QStringLiteral("Return")));
        QTest::qWait(3000); // a test would have ended its first steps by now
        QVERIFY(QDir(station.path(QStringLiteral("report"))).entryList(QDir::Files).isEmpty());
        QVERIFY(!station.read(QStringLiteral("Marlune.txt")).contains("PASS"));
        QVERIFY(key(QStringLiteral("Escape")));
        QVERIFY(marlune.waitForFinished(10000));
        QCOMPARE(station.read(QStringLiteral("Marlune.xml")), damaged);

        QByteArray output;
        QCOMPARE(station.runUnattended(QStringLiteral("demo-4322.ini"), &output), 2);
        QVERIFY2(output.contains("Marlune.xml is damaged"), output.constData());
        QCOMPARE(station.read(QStringLiteral("Marlune.xml")), damaged);
    }

    void escapeExitsAtOnce()
    {
        Station station;
        QProcess marlune;
        station.start(marlune, QStringLiteral("demo-4322.ini"), m_display);
        QVERIFY(waitForWindow(marlune));
        QVERIFY(key(QStringLiteral("Escape")));
        QVERIFY(marlune.waitForFinished(10000));
        QCOMPARE(marlune.exitCode(), 0);
        QVERIFY(QFile::exists(station.path(QStringLiteral("Marlune.xml"))));
    }

    void secondInstanceEndsQuietly()
    {
        Station station;
        QProcess first;
        station.start(first, QStringLiteral("demo-4322.ini"), m_display);
        QVERIFY(waitForWindow(first));
        QVERIFY(QFile::exists(station.path(QStringLiteral(".Marlune.lock")))); // in the station folder
        // An elevated copy has another runtime folder than the user's: it still finds the lock.
        QTemporaryDir otherRuntime;
        QFile::setPermissions(otherRuntime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcess second;
        QProcessEnvironment env = station.environment(QStringLiteral("demo-4322.ini"), m_display);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), otherRuntime.path());
        second.setWorkingDirectory(station.path(QString()));
        second.setProcessEnvironment(env);
        second.setProcessChannelMode(QProcess::MergedChannels);
        second.start(station.path(QStringLiteral("Marlune")), {});
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(second.readAll().isEmpty());
        QCOMPARE(first.state(), QProcess::Running);
        QVERIFY(key(QStringLiteral("Escape")));
        QVERIFY(first.waitForFinished(10000));
    }

    void unattendedExitCodes_data()
    {
        QTest::addColumn<QString>("frame");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("verdict");
        QTest::newRow("pass") << "demo-4322.ini" << 0 << "Marlune: PASS";
        QTest::newRow("NG") << "defective-4322.ini" << 1 << "Marlune: NG, 4 failing channel(s):";
        QTest::newRow("refused firmware") << "firmware-2100.ini" << 2 << "Marlune: Does not support this version of firmware.";
        QTest::newRow("no frame") << "none.ini" << 2 << "Marlune: no frame connected";
    }
    void unattendedExitCodes()
    {
        QFETCH(QString, frame);
        QFETCH(int, code);
        QFETCH(QString, verdict);
        Station station;
        QProcess marlune;
        station.start(marlune, frame, QString(), {QStringLiteral("--unattended"), QStringLiteral("-platform"), QStringLiteral("offscreen")});
        QVERIFY(marlune.waitForFinished(60000));
        QCOMPARE(marlune.exitCode(), code);
        QVERIFY2(QString::fromLocal8Bit(marlune.readAll()).contains(verdict), qPrintable(verdict));
    }
};

QTEST_GUILESS_MAIN(TestMarluneEndToEnd)
#include "tst_marlune_e2e.moc"
