#pragma once

#include "testsettings.h"

#include <QString>
#include <QStringList>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <expected>

class QIODevice;

// Reads and writes Marlune's settings file, repairing it silently: a missing file is created
// with the defaults of the current kind, and a file with any out-of-range value is rewritten
// whole with those defaults. Nothing is shown or logged. A file that is there but cannot be
// read whole (unreadable, empty, cut short, not a settings document) is damaged: it holds the
// station's own limits, so it is never written over, and damage() says why until it is mended.
// Every write replaces the file whole or leaves it as it was (a full disk included).
class SettingsFile
{
public:
    // Names of the three variants, in the current working directory.
    static constexpr const char *kStandardFileName = "Marlune.xml";
    static constexpr const char *kSmtpGFileName = "Marlune_Smtp_G.xml";
    static constexpr const char *kSmtpPGFileName = "Marlune_Smtp_PG.xml";

    // The full path of a file in the current directory, with native separators.
    static QString pathInCurrentDirectory(const QString &fileName);

    SettingsFile();

    void setPath(const QString &path);
    void setKind(int kind);
    QString path() const { return m_path; }
    int kind() const { return m_kind; }

    // Reads, checks and, when needed, repairs the file; returns what is then in force.
    TestSettings load();
    // Writes the values, or the defaults when they fail the check. The caller's copy and the
    // last loaded record stay as they are.
    void save(TestSettings values);

    // Serialises a whole document: UTF-8, 4-space indentation, CR LF line ends on every
    // platform. Does nothing with a null device.
    void writeDocument(QIODevice *file, TestSettings values);
    // Parses a document into the reader's record and returns a copy of it. The record is not
    // reset between reads: a field whose element is missing keeps the previous read's value.
    TestSettings readDocument(QIODevice *file);

    // Reads a settings file as it is, repairing and writing nothing; the file and what is wrong
    // with it for a file that is unreadable, malformed or fails the check.
    static std::expected<TestSettings, QString> readWithoutRepair(const QString &path, int kind);
    // "Name = value (at most maximum)" for every field above its maximum.
    static QStringList fieldsOutOfRange(const TestSettings &values);

    // Why the file cannot be read whole, as the last load or save found it; empty when it can.
    QString damage() const { return m_damage; }

    // The record the last check or repair left in force.
    TestSettings current() const { return m_current; }

private:
    void fillDefaults();
    bool validate(TestSettings values);
    void writeFile(const TestSettings &values);
    // Reads the file into the reader's record, noting damage; a missing file is created with
    // the defaults first. The record as read.
    TestSettings readFile();
    void readValueSection();

    QXmlStreamWriter m_writer;
    TestSettings m_written{};
    QXmlStreamReader m_reader;
    TestSettings m_read{};
    bool m_readerSeeded = false;
    QString m_lastReadError; // of the last readDocument; empty when it read to the end
    bool m_sawValues = false;
    QString m_damage;
    TestSettings m_current{};
    TestSettings m_lastLoaded{};
    int m_kind = StandardKind;
    QString m_path;
};
