/*
 * Checks how SettingsFile turns an XML file of test limits into a TestSettings record and back.
 * Most tests write a document to a temporary folder, load it, then compare both the record and the
 * bytes left on disk, since load() may itself create or rewrite the file. The expected bytes come
 * from reference documents, varied one element at a time. Three cases must stay apart: a missing
 * file is created, a complete one with a value out of range is replaced by defaults, and one that
 * cannot be read to its end is left untouched.
 */
#include "settings/settingsfile.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

// QCOMPARE names every field of two records that differ.
static char *toString(const TestSettings &settings)
{
    // Qt Test picks this overload by argument type and frees the text with delete[], so it has to
    // be a fresh copy from qstrdup.
    return qstrdup(qPrintable(QDebug::toString(settings)));
}

namespace {

QByteArray readAll(const QString &path)
{
    // Opened without text mode, so the carriage returns of the documents take part in the
    // comparisons. A missing file and an empty one both give an empty array.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // Truncating keeps the tail of a longer earlier document from surviving. The bytes are flushed
    // when f goes out of scope, so the caller can load straight away.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray referenceDocument(const char *fileName)
{
    return readAll(QStringLiteral(SUITE_TEST_DATA "/") + QLatin1StringView(fileName));
}

// The kind-2 reference document with some elements' text replaced: "Field=text" each.
QByteArray documentWith(const QStringList &replacements)
{
    QByteArray doc = referenceDocument("Marlune.xml");
    for (const QString &r : replacements) {
        const QString field = r.section(QLatin1Char('='), 0, 0);
        // Everything after the first equals sign is the text, and it may be empty: "MinAGCValue="
        // empties that element.
        const QString text = r.section(QLatin1Char('='), 1);
        const QRegularExpression element(QStringLiteral("<%1>[^<]*</%1>").arg(field));
        QString s = QString::fromUtf8(doc);
        // Only the text between the tags changes; spacing and line ends stay as in the reference,
        // so the result can be compared byte for byte with what save() writes. A field name that
        // does not occur changes nothing.
        s.replace(element, QStringLiteral("<%1>%2</%1>").arg(field, text));
        doc = s.toUtf8();
    }
    return doc;
}

quint32 fieldValue(const TestSettings &s, const QString &name)
{
    for (const SettingsField &f : settingsFieldsInWrittenOrder()) {
        if (name == QLatin1StringView(f.name))
            return f.get(s);
    }
    // An unknown name is a slip in a table row. Stopping the program is better than returning a
    // number that could pass for a field's value.
    qFatal("no field %s", qPrintable(name));
}

} // namespace

class TestSettingsFile : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Set anew by init(). No file is there until the test writes one or load() or save() creates
    // it.
    QString m_path;

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        // removeRecursively() deletes the folder itself as well, so mkpath() has to make it again.
        // Tests of a missing file depend on nothing being left from the one before.
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(m_dir.path());
        m_path = m_dir.filePath(QStringLiteral("Marlune.xml"));
    }

    void initialPathIsMarluneXmlInTheCurrentDirectory()
    {
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_dir.path()));
        SettingsFile file;
        // The directory is put back before path() is asked, so the comparison holds only if the
        // path was fixed as an absolute one when the object was made.
        QDir::setCurrent(previous);
        QCOMPARE(file.path(), QDir::toNativeSeparators(QDir(m_dir.path()).absoluteFilePath("Marlune.xml")));
        QCOMPARE(file.kind(), 2);
    }

    // A missing file is created with the defaults of its kind, byte for byte, and those are used.
    void missingFileIsCreatedWithDefaults_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("kind 0") << 0 << "Marlune_Smtp_G.xml";
        QTest::newRow("kind 1") << 1 << "Marlune_Smtp_PG.xml";
        QTest::newRow("kind 2") << 2 << "Marlune.xml";
        QTest::newRow("other kind takes kind 2") << 7 << "Marlune.xml";
    }
    void missingFileIsCreatedWithDefaults()
    {
        QFETCH(int, kind);
        QFETCH(QString, fileName);
        const QString path = m_dir.filePath(fileName);
        SettingsFile file;
        file.setKind(kind);
        file.setPath(path);
        const TestSettings loaded = file.load();
        QCOMPARE(readAll(path), referenceDocument(qPrintable(fileName)));
        // For kind 7 both sides fall back: the file gets the kind-2 document and
        // defaultSettings(7) gives the kind-2 record.
        QCOMPARE(loaded, defaultSettings(kind));
    }

    void defaultsOfEachKind()
    {
        const TestSettings k0 = defaultSettings(0), k1 = defaultSettings(1), k2 = defaultSettings(2);
        QCOMPARE(k2.MaxADCValue, 800);
        QCOMPARE(k2.MinADCValue, 600);
        QCOMPARE(k2.MaxUNTValue, 80);
        QCOMPARE(k2.MinReverseValue, 0);
        QCOMPARE(k1.MinADCValue, 40);
        QCOMPARE(k1.MinEdgeADCValue, 40);
        QCOMPARE(k0.MinADCValue, 50);
        QCOMPARE(k0.MinEdgeADCValue, 50);
        QCOMPARE(k0.MaxUNTValue, 33);
        QCOMPARE(k0.RememberSelect, 0);
        QCOMPARE(k0.XT2ORGEnable, 0);
        QCOMPARE(k0.YT2UNTEnable, 1);
        QCOMPARE(defaultSettings(-1), k2);
    }

    // Each kind of value the file may hold: accepted as read, or the whole file repaired.
    void valuesInTheFile_data()
    {
        QTest::addColumn<QStringList>("replacements");
        QTest::addColumn<QString>("field");
        QTest::addColumn<qint64>("expected"); // -1: the file is repaired with defaults
        // fieldValue() returns an unsigned 32-bit number, so no real value is negative and -1 is
        // free as a mark.
        const qint64 repaired = -1;
        QTest::newRow("switch 2") << QStringList{"XADCEnable=2"} << "XADCEnable" << repaired;
        // The two general ORG switches are not held to 0 and 1, while the per-group one below is:
        // there a 2 has the whole file repaired.
        QTest::newRow("ORG switch 7 accepted") << QStringList{"XORGEnable=7"} << "XORGEnable" << qint64(7);
        QTest::newRow("Y ORG switch 65535 accepted") << QStringList{"YORGEnable=65535"} << "YORGEnable" << qint64(65535);
        QTest::newRow("per-group ORG switch 2") << QStringList{"YT2ORGEnable=2"} << "YT2ORGEnable" << repaired;
        // As 16 bits, -1 is 65535, far above the 1024 a threshold may reach, so the file is
        // repaired.
        QTest::newRow("-1 wraps to 65535") << QStringList{"MaxADCValue=-1"} << "MaxADCValue" << repaired;
        // 65537 is 65536 + 1, and the low 16 bits leave 1. The range check sees this narrowed
        // value, not the number in the text, so the file is accepted unchanged.
        QTest::newRow("65537 keeps low bits") << QStringList{"XADCEnable=65537"} << "XADCEnable" << qint64(1);
        QTest::newRow("abc reads as 0") << QStringList{"MaxADCValue=abc"} << "MaxADCValue" << qint64(0);
        QTest::newRow("empty text reads as 0") << QStringList{"MinAGCValue="} << "MinAGCValue" << qint64(0);
        QTest::newRow("spaces around a value") << QStringList{"MinAGCValue= 12 "} << "MinAGCValue" << qint64(12);
        QTest::newRow("threshold 1024") << QStringList{"MaxReverseValue=1024"} << "MaxReverseValue" << qint64(1024);
        QTest::newRow("threshold 1025") << QStringList{"MaxReverseValue=1025"} << "MaxReverseValue" << repaired;
        QTest::newRow("AGC delta 1024") << QStringList{"AGCDeltaValue=1024"} << "AGCDeltaValue" << qint64(1024);
        QTest::newRow("AGC delta 1025") << QStringList{"AGCDeltaValue=1025"} << "AGCDeltaValue" << repaired;
        QTest::newRow("AGC delta 2^32 wraps to 0") << QStringList{"AGCDeltaValue=4294967296"} << "AGCDeltaValue" << qint64(0);
        QTest::newRow("AGC delta 2^32+5 wraps to 5") << QStringList{"AGCDeltaValue=4294967301"} << "AGCDeltaValue" << qint64(5);
        QTest::newRow("16-bit field 65536+800") << QStringList{"MaxADCValue=66336"} << "MaxADCValue" << qint64(800);
        // Wrapping ends at 64 bits. This number of twenty nines does not fit, so it counts as
        // unreadable, like "abc", instead of giving its low bits.
        QTest::newRow("beyond 64 bits reads as 0") << QStringList{"MaxADCValue=99999999999999999999"} << "MaxADCValue" << qint64(0);
        QTest::newRow("NextStep 1") << QStringList{"NextStep=1"} << "NextStep" << qint64(1);
        QTest::newRow("NextStep 2") << QStringList{"NextStep=2"} << "NextStep" << repaired;
        // Limits are checked one by one and never against each other, so 900 above 100 passes.
        QTest::newRow("min above max accepted") << QStringList{"MinADCValue=900", "MaxADCValue=100"} << "MinADCValue" << qint64(900);
    }
    void valuesInTheFile()
    {
        QFETCH(QStringList, replacements);
        QFETCH(QString, field);
        QFETCH(qint64, expected);
        const QByteArray document = documentWith(replacements);
        writeAll(m_path, document);

        SettingsFile file;
        file.setPath(m_path);
        const TestSettings loaded = file.load();
        if (expected < 0) {
            // Repair works on the whole record: one bad value discards the good ones too, in
            // memory and on disk.
            QCOMPARE(loaded, defaultSettings(2));
            QCOMPARE(readAll(m_path), referenceDocument("Marlune.xml"));
        } else {
            QCOMPARE(qint64(fieldValue(loaded, field)), expected);
            QCOMPARE(readAll(m_path), document); // an accepted file is left alone
        }
    }

    void elementsInAnyOrderAndUnknownOnesIgnored()
    {
        writeAll(m_path,
                 "<?xml version=\"1.0\"?>\n<DATA><ListForm><MaxADCValue>5</MaxADCValue></ListForm>"
                 "<Histogram><NextStep>1</NextStep><Unknown>3</Unknown><MinAGCValue>7</MinAGCValue>"
                 "<maxadcvalue>9</maxadcvalue><MinAGCValue>8</MinAGCValue></Histogram><PlotCurve/></DATA>\n");
        // A newly made SettingsFile starts from the kind-2 defaults, so fields the document leaves
        // out, or gives only in the wrong place, keep them.
        SettingsFile file;
        file.setPath(m_path);
        const TestSettings s = file.load();
        QCOMPARE(s.NextStep, 1);
        QCOMPARE(s.MinAGCValue, 8);  // a repeated element overwrites the earlier one
        QCOMPARE(s.MaxADCValue, 800); // neither the ListForm copy nor the wrong case counts
    }

    void valuesOutsideTheirSectionsAreIgnored()
    {
        // The first value has its Histogram but the wrong root, the second the right root but no
        // Histogram. Neither replaces its default.
        writeAll(m_path,
                 "<ROOT><Histogram><MaxADCValue>1</MaxADCValue></Histogram></ROOT>"
                 "<DATA><MinADCValue>2</MinADCValue></DATA>");
        SettingsFile file;
        file.setPath(m_path);
        const TestSettings s = file.load();
        QCOMPARE(s.MaxADCValue, 800);
        QCOMPARE(s.MinADCValue, 600);
    }

    // The reader's record is not reset: a missing element keeps the previous read's value.
    void missingElementKeepsThePreviousRead()
    {
        writeAll(m_path, documentWith({"MaxADCValue=700", "MinAGCValue=3"}));
        SettingsFile file;
        file.setPath(m_path);
        QCOMPARE(file.load().MaxADCValue, 700);

        QByteArray withoutMax = documentWith({"MinAGCValue=4"});
        // The search text must match the reference exactly, with its eight spaces and its line
        // end. If it did not, the element would stay and the load would give 800 instead of 700.
        withoutMax.replace("        <MaxADCValue>800</MaxADCValue>\r\n", "");
        writeAll(m_path, withoutMax);
        const TestSettings s = file.load();
        QCOMPARE(s.MaxADCValue, 700);
        QCOMPARE(s.MinAGCValue, 4);
    }

    void malformedDocumentKeepsWhatWasReadBeforeTheError()
    {
        // The wrong closing tag stops the reading. The 6 is not taken, because its element never
        // ended properly, and the two UNT values behind it are not reached.
        writeAll(m_path, "<DATA><Histogram><MinAGCValue>5</MinAGCValue><MaxAGCValue>6</Oops>"
                         "<MinUNTValue>7</MinUNTValue><MaxUNTValue>9</MaxUNTValue>");
        SettingsFile file;
        file.setPath(m_path);
        const TestSettings s = file.load();
        QCOMPARE(s.MinAGCValue, 5);
        QCOMPARE(s.MaxAGCValue, 800);
        QCOMPARE(s.MaxUNTValue, 80);
    }

    // Files no settings writer made: none may crash, and the result always passes the check.
    void damagedFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("binary") << QByteArray::fromHex("00fffe3c014441544100") + QByteArray("\x80\xc3");
        QTest::newRow("truncated") << referenceDocument("Marlune.xml").left(300);
        // A reader that called itself for each level could run out of stack at a depth of 100000.
        QTest::newRow("deeply nested") << QByteArray("<DATA><Histogram>")
                                               + QByteArray("<a>").repeated(100000)
                                               + QByteArray("</a>").repeated(100000)
                                               + QByteArray("</Histogram></DATA>");
        QTest::newRow("nested inside a value") << QByteArray("<DATA><Histogram><MaxADCValue><b>1</b>"
                                                             "</MaxADCValue></Histogram></DATA>");
        // The unknown elements alone come to 400000 times 24 bytes, or 9.6 million, before the one
        // that counts.
        QTest::newRow("huge") << QByteArray("<DATA><Histogram>")
                                      + QByteArray("<Unknown>12345</Unknown>").repeated(400000)
                                      + QByteArray("<MaxADCValue>1</MaxADCValue></Histogram></DATA>");
        // Each level multiplies by ten: a is 10 digits, b 100, c 1000 and e 10000, so the value
        // would expand to 40000 digits.
        QTest::newRow("entity expansion") << QByteArray(
            "<!DOCTYPE d [<!ENTITY a \"1111111111\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
            "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY e \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
            "<DATA><Histogram><MaxADCValue>&e;&e;&e;&e;</MaxADCValue></Histogram></DATA>");
    }
    void damagedFiles()
    {
        QFETCH(QByteArray, content);
        writeAll(m_path, content);
        SettingsFile file;
        file.setPath(m_path);
        const TestSettings s = file.load();
        // Which values survive depends on the damage, so only the ranges are checked here.
        QVERIFY(s.MaxADCValue <= 1024 && s.XADCEnable <= 1 && s.NextStep <= 1);
    }

    // A file that is there but cannot be read whole holds the station's own limits, cut short
    // (a full disk) or damaged: it is never written over, with defaults or anything else, and
    // damage() names it until it is mended.
    void aFileNotReadWholeIsNeverReplaced_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("cut short") << documentWith({"MinADCValue=321"}).left(300);
        QTest::newRow("not a document") << QByteArray("\x80\xc3 nothing");
    }
    void aFileNotReadWholeIsNeverReplaced()
    {
        QFETCH(QByteArray, content);
        writeAll(m_path, content);
        SettingsFile file;
        file.setPath(m_path);
        file.load();
        QVERIFY(file.damage().contains(m_path));
        // These values are valid, yet the save is refused: while the damage stands, even an
        // explicit save() must not replace the file.
        file.save(defaultSettings(2));
        QCOMPARE(readAll(m_path), content);
        QVERIFY(!file.damage().isEmpty());

        // Mending happens outside the object. Its next load() reads the whole document, takes the
        // 321 and clears damage().
        writeAll(m_path, documentWith({"MinADCValue=321"}));
        QCOMPARE(file.load().MinADCValue, 321);
        QCOMPARE(file.damage(), QString());
    }

    // With no file to read or create, the reader's record stands, checked as usual.
    void unusableLocationFallsBackToTheReadersRecord()
    {
        SettingsFile file;
        file.setPath(m_dir.filePath(QStringLiteral("no/such/folder/Marlune.xml")));
        QCOMPARE(file.load(), defaultSettings(2));

        writeAll(m_path, documentWith({"MinAGCValue=9"}));
        file.setPath(m_path);
        QCOMPARE(file.load().MinAGCValue, 9);
        file.setPath(m_dir.filePath(QStringLiteral("no/such/folder/Marlune.xml")));
        // The 9 came from the other path: setPath() changes where to read, not the record already
        // held.
        QCOMPARE(file.load().MinAGCValue, 9);
        file.save(defaultSettings(2)); // nothing to write to: ignored
        // save() does not create the missing folders either.
        QVERIFY(!QFile::exists(file.path()));
    }

    void saveWritesTheValues()
    {
        SettingsFile file;
        file.setPath(m_path);
        TestSettings s = file.load();
        s.XORGEnable = 7;
        s.MinAGCValue = 100;
        s.MaxAGCValue = 700;
        file.save(s);
        // Only three elements may differ from the reference. The 7 is written as it is, since the
        // range check on saving lets this switch pass just as loading does.
        QCOMPARE(readAll(m_path),
                 documentWith({"XORGEnable=7", "MinAGCValue=100", "MaxAGCValue=700"}));
        QCOMPARE(file.load(), s);
    }

    void saveOfOutOfRangeValuesWritesDefaultsAndLeavesTheCallersCopy()
    {
        writeAll(m_path, documentWith({"MinAGCValue=9"}));
        SettingsFile file;
        // The path carries the kind-2 file name, but the expected document is that of kind 1: the
        // kind set here, not the name, chooses the defaults.
        file.setKind(1);
        file.setPath(m_path);
        TestSettings s = file.load();
        s.MaxAGCValue = 5000;
        const TestSettings before = s;
        file.save(s);
        // The correction is made on save()'s own copy. The caller still holds 5000, while
        // current() already gives the defaults, so the two differ after such a save.
        QCOMPARE(s, before);
        QCOMPARE(s.MaxAGCValue, 5000);
        QCOMPARE(readAll(m_path), referenceDocument("Marlune_Smtp_PG.xml"));
        QCOMPARE(file.current(), defaultSettings(1));
    }

    // The file is replaced whole: a reader of the old file (here a second link to it) keeps
    // every old value, as a crash mid-write would leave them, and no temporary file remains.
    void saveReplacesTheFileWhole()
    {
        const QByteArray old = documentWith({"MinAGCValue=9"});
        writeAll(m_path, old);
        const QString before = m_dir.filePath(QStringLiteral("before.xml"));
        // A hard link is a second name for the same file. Writing in place would change both
        // names; putting a new file under m_path leaves the 9 readable through before.xml.
        QVERIFY(::link(QFile::encodeName(m_path).constData(), QFile::encodeName(before).constData()) == 0);
        SettingsFile file;
        file.setPath(m_path);
        TestSettings s = file.load();
        s.MinAGCValue = 100;
        file.save(s);
        QCOMPARE(readAll(before), old);
        QCOMPARE(readAll(m_path), documentWith({"MinAGCValue=100"}));
        // The two are Marlune.xml and before.xml; a third would be a leftover temporary file.
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files).size(), 2);
    }

    void saveCreatesAMissingFile()
    {
        SettingsFile file;
        file.setPath(m_path);
        TestSettings s = defaultSettings(2);
        s.NextStep = 1;
        // No load() comes first: saving does not depend on the file having been read or created
        // before.
        file.save(s);
        QCOMPARE(readAll(m_path), documentWith({"NextStep=1"}));
    }

    void nullDevices()
    {
        SettingsFile file;
        file.writeDocument(nullptr, defaultSettings(0));
        // The kind-0 record passed to the write does not reach the reader, which still holds its
        // kind-2 defaults.
        QCOMPARE(file.readDocument(nullptr), defaultSettings(2));
    }
};

QTEST_GUILESS_MAIN(TestSettingsFile)
#include "tst_settingsfile.moc"
