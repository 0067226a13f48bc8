/*
 * Runs a DataThread against a fake touch library and checks what the worker reads, hands over,
 * drops and retries. A test queues requests and starts the worker; frames come back as signals to
 * a consumer on the test's thread, which copies them and lets the worker go on. Delivery therefore
 * depends on the test processing events while it waits. Some tests call the reading methods
 * directly instead, with no loop running, to count library calls exactly. The fake's log of chunk
 * calls is shared by both threads, so it is read under its lock while the worker runs.
 */
#include "device/commandframe.h"
#include "device/datathread.h"
#include "fakelibrary.h"
#include "startup/appcontext.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <ctime>

// Takes frames as the results view does: copies them, then releases the worker.
class Consumer : public QObject
{
    Q_OBJECT
public:
    // Not owned. init() points it at the new worker of the test, and it must not be used once
    // cleanup() has destroyed that worker.
    DataThread *thread = nullptr;
    QList<QByteArray> frames;
    // Grows together with frames: sets[i] is the channel set of frames[i].
    QList<int> sets;
    int stopAfter = 1;

public slots:
    // The consumer lives on the test's thread, so the automatic connection runs this slot there,
    // and only while the test processes events.
    void OnRecv(uchar *data, ushort set, ushort count)
    {
        frames << QByteArray(reinterpret_cast<const char *>(data), count);
        sets << set;
        // The stop has to come before the acknowledgement. In the other order the released worker
        // could start another frame before it sees the stop, and tests that count chunks exactly
        // would fail now and then.
        if (frames.size() >= stopAfter)
            thread->requestStop();
        thread->acknowledgeFrame();
    }
};

// QtTest uses one object for the whole run and calls init() and cleanup() around each data row, so
// whatever a row changes has to be set again in init().
class TestDataThread : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppContext> m_context;
    // Lent to the context as an array of one device; it must outlive the worker, which reads it
    // through the context.
    TouchDeviceRecord m_device{};
    std::unique_ptr<DataThread> m_thread;
    Consumer m_consumer;

    // Puts heap copies into the context's list, which cleanup() clears, and then gives the list to
    // the worker. Call it before the worker starts, and after PVN is set: the family flags are
    // expected to follow from PVN once this returns.
    void useRequests(std::initializer_list<RawRequest> requests)
    {
        for (const RawRequest &r : requests)
            m_context->requestList.append(new RawRequest(r));
        m_thread->setRequestList(m_context->requestList);
    }

    // Takes the fake's mutex because the worker adds to the log from its own thread.
    int chunkCalls()
    {
        QMutexLocker lock(&FakeLibrary::get().mutex);
        return int(FakeLibrary::get().chunks.size());
    }

private slots:
    void init()
    {
        // The fake is reset and bound before the context and the worker exist, so nothing a test
        // does can reach a previous row's answers.
        FakeLibrary::reset();
        touchlib::bindForTesting(FakeLibrary::api());
        m_context = std::make_unique<AppContext>();
        m_device = {};
        m_device.kind = 1;
        m_context->devices = &m_device;
        // With these two values the worker hands its frames over; clearing mainTestRunning is
        // enough to stop that, as noDeliveryWhileTheMainTestIsOff() shows.
        m_context->mainTestRunning = true;
        m_context->currentView = 2;
        m_thread = std::make_unique<DataThread>(readerLinkOf(*m_context));
        m_consumer.thread = m_thread.get();
        m_consumer.frames.clear();
        m_consumer.sets.clear();
        m_consumer.stopAfter = 1;
        connect(m_thread.get(), &DataThread::ReadOverText, &m_consumer, &Consumer::OnRecv);
    }

    void cleanup()
    {
        // The worker goes first, because it works on the context's request list, which is cleared
        // next.
        m_thread.reset();
        clearRequestList(*m_context);
    }

    void twoHundredChannelsInFourChunks()
    {
        useRequests({{2, 200}});
        m_thread->start();
        // QThread::wait() would not do here: it blocks this thread's events, so the frame would
        // not reach the consumer and no stop would be requested.
        QVERIFY(QTest::qWaitFor([this] { return m_thread->isFinished(); }, 5000));
        QCOMPARE(m_consumer.frames.size(), 1);
        QCOMPARE(m_consumer.sets, QList<int>{2});
        QByteArray expected;
        // The values run on from 0 to 199 across the chunk borders, so a chunk stored at the wrong
        // place in the frame shows up.
        for (int i = 0; i < 200; ++i)
            expected.append(char(i));
        QCOMPARE(m_consumer.frames[0], expected);
        // Read without the lock, since the worker has finished.
        const auto &chunks = FakeLibrary::get().chunks;
        QCOMPARE(chunks.size(), 4);
        // A chunk holds at most 55 channels: 3 * 55 = 165, which leaves 200 - 165 = 35 for the
        // last one.
        const int offsets[] = {0, 55, 110, 165}, lengths[] = {55, 55, 55, 35};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(chunks[i].set, 2);
            QCOMPARE(chunks[i].offset, offsets[i]);
            QCOMPARE(chunks[i].length, lengths[i]);
        }
    }

    void requestsAreReadInTurn()
    {
        m_consumer.stopAfter = 5;
        useRequests({{2, 20}, {3, 10}});
        m_thread->start();
        // The fifth frame makes the consumer request the stop, so the blocking wait that follows
        // needs no more events.
        QVERIFY(QTest::qWaitFor([this] { return m_consumer.frames.size() == 5; }, 5000));
        QVERIFY(m_thread->wait(5000));
        // After the last request the worker goes back to the first, hence the fifth frame is from
        // set 2 again.
        QCOMPARE(m_consumer.sets, (QList<int>{2, 3, 2, 3, 2}));
        QCOMPARE(m_consumer.frames[1].size(), 10);
    }

    void family2FrameInOneCall()
    {
        m_context->PVN = 0x2ABC;
        // The library's count decides the size of a family-2 frame: 150 bytes arrive although the
        // request says 100. The call itself carries offset 0 and length 0.
        FakeLibrary::get().chunkCount = [](int, int) { return 150; };
        useRequests({{3, 100}});
        QVERIFY(m_context->family2Device);
        m_thread->start();
        QVERIFY(QTest::qWaitFor([this] { return m_thread->isFinished(); }, 5000));
        QCOMPARE(FakeLibrary::get().chunks.size(), 1);
        QCOMPARE(FakeLibrary::get().chunks[0].offset, 0);
        QCOMPARE(FakeLibrary::get().chunks[0].length, 0);
        QCOMPARE(m_consumer.frames.size(), 1);
        QCOMPARE(m_consumer.frames[0].size(), 150);
    }

    // An empty read that finds the count above 100 (the 102nd) signals a restart and drops the
    // frame. One signal is pending at a time: the next goes once the receivers' thread has
    // taken the last one.
    void restartSignalAfterEmptyReads()
    {
        m_context->frameConsumed = true;
        // The spy is called directly at the moment of the signal, so it counts without any events
        // being processed.
        QSignalSpy restarts(m_thread.get(), &DataThread::threadRestart);
        FakeLibrary::get().chunkCount = [](int, int) { return 0; };
        uint8_t buffer[1024];
        QVERIFY(!m_thread->readFrame(&m_device, buffer, 2, 200));
        QCOMPARE(restarts.size(), 1);
        // Reads 1 to 101 raise the count to 101; read 102 finds it above 100 and gives the frame
        // up. The count then starts again at 0, so a further call takes another 102 reads.
        QCOMPARE(chunkCalls(), 102);
        QVERIFY(!m_thread->readFrame(&m_device, buffer, 2, 200));
        // The limit was reached again, but the first signal is still pending, so no second one
        // goes out.
        QCOMPARE(restarts.size(), 1);
        QCOMPARE(chunkCalls(), 204);
        QCoreApplication::processEvents();
        QVERIFY(!m_thread->readFrame(&m_device, buffer, 2, 200));
        QCOMPARE(restarts.size(), 2);
        QCOMPARE(chunkCalls(), 306);
    }

    // A stop while a pulled frame answers nothing ends the read at the next empty answer, not
    // after the hundred retries before a restart: the window waits for the worker to stop.
    void aStopEndsTheEmptyReads()
    {
        m_context->frameConsumed = true;
        // The pause stretches 102 empty reads to over 200 ms, which leaves time to request the
        // stop in the middle of them.
        FakeLibrary::get().chunkCount = [](int, int) {
            QThread::msleep(2);
            return 0;
        };
        useRequests({{2, 200}});
        m_thread->start();
        QVERIFY(QTest::qWaitFor([this] { return chunkCalls() >= 3; }, 5000));
        m_thread->requestStop();
        const int atStop = chunkCalls();
        QVERIFY(m_thread->wait(5000));
        // One more read is allowed, because the worker may have passed its check for a stop just
        // before the request came.
        QVERIFY2(chunkCalls() <= atStop + 1, qPrintable(QStringLiteral("%1 reads after the stop").arg(chunkCalls() - atStop)));
    }

    // A pulled cable: every read comes back empty at once. Restarts reach a slow receiver on
    // the user-interface thread one at a time instead of piling up in its queue.
    void restartsDoNotPileUp()
    {
        FakeLibrary::get().chunkCount = [](int, int) { return 0; };
        useRequests({{2, 200}});
        int handled = 0;
        connect(m_thread.get(), &DataThread::threadRestart, this, [&handled] {
            ++handled;
            QThread::msleep(20); // the receiver pauses on each signal
        });
        m_thread->startReading();
        // Processes events, so the receiver handles signals here, 20 ms at a time, while the
        // worker goes on failing.
        QTest::qWait(300);
        m_thread->requestStop();
        QVERIFY(m_thread->wait(5000));
        // Whatever is still queued after the worker has ended is delivered by the next call and
        // counted against this value.
        const int before = handled;
        QCoreApplication::processEvents();
        QVERIFY2(handled - before <= 1, qPrintable(QString::number(handled - before)));
        // Without this the test would also pass if hardly any restart had been signalled.
        QVERIFY(before >= 2);
    }

    // A stop that came while no loop ran is not carried into the next start.
    void everyStartBeginsWithoutAStaleStop()
    {
        m_thread->start(); // no request list: returns at once
        QVERIFY(m_thread->wait(5000));
        m_thread->requestStop();
        useRequests({{2, 20}});
        m_consumer.stopAfter = 3;
        // A stop left over from above would end the loop before the three frames are in.
        m_thread->startReading();
        QVERIFY(QTest::qWaitFor([this] { return m_consumer.frames.size() == 3; }, 5000));
        QVERIFY(m_thread->wait(5000));
    }

    // With nothing to read (an empty request, no device) the loop waits instead of spinning,
    // and a stop still ends it at once.
    void nothingToReadDoesNotSpin_data()
    {
        QTest::addColumn<bool>("device");
        QTest::addColumn<int>("length");
        QTest::newRow("zero-length request") << true << 0;
        QTest::newRow("no device") << false << 20;
    }
    void nothingToReadDoesNotSpin()
    {
        QFETCH(bool, device);
        QFETCH(int, length);
        if (!device)
            m_context->devices = nullptr;
        useRequests({{2, quint16(length)}});
        timespec before{}, after{};
        // This clock adds up the processor time of all threads in the process. The test's thread
        // sleeps in between, so nearly all the time measured is the worker's.
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &before);
        m_thread->startReading();
        QThread::msleep(500);
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &after);
        QElapsedTimer stopping;
        stopping.start();
        m_thread->requestStop();
        QVERIFY(m_thread->wait(5000));
        QVERIFY(stopping.elapsed() < 1000);
        // The nanosecond part may be negative: from 1 s 900,000,000 ns to 2 s 100,000,000 ns gives
        // 1000 - 800 = 200 ms.
        const double cpuMs = (after.tv_sec - before.tv_sec) * 1e3 + (after.tv_nsec - before.tv_nsec) / 1e6;
        QVERIFY2(cpuMs < 250, qPrintable(QStringLiteral("%1 ms of processor time in 500 ms").arg(cpuMs))); // a spin takes all 500
    }

    // Successful chunks do not clear the count of empty reads.
    void emptyReadsCountAcrossFrames()
    {
        // With no waiting time, readFrame() does not hold this thread up for an acknowledgement
        // that could not arrive during the call.
        m_thread->setHandOverTimeout(0);
        QSignalSpy restarts(m_thread.get(), &DataThread::threadRestart);
        // Calls are numbered from 0: even ones come back empty and odd ones full, so each chunk
        // costs one empty read and one good one. A frame of 200 channels has 4 chunks, and 25
        // frames give 100 empty reads.
        FakeLibrary::get().chunkCount = [](int call, int length) { return call % 2 ? length : 0; };
        uint8_t buffer[1024];
        for (int frame = 0; frame < 25; ++frame)
            QVERIFY(m_thread->readFrame(&m_device, buffer, 2, 200)); // 4 empty reads each
        QCOMPARE(m_thread->failureCount(), 100);
        QVERIFY(m_thread->readFrame(&m_device, buffer, 2, 55));     // 101
        QVERIFY(!m_thread->readFrame(&m_device, buffer, 2, 55));    // the 102nd
        QCOMPARE(restarts.size(), 1);
        QCOMPARE(m_thread->failureCount(), 0);
    }

    void badFramesAreDropped_data()
    {
        // A length of -1 marks the family-2 row, and an oversizedCall of -1 means that no chunk is
        // spoiled. Lengths of 0 and 1025 are refused before the library is called, hence 0 calls.
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("oversizedCall"); // the chunk call that claims 10 bytes too many
        QTest::addColumn<int>("libraryCalls");
        QTest::newRow("longer than the frame buffer") << 1025 << -1 << 0;
        QTest::newRow("zero length") << 0 << -1 << 0;
        QTest::newRow("oversized last chunk") << 200 << 3 << 4;
        QTest::newRow("oversized family-2 frame") << -1 << 0 << 1;
        QTest::newRow("oversized first chunk") << 200 << 0 << 1;
    }
    void badFramesAreDropped()
    {
        QFETCH(int, length);
        QFETCH(int, oversizedCall);
        QFETCH(int, libraryCalls);
        if (length < 0) { // a family-2 frame larger than the frame buffer
            // Set directly, because this test does not go through useRequests().
            m_context->family2Device = true;
            length = 200;
            FakeLibrary::get().chunkCount = [](int, int) { return 1025; };
        } else {
            FakeLibrary::get().chunkCount = [oversizedCall](int call, int n) {
                return call == oversizedCall ? n + 10 : n;
            };
        }
        // The 64 bytes behind the 1024 of the frame buffer are a guard; the check below finds a
        // write that runs over the end.
        uint8_t buffer[1024 + 64];
        std::memset(buffer, 0xEE, sizeof buffer);
        QVERIFY(!m_thread->readFrame(&m_device, buffer, 2, uint16_t(length)));
        QCOMPARE(chunkCalls(), libraryCalls);
        QCOMPARE(buffer[1024], 0xEE);
        // Lets a frame that was handed over by mistake reach the consumer before the list is
        // checked.
        QTest::qWait(0);
        QVERIFY(m_consumer.frames.isEmpty());
    }

    void noDeliveryWhileTheMainTestIsOff()
    {
        m_context->mainTestRunning = false;
        useRequests({{2, 200}});
        m_thread->start();
        QTest::qWait(300);
        // One frame read, then the two-second wait for a frame that was never handed over.
        QCOMPARE(chunkCalls(), 4);
        // mainTestRunning comes back but currentView leaves 2, and the frame read earlier must
        // still not be delivered.
        m_context->mainTestRunning = true;
        m_context->currentView = 1;
        m_thread->requestStop();
        QVERIFY(m_thread->wait(5000));
        QVERIFY(m_consumer.frames.isEmpty());
    }

    void pauseResumeAndStopWhilePaused()
    {
        m_context->mainTestRunning = false;
        // Nothing is handed over here, so a short timeout keeps the loop reading; 8 chunk calls
        // are two full frames.
        m_thread->setHandOverTimeout(5);
        useRequests({{2, 200}});
        m_thread->start();
        QVERIFY(QTest::qWaitFor([this] { return chunkCalls() >= 8; }, 5000));
        m_thread->pause();
        // Gives the worker time to finish what it was doing when the pause came; from then on the
        // number of calls must stand still.
        QTest::qWait(50);
        const int paused = chunkCalls();
        QTest::qWait(100);
        QCOMPARE(chunkCalls(), paused);
        m_thread->resume();
        QVERIFY(QTest::qWaitFor([&] { return chunkCalls() > paused; }, 5000));
        m_thread->pause();
        QTest::qWait(50);
        // The stop has to wake a paused worker, or the wait below runs into its limit.
        m_thread->requestStop();
        QVERIFY(m_thread->wait(5000));
    }

    // Frames handed over after the consumer is gone are freed with their queued calls.
    void framesWithoutReceiverAreFreed()
    {
        disconnect(m_thread.get(), nullptr, &m_consumer, nullptr);
        m_thread->setHandOverTimeout(1);
        useRequests({{2, 100}});
        m_thread->start();
        // 100 channels take two chunks, 55 and 45, so 20 calls are about ten frames without a
        // receiver.
        QVERIFY(QTest::qWaitFor([this] { return chunkCalls() >= 20; }, 5000));
        m_thread->requestStop();
        QVERIFY(m_thread->wait(5000));
        m_thread.reset(); // pending deliveries go with the object; the sanitizer build checks
    }

    void rawDataCommand_data()
    {
        QTest::addColumn<int>("countByte");
        QTest::addColumn<int>("asked");
        QTest::addColumn<int>("expected");
        // A 72-byte reply has its count in byte 16 and data in bytes 17 to 71, which is room for
        // 55. A count above that, or above the number asked for, makes the whole chunk 0 rather
        // than being cut down.
        QTest::newRow("full chunk") << 55 << 55 << 55;
        QTest::newRow("short chunk") << 20 << 55 << 20;
        QTest::newRow("more than asked") << 36 << 35 << 0;
        QTest::newRow("more than a reply holds") << 56 << 200 << 0;
        QTest::newRow("count 255") << 255 << 300 << 0;
        QTest::newRow("no data") << 0 << 55 << 0;
    }
    void rawDataCommand()
    {
        QFETCH(int, countByte);
        QFETCH(int, asked);
        QFETCH(int, expected);
        FakeLibrary::get().answer = [countByte](const uint8_t *c, uint8_t *r) {
            acceptReply(c, r);
            r[16] = uint8_t(countByte);
            // Each data byte holds its own index, so the first byte copied out must be 17.
            for (int i = 17; i < 72; ++i)
                r[i] = uint8_t(i);
            return uint8_t(1);
        };
        m_context->PVN = 0x5000;
        useRequests({{31, 100}});
        uint8_t chunk[55 + 16];
        std::memset(chunk, 0xEE, sizeof chunk);
        const RawDataParameters p = rawDataParameters(31);
        QCOMPARE(int(m_thread->readChunkByCommand(&m_device, chunk, p.axis, p.groupCode, p.kindCode, 300,
                                                  uint16_t(asked))),
                 expected);
        QCOMPARE(chunk[55], 0xEE);
        if (expected > 0)
            QCOMPARE(chunk[0], 17);
        const QByteArray sent = FakeLibrary::get().commands.value(0);
        QCOMPARE(sent.size(), 72);
        // Offset and length go low byte first: offset 300 is 0x012C, sent as 2c 01, and a length
        // of 55 is sent as 37 00. The three bytes before the offset are axis, group and kind.
        QCOMPARE(sent.left(18).toHex(' '),
                 QByteArray("00 00 01 00 00 00 00 00 00 a5 01 01 08 02 2c 01 ")
                     + QByteArray::number(asked & 0xFF, 16).rightJustified(2, '0') + ' '
                     + QByteArray::number(asked >> 8, 16).rightJustified(2, '0'));
    }

    void rawDataCommandGates()
    {
        FakeLibrary::get().answer = [](const uint8_t *c, uint8_t *r) {
            acceptReply(c, r);
            r[16] = 5;
            return uint8_t(1);
        };
        uint8_t chunk[55];
        // The conditions are met one after another, so each 0 has a single cause: first the family
        // flag, then the kind of frame, and at the end the missing device.
        QCOMPARE(int(m_thread->readChunkByCommand(&m_device, chunk, 0, 4, 1, 0, 55)), 0); // not family 5
        m_context->family5Device = true;
        m_device.kind = 2;
        QCOMPARE(int(m_thread->readChunkByCommand(&m_device, chunk, 0, 4, 1, 0, 55)), 0); // not an IR frame
        m_device.kind = 1;
        QCOMPARE(int(m_thread->readChunkByCommand(&m_device, chunk, 0, 4, 1, 0, 55)), 5);
        QCOMPARE(int(m_thread->readChunkByCommand(nullptr, chunk, 0, 4, 1, 0, 55)), 0);
    }

    void rawDataParametersOfEachKind_data()
    {
        QTest::addColumn<int>("set");
        QTest::addColumn<int>("axis");
        QTest::addColumn<int>("group");
        QTest::addColumn<int>("kind");
        // X gives axis 0 and Y axis 1, while T0, T1 and T2 give group 8, 4 and 0. So T1_Y_ADC, set
        // 3, becomes axis 1, group 4, kind 1. AGC, UNT and DELTA share kind 2.
        QTest::newRow("T0_X_ADC") << 0 << 0 << 8 << 1;
        QTest::newRow("T1_Y_ADC") << 3 << 1 << 4 << 1;
        QTest::newRow("T2_X_ORG") << 10 << 0 << 0 << 3;
        QTest::newRow("T1_X_AGC") << 14 << 0 << 4 << 2;
        QTest::newRow("T2_Y_UNT") << 23 << 1 << 0 << 2;
        QTest::newRow("T0_X_REVERSE") << 24 << 0 << 8 << 0;
        QTest::newRow("T2_Y_DELTA") << 35 << 1 << 0 << 2;
        QTest::newRow("beyond the table") << 37 << 1 << 8 << 0;
    }
    void rawDataParametersOfEachKind()
    {
        QFETCH(int, set);
        QFETCH(int, axis);
        QFETCH(int, group);
        QFETCH(int, kind);
        const RawDataParameters p = rawDataParameters(set);
        QCOMPARE(p.axis, axis);
        QCOMPARE(p.groupCode, group);
        QCOMPARE(p.kindCode, kind);
    }
};

// Queued signals need an application object but no window. The moc file is included because the
// Q_OBJECT classes are defined in this source file.
QTEST_GUILESS_MAIN(TestDataThread)
#include "tst_datathread.moc"
