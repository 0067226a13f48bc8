/*
 * Checks the state a new AppContext starts in, its place in memory, the release of its request
 * list, and the names and message numbers that go with it. Most tests build their own context, or
 * need none, so they share no state apart from the DISPLAY variable, which one test removes and
 * puts back. Channel names are checked twice: against fixed indices, then through channelSetIndex
 * over the whole range.
 */
#include "startup/sharedconstants.h"
#include "startup/appcontext.h"
#include "startup/x11windows.h"

#include <QTest>

class TestAppContext : public QObject
{
    Q_OBJECT

private slots:
    void initialValues()
    {
        const AppContext c;
        // Looks at the raw bytes of a whole structure, so a field added to one of them later is
        // covered without a change here.
        const auto zeroBytes = [](const void *p, size_t n) {
            const auto *b = static_cast<const unsigned char *>(p);
            return std::all_of(b, b + n, [](unsigned char x) { return x == 0; });
        };
        QVERIFY(zeroBytes(&c.registration, sizeof c.registration));
        QVERIFY(zeroBytes(&c.bufferInfo, sizeof c.bufferInfo));
        QVERIFY(zeroBytes(&c.thresholds, sizeof c.thresholds));
        // The settings are read through the field table instead, so a field is checked here only
        // if the table lists it.
        for (const SettingsField &f : settingsFieldsInWrittenOrder())
            QCOMPARE(f.get(c.settings), 0u);
        QVERIFY(zeroBytes(c.configBlock.data(), c.configBlock.size()));
        QVERIFY(zeroBytes(c.tValues.data(), sizeof c.tValues));
        QVERIFY(zeroBytes(c.edgeADC.data(), c.edgeADC.size()));
        QCOMPARE(c.tValues.size(), size_t(72));
        QCOMPARE(c.configBlock.size(), size_t(112));

        // These two flags start out true, unlike the ones below.
        QVERIFY(c.startupThresholdSet);
        QVERIFY(c.groupChecksEnabled);
        QVERIFY(!c.bringUpDone);
        QVERIFY(!c.mainTestRunning);
        QVERIFY(!c.devicePresent);
        QVERIFY(!c.family2Device);
        QVERIFY(!c.family5Device);
        QVERIFY(!c.frameConsumed);
        QVERIFY(!c.touchOffAfterDraw);
        QVERIFY(!c.drawTestLaunched);
        QVERIFY(!c.exitAfterDraw);
        QVERIFY(!c.tonEnabled);
        QCOMPARE(c.currentView.load(), 0);
        QCOMPARE(c.deviceCount, 0);
        QCOMPARE(c.XDataLen + c.YDataLen + c.XInterval + c.YInterval + c.VID + c.PID + c.PVN, 0);
        QCOMPARE(c.burnState, 0);
        QVERIFY(c.devices == nullptr && c.dataThread == nullptr && c.mainWindow == nullptr);
        QVERIFY(c.resultsView == nullptr && c.tabWidget == nullptr && c.textPanel == nullptr);
        QVERIFY(c.settingsFile == nullptr && c.screenshotTarget.isNull());
        QVERIFY(c.requestList.isEmpty());
        QVERIFY(c.identityText.isEmpty() && c.modeText.isEmpty());
    }

    // The library receives the context's address and reads it as the registration record (the
    // record's own layout is asserted where the context is declared).
    void registrationIsAtTheContextsAddress()
    {
        // The addresses are equal only while registration sits at the very start of AppContext, so
        // a member placed before it, or a virtual function, could break this.
        AppContext c;
        QCOMPARE(static_cast<void *>(&c.registration), static_cast<void *>(&c));
    }

    void clearRequestListDeletesEveryEntry()
    {
        AppContext c;
        // The list holds plain pointers, so emptying it alone would not free the entries.
        c.requestList.append(new RawRequest{2, 200});
        c.requestList.append(new RawRequest{3, 100});
        clearRequestList(c); // the sanitizer build reports the entries if they leak
        QVERIFY(c.requestList.isEmpty());
    }

    // The index is kind * 6 + group * 2 + axis. T1_X_AGC is kind 2, group 1, axis 0, so 12 + 2 + 0
    // = 14; the last, T2_Y_DELTA, is 30 + 4 + 1 = 35. Indices outside 0 to 35 give an empty name.
    void channelNames_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("name");
        QTest::newRow("first") << 0 << "T0_X_ADC";
        QTest::newRow("T2 Y ADC") << 5 << "T2_Y_ADC";
        QTest::newRow("T1 X AGC") << 14 << "T1_X_AGC";
        QTest::newRow("T2 Y REVERSE") << 29 << "T2_Y_REVERSE";
        QTest::newRow("last") << 35 << "T2_Y_DELTA";
        QTest::newRow("below range") << -1 << "";
        QTest::newRow("above range") << 36 << "";
    }
    void channelNames()
    {
        QFETCH(int, index);
        QFETCH(QString, name);
        QCOMPARE(channelName(index), name);
    }

    // Goes through all 6 * 3 * 2 = 36 combinations, so a change to the order of the names or to
    // the index calculation alone fails here.
    void channelSetIndexFollowsTheNames()
    {
        const char *kinds[] = {"ADC", "ORG", "AGC", "UNT", "REVERSE", "DELTA"};
        for (int kind = 0; kind < 6; ++kind) {
            for (int group = 0; group < 3; ++group) {
                for (int axis = 0; axis < 2; ++axis) {
                    const QString expected = QStringLiteral("T%1_%2_%3")
                                                 .arg(group)
                                                 .arg(axis ? 'Y' : 'X')
                                                 .arg(QLatin1StringView(kinds[kind]));
                    QCOMPARE(channelName(channelSetIndex(kind, group, axis)), expected);
                }
            }
        }
    }

    void localeNames()
    {
        QCOMPARE(kLocaleNames.size(), size_t(2));
        QCOMPARE(QLatin1StringView(kLocaleNames[0]), QLatin1StringView("en_US"));
        QCOMPARE(QLatin1StringView(kLocaleNames[1]), QLatin1StringView("zh_CN"));
    }

    void messageWithoutDisplayIsZero()
    {
        const QByteArray display = qgetenv("DISPLAY");
        // The variable belongs to the whole process, and the next test needs it, so it is put back
        // below. If it was unset or empty, it stays unset.
        qunsetenv("DISPLAY");
        QCOMPARE(x11windows::registerMessage(kSelfCloseMessageName), 0u);
        if (!display.isEmpty())
            qputenv("DISPLAY", display);
    }

    // Asking twice for one name must give the same nonzero number, and another name a different
    // one; separate programs depend on this to recognise the message.
    void messageOnADisplayIsSharedByName()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs an X11 display");
        const quint32 id = selfCloseMessageId();
        QVERIFY(id != 0);
        QCOMPARE(x11windows::registerMessage(kSelfCloseMessageName), id);
        QVERIFY(x11windows::registerMessage("SOME_OTHER_MESSAGE_NAME") != id);
    }
};

// Creates no QApplication, so the tests also run where there is no display.
QTEST_GUILESS_MAIN(TestAppContext)
#include "tst_appcontext.moc"
