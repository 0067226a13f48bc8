// The drawing window and its message window on a primary screen that does not start at the
// desktop's (0, 0): an offscreen screen placed at (640, 100).
#include "app/captions.h"
#include "app/drawingwindow.h"
#include "app/messagedlg.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Hands each read the caller's fallback and drops each write, so the window opens with its default
// settings whatever an earlier run left behind.
class MemoryProfile : public ProfileStore
{
public:
    qint32 readInt(const QString &, qint32 fallback) override { return fallback; }
    void writeInt(const QString &, qint32) override {}
};

} // namespace

class TestScreenPlacement : public QObject
{
    Q_OBJECT

private slots:
    void windowsOnThePrimaryScreen()
    {
        const QRect primary = QGuiApplication::primaryScreen()->geometry();
        // On a screen at the origin, code that forgot the screen's offset would still pass, so the
        // placement itself is checked before the windows are.
        QCOMPARE(primary, QRect(640, 100, 1024, 768));
        COstrel2Dlg::setPauseFunction([](int) {});
        MemoryProfile profile;
        QTemporaryDir folder;
        COstrel2Dlg window(folder.path() + QLatin1Char('/'), profile, Captions::builtIn());
        window.show();
        QCOMPARE(window.geometry(), primary);
        QCOMPARE(window.button(COstrel2Dlg::SetupButton)->geometry().center(), window.rect().center());
        const QRect readout = window.messageWindow()->frameGeometry();
        QVERIFY2(primary.contains(readout), qPrintable(QStringLiteral("%1,%2").arg(readout.x()).arg(readout.y())));
        // QRect::right() is the last column inside the rectangle, hence the + 1 on both sides: the
        // readout's right edge must lie at 640 + 1024 - 50 = 1614 and its top at 100 + 50 = 150.
        QCOMPARE(readout.top(), primary.top() + 50);
        QCOMPARE(readout.right() + 1, primary.right() + 1 - 50);
        COstrel2Dlg::setPauseFunction({});
    }
};

QTEST_MAIN(TestScreenPlacement)
#include "tst_screenplacement.moc"
