// TUIO decoding from datagrams built byte for byte with liblo, and the receiver on loopback.
#include "tuiodecoder.h"

#include <QLibrary>
#include <QStringList>
#include <QTest>

#include <arpa/inet.h>
#include <cmath>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// OSC's "immediately" time tag (liblo spells it as a C compound literal).
const lo_timetag kImmediately{0, 1};

// An OSC message: a path and arguments given as "i:5", "f:0.5", "s:alive".
lo_message message(const QStringList &arguments)
{
    // Nothing here frees the message. bundle() adds it to a bundle, and the recursive free there
    // releases it.
    lo_message m = lo_message_new();
    for (const QString &a : arguments) {
        // The value starts after the type letter and its colon: "f:0.5" gives 0.5, and "t:" gives
        // an empty value that the time tag case never reads. An argument must not be empty, since
        // its first character picks the type.
        const QString value = a.mid(2);
        switch (a.at(0).toLatin1()) {
        // toInt and toFloat return 0 for text that is no number, so a typing slip in a test
        // becomes a zero argument instead of a failure. A type letter without a case adds no
        // argument at all.
        case 'i': lo_message_add_int32(m, value.toInt()); break;
        case 'f': lo_message_add_float(m, value == "nan" ? NAN : value.toFloat()); break;
        case 's': lo_message_add_string(m, value.toUtf8().constData()); break;
        case 't': lo_message_add_timetag(m, kImmediately); break;
        }
    }
    return m;
}

// A bundle of (path, arguments) messages, serialised.
QByteArray bundle(const QList<std::pair<const char *, QStringList>> &messages)
{
    lo_bundle b = lo_bundle_new(kImmediately);
    for (const auto &[path, arguments] : messages)
        lo_bundle_add_message(b, path, message(arguments));
    size_t size = 0;
    // With no target buffer given, liblo allocates one and reports its length in size. QByteArray
    // copies the bytes, so the buffer can be freed straight afterwards.
    void *data = lo_bundle_serialise(b, nullptr, &size);
    QByteArray bytes(static_cast<const char *>(data), qsizetype(size));
    std::free(data);
    // The plain free would leave the messages made by message() behind; the recursive one releases
    // them with the bundle.
    lo_bundle_free_recursive(b);
    return bytes;
}

// Lists the messages of one TUIO 1.1 cursor frame in the order source, alive, set, fseq. Each
// entry of sets is {session id, x, y} as text and needs all three; the other set arguments are
// sent as 0. frame11({"7"}, {{"7", "0.1", "0.2"}}, 1) gives "alive 7", "set 7 0.1 0.2 0 0 0" and
// "fseq 1".
QList<std::pair<const char *, QStringList>> frame11(const QStringList &alive, const QList<QStringList> &sets, int fseq,
                                                   const QString &source = QString())
{
    QList<std::pair<const char *, QStringList>> messages;
    // Without a source the message is left out altogether, so most tests run as a sender that does
    // not name itself.
    if (!source.isEmpty())
        messages.append({"/tuio/2Dcur", {"s:source", "s:" + source}});
    QStringList aliveArguments{"s:alive"};
    for (const QString &id : alive)
        aliveArguments << "i:" + id;
    messages.append({"/tuio/2Dcur", aliveArguments});
    for (const QStringList &set : sets)
        messages.append({"/tuio/2Dcur", QStringList{"s:set", "i:" + set[0], "f:" + set[1], "f:" + set[2], "f:0", "f:0", "f:0"}});
    messages.append({"/tuio/2Dcur", {"s:fseq", "i:" + QString::number(fseq)}});
    return messages;
}

} // namespace

// Each decoder test builds its own TuioDecoder, feeds it whole datagrams and compares m_points
// with the expected texts in order. Only receiverOnLoopback goes through the built library and a
// real socket.
class TestTuio : public QObject
{
    Q_OBJECT

    QStringList m_points;

    TuioDecoder::Sink sink()
    {
        // The lambda keeps a pointer to this object, so a decoder must not outlive it; the
        // decoders here are locals of the tests. A point reads "number state x,y slot n", with
        // state 1 for a contact that is down and 0 for a lift.
        return [this](const TuioDecoder::Point &p) {
            m_points << QStringLiteral("%1 %2 %3,%4 slot %5").arg(p.identifier).arg(p.state).arg(p.x).arg(p.y).arg(p.slot);
        };
    }

private slots:
    // Runs before every test and every data row. All of them share this one object, so points left
    // from the previous one would spoil the comparison.
    void init() { m_points.clear(); }

    void tuio11Gesture()
    {
        TuioDecoder decoder('T', 1000, 500, sink());
        // An empty datagram is refused by the return value and must not upset the frames that
        // follow.
        QVERIFY(!decoder.dispatch("", 0));
        const QByteArray first = bundle(frame11({"7", "9"}, {{"7", "0.1", "0.2"}, {"9", "0.5", "0.5"}}, 1));
        QVERIFY(decoder.dispatch(first.constData(), size_t(first.size())));
        // Positions are scaled by the 1000 x 500 screen: 0.1 * 1000 = 100 and 0.2 * 500 = 100,
        // while 0.5 gives 500 and 250. Session ids 7 and 9 come out as the small numbers 1 and 2.
        QCOMPARE(m_points, (QStringList{"1 1 100,100 slot 1", "2 1 500,250 slot 2"}));
        m_points.clear();
        // Contact 7 leaves the alive set: lifted at its last position.
        const QByteArray second = bundle(frame11({"9"}, {{"9", "0.6", "0.5"}}, 2));
        QVERIFY(decoder.dispatch(second.constData(), size_t(second.size())));
        // Contacts that are set are reported before the lifts, so 9 at 0.6 * 1000 = 600 comes
        // ahead of the lift of 7.
        QCOMPARE(m_points, (QStringList{"2 1 600,250 slot 2", "1 0 100,100 slot 1"}));
        m_points.clear();
        // A new contact takes the free number 1 again.
        const QByteArray third = bundle(frame11({"9", "11"}, {{"11", "0.2", "0.2"}}, 4));
        QVERIFY(decoder.dispatch(third.constData(), size_t(third.size())));
        QCOMPARE(m_points, (QStringList{"1 1 200,100 slot 1"}));
    }

    // After frame 150: a frame below it is late, unless it is 0 or less, or more than 100 below.
    void frameOrder_data()
    {
        QTest::addColumn<int>("fseq");
        QTest::addColumn<bool>("applied");
        QTest::newRow("newer") << 151 << true;
        QTest::newRow("duplicate") << 150 << true;
        QTest::newRow("late") << 149 << false;
        // 150 - 50 = 100 still counts as late, while 150 - 49 = 101 passes the limit. These two
        // rows pin the border from both sides.
        QTest::newRow("100 below: late") << 50 << false;
        QTest::newRow("101 below: sender restarted") << 49 << true;
        QTest::newRow("fseq 0") << 0 << true;
        QTest::newRow("fseq -1") << -1 << true;
    }
    void frameOrder()
    {
        QFETCH(int, fseq);
        QFETCH(bool, applied);
        TuioDecoder decoder('T', 100, 100, sink());
        const QByteArray start = bundle(frame11({"1"}, {{"1", "0.1", "0.1"}}, 150));
        decoder.dispatch(start.constData(), size_t(start.size()));
        // Only the second frame may decide the result, so the point from frame 150 is dropped
        // first.
        m_points.clear();
        // The contact moves from 0.1 to 0.2, which gives an applied frame something to report. An
        // empty m_points therefore means that the frame was ignored.
        const QByteArray next = bundle(frame11({"1"}, {{"1", "0.2", "0.2"}}, fseq));
        decoder.dispatch(next.constData(), size_t(next.size()));
        QCOMPARE(!m_points.isEmpty(), applied);
    }

    void senderRestartMoreThan100Behind()
    {
        TuioDecoder decoder('T', 100, 100, sink());
        const QByteArray start = bundle(frame11({"1"}, {{"1", "0.1", "0.1"}}, 500));
        decoder.dispatch(start.constData(), size_t(start.size()));
        m_points.clear();
        // Frame 3 is 497 below 500, so it is taken as a restart. The contact keeps number 1,
        // because its session id is the same as before.
        const QByteArray restart = bundle(frame11({"1"}, {{"1", "0.3", "0.3"}}, 3));
        decoder.dispatch(restart.constData(), size_t(restart.size()));
        QCOMPARE(m_points, QStringList{"1 1 30,30 slot 1"});
    }

    void emptyAliveLiftsEverything()
    {
        TuioDecoder decoder('T', 100, 100, sink());
        const QByteArray start = bundle(frame11({"1", "2"}, {{"1", "0.1", "0.1"}, {"2", "0.2", "0.2"}}, 1));
        decoder.dispatch(start.constData(), size_t(start.size()));
        m_points.clear();
        // The alive message is still sent, only without ids. That is what lifts both contacts,
        // each at its last position and in the order of their numbers.
        const QByteArray none = bundle(frame11({}, {}, 2));
        decoder.dispatch(none.constData(), size_t(none.size()));
        QCOMPARE(m_points, (QStringList{"1 0 10,10 slot 1", "2 0 20,20 slot 2"}));
    }

    void setForAContactThatIsNotAlive()
    {
        TuioDecoder decoder('T', 100, 100, sink());
        // Contact 5 has a position but is missing from the alive list, so nothing may appear at
        // 90,90.
        const QByteArray frame = bundle(frame11({"1"}, {{"1", "0.1", "0.1"}, {"5", "0.9", "0.9"}}, 1));
        decoder.dispatch(frame.constData(), size_t(frame.size()));
        QCOMPARE(m_points, QStringList{"1 1 10,10 slot 1"});
    }

    void twoSourcesWithTheSameSessionId()
    {
        TuioDecoder decoder('T', 100, 100, sink());
        // Both senders use session id 1 and frame 1. The source name keeps them apart: the second
        // contact gets number 2 instead of moving the first one.
        const QByteArray a = bundle(frame11({"1"}, {{"1", "0.1", "0.1"}}, 1, "left@127.0.0.1"));
        const QByteArray b = bundle(frame11({"1"}, {{"1", "0.9", "0.9"}}, 1, "right@127.0.0.1"));
        decoder.dispatch(a.constData(), size_t(a.size()));
        decoder.dispatch(b.constData(), size_t(b.size()));
        QCOMPARE(m_points, (QStringList{"1 1 10,10 slot 1", "2 1 90,90 slot 2"}));
    }

    void tuio2SplitFrame()
    {
        TuioDecoder decoder('U', 200, 100, sink());
        // The frame opens here and its pointer is only held. The decoder must keep it between two
        // dispatch calls until the alive message arrives in the next datagram.
        const QByteArray first = bundle({{"/tuio2/frm", {"i:1", "t:"}},
                                         {"/tuio2/ptr", {"i:4", "i:0", "i:0", "f:0.5", "f:0.5", "f:0", "f:0", "f:0", "f:1"}}});
        decoder.dispatch(first.constData(), size_t(first.size()));
        QVERIFY(m_points.isEmpty()); // applies only at its alive message
        // This pointer has 14 arguments and the one before it 9, and both forms are accepted. The
        // position is read from the fourth and fifth: 0.25 * 200 = 50 and 0.5 * 100 = 50.
        const QByteArray second = bundle({{"/tuio2/ptr", {"i:6", "i:0", "i:0", "f:0.25", "f:0.5", "f:0", "f:0", "f:0", "f:1",
                                                          "f:0", "f:0", "f:0", "f:0", "f:0"}},
                                          {"/tuio2/alv", {"i:4", "i:6"}}});
        decoder.dispatch(second.constData(), size_t(second.size()));
        QCOMPARE(m_points, (QStringList{"1 1 100,50 slot 1", "2 1 50,50 slot 2"}));
        m_points.clear();
        // Pointer 4 is missing from the alive list and is lifted at 100,50. Pointer 6 stays alive
        // without a new position and gives no point.
        const QByteArray lift = bundle({{"/tuio2/frm", {"i:2", "t:"}}, {"/tuio2/alv", {"i:6"}}});
        decoder.dispatch(lift.constData(), size_t(lift.size()));
        QCOMPARE(m_points, QStringList{"1 0 100,50 slot 1"});
    }

    void rejectedMessages_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        const QStringList sevenArguments{"i:4", "i:0", "i:0", "f:0.5", "f:0.5", "f:0", "f:0"};
        // Apart from the pointer this is a complete frame that names 4 as alive, so only the
        // missing arguments keep a point from coming out. The shortest pointer accepted in
        // tuio2SplitFrame has 9.
        QTest::newRow("7-argument pointer") << bundle({{"/tuio2/frm", {"i:1", "t:"}}, {"/tuio2/ptr", sevenArguments}, {"/tuio2/alv", {"i:4"}}});
        QTest::newRow("pointer with an int position") << bundle({{"/tuio2/frm", {"i:1", "t:"}},
                                                                 {"/tuio2/ptr", {"i:4", "i:0", "i:0", "i:1", "f:0.5", "f:0", "f:0", "f:0", "f:1"}},
                                                                 {"/tuio2/alv", {"i:4"}}});
        QTest::newRow("NaN position") << bundle({{"/tuio2/frm", {"i:1", "t:"}},
                                                 {"/tuio2/ptr", {"i:4", "i:0", "i:0", "f:nan", "f:0.5", "f:0", "f:0", "f:0", "f:1"}},
                                                 {"/tuio2/alv", {"i:4"}}});
        QTest::newRow("alive with a string") << bundle({{"/tuio2/frm", {"i:1", "t:"}}, {"/tuio2/alv", {"s:x"}}});
    }
    void rejectedMessages()
    {
        QFETCH(QByteArray, datagram);
        TuioDecoder decoder('U', 100, 100, sink());
        decoder.dispatch(datagram.constData(), size_t(datagram.size()));
        QVERIFY(m_points.isEmpty());
    }

    void damagedDatagrams()
    {
        TuioDecoder decoder('T', 100, 100, sink());
        const QByteArray good = bundle(frame11({"1"}, {{"1", "0.1", "0.1"}}, 1));
        // Cuts the datagram after 1, 4, 7 and so on bytes, always short of its full length. What
        // matters most is that the decoder reads nothing past the given size.
        for (int cut = 1; cut < good.size(); cut += 3)
            decoder.dispatch(good.constData(), size_t(cut));
        QByteArray corrupted = good;
        // The bundle header takes 16 bytes and the size of the first message 4 more, so the damage
        // starts inside that message and the decoder gets past the header before it meets it.
        for (int i = 20; i < corrupted.size(); i += 7)
            corrupted[i] = char(corrupted[i] ^ 0x5A);
        decoder.dispatch(corrupted.constData(), size_t(corrupted.size()));
        const QByteArray garbage(300, '\xFF');
        decoder.dispatch(garbage.constData(), size_t(garbage.size()));
        // One point is tolerated, because a damaged copy may still carry the single contact. More
        // would mean that damage had turned into contacts or moves.
        QVERIFY(m_points.size() <= 1);
    }

    // The library on loopback: bound to the given address, one datagram, one callback.
    void receiverOnLoopback()
    {
        QLibrary library(QStringLiteral(TARVIK_LIBRARY));
        QVERIFY(library.load());
        // resolve() returns an untyped pointer, so this signature has to match the exported
        // function exactly; the compiler cannot check it. The callback comes first, then width,
        // height, mode, the four bytes of the address and the port.
        const auto reg = reinterpret_cast<void (*)(void (*)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t), int32_t,
                                                   int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t)>(
            library.resolve("RegTuio"));
        const auto unreg = reinterpret_cast<void (*)()>(library.resolve("UnRegTuio"));
        QVERIFY(reg && unreg);
        // A lambda without captures is needed to get a plain function pointer, so the counter has
        // to be static. It is atomic because the callback runs on the receiver's thread while the
        // test reads it.
        static std::atomic<int> received{0};
        received = 0;
        // Gives a port from 40000 to 59999 that differs between processes, so that parallel runs
        // seldom meet: process 123456 gets 40000 + 3456 = 43456.
        const int port = 40000 + QCoreApplication::applicationPid() % 20000;
        reg([](int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) { ++received; }, 100, 100, 'T', 127, 0, 0, 1, port);

        const QByteArray frame = bundle(frame11({"1"}, {{"1", "0.1", "0.1"}}, 1));
        const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(uint16_t(port));
        to.sin_addr.s_addr = htonl(0x7F000001);
        QCOMPARE(::sendto(sender, frame.constData(), size_t(frame.size()), 0, reinterpret_cast<sockaddr *>(&to), sizeof to),
                 ssize_t(frame.size()));
        QVERIFY(QTest::qWaitFor([] { return received.load() == 1; }, 3000));

        // The port is taken now: a second receiver on it stays off without harm.
        const int blocker = ::socket(AF_INET, SOCK_DGRAM, 0);
        // The same address serves as the blocker's own. The bind must fail as long as the receiver
        // holds the port, and the socket stays unbound for the second try below.
        QCOMPARE(::bind(blocker, reinterpret_cast<sockaddr *>(&to), sizeof to), -1);
        unreg(); // joins the receiver's thread
        ::sendto(sender, frame.constData(), size_t(frame.size()), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
        // Leaves time for the datagram sent after unreg() to show up; the count must still be 1.
        QTest::qWait(100);
        QCOMPARE(received.load(), 1);
        // Success now shows that unreg() released the port, not only its thread.
        QCOMPARE(::bind(blocker, reinterpret_cast<sockaddr *>(&to), sizeof to), 0);
        // The blocker owns the port at this point, so this registration cannot bind it. Both calls
        // must still return normally.
        reg([](int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) { ++received; }, 100, 100, 'T', 127, 0, 0, 1, port);
        unreg();
        ::close(blocker);
        ::close(sender);
    }
};

QTEST_GUILESS_MAIN(TestTuio)
#include "tst_tuio.moc"
