/*
 * Writes a run's record files, opening and closing the file for each append. The create methods
 * set the names of the log, NG log and data file and empty those files; until then, text for them
 * is dropped because the name is empty. Text passes through append, which encodes it and adds a
 * newline, and ends in appendBytes, which notes a failed write. The summary goes straight to
 * appendBytes, so that stamp and verdict land on one line.
 */
#include "recordfiles.h"

#include "settings/channelsets.h"

#include <QFile>
#include <QStringEncoder>

#include <utility>

namespace {

constexpr auto kCrLf = "\r\n";

// The value of the platform's Windows version; no such value exists elsewhere.
int platformWindowsVersion()
{
    // 0 matches no case in windowsVersionName, so appendDateAndSystem writes the date without a
    // system line.
    return 0;
}

} // namespace

RecordFiles::RecordFiles(Clock clock)
    : m_clock(std::move(clock))
{
}

RecordFiles &RecordFiles::instance()
{
    static RecordFiles files;
    return files;
}

QString RecordFiles::runStamp()
{
    // The stamp is never cleared, so tests run through one instance share it, and creating a file
    // again empties the one of the same name.
    if (m_stamp.isEmpty())
        m_stamp = m_clock().toString(QStringLiteral("yyyy-MM-dd-hh-mm-ss"));
    return m_stamp;
}

QString RecordFiles::nameWithStamp(const char *prefix, const char *suffix)
{
    return QLatin1StringView(prefix) + QLatin1Char('-') + runStamp() + QLatin1StringView(suffix);
}

void RecordFiles::createLogFile()
{
    m_logName = nameWithStamp("log/Marlune", ".log");
    emptyFile(m_logName);
}

void RecordFiles::createNgLogFile()
{
    m_ngLogName = nameWithStamp("NGLog/Marlune-NG", ".log");
    emptyFile(m_ngLogName);
}

void RecordFiles::createDataFile()
{
    m_dataName = nameWithStamp("data/Marlune", ".dat");
    emptyFile(m_dataName);
    m_deltaName = nameWithStamp("data/Marlune", ".delta");
    // The name is kept after the removal, and the first appendDeltaFrame creates the file again
    // under it.
    QFile::remove(m_deltaName);
}

void RecordFiles::emptyFile(const QString &name)
{
    // Opening with Truncate creates or empties the file. QFile makes no folders, so a missing log,
    // NGLog or data folder ends as a noted problem.
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        noteProblem(name, file.errorString());
}

void RecordFiles::appendBytes(const QString &name, const QByteArray &bytes)
{
    if (name.isEmpty())
        return;
    QFile file(name);
    // flush() pushes the buffered bytes out now, so a full disk shows up here and not unnoticed
    // when the file closes.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        noteProblem(name, file.errorString());
    else if (file.write(bytes) != bytes.size() || !file.flush())
        noteProblem(name, file.errorString());
}

void RecordFiles::noteProblem(const QString &name, const QString &why)
{
    if (m_writeProblem.isEmpty())
        m_writeProblem = QStringLiteral("%1 was not written: %2").arg(name, why);
}

QString RecordFiles::takeWriteProblem()
{
    return std::exchange(m_writeProblem, QString());
}

QByteArray RecordFiles::toLocal8Bit(const QString &text)
{
    QStringEncoder encoder(QStringConverter::System);
    return encoder(text);
}

void RecordFiles::append(const QString &name, const QString &text)
{
    // After a text that ends in "\r\n" this makes "\r\n\n", the mark on which RunLog::read parts
    // the entries.
    appendBytes(name, toLocal8Bit(text) + '\n');
}

void RecordFiles::appendLogLine(const QString &text)
{
    append(m_logName, text + QLatin1StringView(kCrLf));
}

void RecordFiles::appendNgLine(const QString &text)
{
    append(m_ngLogName, text + QLatin1StringView(kCrLf));
}

void RecordFiles::appendValues(int kind, const quint32 *values, int n)
{
    QString text = channelName(kind) + QLatin1StringView(kCrLf);
    for (int i = 0; values && i < n; ++i)
        text += QString::number(values[i]) + QLatin1Char(' ');
    // The last block of a test, T2 Y ADC, is set off by one more blank line.
    if (kind == channelSetIndex(KindADC, 2, AxisY))
        text += QLatin1StringView(kCrLf);
    // For a set named T1_X_ADC with the values 701 and 700, the log gets "T1_X_ADC\r\n701 700
    // \r\n\r\n" and then append's "\n". A null array leaves the name with no numbers.
    text += QLatin1StringView("\r\n\r\n");
    append(m_logName, text);
}

namespace {

// A frame as the data file keeps it: its channel set's name, then its bytes.
QString frameText(int kind, const quint8 *bytes, int count)
{
    QString text = channelName(kind) + QLatin1StringView(kCrLf);
    for (int i = 0; bytes && i < count; ++i)
        text += QString::number(bytes[i]) + QLatin1Char(' ');
    return text + QLatin1StringView(kCrLf);
}

} // namespace

void RecordFiles::appendRawFrame(int kind, const quint8 *bytes, int count)
{
    append(m_dataName, frameText(kind, bytes, count));
}

void RecordFiles::appendDeltaFrame(int kind, const quint8 *bytes, int count)
{
    // Reached when createDataFile has not run yet; unlike the other appends, this one then builds
    // its own name instead of dropping the frame.
    if (m_deltaName.isEmpty())
        m_deltaName = nameWithStamp("data/Marlune", ".delta");
    append(m_deltaName, frameText(kind, bytes, count));
}

void RecordFiles::appendDateAndSystem()
{
    QString text = m_clock().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) + QLatin1StringView(kCrLf);
    const QString system = windowsVersionName(platformWindowsVersion());
    if (!system.isEmpty())
        text += system + QLatin1StringView(kCrLf);
    append(m_logName, text);
}

void RecordFiles::startSummaryLine()
{
    // No line end is written here, so appendVerdict must come next. Otherwise the next stamp joins
    // this line, which then has three parts and is skipped by recordedVerdict.
    appendBytes(QLatin1StringView(kSummaryFileName), toLocal8Bit(runStamp() + QLatin1Char('\t')));
}

void RecordFiles::appendVerdict(bool pass)
{
    appendBytes(QLatin1StringView(kSummaryFileName), pass ? "PASS\r\n" : "NG\r\n");
}

QString RecordFiles::windowsVersionName(int windowsVersion)
{
    switch (windowsVersion) {
    case 0x10: return QStringLiteral("Windows NT");
    case 0x20: return QStringLiteral("Windows 2000");
    case 0x30: return QStringLiteral("Windows XP");
    case 0x40: return QStringLiteral("Windows Server 2003");
    case 0x80: return QStringLiteral("Windows Vista");
    case 0x90: return QStringLiteral("Windows 7");
    default: return {};
    }
}

void appendLogLine(const QString &text) { RecordFiles::instance().appendLogLine(text); }
void appendNgLine(const QString &text) { RecordFiles::instance().appendNgLine(text); }
void appendValues(int kind, const quint32 *values, int n) { RecordFiles::instance().appendValues(kind, values, n); }
void appendRawFrame(int kind, const quint8 *bytes, int count) { RecordFiles::instance().appendRawFrame(kind, bytes, count); }
void appendDeltaFrame(int kind, const quint8 *bytes, int count) { RecordFiles::instance().appendDeltaFrame(kind, bytes, count); }
void appendDateAndSystem() { RecordFiles::instance().appendDateAndSystem(); }
void startSummaryLine() { RecordFiles::instance().startSummaryLine(); }
void appendVerdict(bool pass) { RecordFiles::instance().appendVerdict(pass); }
