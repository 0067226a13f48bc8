// The live test's record-file adapter: what reaches the data file.
#include "evaluation/view/recordfilesoutput.h"
#include "logcapture.h"

#include <QFile>
#include <QTest>

class TestRecordFilesOutput : public QObject
{
    Q_OBJECT

private slots:
    // The data file keeps channel sets 0 to 23, byte for byte as before; the DELTA frames (24
    // and above) go to the DELTA file beside it.
    void framesOfKinds0To23GoToTheDataFile()
    {
        LogCapture log;
        RecordFiles::instance().createDataFile();
        RecordFilesOutput output;
        const QByteArray frame(10, char(1));
        for (int channelSet : {23, 24, 30})
            output.rawFrame(channelSet, reinterpret_cast<const uchar *>(frame.constData()), int(frame.size()));
        QFile data(RecordFiles::instance().dataFileName());
        QVERIFY(data.open(QIODevice::ReadOnly));
        QCOMPARE(data.readAll(), QByteArray("T2_Y_UNT\r\n1 1 1 1 1 1 1 1 1 1 \r\n\n"));
        QFile delta(RecordFiles::instance().deltaFileName());
        QVERIFY(delta.fileName().endsWith(QLatin1StringView(".delta")));
        QVERIFY(delta.open(QIODevice::ReadOnly));
        QCOMPARE(delta.readAll(), QByteArray("T0_X_REVERSE\r\n1 1 1 1 1 1 1 1 1 1 \r\n\nT0_X_DELTA\r\n1 1 1 1 1 1 1 1 1 1 \r\n\n"));
    }

    // A test that reads no DELTA sets leaves no DELTA file, nor the one of the test before.
    void aTestWithoutDeltaFramesLeavesNoDeltaFile()
    {
        LogCapture log;
        RecordFiles::instance().createDataFile();
        RecordFilesOutput output;
        const QByteArray frame(4, char(2));
        output.rawFrame(30, reinterpret_cast<const uchar *>(frame.constData()), int(frame.size()));
        QVERIFY(QFile::exists(RecordFiles::instance().deltaFileName()));
        RecordFiles::instance().createDataFile();
        output.rawFrame(2, reinterpret_cast<const uchar *>(frame.constData()), int(frame.size()));
        QVERIFY(!QFile::exists(RecordFiles::instance().deltaFileName()));
    }
};

QTEST_GUILESS_MAIN(TestRecordFilesOutput)
#include "tst_recordfilesoutput.moc"
