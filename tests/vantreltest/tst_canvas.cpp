// The composed picture, checked pixel by pixel.
#include "app/canvas.h"

#include <QTest>

namespace {

const QRgb kWhite = qRgb(255, 255, 255);
const QRgb kGrid = qRgb(200, 200, 200);

} // namespace

// Each test fills the traces, marks and settings, lets the canvas draw them and reads single
// pixels. The three members are handed over on each call, so a change shows only after the next
// drawing call.
class TestCanvas : public QObject
{
    Q_OBJECT

    Canvas m_canvas;
    TraceStore m_traces;
    QList<BKText> m_marks;
    DrawingSettings m_settings;

    QRgb at(int x, int y) const { return m_canvas.image().pixel(x, y); }

    void compose() { m_canvas.compose(m_traces, m_marks, m_settings); }

private slots:
    void init()
    {
        m_canvas = Canvas();
        // Screen and canvas have the same size, so a point at 100,50 is drawn at pixel 100,50 and
        // the tests can use one set of numbers.
        m_canvas.setScreenSize(QSize(400, 300));
        m_canvas.resize(QSize(400, 300));
        m_traces.clear();
        m_marks.clear();
        m_settings = DrawingSettings();
        // The grid is off unless a test turns it on; its grey lines would otherwise break the
        // checks for white.
        m_settings.ShowGrid = 0;
        // The low byte of a colour is red and the third byte blue, the reverse of QRgb: 0x0000FF
        // is red here. Entries that a test does not expect therefore show up as red.
        m_settings.colors.fill(0x0000FF);
        m_settings.colors[0] = 0xFF0000;  // mouse: blue
        m_settings.colors[1] = 0x00FF00;  // touch 1: green
    }

    void grid_data()
    {
        QTest::addColumn<int>("gridWidth");
        QTest::addColumn<int>("step");
        QTest::newRow("25") << 25 << 25;
        QTest::newRow("0 draws every pixel") << 0 << 1;
        QTest::newRow("negative draws every pixel") << -7 << 1;
        // A second line would lie at 2000000000, far outside the canvas, and a third at
        // 4000000000, which no longer fits in 32 bits. Step 0 marks this case for grid().
        QTest::newRow("huge: only the first lines") << 2000000000 << 0;
    }
    void grid()
    {
        QFETCH(int, gridWidth);
        QFETCH(int, step);
        m_settings.ShowGrid = 1;
        m_settings.GridWidth = gridWidth;
        compose();
        QCOMPARE(at(0, 10), kGrid);
        QCOMPARE(at(10, 0), kGrid);
        if (step == 25) {
            // With step 25 the pixel 25,13 lies on a vertical line and 13,50 on a horizontal one,
            // while 13,13 is between lines in both directions.
            QCOMPARE(at(25, 13), kGrid);
            QCOMPARE(at(13, 50), kGrid);
            QCOMPARE(at(13, 13), kWhite);
        } else if (step == 1) {
            QCOMPARE(at(13, 13), kGrid);
        } else {
            QCOMPARE(at(13, 13), kWhite);
        }
        m_settings.ShowGrid = 0;
        // Composing starts from a white picture each time, so a grid that was switched off leaves
        // nothing behind.
        compose();
        QCOMPARE(at(0, 10), kWhite);
    }

    void markCrossAndLabel()
    {
        m_marks = {BKText{100, 100, "07"}, BKText{390, 100, "42"}};
        compose();
        // The arms of the cross reach at least 15 pixels from the mark and end before 20.
        QCOMPARE(at(100 - 15, 100), qRgb(0, 0, 0));
        QCOMPARE(at(100, 100 + 15), qRgb(0, 0, 0));
        QCOMPARE(at(100 - 20, 100), kWhite);
        // Looks for any red pixel in the area, with loose limits, because the exact shape of the
        // letters depends on the font.
        const auto redIn = [this](const QRect &area) {
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    if (qRed(at(x, y)) > 200 && qGreen(at(x, y)) < 80)
                        return true;
            return false;
        };
        QVERIFY(redIn(QRect(102, 102, 40, 45)));   // the label below right of its mark
        // The mark at 390 has only 10 pixels left to the edge at 400, so its label starts near 390
        // - 48 = 342.
        QVERIFY(redIn(QRect(343, 102, 10, 45)));   // near the right edge: 48 pixels to the left
    }

    void traceColours()
    {
        // The fourth argument is 4, yet the trace comes out green: the colour follows the first
        // argument, colors[1], and colors[4] would be red.
        m_traces.AddPoint(1, 50, 50, 4, m_settings.colors);
        m_traces.AddPoint(1, 150, 50, 4, m_settings.colors);
        m_traces.AddPoint(0, 50, 150, 0, m_settings.colors);
        m_traces.AddPoint(0, 150, 150, 0, m_settings.colors);
        compose();
        QCOMPARE(at(100, 50), qRgb(0, 255, 0));
        QCOMPARE(at(100, 150), qRgb(0, 0, 255));
        m_settings.SameColor = 1; // every trace in the mouse colour
        compose();
        QCOMPARE(at(100, 50), qRgb(0, 0, 255));
    }

    void noLineAcrossASeparator()
    {
        m_traces.AddPoint(1, 20, 200, 4, m_settings.colors);
        m_traces.AddPoint(1, 60, 200, 4, m_settings.colors);
        m_traces.AddPoint(1, kSeparatorCoordinate, kSeparatorCoordinate, 4, m_settings.colors);
        m_traces.AddPoint(1, 200, 200, 4, m_settings.colors);
        m_traces.AddPoint(1, 240, 200, 4, m_settings.colors);
        compose();
        QCOMPARE(at(40, 200), qRgb(0, 255, 0));
        // 130 lies halfway between the points at 60 and 200. It would be green if the separator
        // did not break the line there.
        QCOMPARE(at(130, 200), kWhite);
        QCOMPARE(at(220, 200), qRgb(0, 255, 0));
    }

    void hiddenTraces()
    {
        // A negative first argument hides a trace, and so does a negative fourth one, as the pair
        // at y = 40 shows. Both pairs would otherwise be long enough to draw a line.
        m_traces.AddPoint(-1, 20, 20, 4, m_settings.colors);
        m_traces.AddPoint(-1, 80, 20, 4, m_settings.colors);
        m_traces.AddPoint(3, 20, 40, -5, m_settings.colors);
        m_traces.AddPoint(3, 80, 40, -5, m_settings.colors);
        m_traces.AddPoint(2, 50, 60, 6, m_settings.colors); // one point: nothing
        compose();
        QCOMPARE(at(50, 20), kWhite);
        QCOMPARE(at(50, 40), kWhite);
        QCOMPARE(at(50, 60), kWhite);
    }

    void nodeMarks()
    {
        m_settings.ShowNode = 1;
        m_settings.PenWidth = 3;
        m_traces.AddPoint(1, 100, 100, 4, m_settings.colors);
        m_traces.AddPoint(1, 100, 200, 4, m_settings.colors);
        compose();
        // A stroke 3 pixels wide around x = 100 does not reach 96, so grey there can only come
        // from the node square.
        QCOMPARE(at(100 - 4, 200 + 2), qRgb(100, 100, 100)); // left edge of the node square
        QCOMPARE(at(100 - 4, 100 - 2), kWhite);               // the stroke's first point has none
    }

    // The newest segment goes straight onto the image, with its debug text; the next full
    // composition takes the text away.
    void incrementalDrawingAndDebugText()
    {
        // Gives a blank picture to draw on, since drawNewestSegments adds to the image instead of
        // building it anew.
        compose();
        m_settings.ShowDebug = 1;
        m_traces.AddPoint(1, 100, 150, 4, m_settings.colors);
        m_traces.AddPoint(1, 200, 150, 4, m_settings.colors);
        const QRect changed = m_canvas.drawNewestSegments(m_traces, m_settings);
        QVERIFY(changed.contains(150, 150));
        QCOMPARE(at(150, 150), qRgb(0, 255, 0));
        bool text = false;
        // The text of trace 1 crosses row 1 * 30 + 18 = 48, well away from the segment at y = 150.
        for (int x = 10; x < 200 && !text; ++x)
            text = qRed(at(x, 1 * 30 + 18)) > 200 && qGreen(at(x, 1 * 30 + 18)) < 80;
        QVERIFY(text);
        compose();
        for (int x = 10; x < 200; ++x)
            QCOMPARE(at(x, 48), kWhite);
        // The segment survives the full composition because it is in the trace store; the debug
        // text was only on the image.
        QCOMPARE(at(150, 150), qRgb(0, 255, 0));
    }

    void penUpFlashTwiceRestores()
    {
        m_settings.PenWidth = 3;
        compose();
        const QImage before = m_canvas.image();
        m_canvas.flashPenUp(QPoint(200, 150), m_settings);
        // XOR turns 255,255,255 into 0,0,255 with yellow 255,255,0. The same XOR a second time
        // gives the old pixels back, so no copy of the background is needed.
        QCOMPARE(at(200, 150), qRgb(0, 0, 255)); // white XOR yellow
        QCOMPARE(at(200 + 11, 150), kWhite);     // a dot of 23 pixels across
        QCOMPARE(at(200 + 10, 150), qRgb(0, 0, 255));
        // Point and pen width must be the same as in the first call; otherwise the second dot
        // would not cover the first one exactly.
        m_canvas.flashPenUp(QPoint(200, 150), m_settings);
        QCOMPARE(m_canvas.image(), before);
    }

    // Nothing drawn wraps around the 32-bit range: a mark near its end and a huge pen width
    // with node marks leave the canvas alone instead of drawing a stray line across it.
    void nothingWrapsAround()
    {
        m_marks = {BKText{2147483000, 100, "01"}, BKText{100, 2147483600, "02"}};
        m_settings.ShowNode = 1;
        m_settings.PenWidth = 2147483647;
        // The points lie 7 below the largest 32-bit value and exactly on it, so adding half a pen
        // width in 32 bits would overflow.
        m_traces.AddPoint(1, 2147483640, 2147483640, 4, m_settings.colors);
        m_traces.AddPoint(1, 2147483647, 2147483647, 4, m_settings.colors);
        compose();
        m_canvas.drawNewestSegments(m_traces, m_settings);
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 400; ++x)
                QCOMPARE(at(x, y), kWhite);
    }

    // Settings of any value draw without trouble.
    void oddStoredValues()
    {
        // These values come from stored settings, which nothing limits: a negative width, a grid
        // switch other than 0 or 1, and a colour with bits above the usual 24.
        m_settings.PenWidth = -5;
        m_settings.ShowGrid = 7;
        m_settings.GridWidth = -100;
        m_settings.colors[1] = 0xFFFFFFFF;
        m_traces.AddPoint(1, 10, 10, 4, m_settings.colors);
        m_traces.AddPoint(1, 30, 10, 4, m_settings.colors);
        compose();
        m_settings.PenWidth = 2000000000;
        compose();
        m_canvas.drawNewestSegments(m_traces, m_settings);
        // Taken before the flash, so the two flashes are also checked to cancel out with an
        // enormous pen width.
        const QImage drawn = m_canvas.image();
        m_canvas.flashPenUp(QPoint(5, 5), m_settings);
        m_canvas.flashPenUp(QPoint(5, 5), m_settings);
        QCOMPARE(m_canvas.image(), drawn);
    }
};

// Drawing text needs a GUI application for its fonts, so the main function without a GUI would not
// do here.
QTEST_MAIN(TestCanvas)
#include "tst_canvas.moc"
