#pragma once
// Runs a test in an empty station folder with a fresh log, and reads the log's lines back.

#include "records/recordfiles.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

class LogCapture
{
public:
    LogCapture()
    {
        m_previous = QDir::currentPath();
        QDir::setCurrent(m_dir.path());
        for (const char *folder : {"log", "NGLog", "data"})
            QDir().mkpath(QLatin1StringView(folder));
        RecordFiles::instance().createLogFile();
        RecordFiles::instance().createNgLogFile();
    }
    ~LogCapture() { QDir::setCurrent(m_previous); }

    // Every log line, without its CR LF LF ending.
    QStringList lines() const
    {
        QFile file(RecordFiles::instance().logFileName());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList out = QString::fromLocal8Bit(file.readAll()).split(QStringLiteral("\r\n\n"));
        out.removeLast();
        return out;
    }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QString m_previous;
};
