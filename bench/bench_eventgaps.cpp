// How live the window stays: Marlune put together as start-up does, with the real worker, the key
// filter and the simulated frame. A timer on the user-interface thread that should fire every
// 5 ms notes the longest gap between two of its firings in each case, and where it fell:
//   arrival   the frame plugged in after start-up (it settles for 2 s before bring-up);
//   F2 x10    ten F2 presses 300 ms apart (each initialisation waits half a second);
//   test N    a whole test from Start to the verdict (by default the defective 0x4322 frame,
//             whose plan pauses three times for 500 ms);
//   unplug    the frame pulled a second into a test, until the exit that follows a removal.
//
//   bench_eventgaps [frame description, default frames/defective-4322.ini] [tests, default 3]
#include "control/marlune.h"
#include "device/touchlibrary.h"
#include "evaluation/view/tabtext.h"
#include "panels/keypresscatcher.h"
#include "panels/maintabwidget.h"
#include "panels/tabpanel.h"
#include "startup/appcontext.h"
#include "startup/startupobjects.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <cstdio>
#include <functional>

namespace {

const QString kStation = QStringLiteral(STATION_DIR);

// The longest gap between two firings of a 5 ms timer, from begin() to end().
class GapWatch
{
public:
    GapWatch()
    {
        m_clock.start();
        m_heartbeat.setTimerType(Qt::PreciseTimer);
        m_heartbeat.setInterval(5);
        QObject::connect(&m_heartbeat, &QTimer::timeout, [this] {
            const qint64 now = m_clock.elapsed();
            if (m_watching && now - m_last > m_longest) {
                m_longest = now - m_last;
                m_longestAt = m_last - m_began;
            }
            m_last = now;
        });
        m_heartbeat.start();
    }

    void begin()
    {
        m_began = m_last = m_clock.elapsed();
        m_longest = m_longestAt = 0;
        m_watching = true;
    }

    // Prints the case's line; its longest gap.
    qint64 end(const QString &what)
    {
        m_watching = false;
        std::printf("%-10s %5.1f s: longest gap between two handled events %4lld ms, %.1f s in (goal: 100 ms or less)\n",
                    qPrintable(what), (m_clock.elapsed() - m_began) / 1000.0, m_longest, m_longestAt / 1000.0);
        std::fflush(stdout);
        m_worst = std::max(m_worst, m_longest);
        return m_longest;
    }

    qint64 worst() const { return m_worst; }

private:
    QElapsedTimer m_clock;
    QTimer m_heartbeat;
    qint64 m_began = 0, m_last = 0, m_longest = 0, m_longestAt = 0, m_worst = 0;
    bool m_watching = false;
};

void after(int milliseconds, std::function<void()> what)
{
    QTimer::singleShot(milliseconds, qApp, std::move(what));
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false); // the bench ends itself, after the exit a removal brings
    const QString frame = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("frames/defective-4322.ini");
    const int tests = argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 3;
    QTemporaryDir station;
    QDir::setCurrent(station.path());
    // No description in the folder and none named: Marlune starts with no frame.
    qunsetenv("KELVANE_FRAME");
    qputenv("KELVANE_SOCKET", QFile::encodeName(station.filePath(QStringLiteral("ctl.sock"))));
    touchlib::setLibraryPath(kStation + QStringLiteral("/libKelvane.so"));
    const QString description = kStation + QLatin1Char('/') + frame;
    if (!QFile::exists(description)) {
        std::fprintf(stderr, "bench_eventgaps: cannot describe the frame %s\n", qPrintable(frame));
        return 2;
    }

    auto *context = new AppContext;
    buildStartUpObjects(context);
    context->tabWidget->show();
    keyPressCatcher keys(nullptr, context);
    app.installEventFilter(&keys);
    TabText *view = context->resultsView;
    QObject::disconnect(view, &TabText::btnDrawClicked, nullptr, nullptr);
    TabPanel *panel = context->textPanel;
    QToolButton *start = panel->startButton();
    const auto press = [context](Qt::Key key) {
        QCoreApplication::postEvent(context->tabWidget, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
    };

    // The simulated frame's cable, plugged and pulled by its control program as a line does.
    const auto control = [](const QStringList &arguments, std::function<void()> then) {
        auto *ctl = new QProcess(qApp);
        QObject::connect(ctl, &QProcess::finished, std::move(then));
        ctl->start(kStation + QStringLiteral("/kelvane-ctl"), arguments);
    };

    GapWatch gaps;
    int done = 0;
    bool unplugTest = false;
    const auto startTest = [&] {
        gaps.begin();
        start->click();
    };
    QObject::connect(view, &TabText::verdictReported, [&](bool pass) {
        if (unplugTest)
            return;
        gaps.end(QStringLiteral("test %1 %2").arg(++done).arg(pass ? QStringLiteral("PASS") : QStringLiteral("NG")));
        if (done < tests) {
            after(300, startTest);
            return;
        }
        // The last case: a frame pulled a second into a test. Removal ends Marlune a second
        // later; the watch ends just before.
        after(300, [&] {
            unplugTest = true;
            startTest();
            after(1000, [&] {
                control({QStringLiteral("unplug")}, [&] {
                    after(900, [&] {
                        gaps.end(QStringLiteral("unplug"));
                        std::printf("the longest gap of all: %lld ms\n", gaps.worst());
                        QCoreApplication::quit();
                    });
                });
            });
        });
    });

    // The frame arrives 300 ms after start-up; the case lasts until its bring-up enabled Start.
    after(300, [&] {
        gaps.begin();
        control({QStringLiteral("plug"), description}, [] {});
    });
    QTimer arrived;
    arrived.setInterval(10);
    QObject::connect(&arrived, &QTimer::timeout, [&] {
        if (!start->isEnabled())
            return;
        arrived.stop();
        gaps.end(QStringLiteral("arrival"));
        // Ten F2 presses 300 ms apart: Init is disabled for a second after each, so about one
        // in three acts.
        after(200, [&] {
            gaps.begin();
            for (int i = 0; i < 10; ++i)
                after(300 * i, [&] { press(Qt::Key_F2); });
            after(3 * 1000 + 800, [&] {
                gaps.end(QStringLiteral("F2 x10"));
                after(1200, startTest); // Init enabled again
            });
        });
    });
    arrived.start();
    QTimer::singleShot(180000, [] { QCoreApplication::exit(3); });
    const int code = QCoreApplication::exec();
    if (context->mainWindow)
        context->mainWindow->OnMainExitClicked();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return code;
}
