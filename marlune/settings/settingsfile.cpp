/*
 * Moves the settings record between its XML document and memory, holding it to the range check on
 * the way. load and save both go through readFile, which parses with readDocument and notes in
 * m_damage whether the file was whole; writeFile consults m_damage first, so that note has to be
 * fresh before a write. validate puts a record in force even when it fails, and the caller then
 * replaces it through fillDefaults. readWithoutRepair runs the same parser on a separate object
 * and never reaches writeFile.
 */
#include "settingsfile.h"

#include "files/durablefile.h"

#include <QBuffer>
#include <QDir>
#include <QFile>

namespace {

// Null for an unknown element name, which makes readDocument pass over that element's start
// without storing anything.
const SettingsField *fieldNamed(QStringView name)
{
    for (const SettingsField &f : settingsFieldsInWrittenOrder()) {
        if (name == QLatin1StringView(f.name))
            return &f;
    }
    return nullptr;
}

// Decimal text as the file holds it; anything that is not a decimal integer reads as 0.
// Negative values wrap, so "-1" becomes 65535 in a 16-bit field.
quint32 decimalValue(const QString &text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok ? quint32(quint64(value)) : 0;
}

} // namespace

QString SettingsFile::pathInCurrentDirectory(const QString &fileName)
{
    return QDir::toNativeSeparators(QDir::currentPath() + QLatin1Char('/') + fileName);
}

SettingsFile::SettingsFile()
    : m_path(pathInCurrentDirectory(QLatin1StringView(kStandardFileName)))
{
}

void SettingsFile::setPath(const QString &path)
{
    m_path = path;
}

// Set the kind before the first read: readDocument seeds its record from it once, and a later
// change affects only fillDefaults.
void SettingsFile::setKind(int kind)
{
    m_kind = kind;
}

void SettingsFile::fillDefaults()
{
    m_current = defaultSettings(m_kind);
}

QStringList SettingsFile::fieldsOutOfRange(const TestSettings &values)
{
    QStringList names;
    for (const SettingsField &f : settingsFieldsInWrittenOrder()) {
        // Values are unsigned, so an upper bound is enough: "-1" arrives in a 16-bit field as
        // 65535 and fails both the limit of 1 and that of 1024. A value equal to the maximum
        // passes.
        if (f.maximum != 0 && f.get(values) > f.maximum)
            names << QStringLiteral("%1 = %2 (at most %3)").arg(QLatin1StringView(f.name)).arg(f.get(values)).arg(f.maximum);
    }
    return names;
}

bool SettingsFile::validate(TestSettings values)
{
    m_current = values;
    return fieldsOutOfRange(values).isEmpty();
}

std::expected<TestSettings, QString> SettingsFile::readWithoutRepair(const QString &path, int kind)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::unexpected(QStringLiteral("%1: cannot be read: %2").arg(path, file.errorString()));
    // A fresh object has an unseeded record, so missing elements take the defaults of this kind
    // and not values left by an earlier read.
    SettingsFile reader;
    reader.setKind(kind);
    const TestSettings values = reader.readDocument(&file);
    // The parse error is tested first because a file cut short may already have set m_sawValues
    // and filled some fields.
    if (!reader.m_lastReadError.isEmpty())
        return std::unexpected(QStringLiteral("%1: is not a settings document: %2").arg(path, reader.m_lastReadError));
    if (!reader.m_sawValues)
        return std::unexpected(QStringLiteral("%1: has no <DATA><Histogram> section of settings").arg(path));
    if (const QStringList bad = fieldsOutOfRange(values); !bad.isEmpty())
        return std::unexpected(QStringLiteral("%1: fails the settings check: %2").arg(path, bad.join(QStringLiteral(", "))));
    return values;
}

TestSettings SettingsFile::load()
{
    m_lastLoaded = readFile();
    m_current = m_lastLoaded;
    // For a damaged file the defaults come into force in memory only, since writeFile then returns
    // without writing.
    if (!validate(m_lastLoaded)) {
        fillDefaults();
        writeFile(m_current);
        m_lastLoaded = m_current;
    }
    return m_lastLoaded;
}

void SettingsFile::save(TestSettings values)
{
    // The values read here are replaced by validate just below; the read matters because it
    // refreshes m_damage, which decides whether writeFile may replace the file.
    m_current = readFile();
    if (!validate(values))
        fillDefaults();
    writeFile(m_current);
}

TestSettings SettingsFile::readFile()
{
    QFile file(m_path);
    // Must come before the creation branch: a reason left from an earlier read would make
    // writeFile refuse to create the missing file.
    m_damage.clear();
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        if (file.exists()) {
            m_damage = QStringLiteral("%1 cannot be read: %2").arg(m_path, file.errorString());
            return readDocument(nullptr);
        }
        // Missing: created with the defaults, and read back.
        fillDefaults();
        writeFile(m_current);
        file.open(QIODevice::ReadOnly | QIODevice::Text);
    }
    // If the file could not be created or reopened, the null device yields the record as it
    // stands, and no damage is noted.
    const TestSettings values = readDocument(file.isOpen() ? &file : nullptr);
    if (file.isOpen() && !m_lastReadError.isEmpty())
        m_damage = QStringLiteral("%1 is damaged (%2)").arg(m_path, m_lastReadError);
    else if (file.isOpen() && !m_sawValues)
        m_damage = QStringLiteral("%1 is damaged (no <DATA><Histogram> section of settings)").arg(m_path);
    return values;
}

void SettingsFile::writeFile(const TestSettings &values)
{
    // The station's own limits are never replaced by a file that could not be read whole.
    if (!m_damage.isEmpty())
        return;
    // The document is composed in memory so that durablefile::write gets it complete in one call.
    QByteArray document;
    QBuffer buffer(&document);
    buffer.open(QIODevice::WriteOnly);
    writeDocument(&buffer, values);
    durablefile::write(m_path, document);
}

void SettingsFile::writeDocument(QIODevice *file, TestSettings values)
{
    if (!file)
        return;
    m_written = values;

    // The writer emits LF; the file wants CR LF on every platform, so compose, then convert.
    QByteArray document;
    QBuffer buffer(&document);
    buffer.open(QIODevice::WriteOnly);
    m_writer.setDevice(&buffer);
    m_writer.setAutoFormatting(true);
    m_writer.setAutoFormattingIndent(4);
    m_writer.writeStartDocument();
    m_writer.writeStartElement(QStringLiteral("DATA"));
    m_writer.writeStartElement(QStringLiteral("Histogram"));
    // The signed cast writes a 32-bit value of 4294967295 as "-1", which decimalValue wraps back
    // to the same number.
    for (const SettingsField &f : settingsFieldsInWrittenOrder())
        m_writer.writeTextElement(QLatin1StringView(f.name), QString::number(qint32(f.get(m_written))));
    m_writer.writeEndElement();
    m_writer.writeEmptyElement(QStringLiteral("PlotCurve"));
    m_writer.writeEmptyElement(QStringLiteral("ListForm"));
    m_writer.writeEndElement();
    m_writer.writeEndDocument();
    // The buffer is local while the writer is a member, so the writer must let go of it before
    // this function returns.
    m_writer.setDevice(nullptr);

    file->write(document.replace("\n", "\r\n"));
}

TestSettings SettingsFile::readDocument(QIODevice *file)
{
    // Fields missing from the very first file read take the defaults of the kind in force.
    if (!m_readerSeeded) {
        m_read = defaultSettings(m_kind);
        m_readerSeeded = true;
    }
    if (!file)
        return m_read;

    m_reader.setDevice(file);
    // Both results describe this read alone; readFile and readWithoutRepair judge the file by them
    // afterwards.
    m_lastReadError.clear();
    m_sawValues = false;
    enum class Section { Top, Data, Values } section = Section::Top;
    while (!m_reader.atEnd()) { // an error ends the walk too
        const QXmlStreamReader::TokenType token = m_reader.readNext();
        const QStringView name = m_reader.name();
        if (token == QXmlStreamReader::StartElement) {
            switch (section) {
            case Section::Top:
                if (name == u"DATA")
                    section = Section::Data;
                break;
            case Section::Data:
                // Field names count only inside DATA and then Histogram. The two sibling sections
                // are skipped whole, so nothing nested in them can change the section or a field.
                if (name == u"Histogram") {
                    section = Section::Values;
                    m_sawValues = true;
                }
                else if (name == u"PlotCurve" || name == u"ListForm")
                    m_reader.skipCurrentElement();
                break;
            case Section::Values:
                if (const SettingsField *field = fieldNamed(name)) {
                    // This consumes the field's end tag as well, so the end-element branch below
                    // sees only the enclosing elements. When the text is cut off or holds a child
                    // element, the reader reports an error and the field keeps its earlier value.
                    const QString text = m_reader.readElementText();
                    if (!m_reader.hasError())
                        field->set(m_read, decimalValue(text));
                }
                break;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (section == Section::Data && name == u"DATA")
                section = Section::Top;
            else if (section == Section::Values && name == u"Histogram")
                section = Section::Data;
        }
    }
    if (m_reader.hasError())
        m_lastReadError = QStringLiteral("line %1: %2").arg(m_reader.lineNumber()).arg(m_reader.errorString());
    // Clearing drops the error and the device, so the message has to be taken first; the next read
    // then starts afresh.
    m_reader.clear();
    return m_read;
}
