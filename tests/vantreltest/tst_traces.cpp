// The drawing test's trace store, colours and background marks.
#include "app/colors.h"
#include "app/marks.h"
#include "app/traces.h"

#include <QBuffer>
#include <QTest>

class TestTraces : public QObject
{
    Q_OBJECT

    Colors m_colors{};

private slots:
    // Qt Test calls this before each test function and each data row, so a test may change
    // m_colors without affecting the next. Entry i gets i in all three channels, such as 0x020202
    // for slot 2, which makes the slot readable from a trace's colour.
    void init()
    {
        for (int i = 0; i < kColorCount; ++i)
            m_colors[size_t(i)] = Colorref(0x010101 * i);
    }

    void pointsGoToTheirIdentifiersTrace()
    {
        TraceStore store;
        store.AddPoint(1, 10, 10, 7, m_colors);
        store.AddPoint(2, 20, 20, 8, m_colors);
        store.AddPoint(1, 11, 11, 7, m_colors);
        QCOMPARE(store.traces().size(), size_t(2));
        // The third point rejoins trace 7 although trace 8 was fed in between: the identifier
        // picks the trace, while the slot only settles its colour.
        QCOMPARE(store.traces()[0]->points, (std::vector<QPoint>{{10, 10}, {11, 11}}));
        QCOMPARE(store.traces()[0]->colour, m_colors[1]);
        QCOMPARE(store.pointCount(), 3);
    }

    void liftsAndSeparators()
    {
        TraceStore store;
        QVERIFY(!store.AddPoint(1, kSeparatorCoordinate, kSeparatorCoordinate, 3, m_colors)); // no trace yet
        QVERIFY(store.traces().empty());
        store.AddPoint(1, 5, 5, 3, m_colors);
        store.AddPoint(1, kSeparatorCoordinate, kSeparatorCoordinate, 3, m_colors);
        store.AddPoint(1, kSeparatorCoordinate, kSeparatorCoordinate, 3, m_colors); // two lifts in a row
        store.AddPoint(1, 9, 9, 3, m_colors);
        const auto &points = store.traces()[0]->points;
        // Both lifts are stored, not merged into one, so the four entries are a point, two
        // separators and a point. Code that walks the points must cope with separators in a row.
        QCOMPARE(points.size(), size_t(4));
        QVERIFY(isSeparator(points[1]) && isSeparator(points[2]));
        QCOMPARE(QPoint(kSeparatorCoordinate, 0).x(), -65534);
        // The same number seen as unsigned: 0x100000000 - 65534 = 0xFFFF0002.
        QCOMPARE(quint32(kSeparatorCoordinate), 0xFFFF0002u);
    }

    void slotsChooseTheColour_data()
    {
        QTest::addColumn<int>("slot");
        QTest::addColumn<int>("identifier");
        QTest::addColumn<bool>("drawn");
        QTest::newRow("mouse") << 0 << 0 << true;
        QTest::newRow("slot 31") << 31 << 4 << true;
        QTest::newRow("slot -1: red, not drawn") << -1 << 4 << false;
        QTest::newRow("negative identifier") << 3 << -2 << false;
        QTest::newRow("slot 40: a palette colour") << 40 << 4 << true;
    }
    void slotsChooseTheColour()
    {
        QFETCH(int, slot);
        QFETCH(int, identifier);
        QFETCH(bool, drawn);
        TraceStore store;
        const DrawData *trace = store.AddPoint(slot, 1, 1, identifier, m_colors);
        // A negative slot or a negative identifier is enough to keep a trace from being drawn, yet
        // AddPoint still returns the trace and gives it a colour.
        QCOMPARE(trace->isDrawn(), drawn);
        if (slot < 0)
            QCOMPARE(trace->colour, 0x0000FFu);
        else if (slot < 32)
            QCOMPARE(trace->colour, m_colors[size_t(slot)]);
        else
            QVERIFY(std::find(kPalette.begin(), kPalette.end(), trace->colour) != kPalette.end());
    }

    // Later colour changes do not recolour a trace.
    void colourIsChosenOnce()
    {
        TraceStore store;
        store.AddPoint(2, 1, 1, 5, m_colors);
        // The second point arrives after slot 2 has changed, so a store that looked the colour up
        // again for each point would fail here.
        m_colors[2] = 0x123456;
        store.AddPoint(2, 2, 2, 5, m_colors);
        QCOMPARE(store.traces()[0]->colour, Colorref(0x020202));
    }

    void clearEmptiesTheStore()
    {
        TraceStore store;
        store.AddPoint(0, 1, 1, 0, m_colors);
        store.clear();
        QVERIFY(store.traces().empty());
        QCOMPARE(store.pointCount(), 0);
        store.AddPoint(0, 3, 3, 0, m_colors); // the first stroke after Clear starts a new trace
        QCOMPARE(store.traces().size(), size_t(1));
        QCOMPARE(store.traces()[0]->points.front(), QPoint(3, 3));
    }

    // The generator starts from the same state in every run, so the picks repeat.
    void paletteRepeatsBetweenRuns()
    {
        PalettePicker first, second;
        QList<Colorref> a, b;
        for (int i = 0; i < 60; ++i) {
            a << first.pick();
            b << second.pick();
        }
        QCOMPARE(a, b);
        for (int i = 1; i < a.size(); ++i)
            QVERIFY(a[i] != a[i - 1]); // never the same index twice in a row (the palette has no repeats)
        // Two pickers that agree could still both have changed, so fixed values pin the
        // generator's starting state and its formula as well.
        RandomSequence random;
        QCOMPARE(random.next(), 41);
        QCOMPARE(random.next(), 18467);
        QCOMPARE(random.next(), 6334);
    }

    // Each row pairs the raw bytes of a marks file with the marks expected from it. Labels come
    // out as two characters: 7 is padded to 07 and 123 is cut to 12.
    void marks_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("marks"); // "x,y,label"
        QTest::newRow("three numbers") << QByteArray("120,80,3\r\n") << QStringList{"120,80,03"};
        QTest::newRow("labels 7, 42, 123") << QByteArray("1,1,7\r\n2,2,42\r\n3,3,123\r\n")
                                           << QStringList{"1,1,07", "2,2,42", "3,3,12"};
        // Missing fields repeat the last number given, so 10,20 is labelled 20 and a lone 9 serves
        // as x, y and label.
        QTest::newRow("two numbers") << QByteArray("10,20\r\n") << QStringList{"10,20,20"};
        QTest::newRow("one number") << QByteArray("9\r\n") << QStringList{"9,9,09"};
        // A comma with nothing after it is not a missing field: the line gives no mark, and
        // reading goes on with the next one.
        QTest::newRow("trailing comma") << QByteArray("10,20,\r\n5,6,7\r\n") << QStringList{"5,6,07"};
        QTest::newRow("zero first number") << QByteArray("0,20,3\r\n5,6,7\r\n") << QStringList{"5,6,07"};
        // Here 129 bytes stand before the first carriage return and in the next row 126, so the
        // two rows hold the length limit between them.
        QTest::newRow("130-byte line skipped") << QByteArray(126, ' ') + "1,2\r\n5,6,7\r\n" << QStringList{"5,6,07"};
        QTest::newRow("128-byte line read") << QByteArray(121, ' ') + "1,2,3\r\n" << QStringList{"1,2,03"};
        // Only a carriage return ends a line. The line feed is skipped like other stray bytes, so
        // 3 and 4 join into 34, and the fields after the third are ignored.
        QTest::newRow("line feeds only: one line") << QByteArray("1,2,3\n4,5,6\n") << QStringList{"1,2,34"};
        QTest::newRow("empty line ends the file") << QByteArray("1,2,3\r\r4,5,6\r") << QStringList{"1,2,03"};
        QTest::newRow("no final carriage return") << QByteArray("1,2,3\r\n4,5,6") << QStringList{"1,2,03", "4,5,06"};
        QTest::newRow("other bytes skipped") << QByteArray("x1y0, 2 0 ,a3\r\n") << QStringList{"10,20,03"};
        // Numbers wrap at 32 bits: 2147483648 becomes -2147483648 and the line is dropped, while
        // 4294967297 in the next row becomes 1 and is kept.
        QTest::newRow("overflow wraps, negative skipped") << QByteArray("2147483648,2,3\r\n") << QStringList{};
        QTest::newRow("overflow wraps to a positive") << QByteArray("4294967297,2,3\r\n") << QStringList{"1,2,03"};
        QTest::newRow("binary") << QByteArray::fromHex("00ff0d0a3132") << QStringList{"12,12,12"};
        QTest::newRow("empty file") << QByteArray() << QStringList{};
    }
    void marks()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, marks);
        // QBuffer works on the array it is given and does not copy it, so file has to outlive the
        // buffer.
        QBuffer buffer(&file);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        QStringList read;
        for (const BKText &mark : LoadMarks(buffer))
            read << QStringLiteral("%1,%2,%3").arg(mark.x).arg(mark.y).arg(QString::fromLatin1(mark.label));
        QCOMPARE(read, marks);
    }

    void missingMarksFile()
    {
        QVERIFY(LoadMarks(QString()).isEmpty());
        QVERIFY(LoadMarks(QStringLiteral("/no/such/bk.txt")).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestTraces)
#include "tst_traces.moc"
