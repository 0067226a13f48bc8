// A real OSC client (the "osc" package from npm, run by node) sends TUIO gestures on loopback
// to the TUIO receiver library.
#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QMutex>
#include <QProcess>
#include <QTest>

namespace {

// Guards received: the library calls record() from its receiver's thread, while the test clears
// and reads the list on its own.
QMutex mutex;
QStringList received;

// The library takes a bare function pointer with no user data, so the points have to go into a
// global list. The fifth argument is not recorded.
void record(int32_t identifier, int32_t state, int32_t x, int32_t y, int32_t, int32_t slot)
{
    QMutexLocker lock(&mutex);
    received << QStringLiteral("%1 %2 %3,%4 slot %5").arg(identifier).arg(state).arg(x).arg(y).arg(slot);
}

using RegTuio = void (*)(void (*)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t), int32_t, int32_t, int32_t,
                         int32_t, int32_t, int32_t, int32_t, int32_t);

} // namespace

class TestTuioClient : public QObject
{
    Q_OBJECT

    QLibrary m_library{QStringLiteral(TARVIK_LIBRARY)};

private slots:
    void gesture_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("points");
        // After "1 0 200,100" the next contact takes the free number 1 again, at 200,300. Both
        // protocol rows expect the same points.
        const QStringList common{"1 1 100,100 slot 1", "2 1 500,500 slot 2", "1 1 200,100 slot 1", "2 1 600,500 slot 2",
                                 "2 1 700,500 slot 2", "1 0 200,100 slot 1", "1 1 200,300 slot 1", "2 1 800,500 slot 2"};
        QTest::newRow("TUIO 1.1") << int('T') << common + QStringList{"2 0 800,500 slot 2", "1 0 200,300 slot 1"};
        QTest::newRow("TUIO 2.0") << int('U') << common + QStringList{"2 0 800,500 slot 2", "1 0 200,300 slot 1"};
    }
    void gesture()
    {
        QFETCH(int, mode);
        QFETCH(QStringList, points);
        QVERIFY2(QDir(QStringLiteral(NODE_MODULES "/osc")).exists(), "npm install of the osc package failed");
        QVERIFY(m_library.load());
        const auto reg = reinterpret_cast<RegTuio>(m_library.resolve("RegTuio"));
        const auto unreg = reinterpret_cast<void (*)()>(m_library.resolve("UnRegTuio"));
        QVERIFY(reg && unreg);
        {
            QMutexLocker lock(&mutex);
            received.clear();
        }
        // 'T' and 'U' differ by one, so the two rows use neighbouring ports: process 5000 gets
        // 35084 and 35085.
        const int port = 30000 + (QCoreApplication::applicationPid() + mode) % 20000;
        reg(&record, 1000, 1000, mode, 127, 0, 0, 1, port);

        QProcess node;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Lets node find the osc package although it is not installed beside the script.
        env.insert(QStringLiteral("NODE_PATH"), QStringLiteral(NODE_MODULES));
        node.setProcessEnvironment(env);
        // Puts error output into readAll(), so a failing script shows its reason in the test
        // message.
        node.setProcessChannelMode(QProcess::MergedChannels);
        node.start(QStringLiteral("node"), {QStringLiteral(SENDER_SCRIPT), QString(QChar(mode)), QString::number(port)});
        QVERIFY(node.waitForFinished(20000));
        QVERIFY2(node.exitCode() == 0, node.readAll().constData());
        // Waits for at least the expected number, so surplus points end the wait too and show up
        // in the comparison.
        QVERIFY(QTest::qWaitFor([&] { QMutexLocker lock(&mutex); return received.size() >= points.size(); }, 3000));
        QTest::qWait(100);
        // Must come before the lock: unreg() joins the receiver's thread, which could be waiting
        // for this mutex inside record().
        unreg();
        QMutexLocker lock(&mutex);
        QCOMPARE(received, points);
    }
};

QTEST_GUILESS_MAIN(TestTuioClient)
#include "tst_tuio_client.moc"
