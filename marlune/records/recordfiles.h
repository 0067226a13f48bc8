#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>

// The four record files a run leaves in the working directory: the log, the NG log, the raw
// data of the last test and the summary with one line per test; beside the data file, the
// DELTA file keeps the last test's frames of the sets the data file never records (24 to 35,
// which only a family-5 frame's test reads), so that such a test can be judged again. Every append opens its file,
// writes and closes it again, so other programs can read the files between two appends. A
// file that cannot be opened or written (a full disk: a short write) is skipped, and the first
// such failure is kept for the test to say.
//
// All names share one run stamp, taken the first time any name is built.
class RecordFiles
{
public:
    using Clock = std::function<QDateTime()>;
    explicit RecordFiles(Clock clock = &QDateTime::currentDateTime);

    // The process-wide instance that the program's free functions below write through.
    static RecordFiles &instance();

    static constexpr const char *kSummaryFileName = "Marlune.txt";

    QString runStamp();
    QString logFileName() const { return m_logName; }
    QString ngLogFileName() const { return m_ngLogName; }
    QString dataFileName() const { return m_dataName; }
    QString deltaFileName() const { return m_deltaName; }

    void createLogFile();
    void createNgLogFile();
    // Empties the data file, and removes the last test's DELTA file: it is written only by a
    // test that reads those sets.
    void createDataFile();

    void appendLogLine(const QString &text);
    void appendNgLine(const QString &text);
    void appendValues(int kind, const quint32 *values, int n);
    void appendRawFrame(int kind, const quint8 *bytes, int count);
    void appendDeltaFrame(int kind, const quint8 *bytes, int count);
    void appendDateAndSystem();
    void startSummaryLine();
    void appendVerdict(bool pass);

    // The first write that failed since the last call, naming the file and why; empty when
    // every write went through.
    QString takeWriteProblem();

    // The name the date line gives a Windows version value; empty for any other value, and
    // so on every other platform.
    static QString windowsVersionName(int windowsVersion);

private:
    QString nameWithStamp(const char *prefix, const char *suffix);
    void emptyFile(const QString &name);
    static QByteArray toLocal8Bit(const QString &text);
    void appendBytes(const QString &name, const QByteArray &bytes);
    // Appends the text in the local 8-bit encoding, then the stream's own line end.
    void append(const QString &name, const QString &text);
    void noteProblem(const QString &name, const QString &why);

    Clock m_clock;
    QString m_stamp;
    QString m_logName;
    QString m_ngLogName;
    QString m_dataName;
    QString m_deltaName;
    QString m_writeProblem;
};

// The program's record operations, on RecordFiles::instance().
void appendLogLine(const QString &text);
void appendNgLine(const QString &text);
void appendValues(int kind, const quint32 *values, int n);
void appendRawFrame(int kind, const quint8 *bytes, int count);
void appendDeltaFrame(int kind, const quint8 *bytes, int count);
void appendDateAndSystem();
void startSummaryLine();
void appendVerdict(bool pass);
