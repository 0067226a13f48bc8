/*
 * Checks how DeviceQueries asks a frame for its modes, intervals, configuration and limits, and
 * how it turns the answers into thresholds. A fake touch library answers in the frame's place and
 * keeps the commands it was sent. A test sets the version numbers that decide which queries are
 * allowed, runs one and looks at the context, where the results go, and at the recorded pauses.
 * Tests for bad replies start from a healthy reply and spoil one detail of it.
 */
#include "control/devicequeries.h"
#include "device/commandframe.h"
#include "fakelibrary.h"
#include "logcapture.h"
#include "startup/appcontext.h"

#include <QTest>

namespace {

// Answers every command as the frame's firmware does, with the given configuration size.
uint8_t healthyFirmware(const uint8_t *command, uint8_t *reply, int configSize)
{
    // Fills in the header that the queries check; the branches below add the data of the command
    // concerned.
    acceptReply(command, reply);
    if (command[9] == 0xA8)
        reply[13] = 1; // F mode
    if (command[9] == 0xA5 && command[10] == 0x06)
        reply[15] = 3;
    // The intervals: X in byte 14 and Y in byte 15.
    if (command[9] == 0xA5 && command[10] == 0x09) {
        reply[14] = 4;
        reply[15] = 3;
    }
    // Byte 13 of this command is the number of bytes wanted, and 0 asks for the size of the
    // configuration instead. The size comes back low byte first: 130 is 0x82, 0x00.
    if (command[9] == 0xAC && command[13] == 0) {
        reply[13] = 1;
        reply[14] = uint8_t(configSize & 0xFF);
        reply[15] = uint8_t(configSize >> 8);
    } else if (command[9] == 0xAC) {
        // The data starts at the chunk's own length, so a chunk of 58 holds 58, 59, ... and one of
        // 14 holds 14, 15, .... That lets a test tell which chunk a byte came from. With data from
        // byte 14 on, a 72-byte reply holds at most 58.
        const int n = command[13];
        reply[11] = uint8_t(n + 1);
        reply[13] = uint8_t(n);
        for (int i = 0; i < n; ++i)
            reply[14 + i] = uint8_t(n + i);
    }
    return 1;
}

} // namespace

class TestDeviceQueries : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppContext> m_ctx;
    // The context points at this member, so a test can change the kind or version right up to the
    // query.
    TouchDeviceRecord m_device{};
    QList<int> m_pauses;

    // Each call gives a new object. Results and state are kept in the context, so tests may use
    // one object for several queries or a new one for each.
    DeviceQueries queries()
    {
        return DeviceQueries(m_ctx.get(), [this](int ms) { m_pauses << ms; });
    }

private slots:
    void init()
    {
        FakeLibrary::reset();
        touchlib::bindForTesting(FakeLibrary::api());
        m_ctx = std::make_unique<AppContext>();
        m_device = {};
        m_device.kind = 1;
        m_ctx->devices = &m_device;
        m_pauses.clear();
    }

    void gates_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("devicePvn");
        QTest::addColumn<int>("contextPvn");
        QTest::addColumn<bool>("sent");
        // Two versions count: the one in the device record and the one in the context. The rows
        // test both sides of a limit, such as 0x3325 and 0x3324 for the F mode.
        QTest::newRow("F mode 0x3325") << "fmode" << 1 << 0x3325 << 0 << true;
        QTest::newRow("F mode 0x3324") << "fmode" << 1 << 0x3324 << 0 << false;
        QTest::newRow("F mode 0x4FFF") << "fmode" << 1 << 0x4FFF << 0 << true;
        QTest::newRow("F mode OI frame") << "fmode" << 2 << 0x4325 << 0 << false;
        // The record's version alone would not allow the query; the family-5 version in the
        // context does.
        QTest::newRow("F mode family 5 context") << "fmode" << 1 << 0x1234 << 0x5000 << true;
        QTest::newRow("burn 0x4325") << "burn" << 1 << 0x4325 << 0 << true;
        // Unlike the F mode, the burn state is also asked of a frame of kind 2.
        QTest::newRow("burn OI frame") << "burn" << 2 << 0x4325 << 0 << true;
        QTest::newRow("burn 0x5000") << "burn" << 1 << 0x5000 << 0x5000 << false;
        QTest::newRow("intervals family 5") << "intervals" << 1 << 0 << 0x5FFF << true;
        QTest::newRow("intervals 0x4FFF") << "intervals" << 1 << 0x4FFF << 0x4FFF << false;
        QTest::newRow("size family 5") << "size" << 1 << 0 << 0x5000 << true;
        QTest::newRow("size 0x6000") << "size" << 1 << 0 << 0x6000 << false;
    }
    void gates()
    {
        QFETCH(QString, query);
        QFETCH(int, kind);
        QFETCH(int, devicePvn);
        QFETCH(int, contextPvn);
        QFETCH(bool, sent);
        FakeLibrary::get().answer = [](const uint8_t *c, uint8_t *r) { return healthyFirmware(c, r, 48); };
        m_device.kind = kind;
        m_device.pvn = quint16(devicePvn);
        m_ctx->PVN = quint16(contextPvn);
        DeviceQueries q = queries();
        bool answered = false;
        if (query == "fmode")
            answered = q.queryFMode(&m_device);
        else if (query == "burn")
            answered = q.queryBurnState(&m_device);
        else if (query == "intervals")
            answered = q.queryIntervals(&m_device);
        else
            answered = q.queryConfigSize(&m_device) == 48;
        QCOMPARE(answered, sent);
        // A closed gate must send nothing at all, not just report failure.
        QCOMPARE(FakeLibrary::get().commands.size(), sent ? 1 : 0);
        QVERIFY(!q.queryFMode(nullptr) && !q.queryBurnState(nullptr) && !q.queryIntervals(nullptr));
    }

    void answersFillTheContext()
    {
        FakeLibrary::get().answer = [](const uint8_t *c, uint8_t *r) { return healthyFirmware(c, r, 48); };
        m_ctx->PVN = 0x5000;
        DeviceQueries q = queries();
        QVERIFY(q.queryIntervals(&m_device));
        QCOMPARE(m_ctx->XInterval, 4);
        QCOMPARE(m_ctx->YInterval, 3);
        // The burn query goes by the version in the record, so it is allowed here although the
        // context holds a family-5 version.
        m_device.pvn = 0x4325;
        QVERIFY(q.queryBurnState(&m_device));
        QCOMPARE(m_ctx->burnState, 3);
        // A query that succeeds at the first attempt asks for no pause.
        QVERIFY(m_pauses.isEmpty());
    }

    // A reply that fails a check is a failed attempt; after the last the targets stay cleared.
    void rejectedRepliesAndRetries_data()
    {
        QTest::addColumn<int>("result");   // what SendCmdTouchDev returns
        QTest::addColumn<int>("byte");     // the reply byte to spoil, -1 for none
        QTest::newRow("library reports failure") << 0 << -1;
        // Success is the result 1 exactly; another value that is not zero fails as well.
        QTest::newRow("library result 2") << 2 << -1;
        QTest::newRow("byte 8 not 0xFC") << 1 << 8;
        QTest::newRow("other group") << 1 << 9;
        QTest::newRow("sub-command without bit 7") << 1 << 10;
    }
    void rejectedRepliesAndRetries()
    {
        QFETCH(int, result);
        QFETCH(int, byte);
        FakeLibrary::get().answer = [result, byte](const uint8_t *c, uint8_t *r) {
            healthyFirmware(c, r, 48);
            if (byte >= 0)
                r[byte] ^= 0x01;
            return uint8_t(result);
        };
        m_ctx->PVN = 0x5000;
        // Values other than 0, so that the check below proves they were cleared and not merely
        // left alone.
        m_ctx->XInterval = m_ctx->YInterval = 9;
        m_device.pvn = 0x4325;
        m_ctx->burnState = 7;
        DeviceQueries q = queries();
        QVERIFY(!q.queryIntervals(&m_device));
        QCOMPARE(m_ctx->XInterval + m_ctx->YInterval, 0);
        QCOMPARE(FakeLibrary::get().commands.size(), 20);
        // A pause of 50 ms follows each failed attempt, the twentieth included, which makes one
        // second in all.
        QCOMPARE(m_pauses, QList<int>(20, 50));
        QVERIFY(!q.queryBurnState(&m_device));
        QCOMPARE(m_ctx->burnState, 0);
        QCOMPARE(FakeLibrary::get().commands.size(), 21); // one attempt only
    }

    // Once the frame has gone, a failing command is not retried.
    void noRetriesOnceTheFrameHasGone()
    {
        FakeLibrary::get().answer = [](const uint8_t *, uint8_t *) { return uint8_t(0); };
        m_ctx->PVN = 0x5000;
        // Set before the query: the first command is still sent, but its failure leads to neither
        // a pause nor a second attempt.
        m_ctx->frameRemoved = true;
        m_device.pvn = 0x5000;
        QVERIFY(!queries().queryIntervals(&m_device));
        QCOMPARE(FakeLibrary::get().commands.size(), 1);
        QVERIFY(m_pauses.isEmpty());
    }

    void configBlockInChunks()
    {
        LogCapture log;
        FakeLibrary::get().answer = [](const uint8_t *c, uint8_t *r) { return healthyFirmware(c, r, 130); };
        m_ctx->PVN = 0x5001;
        QVERIFY(queries().readConfigBlock(&m_device));
        QList<int> chunkSizes;
        for (const QByteArray &c : FakeLibrary::get().commands)
            chunkSizes << uint8_t(c[13]);
        // The 0 is the question for the size; then 130 = 58 + 58 + 14.
        QCOMPARE(chunkSizes, (QList<int>{0, 58, 58, 14}));
        // The block keeps the first 112 bytes of 130: chunk 58 gave 58 + i, chunk 14 gave 14 + i.
        QCOMPARE(m_ctx->configBlock[0], 58);
        QCOMPARE(m_ctx->configBlock[57], 58 + 57);
        QCOMPARE(m_ctx->configBlock[58], 58);
        // Byte 111 is the last one kept and lies in the second chunk at 111 - 58 = 53. The third
        // chunk starts at 116, so none of it is stored.
        QCOMPARE(m_ctx->configBlock[111], 58 + 53);
        // i is the offset of the chunk, j the number of failed attempts, and the first two data
        // bytes follow. xL is byte 32 of the block, 58 + 32 = 90, and yL is byte 40, 58 + 40 = 98.
        QCOMPARE(log.lines(), (QStringList{"nCfgDataSize is 130", "i=0, j=0, 58 59", "i=58, j=0, 58 59",
                                           "i=116, j=0, 14 15", "xL=90 yL=98"}));
    }

    void configBlockWithALastChunkOfOneByte()
    {
        LogCapture log;
        FakeLibrary::get().answer = [](const uint8_t *c, uint8_t *r) { return healthyFirmware(c, r, 59); };
        m_ctx->PVN = 0x5001;
        QVERIFY(queries().readConfigBlock(&m_device));
        // 59 bytes leave one for the second chunk. Its data is the single value 1, and the second
        // number in the line is 0 because the reply holds nothing there.
        QCOMPARE(log.lines().at(2), QStringLiteral("i=58, j=0, 1 0"));
    }

    void configBlockFailures()
    {
        LogCapture log;
        int sizeAnswers = 0;
        FakeLibrary::get().answer = [&sizeAnswers](const uint8_t *c, uint8_t *r) {
            healthyFirmware(c, r, 100);
            if (c[13] == 0)
                return uint8_t(++sizeAnswers > 0);
            // The size is answered but the chunks fail, so the read gives up at the first chunk
            // after 20 attempts. It returns before the xL line is logged.
            return uint8_t(0);
        };
        m_ctx->PVN = 0x5001;
        QVERIFY(!queries().readConfigBlock(&m_device));
        QCOMPARE(log.lines(), (QStringList{"nCfgDataSize is 100", "i=0, j=20, 0 0"}));
        // Bytes 32 to 47 hold the board counts and start at 64, so they stay usable after a failed
        // read; this looks at both ends of that range.
        QCOMPARE(m_ctx->configBlock[32], 64);
        QCOMPARE(m_ctx->configBlock[47], 64);
        QCOMPARE(m_ctx->configBlock[0], 0);
    }

    void configBlockOfOtherFamilies()
    {
        LogCapture log;
        m_ctx->PVN = 0x4322;
        // Other families have no block to read. This counts as success, and the board counts of 64
        // stand.
        QVERIFY(queries().readConfigBlock(&m_device));
        QVERIFY(FakeLibrary::get().commands.isEmpty());
        QCOMPARE(log.lines(), QStringList{"xL=64 yL=64"});
    }

    void boards_data()
    {
        QTest::addColumn<QByteArray>("counts");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("board");
        QTest::addColumn<int>("position");
        // Channel indices start at 0, boards and positions at 1. Eight boards of 64 cover indices
        // 0 to 511, and beyond them both results are 0.
        const QByteArray equal(8, char(64));
        QTest::newRow("first channel") << equal << 0 << 1 << 1;
        QTest::newRow("last of board 1") << equal << 63 << 1 << 64;
        QTest::newRow("first of board 2") << equal << 64 << 2 << 1;
        QTest::newRow("last channel") << equal << 511 << 8 << 64;
        QTest::newRow("beyond all boards") << equal << 600 << 0 << 0;
        // What an index of -1 becomes in 16 bits; it must not land on a board.
        QTest::newRow("wrapped index") << equal << 65535 << 0 << 0;
        // The boards have 10 and 20 channels: index 25 is 25 - 10 = 15 channels into board 2,
        // which is position 16.
        QTest::newRow("uneven boards") << QByteArray::fromHex("0a14000000000000") << 25 << 2 << 16;
        // Boards of 10, 0 and 10 channels: index 10 passes over the empty second board and is the
        // first channel of board 3.
        QTest::newRow("empty board skipped") << QByteArray::fromHex("0a000a0000000000") << 10 << 3 << 1;
    }
    void boards()
    {
        QFETCH(QByteArray, counts);
        QFETCH(int, index);
        QFETCH(int, board);
        QFETCH(int, position);
        const auto *c = reinterpret_cast<const quint8 *>(counts.constData());
        QCOMPARE(int(boardOfChannel(c, quint16(index))), board);
        QCOMPARE(int(positionOnBoard(c, quint16(index))), position);
    }

    void thresholdsFromTheDevice()
    {
        LogCapture log;
        FakeLibrary &f = FakeLibrary::get();
        // The table has 6 blocks of 12 values. The running numbers make a value taken from the
        // wrong column easy to spot; the values overwritten below are the ones the thresholds use.
        for (int i = 0; i < 72; ++i)
            f.tValues[size_t(i)] = 1000 + i;
        f.tValues[2 * 12 + 4] = 900;
        f.tValues[2 * 12 + 5] = 400;
        f.tValues[2 * 12 + 6] = 40;
        f.tValues[0 * 12 + 4] = 700;
        f.tValues[0 * 12 + 5] = 500;
        f.edge = {10, 10, 10, -5, 20};
        m_ctx->PVN = 0x3321;
        m_ctx->settings = defaultSettings(2);
        queries().deriveThresholds();
        const ActiveThresholds &t = m_ctx->thresholds;
        QCOMPARE(t.uMaxADCValue, 900);
        QCOMPARE(t.uMinADCValue, 400);
        // The last edge value lowers the minimum by that percentage: 400 less 20 percent is 320.
        QCOMPARE(t.uMinEdgeADCValue, 320);
        QCOMPARE(t.uMaxUNTValue, 40);
        QCOMPARE(t.uMaxAngleADCValue, 700);
        QCOMPARE(t.uMinAngleADCValue, 500);
        QCOMPARE(t.uAGCDeltaValue, 10);
        QCOMPARE(m_pauses, QList<int>{500});
        const QStringList lines = log.lines();
        // One line for the edge values, six for the blocks of the table and ten for the
        // thresholds.
        QCOMPARE(lines.size(), 1 + 6 + 10);
        QCOMPARE(lines[0], QStringLiteral("0010 0010 0010 -005 0020\n"));
        QCOMPARE(lines[1], QStringLiteral("1000 1001 1002 1003 0700 0500 1006 1007 1008 1009 1010 1011"));
        QCOMPARE(lines.mid(7), (QStringList{"uMaxADCValue: 900", "uMinADCValue: 400", "uMinEdgeADCValue: 320",
                                            "uMaxAngleADCValue: 700", "uMinAngleADCValue: 500",
                                            "uMaxUNTValue: 40", "uAGCDeltaValue: 10", "uMaxReverseValue: 1024",
                                            "uMinReverseValue: 0", "uNextStep: 0"}));
    }

    // After an arrival the second set of device limits applies.
    void thresholdsAfterAnArrival()
    {
        LogCapture log;
        FakeLibrary &f = FakeLibrary::get();
        // Columns 8, 9 and 10 of block 2 are used here, where the start-up case takes columns 4, 5
        // and 6.
        f.tValues[2 * 12 + 8] = 880;
        f.tValues[2 * 12 + 9] = 200;
        f.tValues[2 * 12 + 10] = 0x10021; // keeps its low 16 bits
        f.edge[4] = -10;
        m_ctx->PVN = 0x4FFE;
        m_ctx->startupThresholdSet = false;
        queries().deriveThresholds();
        QCOMPARE(m_ctx->thresholds.uMaxADCValue, 880);
        // A negative edge value raises the limit: 200 plus 10 percent is 220.
        QCOMPARE(m_ctx->thresholds.uMinEdgeADCValue, 220);
        QCOMPARE(m_ctx->thresholds.uMaxUNTValue, 0x21);
    }

    void thresholdsFromTheSettings_data()
    {
        QTest::addColumn<int>("pvn");
        QTest::addColumn<bool>("family5");
        QTest::addColumn<bool>("readsDevice");
        QTest::addColumn<int>("edge");
        // One below the 0x3321 of thresholdsFromTheDevice(): the limits are read from the frame,
        // yet the thresholds come from the settings.
        QTest::newRow("0x3320 reads but uses the settings") << 0x3320 << false << true << 10;
        QTest::newRow("0x4FFF") << 0x4FFF << false << false << 10;
        QTest::newRow("other family") << 0x1234 << false << false << 10;
        QTest::newRow("family 5") << 0x5000 << true << false << 0;
    }
    void thresholdsFromTheSettings()
    {
        QFETCH(int, pvn);
        QFETCH(bool, family5);
        QFETCH(bool, readsDevice);
        QFETCH(int, edge);
        LogCapture log;
        FakeLibrary::get().edge = {10, 10, 10, 10, 10};
        m_ctx->PVN = quint16(pvn);
        m_ctx->family5Device = family5;
        m_ctx->settings = defaultSettings(2);
        // Chosen here so that the checks can follow these two values from the settings to the
        // thresholds.
        m_ctx->settings.MaxUNTValue = 77;
        m_ctx->settings.NextStep = 1;
        queries().deriveThresholds();
        QCOMPARE(m_ctx->thresholds.uMaxADCValue, 800);
        QCOMPARE(m_ctx->thresholds.uMinEdgeADCValue, 540);
        QCOMPARE(m_ctx->thresholds.uMaxAngleADCValue, 720);
        QCOMPARE(m_ctx->thresholds.uMaxUNTValue, 77);
        QCOMPARE(m_ctx->thresholds.uNextStep, 1);
        // In family 5 the edge values are set to 0, while the thresholds are the same as in the
        // other rows.
        QCOMPARE(m_ctx->edgeADC[0], qint8(edge));
        QCOMPARE(FakeLibrary::get().calls.isEmpty(), !readsDevice);
    }

    void family5Windows()
    {
        LogCapture log;
        m_ctx->PVN = 0x5000;
        m_ctx->family5Device = true;
        m_ctx->XDataLen = 200;
        m_ctx->YDataLen = 100;
        m_ctx->XInterval = 4;
        m_ctx->YInterval = 2;
        queries().deriveThresholds();
        const auto window = [this](int block) {
            return qMakePair(m_ctx->tValues[size_t(block * 12 + 2)], m_ctx->tValues[size_t(block * 12 + 3)]);
        };
        // Even blocks are for X and odd ones for Y, and the margin is four intervals: 4 * 4 = 16
        // for X and 4 * 2 = 8 for Y. Blocks 0 and 1 lose it at the upper end, 199 - 16 = 183 and
        // 99 - 8 = 91.
        QCOMPARE(window(0), qMakePair(0, 183));
        QCOMPARE(window(1), qMakePair(0, 91));
        QCOMPARE(window(2), qMakePair(0, 199));
        QCOMPARE(window(3), qMakePair(0, 99));
        // Blocks 4 and 5 lose the margin at the lower end instead, so they start at 16 and 8;
        // blocks 2 and 3 cover all the channels.
        QCOMPARE(window(4), qMakePair(16, 199));
        QCOMPARE(window(5), qMakePair(8, 99));
        QCOMPARE(m_ctx->edgeADC[4], 0);
    }
};

QTEST_GUILESS_MAIN(TestDeviceQueries)
#include "tst_devicequeries.moc"
