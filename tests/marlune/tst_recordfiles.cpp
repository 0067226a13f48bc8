/*
 * Checks the exact names and bytes that RecordFiles leaves on disk, by driving it with a made-up
 * clock and reading the files back. The record names are relative, so the process's current folder
 * is state shared by every test: init rebuilds a temporary station folder and moves into it before
 * each test or data row. A test then builds its own RecordFiles, creates the files it needs,
 * appends to them and compares whole contents. The last tests cover failed writes and the lookup
 * of Windows names.
 */
#include "records/recordfiles.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Opens without text translation, so CR LF pairs reach the comparison unchanged. A file that can't
// be opened reads as empty, which is why the naming test checks existence separately.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const QDateTime kRunStart(QDate(2012, 9, 4), QTime(14, 5, 33));

// A clock that moves one minute on from the run start at each reading.
RecordFiles::Clock steppingClock()
{
    // The counter is held by shared pointer so that copies of the clock advance one common count.
    // The increment comes after the value is used: the first reading is 14:05:33, the second
    // 14:06:33.
    auto minutes = std::make_shared<int>(0);
    return [minutes] { return kRunStart.addSecs(60 * (*minutes)++); };
}

} // namespace

class TestRecordFiles : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_previousDir;

private slots:
    // Saved before the first init changes the current folder, so the process can be put back where
    // it started.
    void initTestCase() { m_previousDir = QDir::currentPath(); }
    // Leaves the temporary folder before m_dir is destroyed and deletes it.
    void cleanupTestCase() { QDir::setCurrent(m_previousDir); }

    // Each test runs in an empty station folder with the three record folders.
    void init()
    {
        // Clears whatever the previous test left, including Marlune.txt, which would otherwise
        // carry its lines into the next comparison.
        QDir(m_dir.path()).removeRecursively();
        QDir station(m_dir.path());
        // The station folder itself went with the removal above, so it has to be made again before
        // its subfolders.
        QVERIFY(station.mkpath(QStringLiteral(".")));
        for (const char *folder : {"log", "NGLog", "data"})
            QVERIFY(station.mkpath(QLatin1StringView(folder)));
        QVERIFY(QDir::setCurrent(m_dir.path()));
    }

    void namesShareTheStampTakenFirst()
    {
        RecordFiles files(steppingClock());
        files.createLogFile();
        files.createNgLogFile();
        files.createDataFile();
        // Three files have been created by now, yet the stamp is still the clock's first reading;
        // a fresh reading per file would give names a minute apart.
        QCOMPARE(files.runStamp(), QStringLiteral("2012-09-04-14-05-33"));
        QCOMPARE(files.logFileName(), QStringLiteral("log/Marlune-2012-09-04-14-05-33.log"));
        QCOMPARE(files.ngLogFileName(), QStringLiteral("NGLog/Marlune-NG-2012-09-04-14-05-33.log"));
        QCOMPARE(files.dataFileName(), QStringLiteral("data/Marlune-2012-09-04-14-05-33.dat"));
        for (const QString &name : {files.logFileName(), files.ngLogFileName(), files.dataFileName()}) {
            QVERIFY(QFile::exists(name));
            // Creating a file writes no heading, so each starts at zero bytes.
            QCOMPARE(QFileInfo(name).size(), 0);
        }
    }

    void createEmptiesAnExistingFile()
    {
        RecordFiles files(steppingClock());
        files.createLogFile();
        files.appendLogLine(QStringLiteral("old"));
        files.createLogFile();
        QCOMPARE(readAll(files.logFileName()), QByteArray());
    }

    void appendsByteForByte_data()
    {
        QTest::addColumn<int>("operation");
        QTest::addColumn<QByteArray>("logBytes");
        QTest::addColumn<QByteArray>("ngBytes");
        QTest::addColumn<QByteArray>("dataBytes");
        QTest::newRow("log line") << 0 << QByteArray("Found 1 device(s)\r\n\n") << QByteArray() << QByteArray();
        QTest::newRow("NG line") << 1 << QByteArray() << QByteArray("T0_X_ADC 3 NG\r\n\n") << QByteArray();
        // A block is the channel name, the values each followed by a space, then the closing line
        // ends. The largest 32-bit value must print as 4294967295, not as -1.
        QTest::newRow("values block") << 2 << QByteArray("T1_X_ADC\r\n0 4 1020 4294967295 \r\n\r\n\n")
                                      << QByteArray() << QByteArray();
        QTest::newRow("T2_Y_ADC block has one more CR LF") << 3 << QByteArray("T2_Y_ADC\r\n800 \r\n\r\n\r\n\n")
                                                           << QByteArray() << QByteArray();
        // With no values the heading and the closing line ends are still written.
        QTest::newRow("empty values block") << 4 << QByteArray("T0_Y_UNT\r\n\r\n\r\n\n") << QByteArray()
                                            << QByteArray();
        QTest::newRow("raw frame") << 5 << QByteArray() << QByteArray()
                                   << QByteArray("T1_X_AGC\r\n0 7 255 \r\n\n");
        // No Windows version here, so the date line is followed straight by the line end.
        QTest::newRow("date and system") << 6 << QByteArray("2012-09-04 14:06:33\r\n\n") << QByteArray()
                                         << QByteArray();
        // The expected bytes go through the same local encoding as the log, so the row follows the
        // machine's locale instead of assuming UTF-8.
        QTest::newRow("local 8-bit text") << 7 << QString::fromUtf8("找到设备\r\n\n").toLocal8Bit()
                                          << QByteArray() << QByteArray();
    }
    void appendsByteForByte()
    {
        QFETCH(int, operation);
        QFETCH(QByteArray, logBytes);
        QFETCH(QByteArray, ngBytes);
        QFETCH(QByteArray, dataBytes);
        RecordFiles files(steppingClock());
        files.createLogFile();
        files.createNgLogFile();
        files.createDataFile();
        const quint32 values[] = {0, 4, 1020, 4294967295u};
        const quint32 level = 800;
        // These are 8-bit values but must appear as decimal numbers, "0 7 255 ", not as raw
        // characters.
        const quint8 bytes[] = {0, 7, 255};
        switch (operation) {
        case 0: files.appendLogLine(QStringLiteral("Found 1 device(s)")); break;
        case 1: files.appendNgLine(QStringLiteral("T0_X_ADC 3 NG")); break;
        case 2: files.appendValues(2, values, 4); break;
        case 3: files.appendValues(5, &level, 1); break;
        // A null pointer is passed with a count of zero, so there is nothing to read through it.
        case 4: files.appendValues(19, nullptr, 0); break;
        case 5: files.appendRawFrame(14, bytes, 3); break;
        // The stamp used up the first clock reading, so this line shows the second, 14:06:33.
        case 6: files.appendDateAndSystem(); break;
        case 7: files.appendLogLine(QString::fromUtf8("找到设备")); break;
        }
        QCOMPARE(readAll(files.logFileName()), logBytes);
        QCOMPARE(readAll(files.ngLogFileName()), ngBytes);
        QCOMPARE(readAll(files.dataFileName()), dataBytes);
    }

    void appendsAccumulate()
    {
        RecordFiles files(steppingClock());
        files.createLogFile();
        files.appendLogLine(QStringLiteral("a"));
        files.appendLogLine(QStringLiteral("b"));
        QCOMPARE(readAll(files.logFileName()), QByteArray("a\r\n\nb\r\n\n"));
    }

    // Each test of a run empties the one data file; the summary gets a line per test.
    void twoTestsInOneRun()
    {
        RecordFiles files(steppingClock());
        files.createLogFile();
        const quint8 first[] = {1, 2};
        const quint8 second[] = {3};

        files.createDataFile();
        files.startSummaryLine();
        files.appendRawFrame(0, first, 2);
        files.appendVerdict(false);

        // The run stamp, and so the file name, is unchanged: this empties the same file, and the
        // frame "1 2 " is gone while "3 " remains.
        files.createDataFile();
        files.startSummaryLine();
        files.appendRawFrame(1, second, 1);
        files.appendVerdict(true);

        QCOMPARE(QDir(QStringLiteral("data")).entryList(QDir::Files).size(), 1);
        QCOMPARE(readAll(files.dataFileName()), QByteArray("T0_Y_ADC\r\n3 \r\n\n"));
        QCOMPARE(readAll(QStringLiteral("Marlune.txt")),
                 QByteArray("2012-09-04-14-05-33\tNG\r\n2012-09-04-14-05-33\tPASS\r\n"));
    }

    // The summary grows across runs, and a test without a verdict leaves its stamp open.
    void summaryAcrossRuns()
    {
        {
            RecordFiles run(steppingClock());
            run.startSummaryLine();
            // No verdict closed the first stamp, so the second lands on the same line after the
            // tab, and one PASS ends them both.
            run.startSummaryLine();
            run.appendVerdict(true);
        }
        // This clock stands still a day later, giving the second run the stamp
        // 2012-09-05-14-05-33.
        RecordFiles nextDay([] { return kRunStart.addDays(1); });
        nextDay.startSummaryLine();
        nextDay.appendVerdict(false);
        QCOMPARE(readAll(QStringLiteral("Marlune.txt")),
                 QByteArray("2012-09-04-14-05-33\t2012-09-04-14-05-33\tPASS\r\n"
                            "2012-09-05-14-05-33\tNG\r\n"));
    }

    // Nothing can be opened: every operation is skipped silently and nothing is created.
    void missingFoldersAreSkippedSilently()
    {
        // Undoes the folders init made. The current folder is deleted too, so it is remade by its
        // full path and entered again.
        QDir(m_dir.path()).removeRecursively();
        QVERIFY(QDir().mkpath(m_dir.path()));
        QVERIFY(QDir::setCurrent(m_dir.path()));
        QVERIFY(QDir().mkdir(QStringLiteral("Marlune.txt"))); // a folder where the summary goes

        RecordFiles files(steppingClock());
        const quint32 value = 1;
        const quint8 byte = 1;
        files.appendLogLine(QStringLiteral("before the log exists"));
        files.createLogFile();
        files.createNgLogFile();
        files.createDataFile();
        files.appendLogLine(QStringLiteral("x"));
        files.appendNgLine(QStringLiteral("x"));
        files.appendValues(0, &value, 1);
        files.appendRawFrame(0, &byte, 1);
        files.appendDateAndSystem();
        files.startSummaryLine();
        files.appendVerdict(true);
        // Only the blocking folder remains, so no missing record folder was created along the way.
        QCOMPARE(QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"Marlune.txt"});
        // Skipped, but never silently to the test: the first failure is kept for it to say.
        QVERIFY(files.takeWriteProblem().startsWith(QStringLiteral("log/Marlune-")));
        // Taking the problem also clears it. The later failures in the other files did not queue
        // up behind the first.
        QCOMPARE(files.takeWriteProblem(), QString());
    }

    // A full disk takes the open but not the bytes: the short write is a failure too.
    void aFullDiskIsAFailedWrite()
    {
        // This device accepts an open but fails each write for lack of space; systems without it
        // skip the test.
        if (!QFileInfo(QStringLiteral("/dev/full")).isWritable())
            QSKIP("no /dev/full on this machine");
        QVERIFY(QDir::setCurrent(m_dir.path()));
        // The summary name becomes a link to the device, so RecordFiles writes there through its
        // usual relative path.
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), QLatin1StringView(RecordFiles::kSummaryFileName)));
        RecordFiles files(steppingClock());
        files.startSummaryLine();
        const QString problem = files.takeWriteProblem();
        QVERIFY2(problem.startsWith(QStringLiteral("Marlune.txt was not written: ")), qPrintable(problem));
        // The first problem has already been taken, so this shows that a later failure is recorded
        // afresh.
        files.appendVerdict(true);
        QVERIFY(!files.takeWriteProblem().isEmpty());
    }

    void windowsVersionNames_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("name");
        QTest::newRow("NT") << 0x10 << "Windows NT";
        QTest::newRow("2000") << 0x20 << "Windows 2000";
        QTest::newRow("XP") << 0x30 << "Windows XP";
        QTest::newRow("2003") << 0x40 << "Windows Server 2003";
        QTest::newRow("Vista") << 0x80 << "Windows Vista";
        QTest::newRow("7") << 0x90 << "Windows 7";
        // Values outside the table, above it or zero, give no name rather than the nearest one.
        QTest::newRow("other") << 0xa0 << "";
        QTest::newRow("none") << 0 << "";
    }
    void windowsVersionNames()
    {
        QFETCH(int, value);
        QFETCH(QString, name);
        QCOMPARE(RecordFiles::windowsVersionName(value), name);
    }
};

// Runs the tests without a GUI application, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_GUILESS_MAIN(TestRecordFiles)
#include "tst_recordfiles.moc"
