// The results database as a station meets it: the real Marlune, unattended, against the
// simulated frame, storing into results.db and on into a real PostgreSQL; marlune-results
// reading both.
#include "../results/postgresserver.h"
#include "station.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

QStringList ngLines(const QByteArray &ngLog)
{
    return QString::fromLocal8Bit(ngLog).split(QStringLiteral("\r\n\n"), Qt::SkipEmptyParts);
}

// Runs marlune-results in the station with this environment variable (empty: none).
int results(Station &station, const QStringList &arguments, QByteArray *out = nullptr, QByteArray *err = nullptr,
            const QString &database = QString())
{
    QProcess process;
    process.setWorkingDirectory(station.folder());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("MARLUNE_RESULTS_DB"));
    if (!database.isEmpty())
        env.insert(QStringLiteral("MARLUNE_RESULTS_DB"), database);
    process.setProcessEnvironment(env);
    process.start(station.path(QStringLiteral("marlune-results")), arguments);
    if (!process.waitForFinished(120000))
        return -1;
    if (out)
        *out = process.readAllStandardOutput();
    if (err)
        *err = process.readAllStandardError();
    return process.exitCode();
}

QJsonObject showJson(Station &station, const QStringList &arguments, const QString &database = QString())
{
    QByteArray out;
    results(station, QStringList{QStringLiteral("show")} + arguments + QStringList{QStringLiteral("--json")}, &out, nullptr, database);
    return QJsonDocument::fromJson(out).object();
}

} // namespace

class TestResultsEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    // Every bundled frame that gets a test: the stored result's verdict, failing channels and
    // board labels are those of the NG log.
    void storedResultsMatchTheRecords()
    {
        Station station;
        int stored = 0;
        for (const QString &frame : QDir(kStation + QStringLiteral("/frames")).entryList({QStringLiteral("*.ini")})) {
            for (const char *folder : {"NGLog", "data", "log", "report"})
                QDir(station.path(QLatin1StringView(folder))).removeRecursively();
            QFile::remove(station.path(QStringLiteral("Marlune.txt")));
            const int code = station.runUnattended(frame);
            if (code == 2)
                continue; // refused firmware: no test, nothing stored
            QVERIFY2(code == 0 || code == 1, qPrintable(frame));
            ++stored;
            const QJsonObject run = showJson(station, {QStringLiteral("latest")});
            QCOMPARE(run.value(QStringLiteral("verdict")).toString(), code == 0 ? QStringLiteral("PASS") : QStringLiteral("NG"));
            QCOMPARE(run.value(QStringLiteral("ending")).toString(), QStringLiteral("finished"));
            const QStringList expected = ngLines(station.read(station.only(QStringLiteral("NGLog"))));
            QStringList lines;
            for (const QJsonValue line : run.value(QStringLiteral("ngLines")).toArray())
                lines << line.toString();
            QCOMPARE(lines, expected);
            for (const QJsonValue step : run.value(QStringLiteral("steps")).toArray()) {
                for (const QJsonValue failing : step[QStringLiteral("failing")].toArray()) {
                    const QString label = failing[QStringLiteral("label")].toString();
                    QVERIFY2(std::any_of(expected.begin(), expected.end(), [&](const QString &l) { return l.contains(label); }),
                             qPrintable(frame + QLatin1Char(' ') + label));
                }
            }
            QCOMPARE(run.value(QStringLiteral("identity")).toObject().value(QStringLiteral("deviceName")).toString().isEmpty(), false);
        }
        QVERIFY(stored >= 10);
        QByteArray out;
        QCOMPARE(results(station, {QStringLiteral("yield")}, &out), 0);
        QVERIFY2(out.contains(QByteArray::number(stored)), out.constData());
    }

    // A frame whose model cannot be read: its test is stored all the same, without a model.
    void aFrameWithoutItsModelIsStored()
    {
        Station station;
        const QString frame = station.path(QStringLiteral("no-model-4328.ini"));
        QVERIFY(Station::writeFile(frame, "[frame]\npvn=0x4328\nmodel=\n"));
        QProcess marlune;
        marlune.setWorkingDirectory(station.folder());
        QProcessEnvironment env = station.environment(QString(), QString());
        env.insert(QStringLiteral("KELVANE_FRAME"), frame);
        marlune.setProcessEnvironment(env);
        marlune.setProcessChannelMode(QProcess::MergedChannels);
        marlune.start(station.path(QStringLiteral("Marlune")), {QStringLiteral("--unattended"), QStringLiteral("-platform"), QStringLiteral("offscreen")});
        QVERIFY(marlune.waitForFinished(60000));
        const QByteArray said = marlune.readAll();
        QVERIFY2(marlune.exitCode() == 0 || marlune.exitCode() == 1, said.constData());
        QVERIFY2(!said.contains("results are not stored"), said.constData());
        const QJsonObject run = showJson(station, {QStringLiteral("latest")});
        QCOMPARE(run.value(QStringLiteral("ending")).toString(), QStringLiteral("finished"));
        QCOMPARE(run.value(QStringLiteral("identity")).toObject().value(QStringLiteral("model")).toString(), QString());
    }

    // The central database goes away while three tests run and comes back: every run arrives
    // once, and the central copy equals the local one.
    void centralDatabaseAwayAndBack()
    {
        PostgresServer postgres;
        QVERIFY2(postgres.start(), qPrintable(postgres.error()));
        Station station;
        QVERIFY(Station::writeFile(station.path(QStringLiteral("marlune-station.ini")),
                                   "[results]\nstation=line2-st07\ndatabase=" + postgres.address().toUtf8() + "\n"));
        QCOMPARE(station.runUnattended(QStringLiteral("demo-4322.ini")), 0);
        // The sync Marlune starts sends the first run on its own.
        QVERIFY(QTest::qWaitFor([&] { return !showJson(station, {QStringLiteral("latest")}).isEmpty(); }, 20000));

        postgres.stop();
        for (const char *frame : {"defective-4322.ini", "family-3320.ini", "demo-4322.ini"})
            QVERIFY(station.runUnattended(QLatin1StringView(frame)) >= 0);
        QByteArray out, err;
        QCOMPARE(results(station, {QStringLiteral("sync")}, &out, &err), 2); // still away: they wait
        QVERIFY2(err.contains("wait in"), err.constData());

        QVERIFY2(postgres.start(), qPrintable(postgres.error()));
        QVERIFY(QTest::qWaitFor([&] {
            QByteArray o;
            results(station, {QStringLiteral("sync")}, &o);
            return o.contains("; 0 waiting");
        }, 90000));

        QByteArray localRuns, centralRuns;
        QCOMPARE(results(station, {QStringLiteral("--local"), QStringLiteral("export"), QStringLiteral("--json")}, &localRuns), 0);
        QCOMPARE(results(station, {QStringLiteral("export"), QStringLiteral("--json")}, &centralRuns), 0);
        const QJsonArray local = QJsonDocument::fromJson(localRuns).array();
        QCOMPARE(local.size(), 4);
        QCOMPARE(QJsonDocument::fromJson(centralRuns).array(), local);
        QCOMPARE(local.first().toObject().value(QStringLiteral("station")).toString(), QStringLiteral("line2-st07"));
    }

    // A station file Marlune cannot use, and a results database it cannot write: the test runs,
    // its records are written, and it says once why results are not stored centrally or at all.
    void faultsAroundTheDatabase_data()
    {
        QTest::addColumn<QByteArray>("stationFile");
        QTest::addColumn<QByteArray>("database"); // results.db's contents; empty: none
        QTest::addColumn<QString>("said");
        QTest::addColumn<bool>("storedLocally");
        QTest::newRow("unknown key") << QByteArray("[results]\nstation=st\npassword=secret\n") << QByteArray()
                                     << "unknown setting \"password\"" << true;
        QTest::newRow("odd station name") << QByteArray("[results]\nstation=<b>st</b>\n") << QByteArray()
                                          << "the station name may hold only" << true;
        QTest::newRow("malformed address") << QByteArray("[results]\ndatabase=postgresql://db:port/x\n") << QByteArray()
                                           << "malformed" << true;
        QTest::newRow("corrupt results.db") << QByteArray() << QByteArray(8192, 'x') << "results are not stored: " << false;
    }
    void faultsAroundTheDatabase()
    {
        QFETCH(QByteArray, stationFile);
        QFETCH(QByteArray, database);
        QFETCH(QString, said);
        QFETCH(bool, storedLocally);
        Station station;
        if (!stationFile.isEmpty())
            QVERIFY(Station::writeFile(station.path(QStringLiteral("marlune-station.ini")), stationFile));
        if (!database.isEmpty())
            QVERIFY(Station::writeFile(station.path(QStringLiteral("results.db")), database));
        QByteArray output;
        QCOMPARE(station.runUnattended(QStringLiteral("defective-4322.ini"), &output), 1);
        QVERIFY2(output.contains(said.toUtf8()), output.constData());
        QVERIFY(!output.contains("secret"));
        QCOMPARE(output.count(said.toUtf8()), 1);
        const QByteArray log = station.read(station.only(QStringLiteral("log")));
        QVERIFY2(log.contains("Results: "), log.right(400).constData());
        QVERIFY(station.read(QStringLiteral("Marlune.txt")).endsWith("\tNG\r\n"));
        QCOMPARE(showJson(station, {QStringLiteral("--local"), QStringLiteral("latest")}).value(QStringLiteral("verdict")).toString(),
                 storedLocally ? QStringLiteral("NG") : QString());
    }

    void commandErrors_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no database here") << QStringList{"yield"} << "" << "does not exist";
        QTest::newRow("malformed address") << QStringList{"yield"} << "postgresql://x@db:port/r" << "malformed";
        QTest::newRow("password in address") << QStringList{"yield"} << "postgresql://x:pw@db/r" << "holds a password";
        QTest::newRow("unreachable") << QStringList{"yield"} << "postgresql://marlune@127.0.0.1:1/results" << "cannot open the central database";
        QTest::newRow("unknown command") << QStringList{"drop"} << "" << "unknown command";
        QTest::newRow("bad --by") << QStringList{"--local", "yield", "--by", "colour"} << "" << "does not exist";
        QTest::newRow("sync without a central database") << QStringList{"sync"} << "" << "no central database";
    }
    void commandErrors()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, database);
        QFETCH(QString, reason);
        Station station;
        QByteArray err;
        QCOMPARE(results(station, arguments, nullptr, &err, database), 2);
        QVERIFY2(err.contains(reason.toUtf8()), err.constData());
        QVERIFY(!err.contains("pw@"));
    }
};

QTEST_GUILESS_MAIN(TestResultsEndToEnd)
#include "tst_results_e2e.moc"
