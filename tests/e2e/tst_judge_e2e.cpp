// marlune-judge on what the real Marlune recorded: every bundled frame's unattended test
// re-judged to the same verdict and NG lines, the limits of other settings files, and limits
// proposed from healthy frames.
#include "station.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

namespace {

// The lines of a record file written as "line CR LF LF".
QStringList recordLines(const QByteArray &bytes)
{
    return QString::fromLocal8Bit(bytes).split(QStringLiteral("\r\n\n"), Qt::SkipEmptyParts);
}

QStringList outputLines(const QByteArray &bytes)
{
    return QString::fromLocal8Bit(bytes).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QByteArray settingsWith(const QByteArray &base, const QByteArray &element, int value)
{
    QByteArray out = base;
    const QRegularExpression field(QStringLiteral("<%1>\\d+</%1>").arg(QLatin1StringView(element)));
    return QString::fromLatin1(out)
        .replace(field, QStringLiteral("<%1>%2</%1>").arg(QLatin1StringView(element)).arg(value))
        .toLatin1();
}

// The DELTA file a family-5 frame's test keeps beside its data file.
QString deltaFileOf(const QString &dataPath)
{
    return dataPath.left(dataPath.size() - 4) + QStringLiteral(".delta");
}

} // namespace

class TestJudgeEndToEnd : public QObject
{
    Q_OBJECT

    // Records one unattended test of `frame` in its own folder of `station` (the station's
    // records move there); returns the data file's path.
    static QString record(Station &station, const QString &frame, int *code = nullptr)
    {
        const int exit = station.runUnattended(frame);
        if (code)
            *code = exit;
        const QStringList dataFiles = QDir(station.path(QStringLiteral("data"))).entryList({QStringLiteral("*.dat")}, QDir::Files);
        const QString data = dataFiles.size() == 1 ? QStringLiteral("data/") + dataFiles.first() : QString();
        const QString folder = QFileInfo(frame).baseName();
        QDir root(station.folder());
        root.mkpath(folder);
        for (const char *name : {"log", "NGLog", "data", "report"})
            root.rename(QLatin1StringView(name), folder + QLatin1Char('/') + QLatin1StringView(name));
        QFile::copy(station.path(QStringLiteral("Marlune.xml")), station.path(folder + QStringLiteral("/Marlune.xml")));
        root.rename(QStringLiteral("Marlune.txt"), folder + QStringLiteral("/Marlune.txt"));
        return data.isEmpty() ? QString() : station.path(folder + QLatin1Char('/') + data);
    }

private slots:
    void everyBundledFrame_data()
    {
        QTest::addColumn<QString>("frame");
        for (const QString &frame : QDir(kStation + QStringLiteral("/frames")).entryList({QStringLiteral("*.ini")}))
            QTest::newRow(qPrintable(frame)) << frame;
    }
    void everyBundledFrame()
    {
        QFETCH(QString, frame);
        Station station;
        int live = -1;
        const QString data = record(station, frame, &live);
        const QString folder = station.path(QFileInfo(frame).baseName());
        if (live == 2) { // refused firmware: no test ran, nothing was recorded
            QVERIFY(QDir(folder + QStringLiteral("/data")).isEmpty());
            return;
        }
        QVERIFY2(live == 0 || live == 1, qPrintable(QString::number(live)));
        QVERIFY(!data.isEmpty());

        QByteArray out, err;
        const int judged = station.judge({data, QStringLiteral("--json"), station.path(QStringLiteral("judged.json"))}, &out, &err);
        QVERIFY2(judged == live, err.constData());
        if (frame == QLatin1StringView("family5-noisy.ini")) // NG on the noise of its DELTA step, as live
            QVERIFY2(live == 1 && out.contains("T1_X_UNT"), out.constData());
        QFile ngLog(station.path(station.only(QFileInfo(frame).baseName() + QStringLiteral("/NGLog"))));
        QVERIFY(ngLog.open(QIODevice::ReadOnly));
        const QStringList ngLines = recordLines(ngLog.readAll());
        QCOMPARE(outputLines(out), QStringList{live == 0 ? QStringLiteral("PASS") : QStringLiteral("NG")} + ngLines);
        QFile summary(folder + QStringLiteral("/Marlune.txt"));
        QVERIFY(summary.open(QIODevice::ReadOnly));
        QVERIFY(summary.readAll().endsWith(live == 0 ? "\tPASS\r\n" : "\tNG\r\n"));

        // The live test's report and the judge's result agree.
        QFile report(station.path(station.only(QFileInfo(frame).baseName() + QStringLiteral("/report"))));
        QVERIFY(report.open(QIODevice::ReadOnly));
        const QJsonObject live_ = QJsonDocument::fromJson(report.readAll()).object();
        QFile judgedFile(station.path(QStringLiteral("judged.json")));
        QVERIFY(judgedFile.open(QIODevice::ReadOnly));
        const QJsonObject offline = QJsonDocument::fromJson(judgedFile.readAll()).object();
        for (const char *key : {"verdict", "ngLines", "steps", "plan", "limits", "ending", "stamp"})
            QVERIFY2(live_.value(QLatin1StringView(key)) == offline.value(QLatin1StringView(key)), key);
        // The log does not hold the touch library's device name; everything else of the identity it does.
        QJsonObject liveIdentity = live_.value(QStringLiteral("identity")).toObject();
        QVERIFY(!liveIdentity.value(QStringLiteral("deviceName")).toString().isEmpty());
        liveIdentity.insert(QStringLiteral("deviceName"), QString());
        QCOMPARE(liveIdentity, offline.value(QStringLiteral("identity")).toObject());
        QCOMPARE(live_.value(QStringLiteral("ngLines")).toArray().size(), ngLines.size());

        const QString delta = deltaFileOf(data);
        QCOMPARE(QFile::exists(delta), frame.startsWith(QLatin1StringView("family5")));
        if (QFile::exists(delta)) {
            // Its DELTA steps, the six judged ones, are drawn: a plot and a histogram each.
            const QString plots = station.path(QStringLiteral("plots"));
            QCOMPARE(station.judge({data, QStringLiteral("--plot"), plots}, &out, &err), live);
            QCOMPARE(offline.value(QStringLiteral("steps")).toArray().size(), 6);
            QCOMPARE(QDir(plots).entryList({QStringLiteral("*-plot.png")}).size(), 6);
            QCOMPARE(QDir(plots).entryList({QStringLiteral("*-histogram.png")}).size(), 6);
            // A recording from before the DELTA file was kept stays refused, and says why.
            QVERIFY(QFile::remove(delta));
            QCOMPARE(station.judge({data}, &out, &err), 2);
            QVERIFY2(err.contains("cannot be re-judged"), err.constData());
        }
    }

    // A frame whose limits come from its settings: a stricter file fails the channels above the
    // new maximum, a looser one passes the noisy frame. A frame whose level limits are its own
    // T-values is failed by a stricter AGC window.
    void settingsChangeTheVerdict()
    {
        Station station;
        const QString healthy = record(station, QStringLiteral("family-3320.ini"));
        const QString noisy = record(station, QStringLiteral("noisy-3320.ini"));
        const QString demo = record(station, QStringLiteral("demo-4322.ini"));
        const QByteArray defaults = [&] {
            QFile f(station.path(QStringLiteral("Marlune.xml")));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        QVERIFY(!defaults.isEmpty());

        // The levels as recorded, from the judge's own result.
        const auto levelsOf = [&](const QString &data, const QString &set) {
            station.judge({data, QStringLiteral("--json"), station.path(QStringLiteral("levels.json"))});
            QFile f(station.path(QStringLiteral("levels.json")));
            QMap<int, int> levels;
            if (!f.open(QIODevice::ReadOnly))
                return levels;
            for (const QJsonValue step : QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("steps")).toArray()) {
                if (step[QStringLiteral("title")].toString() != set)
                    continue;
                const QJsonArray values = step[QStringLiteral("levels")].toArray();
                for (int i = 0; i < values.size(); ++i)
                    levels.insert(step[QStringLiteral("firstChannel")].toInt() + i, values[i].toInt());
            }
            return levels;
        };

        const QMap<int, int> t1x = levelsOf(healthy, QStringLiteral("T1_X_ADC"));
        QVERIFY(!t1x.isEmpty());
        const int maximum = 700; // the simulated frame's levels scatter around it
        QStringList expected;
        for (auto it = t1x.cbegin(); it != t1x.cend(); ++it) {
            if (it.value() > maximum && it.key() >= 0 && it.key() < 200)
                expected << QString::asprintf("T1_X_ADC    X(%d-%03d : %d-%03d)    %5d", it.key() / 64 + 1, it.key() % 64 + 1,
                                              it.key() / 64 + 1, it.key() % 64 + 1, it.value());
        }
        QVERIFY(!expected.isEmpty());
        Station::writeFile(station.path(QStringLiteral("strict.xml")), settingsWith(defaults, "MaxADCValue", maximum));
        QByteArray out;
        QCOMPARE(station.judge({healthy, QStringLiteral("--settings"), station.path(QStringLiteral("strict.xml"))}, &out), 1);
        QCOMPARE(outputLines(out).filter(QStringLiteral("T1_X_ADC")), expected);

        QCOMPARE(station.judge({noisy}), 1);
        Station::writeFile(station.path(QStringLiteral("loose.xml")), settingsWith(defaults, "MaxUNTValue", 120));
        QCOMPARE(station.judge({noisy, QStringLiteral("--settings"), station.path(QStringLiteral("loose.xml"))}, &out), 0);
        QCOMPARE(out, QByteArray("PASS\n"));

        const QMap<int, int> agc = levelsOf(demo, QStringLiteral("T0_X_AGC"));
        const int below = int(std::count_if(agc.cbegin(), agc.cend(), [](int level) { return level < 400; }));
        QVERIFY(below > 0);
        Station::writeFile(station.path(QStringLiteral("agc.xml")), settingsWith(defaults, "MinAGCValue", 400));
        QCOMPARE(station.judge({demo, QStringLiteral("--settings"), station.path(QStringLiteral("agc.xml"))}, &out), 1);
        QCOMPARE(outputLines(out).filter(QStringLiteral("T0_X_AGC")).size(), below);

        // A family-5 frame is held to the new level window in its DELTA steps: every delta
        // level (about 680) lies above a maximum of 600, and its line names both levels.
        const QString family5 = record(station, QStringLiteral("family5-g.ini"));
        QCOMPARE(station.judge({family5}), 0);
        Station::writeFile(station.path(QStringLiteral("family5.xml")), settingsWith(defaults, "MaxADCValue", 600));
        QCOMPARE(station.judge({family5, QStringLiteral("--settings"), station.path(QStringLiteral("family5.xml"))}, &out), 1);
        QVERIFY2(out.contains("ADCDelta:  68"), out.constData());

        // Many at once: one line each and which would change verdict.
        QCOMPARE(station.judge({healthy, noisy, demo, QStringLiteral("--settings"), station.path(QStringLiteral("loose.xml"))}, &out), 0);
        QVERIFY2(out.contains("3 data files: 3 PASS, 0 NG, 0 cannot judge; 1 would change verdict:"), out.constData());
        QVERIFY(out.contains(noisy.toLocal8Bit() + " (NG -> PASS)"));

        // At a terminal, with its lines going to a file, the batch shows how far it is there.
        if (QStandardPaths::findExecutable(QStringLiteral("script")).isEmpty())
            QSKIP("needs script (util-linux) for a pseudo-terminal");
        QProcess terminal;
        terminal.setWorkingDirectory(station.folder());
        terminal.setProcessChannelMode(QProcess::MergedChannels);
        terminal.start(QStringLiteral("script"), {QStringLiteral("-qec"),
                                                  QStringLiteral("'%1' '%2' '%3' '%4' > batch.txt").arg(station.path(QStringLiteral("marlune-judge")),
                                                                                                         healthy, noisy, demo),
                                                  QStringLiteral("/dev/null")});
        terminal.closeWriteChannel();
        QVERIFY(terminal.waitForFinished(120000));
        const QByteArray shown = terminal.readAll();
        QVERIFY2(shown.contains("judge: ") && shown.contains("of 3 data files"), shown.constData());
        QVERIFY2(station.read(QStringLiteral("batch.txt")).contains("3 data files: "), station.read(QStringLiteral("batch.txt")).constData());
    }

    // Other limits tried on the runs in results.db agree run by run with the judge re-judging
    // the same recordings with the same settings file; a run's limits version names its limits.
    void whatIfAgreesWithTheJudge()
    {
        Station station;
        const QStringList frames{QStringLiteral("family-3320.ini"), QStringLiteral("noisy-3320.ini"),
                                 QStringLiteral("defective-3320.ini"), QStringLiteral("demo-4322.ini"),
                                 QStringLiteral("family5-g.ini"), QStringLiteral("family5-noisy.ini")};
        QMap<QString, QString> recordings; // run id -> data file
        QMap<QString, bool> liveVerdicts;
        for (const QString &frame : frames) {
            int live = -1;
            const QString data = record(station, frame, &live);
            QVERIFY(!data.isEmpty());
            QFile report(station.path(station.only(QFileInfo(frame).baseName() + QStringLiteral("/report"))));
            QVERIFY(report.open(QIODevice::ReadOnly));
            const QString runId = QJsonDocument::fromJson(report.readAll()).object().value(QStringLiteral("runId")).toString();
            QVERIFY(!runId.isEmpty());
            recordings.insert(runId, data);
            liveVerdicts.insert(runId, live == 0);
        }
        const QByteArray defaults = [&] {
            QFile f(station.path(QStringLiteral("Marlune.xml")));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        const QList<std::pair<QByteArray, int>> changes{{"MaxUNTValue", 120}, {"MaxADCValue", 700}, {"MaxADCValue", 600},
                                                         {"MinADCValue", 690}};
        for (const auto &[element, value] : changes) {
            const QString settings = station.path(QStringLiteral("try.xml"));
            Station::writeFile(settings, settingsWith(defaults, element, value));
            QByteArray out, err;
            QCOMPARE(station.runTool(QStringLiteral("marlune-results"), {QStringLiteral("whatif"), QStringLiteral("--settings"),
                                                                         settings, QStringLiteral("--json")}, &out, &err), 0);
            const QJsonObject answer = QJsonDocument::fromJson(out).object();
            QCOMPARE(answer.value(QStringLiteral("format")).toString(), QStringLiteral("marlune-whatif"));
            QCOMPARE(answer.value(QStringLiteral("version")).toInt(), 1);
            QCOMPARE(answer.value(QStringLiteral("runs")).toInt(), frames.size());
            // The 0x4322 frame's firmware gives its level and noise windows itself: said, as
            // the reason these limits change nothing for it.
            QCOMPARE(answer.value(QStringLiteral("windowsFromFrame")).toInt(), 1);
            QCOMPARE(station.runTool(QStringLiteral("marlune-results"), {QStringLiteral("whatif"), QStringLiteral("--settings"), settings},
                                     &out, &err), 0);
            QVERIFY2(out.contains("1 of these runs (PVN 0x3321-0x3FFE, 0x4321-0x4FFE) take their level and noise windows from the"),
                     out.constData());
            QMap<QString, bool> whatIfNow = liveVerdicts;
            for (const QJsonValue change : answer.value(QStringLiteral("changes")).toArray())
                whatIfNow[change[QStringLiteral("runId")].toString()] = change[QStringLiteral("now")].toString() == QLatin1StringView("PASS");
            int changed = 0;
            for (auto it = recordings.cbegin(); it != recordings.cend(); ++it) {
                const int judged = station.judge({it.value(), QStringLiteral("--settings"), settings});
                QVERIFY2(judged == 0 || judged == 1, qPrintable(it.value()));
                QVERIFY2(whatIfNow.value(it.key()) == (judged == 0),
                         qPrintable(QStringLiteral("%1=%2: %3").arg(QLatin1StringView(element)).arg(value).arg(it.value())));
                changed += whatIfNow.value(it.key()) != liveVerdicts.value(it.key()) ? 1 : 0;
            }
            QCOMPARE(answer.value(QStringLiteral("changes")).toArray().size(), changed);
            QVERIFY2(changed > 0, element.constData()); // each change of settings moves some verdict
        }

        // Every run remembers its limits: the six runs were judged with two sets of them
        // (the standard frames' and the family-5 frames'), and the yield splits by them.
        QByteArray out;
        QCOMPARE(station.runTool(QStringLiteral("marlune-results"), {QStringLiteral("yield"), QStringLiteral("--by"),
                                                                     QStringLiteral("limits")}, &out), 0);
        const QStringList rows = outputLines(out);
        QVERIFY2(rows.size() >= 3, out.constData()); // heading, one row per limits version, the total
        QCOMPARE(station.runTool(QStringLiteral("marlune-results"), {QStringLiteral("show"), recordings.firstKey()}, &out), 0);
        QVERIFY2(QRegularExpression(QStringLiteral("Limits [0-9a-f]{12}")).match(QString::fromUtf8(out)).hasMatch(), out.constData());

        // The capability of the same runs' channels, worst first.
        QCOMPARE(station.runTool(QStringLiteral("marlune-results"), {QStringLiteral("capability"), QStringLiteral("--worst"),
                                                                     QStringLiteral("5"), QStringLiteral("--json")}, &out), 0);
        const QJsonObject capability = QJsonDocument::fromJson(out).object();
        QCOMPARE(capability.value(QStringLiteral("format")).toString(), QStringLiteral("marlune-capability"));
        QCOMPARE(capability.value(QStringLiteral("version")).toInt(), 1);
        QCOMPARE(capability.value(QStringLiteral("runs")).toInt(), frames.size());
        const QJsonArray worst = capability.value(QStringLiteral("channels")).toArray();
        QCOMPARE(worst.size(), 5);
        QCOMPARE(worst.first()[QStringLiteral("band")].toString(), QStringLiteral("red")); // the dead and saturated channels

        // Folded into the summaries, the runs give the same answer; a frame named golden leaves
        // it, and returns when it is no longer golden.
        // The timer's sync on a station without a central database sends nothing and folds only
        // once 20 runs wait; summarize folds whatever waits.
        QByteArray syncErr;
        QCOMPARE(station.runTool(QStringLiteral("marlune-results"), {QStringLiteral("sync")}, &out, &syncErr), 2);
        QVERIFY2(syncErr.contains("no central database is configured") && !out.contains("folded"), syncErr.constData());
        QCOMPARE(station.runTool(QStringLiteral("marlune-results"), {QStringLiteral("summarize")}, &out), 0);
        QVERIFY2(out.contains("folded 6 run(s)"), out.constData());
        const auto capabilityNow = [&] {
            QByteArray answer, why;
            const int exit = station.runTool(QStringLiteral("marlune-results"), {QStringLiteral("capability"), QStringLiteral("--worst"),
                                                                                  QStringLiteral("5"), QStringLiteral("--json")}, &answer, &why);
            if (exit != 0)
                qWarning("capability: %s", why.constData());
            return exit == 0 ? QJsonDocument::fromJson(answer).object() : QJsonObject();
        };
        QCOMPARE(capabilityNow(), capability);
        QCOMPARE(station.runTool(QStringLiteral("marlune-results"), {QStringLiteral("show"), recordings.firstKey(),
                                                                     QStringLiteral("--json")}, &out), 0);
        const QString sid = QJsonDocument::fromJson(out).object().value(QStringLiteral("identity")).toObject().value(QStringLiteral("sid")).toString();
        QVERIFY(!sid.isEmpty());
        QByteArray err;
        QCOMPARE(station.runTool(QStringLiteral("marlune-results"), {QStringLiteral("golden"), QStringLiteral("add"), sid}, &out, &err), 0);
        QVERIFY2(out.contains("golden: "), err.constData());
        // The simulated frames of a family share their serial: all of its runs leave.
        const int withoutGolden = capabilityNow().value(QStringLiteral("runs")).toInt();
        QVERIFY2(withoutGolden < frames.size(), qPrintable(QString::number(withoutGolden)));
        QCOMPARE(station.runTool(QStringLiteral("marlune-results"), {QStringLiteral("golden"), QStringLiteral("list")}, &out), 0);
        QCOMPARE(outputLines(out), QStringList{sid});
        QCOMPARE(station.runTool(QStringLiteral("marlune-results"), {QStringLiteral("golden"), QStringLiteral("remove"), sid}, &out), 0);
        QCOMPARE(capabilityNow(), capability);
        // Six runs are no chart yet (its limits need the first 100): none, no alarm, and each
        // series says why.
        QCOMPARE(station.runTool(QStringLiteral("marlune-results"), {QStringLiteral("drift"), QStringLiteral("--json")}, &out), 0);
        const QJsonObject drift = QJsonDocument::fromJson(out).object();
        QCOMPARE(drift.value(QStringLiteral("format")).toString(), QStringLiteral("marlune-drift"));
        QCOMPARE(drift.value(QStringLiteral("charts")).toInt(), 0);
        QCOMPARE(drift.value(QStringLiteral("alarms")).toArray(), QJsonArray());
        const QJsonArray missing = drift.value(QStringLiteral("missing")).toArray();
        QVERIFY2(!missing.isEmpty(), out.constData());
        for (const QJsonValue m : missing)
            QVERIFY2(m[QStringLiteral("reason")].toString().endsWith(QLatin1StringView(" of 100 baseline runs")), out.constData());
    }

    // Limits proposed from healthy frames pass each of them and fail the defective frames' dead
    // and saturated channels.
    void suggestFromHealthyFrames()
    {
        Station station;
        QStringList healthy;
        for (const char *frame : {"family-3320.ini", "family-3321.ini", "family-4321.ini", "family-4322.ini", "demo-4322.ini"})
            healthy << record(station, QLatin1StringView(frame));
        const QString defective3320 = record(station, QStringLiteral("defective-3320.ini"));
        const QString defective4322 = record(station, QStringLiteral("defective-4322.ini"));
        const QString proposed = station.path(QStringLiteral("proposed.xml"));

        QByteArray out, err;
        QCOMPARE(station.judge(QStringList{QStringLiteral("suggest"), QStringLiteral("--out"), proposed} + healthy, &out, &err), 0);
        QVERIFY2(out.contains("T1_X_ADC_REVERSE"), out.constData());
        for (const QString &data : healthy)
            QCOMPARE(station.judge({data, QStringLiteral("--settings"), proposed}), 0);

        QCOMPARE(station.judge({defective3320, QStringLiteral("--settings"), proposed}, &out), 1);
        QCOMPARE(outputLines(out), (QStringList{"NG", "T1_X_ADC    X(1-018 : 1-018)        0",
                                                "T1_Y_ADC    Y(1-041 : 1-041)     1020"}));
        QCOMPARE(station.judge({defective4322, QStringLiteral("--settings"), proposed}, &out), 1);
        const QStringList lines = outputLines(out);
        QVERIFY(lines.contains(QStringLiteral("T1_X_ADC    X(1-018 : 1-018)        0")));
        QVERIFY(lines.contains(QStringLiteral("T0_Y_ADC    Y(1-041 : 2-010)     1020")));

        // The proposal loads as it is: Marlune keeps it byte for byte.
        QFile::remove(station.path(QStringLiteral("Marlune.xml")));
        QVERIFY(QFile::copy(proposed, station.path(QStringLiteral("Marlune.xml"))));
        QCOMPARE(station.runUnattended(QStringLiteral("family-3320.ini")), 0);
        QFile kept(station.path(QStringLiteral("Marlune.xml"))), original(proposed);
        QVERIFY(kept.open(QIODevice::ReadOnly) && original.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), original.readAll());
    }
};

QTEST_GUILESS_MAIN(TestJudgeEndToEnd)
#include "tst_judge_e2e.moc"
