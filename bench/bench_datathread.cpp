// Measures the raw-data worker against the simulated frame: 200-channel X frames (four chunk
// reads each) over a link whose chunk reads take L ms, with a consumer on the user-interface
// thread that takes each frame as the results view does (data file append, per-channel
// accumulation, acknowledgement). Prints frames per second and the efficiency: the achieved
// rate divided by the link's limit 1 / (4 L). Each latency runs twice: the results view alone,
// and with the plot tab shown, which takes every frame into a test and redraws the step in
// progress.
//
//   bench_datathread [seconds per latency, default 3]
#include "../tests/common/wholetest.h"
#include "control/devicebringup.h"
#include "device/datathread.h"
#include "device/touchlibrary.h"
#include "panels/steppicturetab.h"
#include "records/recordfiles.h"
#include "startup/appcontext.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLibrary>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <array>

namespace {

class ResultsViewStandIn : public QObject
{
public:
    explicit ResultsViewStandIn(AppContext *context) : m_context(context) {}

    void OnRecv(uchar *data, ushort set, ushort count)
    {
        if (!data || !m_context->mainTestRunning)
            return;
        RecordFiles::instance().appendRawFrame(set, data, count);
        for (int i = 0; i < count && i < int(m_sum.size()); ++i) {
            const quint16 v = quint16(data[i] * 4);
            m_sum[size_t(i)] += v;
            m_max[size_t(i)] = std::max(m_max[size_t(i)], v);
            m_min[size_t(i)] = std::min(m_min[size_t(i)], v);
        }
        ++frames;
        m_context->dataThread->acknowledgeFrame();
        if (plotTab) {
            sequencer.onFrame(data, set, count);
            plotTab->frameTaken();
        }
    }

    int frames = 0;
    EvaluationOutput quiet;
    TestSequencer sequencer{&quiet};
    StepPictureTab *plotTab = nullptr;

private:
    AppContext *m_context;
    std::array<quint32, 1024> m_sum{};
    std::array<quint16, 1024> m_max{};
    std::array<quint16, 1024> m_min{};
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const double seconds = argc > 1 ? QByteArray(argv[1]).toDouble() : 3.0;
    QTemporaryDir station;
    QDir::setCurrent(station.path());
    QDir().mkpath(QStringLiteral("data"));
    QDir().mkpath(QStringLiteral("log"));
    RecordFiles::instance().createLogFile();
    RecordFiles::instance().createDataFile();
    qputenv("KELVANE_SOCKET", QFile::encodeName(station.filePath(QStringLiteral("ctl.sock"))));

    const QString libraryPath = QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/libKelvane.so");
    touchlib::setLibraryPath(libraryPath);
    QLibrary library(libraryPath);
    const auto describe = reinterpret_cast<decltype(&::KelvaneSimulatorLoad)>(library.resolve("KelvaneSimulatorLoad"));
    if (!describe) {
        QTextStream(stderr) << "cannot load " << libraryPath << Qt::endl;
        return 1;
    }

    QTextStream out(stdout);
    out << "raw-data worker, 200-channel frames in 4 chunks, " << seconds << " s per latency" << Qt::endl;
    for (const double latency : {0.25, 1.0, 2.0})
    for (const bool plotShown : {false, true}) {
        QFile ini(station.filePath(QStringLiteral("frame.ini")));
        ini.open(QIODevice::WriteOnly | QIODevice::Truncate);
        ini.write(QStringLiteral("[link]\nchunk_latency_ms=%1\n[frame]\npvn=0x4322\nx_channels=200\n")
                      .arg(latency)
                      .toLatin1());
        ini.close();
        describe(QFile::encodeName(ini.fileName()).constData());

        AppContext context;
        DeviceBringUp bringUp(&context, [](int) {});
        bringUp.bringUp();
        context.requestList.append(new RawRequest{2, 200});
        context.mainTestRunning = true;
        context.currentView = 2;
        DataThread worker(readerLinkOf(context));
        context.dataThread = &worker;
        ResultsViewStandIn view(&context);
        std::unique_ptr<StepPictureTab> plot;
        if (plotShown) {
            view.sequencer.prepare(planOneSetup(200, 100));
            plot = std::make_unique<StepPictureTab>(StepPictureTab::Picture::Plot, view.sequencer);
            plot->resize(800, 560);
            plot->show();
            view.plotTab = plot.get();
        }
        QObject::connect(&worker, &DataThread::ReadOverText, &view, &ResultsViewStandIn::OnRecv);
        worker.setRequestList(context.requestList);

        // Warm up for a quarter of a second, then count.
        worker.start();
        QElapsedTimer clock;
        int startFrames = 0;
        QTimer::singleShot(250, [&] {
            startFrames = view.frames;
            clock.start();
        });
        QTimer::singleShot(int(250 + seconds * 1000), &app, &QCoreApplication::quit);
        app.exec();
        const double elapsed = clock.nsecsElapsed() / 1e9;
        const int counted = view.frames - startFrames;
        context.mainTestRunning = false;
        worker.requestStop();
        worker.wait();
        clearRequestList(context);
        delete[] context.devices;

        const double rate = counted / elapsed;
        const double limit = 1000.0 / (4 * latency);
        out << QString::asprintf("L = %.2f ms%s: %7.1f frames/s, link limit %7.1f, efficiency %.3f", latency,
                                 plotShown ? ", plot tab shown" : "                ", rate, limit, rate / limit)
            << Qt::endl;
    }
    return 0;
}
