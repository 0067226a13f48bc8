// Bring-up against the simulated touch library, loaded as the program loads it.
#include "control/devicebringup.h"
#include "device/touchlibrary.h"
#include "logcapture.h"
#include "simulatedlibrary.h"
#include "startup/appcontext.h"

#include "device/datathread.h"

#include <QLibrary>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <atomic>

namespace {

// Counts the calls the library makes from its own thread, hence the atomic members. The test reads
// them from the main thread.
struct Arrivals
{
    std::atomic<int> arrived{0};
    std::atomic<int> removed{0};
    std::atomic<bool> onAnotherThread{false};
    // Taken when the struct is built, so it has to be built on the test's thread.
    Qt::HANDLE mainThread = QThread::currentThreadId();

    // Static, because the library takes a plain function pointer; the object comes back through
    // owner, which must be the Arrivals the test registered.
    static int callback(const char *, uint8_t arrived, void *owner)
    {
        auto *self = static_cast<Arrivals *>(owner);
        (arrived ? self->arrived : self->removed)++;
        // Keeps the answer for the latest call alone.
        self->onAnotherThread = QThread::currentThreadId() != self->mainThread;
        return 0;
    }
};

} // namespace

// A test describes a frame to the simulated library, runs the bring-up and then looks at the
// context, the log and the recorded pauses. The library stays bound for the whole run, whereas the
// context is new for each data row.
class TestDeviceBringUp : public QObject
{
    Q_OBJECT

    SimulatedLibrary m_library;
    std::unique_ptr<AppContext> m_context;
    // The pauses the bring-up asked for, in milliseconds. They are recorded instead of waited out,
    // which keeps the tests quick and lets them count polls.
    QList<int> m_pauses;


    // Builds a new DeviceBringUp for the call; its results stay in the context.
    bool bringUp()
    {
        DeviceBringUp bringUp(m_context.get(), [this](int ms) { m_pauses << ms; });
        return bringUp.bringUp();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_library.bind());
    }

    void init()
    {
        m_context = std::make_unique<AppContext>();
        m_pauses.clear();
    }

    void cleanup()
    {
        // The bring-up leaves its device array in the context, also after some failures, and it
        // has to be freed here. A null pointer is fine for delete[].
        delete[] m_context->devices;
        clearRequestList(*m_context);
    }

    void missingLibraryGivesTheDefaults()
    {
        // No library is reached from here on, so the null arguments are harmless and each wrapper
        // answers with its own default: 0xFF, -1 or 0.
        touchlib::setLibraryPath(m_library.folder() + QStringLiteral("/libMissing.so"));
        TouchRegistration r{};
        QCOMPARE(int(touchlib::TouchIsReg(&r)), 0xFF);
        QCOMPARE(touchlib::GetTouchDevCount(), -1);
        QCOMPARE(touchlib::GetTouchDevInfo(nullptr, 0), -1);
        QCOMPARE(int(touchlib::GetTouchDevDetail(nullptr, 0)), -1);
        QCOMPARE(int(touchlib::GetXTotal(nullptr)), 0);
        QCOMPARE(int(touchlib::TestGetBuf(nullptr, nullptr, 0, 0, 0)), 0);
        QCOMPARE(int(touchlib::SendCmdTouchDev(nullptr, nullptr, nullptr)), 0xFF);
        QCOMPARE(int(touchlib::SetTonEnable(nullptr, 1)), 0);
        touchlib::setLibraryPath(QStringLiteral(KELVANE_LIBRARY)); // found on the next call
        // This 0 comes from the library itself, as the default would be 0xFF. The later tests need
        // the path that was just put back.
        QCOMPARE(int(touchlib::TouchIsReg(&r)), 0);
    }

    void noFrame()
    {
        LogCapture log;
        m_library.describe("[link]\nframes=0\n");
        // Old text from an earlier frame, which the bring-up must clear even when it finds none.
        m_context->modeText = QStringLiteral("old");
        QVERIFY(!bringUp());
        QVERIFY(!m_context->devicePresent);
        // Finding no frame counts as a finished bring-up although the result is false; a fault in
        // a frame that is present leaves this flag false, as failures() shows.
        QVERIFY(m_context->bringUpDone);
        QCOMPARE(m_context->XDataLen, 200);
        QCOMPARE(m_context->YDataLen, 100);
        QVERIFY(m_context->identityText.isEmpty() && m_context->modeText.isEmpty());
        QVERIFY(m_context->devices == nullptr);
        QCOMPARE(log.lines().size(), 1); // the date line
    }

    // The whole log of a healthy 0x4322 frame, and what the panels will show.
    void healthyFrame()
    {
        LogCapture log;
        m_library.describe("[frame]\npvn=0x4322\nvid=0x1FF7\npid=0x0F0B\nname=IR Touch Device D65\nmax_points=10\n"
                 "sid=0x12345678,0x9ABC\nfid=0x1234,0x00AB\nfid_family=2\n");
        QVERIFY(bringUp());
        QVERIFY(m_context->devicePresent && m_context->bringUpDone && m_context->tonEnabled);
        QVERIFY(!m_context->family2Device && !m_context->family5Device);
        QCOMPARE(m_context->XDataLen, 200);
        // The name is broken after its last space, which puts D65 on a line of its own. SID words
        // are padded to 8 hex digits, so 0x9ABC becomes 00009ABC. The FID joins 8 digits and 5:
        // 00001234 and 000AB.
        const QString identity = QStringLiteral("IR Touch Device \r\nD65\r\n\r\nVID: 0x1FF7\r\nPID: 0x0F0B\r\n"
                                                "PVN: 0x4322\r\nMaxPointNum: 10\r\n"
                                                "SID: 12345678 - 00009ABC\r\nFID: QUARTEN - 00001234000AB\r\n");
        QCOMPARE(m_context->identityText, identity);
        const QStringList lines = log.lines();
        QCOMPARE(lines.mid(1), (QStringList{"Found 1 device(s)", "XDataLen = 200, YDataLen = 100",
                                            "PID 0x0F0B, VID 0x1FF7, PVN 0x4322, MaxPoint 10", "Buffer Total: 4096",
                                            "Buffer Length: 1024", identity}));
        QCOMPARE(m_pauses, (QList<int>{100, 100, 100, 100, 100}));

        // A second object can do this because the channel counts are kept in the context: the X
        // count of 200 becomes the request for set 2 and the Y count of 100 the one for set 3.
        DeviceBringUp(m_context.get()).buildDefaultRequests();
        QCOMPARE(m_context->requestList.size(), 2);
        QCOMPARE(m_context->requestList[0]->channelSet, 2);
        QCOMPARE(m_context->requestList[0]->length, 200);
        QCOMPARE(m_context->requestList[1]->channelSet, 3);
        QCOMPARE(m_context->requestList[1]->length, 100);
    }

    void firmwareFamilies_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QString>("modelLine");
        QTest::addColumn<bool>("ton");
        QTest::addColumn<bool>("family5");
        // The versions lie at the ends of ranges. The name is shown for 0x3320, 0x3322 and 0x3FFF,
        // the model for 0x3328 and the 0x4FFE, 0x5FFF and 0x6FFE rows. Ton is on for 0x3322,
        // 0x3328 and 0x4FFE but off for 0x3320 and 0x3FFF.
        QTest::newRow("0x3320: name, no Ton") << QByteArray("pvn=0x3320\nname=Frame One\nmodel=M1") << "Frame One\r\n\r\n" << false << false;
        QTest::newRow("0x3322: name, Ton on") << QByteArray("pvn=0x3322\nname=Frame Two\nmodel=M2") << "Frame Two\r\n\r\n" << true << false;
        QTest::newRow("0x3328: model") << QByteArray("pvn=0x3328\nname=Frame\nmodel=K73PV 65") << "K73PV 65\r\n\r\n" << true << false;
        // An empty model leaves out the whole line; the name does not take its place.
        QTest::newRow("0x3328 without a model") << QByteArray("pvn=0x3328\nname=Frame\nmodel=") << "" << true << false;
        QTest::newRow("0x3FFF: name, no Ton") << QByteArray("pvn=0x3FFF\nname=Frame\nmodel=M") << "Frame\r\n\r\n" << false << false;
        QTest::newRow("0x4FFE: model, Ton on") << QByteArray("pvn=0x4FFE\nmodel=M4") << "M4\r\n\r\n" << true << false;
        QTest::newRow("0x6FFE: model") << QByteArray("pvn=0x6FFE\nmodel=M6") << "M6\r\n\r\n" << false << false;
        QTest::newRow("0x5FFF: family 5") << QByteArray("pvn=0x5FFF\nmodel=PG1") << "PG1\r\n\r\n" << false << true;
        // The break comes after the last space, so a name that ends in one gets an empty second
        // line.
        QTest::newRow("name with a trailing space") << QByteArray("pvn=0x1234\nname=\"IR Touch Device \"") << "IR Touch Device \r\n\r\n\r\n" << false << false;
        // Shows that the break follows the last space and not the words Touch Device: 65 stays on
        // the first line. Names without those words, such as Frame One, are not broken.
        QTest::newRow("Touch Device with more words") << QByteArray("pvn=0x1234\nname=My IR Touch Device 65 X") << "My IR Touch Device 65 \r\nX\r\n\r\n" << false << false;
    }
    void firmwareFamilies()
    {
        QFETCH(QByteArray, frame);
        QFETCH(QString, modelLine);
        QFETCH(bool, ton);
        QFETCH(bool, family5);
        LogCapture log;
        m_library.describe("[frame]\n" + frame + "\n");
        QVERIFY(bringUp());
        // Including the VID label pins down the end of the model line, and for an empty modelLine
        // it proves that the text starts with the VID.
        QVERIFY(m_context->identityText.startsWith(modelLine + QStringLiteral("VID: ")));
        QCOMPARE(m_context->tonEnabled, ton);
        QCOMPARE(m_context->family5Device, family5);
    }

    void family5WithIntervalsAndConfiguration()
    {
        LogCapture log;
        m_library.describe("[frame]\npvn=0x5012\nmodel=PG65\nx_interval=4\ny_interval=3\nx_boards=64,64,72\n");
        QVERIFY(bringUp());
        QCOMPARE(m_context->XInterval, 4);
        // The X board counts start at byte 32 of the block, so the third of 64, 64, 72 is in byte
        // 34.
        QCOMPARE(m_context->configBlock[34], 72);
        const QStringList lines = log.lines();
        // The 48 bytes fit in one chunk, so there is a single line with i and j, and j=0 says that
        // the first attempt worked.
        QCOMPARE(lines.mid(2, 4), (QStringList{"nCfgDataSize is 48", "i=0, j=0, 0 1", "xL=64 yL=50",
                                               "XDataLen = 200, YDataLen = 100, XInterval = 4, YInterval = 3"}));
    }

    void family5LastVersionSkipsTheQueries()
    {
        LogCapture log;
        m_library.describe("[frame]\npvn=0x5FFF\n");
        QVERIFY(bringUp());
        // The channel counts follow directly after the number of devices: no configuration size
        // was logged, so the block was not read.
        QCOMPARE(log.lines().at(2), QStringLiteral("XDataLen = 200, YDataLen = 100"));
        QCOMPARE(m_context->XInterval, 0);
    }

    void modeText_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QString>("mode");
        // The text is the F mode line, a line break and the burning line. A query that gives no
        // words still leaves the line break, while a version without queries leaves the text
        // empty.
        QTest::newRow("F mode, burning finished") << QByteArray("pvn=0x4325\nf_mode=1\nburn_state=3") << "F Mode\nBurning has finish";
        QTest::newRow("burning not finished") << QByteArray("pvn=0x3325\nburn_state=2") << "\nBurning has not finish";
        QTest::newRow("not started") << QByteArray("pvn=0x3325\nburn_state=1") << "\nNot start burning";
        QTest::newRow("other state") << QByteArray("pvn=0x3325\nburn_state=9") << "\n";
        QTest::newRow("no queries") << QByteArray("pvn=0x4322\nf_mode=1") << "";
        QTest::newRow("OI frame: no F mode") << QByteArray("pvn=0x4325\nkind=2\nf_mode=1\nburn_state=1") << "\nNot start burning";
    }
    void modeText()
    {
        QFETCH(QByteArray, frame);
        QFETCH(QString, mode);
        LogCapture log;
        m_library.describe("[frame]\n" + frame + "\n");
        QVERIFY(bringUp());
        QCOMPARE(m_context->modeText, mode);
    }

    void fidFamilies_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<QString>("word");
        QTest::newRow("1") << 1 << "PLOX";
        QTest::newRow("2") << 2 << "QUARTEN";
        QTest::newRow("other") << 7 << "UNK";
    }
    void fidFamilies()
    {
        QFETCH(int, family);
        QFETCH(QString, word);
        LogCapture log;
        m_library.describe("[frame]\nfid=0xFFFF,0x1\nfid_family=" + QByteArray::number(family) + "\n");
        QVERIFY(bringUp());
        // 0xFFFF and 0x1 are padded to 8 and 5 digits, giving 0000FFFF and 00001 with nothing
        // between them.
        QVERIFY(m_context->identityText.endsWith(QStringLiteral("FID: %1 - 0000FFFF00001\r\n").arg(word)));
    }

    void twoFrames()
    {
        LogCapture log;
        // The second section sets just pid and name; its other values, such as PVN 0x4322, are
        // expected to match the first frame's.
        m_library.describe("[link]\nframes=2\n[frame]\npvn=0x4322\nname=First\n[frame2]\npid=0x0002\nname=Second\n");
        QVERIFY(bringUp());
        QCOMPARE(m_context->deviceCount, 2);
        const QStringList lines = log.lines();
        QCOMPARE(lines.filter(QStringLiteral("PID 0x")).size(), 2);
        QVERIFY(lines.contains(QStringLiteral("PID 0x0002, VID 0x1FF7, PVN 0x4322, MaxPoint 10")));
        QVERIFY(m_context->identityText.startsWith(QStringLiteral("IR Touch Device")) == false);
    }

    void countsAfterPolls()
    {
        LogCapture log;
        m_library.describe("[frame]\ncount_polls=3\n");
        QVERIFY(bringUp());
        QCOMPARE(m_context->XDataLen, 200);
        QCOMPARE(m_context->YDataLen, 100);
        // Three polls without an answer add three pauses for each axis to the five of
        // healthyFrame(): 5 + 3 + 3 = 11.
        QCOMPARE(m_pauses.size(), 4 + 1 + 4 + 1 + 1);
    }

    // The channel-count polls end as soon as the frame has gone.
    void countPollsEndWhenTheFrameGoes()
    {
        LogCapture log;
        // More polls than the bring-up would make, so the count would not arrive in any case and
        // XDataLen stays 0.
        m_library.describe("[frame]\ncount_polls=100\n");
        m_context->frameRemoved = true;
        // The result is ignored, since the test is about how soon the polls end.
        bringUp();
        QCOMPARE(m_context->XDataLen, 0);
        QVERIFY(m_pauses.count(100) <= 4); // no 30 polls per axis
    }

    // kelvane-ctl reaches the library inside this process, which calls back from its own thread.
    void arrivalAndRemovalFromKelvaneCtl()
    {
        m_library.describe("[frame]\npvn=0x4322\n");
        // Must outlive the registration, which holds its address; that is why the test unregisters
        // before it returns.
        Arrivals arrivals;
        TouchRegistration &r = m_context->registration;
        r.callback = &Arrivals::callback;
        r.owner = &arrivals;
        QCOMPARE(int(touchlib::TouchRegister(&r)), 1);
        // Runs the tool as a separate process and blocks until it ends. No events are processed
        // meanwhile, which does not matter because the callback arrives on the library's thread.
        const auto ctl = [](const QString &verb) {
            QProcess process;
            process.start(QStringLiteral(KELVANE_CTL), {verb});
            return process.waitForFinished(5000) && process.exitCode() == 0;
        };
        // The described frame starts out plugged in, so removal comes first. The count is read as
        // soon as the tool has ended, which relies on the callback having run by then.
        QVERIFY(ctl(QStringLiteral("unplug")));
        QCOMPARE(arrivals.removed.load(), 1);
        QCOMPARE(touchlib::GetTouchDevCount(), 0);
        QVERIFY(ctl(QStringLiteral("plug")));
        QCOMPARE(arrivals.arrived.load(), 1);
        QVERIFY(arrivals.onAnotherThread);
        QCOMPARE(touchlib::GetTouchDevCount(), 1);
        QCOMPARE(int(touchlib::TouchUnRegister(&r)), 1);
    }

    // The worker reads a family-5 frame through the raw-data command, chunk by chunk.
    void workerReadsAFamily5Frame()
    {
        LogCapture log;
        // With noise off the levels come back as given, and the last one repeats: channel 6 reads
        // 5 like channel 5. The 150 channels take chunks of 55, 55 and 40.
        m_library.describe("[frame]\npvn=0x5012\nmodel=G65\nx_channels=150\nnoise=0\n[levels]\nT1_X_ADC=1,2,3,4,5\n");
        QVERIFY(bringUp());
        m_context->requestList.append(new RawRequest{2, 150});
        m_context->mainTestRunning = true;
        m_context->currentView = 2;
        DataThread worker(readerLinkOf(*m_context));
        QList<QByteArray> frames;
        connect(&worker, &DataThread::ReadOverText, this, [&](uchar *data, ushort, ushort count) {
            frames << QByteArray(reinterpret_cast<const char *>(data), count);
            // Requested before the acknowledgement, so that the worker does not begin a second
            // frame.
            worker.requestStop();
            worker.acknowledgeFrame();
        });
        worker.setRequestList(m_context->requestList);
        worker.start();
        QVERIFY(QTest::qWaitFor([&] { return worker.isFinished(); }, 5000));
        QCOMPARE(frames.size(), 1);
        QCOMPARE(frames[0].size(), 150);
        QCOMPARE(frames[0].left(6), QByteArray("\x01\x02\x03\x04\x05\x05"));
    }

    void failures_data()
    {
        QTest::addColumn<QByteArray>("fault");
        QTest::addColumn<QString>("line");
        QTest::newRow("device information") << QByteArray("fail_info=1") << "GetTouchDevInfo error";
        QTest::newRow("start") << QByteArray("fail_start=1") << "Start device error";
        QTest::newRow("detail") << QByteArray("fail_detail=1") << "GetDevDetail error";
    }
    void failures()
    {
        QFETCH(QByteArray, fault);
        QFETCH(QString, line);
        LogCapture log;
        m_library.describe("[faults]\n" + fault + "\n");
        QVERIFY(!bringUp());
        // Each fault stops the bring-up at its own step, so its message is the last line of the
        // log.
        QCOMPARE(log.lines().last(), line);
        QVERIFY(m_context->devicePresent); // removal, which ends the program, clears it
        QVERIFY(!m_context->bringUpDone);
        // The array is kept even when filling it failed, and cleanup() frees it.
        QVERIFY(m_context->devices != nullptr);
    }
};

// QProcess and the worker's queued signals need an application object, but no window.
QTEST_GUILESS_MAIN(TestDeviceBringUp)
#include "tst_devicebringup.moc"
