// The test sequencer and the channel checks, driven frame by frame.
#include "evaluation/evaluationoutput.h"
#include "evaluation/testsequencer.h"
#include "logcapture.h"
#include "records/recordfiles.h"
#include "settings/channelsets.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

namespace {

// Indexed with int(ResultRow) and no bounds check, so the order must match the enum and a new row
// needs a name here. The names also become the prefixes that the tests filter events by.
const char *const kRowNames[] = {"T0X", "T0Y", "T1X", "T1Y", "T2X", "T2Y", "AGC", "T1XR", "T1YR"};

// Writes the record lines to the record files, as the live test does, and notes what the view
// would show, one line per event.
class RecordingHost : public EvaluationOutput
{
public:
    // These five overrides write real record files, which is why tests can read the log, the NG
    // log and the verdict back and compare them byte for byte.
    void rawFrame(int channelSet, const uchar *bytes, int count) override { appendRawFrame(channelSet, bytes, count); }
    void logLine(const QString &line) override { appendLogLine(line); }
    void ngLine(const QString &line) override { appendNgLine(line); }
    void values(int channelSet, const quint32 *values, int n) override { appendValues(channelSet, values, n); }
    void recordVerdict(bool pass) override { appendVerdict(pass); }

    // One list for different callbacks, in the order they arrive. The order of switching, waiting
    // and finishing can therefore be compared directly.
    QStringList events;
    // Holds the latest request only. It is -1 until the sequencer asks for a channel set, so a
    // test has to call device() before it feeds frames of the requested kind.
    int requestedSet = -1;
    int requestedLength = 0;
    QList<int> overall;
    int lastRowValue[kResultRowCount] = {};
    QStringList agc;
    // Off by default, so that row bar movements don't mix with the other events. A test that wants
    // them sets this before feeding, and init() clears it again.
    bool recordProgress = false;

    void setOverallProgress(int value) override { overall << value; }
    void setRowProgress(ResultRow row, int value) override
    {
        lastRowValue[int(row)] = value;
        if (recordProgress)
            events << QStringLiteral("row %1 %2").arg(QLatin1StringView(kRowNames[int(row)])).arg(value);
    }
    void setAgcProgress(int value) override { agc << QString::number(value); }
    void readChannelSet(int channelSet, int channels) override
    {
        requestedSet = channelSet;
        requestedLength = channels;
    }
    void switchReverseValues(bool on) override { events << (on ? QStringLiteral("ton on") : QStringLiteral("ton off")); }
    void wait(int ms) override { events << QStringLiteral("wait %1").arg(ms); }
    // `pass` has three states: an empty optional is a row shown without a colour, which differs
    // from a failed row. A passing T1 X step gives "T1X: T1_X_ADC -- PASS (green)".
    void showRowResult(ResultRow row, const QString &title, std::optional<bool> pass) override
    {
        events << QStringLiteral("%1: %2%3")
                      .arg(QLatin1StringView(kRowNames[int(row)]), title,
                           !pass ? QStringLiteral(" (no colour)") : *pass ? QStringLiteral(" (green)") : QStringLiteral(" (red)"));
    }
    void writePassText(const QString &line) override { events << QStringLiteral("pass text ") + line; }
    void writeFailText(const QString &line) override { events << QStringLiteral("fail text ") + line; }
    void testFinished() override { events << QStringLiteral("finished"); }
    void startDrawingTest() override { events << QStringLiteral("draw"); }
    void offerNextStep() override { events << QStringLiteral("next step"); }

    // The prefix is a regular expression, not plain text. Literal parentheses must be escaped, and
    // alternatives need a group, as in "(ton|wait)", because otherwise ^ would bind to the first
    // one alone. "T1X: " with its colon keeps T1XR rows out.
    QStringList only(const QString &prefix) const { return events.filter(QRegularExpression(QLatin1Char('^') + prefix)); }
};

} // namespace

// Each test adjusts m_setup, calls device() to prepare a plan, and then plays the hardware: it
// feeds frames of the kind the sequencer last requested through m_host. The sequencer answers
// through the same host, whose events, bars and record files are then compared. A channel's level
// is four times its byte, so 175 stands for 700 and 100 for 400. Even kinds are X and odd kinds
// are Y; an ADC step takes 20 frames and an AGC step takes one.
class TestEvaluation : public QObject
{
    Q_OBJECT

    TestSetup m_setup;
    // Declared before the sequencer, which holds a pointer to it, so that the sequencer is
    // destroyed first.
    RecordingHost m_host;
    std::unique_ptr<TestSequencer> m_sequencer;

    // A frame with every channel at `byte`, of the kind the sequencer asks for unless given.
    void feed(int byte, int kind = -1, int frames = 1)
    {
        for (int f = 0; f < frames; ++f) {
            // The request is read again for every frame, so one call can run across steps: 40
            // frames with no kind given fill two 20-frame steps, the second with its own kind and
            // length.
            const int k = kind >= 0 ? kind : m_host.requestedSet;
            QByteArray frame(m_setup.frame.channels(k % 2), char(byte));
            // A failing QVERIFY returns from this helper, not from the test that called it; the
            // test is still marked as failed.
            QVERIFY(m_sequencer->onFrame(reinterpret_cast<const uchar *>(frame.constData()), ushort(k),
                                         ushort(frame.size())));
        }
    }

    // Runs a whole test with every channel at `byte`; returns the kinds read, step by step.
    QList<int> runTest(int byte)
    {
        QList<int> kinds;
        while (!m_sequencer->finished()) {
            const int kind = m_host.requestedSet;
            // A frame count of zero means a new step has just opened, so a 20-frame step adds one
            // entry, not twenty. The isEmpty() part records the first kind even if the run starts
            // in the middle of a step.
            if (kinds.isEmpty() || m_sequencer->frameCount() == 0)
                kinds << kind;
            feed(byte);
            // The longest plan here has 14 steps. The cap stops the loop if the sequencer keeps
            // opening steps and never finishes.
            if (kinds.size() > 40)
                break;
        }
        return kinds;
    }

    // Prepares the plan for this device, so changes to limits or frame layout belong before the
    // call. It may be called twice in a test: the sequencer starts over, but the host keeps the
    // events of the first run.
    void device(int pvn, bool family5 = false)
    {
        m_setup.frame.pvn = quint16(pvn);
        m_setup.frame.family5 = family5;
        m_sequencer->prepare(m_setup);
    }

private slots:
    // Qt Test runs this before every test function and again for every data row, so no row sees
    // the setup or events of the one before.
    void init()
    {
        m_setup = TestSetup{};
        FrameLayout &f = m_setup.frame;
        f.xChannels = 20;
        f.yChannels = 10;
        // With 64 channels to a board, channel 63 is the last of board 1 and channel 64 is
        // labelled 2-001.
        f.xBoards.fill(64);
        f.yBoards.fill(64);
        TestLimits &l = m_setup.limits;
        const TestSettings settings = defaultSettings(2);
        l.minAgc = settings.MinAGCValue;
        l.maxAgc = settings.MaxAGCValue;
        // Filled by position, so the order of the fields matters. The reverse limits, 1024 and 0,
        // can't fail by level, since the largest byte gives 4 * 255 = 1020; tests of the reverse
        // check set their own minimum.
        l.thresholds = {900, 400, 320, 900, 400, 40, 10, 1024, 0, 0};
        // Each kind owns 12 entries: entry 2 is the first channel of its window and entry 3 the
        // last, both included. Even blocks are X and end at 19, odd blocks are Y and end at 9.
        for (int block = 0; block < 6; ++block)
            l.tValues[size_t(block * 12 + 3)] = block % 2 ? 9 : 19; // windows over the whole axes
        // The first four are the edge widths: X start, X end, Y start, Y end.
        l.edgeADC = {2, 2, 2, 2, 20};
        // Assigned in place, so the address stays the same and the pointer handed to the sequencer
        // on the next line stays valid for the whole test.
        m_host = RecordingHost();
        m_sequencer = std::make_unique<TestSequencer>(&m_host);
    }

    void plans_data()
    {
        QTest::addColumn<int>("pvn");
        QTest::addColumn<bool>("family5");
        QTest::addColumn<QList<int>>("kinds");
        QTest::addColumn<int>("overallMaximum");
        // Kinds 0 to 5 are the ADC steps from T0 X to T2 Y, 12 to 17 their AGC steps, and the
        // second 2 and 3 the reverse steps. Every step counts 20 on the overall bar, even a
        // one-frame AGC step: 14 * 20 - 1 = 279.
        QTest::newRow("0x4322") << 0x4322 << false << QList<int>{0, 1, 2, 3, 4, 5, 12, 13, 14, 15, 16, 17, 2, 3} << 279;
        QTest::newRow("0x4FFE") << 0x4FFE << false << QList<int>{0, 1, 2, 3, 4, 5, 12, 13, 14, 15, 16, 17, 2, 3} << 279;
        QTest::newRow("0x4321") << 0x4321 << false << QList<int>{0, 1, 2, 3, 4, 5} << 119;
        QTest::newRow("0x3322") << 0x3322 << false << QList<int>{2, 3, 2, 3} << 79;
        QTest::newRow("0x3321") << 0x3321 << false << QList<int>{2, 3} << 39;
        // Here each ADC kind n is followed at once by its DELTA kind, 30 + n, giving 12 steps and
        // 12 * 20 - 1 = 239.
        QTest::newRow("family 5") << 0x5000 << true << QList<int>{0, 30, 1, 31, 2, 32, 3, 33, 4, 34, 5, 35} << 239;
        QTest::newRow("0x3FFF") << 0x3FFF << false << QList<int>{2, 3} << 39;
        QTest::newRow("0x4FFF") << 0x4FFF << false << QList<int>{2, 3} << 39;
        QTest::newRow("other") << 0x1234 << false << QList<int>{2, 3} << 39;
    }
    void plans()
    {
        QFETCH(int, pvn);
        QFETCH(bool, family5);
        QFETCH(QList<int>, kinds);
        QFETCH(int, overallMaximum);
        LogCapture log;
        device(pvn, family5);
        QCOMPARE(m_sequencer->plan().overallMaximum(), overallMaximum);
        QCOMPARE(runTest(175), kinds);
        // A one-frame AGC step moves the bar to the start of its 20 counts, so a plan ending on
        // one would stop 19 short. The plans above end on kinds 3, 5 or 35 and reach their
        // maximum.
        QCOMPARE(m_host.overall.last(), overallMaximum - (kinds.last() >= 12 && kinds.last() <= 17 ? 19 : 0));
        QCOMPARE(m_host.only(QStringLiteral("finished")).size(), 1);
    }

    void barsOfThe14StepPlan()
    {
        LogCapture log;
        m_host.recordProgress = true;
        device(0x4322);
        runTest(175);
        QCOMPARE(m_host.agc, (QStringList{"1", "2", "3", "4", "5", "6"}));
        QCOMPARE(m_host.overall.last(), 279);
        QCOMPARE(m_host.lastRowValue[int(ResultRow::T1X)], 19);
        QCOMPARE(m_host.lastRowValue[int(ResultRow::T1XReverse)], 19);
        // The first frame of a step moves the overall bar, not the row bar.
        QCOMPARE(m_host.only(QStringLiteral("row T0X ")).first(), QStringLiteral("row T0X 1"));
    }

    void rowsOfTheCommandProtocolPlan()
    {
        LogCapture log;
        m_host.recordProgress = true;
        device(0x5000, true);
        // The ADC and DELTA steps share one row bar, so it moves at half speed: about 9 after the
        // first 20 frames and 19 after all 40.
        feed(175, -1, 20); // T0 X ADC
        feed(170, -1, 20); // T0 X DELTA
        const QStringList t0x = m_host.only(QStringLiteral("row T0X "));
        QCOMPARE(t0x.first(), QStringLiteral("row T0X 0"));
        QCOMPARE(t0x.at(18), QStringLiteral("row T0X 9"));
        QCOMPARE(t0x.last(), QStringLiteral("row T0X 19"));
    }

    void noiseLimits_data()
    {
        QTest::addColumn<int>("byte");
        QTest::addColumn<int>("limit");
        // The limit follows the level between a floor of 20 and a ceiling of 80. Level 100 (byte
        // 25) gives 29, levels 0 and 68 both end at 20, and 280 and 404 both at 80.
        QTest::newRow("level 100") << 25 << 29;
        QTest::newRow("level 68") << 17 << 20;
        QTest::newRow("level 280") << 70 << 80;
        QTest::newRow("level 0") << 0 << 20;
        QTest::newRow("level 404") << 101 << 80;
    }
    void noiseLimits()
    {
        QFETCH(int, byte);
        QFETCH(int, limit);
        LogCapture log;
        device(0x5000, true);
        feed(byte, -1, 9);
        // The limit stays 0 through nine frames and is set by the tenth, still inside the first
        // step.
        QCOMPARE(m_sequencer->axis(0).noiseLimit[0], 0);
        feed(byte);
        QCOMPARE(int(m_sequencer->axis(0).noiseLimit[0]), limit);
    }

    // The 20th frame of another kind does not end a step; the next frame of the step's kind does.
    void stepEndsOnlyOnItsKind()
    {
        LogCapture log;
        device(0x1234);
        feed(175, 2, 19);
        // The foreign frame is counted, which brings the count to 20, but the step stays open
        // until a frame of kind 2 arrives.
        feed(175, 3);
        QCOMPARE(m_sequencer->stepIndex(), 0);
        QCOMPARE(m_sequencer->frameCount(), 20);
        feed(175, 2);
        QCOMPARE(m_sequencer->stepIndex(), 1);
        QCOMPARE(m_host.requestedSet, 3);
        // The next step is T1 Y, so the requested length is the number of Y channels.
        QCOMPARE(m_host.requestedLength, 10);
    }

    void reverseValueSwitching_data()
    {
        QTest::addColumn<int>("pvn");
        QTest::addColumn<bool>("family5");
        QTest::addColumn<QStringList>("sequence");
        // Plan 1 switches and then waits, while plan 3 waits and then switches. In both, the
        // reverse values come back on after the test has been reported as finished.
        QTest::newRow("plan 1") << 0x4322 << false << QStringList{"ton off", "wait 500", "ton off", "wait 500", "finished", "ton on", "wait 500"};
        QTest::newRow("plan 3") << 0x3322 << false << QStringList{"wait 500", "ton off", "wait 500", "ton off", "finished", "wait 500", "ton on"};
        QStringList plan5;
        for (int i = 0; i < 5; ++i)
            plan5 << "ton off" << "wait 500";
        plan5 << "finished" << "ton on" << "wait 500";
        QTest::newRow("plan 5") << 0x5000 << true << plan5;
        // A plan without reverse or DELTA steps must not touch the switch at all.
        QTest::newRow("plan 2") << 0x4321 << false << QStringList{"finished"};
    }
    void reverseValueSwitching()
    {
        QFETCH(int, pvn);
        QFETCH(bool, family5);
        QFETCH(QStringList, sequence);
        LogCapture log;
        device(pvn, family5);
        runTest(175);
        QCOMPARE(m_host.only(QStringLiteral("(ton|wait|finished)")), sequence);
    }

    // Reverse steps are checked with Ton off, against the reverse limits, and titled as such.
    void reverseStepsAreCheckedWithTonOff()
    {
        LogCapture log;
        // Level 480, fed below, lies above the normal minimum of 400 but under this one, so the NG
        // rows prove that the reverse limit was used.
        m_setup.limits.thresholds.uMinReverseValue = 600;
        device(0x3322);
        feed(175, -1, 40); // T1 X, T1 Y, read with the reverse values on
        // The switch is already off when the second step ends, before the first reverse frame is
        // fed.
        QVERIFY(!m_sequencer->reverseValuesOn());
        feed(120, -1, 40);
        const QStringList rows = m_host.only(QStringLiteral("T1"));
        QCOMPARE(rows, (QStringList{"T1X: T1_X_ADC -- PASS (green)", "T1Y: T1_Y_ADC -- PASS (green)",
                                    "T1XR: T1_X_ADC_REVERSE -- NG (red)", "T1YR: T1_Y_ADC_REVERSE -- NG (red)"}));
        // The failure line keeps the plain step name; just the row title carries _REVERSE. The
        // parentheses are escaped because the text is used as a regular expression.
        QVERIFY(m_host.only(QStringLiteral("fail text T1_X_ADC    X\\(1-001 : 1-001\\)      480")).size() == 1);
        QVERIFY(!m_sequencer->checks().passed(ResultRow::T1XReverse));
        QVERIFY(m_sequencer->checks().passed(ResultRow::T1X));
    }

    void reverseCheckRunsWithGroupChecksOff()
    {
        LogCapture log;
        m_setup.limits.groupChecks = false;
        m_setup.limits.thresholds.uMinReverseValue = 600;
        device(0x3322);
        feed(0, -1, 40); // far out of every limit: nothing is checked
        feed(120, -1, 20);
        // All 20 X channels are at 480, below 600, so each writes a failure line. The row itself
        // still gets no colour while the group checks are off.
        QCOMPARE(m_host.only(QStringLiteral("fail text")).size(), 20);
        QCOMPARE(m_host.only(QStringLiteral("T1X: ")), QStringList{"T1X: T1_X_ADC (no colour)"});
        QCOMPARE(m_host.only(QStringLiteral("T1XR: ")), QStringList{"T1XR: T1_X_ADC_REVERSE (no colour)"});
    }

    // 800 passes the level check but fails the delta check.
    void upperLimitBoundary()
    {
        LogCapture log;
        m_setup.limits.thresholds.uMaxADCValue = 800;
        device(0x1234);
        // 4 * 200 = 800 equals the maximum, which still counts as a pass.
        feed(200, -1, 20);
        QVERIFY(m_sequencer->checks().passed(ResultRow::T1X));

        m_setup.limits.thresholds.uMinADCValue = 100;
        // In family 5 the partner channel lies 4 * xInterval further on. An interval of 4 pairs
        // channel 0 with channel 16, hence the label (1-001 : 1-017).
        m_setup.frame.xInterval = 4;
        device(0x5000, true);
        feed(200, -1, 20);
        // The second batch is the DELTA step; the T0 X row is judged once both steps are in.
        feed(200, -1, 20);
        QVERIFY(!m_sequencer->checks().passed(ResultRow::T0X));
        QCOMPARE(m_host.only(QStringLiteral("fail text T0_X_ADC")).first(),
                 QStringLiteral("fail text T0_X_ADC    X(1-001 : 1-017)    ADC:  800    ADCDelta:  800"));
    }

    void edgeAndInnerChannels()
    {
        LogCapture log;
        m_setup.frame.xChannels = 100;
        m_setup.limits.tValues[2 * 12 + 3] = 99;
        // With a width of 10 the start edge takes in channels 0 to 10 and the end edge 90 to 99,
        // which leaves 11 to 89 as inner channels.
        m_setup.limits.edgeADC = {10, 10, 10, 10, 20};
        m_setup.limits.thresholds.uMinADCValue = 500;
        m_setup.limits.thresholds.uMinEdgeADCValue = 300;
        device(0x1234);
        // 400 meets the edge minimum of 300 but not the inner minimum of 500.
        feed(100, -1, 20); // level 400: fails inner channels only
        const QStringList failures = m_host.only(QStringLiteral("fail text T1_X_ADC"));
        QCOMPARE(failures.size(), 89 - 11 + 1);
        QVERIFY(failures.first().contains(QStringLiteral("(1-012 : 1-012)")));
        // Channel 89 is on the second board: 89 - 64 + 1 = 26.
        QVERIFY(failures.last().contains(QStringLiteral("(2-026 : 2-026)")));
    }

    void channelsOutsideTheWindowAreNotChecked()
    {
        LogCapture log;
        m_setup.limits.tValues[2 * 12 + 2] = 5;
        m_setup.limits.tValues[2 * 12 + 3] = 6;
        device(0x1234);
        feed(0, -1, 20);
        // Every channel is at 0, but the window covers just channels 5 and 6.
        QCOMPARE(m_host.only(QStringLiteral("fail text")).size(), 2);
        // The value block is not cut to the window: it still lists all 20 channels.
        QVERIFY(log.lines().contains(QStringLiteral("T1_X_ADC\r\n0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 \r\n")));
    }

    // One failing AGC channel makes every later AGC row NG.
    void sharedAgcFlag()
    {
        LogCapture log;
        m_setup.limits.maxAgc = 500;
        device(0x4322);
        feed(175, -1, 120);      // six ADC steps
        // One frame completes an AGC step, so this single call ends T0 X and the next five frames
        // end the other five steps.
        feed(200);               // T0 X AGC: level 800 fails
        feed(100, -1, 5);        // the other five pass
        const QStringList agcRows = m_host.only(QStringLiteral("AGC: "));
        QCOMPARE(agcRows.size(), 6);
        QCOMPARE(agcRows.first(), QStringLiteral("AGC: T0_X_AGC -- NG (red)"));
        // The last of the six rows is titled plain "AGC" and shows the shared result.
        QCOMPARE(agcRows.last(), QStringLiteral("AGC: AGC -- NG (red)"));
    }

    void boardLabels_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("channel");
        QTest::addColumn<bool>("family5");
        QTest::addColumn<QString>("label");
        // X pairs are YDataLen / 4 = 2 apart, Y pairs XDataLen / 6 = 3 apart.
        QTest::newRow("T0 X") << 0 << 5 << false << "(1-006 : 1-008)";
        // T1 has no partner, so the same channel is printed twice.
        QTest::newRow("T1 Y") << 3 << 64 << false << "(2-001 : 2-001)";
        // T2 subtracts instead: 1 - 2 is below channel 0, and a channel on no board is printed as
        // 0-000.
        QTest::newRow("T2 X before channel 0") << 4 << 1 << false << "(1-002 : 0-000)";
        // 70 - 64 + 1 = 7 on board 2; the partner is 70 - 3 = 67, which is number 4 there.
        QTest::newRow("T2 Y") << 5 << 70 << false << "(2-007 : 2-004)";
        QTest::newRow("T0 X family 5") << 0 << 0 << true << "(1-001 : 1-017)";
        QTest::newRow("beyond all boards") << 2 << 600 << false << "(0-000 : 0-000)";
    }
    void boardLabels()
    {
        QFETCH(int, kind);
        QFETCH(int, channel);
        QFETCH(bool, family5);
        QFETCH(QString, label);
        m_setup.frame.family5 = family5;
        m_setup.frame.xInterval = 4;
        m_sequencer->updateSetup(m_setup);
        QCOMPARE(m_sequencer->checks().channelLabel(kind, channel), label);
    }

    void verdicts_data()
    {
        QTest::addColumn<int>("byte");
        QTest::addColumn<int>("nextStep");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QByteArray>("summary");
        QTest::newRow("pass") << 175 << 0 << "draw" << QByteArray("PASS\r\n");
        QTest::newRow("pass, next step") << 175 << 1 << "next step" << QByteArray("PASS\r\n");
        // An NG verdict neither starts the drawing test nor offers the next step, so no event is
        // expected.
        QTest::newRow("NG") << 10 << 0 << "" << QByteArray("NG\r\n");
    }
    void verdicts()
    {
        QFETCH(int, byte);
        QFETCH(int, nextStep);
        QFETCH(QString, event);
        QFETCH(QByteArray, summary);
        LogCapture log;
        m_setup.limits.thresholds.uNextStep = quint16(nextStep);
        device(0x3321);
        runTest(byte);
        QCOMPARE(m_host.only(QStringLiteral("(draw|next step)")), event.isEmpty() ? QStringList() : QStringList{event});
        QCOMPARE(m_sequencer->result().verdict, std::optional<bool>(summary == "PASS\r\n"));
        QCOMPARE(m_sequencer->result().ending, TestEnding::Finished);
        QCOMPARE(m_sequencer->result().steps.size(), 2);
        QCOMPARE(m_sequencer->result().steps.first().frames, 20);
        QFile file(QStringLiteral("Marlune.txt"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The whole file is compared, so it must hold this run's verdict and nothing else.
        QCOMPARE(file.readAll(), summary);
    }

    // The log and NG log of one small failing step, byte for byte.
    void failingStepRecords()
    {
        LogCapture log;
        m_setup.frame.xChannels = 3;
        m_setup.limits.tValues[2 * 12 + 3] = 2;
        m_setup.limits.edgeADC = {0, 0, 0, 0, 0};
        device(0x1234);
        const uchar low[] = {175, 50, 175};
        // One frame in twenty lifts channel 2 from 700 to 744. The noise is the spread, 744 - 700
        // = 44, above the limit of 40, while the average is (19 * 700 + 744) / 20 = 702.2, written
        // as 702.
        const uchar high[] = {175, 50, 186};
        for (int f = 0; f < 20; ++f)
            QVERIFY(m_sequencer->onFrame(f == 7 ? high : low, 2, 3));
        QFile logFile(RecordFiles::instance().logFileName());
        QVERIFY(logFile.open(QIODevice::ReadOnly));
        // The order is part of the check: failure lines, the row verdict, the averages, then the
        // noise values. The NG log below takes the failure lines alone.
        QCOMPARE(logFile.readAll(), QByteArray("T1_X_ADC    X(1-002 : 1-002)      200\r\n\n"
                                               "T1_X_UNT    X(1-003 : 1-003)       44\r\n\n"
                                               "T1_X_ADC -- NG\r\n\n"
                                               "T1_X_ADC\r\n700 200 702 \r\n\r\n\n"
                                               "T1_X_UNT\r\n0 0 44 \r\n\r\n\n"));
        QFile ngFile(RecordFiles::instance().ngLogFileName());
        QVERIFY(ngFile.open(QIODevice::ReadOnly));
        QCOMPARE(ngFile.readAll(), QByteArray("T1_X_ADC    X(1-002 : 1-002)      200\r\n\n"
                                              "T1_X_UNT    X(1-003 : 1-003)       44\r\n\n"));
    }

    // Every limit, edge and window of this fixture has its own number, so that a check held
    // against the wrong one shows: one channel of one step is moved to a value that passes or
    // fails only by the right limit. The NG log must list exactly the expected lines.
    void eachCheckUsesItsOwnLimit_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("reverse");
        QTest::addColumn<int>("channel");
        QTest::addColumn<int>("byte");
        QTest::addColumn<QStringList>("failures");
        const QStringList none;
        // 4 * 214 = 856 lies between the angle maximum of 852 and the T1 maximum of 900, so it
        // fails only if T0 is held against the angle limit.
        QTest::newRow("T0 above the angle maximum, below T1's") << 0 << false << 5 << 214 << QStringList{"T0_X_ADC X 856"};
        // 456 is the opposite case: above the angle minimum of 452, below the T1 minimum of 500.
        QTest::newRow("T0 above the angle minimum, below T1's") << 0 << false << 5 << 114 << none;
        QTest::newRow("T2 above the angle maximum") << 4 << false << 5 << 214 << QStringList{"T2_X_ADC X 856"};
        QTest::newRow("T0 X window starts at 1") << 0 << false << 0 << 0 << none;
        QTest::newRow("T2 X window starts at 3") << 4 << false << 2 << 0 << none;
        QTest::newRow("T2 X channel 3 is in") << 4 << false << 3 << 0 << QStringList{"T2_X_ADC X 0"};
        QTest::newRow("T0 Y window ends at 8") << 1 << false << 8 << 0 << QStringList{"T0_Y_ADC Y 0"};
        QTest::newRow("T0 Y channel 9 is out") << 1 << false << 9 << 0 << none;
        QTest::newRow("T0 Y window starts at 2") << 1 << false << 1 << 0 << none;
        QTest::newRow("T2 Y window starts at 1") << 5 << false << 1 << 0 << QStringList{"T2_Y_ADC Y 0"};
        QTest::newRow("T2 Y window ends at 7") << 5 << false << 8 << 0 << none;
        // Level 400 lies between the edge minimum of 300 and the inner minimum of 500, so it
        // passes on an edge and fails inside. These rows find the exact channel where the edge
        // ends.
        QTest::newRow("X start edge 3: channel 3 is an edge") << 2 << false << 3 << 100 << none;
        QTest::newRow("X start edge 3: channel 4 is inner") << 2 << false << 4 << 100 << QStringList{"T1_X_ADC X 400"};
        QTest::newRow("X end edge 2: channel 17 is inner") << 2 << false << 17 << 100 << QStringList{"T1_X_ADC X 400"};
        QTest::newRow("X end edge 2: channel 18 is an edge") << 2 << false << 18 << 100 << none;
        QTest::newRow("Y start edge 1: channel 2 is inner") << 3 << false << 2 << 100 << QStringList{"T1_Y_ADC Y 400"};
        QTest::newRow("Y start edge 1: channel 1 is an edge") << 3 << false << 1 << 100 << none;
        QTest::newRow("Y end edge 4: channel 6 is an edge") << 3 << false << 6 << 100 << none;
        QTest::newRow("Y end edge 4: channel 5 is inner") << 3 << false << 5 << 100 << QStringList{"T1_Y_ADC Y 400"};
        QTest::newRow("below the edge minimum") << 2 << false << 0 << 74 << QStringList{"T1_X_ADC X 296"};
        QTest::newRow("AGC below its minimum") << 12 << false << 5 << 37 << QStringList{"T0_X_AGC X 148"};
        // 4 * 38 = 152 equals the minimum and passes, so the limit is inclusive; byte 37 gives 148
        // and fails.
        QTest::newRow("AGC at its minimum") << 12 << false << 5 << 38 << none;
        QTest::newRow("AGC above its maximum") << 17 << false << 5 << 151 << QStringList{"T2_Y_AGC Y 604"};
        // AGC steps use the same windows as the ADC steps: kind 16 is T2 X, whose window starts at
        // channel 3.
        QTest::newRow("AGC outside the T2 X window") << 16 << false << 2 << 0 << none;
        // 544 is below the reverse minimum of 548 but above the T1 minimum of 500.
        QTest::newRow("reverse below its minimum, above T1's") << 2 << true << 0 << 136 << QStringList{"T1_X_ADC X 544"};
        QTest::newRow("reverse above its maximum, below T1's") << 3 << true << 9 << 176 << QStringList{"T1_Y_ADC Y 704"};
        QTest::newRow("reverse at its maximum") << 3 << true << 9 << 175 << none;
    }
    void eachCheckUsesItsOwnLimit()
    {
        QFETCH(int, kind);
        QFETCH(bool, reverse);
        QFETCH(int, channel);
        QFETCH(int, byte);
        QFETCH(QStringList, failures);
        LogCapture log;
        TestLimits &c = m_setup.limits;
        // Neighbouring limits differ by enough for a level to fit between them, for example 852
        // and 900, or 500 and 548. Changing a number here means checking the bytes in the data
        // rows again.
        c.thresholds = {900, 500, 300, 852, 452, 40, 0, 700, 548, 0};
        c.minAgc = 152;
        c.maxAgc = 600;
        const int windows[6][2] = {{1, 18}, {2, 8}, {0, 19}, {0, 9}, {3, 17}, {1, 7}}; // T0 X .. T2 Y
        for (int block = 0; block < 6; ++block) {
            c.tValues[size_t(block * 12 + 2)] = quint16(windows[block][0]);
            c.tValues[size_t(block * 12 + 3)] = quint16(windows[block][1]);
        }
        c.edgeADC = {3, 2, 1, 4, 20};
        c.groupChecks = true;
        device(0x4322);

        // Levels that pass every limit, one byte per kind: angled 640, T1 700, reverse 640, AGC 400.
        while (!m_sequencer->finished()) {
            const int k = m_host.requestedSet;
            // Kinds 2 and 3 occur twice in this plan, so the kind alone doesn't tell a normal step
            // from a reverse one; the state of the switch does.
            const bool reverseStep = (k == 2 || k == 3) && !m_sequencer->reverseValuesOn();
            const int base = k >= 12 ? 100 : (k == 2 || k == 3) && !reverseStep ? 175 : 160;
            QByteArray frame(m_setup.frame.channels(k % 2), char(base));
            if (k == kind && reverseStep == reverse)
                frame[channel] = char(byte);
            // The moved channel has the same byte in every frame of its step, so its noise stays 0
            // and just the level check can fail.
            QVERIFY(m_sequencer->onFrame(reinterpret_cast<const uchar *>(frame.constData()), ushort(k), ushort(frame.size())));
        }
        QFile ngLog(RecordFiles::instance().ngLogFileName());
        // Without failures the NG log may not exist. The open may then fail, and reading the
        // closed file gives an empty list, as expected.
        QVERIFY(ngLog.open(QIODevice::ReadOnly) || failures.isEmpty());
        QStringList found;
        static const QRegularExpression line(QStringLiteral("^(\\S+)    ([XY])\\(.*\\)\\s+(\\d+)$"));
        for (const QString &text : QString::fromLocal8Bit(ngLog.readAll()).split(QStringLiteral("\r\n\n"), Qt::SkipEmptyParts)) {
            const QRegularExpressionMatch m = line.match(text);
            // A line of another shape is kept whole, so an unexpected record shows up in the
            // comparison instead of being dropped.
            found << (m.hasMatch() ? m.captured(1) + QLatin1Char(' ') + m.captured(2) + QLatin1Char(' ') + m.captured(3) : text);
        }
        QCOMPARE(found, failures);
        QCOMPARE(m_host.only(QStringLiteral("finished")).size(), 1);
    }

    // A family-5 frame with a noisy channel in a DELTA step: the noise line, the row's NG and
    // both value blocks, byte for byte in the log.
    void family5NoisyChannelInADeltaStep()
    {
        LogCapture log;
        m_setup.limits.thresholds = {900, 400, 300, 852, 452, 40, 0, 700, 548, 0};
        m_setup.frame.xChannels = 8;
        // The partner is 4 * 1 = 4 channels on, so of 8 channels just 0 to 3 have one. That is why
        // the value blocks below hold four numbers.
        m_setup.frame.xInterval = 1; // window of T0 X: channels 0 to 8 - 4
        device(0x5000, true);
        // T0 X ADC: 20 frames at 500; T0 X DELTA: channel 2 alternates 400 and 500 (noise 100 > 80).
        for (int f = 0; f < 20; ++f) {
            QByteArray frame(8, char(125));
            QVERIFY(m_sequencer->onFrame(reinterpret_cast<const uchar *>(frame.constData()), 0, 8));
        }
        QCOMPARE(m_host.requestedSet, 30);
        for (int f = 0; f < 20; ++f) {
            QByteArray frame(8, char(120));
            // Channel 2 averages (400 + 500) / 2 = 450 with a spread of 100. Its noise limit of 80
            // comes from the level of 500 in the ADC step.
            frame[2] = char(f % 2 ? 125 : 100);
            QVERIFY(m_sequencer->onFrame(reinterpret_cast<const uchar *>(frame.constData()), 30, 8));
        }
        QFile logFile(RecordFiles::instance().logFileName());
        QVERIFY(logFile.open(QIODevice::ReadOnly));
        // The ADC step only gathers the baseline: the DELTA step writes everything.
        QCOMPARE(logFile.readAll(), QByteArray("T0_X_UNT    X(1-003 : 1-007)      100\r\n\n"
                                               "T0_X_ADC -- NG\r\n\n"
                                               "T0_X_DELTA\r\n500 500 500 500 \r\n\r\n\n"
                                               "T0_X_DELTA\r\n480 480 450 480 \r\n\r\n\n"));
        QFile ngFile(RecordFiles::instance().ngLogFileName());
        QVERIFY(ngFile.open(QIODevice::ReadOnly));
        QCOMPARE(ngFile.readAll(), QByteArray("T0_X_UNT    X(1-003 : 1-007)      100\r\n\n"));
    }

    void aFrameWithoutBytesIsNotTaken()
    {
        device(0x1234);
        QVERIFY(!m_sequencer->onFrame(nullptr, 2, 1));
        // The rejected frame must not count towards the step either.
        QCOMPARE(m_sequencer->frameCount(), 0);
    }

    // A channel without frames in its step has a huge noise value.
    void shortFramesFailTheNoiseCheck()
    {
        LogCapture log;
        device(0x1234);
        const uchar frame[5] = {175, 175, 175, 175, 175};
        for (int f = 0; f < 20; ++f)
            QVERIFY(m_sequencer->onFrame(frame, 2, 5));
        const QStringList noise = m_host.only(QStringLiteral("fail text T1_X_UNT"));
        // The frames carry 5 of the 20 channels, so the other 15 fail.
        QCOMPARE(noise.size(), 15);
        // 4294901761 is 2^32 - 65535, which is what 0 - 65535 becomes in unsigned 32-bit
        // arithmetic.
        QVERIFY(noise.first().endsWith(QStringLiteral("4294901761")));
    }
};

// Runs the tests without a GUI application, so no display is needed. The .moc include below is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestEvaluation)
#include "tst_evaluation.moc"
