/*
 * Describes simulated touch frames in INI texts and checks what the simulator then reports: device
 * records, channel data, command replies, injected faults, and plug and unplug events. The tests
 * share one Simulator instance, so each loads its own description before it checks anything. The
 * load helper also refills the device records, which the read and send helpers pass back to the
 * simulator to address the first frame. The last tests steer the same instance through the control
 * server, both directly and from a separate kelvane-ctl process.
 */
#include "controlserver.h"
#include "simulator.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using kelvane::Simulator;

namespace {

struct CallbackLog
{
    QStringList events;
    // Static because the registration takes a plain function pointer; the log itself comes back
    // through owner. An event is stored as name and flag, so a removal of Frame A reads "Frame A
    // 0".
    static int record(const char *name, uint8_t arrived, void *owner)
    {
        static_cast<CallbackLog *>(owner)->events << QStringLiteral("%1 %2").arg(QLatin1StringView(name)).arg(arrived);
        return 0;
    }
};

// Builds the 72-byte request for raw data. Offset and length are stored low byte first: an offset
// of 300 (0x012C) gives 0x2C in byte 14 and 0x01 in byte 15.
QByteArray rawCommand(int axis, int groupCode, int kindCode, int offset, int length)
{
    QByteArray c(72, '\0');
    c[2] = 1;
    c[9] = char(0xA5);
    c[10] = 0x01;
    c[11] = char(axis);
    c[12] = char(groupCode);
    c[13] = char(kindCode);
    c[14] = char(offset & 0xFF);
    c[15] = char(offset >> 8);
    c[16] = char(length & 0xFF);
    c[17] = char(length >> 8);
    return c;
}

} // namespace

class TestSimulator : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // The same object that the control server acts on, and its state lasts from one test to the
    // next.
    Simulator &sim = Simulator::instance();
    // Passed as an array, it stands for its first record in most calls. At most two records are
    // ever asked for.
    TouchDeviceRecord m_devices[3]{};

    // Describes the frames with an INI text and reads the device records.
    int load(const QByteArray &ini)
    {
        // The same file is overwritten on each load. Its folder matters as well, since the replay
        // test puts its data file next to it.
        const QString path = m_dir.filePath(QStringLiteral("frame.ini"));
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(ini);
        file.close();
        const int frames = sim.load(path);
        // Clearing first keeps a record of an earlier test from passing for a new one when
        // deviceInfo fills fewer than two.
        std::memset(m_devices, 0, sizeof m_devices);
        sim.deviceInfo(m_devices, 2);
        return frames;
    }

    // Cuts the buffer to the count the library returns, so an empty result means that no data
    // came. The 1024 bytes leave ample room for the lengths used here.
    QByteArray read(int set, int offset, int length)
    {
        QByteArray buffer(1024, '\0');
        const int n = sim.readBuffer(m_devices, reinterpret_cast<uint8_t *>(buffer.data()), uint8_t(set),
                                     uint16_t(offset), uint16_t(length));
        return buffer.left(n);
    }

    // Sends a command; the reply, or empty when the library reports failure.
    QByteArray send(const QByteArray &command)
    {
        QByteArray reply(72, '\0');
        // Success comes from the return value alone. An empty array can't be confused with a
        // reply, which is always 72 bytes here.
        const bool ok = sim.sendCommand(m_devices, reinterpret_cast<const uint8_t *>(command.constData()),
                                        reinterpret_cast<uint8_t *>(reply.data()));
        return ok ? reply : QByteArray();
    }

    // Fills the same fixed byte 2 as rawCommand(), then the two command bytes. Byte 13 carries an
    // argument, such as the block length in commandAnswers().
    static QByteArray command(int group, int sub, int byte13 = 0)
    {
        QByteArray c(72, '\0');
        c[2] = 1;
        c[9] = char(group);
        c[10] = char(sub);
        c[13] = char(byte13);
        return c;
    }

private slots:
    void noDescriptionMeansNoFrame()
    {
        QCOMPARE(sim.load(m_dir.filePath(QStringLiteral("missing.ini"))), 0);
        QCOMPARE(sim.deviceCount(), 0);
        QCOMPARE(sim.deviceInfo(m_devices, 1), 0);
    }

    void identity()
    {
        // The second section sets only its pvn, and the checks on the second record are limited to
        // that.
        QCOMPARE(load("[link]\nframes=2\n[frame]\nkind=2\nvid=0x1234\npid=77\npvn=0x3322\n"
                      "name=IR Touch Device ABC\nsid=0x11223344,0x5566\nfid=0x1234,0x00AB\nfid_family=2\n"
                      "max_points=6\nx_channels=120\ny_channels=90\n[frame2]\npvn=0x3323\n"),
                 2);
        QCOMPARE(sim.deviceCount(), 2);
        QCOMPARE(m_devices[0].kind, 2);
        QCOMPARE(m_devices[0].vid, 0x1234);
        QCOMPARE(m_devices[0].pid, 77);
        QCOMPARE(m_devices[0].pvn, 0x3322);
        QCOMPARE(m_devices[1].pvn, 0x3323);
        QCOMPARE(QByteArray(m_devices[0].deviceName), QByteArray("IR Touch Device ABC"));
        QCOMPARE(int(sim.deviceDetail(m_devices, 2)), 2);
        QCOMPARE(m_devices[0].sidFirst, 0x11223344u);
        QCOMPARE(m_devices[0].sidSecond, 0x5566);
        QCOMPARE(m_devices[0].fidFirst, 0x1234);
        QCOMPARE(m_devices[0].fidSecond, 0xAB);
        QCOMPARE(m_devices[0].fidFamily, 2);
        QCOMPARE(int(sim.maxPoints(m_devices)), 6);
        QCOMPARE(sim.channelCount(m_devices, 0), 120);
        QCOMPARE(sim.channelCount(m_devices, 1), 90);
    }

    void longTextsAreTerminatedInsideTheirBuffers()
    {
        load("[frame]\nname=" + QByteArray(900, 'N') + "\nmodel=" + QByteArray(400, 'M') + "\n");
        // A name of 900 characters must be cut to one less than its field, leaving the last byte
        // for the terminator.
        QCOMPARE(qstrnlen(m_devices[0].deviceName, sizeof m_devices[0].deviceName), sizeof m_devices[0].deviceName - 1);
        // Eight bytes more than the 260 the library may fill, all preset to 'x'. 259 characters
        // and a terminator use up bytes 0 to 259, so byte 260 must still hold 'x'.
        char model[260 + 8];
        std::memset(model, 'x', sizeof model);
        QCOMPARE(int(sim.productModel(m_devices, model)), 1);
        QCOMPARE(qstrlen(model), 259u);
        QCOMPARE(model[260], 'x');
    }

    void countsBecomeReadyAfterPolls()
    {
        load("[frame]\ncount_polls=3\n");
        // With count_polls=3 the first three questions get 0 and the fourth gets the count. The Y
        // axis then still answers 0, so each axis counts its own polls.
        QCOMPARE(sim.channelCount(m_devices, 0), 0);
        QCOMPARE(sim.channelCount(m_devices, 0), 0);
        QCOMPARE(sim.channelCount(m_devices, 0), 0);
        QCOMPARE(sim.channelCount(m_devices, 0), 200);
        QCOMPARE(sim.channelCount(m_devices, 1), 0);
    }

    void levelsNoiseAndRepeatability()
    {
        // The entry for T1_X_ADC takes precedence over the general ADC level: set 2 reads near 10,
        // 20, 30, while set 0 reads near 100.
        const QByteArray ini = "[frame]\nnoise=3\nseed=9\n[levels]\nADC=100\nT1_X_ADC=10,20,30\n";
        load(ini);
        const QByteArray first = read(2, 0, 55);
        QCOMPARE(first.size(), 55);
        QVERIFY(qAbs(int(uint8_t(first[0])) - 10) <= 3);
        QVERIFY(qAbs(int(uint8_t(first[2])) - 30) <= 3);
        QVERIFY(qAbs(int(uint8_t(first[54])) - 30) <= 3); // a short list repeats its last value
        const QByteArray other = read(0, 0, 55);
        QVERIFY(qAbs(int(uint8_t(other[7])) - 100) <= 3);
        // Loading again has to restart the noise as well, as the comparison is byte for byte and
        // not within the tolerance of 3.
        load(ini);
        QCOMPARE(read(2, 0, 55), first); // the same description reads the same
    }

    void levelsWithTonOff()
    {
        load("[frame]\nnoise=0\n[levels]\nADC=175\n[levels_ton_off]\nT1_Y_ADC=33\n");
        // The T1_Y_ADC entry belongs to the Ton-off section, so with Ton on the general level of
        // 175 applies.
        QCOMPARE(uint8_t(read(3, 0, 5)[0]), 175);
        sim.setTon(m_devices, false);
        QCOMPARE(uint8_t(read(3, 0, 5)[0]), 33);
        QCOMPARE(uint8_t(read(2, 0, 5)[0]), 120); // default level with Ton off
        sim.setTon(m_devices, true);
        QCOMPARE(uint8_t(read(3, 0, 5)[0]), 175);
    }

    void defects()
    {
        // Channel 3 is fixed at 0 and channel 4 gets noise of its own. The entries with T9 and
        // with channel x fit nothing, and the load has to get past them.
        load("[frame]\nnoise=0\n[levels]\nADC=100\n[defects]\nT1_X_ADC/3=0\nT1_X_ADC/4=noise 50\n"
             "T9_X_ADC/1=0\nT1_X_ADC/x=0\n");
        // Largest distance from 100 seen on channel 4 in 20 reads. General noise is off, so more
        // than 10 can only come from the defect.
        int spread = 0;
        for (int i = 0; i < 20; ++i) {
            const QByteArray frame = read(2, 0, 10);
            QCOMPARE(uint8_t(frame[3]), 0);
            QCOMPARE(uint8_t(frame[2]), 100);
            spread = std::max(spread, qAbs(int(uint8_t(frame[4])) - 100));
        }
        QVERIFY(spread > 10);
    }

    void chunkedReadsStopAtTheAxis()
    {
        load("[frame]\nx_channels=60\n");
        // Of 60 channels, 5 are left from offset 55 and none from offset 60. Set 36 gives no data
        // at all.
        QCOMPARE(read(2, 55, 55).size(), 5);
        QCOMPARE(read(2, 60, 55).size(), 0);
        QCOMPARE(read(36, 0, 10).size(), 0);
    }

    void family2ReturnsTheWholeFrame()
    {
        load("[frame]\npvn=0x2100\ny_channels=100\n");
        // A requested length of 0 still returns all 100 Y channels with this pvn.
        QCOMPARE(read(3, 0, 0).size(), 100);
    }

    void family5AnswersOnlyTheRawDataCommand()
    {
        load("[frame]\npvn=0x5001\nnoise=0\n[levels]\nDELTA=77\n");
        QCOMPARE(read(0, 0, 55).size(), 0);
        // The description gives no channel count, so the default of 100 applies: from channel 50
        // only 50 of the 55 requested are left. Byte 16 holds that number and the data starts at
        // byte 17.
        const QByteArray reply = send(rawCommand(1, 0, 2, 50, 55)); // T2 Y DELTA from channel 50
        QCOMPARE(uint8_t(reply[8]), 0xFC);
        QCOMPARE(uint8_t(reply[10]), 0x81);
        QCOMPARE(int(reply[16]), 50); // 100 Y channels
        QCOMPARE(uint8_t(reply[17]), 77);
    }

    void commandAnswers()
    {
        load("[frame]\nf_mode=1\nburn_state=2\nx_interval=5\ny_interval=6\nconfig_size=130\nx_boards=60,70\n");
        QCOMPARE(int(send(command(0xA8, 0x0C))[13]), 1);
        QCOMPARE(int(send(command(0xA5, 0x06))[15]), 2);
        const QByteArray intervals = send(command(0xA5, 0x09));
        QCOMPARE(int(intervals[14]), 5);
        QCOMPARE(int(intervals[15]), 6);
        // An argument of 0 asks for the size of the block, which comes back low byte first in
        // bytes 14 and 15.
        const QByteArray size = send(command(0xAC, 0x01, 0));
        QCOMPARE(int(size[13]), 1);
        QCOMPARE(uint8_t(size[14]) + 256 * uint8_t(size[15]), 130);
        QByteArray block;
        // A 72-byte reply has 14 bytes in front of the data, which leaves 58 per chunk: 58 + 58 +
        // 14 = 130. The requests carry a length but no offset.
        for (int n : {58, 58, 14}) {
            const QByteArray chunk = send(command(0xAC, 0x01, n));
            QCOMPARE(int(chunk[11]), n + 1);
            QCOMPARE(int(chunk[13]), n);
            block += chunk.mid(14, n);
        }
        QCOMPARE(block.size(), 130);
        QCOMPARE(int(block[32]), 60);
        QCOMPARE(int(block[33]), 70);
        // Only two boards are described, so the third place stays 0.
        QCOMPARE(int(block[34]), 0);
        QVERIFY(send(command(0x12, 0x34)).isEmpty());
    }

    void faults_data()
    {
        QTest::addColumn<QByteArray>("faults");
        QTest::addColumn<QString>("emptyReads"); // which of reads 1..12 come back empty
        QTest::newRow("none") << QByteArray() << "";
        QTest::newRow("every third") << QByteArray("empty_every=3") << "3 6 9 12";
        QTest::newRow("burst") << QByteArray("empty_burst_start=4\nempty_burst_count=3") << "4 5 6";
    }
    void faults()
    {
        QFETCH(QByteArray, faults);
        QFETCH(QString, emptyReads);
        // All rows run on the one simulator, so a load has to restart the read count. Otherwise
        // the burst row, which expects gaps at 4 to 6, would go on counting from the row before.
        load("[faults]\n" + faults + "\n");
        QStringList empty;
        for (int i = 1; i <= 12; ++i) {
            if (read(2, 0, 55).isEmpty())
                empty << QString::number(i);
        }
        QCOMPARE(empty.join(QLatin1Char(' ')), emptyReads);
    }

    void oversizedCounts()
    {
        load("[faults]\noversized_every=2\n");
        QByteArray buffer(1024, '\0');
        auto *b = reinterpret_cast<uint8_t *>(buffer.data());
        // Calls readBuffer directly because the reported count is what matters. Every second read
        // claims 10 more than requested, 65 for 55, and a raw command for 20 likewise reports 30.
        QCOMPARE(int(sim.readBuffer(m_devices, b, 2, 0, 55)), 55);
        QCOMPARE(int(sim.readBuffer(m_devices, b, 2, 0, 55)), 65);
        load("[frame]\npvn=0x5000\n[faults]\noversized_every=1\n");
        QCOMPARE(int(send(rawCommand(0, 4, 1, 0, 20))[16]), 30);
    }

    void commandsFailNTimesFirst()
    {
        load("[faults]\ncommand_failures=2\n");
        // Two failures come before each success. Once a command has got through, the next one
        // starts with failures again.
        QVERIFY(send(command(0xA5, 0x09)).isEmpty());
        QVERIFY(send(command(0xA5, 0x09)).isEmpty());
        QVERIFY(!send(command(0xA5, 0x09)).isEmpty());
        QVERIFY(send(command(0xA5, 0x09)).isEmpty()); // and again for the next command
        QVERIFY(send(command(0xA8, 0x0C)).isEmpty());
    }

    void failingCalls()
    {
        load("[faults]\nfail_info=1\n");
        QCOMPARE(sim.deviceInfo(m_devices, 1), 0);
        load("[faults]\nfail_detail=1\nfail_start=1\n");
        QCOMPARE(int(sim.deviceDetail(m_devices, 1)), 0);
        QCOMPARE(int(sim.start(m_devices, true)), 0);
        // fail_start affects only switching on; switching off still succeeds.
        QCOMPARE(int(sim.start(m_devices, false)), 1);
    }

    void replayOfAMarluneDataFile()
    {
        QFile data(m_dir.filePath(QStringLiteral("run.dat")));
        data.open(QIODevice::WriteOnly);
        // Each record is a set name, a line of values and a blank line. The last one has an
        // unknown name and a value that is no number, and must not disturb the others.
        data.write("T1_X_ADC\r\n1 2 3 \r\n\nT1_Y_ADC\r\n9 \r\n\nT1_X_ADC\r\n4 5 6 \r\n\nbad\r\n7 x \r\n\n");
        data.close();
        load("[frame]\nnoise=0\n[levels]\nADC=50\n[replay]\nfile=run.dat\n");
        // The first read after the load gives the second T1_X_ADC record, and later reads from
        // offset 0 alternate between the two. The fourth channel isn't in the file and falls back
        // to the ADC level, 50 or 0x32.
        QCOMPARE(read(2, 0, 4), QByteArray("\x04\x05\x06\x32"));
        QCOMPARE(read(2, 0, 3), QByteArray("\x01\x02\x03"));
        QCOMPARE(read(2, 1, 2), QByteArray("\x02\x03")); // a frame's later chunks stay with it
        QCOMPARE(read(2, 0, 3), QByteArray("\x04\x05\x06"));
        QCOMPARE(read(3, 0, 2), QByteArray("\x09\x32"));
    }

    void arrivalAndRemovalReachTheCallback()
    {
        load("[link]\nframes=1\n[frame]\nname=Frame A\n");
        CallbackLog log;
        TouchRegistration r{};
        r.callback = &CallbackLog::record;
        r.owner = &log;
        QCOMPARE(int(sim.registerOwner(&r)), 1);
        QCOMPARE(int(sim.isRegistered()), 1);
        sim.unplug();
        QCOMPARE(sim.deviceCount(), 0);
        // While the frame is out, reads return nothing even though the old device record is still
        // passed in.
        QVERIFY(read(2, 0, 10).isEmpty());
        sim.unplug(); // already out: nothing more
        QCOMPARE(sim.plug(), 1);
        // 0 stands for removal and 1 for arrival. The second unplug in a row has added no event.
        QCOMPARE(log.events, (QStringList{"Frame A 0", "Frame A 1"}));
        // The log is a local variable, so the registration has to end before this function
        // returns. The unplug that follows must leave the count at 2.
        sim.unregisterOwner();
        sim.unplug();
        QCOMPARE(log.events.size(), 2);
    }

    void controlCommands()
    {
        load("[frame]\npvn=0x4322\n");
        // handle() needs no running server, so the command texts are checked here without a
        // socket.
        QVERIFY(kelvane::ControlServer::handle("status").startsWith("ok: source"));
        QVERIFY(kelvane::ControlServer::handle("status").contains("PVN 0x4322"));
        QCOMPARE(kelvane::ControlServer::handle("unplug"), QByteArray("ok: unplugged"));
        // Without a path, plug brings back the frame that was just unplugged; with a path that
        // doesn't exist it reports an error.
        QVERIFY(kelvane::ControlServer::handle("plug").startsWith("ok: 1 frame(s)"));
        QVERIFY(kelvane::ControlServer::handle("plug /no/such/file").startsWith("error"));
        QVERIFY(kelvane::ControlServer::handle("reboot").startsWith("error: unknown command"));
    }

    // kelvane-ctl reaches a running library through its socket.
    void controlOverTheSocket()
    {
        const QString socket = m_dir.filePath(QStringLiteral("ctl.sock"));
        // Set before the server starts, and inherited by the kelvane-ctl processes, so both sides
        // use this private socket.
        qputenv("KELVANE_SOCKET", socket.toLocal8Bit());
        load("[frame]\npvn=0x4322\n");
        kelvane::ControlServer server;
        QVERIFY(server.start());
        kelvane::ControlServer second;
        QVERIFY(!second.start()); // taken by a live listener

        QProcess ctl;
        ctl.start(QStringLiteral(KELVANE_CTL), {QStringLiteral("unplug")});
        // This blocks the test's thread without running its event loop, so the server has to
        // answer from elsewhere.
        QVERIFY(ctl.waitForFinished(5000));
        QCOMPARE(ctl.exitCode(), 0);
        QCOMPARE(ctl.readAllStandardOutput(), QByteArray("ok: unplugged\n"));
        QCOMPARE(sim.deviceCount(), 0);
        ctl.start(QStringLiteral(KELVANE_CTL), {QStringLiteral("bogus")});
        QVERIFY(ctl.waitForFinished(5000));
        QCOMPARE(ctl.exitCode(), 2);
        const QByteArray said = ctl.readAllStandardError();
        QVERIFY2(said.startsWith("kelvane-ctl: unknown command \"bogus\"\nUsage: kelvane-ctl"), said.constData()); // the reason, then the usage
        // --help wins over a valid command beside it: the usage goes to standard output and the
        // exit code is 0.
        ctl.start(QStringLiteral(KELVANE_CTL), {QStringLiteral("unplug"), QStringLiteral("--help")});
        QVERIFY(ctl.waitForFinished(5000));
        QCOMPARE(ctl.exitCode(), 0);
        QVERIFY(ctl.readAllStandardOutput().startsWith("Usage: kelvane-ctl"));
        // Stopping also removes the socket file. With nobody listening, kelvane-ctl ends with 2,
        // the same code as for an unknown command.
        server.stop();
        QVERIFY(!QFile::exists(socket));
        ctl.start(QStringLiteral(KELVANE_CTL), {QStringLiteral("status")});
        QVERIFY(ctl.waitForFinished(5000));
        QCOMPARE(ctl.exitCode(), 2);
    }

    void bundledFramesLoad()
    {
        const QDir frames(QStringLiteral(KELVANE_FRAMES));
        const QStringList files = frames.entryList({QStringLiteral("*.ini")});
        // Without a minimum, a wrong or empty folder would skip the loop and pass.
        QVERIFY(files.size() >= 12);
        for (const QString &file : files) {
            // Each bundled description has to yield exactly one frame; a failure names the file
            // concerned.
            QVERIFY2(sim.load(frames.filePath(file)) == 1, qPrintable(file));
            QVERIFY(sim.deviceInfo(m_devices, 1) == 1);
        }
    }
};

// Creates only a QCoreApplication, so unlike the end-to-end test this one needs no display.
QTEST_GUILESS_MAIN(TestSimulator)
#include "tst_simulator.moc"
