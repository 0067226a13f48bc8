// The live test's record-file adapter: what reaches the data file.
#include "evaluation/view/recordfilesoutput.h"
#include "logcapture.h"

#include <QFile>
#include <QTest>

class TestRecordFilesOutput : public QObject
{
    Q_OBJECT

private slots:
    // The data file keeps channel sets 0 to 23; the DELTA frames (24 and above) stay out.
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
    }
};

QTEST_GUILESS_MAIN(TestRecordFilesOutput)
#include "tst_recordfilesoutput.moc"
