// Other limits tried on stored runs: the limits version, the extremes a verdict rests on, and a
// database of the schema before them.
#include "../common/wholetest.h"
#include "evaluation/judgedextremes.h"
#include "evaluation/limitsversion.h"
#include "whatif/whatif.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A plan-1 test of a 20 x 10 frame: every level `level` bytes, one T1 X channel at `low`, one
// T0 X channel's noise of `noise` bytes.
RunRecord aRun(int low, int noise, const QString &sid)
{
    TestResult result = wholeTest(planOneSetup(20, 10), [&](int kind, int frame, QByteArray &bytes) {
        bytes.fill(char(kind >= 12 ? 100 : 175));
        if (kind == 2)
            bytes[5] = char(low);
        if (kind == 0 && frame % 2)
            bytes[7] = char(175 - noise);
    });
    result.identity.pvn = 0x3320; // a frame whose level limits come from its settings
    result.identity.sid = sid;
    const QDateTime end(QDate(2026, 12, 16), QTime(10, 0), Qt::UTC);
    return RunRecord::create(QStringLiteral("S1"), end.addSecs(-30), end, 2, result);
}

} // namespace

class TestWhatIf : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    // The version names the limits: it changes with any one limit, and only then.
    void limitsVersions_data()
    {
        QTest::addColumn<int>("field");
        QTest::addColumn<bool>("changes");
        QTest::newRow("an equal copy") << -1 << false;
        QTest::newRow("a threshold") << 0 << true;
        QTest::newRow("a window's end") << 1 << true;
        QTest::newRow("an edge count") << 2 << true;
        QTest::newRow("the AGC minimum") << 3 << true;
        QTest::newRow("group checks") << 4 << true;
    }
    void limitsVersions()
    {
        QFETCH(int, field);
        QFETCH(bool, changes);
        const TestLimits limits = planOneSetup(20, 10).limits;
        TestLimits other = limits;
        switch (field) {
        case 0: other.thresholds.uMaxADCValue += 1; break;
        case 1: other.tValues[3] -= 1; break;
        case 2: other.edgeADC[1] += 1; break;
        case 3: other.minAgc += 1; break;
        case 4: other.groupChecks = !other.groupChecks; break;
        default: break;
        }
        const QString version = limitsVersion(limits);
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{12}$")).match(version).hasMatch());
        QCOMPARE(limitsVersion(other) != version, changes);
    }

    // The few numbers a verdict rests on give the verdict of the checks, under the run's own
    // limits and under others, and survive their stored text.
    void extremesGiveTheVerdict_data()
    {
        QTest::addColumn<int>("low");
        QTest::addColumn<int>("noise");
        QTest::addColumn<int>("maxUnt");    // the new noise limit
        QTest::addColumn<int>("minAdc");    // the new inner minimum
        QTest::addColumn<bool>("passNow");
        QTest::newRow("healthy, same limits") << 175 << 0 << 40 << 400 << true;
        QTest::newRow("low channel fails") << 50 << 0 << 40 << 400 << false;
        QTest::newRow("low channel passes a lower minimum") << 50 << 0 << 40 << 199 << true;
        QTest::newRow("a higher minimum fails everything") << 175 << 0 << 40 << 701 << false;
        QTest::newRow("noisy channel fails") << 175 << 15 << 40 << 400 << false;
        QTest::newRow("noisy channel passes a looser limit") << 175 << 15 << 60 << 400 << true;
    }
    void extremesGiveTheVerdict()
    {
        QFETCH(int, low);
        QFETCH(int, noise);
        QFETCH(int, maxUnt);
        QFETCH(int, minAdc);
        QFETCH(bool, passNow);
        const RunRecord run = aRun(low, noise, QStringLiteral("A"));
        const JudgedExtremes extremes = JudgedExtremes::of(run.result);
        QCOMPARE(JudgedExtremes::fromText(extremes.toText()), std::optional<JudgedExtremes>(extremes));
        QCOMPARE(extremes.passesUnder(run.result.setup.limits), run.result.verdict.value());

        // The sequencer itself, with the new limits, is the reference.
        TestSetup setup = run.result.setup;
        setup.limits.thresholds.uMaxUNTValue = quint16(maxUnt);
        setup.limits.thresholds.uMinADCValue = quint16(minAdc);
        const TestResult again = wholeTest(setup, [&](int kind, int frame, QByteArray &bytes) {
            bytes.fill(char(kind >= 12 ? 100 : 175));
            if (kind == 2)
                bytes[5] = char(low);
            if (kind == 0 && frame % 2)
                bytes[7] = char(175 - noise);
        });
        QCOMPARE(again.verdict.value(), passNow);
        QCOMPARE(extremes.passesUnder(setup.limits), passNow);
    }

    // A database of the schema before limits versions and extremes is brought forward: its runs
    // get their limits' version, and what-if reads their steps for the extremes.
    void runsStoredBeforeTheExtremes()
    {
        const QString path = m_dir.filePath(QStringLiteral("old.db"));
        const RunRecord healthy = aRun(175, 0, QStringLiteral("A"));
        const RunRecord low = aRun(50, 0, QStringLiteral("B"));
        {
            ResultStore store;
            QVERIFY(store.openLocal(path));
            QVERIFY(store.store(healthy));
            QVERIFY(store.store(low));
        }
        {
            QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
            raw.setDatabaseName(path);
            QVERIFY(raw.open());
            QSqlQuery q(raw);
            QVERIFY(q.exec(QStringLiteral("ALTER TABLE runs DROP COLUMN limits_version")));
            QVERIFY(q.exec(QStringLiteral("ALTER TABLE runs DROP COLUMN extremes")));
            QVERIFY(q.exec(QStringLiteral("ALTER TABLE runs DROP COLUMN sent_at")));
            QVERIFY(q.exec(QStringLiteral("DROP TABLE golden")));
            QVERIFY(q.exec(QStringLiteral("ALTER TABLE runs DROP COLUMN level_summary")));
            for (const char *table : {"summary_pending", "capability_days", "yield_days", "drift_charts", "pruned_runs", "tests_counted",
                                      "drift_acks", "drift_baselines", "drift_days", "failure_days"})
                QVERIFY(q.exec(QStringLiteral("DROP TABLE %1").arg(QLatin1StringView(table))));
            QVERIFY(q.exec(QStringLiteral("DROP INDEX runs_by_station")));
            QVERIFY(q.exec(QStringLiteral("DROP INDEX runs_by_end")));
            QVERIFY(q.exec(QStringLiteral("ALTER TABLE runs DROP COLUMN account")));
            QVERIFY(q.exec(QStringLiteral("ALTER TABLE runs DROP COLUMN operator_id")));
            QVERIFY(q.exec(QStringLiteral("DROP TABLE line_day")));
            QVERIFY(q.exec(QStringLiteral("DROP TABLE drift_episodes")));
            QVERIFY(q.exec(QStringLiteral("UPDATE schema_version SET version = 2")));
            raw.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("raw"));

        ResultStore store;
        QVERIFY2(store.openLocal(path), qPrintable(store.error()));
        QSqlQuery versions(QSqlDatabase::database(store.connectionName()));
        QVERIFY(versions.exec(QStringLiteral("SELECT DISTINCT limits_version FROM runs")));
        QVERIFY(versions.next());
        QCOMPARE(versions.value(0).toString(), limitsVersion(healthy.result.setup.limits));
        QVERIFY(!versions.next());
        versions.finish();

        TestSettings settings = defaultSettings(StandardKind);
        settings.MaxADCValue = 900;
        settings.MinADCValue = 100; // the low channel (200) passes
        WhatIf whatIf(store, settings);
        const std::optional<WhatIf::Answer> answer = whatIf.run({});
        QVERIFY2(answer, qPrintable(whatIf.error()));
        QCOMPARE(answer->readFromSteps, 2);
        QCOMPARE(answer->runs, 2);
        QCOMPARE(answer->ngToPass, 1);
        QCOMPARE(answer->changes.value(0).runId, low.runId);
    }

    // Every channel that would fail a run is counted, wherever it lies among channels that pass:
    // two runs, each failing on the sixth channel of a step alone.
    void countsEveryFailingChannel()
    {
        ResultStore store;
        QVERIFY(store.openLocal(m_dir.filePath(QStringLiteral("channels.db"))));
        const RunRecord first = aRun(50, 0, QStringLiteral("C"));
        const RunRecord second = aRun(50, 0, QStringLiteral("D"));
        QVERIFY(store.store(first) && store.store(second));
        WhatIf whatIf(store, defaultSettings(StandardKind));
        const std::optional<WhatIf::Answer> answer = whatIf.run({});
        QVERIFY2(answer, qPrintable(whatIf.error()));
        QCOMPARE(answer->runs, 2);
        QCOMPARE(answer->channelRuns, 2);
        QCOMPARE(answer->channels.size(), 1);
        QCOMPARE(answer->channels.first().failures, 2);
        QCOMPARE(answer->channels.first().runs, 2);
        QVERIFY2(answer->channels.first().channelSet.startsWith(QLatin1StringView("T1_X")), qPrintable(answer->channels.first().channelSet));
    }
};

QTEST_GUILESS_MAIN(TestWhatIf)
#include "tst_whatif.moc"
