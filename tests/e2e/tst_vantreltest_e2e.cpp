// VantrelTest as an operator meets it: the real program on a virtual X display, drawn on with
// real mouse moves (xdotool), checked on a screenshot of the display.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program; posix_spawnp gets it so that Xvfb inherits this
// process's environment.
extern char **environ;

namespace {

const QString kProgram = QStringLiteral(STATION_DIR "/VantrelTest/VantrelTest");
// The tests count the files in this folder and delete it with all its contents, so nothing worth
// keeping may be stored here.
const QString kEvidence = QStringLiteral(STATION_DIR "/VantrelTest/evidence");

// The virtual display, started before the application connects to it.
struct VirtualDisplay
{
    pid_t pid = -1;
    QByteArray name;

    // Returns false when the spawn fails or no socket turns up in time. In the second case pid is
    // already set, so the destructor still ends the server.
    bool start()
    {
        // Starting from the process id lets parallel runs begin their search at different numbers:
        // pid 1234 gives 700 + 34 = 734. A number counts as free only when both its lock file and
        // its socket are absent.
        for (int n = 700 + ::getpid() % 200; n < 1000; ++n) {
            if (!QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)) && !QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n))) {
                name = ":" + QByteArray::number(n);
                break;
            }
        }
        QByteArray program = "Xvfb";
        QByteArray screen = "1024x768x24";
        char *argv[] = {program.data(), name.data(), const_cast<char *>("-screen"), const_cast<char *>("0"),
                        screen.data(), const_cast<char *>("-nolisten"), const_cast<char *>("tcp"),
                        const_cast<char *>("-noreset"), nullptr};
        if (posix_spawnp(&pid, "Xvfb", nullptr, nullptr, argv, environ) != 0)
            return false;
        // mid(1) drops the colon, so ":734" leads to /tmp/.X11-unix/X734. The socket's appearance
        // is the sign that the server can be reached.
        const QString socket = QStringLiteral("/tmp/.X11-unix/X") + QString::fromLatin1(name.mid(1));
        // Up to 100 waits of 100 ms, ten seconds in all. No QApplication exists yet at this point,
        // so this is a plain sleep.
        for (int i = 0; i < 100 && !QFile::exists(socket); ++i)
            ::usleep(100000);
        return QFile::exists(socket);
    }

    // The guard matters: kill() with the initial -1 would signal every process this user may
    // signal. waitpid then blocks until the server has ended and leaves no zombie behind.
    ~VirtualDisplay()
    {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

} // namespace

class TestVantrelTestEndToEnd : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;

    // Points the program at a private configuration and runtime directory, while DISPLAY comes
    // through from main(). The platform variable that main() sets for this process is taken out
    // again, so the program picks its platform itself.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.path());
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        return env;
    }

    // Has to agree with XDG_CONFIG_HOME in environment(): QSettings adds the organisation folder
    // and the application's file name below that directory.
    QString settingsFile() const
    {
        return m_home.filePath(QStringLiteral("config/Local AppWizard-Generated Applications/VantrelTest.conf"));
    }

    // A tool that fails to start, takes over ten seconds or exits with another code than 0 gives
    // false. The start-up waits call it repeatedly and rely on a window search that finds nothing
    // being such a failure.
    bool xdotool(const QStringList &arguments)
    {
        QProcess tool;
        tool.start(QStringLiteral("xdotool"), arguments);
        return tool.waitForFinished(10000) && tool.exitCode() == 0;
    }

    // Removes stored settings first, so the program starts with its defaults and a settings file
    // found later was written by this run. A test that prepares its own settings can't use this
    // helper.
    void startDrawingTest(QProcess &program)
    {
        QFile::remove(settingsFile());
        program.setProcessEnvironment(environment());
        program.start(kProgram, {});
        QVERIFY(program.waitForStarted());
        QVERIFY(QTest::qWaitFor([&] { return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                      QStringLiteral("--pid"), QString::number(program.processId())}); },
                                15000));
        QTest::qWait(500);
    }

    void drawStroke()
    {
        // One xdotool call keeps the button down through all the moves. The stroke runs along y =
        // 300 from x = 100 to 400, and the tests sample it at x = 250.
        QVERIFY(xdotool({"mousemove", "100", "300", "mousedown", "1", "mousemove", "200", "300", "mousemove", "300",
                         "300", "mousemove", "400", "300", "mouseup", "1"}));
        QTest::qWait(500);
    }

private slots:
    // The home directory also serves as XDG_RUNTIME_DIR, which has to be accessible to its owner
    // alone, hence the permissions.
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        QDir(m_home.path()).mkpath(QStringLiteral("config"));
        QFile::setPermissions(m_home.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The drawing test runs from the build's station folder: its evidence goes after each test.
    void cleanup() { QDir(kEvidence).removeRecursively(); }

    void drawThenExitWritesTheSettings()
    {
        // Pictures left by an interrupted run would break the count of exactly one below.
        QDir(kEvidence).removeRecursively();
        QProcess program;
        startDrawingTest(program);
        drawStroke();
        // Window 0 is the whole display, so pixel positions here are the same coordinates that
        // xdotool moved the mouse to.
        const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        QCOMPARE(QColor(screen.pixel(250, 300)), QColor(255, 0, 0)); // the mouse colour, red
        // 262 lies between the grid lines at 250 and 275, and 320 between 300 and 325, so this
        // point is bare background. Five pixels lower, 325 = 13 x 25 is on a line.
        QCOMPARE(QColor(screen.pixel(262, 320)), QColor(255, 255, 255));
        QCOMPARE(QColor(screen.pixel(262, 325)), QColor(200, 200, 200)); // the grid, step 25

        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("e")}));
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitCode(), 0);
        // Read only after the program has ended. As no settings file existed at the start, 3 and 1
        // are the program's own defaults.
        QSettings stored(settingsFile(), QSettings::IniFormat);
        QCOMPARE(stored.value(QStringLiteral("Setup/PenWidth")).toInt(), 3);
        QCOMPARE(stored.value(QStringLiteral("Setup/ShowTouch")).toInt(), 1);
        // The evidence: the canvas with the stroke, and its figures.
        const QStringList pictures = QDir(kEvidence).entryList({QStringLiteral("VantrelTest-*.png")});
        QCOMPARE(pictures.size(), 1);
        QCOMPARE(QColor(QImage(kEvidence + QLatin1Char('/') + pictures[0]).pixel(250, 300)), QColor(255, 0, 0));
        QCOMPARE(QDir(kEvidence).entryList({QStringLiteral("VantrelTest-*.json")}).size(), 1);
        QDir(kEvidence).removeRecursively();
    }

    // Enter, Space and Tab, typed at the window as an operator would, leave the drawing.
    void enterSpaceAndTabKeepTheDrawing()
    {
        QProcess program;
        startDrawingTest(program);
        drawStroke();
        // The second Return and space come after Tab, so a key that acts only once Tab has moved
        // the focus would show up too.
        for (const char *name : {"Return", "space", "Tab", "Return", "space", "KP_Enter"})
            QVERIFY(xdotool({QStringLiteral("key"), QLatin1StringView(name)}));
        QTest::qWait(500);
        const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        QCOMPARE(QColor(screen.pixel(250, 300)), QColor(255, 0, 0)); // the stroke is still there
        QCOMPARE(program.state(), QProcess::Running);
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("e")}));
        QVERIFY(program.waitForFinished(10000));
    }

    // Marlune's close request while the setup dialog is open: the dialog is cancelled, the
    // settings are written and the program ends.
    void closeRequestWithTheSetupDialogOpen()
    {
        QProcess program;
        startDrawingTest(program);
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("s")}));
        QVERIFY(QTest::qWaitFor([&] {
            QProcess search;
            search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                     QStringLiteral("--pid"), QString::number(program.processId())});
            // xdotool prints one window id per line. Splitting empty output still yields one
            // element, so only two real ids reach 2.
            return search.waitForFinished(5000) && search.readAll().trimmed().split('\n').size() >= 2;
        }, 10000)); // the canvas and the dialog
        QElapsedTimer clock;
        clock.start();
        program.terminate();
        QVERIFY(program.waitForFinished(10000));
        qInfo() << "ended" << clock.elapsed() << "ms after the close request";
        // The wait above allows ten seconds, so an end that takes between three and ten is
        // reported with its measured time.
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
        // A process killed by an unhandled SIGTERM would count as CrashExit, so this shows that
        // the program handles the signal and ends by itself.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QVERIFY(QFile::exists(settingsFile()));
    }

    // TUIO 1.1 from a real OSC client: the drawing test in mode 3 draws the contacts' traces.
    void tuioGestureShowsOnTheCanvas()
    {
        QVERIFY2(QDir(QStringLiteral(NODE_MODULES "/osc")).exists(), "npm install of the osc package failed");
        {
            // The inner block destroys the QSettings object, which writes the file before the
            // program starts and reads it. The grid is off so that its lines can't pass for a
            // trace.
            QSettings stored(settingsFile(), QSettings::IniFormat);
            stored.setValue(QStringLiteral("Setup/InputSelect"), 3);
            stored.setValue(QStringLiteral("Setup/ShowGrid"), 0);
        }
        QProcess program;
        program.setProcessEnvironment(environment());
        program.start(kProgram, {});
        QVERIFY(QTest::qWaitFor([&] { return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                      QStringLiteral("--pid"), QString::number(program.processId())}); },
                                15000));
        QTest::qWait(500);
        QProcess node;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("NODE_PATH"), QStringLiteral(NODE_MODULES));
        node.setProcessEnvironment(env);
        node.start(QStringLiteral("node"), {QStringLiteral(SENDER_SCRIPT), QStringLiteral("T"), QStringLiteral("3000")});
        QVERIFY(node.waitForFinished(20000));
        QCOMPARE(node.exitCode(), 0);
        QTest::qWait(500);
        // Contact 11 covers x from 512 to 819 at y = 384, with its middle near 665. Contact 10
        // covers 102 to 205 at y = 76.8, so (150, 77) is on its trace.
        const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        // Contact 11 moved from (0.5, 0.5) to (0.8, 0.5) of 1024 x 768; contact 10 from (0.1, 0.1) to (0.2, 0.1).
        QVERIFY(QColor(screen.pixel(665, 384)) != QColor(Qt::white));
        QVERIFY(QColor(screen.pixel(150, 77)) != QColor(Qt::white));
        // A point far below both traces has to stay white, or a filled canvas would pass the two
        // checks above.
        QCOMPARE(QColor(screen.pixel(665, 600)), QColor(Qt::white));
        program.terminate();
        QVERIFY(program.waitForFinished(10000));
    }

    void closeRequestWritesTheSettings()
    {
        QProcess program;
        startDrawingTest(program);
        program.terminate(); // SIGTERM, as Marlune closes the drawing test
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QVERIFY(QFile::exists(settingsFile()));
    }

    void escapeWritesNothing()
    {
        QProcess program;
        startDrawingTest(program);
        // Cleared once the program is running, so anything found at the end was written on the way
        // out.
        QDir(kEvidence).removeRecursively();
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
        QVERIFY(program.waitForFinished(10000));
        QVERIFY(!QFile::exists(settingsFile()));
        QVERIFY(!QDir(kEvidence).exists());
    }

    void secondInstanceEndsAtOnce()
    {
        QProcess first;
        startDrawingTest(first);
        QProcess second;
        second.setProcessEnvironment(environment());
        // Runs with the same display, configuration and runtime directory as the first, which must
        // stay running.
        second.start(kProgram, {});
        QVERIFY(second.waitForFinished(5000));
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(first.state(), QProcess::Running);
        first.terminate();
        QVERIFY(first.waitForFinished(10000));
    }
};

int main(int argc, char **argv)
{
    // Without the tools the run ends with 0, which a test runner counts as passed.
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        std::puts("needs Xvfb and xdotool");
        return 0;
    }
    // Declared before the application, so it is destroyed after it: the X connection closes before
    // the server is stopped.
    VirtualDisplay display;
    if (!display.start())
        return 1;
    // Both must be set before QApplication is constructed, because it picks its platform and
    // connects to the display there.
    qputenv("DISPLAY", display.name);
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    TestVantrelTestEndToEnd test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_vantreltest_e2e.moc"
