/*
 * Streams judged results as compact JSON to standard output or to a QSaveFile, which replaces its
 * target only on commit. The caller checks wanted() and isOpen(), calls add() for each result and
 * finish() once at the end; without finish() a file target is left untouched.
 */
#pragma once

#include "evaluation/resultjson.h"
#include "evaluation/testresult.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QString>

// The --json document, written as the recordings are judged: one object for one data file,
// an array for several. Put in place when the batch ends, with what was judged.
class JudgeJsonOutput
{
public:
    JudgeJsonOutput(const QString &path, bool single)
        : m_file(path == QLatin1StringView("-") ? QString() : path)
        , m_single(single)
    {
        if (path == QLatin1StringView("-"))
            m_open = m_stdout.open(stdout, QIODevice::WriteOnly);
        else if (!path.isEmpty())
            m_open = QDir().mkpath(QFileInfo(path).absolutePath()) && m_file.open(QIODevice::WriteOnly);
        m_device = path == QLatin1StringView("-") ? static_cast<QIODevice *>(&m_stdout) : &m_file;
        m_wanted = !path.isEmpty();
    }
    bool wanted() const { return m_wanted; }
    bool isOpen() const { return m_open; }
    QString errorString() const { return m_device->errorString(); }

    bool add(const TestResult &result)
    {
        QByteArray bytes = QJsonDocument(resultjson::toJson(result)).toJson(QJsonDocument::Compact);
        // Each element brings its own separator in front, so three results give [a,b,c] once
        // finish() adds the closing bracket.
        if (!m_single)
            bytes.prepend(m_count == 0 ? "[" : ",");
        ++m_count;
        return write(bytes);
    }
    bool finish()
    {
        // An array without results still has to be valid JSON, hence [] in one piece.
        if (!m_single && !write(m_count == 0 ? QByteArrayLiteral("[]") : QByteArrayLiteral("]")))
            return false;
        if (m_device == &m_stdout)
            return write("\n") && m_stdout.flush();
        // A single file that gave no result is cancelled, which counts as success.
        return m_count > 0 || !m_single ? m_file.commit() : (m_file.cancelWriting(), true);
    }

private:
    bool write(const QByteArray &bytes) { return m_open && m_device->write(bytes) == bytes.size(); }

    QSaveFile m_file;
    QFile m_stdout;
    QIODevice *m_device = nullptr;
    bool m_single;
    bool m_open = false;
    bool m_wanted = false;
    int m_count = 0;
};
