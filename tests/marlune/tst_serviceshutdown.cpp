// Closing the maker's resident services, under a virtual X display with stand-in services.
#include "startup/serviceshutdown.h"
#include "startup/x11windows.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A closer whose rights and elevation a test decides, recording what it does.
class ScriptedCloser : public ServiceCloser
{
public:
    // The defaults describe a process that already holds the rights. A test sets admin to false to
    // reach the relaunch, and elevates to true as well to have that relaunch succeed.
    bool admin = true;
    bool elevates = false;
    int relaunches = 0;
    int ends = 0;
    // The waits asked for, in milliseconds and call order. pause() notes them and returns at once,
    // so a test can compare the exact list without spending the time.
    QList<int> pauses;

    bool IsRunAsAdmin() override { return admin; }
    bool relaunchElevated() override
    {
        // With the rights already held nothing is counted; without them each attempt counts,
        // including one that elevates then refuses.
        if (admin)
            return false;
        ++relaunches;
        return elevates;
    }

protected:
    void pause(int milliseconds) override { pauses << milliseconds; }
    // Ending for real would take the test program with it. Since this returns,
    // closeDorskelService() has to come back with a result after the call.
    void endProcess() override { ++ends; }
};

} // namespace

class TestServiceShutdown : public QObject
{
    Q_OBJECT

    QProcess m_xvfb;
    QTemporaryDir m_dir;
    QList<QProcess *> m_services;

    // Starts a stand-in service and waits until its window is up.
    QProcess *startService(const QString &title, const QString &announcedPid = QString())
    {
        auto *service = new QProcess(this);
        QStringList arguments{title, m_dir.filePath(title + QStringLiteral(".txt"))};
        if (!announcedPid.isEmpty())
            arguments << announcedPid;
        service->start(QStringLiteral(TEST_SERVICE), arguments);
        // Waiting for "ready" keeps the closer from searching before the window exists. On a
        // timeout or other output the result is null, so callers check it before going on.
        if (!service->waitForReadyRead(10000) || !service->readAll().startsWith("ready"))
            return nullptr;
        m_services << service;
        return service;
    }

    QByteArray record(const QString &title)
    {
        // A file that cannot be opened reads as empty, so a service that was sent no message gives
        // the same answer whether or not it made its file.
        QFile file(m_dir.filePath(title + QStringLiteral(".txt")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            QSKIP("needs Xvfb");
        QString display;
        // Starting at 500 plus the process id modulo 400 spreads concurrent runs over 500 to 899:
        // process 12345 starts at 500 + 345 = 845.
        for (int n = 500 + QCoreApplication::applicationPid() % 400;; ++n) {
            // Either a lock file or a socket marks the number as taken, so both must be absent.
            if (!QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)) && !QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n))) {
                display = QStringLiteral(":%1").arg(n);
                break;
            }
        }
        // Without -noreset the server would reset itself whenever its last client left, which
        // happens between tests.
        m_xvfb.start(QStringLiteral("Xvfb"), {display, QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                              QStringLiteral("-noreset")});
        QVERIFY(m_xvfb.waitForStarted());
        // A started process may not accept clients yet; its socket shows that it listens. mid(1)
        // drops the colon, so ":845" is looked for as X845.
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(QStringLiteral("/tmp/.X11-unix/X") + display.mid(1)); }, 10000));
        // Services inherit this environment when started, so they and the closer in this process
        // meet on the same display.
        qputenv("DISPLAY", display.toLatin1());
    }

    void cleanup()
    {
        // Runs after failed tests too. Each process is killed and waited for before its object is
        // deleted, so no old window is left for the next test to find.
        for (QProcess *service : std::as_const(m_services)) {
            service->kill();
            service->waitForFinished(3000);
            delete service;
        }
        m_services.clear();
        for (const char *title : {"Dorskel", "VantrelServices", "Dorskel Helper"})
            QFile::remove(m_dir.filePath(QLatin1StringView(title) + QStringLiteral(".txt")));
    }

    void cleanupTestCase()
    {
        m_xvfb.terminate();
        m_xvfb.waitForFinished(5000);
    }

    void neitherServiceRunning()
    {
        ScriptedCloser closer;
        // Without rights, a window that was found would lead to a relaunch. Zero relaunches show
        // that the search comes first and ends the call.
        closer.admin = false;
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!closer.closeDorskelService());
        QVERIFY(!closer.closeVantrelService());
        QCOMPARE(closer.relaunches, 0);
        QVERIFY(closer.pauses.isEmpty());
        // The list holds only waits made through pause(); the clock also catches time lost
        // elsewhere.
        QVERIFY(clock.elapsed() < 2000);
    }

    void vantrelServicesCloses()
    {
        QProcess *service = startService(QStringLiteral("VantrelServices"));
        QVERIFY(service);
        ScriptedCloser closer;
        QVERIFY(closer.closeVantrelService());
        QCOMPARE(closer.pauses, QList<int>{1000});
        QVERIFY(service->waitForFinished(5000));
        // An X client message of format 32 carries five values, all zero here. The record is read
        // after the service has ended, when it is complete.
        QCOMPARE(record(QStringLiteral("VantrelServices")), QByteArray("self-close format=32 data=0,0,0,0,0\n"));
    }

    void dorskelWithAdministratorRights()
    {
        QProcess *service = startService(QStringLiteral("Dorskel"));
        QVERIFY(service);
        ScriptedCloser closer;
        QVERIFY(closer.closeDorskelService());
        QCOMPARE(closer.relaunches, 0);
        QCOMPARE(closer.ends, 0);
        QCOMPARE(closer.pauses, QList<int>{500});
        QVERIFY(service->waitForFinished(5000));
        QVERIFY(record(QStringLiteral("Dorskel")).startsWith("self-close"));
    }

    void dorskelWithoutRightsNorElevation()
    {
        QProcess *service = startService(QStringLiteral("Dorskel"));
        QVERIFY(service);
        ScriptedCloser closer;
        closer.admin = false;
        QVERIFY(closer.closeDorskelService()); // our own rights reach the service
        // The one attempt was refused, yet the call went on in this process and reported success.
        QCOMPARE(closer.relaunches, 1);
        QCOMPARE(closer.ends, 0);
        QVERIFY(service->waitForFinished(5000));
    }

    void dorskelElevatedCopyTakesOver()
    {
        QVERIFY(startService(QStringLiteral("Dorskel")));
        ScriptedCloser closer;
        closer.admin = false;
        closer.elevates = true;
        QVERIFY(!closer.closeDorskelService());
        QCOMPARE(closer.ends, 1);
        // As endProcess() only counts here, the call could have run on to the message; the empty
        // record shows that it did not.
        QVERIFY(record(QStringLiteral("Dorskel")).isEmpty());
    }

    void titleMustMatchExactly()
    {
        QVERIFY(startService(QStringLiteral("Dorskel Helper")));
        ScriptedCloser closer;
        QVERIFY(!closer.closeDorskelService());
        QCOMPARE(x11windows::findWindow(QStringLiteral("Dorskel")), 0u);
        // Finding the longer title proves that the window was up, so the 0 above comes from the
        // comparison and not from a missing service.
        QVERIFY(x11windows::findWindow(QStringLiteral("Dorskel Helper")) != 0);
    }

    // A window whose announced process cannot be read is not sent the message.
    void unreadableProcessIsNotSentTheMessage()
    {
        // Linux process ids stay below 4194304, so no process can have this one.
        QProcess *service = startService(QStringLiteral("VantrelServices"), QStringLiteral("999999999"));
        QVERIFY(service);
        ScriptedCloser closer;
        QVERIFY(!closer.closeVantrelService());
        QVERIFY(closer.pauses.isEmpty());
        QVERIFY(!service->waitForFinished(500));
        QVERIFY(record(QStringLiteral("VantrelServices")).isEmpty());
    }

    void rootNeedsNoRelaunch()
    {
        if (::geteuid() != 0)
            QSKIP("runs as root only");
        ServiceCloser closer;
        QVERIFY(closer.IsRunAsAdmin());
        QVERIFY(!closer.relaunchElevated());
    }

    // The elevated copy is told by its real user id and its program, from files that an
    // unprivileged first copy can read too; pkexec's own setuid process does not count.
    void elevatedCopyIsRecognised_data()
    {
        QTest::addColumn<QStringList>("launch");
        QTest::addColumn<bool>("elevated");
        QTest::newRow("root") << QStringList{} << true;
        QTest::newRow("an unprivileged user") << QStringList{"--reuid=65534", "--regid=65534", "--clear-groups"} << false;
        QTest::newRow("root's effective id only, as pkexec") << QStringList{"--ruid=65534"} << false;
    }
    void elevatedCopyIsRecognised()
    {
        QFETCH(QStringList, launch);
        QFETCH(bool, elevated);
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        const QString sleep = QStandardPaths::findExecutable(QStringLiteral("sleep"));
        if (::geteuid() != 0 || setpriv.isEmpty() || sleep.isEmpty())
            QSKIP("needs root and setpriv");
        QProcess process;
        // setpriv changes the ids and then becomes sleep within the same process, so the pid stays
        // valid. Thirty seconds outlast the waits of 3 and 10 seconds below.
        process.start(setpriv, launch + QStringList{sleep, QStringLiteral("30")});
        QVERIFY(process.waitForStarted());
        const qint64 pid = process.processId();
        QVERIFY(QTest::qWaitFor([&] { // setpriv has become the program
            // Arguments in cmdline end with a zero byte. Matching it too means the whole first
            // argument is sleep's path, not just the start of a longer one.
            QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(pid));
            return commandLine.open(QIODevice::ReadOnly) && commandLine.readAll().startsWith(sleep.toLocal8Bit() + '\0');
        }, 3000));
        QCOMPARE(isElevatedCopy(pid, sleep), elevated);
        // In the root row this shows that the user id alone is not enough: the program must match
        // as well.
        QVERIFY(!isElevatedCopy(pid, QStringLiteral("/usr/bin/another")));

        // What an unprivileged first copy sees of the same process.
        QProcess probe;
        probe.start(setpriv, {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                              QStringLiteral(ELEVATION_PROBE), QString::number(pid), sleep});
        if (!probe.waitForFinished(10000) || probe.exitCode() != 0)
            QSKIP("the probe cannot run as an unprivileged user here");
        QCOMPARE(probe.readAllStandardOutput().trimmed(), elevated ? QByteArray("1") : QByteArray("0"));
        process.kill();
        process.waitForFinished(5000);
    }

    void withoutADisplayNothingIsFound()
    {
        // The server keeps running; only the way to it is removed. The value is kept for the tests
        // that share this environment.
        const QByteArray display = qgetenv("DISPLAY");
        qunsetenv("DISPLAY");
        ScriptedCloser closer;
        QVERIFY(!closer.closeDorskelService());
        QVERIFY(!closer.closeVantrelService());
        qputenv("DISPLAY", display);
    }
};

QTEST_GUILESS_MAIN(TestServiceShutdown)
#include "tst_serviceshutdown.moc"
