// marlune-judge on small recordings made here: the verdict and NG lines, the limits of another
// settings file, several data files at once, the limits it proposes, and every kind of bad
// input (each refused with the file and the reason, exit 2, nothing written).
#include "../common/reason.h"
#include "judge/judgecommand.h"
#include "recordings/datafile.h"
#include "recordings/limitsuggestion.h"
#include "settings/settingsfile.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The file name of each recording's data, log and report uses this one stamp, so two recordings in
// the same test need separate folders or the second overwrites the first.
const QString kStamp = QStringLiteral("2026-12-16-10-00-00");

// One run of a frame with PVN 0x3320 (its limits from the settings; the test reads T1 X, 20
// channels, then T1 Y, 10 channels) in a working folder: log, data file and summary.
class Recording
{
public:
    // The folder need not exist yet: mkpath creates missing parents too, so a test can pass a new
    // subfolder such as "/a" of its temporary folder.
    explicit Recording(const QString &folder) : m_folder(folder)
    {
        QDir(folder).mkpath(QStringLiteral("log"));
        QDir(folder).mkpath(QStringLiteral("data"));
    }

    QString dataPath() const { return m_folder + QStringLiteral("/data/Marlune-") + kStamp + QStringLiteral(".dat"); }
    QString logPath() const { return m_folder + QStringLiteral("/log/Marlune-") + kStamp + QStringLiteral(".log"); }

    // Each entry is closed by "\r\n\n", the same separator that ends a frame record in the data.
    // An entry may hold line breaks of its own, as the device description does.
    static QByteArray logLines(const QStringList &entries)
    {
        QByteArray out;
        for (const QString &e : entries)
            out += e.toLatin1() + "\r\n\n";
        return out;
    }

    // The entries of a whole log, in order. The limits that matter to most tests are 600 to 800
    // for a level and 540 as the lower minimum for edge channels, so the default level of 700
    // passes. The version entry must stay in the list, since write() looks for its text to tell a
    // whole log from a damaged one.
    QStringList logEntries(const QString &pvn = QStringLiteral("3320"), const QString &version = QStringLiteral("1.0.7.9")) const
    {
        QStringList e{QStringLiteral("2026-12-16 10:00:00\r\n"), QStringLiteral("Found 1 device(s)"),
                      QStringLiteral("XDataLen = 20, YDataLen = 10"),
                      QStringLiteral("PID 0x0F0B, VID 0x1FF7, PVN 0x%1, MaxPoint 10").arg(pvn),
                      QStringLiteral("IR Touch Device \r\nA32\r\n\r\nVID: 0x1FF7\r\nPID: 0x0F0B\r\nPVN: 0x%1\r\n"
                                     "MaxPointNum: 10\r\nSID: 12345678 - 00009ABC\r\nFID: QUARTEN - 00001234000AB\r\n")
                          .arg(pvn),
                      QStringLiteral("xL=64 yL=64"), QStringLiteral("0002 0002 0002 0002 0020\n")};
        for (int block = 0; block < 6; ++block)
            e << QStringLiteral("0000 0000 0000 %1 0900 0400 0040 0000 0900 0400 0040 0000").arg(block % 2 ? "0009" : "0019");
        e << QStringLiteral("uMaxADCValue: 800") << QStringLiteral("uMinADCValue: 600")
          << QStringLiteral("uMinEdgeADCValue: 540") << QStringLiteral("uMaxAngleADCValue: 800")
          << QStringLiteral("uMinAngleADCValue: 600") << QStringLiteral("uMaxUNTValue: 80")
          << QStringLiteral("uAGCDeltaValue: 10") << QStringLiteral("uMaxReverseValue: 1024")
          << QStringLiteral("uMinReverseValue: 0") << QStringLiteral("uNextStep: 0")
          << QStringLiteral("Marlune v") + version;
        return e;
    }

    // A frame's record as the data file holds it.
    static QByteArray frame(const char *name, const QList<int> &levels)
    {
        // Each level is followed by a space, the last one too: levels 175 and 50 give "175 50 "
        // before the closing "\r\n\n". Tests that edit the bytes by searching for "175 " rely on
        // that space.
        QByteArray out = QByteArray(name) + "\r\n";
        for (int level : levels)
            out += QByteArray::number(level) + ' ';
        return out + "\r\n\n";
    }

    // Twenty frames of T1 X, then twenty of T1 Y, every level at `byte` (level 4 x byte);
    // channel 5 of T1 X at `channel5`.
    static QByteArray frames(int byte = 175, int channel5 = 175, int xFrames = 20, int yFrames = 20)
    {
        QByteArray out;
        QList<int> x(20, byte);
        // The index counts from zero while the judge's lines count from one, so this channel is
        // reported as X(1-006 : 1-006).
        x[5] = channel5;
        for (int f = 0; f < xFrames; ++f)
            out += frame("T1_X_ADC", x);
        for (int f = 0; f < yFrames; ++f)
            out += frame("T1_Y_ADC", QList<int>(10, byte));
        return out;
    }

    // The values the checks log of each whole step of the data: the averaged levels (4 x byte)
    // and the noise (highest minus lowest), as "T1_X_ADC" and "T1_X_UNT" blocks.
    static QByteArray valueBlocks(const QByteArray &data)
    {
        // Consecutive records with the same name gather in step. A change of name, or the end of
        // the data, closes the step and writes its two blocks.
        QByteArray out;
        QList<QList<int>> step;
        QByteArray name;
        const auto flush = [&] {
            // Only a step of exactly 20 frames yields values. A run of 7 frames, as in the
            // cut-short data, is dropped without a block.
            if (step.size() == 20) {
                // The replacement works on a temporary copy, so name keeps its "_ADC" ending for
                // the comparison with the next record.
                QByteArray levels = name + "\r\n", noise = QByteArray(name).replace("_ADC", "_UNT") + "\r\n";
                for (qsizetype c = 0; c < step.first().size(); ++c) {
                    // low starts at the largest int and high at zero, so the first frame sets
                    // both. Twenty frames at byte 175 sum to 14000, which gives an average of 700
                    // and a noise of 0.
                    int sum = 0, low = INT_MAX, high = 0;
                    for (const QList<int> &frame : step) {
                        // value() returns 0 for a channel that a shorter frame lacks, where
                        // indexing would run past the end of the list.
                        sum += 4 * frame.value(c);
                        low = std::min(low, 4 * frame.value(c));
                        high = std::max(high, 4 * frame.value(c));
                    }
                    levels += QByteArray::number(sum / 20) + ' ';
                    noise += QByteArray::number(high - low) + ' ';
                }
                out += levels + "\r\n\r\n\n" + noise + "\r\n\r\n\n";
            }
            step.clear();
        };
        // The order of the replacements matters. The three-byte separator has to become \x01
        // first; replacing "\r\n" first would break it up and no record boundary would be left.
        // What remains is one '\r' between a record's name and its levels, so split() can work on
        // single characters.
        for (const QByteArray &record : QByteArray(data).replace("\r\n\n", "\x01").replace("\r\n", "\r").split('\x01')) {
            const QList<QByteArray> lines = record.trimmed().split('\r');
            if (lines.size() != 2 || lines[1].trimmed().isEmpty())
                continue;
            // flush() reads name, so it has to run before name takes the new record's value;
            // otherwise the finished step would be written under the next step's name. For the
            // first record step is still empty and the call writes nothing.
            if (lines[0] != name)
                flush();
            name = lines[0];
            QList<int> levels;
            for (const QByteArray &v : lines[1].trimmed().split(' '))
                levels << v.toInt();
            step << levels;
        }
        // No change of name follows the last step, so it has to be closed here.
        flush();
        return out;
    }

    // A whole log gets the values its data's test logs.
    void write(const QByteArray &data, const QByteArray &log, const QByteArray &summary = {})
    {
        writeFile(dataPath(), data);
        // The version entry comes last in a whole log, so its presence shows that the log was not
        // cut. Cut, garbage and no-device logs go to disk exactly as given, without value blocks
        // that would alter the case under test.
        writeFile(logPath(), log.contains("Marlune v") ? log + valueBlocks(data) : log);
        // The summary lies in the recording's top folder, with one line of stamp, tab and verdict
        // for a run. It is where an earlier verdict comes from when a test expects "was PASS".
        // Without one, no summary file is written.
        if (!summary.isEmpty())
            writeFile(m_folder + QStringLiteral("/Marlune.txt"), summary);
    }
    void writeDefault(int channel5 = 175) { write(frames(175, channel5), logLines(logEntries())); }

    // The parent folder must exist, because opening a file does not create it. The file is closed
    // when this function returns, so the bytes are on disk before the judge reads them. A failed
    // QVERIFY marks the test as failed but leaves only this helper; the calling test goes on.
    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

private:
    QString m_folder;
};

// The outcome of one command. The exit codes the tests expect are 0 for a pass, 1 for an NG
// verdict and 2 for input or arguments that cannot be used; -1 stands until the command has
// returned.
struct Run
{
    int code = -1;
    QString out;
    QString err;
};

// The command runs inside the test process with both of its streams writing into strings, so tests
// can compare exact text and the exit code without starting a program.
Run judge(const QStringList &arguments)
{
    Run run;
    QTextStream out(&run.out), err(&run.err);
    JudgeCommand command(out, err);
    run.code = command.run(arguments);
    out.flush();
    err.flush();
    return run;
}

// Starts from the default settings, lets the caller change them and returns the document's bytes.
// The parameter is a plain function pointer, so a lambda passed here cannot capture anything.
// Values outside the permitted range are written too, which the row with MaxADCValue 2000 depends
// on.
QByteArray settingsDocument(void (*change)(TestSettings &))
{
    TestSettings s = defaultSettings(StandardKind);
    change(s);
    QByteArray document;
    QBuffer buffer(&document);
    buffer.open(QIODevice::WriteOnly);
    SettingsFile().writeDocument(&buffer, s);
    return document;
}

} // namespace

// Each test builds one or more recordings in a temporary folder, runs the command on their data
// files and checks the exit code, the text and any files written. Functions ending in _data supply
// the rows for the test of the same name.
class TestJudge : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;

    QString path(const QString &name) const { return m_dir->filePath(name); }

private slots:
    // Qt Test calls this before each test function and again before each data row. Assigning the
    // new folder deletes the previous one with its files, so no recording or result.json from an
    // earlier case is found by the next.
    void init() { m_dir = std::make_unique<QTemporaryDir>(); }

    void verdictAndNgLines()
    {
        Recording r(m_dir->path());
        r.writeDefault(50); // channel 5 of T1 X at level 200
        const QString json = path(QStringLiteral("result.json"));
        const Run run = judge({r.dataPath(), QStringLiteral("--json"), json});
        QVERIFY2(run.code == 1, qPrintable(run.err));
        // Byte 50 is level 200, below the log's minimum of 600. The whole output is compared, so
        // the column spacing is part of what is checked: the level is right-aligned in nine
        // characters.
        QCOMPARE(run.out, QStringLiteral("NG\nT1_X_ADC    X(1-006 : 1-006)      200\n"));
        QFile file(json);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject result = QJsonDocument::fromJson(file.readAll()).object();
        QCOMPARE(result.value(QStringLiteral("verdict")).toString(), QStringLiteral("NG"));
        // The log breaks the device name over two lines, "IR Touch Device " and "A32"; the result
        // has to give it as one line.
        QCOMPARE(result.value(QStringLiteral("identity")).toObject().value(QStringLiteral("model")).toString(),
                 QStringLiteral("IR Touch Device A32"));

        // Overwrites the same data file and log, now with channel 5 at 700 like the rest.
        r.writeDefault();
        QCOMPARE(judge({r.dataPath()}).out, QStringLiteral("PASS\n"));
        // A log elsewhere, named.
        QVERIFY(QFile::rename(r.logPath(), path(QStringLiteral("elsewhere.log"))));
        // With the log moved out of the recording, the data file alone cannot be judged; naming
        // the log's new place with --log makes the same data pass.
        QCOMPARE(judge({r.dataPath()}).code, 2);
        QCOMPARE(judge({r.dataPath(), QStringLiteral("--log"), path(QStringLiteral("elsewhere.log"))}).code, 0);
    }

    // --plot: the plot and histogram of every step, as PNG pictures named by run and step.
    void picturesOfEveryStep()
    {
        Recording r(m_dir->path());
        r.writeDefault(50);
        const QString folder = path(QStringLiteral("pictures"));
        // The exit code is still that of the NG verdict, and the pictures are written all the
        // same.
        QCOMPARE(judge({r.dataPath(), QStringLiteral("--plot"), folder}).code, 1);
        const QStringList files = QDir(folder).entryList(QDir::Files, QDir::Name);
        // Two steps with a histogram and a plot each give four files, listed by name. The extra
        // parentheses are needed because QCOMPARE is a macro and would otherwise take the commas
        // between the braces as argument separators.
        QCOMPARE(files, (QStringList{"2026-12-16-10-00-00-01-T1_X_ADC-histogram.png", "2026-12-16-10-00-00-01-T1_X_ADC-plot.png",
                                     "2026-12-16-10-00-00-02-T1_Y_ADC-histogram.png", "2026-12-16-10-00-00-02-T1_Y_ADC-plot.png"}));
        for (const QString &file : files)
            QCOMPARE(QImage(QDir(folder).filePath(file)).size(), QSize(800, 420));

        // A plain file already has the folder's name, so the folder cannot be created. The command
        // must then exit with 2, although the frame itself could be judged NG.
        Recording::writeFile(path(QStringLiteral("taken")), "a file where the folder would go");
        const Run refused = judge({r.dataPath(), QStringLiteral("--plot"), path(QStringLiteral("taken"))});
        QCOMPARE(refused.code, 2);
        QVERIFY2(refused.err.contains(QStringLiteral("cannot write the pictures")), qPrintable(refused.err));
    }

    // The settings' limits stand in for the logged ones where the frame takes them from its
    // settings; the AGC window without --settings comes from Marlune.xml beside the recording.
    void limitsOfAnotherSettingsFile()
    {
        Recording r(m_dir->path());
        r.writeDefault(); // every level 700, noise 0
        // The log allows levels up to 800, so 700 passes there; only the 650 in this file can turn
        // the frame NG.
        Recording::writeFile(path(QStringLiteral("strict.xml")), settingsDocument([](TestSettings &s) { s.MaxADCValue = 650; }));
        const Run strict = judge({r.dataPath(), QStringLiteral("--settings"), path(QStringLiteral("strict.xml"))});
        QCOMPARE(strict.code, 1);
        // The NG line comes first, so every failing line has a line break before it and the count
        // misses none. All 20 X channels and all 10 Y channels are at 700, above 650.
        QCOMPARE(strict.out.count(QStringLiteral("\nT1_X_ADC    X(")), 20);
        QCOMPARE(strict.out.count(QStringLiteral("\nT1_Y_ADC    Y(")), 10);
        QVERIFY(strict.out.contains(QStringLiteral("T1_X_ADC    X(1-001 : 1-001)      700")));
    }

    void severalDataFilesAndChangedVerdicts()
    {
        // Both recordings carry the same stamp, so each gets a folder of its own. The output tells
        // them apart by the path of the data file.
        Recording passing(m_dir->path() + QStringLiteral("/a"));
        passing.write(Recording::frames(), Recording::logLines(passing.logEntries()), "2026-12-16-10-00-00\tPASS\r\n");
        Recording failing(m_dir->path() + QStringLiteral("/b"));
        failing.write(Recording::frames(175, 50), Recording::logLines(failing.logEntries()),
                      "2026-12-16-10-00-00\tPASS\r\n"); // was PASS with other limits
        const Run run = judge({passing.dataPath(), failing.dataPath()});
        // One NG among the files is enough for exit code 1, even though the other passes.
        QCOMPARE(run.code, 1);
        const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Checked before the lines are indexed, because a mismatch ends the test here. The five
        // lines are one for each file, the totals, the one changed verdict and where the limits
        // came from.
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[0], passing.dataPath() + QStringLiteral(": PASS"));
        QCOMPARE(lines[1], failing.dataPath() + QStringLiteral(": NG (1 failing channel lines), was PASS"));
        QCOMPARE(lines[2], QStringLiteral("2 data files: 1 PASS, 1 NG, 0 cannot judge; 1 would change verdict:"));
        QVERIFY(lines[3].endsWith(QStringLiteral("(PASS -> NG)")));
        // Neither folder holds a report, so both recordings are judged with their logged limits.
        QCOMPARE(lines[4], QStringLiteral("Limits in force: 0 from their runs' reports, 2 from their logs and Marlune.xml"));
    }

    void badInput_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("log");
        QTest::addColumn<QByteArray>("settings"); // given with --settings when not empty
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("named"); // the file the message names: data, log or settings
        // Used only for its log entries; each row's files are written later by badInput(). Qt Test
        // calls this function before init(), so m_dir is not yet the folder of any of these rows.
        Recording r(QDir::tempPath());
        const QByteArray data = Recording::frames();
        const QByteArray log = Recording::logLines(r.logEntries());
        QByteArray garbage(4096, '\0');
        // A fixed formula gives the same bytes on every run. Because 7919 is odd, each stretch of
        // 256 bytes holds every byte value once, zero bytes and line breaks among them.
        for (int i = 0; i < garbage.size(); ++i)
            garbage[i] = char((i * 7919 + 13) % 256);
        // A single Y frame in front of the X frames is enough to break the order of X first, then
        // Y.
        QByteArray swapped = Recording::frame("T1_Y_ADC", QList<int>(10, 175)) + data;
        // A full step of 20 frames, but with 19 channels where the log says XDataLen = 20.
        QByteArray wrongSize;
        for (int f = 0; f < 20; ++f)
            wrongSize += Recording::frame("T1_X_ADC", QList<int>(19, 175));
        // Keeps everything before the minimum's line. The version entry is lost with the rest, so
        // write() adds no value blocks to this log.
        QByteArray logCut = log.left(log.indexOf("uMinADCValue"));
        QByteArray badLevel = data;
        // Changes only the first level of the first frame, and puts four bytes in place of four.
        // The value 256 is one above the highest a level may have, and the message counts it as
        // level 1.
        badLevel.replace(badLevel.indexOf("175 "), 4, "256 ");

        // Ten bytes are the closing "\r\n\n", the last "175 " and the "75 " of the level before
        // it, so the data ends in a lone "1" inside an unfinished record.
        QTest::newRow("data cut short") << data.chopped(10) << log << QByteArray() << "cut short" << "data";
        QTest::newRow("data empty") << QByteArray() << log << QByteArray() << "holds no frames" << "data";
        QTest::newRow("data of binary garbage") << garbage << log << QByteArray() << "not a data file" << "data";
        QTest::newRow("a level above 255") << badLevel << log << QByteArray() << "level 1 is not a number from 0 to 255" << "data";
        QTest::newRow("a DELTA frame") << Recording::frame("T1_X_DELTA", QList<int>(20, 1)) << log << QByteArray()
                                       << "\"T1_X_DELTA\" is not a channel set the data file records" << "data";
        QTest::newRow("out of plan order") << swapped << log << QByteArray() << "out of plan order" << "data";
        QTest::newRow("two tests in one file") << data + data << log << QByteArray() << "mixes two tests or runs" << "data";
        // All records are whole here, but the second step stops after 7 of its 20 frames, so the
        // cut shows only in the count of frames.
        QTest::newRow("frames cut short") << Recording::frames(175, 175, 20, 7) << log << QByteArray()
                                          << "cut short: the frames end in step 2 of 2 (T1_Y_ADC)" << "data";
        QTest::newRow("frames of another run's frame") << wrongSize << log << QByteArray() << "from different runs" << "data";
        QTest::newRow("log cut short") << data << logCut << QByteArray() << "has no \"uMinADCValue\" line" << "log";
        // The log is complete and differs from a good one only in the version it names.
        QTest::newRow("log of another version") << data << Recording::logLines(r.logEntries(QStringLiteral("3320"), QStringLiteral("1.0.8.0")))
                                                << QByteArray() << "was written by Marlune 1.0.8.0" << "log";
        QTest::newRow("log of binary garbage") << data << garbage << QByteArray() << "is not a Marlune log" << "log";
        QTest::newRow("log without a frame") << data << Recording::logLines({QStringLiteral("Found 0 device(s)")})
                                             << QByteArray() << "no frame was brought up" << "log";
        QTest::newRow("a command-protocol frame") << data << Recording::logLines(r.logEntries(QStringLiteral("5012")))
                                                  << QByteArray() << "cannot be re-judged" << "log";
        QTest::newRow("firmware Marlune refuses") << data << Recording::logLines(r.logEntries(QStringLiteral("2100")))
                                                  << QByteArray() << "does not test firmware with PVN 0x2100" << "log";
        QTest::newRow("settings failing the check")
            << data << log << settingsDocument([](TestSettings &s) { s.MaxADCValue = 2000; })
            << "fails the settings check: MaxADCValue = 2000 (at most 1024)" << "settings";
        QTest::newRow("settings not a document") << data << log << QByteArray("<DATA><Histogram><MaxADCValue>")
                                                 << "is not a settings document" << "settings";
    }
    void badInput()
    {
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, log);
        QFETCH(QByteArray, settings);
        QFETCH(QString, reason);
        QFETCH(QString, named);
        Recording r(m_dir->path());
        r.write(data, log);
        // A result file is asked for in each case, so its absence at the end shows that the
        // refusal came before anything was written.
        QStringList arguments{r.dataPath(), QStringLiteral("--json"), path(QStringLiteral("result.json"))};
        // An empty cell means that the row runs without --settings, not with an empty document.
        if (!settings.isEmpty()) {
            Recording::writeFile(path(QStringLiteral("other.xml")), settings);
            arguments << QStringLiteral("--settings") << path(QStringLiteral("other.xml"));
        }
        // Any name other than "settings" or "log" selects the data file.
        const QString file = named == QLatin1StringView("settings") ? path(QStringLiteral("other.xml"))
                             : named == QLatin1StringView("log")   ? r.logPath()
                                                                   : r.dataPath();
        const Run run = judge(arguments);
        QCOMPARE(run.code, 2);
        // The reason and the path are looked for separately, so a message has to contain both, but
        // their order and the words between them are free.
        QVERIFY2(run.err.contains(reason), qPrintable(run.err));
        QVERIFY2(run.err.contains(file), qPrintable(run.err));
        QVERIFY(run.out.isEmpty());
        QVERIFY(!QFile::exists(path(QStringLiteral("result.json"))));
    }

    // The .dat names here belong to no real file. Apart from the last row, the expected text is
    // about the arguments, so that problem has to be reported and not just the missing file.
    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("reason");
        QTest::newRow("nothing") << QStringList() << "no data file to judge";
        QTest::newRow("unknown option") << QStringList{"--fast", "x.dat"} << "unknown option --fast";
        QTest::newRow("option without value") << QStringList{"x.dat", "--settings"} << "--settings needs a value";
        QTest::newRow("--log with two files") << QStringList{"--log", "l", "a.dat", "b.dat"} << "give one data file";
        QTest::newRow("suggest without files") << QStringList{"suggest"} << "no recordings of good frames";
        QTest::newRow("suggest, bad margin") << QStringList{"suggest", "--margin", "ten", "a.dat"} << "--margin ten";
        QTest::newRow("a missing file") << QStringList{"missing.dat"} << "missing.dat: cannot be read";
    }
    void usageErrors()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, reason);
        // Relative names are looked up in the current folder. Moving to the empty temporary folder
        // makes sure that "missing.dat" cannot match a file that happens to lie where the test was
        // started.
        QDir::setCurrent(m_dir->path());
        const Run run = judge(arguments);
        QCOMPARE(run.code, 2);
        QVERIFY2(run.err.contains(reason), qPrintable(run.err));
    }

    // Proposed limits pass every good frame given, catch a dead channel, and always pass the
    // settings check, even for levels at the top of the scale.
    void suggestedLimits_data()
    {
        QTest::addColumn<int>("byte");
        QTest::addColumn<QString>("margin");
        QTest::newRow("mid-scale, 10%") << 175 << "10%";
        QTest::newRow("mid-scale, 3sd") << 175 << "3sd";
        // Byte 255 is level 1020, and 50% above that is 1530, while the settings check allows
        // MaxADCValue at most 1024. The proposal has to stay within that bound.
        QTest::newRow("top of the scale, 50%") << 255 << "50%";
        // Byte 1 is level 4, so half of it is 2: still above the 0 of a dead channel, which has to
        // fail.
        QTest::newRow("bottom of the scale, 50%") << 1 << "50%";
    }
    void suggestedLimits()
    {
        QFETCH(int, byte);
        QFETCH(QString, margin);
        QStringList good;
        // Good frames: they pass the limits of their own runs, which span the whole scale.
        const auto wideLog = [](const Recording &r) {
            return Recording::logLines(r.logEntries())
                .replace("uMaxADCValue: 800", "uMaxADCValue: 1024")
                .replace("uMinADCValue: 600", "uMinADCValue: 0")
                .replace("uMinEdgeADCValue: 540", "uMinEdgeADCValue: 0");
        };
        for (int i = 0; i < 3; ++i) {
            Recording r(m_dir->path() + QStringLiteral("/good%1").arg(i));
            // The third recording is one byte higher, for example 704 beside 700 and 700, so the
            // good frames are not all alike. At 255 there is no higher byte, and all three stay
            // equal.
            r.write(Recording::frames(byte + (i == 2 && byte < 255 ? 1 : 0)), wideLog(r));
            good << r.dataPath();
        }
        const QString out = path(QStringLiteral("suggested.xml"));
        const Run run = judge(QStringList{QStringLiteral("suggest"), QStringLiteral("--margin"), margin,
                                          QStringLiteral("--out"), out} + good);
        QVERIFY2(run.code == 0, qPrintable(run.err));
        QVERIFY(run.out.contains(QStringLiteral("T1_X_ADC")));
        const auto read = SettingsFile::readWithoutRepair(out, StandardKind);
        // A failed read holds no settings, so this check has to come before the dereference below.
        QVERIFY2(read, reasonOf(read).constData());
        const TestSettings settings = *read;
        QVERIFY(settings.MinADCValue <= settings.MaxADCValue);
        // The proposal must accept each recording it was learned from; the dead channel afterwards
        // shows that it was not simply made wide enough for everything.
        for (const QString &file : good)
            QCOMPARE(judge({file, QStringLiteral("--settings"), out}).code, 0);

        Recording dead(m_dir->path() + QStringLiteral("/dead"));
        // Channel 5 reads 0 while the other channels stay at the good level, so it is the one the
        // proposed minimum has to catch.
        dead.write(Recording::frames(byte, 0), Recording::logLines(dead.logEntries()));
        const Run judged = judge({dead.dataPath(), QStringLiteral("--settings"), out});
        QCOMPARE(judged.code, 1);
        QVERIFY2(judged.out.contains(QStringLiteral("T1_X_ADC    X(1-006 : 1-006)        0")), qPrintable(judged.out));
    }

    // Only recordings that pass with their own limits teach limits: an NG one and one that
    // cannot be judged are named and left out. Edge channels get their own minimum, so a weak
    // inner channel still fails.
    void suggestLearnsOnlyFromGoodFrames()
    {
        QStringList given;
        for (int i = 0; i < 2; ++i) {
            Recording r(m_dir->path() + QStringLiteral("/good%1").arg(i));
            QByteArray data = Recording::frames();
            // Channel 0 of X is an edge channel and sits lower (560), within its own minimum.
            data.replace("T1_X_ADC\r\n175 ", "T1_X_ADC\r\n140 ");
            r.write(data, Recording::logLines(r.logEntries()));
            given << r.dataPath();
        }
        Recording defective(m_dir->path() + QStringLiteral("/defective"));
        // Channel 5 at 0 is far below this run's own minimum of 600, so the recording is NG before
        // anything is learned. If it were counted, it would pull the proposed minimum down to
        // nothing.
        defective.write(Recording::frames(175, 0), Recording::logLines(defective.logEntries()));
        Recording family5(m_dir->path() + QStringLiteral("/family5"));
        family5.write(Recording::frames(), Recording::logLines(family5.logEntries(QStringLiteral("5012"))));
        given << defective.dataPath() << family5.dataPath();

        const QString out = path(QStringLiteral("suggested.xml"));
        // No --margin is given, and the figures checked below show the default at work: 10% below
        // the lowest good level.
        const Run run = judge(QStringList{QStringLiteral("suggest"), QStringLiteral("--out"), out} + given);
        QVERIFY2(run.code == 0, qPrintable(run.err));
        QVERIFY2(run.err.contains(defective.dataPath() + QStringLiteral(": NG with its own limits")), qPrintable(run.err));
        QVERIFY2(run.err.contains(family5.dataPath() + QStringLiteral(": cannot judge")), qPrintable(run.err));
        QVERIFY2(run.out.contains(QStringLiteral("Limits from 2 good frame(s) of 4 recording(s)")), qPrintable(run.out));
        QVERIFY2(run.out.contains(QStringLiteral("lowest edge at X(1-001 : 1-001) of ") + kStamp), qPrintable(run.out));
        const auto read = SettingsFile::readWithoutRepair(out, StandardKind);
        QVERIFY2(read, reasonOf(read).constData());
        const TestSettings settings = *read;
        QCOMPARE(settings.MinADCValue, quint16(630));     // 700 less 10 %
        QCOMPARE(settings.MinEdgeADCValue, quint16(504)); // 560 less 10 %

        // A weak inner channel at 600: below the inner minimum, though above the edges'.
        Recording weak(m_dir->path() + QStringLiteral("/weak"));
        // Byte 150 is level 600, between the proposed edge minimum of 504 and the inner minimum of
        // 630. It would pass if both kinds of channel shared the lower limit.
        weak.write(Recording::frames(175, 150), Recording::logLines(weak.logEntries()));
        const Run judged = judge({weak.dataPath(), QStringLiteral("--settings"), out});
        QCOMPARE(judged.code, 1);
        QVERIFY2(judged.out.contains(QStringLiteral("T1_X_ADC    X(1-006 : 1-006)      600")), qPrintable(judged.out));

        // One good recording is enough for a proposal, but the command has to point out on the
        // error stream how little it rests on.
        const Run alone = judge({QStringLiteral("suggest"), QStringLiteral("--out"), out, given.first()});
        QCOMPARE(alone.code, 0);
        QVERIFY2(alone.err.contains(QStringLiteral("a single recording")), qPrintable(alone.err));
        // The only recording given is NG with its own limits, so no good frame is left to learn
        // from and the command gives up with 2.
        const Run none = judge({QStringLiteral("suggest"), QStringLiteral("--out"), out, defective.dataPath()});
        QCOMPARE(none.code, 2);
    }

    // The limits in force come from the run's report when it left one, and the judge says so.
    void limitsFromTheRunsReport()
    {
        Recording r(m_dir->path());
        r.writeDefault(); // every level 700: PASS under the log's limits (600..800)
        const QString json = path(QStringLiteral("result.json"));
        // The judge's own JSON result serves as the model for the report, so the test needs no
        // hand-written document. No report exists yet, and the log's limits give a pass.
        QCOMPARE(judge({r.dataPath(), QStringLiteral("--json"), json}).code, 0);
        QFile file(json);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QJsonObject report = QJsonDocument::fromJson(file.readAll()).object();
        // value() returns copies, so changing the thresholds alone would leave the report as it
        // was. The changed objects are put back from the inside out: thresholds into limits, then
        // limits into the report.
        QJsonObject limits = report.value(QStringLiteral("limits")).toObject();
        QJsonObject thresholds = limits.value(QStringLiteral("thresholds")).toObject();
        thresholds.insert(QStringLiteral("uMaxADCValue"), 650); // the limit that was in force
        limits.insert(QStringLiteral("thresholds"), thresholds);
        report.insert(QStringLiteral("limits"), limits);
        QDir(m_dir->path()).mkpath(QStringLiteral("report"));
        Recording::writeFile(path(QStringLiteral("report/Marlune-") + kStamp + QStringLiteral(".json")),
                             QJsonDocument(report).toJson());
        const Run run = judge({r.dataPath()});
        // The log still allows 800, so level 700 can be NG only through the report's 650.
        QCOMPARE(run.code, 1);
        QVERIFY2(run.err.contains(QStringLiteral("from the run's report")), qPrintable(run.err));

        // Another run's report (another stamp) is not taken.
        report.insert(QStringLiteral("stamp"), QStringLiteral("2026-12-16-09-00-00"));
        Recording::writeFile(path(QStringLiteral("report/Marlune-") + kStamp + QStringLiteral(".json")),
                             QJsonDocument(report).toJson());
        const Run other = judge({r.dataPath()});
        QCOMPARE(other.code, 0);
        QVERIFY2(other.err.contains(QStringLiteral("from the run's log")), qPrintable(other.err));
    }

    // A log of another run of the same frame is refused; a log sent beside its data file is
    // found there; a device that never ends is no record file.
    void logsThatAreNotTheRuns()
    {
        Recording r(m_dir->path());
        r.write(Recording::frames(), Recording::logLines(r.logEntries()));
        // Read before the log is overwritten below, so the run's true log can be put back later in
        // another place.
        const QByteArray ownLog = [&] { QFile f(r.logPath()); f.open(QIODevice::ReadOnly); return f.readAll(); }();
        // The same frame's log, from a run in which channel 5 read 200.
        Recording::writeFile(r.logPath(), Recording::logLines(r.logEntries()) + Recording::valueBlocks(Recording::frames(175, 50)));
        const Run foreign = judge({r.dataPath()});
        QCOMPARE(foreign.code, 2);
        QVERIFY2(foreign.err.contains(QStringLiteral("the log is of another run")), qPrintable(foreign.err));

        // Sent together: the log beside the data file.
        QVERIFY(QFile::remove(r.logPath()));
        const Run missing = judge({r.dataPath()});
        QCOMPARE(missing.code, 2);
        // The message has to mention the option with which the user can name the log.
        QVERIFY2(missing.err.contains(QStringLiteral("--log")), qPrintable(missing.err));
        // The log now lies in the data folder itself instead of the log folder next to it.
        Recording::writeFile(path(QStringLiteral("data/Marlune-") + kStamp + QStringLiteral(".log")), ownLog);
        QCOMPARE(judge({r.dataPath()}).code, 0);

        // Reading this device never reaches an end, so the command has to refuse it without trying
        // to read all of it, both as a data file and as a log.
        for (const QStringList &arguments : {QStringList{QStringLiteral("/dev/zero")},
                                             QStringList{r.dataPath(), QStringLiteral("--log"), QStringLiteral("/dev/zero")}}) {
            const Run zero = judge(arguments);
            QCOMPARE(zero.code, 2);
            QVERIFY2(zero.err.contains(QStringLiteral("/dev/zero")), qPrintable(zero.err));
        }
    }

    // A batch with a file that cannot be judged still writes what was judged, and exits 2.
    void batchKeepsWhatWasJudged()
    {
        Recording good(m_dir->path() + QStringLiteral("/good"));
        good.write(Recording::frames(), Recording::logLines(good.logEntries()));
        Recording cut(m_dir->path() + QStringLiteral("/cut"));
        // Only 7 of the 20 Y frames are there, so this recording can be read but not judged.
        cut.write(Recording::frames(175, 175, 20, 7), Recording::logLines(cut.logEntries()));
        const QString json = path(QStringLiteral("batch.json"));
        const QString pictures = path(QStringLiteral("pictures"));
        const Run run = judge({good.dataPath(), cut.dataPath(), QStringLiteral("--json"), json, QStringLiteral("--plot"), pictures});
        QCOMPARE(run.code, 2);
        // With several files the one that cannot be judged gets its line in the normal output,
        // whereas a single bad file leaves that output empty.
        QVERIFY2(run.out.contains(cut.dataPath() + QStringLiteral(": cannot judge")), qPrintable(run.out));
        QFile file(json);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Several data files give an array of results, where a single file gives one object. Only
        // the good recording has an entry.
        QCOMPARE(QJsonDocument::fromJson(file.readAll()).array().size(), 1);
        // Two steps with two pictures each, all from the good recording; the cut one adds none,
        // not even for its complete first step.
        QCOMPARE(QDir(pictures).entryList(QDir::Files).size(), 4);
    }

    // A margin is a number with a unit, either % or sd, and fractions are allowed. A bare number
    // is refused, and so are a negative one and one as large as 5000%.
    void marginForms_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("percent") << "10%" << true;
        QTest::newRow("fraction of a percent") << "2.5%" << true;
        QTest::newRow("deviations") << "3sd" << true;
        QTest::newRow("no unit") << "10" << false;
        QTest::newRow("negative") << "-5%" << false;
        QTest::newRow("huge") << "5000%" << false;
    }
    void marginForms()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        Margin margin;
        QCOMPARE(margin.parse(text), valid);
    }
};

// Supplies main() and the application object, then runs the private slots as tests. The class is
// declared in a .cpp file, so its meta-object code has to be included after it, as the last line
// does.
QTEST_MAIN(TestJudge)
#include "tst_judge.moc"
