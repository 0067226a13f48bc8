// How live the window stays during a test: Marlune put together as start-up does, with the
// real worker and the simulated frame, tests a frame (by default the defective 0x4322 frame,
// whose plan pauses three times for 500 ms); a timer on the user-interface thread that should
// fire every 5 ms notes the longest gap between two of its firings from Start to the verdict,
// and where in the test it fell.
//
//   bench_eventgaps [frame description, default frames/defective-4322.ini] [tests, default 3]
#include "control/marlune.h"
#include "device/touchlibrary.h"
#include "evaluation/view/tabtext.h"
#include "panels/maintabwidget.h"
#include "panels/tabpanel.h"
#include "startup/appcontext.h"
#include "startup/startupobjects.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLibrary>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <cstdio>

namespace {

const QString kStation = QStringLiteral(STATION_DIR);

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QString frame = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("frames/defective-4322.ini");
    const int tests = argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 3;
    QTemporaryDir station;
    QDir::setCurrent(station.path());
    qputenv("KELVANE_SOCKET", QFile::encodeName(station.filePath(QStringLiteral("ctl.sock"))));
    touchlib::setLibraryPath(kStation + QStringLiteral("/libKelvane.so"));
    QLibrary library(kStation + QStringLiteral("/libKelvane.so"));
    const auto describe = reinterpret_cast<int (*)(const char *)>(library.resolve("KelvaneSimulatorLoad"));
    if (!describe || describe(QFile::encodeName(kStation + QLatin1Char('/') + frame).constData()) == 0) {
        std::fprintf(stderr, "bench_eventgaps: cannot describe the frame %s\n", qPrintable(frame));
        return 2;
    }

    auto *context = new AppContext;
    buildStartUpObjects(context);
    context->tabWidget->show();
    TabText *view = context->resultsView;
    QObject::disconnect(view, &TabText::btnDrawClicked, nullptr, nullptr);
    QToolButton *start = context->textPanel->startButton();

    QElapsedTimer clock;
    qint64 last = 0, longest = 0, longestAt = 0, started = 0;
    int framesTaken = 0;
    bool testing = false;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(5);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        if (testing && now - last > longest) {
            longest = now - last;
            longestAt = last - started;
        }
        last = now;
    });
    QObject::connect(view, &TabText::frameTaken, [&] { ++framesTaken; });
    int done = 0;
    qint64 worstOfAll = 0;
    QObject::connect(view, &TabText::verdictReported, [&](bool pass) {
        testing = false;
        std::printf("test %d (%s): %.1f s, %d frames taken; longest gap between two handled events %lld ms, "
                    "%.1f s into the test (goal: 100 ms or less)\n",
                    done + 1, pass ? "PASS" : "NG", (clock.elapsed() - started) / 1000.0, framesTaken, longest, longestAt / 1000.0);
        worstOfAll = std::max(worstOfAll, longest);
        if (++done == tests) {
            QCoreApplication::quit();
            return;
        }
        QTimer::singleShot(300, [&] {
            longest = 0;
            framesTaken = 0;
            started = last = clock.elapsed();
            testing = true;
            start->click();
        });
    });
    clock.start();
    heartbeat.start();
    QTimer::singleShot(500, [&] {
        started = last = clock.elapsed();
        testing = true;
        start->click();
    });
    QTimer::singleShot(120000, [] { QCoreApplication::exit(3); });
    const int code = QCoreApplication::exec();
    std::printf("%d tests: the longest gap %lld ms\n", done, worstOfAll);
    context->mainWindow->OnMainExitClicked();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return code;
}
