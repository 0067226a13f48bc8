// Sends TUIO 1.1 and 2.0 bundles for 32 contacts on loopback to the TUIO receiver library and
// draws what it delivers on a 1920 x 1080 canvas, as the drawing window does (callbacks carried
// to the user-interface thread, new segments drawn at once). Prints, per version and rate, the
// points delivered to the callback divided by the points sent, and the 50th and 99th
// percentile time from a packet's sending to its segments on the canvas image.
//
//   bench_tuio [path of libTarvik.so]
#include "app/canvas.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLibrary>
#include <QTextStream>
#include <QThread>

#include <thread>

#include <lo/lo.h>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// OSC's "immediately" time tag (liblo spells it as a C compound literal).
const lo_timetag kImmediately{0, 1};

constexpr int kContacts = 32;
// Registered with the receiver as the screen width, so frame 250, sent as x = 0.0025, comes back
// as x = 250. It has to stay above the largest frame number, which is 10,000 here.
constexpr int kWidth = 100000; // x carries the frame number, so a point finds its packet

QElapsedTimer g_clock;
// The sending thread writes an element before its packet leaves, and the user-interface thread
// reads it once the point is back. Frames count from 1, so element 0 is unused.
std::vector<qint64> sentAt;        // by frame number, nanoseconds
std::atomic<qint64> delivered{0};  // points given to the callback
QObject *uiThread = nullptr;
Canvas *canvas = nullptr;
TraceStore *traces = nullptr;
DrawingSettings *settings = nullptr;
// Filled, cleared and read on the user-interface thread alone, so it needs no lock.
std::vector<qint64> latencies;

// Called by the receiver library for each point. It counts the point at once, then queues the
// drawing and timing to uiThread with copies of the arguments, so a point counts as delivered even
// before it is drawn. Points with state 0 are passed on for drawing but neither counted nor timed.
void onPoint(int32_t identifier, int32_t state, int32_t x, int32_t y, int32_t, int32_t slot)
{
    if (state != 0)
        ++delivered;
    QMetaObject::invokeMethod(uiThread, [=] {
        // x is a frame number here, so it is wrapped to the canvas width: frame 2000 is drawn at
        // 80. A null trace leaves nothing to draw.
        if (const DrawData *trace = traces->AddPoint(slot, x % 1920, y, identifier, settings->colors))
            canvas->drawNewestSegment(*trace, *settings);
        // Taken after the drawing, so the time includes it. The range check keeps an unexpected x
        // from reading outside sentAt.
        if (state != 0 && x >= 0 && size_t(x) < sentAt.size())
            latencies.push_back(g_clock.nsecsElapsed() - sentAt[size_t(x)]);
    }, Qt::QueuedConnection);
}

// Builds one frame with all contacts as a serialised OSC bundle: TUIO 1.1 for mode 'T', 2.0 for
// any other. Every contact has the same x, which carries the frame number.
QByteArray frameBundle(char mode, int frame)
{
    lo_bundle b = lo_bundle_new(kImmediately);
    const float x = float(frame) / kWidth;
    if (mode == 'T') {
        lo_message alive = lo_message_new();
        lo_message_add_string(alive, "alive");
        // All ids are listed as alive in every frame, so no contact is lifted during a run.
        for (int c = 1; c <= kContacts; ++c)
            lo_message_add_int32(alive, c);
        lo_bundle_add_message(b, "/tuio/2Dcur", alive);
        for (int c = 1; c <= kContacts; ++c) {
            lo_message set = lo_message_new();
            lo_message_add_string(set, "set");
            lo_message_add_int32(set, c);
            lo_message_add_float(set, x);
            // Each contact keeps a height of its own, from 1/40 = 0.025 to 32/40 = 0.8, so all
            // stay within the 0 to 1 range and draw separate lines.
            lo_message_add_float(set, float(c) / 40);
            for (int k = 0; k < 3; ++k)
                lo_message_add_float(set, 0);
            lo_bundle_add_message(b, "/tuio/2Dcur", set);
        }
        lo_message fseq = lo_message_new();
        lo_message_add_string(fseq, "fseq");
        // The sequence number rises within a run and begins again at 1 in the next, which has a
        // new registration and port.
        lo_message_add_int32(fseq, frame);
        lo_bundle_add_message(b, "/tuio/2Dcur", fseq);
    } else {
        lo_message frm = lo_message_new();
        lo_message_add_int32(frm, frame);
        lo_message_add_timetag(frm, kImmediately);
        lo_bundle_add_message(b, "/tuio2/frm", frm);
        for (int c = 1; c <= kContacts; ++c) {
            lo_message ptr = lo_message_new();
            lo_message_add_int32(ptr, c);
            lo_message_add_int32(ptr, 0);
            lo_message_add_int32(ptr, 0);
            lo_message_add_float(ptr, x);
            lo_message_add_float(ptr, float(c) / 40);
            for (int k = 0; k < 4; ++k)
                lo_message_add_float(ptr, 0);
            lo_bundle_add_message(b, "/tuio2/ptr", ptr);
        }
        lo_message alv = lo_message_new();
        for (int c = 1; c <= kContacts; ++c)
            lo_message_add_int32(alv, c);
        lo_bundle_add_message(b, "/tuio2/alv", alv);
    }
    size_t size = 0;
    // Given no buffer, liblo allocates one with malloc. The bytes are therefore copied into the
    // QByteArray first and then released with free.
    void *data = lo_bundle_serialise(b, nullptr, &size);
    QByteArray bytes(static_cast<const char *>(data), qsizetype(size));
    std::free(data);
    // Frees the messages along with the bundle, which is why none is freed on its own above.
    lo_bundle_free_recursive(b);
    return bytes;
}

// Takes nanoseconds and returns milliseconds, or 0 for no values. The vector is passed by value,
// so sorting leaves the caller's order alone. With 4 values, p = 0.5 gives index 2, the upper of
// the middle two; p = 1 is held at the last index.
double percentile(std::vector<qint64> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))] / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QString path = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                  : QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/VantrelTest/libTarvik.so");
    QLibrary library(path);
    // The symbol carries no type, so this signature must match the library's function exactly: the
    // callback first, then eight 32-bit integers.
    const auto reg = reinterpret_cast<void (*)(void (*)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t), int32_t,
                                               int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t)>(
        library.resolve("RegTuio"));
    const auto unreg = reinterpret_cast<void (*)()>(library.resolve("UnRegTuio"));
    if (!reg || !unreg) {
        QTextStream(stderr) << "cannot load " << path << Qt::endl;
        return 1;
    }
    // Lives on the main thread, so the calls that onPoint queues to it run there whenever main
    // processes events.
    QObject ui;
    uiThread = &ui;
    DrawingSettings look;
    look.colors = kPalette;
    settings = &look;
    Canvas picture;
    picture.setScreenSize(QSize(1920, 1080));
    picture.resize(QSize(1920, 1080));
    TraceStore store;
    traces = &store;
    canvas = &picture;
    picture.compose(store, {}, look);
    g_clock.start();

    QTextStream out(stdout);
    out << "TUIO receiver, 32 contacts, loopback, canvas 1920 x 1080" << Qt::endl;
    const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
    // Starts from the process id, so that benchmarks running side by side seldom meet on a port:
    // id 123456 gives 48456, and the first run uses 48457.
    int port = 45000 + QCoreApplication::applicationPid() % 10000;
    for (const char mode : {'T', 'U'}) {
        for (const auto &run : {std::pair{200, 2}, std::pair{10000, 1}}) {
            const int rate = run.first;
            const int seconds = run.second;
            // A new port for each run keeps late packets of the previous one out of its figures.
            ++port;
            reg(&onPoint, kWidth, 1080, mode, 127, 0, 0, 1, port);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(uint16_t(port));
            to.sin_addr.s_addr = htonl(0x7F000001);
            const int frames = rate * seconds;
            std::vector<QByteArray> bundles;
            // Built before the clock matters: at 10,000 frames/s a packet is due every 100
            // microseconds, and serialising in between would disturb the rate.
            for (int f = 1; f <= frames; ++f)
                bundles.push_back(frameBundle(mode, f));
            // Sized before the sending thread starts, because both threads use the elements during
            // the run and the vector must not move then.
            sentAt.assign(size_t(frames) + 1, 0);
            delivered = 0;
            latencies.clear();
            store.clear();
            picture.tracesCleared();

            std::atomic<bool> sending{true};
            std::thread sendingThread([&] {
                const qint64 start = g_clock.nsecsElapsed();
                const qint64 interval = 1000000000LL / rate;
                for (int f = 1; f <= frames; ++f) {
                    // Due times are counted from the start, not from the last packet, so
                    // oversleeping does not add up. At 10,000 frames/s frame 3 is due 200,000 ns
                    // after the start; a thread that is late sends without waiting until it has
                    // caught up.
                    const qint64 due = start + (f - 1) * interval;
                    while (g_clock.nsecsElapsed() < due)
                        QThread::usleep(50);
                    // Stamped before the send, so the value is in place when the point returns and
                    // the time of sending is counted.
                    sentAt[size_t(f)] = g_clock.nsecsElapsed();
                    ::sendto(sender, bundles[size_t(f - 1)].constData(), size_t(bundles[size_t(f - 1)].size()), 0,
                             reinterpret_cast<sockaddr *>(&to), sizeof to);
                }
                sending = false;
            });
            // The user-interface thread draws while the packets come, as the drawing window does.
            while (sending)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            sendingThread.join();
            // Let the last packets arrive and be drawn.
            QElapsedTimer settle;
            settle.start();
            while (settle.elapsed() < 500)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            unreg();
            // Runs the calls still queued after the receiver has stopped. Left over, they would be
            // drawn and timed in the next run against its new sentAt.
            QCoreApplication::processEvents();
            // 400 frames make 12,800 points and 10,000 frames make 320,000; 12,672 delivered of
            // 12,800 prints as 0.9900.
            const double sent = double(frames) * kContacts;
            out << QString::asprintf("TUIO %s, %5d frames/s for %d s: delivered %.4f of %.0f points; "
                                     "packet to canvas p50 %.3f ms, p99 %.3f ms",
                                     mode == 'T' ? "1.1" : "2.0", rate, seconds, double(delivered.load()) / sent, sent,
                                     percentile(latencies, 0.5), percentile(latencies, 0.99))
                << Qt::endl;
        }
    }
    ::close(sender);
    return 0;
}
