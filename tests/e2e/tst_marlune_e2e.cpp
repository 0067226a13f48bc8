// Marlune as an operator meets it: the real program in a station folder with the simulated
// frame, under a virtual X display, driven with real key presses (xdotool).
#include "station.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFile>
#include <QProcess>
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

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("needs Xvfb and xdotool");
        for (int n = 90 + QCoreApplication::applicationPid() % 400;; ++n) {
            if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
                continue;
            m_display = QStringLiteral(":%1").arg(n);
            break;
        }
        m_xvfb.start(QStringLiteral("Xvfb"), {m_display, QStringLiteral("-screen"), QStringLiteral("0"),
                                              QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                                              QStringLiteral("tcp"), QStringLiteral("-noreset")});
        QVERIFY(m_xvfb.waitForStarted());
        const QString socket = QStringLiteral("/tmp/.X11-unix/X") + m_display.mid(1);
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(socket); }, 10000));
    }

    void cleanupTestCase()
    {
        m_xvfb.terminate();
        m_xvfb.waitForFinished(5000);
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
        QVERIFY(xdotool({"mousemove", "300", "300", "mousedown", "1", "mousemove", "400", "350", "mouseup", "1"}));
        QVERIFY(key(QStringLiteral("e")));
        QVERIFY(marlune.waitForFinished(15000));
        QCOMPARE(marlune.exitCode(), 0);
        QVERIFY(QFile::exists(station.path(QStringLiteral("config/Local AppWizard-Generated Applications/VantrelTest.conf"))));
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
