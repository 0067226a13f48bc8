// The fields of an exported CSV as a spreadsheet reads them: quoted where they must be, and
// never taken for a formula.
#include "resultscli/csvfield.h"

#include <QTest>

// Checks csvField against a table of raw values and the exact text expected for each: Qt Test runs
// fields() once per row of fields_data(), and QFETCH finds the columns by name.
class TestCsvField : public QObject
{
    Q_OBJECT

private slots:
    void fields_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("field");
        QTest::newRow("plain") << "ST-01" << "ST-01";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("number") << "17170" << "17170";
        QTest::newRow("comma") << "a,b" << "\"a,b\"";
        QTest::newRow("quote") << "say \"hi\"" << "\"say \"\"hi\"\"\"";
        QTest::newRow("line break") << "T1_X_ADC\nT0_Y_ADC" << "\"T1_X_ADC\nT0_Y_ADC\"";
        // Both rules at once: the apostrophe goes inside the enclosing quotes, before the =, and
        // each inner quote is doubled.
        QTest::newRow("formula") << "=HYPERLINK(\"http://x\",\"y\")" << "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\"";
        QTest::newRow("plus") << "+1+2" << "'+1+2";
        QTest::newRow("minus") << "-2+3" << "'-2+3";
        QTest::newRow("at") << "@SUM(A1)" << "'@SUM(A1)";
        QTest::newRow("tab") << "\t=1" << "'\t=1";
        // Unlike the tab above, a leading carriage return needs the enclosing quotes as well as
        // the apostrophe.
        QTest::newRow("carriage return") << "\r=1" << "\"'\r=1\"";
        // The = is not the first character, so the value stays unchanged.
        QTest::newRow("inside is fine") << "a=b" << "a=b";
    }
    void fields()
    {
        QFETCH(QString, value);
        QFETCH(QString, field);
        QCOMPARE(csvField(value), field);
    }
};

QTEST_MAIN(TestCsvField)
#include "tst_csvfield.moc"
