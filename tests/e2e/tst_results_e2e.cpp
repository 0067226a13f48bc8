// The results database as a station meets it: the real Marlune, unattended, against the
// simulated frame, storing into results.db and on into a real PostgreSQL; marlune-results
// reading both.
#include "../results/olderchannelsums.h"
#include "../results/postgresserver.h"
#include "station.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QScopeGuard>
#include <QTest>

#include <csignal>

#include <pwd.h>
#include <unistd.h>

namespace {

QStringList ngLines(const QByteArray &ngLog)
{
    return QString::fromLocal8Bit(ngLog).split(QStringLiteral("\r\n\n"), Qt::SkipEmptyParts);
}

// Runs marlune-results in the station with this environment variable (empty: none).
int results(Station &station, const QStringList &arguments, QByteArray *out = nullptr, QByteArray *err = nullptr,
            const QString &database = QString())
{
    return station.runTool(QStringLiteral("marlune-results"), arguments, out, err, database);
}

QJsonObject showJson(Station &station, const QStringList &arguments, const QString &database = QString())
{
    QByteArray out;
    results(station, QStringList{QStringLiteral("show")} + arguments + QStringList{QStringLiteral("--json")}, &out, nullptr, database);
    return QJsonDocument::fromJson(out).object();
}

// Changes the station's results.db behind its programs' backs (a schema of before, damage):
// runs each statement, then `more`; what went wrong, or nothing.
QString changeStationDatabase(const Station &station, const QStringList &statements,
                              const std::function<QString(QSqlDatabase)> &more = {})
{
    QString why;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("behind"));
        db.setDatabaseName(station.path(QStringLiteral("results.db")));
        if (!db.open())
            why = db.lastError().text();
        for (const QString &statement : statements) {
            QSqlQuery q(db);
            if (why.isEmpty() && !q.exec(statement))
                why = q.lastError().text();
        }
        if (why.isEmpty() && more)
            why = more(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("behind"));
    return why;
}

// Syncs again and again until no run waits, for at most `ms` milliseconds.
bool syncUntilNoneWait(Station &station, int ms)
{
    return QTest::qWaitFor([&] {
        QByteArray out;
        results(station, {QStringLiteral("sync")}, &out);
        return out.contains("; 0 waiting");
    }, ms);
}

// The sync a Marlune started in the background, if one is alive: its process id from the lock
// it holds beside results.db.
qint64 backgroundSync(const Station &station)
{
    QFile lock(station.path(QStringLiteral("results.db.sync.lock")));
    if (!lock.open(QIODevice::ReadOnly))
        return 0;
    const qint64 pid = lock.readLine().trimmed().toLongLong();
    return pid > 0 && ::kill(pid_t(pid), 0) == 0 ? pid : 0;
}

// Ends that sync, so that the test's own sync is the one that sends.
void stopBackgroundSync(const Station &station)
{
    if (const qint64 pid = backgroundSync(station)) {
        ::kill(pid_t(pid), SIGKILL);
        if (!QTest::qWaitFor([&] { return ::kill(pid_t(pid), 0) != 0; }, 5000))
            qWarning("the background sync %lld did not end", pid);
    }
}

// Every process of a server: its postmaster and the postmaster's children.
QList<pid_t> processTree(pid_t root)
{
    QList<pid_t> tree{root};
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toInt() == root)
            tree << pid_t(entry.toInt());
    }
    return tree;
}

// Runs marlune-results with `arguments` (a shell's words) on a pseudo-terminal, as a person at a
// terminal would: all it showed there, or "exit N: " and that when it failed.
QByteArray onTerminal(const Station &station, const QString &arguments)
{
    QProcess terminal;
    terminal.setWorkingDirectory(station.folder());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("MARLUNE_RESULTS_DB"));
    terminal.setProcessEnvironment(env);
    terminal.setProcessChannelMode(QProcess::MergedChannels);
    terminal.start(QStringLiteral("script"), {QStringLiteral("-qec"), station.path(QStringLiteral("marlune-results")) + QLatin1Char(' ') + arguments,
                                              QStringLiteral("/dev/null")});
    terminal.closeWriteChannel();
    QByteArray shown;
    while (terminal.state() != QProcess::NotRunning && terminal.waitForReadyRead(60000))
        shown += terminal.readAll();
    terminal.waitForFinished(60000);
    shown += terminal.readAll();
    return terminal.exitCode() == 0 ? shown : QByteArray("exit ") + QByteArray::number(terminal.exitCode()) + ": " + shown;
}

// A station that ran one test while the central database was away: its run waits. With
// `thenBack`, the database is back afterwards.
void runWhileAway(Station &station, PostgresServer &postgres, bool thenBack = false)
{
    postgres.stop();
    QVERIFY(Station::writeFile(station.path(QStringLiteral("marlune-station.ini")),
                               "[results]\nstation=line2-st07\ndatabase=" + postgres.address().toUtf8() + "\n"));
    QCOMPARE(station.runUnattended(QStringLiteral("demo-4322.ini")), 0);
    stopBackgroundSync(station);
    if (thenBack)
        QVERIFY2(postgres.start(), qPrintable(postgres.error()));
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

        // Long work shows its progress on a terminal (here a pseudo-terminal), and nothing of it
        // into a pipe.
        QByteArray err;
        QCOMPARE(results(station, {QStringLiteral("export"), QStringLiteral("--csv"), QStringLiteral("--out"), QStringLiteral("piped.csv")}, &out, &err), 0);
        QVERIFY2(!err.contains("export:"), err.constData());
        if (QStandardPaths::findExecutable(QStringLiteral("script")).isEmpty())
            QSKIP("needs script (util-linux) for a pseudo-terminal");
        const QByteArray exported = onTerminal(station, QStringLiteral("export --csv --out shown.csv"));
        QVERIFY2(exported.contains(QStringLiteral("export: %1 of %1 runs").arg(stored).toUtf8()), exported.constData());
        const QByteArray imported = onTerminal(station, QStringLiteral("import"));
        QVERIFY2(QRegularExpression(QStringLiteral("import: \\d+( of \\d+)? reports")).match(QString::fromUtf8(imported)).hasMatch(),
                 imported.constData());
        QCOMPARE(station.read(QStringLiteral("shown.csv")), station.read(QStringLiteral("piped.csv")));
    }

    // A station whose frames read lower with every test, after a steady start: the real Marlune
    // tests the simulated frame, its T1 X beams 4 bytes weaker each time, until the first NG;
    // marlune-results drift, with the steady start as its baseline, alarms at least ten runs
    // before it.
    void aFallingStationIsAlarmedBeforeItsFirstNg()
    {
        Station station;
        constexpr int kBaseline = 10;
        QStringList runIds;
        int firstNg = -1;
        for (int run = 0; run < 45 && firstNg < 0; ++run) {
            const int level = 175 - (run < kBaseline ? 0 : 4 * (run - kBaseline + 1));
            QVERIFY(Station::writeFile(station.path(QStringLiteral("frames/falling.ini")),
                                       QStringLiteral("[frame]\npvn=0x4322\nname=IR Touch Device D65\nmodel=IRF-65 Demo\nseed=%1\n"
                                                      "[levels]\nT1_X_ADC=%2\n").arg(run + 1).arg(level).toUtf8()));
            const int code = station.runUnattended(QStringLiteral("falling.ini"));
            QVERIFY2(code == 0 || code == 1, qPrintable(QString::number(code)));
            runIds << showJson(station, {QStringLiteral("latest")}).value(QStringLiteral("runId")).toString();
            if (code == 1)
                firstNg = run;
        }
        QVERIFY2(firstNg > kBaseline + 10, qPrintable(QString::number(firstNg)));

        for (const QStringList &rules : {QStringList(), QStringList{QStringLiteral("--nine"), QStringLiteral("--six")}}) {
            QByteArray out, err;
            QCOMPARE(results(station, QStringList{QStringLiteral("drift"), QStringLiteral("--baseline"), QString::number(kBaseline),
                                                  QStringLiteral("--json")} + rules, &out, &err), 0);
            const QJsonArray alarms = QJsonDocument::fromJson(out).object().value(QStringLiteral("alarms")).toArray();
            QVERIFY2(!alarms.isEmpty(), out.constData());
            qsizetype earliest = runIds.size();
            for (const QJsonValue alarm : alarms)
                earliest = std::min(earliest, runIds.indexOf(alarm[QStringLiteral("runId")].toString()));
            qInfo("%s: first alarm at run %lld, first NG at run %d", rules.isEmpty() ? "3 sigma" : "all rules",
                  qint64(earliest), firstNg);
            QVERIFY2(earliest >= kBaseline && earliest <= firstNg - 10,
                     qPrintable(QStringLiteral("alarm at run %1, first NG at run %2: %3").arg(earliest).arg(firstNg).arg(QString::fromUtf8(out))));
            QCOMPARE(alarms.first()[QStringLiteral("step")].toString().left(8), QStringLiteral("T1_X_ADC"));
        }

        // An engineer acknowledges the first alarm, as drift listed it; it shows with the alarm.
        // A mistyped station, and an alarm that is not there, are refused by name.
        const QStringList baseline{QStringLiteral("--baseline"), QString::number(kBaseline)};
        const auto driftNow = [&] {
            QByteArray out;
            results(station, QStringList{QStringLiteral("drift"), QStringLiteral("--json")} + baseline, &out);
            return QJsonDocument::fromJson(out).object().value(QStringLiteral("alarms")).toArray();
        };
        const QJsonObject first = driftNow().first().toObject();
        const QString opening = first[QStringLiteral("runId")].toString();
        const QString step = first[QStringLiteral("step")].toString();
        QByteArray out, err;
        QCOMPARE(results(station, QStringList{QStringLiteral("drift"), QStringLiteral("ack"), opening, QStringLiteral("--step"), step,
                                              QStringLiteral("--note"), QStringLiteral("T1 X lamp board reseated"), QStringLiteral("--by"),
                                              QStringLiteral("li.wei")} + baseline, &out, &err), 0);
        bool shown = false;
        for (const QJsonValue alarm : driftNow())
            shown = shown || (alarm[QStringLiteral("runId")] == opening && alarm[QStringLiteral("step")] == step
                              && alarm[QStringLiteral("acknowledged")][QStringLiteral("by")] == QStringLiteral("li.wei"));
        QVERIFY(shown);
        // In text each alarm names the frame it tested by its serial, and its limits.
        QCOMPARE(results(station, QStringList{QStringLiteral("drift")} + baseline, &out, &err), 0);
        const QString sid = showJson(station, {opening}).value(QStringLiteral("identity"))[QStringLiteral("sid")].toString();
        QVERIFY2(QRegularExpression(QStringLiteral("run %1 \\(serial %2\\) at [^,]+, level [0-9.]+ against centre [0-9.]+, "
                                                   "control limits [0-9.]+ to [0-9.]+ \\(sigma")
                                        .arg(opening, QRegularExpression::escape(sid)))
                     .match(QString::fromUtf8(out)).hasMatch(),
                 out.constData());
        QCOMPARE(results(station, QStringList{QStringLiteral("drift"), QStringLiteral("ack"), runIds.first(), QStringLiteral("--step"), step,
                                              QStringLiteral("--note"), QStringLiteral("none")} + baseline, &out, &err), 2);
        QVERIFY2(err.contains("no shift alarm") && err.contains(runIds.first().toUtf8()), err.constData());
        QCOMPARE(results(station, {QStringLiteral("drift"), QStringLiteral("--station"), QStringLiteral("st-nosuch")}, &out, &err), 2);
        QVERIFY2(err.contains("\"st-nosuch\""), err.constData());

        // After the repair, a new baseline from the alarm's first run: that run is a baseline
        // run now, judged by nothing, so no alarm opens with it.
        QVERIFY2(results(station, {QStringLiteral("drift"), QStringLiteral("rebaseline"), opening, QStringLiteral("--step"), step}, &out, &err) == 0,
                 err.constData());
        QVERIFY2(out.contains("new baseline from run"), out.constData());
        for (const QJsonValue alarm : driftNow())
            QVERIFY(!(alarm[QStringLiteral("runId")] == opening && alarm[QStringLiteral("step")] == step));
        QCOMPARE(results(station, {QStringLiteral("drift"), QStringLiteral("rebaseline"), opening, QStringLiteral("--step"), QStringLiteral("T9_X_ADC")},
                         &out, &err), 2);
        QVERIFY2(err.contains("T9_X_ADC"), err.constData());
    }

    // A station's results.db of the schema before, its channel sums a row a channel: the
    // readers refuse it and say who brings it up to date; summarize does, and capability then
    // answers as before. A row of sums damaged afterwards is named, with a non-zero exit.
    void anOlderDatabaseKeepsItsCapability()
    {
        Station station;
        for (int run = 0; run < 3; ++run)
            QCOMPARE(station.runUnattended(QStringLiteral("demo-4322.ini")), 0);
        QByteArray before, out, err;
        QCOMPARE(results(station, {QStringLiteral("summarize")}, &out, &err), 0);
        QVERIFY2(results(station, {QStringLiteral("capability"), QStringLiteral("--json")}, &before, &err) == 0, err.constData());
        QCOMPARE(QJsonDocument::fromJson(before).object().value(QStringLiteral("runs")).toInt(), 3);
        QCOMPARE(changeStationDatabase(station, {QStringLiteral("UPDATE schema_version SET version = 10")}, [](QSqlDatabase db) {
                     QString error;
                     return keepChannelSumsARowAChannel(db, error) ? QString() : error;
                 }),
                 QString());

        QCOMPARE(results(station, {QStringLiteral("capability"), QStringLiteral("--json")}, &out, &err), 2);
        QVERIFY2(err.contains("older than this program's"), err.constData());
        QCOMPARE(results(station, {QStringLiteral("summarize")}, &out, &err), 0);
        QVERIFY2(results(station, {QStringLiteral("capability"), QStringLiteral("--json")}, &out, &err) == 0, err.constData());
        QCOMPARE(QJsonDocument::fromJson(out).object(), QJsonDocument::fromJson(before).object());

        QCOMPARE(changeStationDatabase(station, {QStringLiteral("UPDATE capability_days SET channels = '1 2 x' WHERE step = 'T1_X_ADC'")}),
                 QString());
        QCOMPARE(results(station, {QStringLiteral("capability")}, &out, &err), 2);
        QVERIFY2(err.contains("step T1_X_ADC, cannot be read"), err.constData());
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

    // Who tested: the operator the badge reader named and the account Marlune ran under, in the
    // run, show, the CSV and the yield by operator; a test with no operator named counts under
    // its account.
    void whoTestedIsStoredAndShown()
    {
        Station station;
        QProcess marlune;
        QProcessEnvironment env = station.environment(QStringLiteral("demo-4322.ini"), QString());
        env.insert(QStringLiteral("MARLUNE_OPERATOR"), QStringLiteral("badge-0417"));
        marlune.setWorkingDirectory(station.folder());
        marlune.setProcessEnvironment(env);
        marlune.setProcessChannelMode(QProcess::MergedChannels);
        marlune.start(station.path(QStringLiteral("Marlune")), {QStringLiteral("--unattended"), QStringLiteral("-platform"), QStringLiteral("offscreen")});
        QVERIFY(marlune.waitForFinished(60000));
        QCOMPARE(marlune.exitCode(), 0);
        QCOMPARE(station.runUnattended(QStringLiteral("defective-4322.ini")), 1);
        const QString account = QString::fromLocal8Bit(getpwuid(geteuid())->pw_name);

        const QJsonObject latest = showJson(station, {QStringLiteral("latest")});
        QCOMPARE(latest.value(QStringLiteral("account")).toString(), account);
        QVERIFY(!latest.contains(QStringLiteral("operatorId")));
        QByteArray out;
        QCOMPARE(results(station, {QStringLiteral("export"), QStringLiteral("--csv")}, &out), 0);
        const QList<QByteArray> rows = out.split('\n');
        QVERIFY2(rows.value(0).endsWith(",ng_lines,account,operator\r"), rows.value(0).constData());
        QVERIFY2(rows.value(1).endsWith(("," + account + ",badge-0417\r").toUtf8()), rows.value(1).constData());
        QVERIFY2(rows.value(2).endsWith(("," + account + ",\r").toUtf8()), rows.value(2).constData());

        QCOMPARE(results(station, {QStringLiteral("show"), QString::fromLatin1(rows.value(1).split(',').first())}, &out), 0);
        QVERIFY2(out.contains(("  Operator badge-0417, account " + account).toUtf8()), out.constData());
        QCOMPARE(results(station, {QStringLiteral("show"), QStringLiteral("latest")}, &out), 0);
        QVERIFY2(out.contains(("  Account " + account).toUtf8()), out.constData());

        QCOMPARE(results(station, {QStringLiteral("yield"), QStringLiteral("--by"), QStringLiteral("operator")}, &out), 0);
        const QString text = QString::fromUtf8(out);
        QVERIFY2(QRegularExpression(QStringLiteral("\\nbadge-0417 +1 +1 +100\\.0%")).match(text).hasMatch(), qPrintable(text));
        QVERIFY2(QRegularExpression(QStringLiteral("\\n%1 +1 +0 +0\\.0%").arg(QRegularExpression::escape(account))).match(text).hasMatch(),
                 qPrintable(text));

        // An id a spreadsheet would run as a formula reaches the CSV as text.
        env.insert(QStringLiteral("MARLUNE_OPERATOR"), QStringLiteral("=1+2"));
        marlune.setProcessEnvironment(env);
        marlune.start(station.path(QStringLiteral("Marlune")), {QStringLiteral("--unattended"), QStringLiteral("-platform"), QStringLiteral("offscreen")});
        QVERIFY(marlune.waitForFinished(60000));
        QCOMPARE(results(station, {QStringLiteral("export"), QStringLiteral("--csv")}, &out), 0);
        QVERIFY2(out.split('\n').value(3).endsWith(("," + account + ",'=1+2\r").toUtf8()), out.constData());
    }

    // A line in India whose day starts at 06:00, looked at from a process in New York: the
    // station file names the line's day, Marlune cuts results.db's days by it, and the runs of
    // four reports (made from a real one, ending around 06:00 there) count in the line's days
    // in yield --by day, a date range and the CSV; named anew, the days move and agree again.
    void theLinesOwnDays()
    {
        Station station;
        QVERIFY(Station::writeFile(station.path(QStringLiteral("marlune-station.ini")),
                                   "[results]\nstation=st-ist\ntime_zone=Asia/Kolkata\nday_start=06:00\n"));
        QCOMPARE(station.runUnattended(QStringLiteral("demo-4322.ini")), 0);
        const QByteArray processZone = qgetenv("TZ");
        qputenv("TZ", "America/New_York");
        const auto restoreZone = qScopeGuard([&] { processZone.isNull() ? qunsetenv("TZ") : qputenv("TZ", processZone); });
        QByteArray out;
        QCOMPARE(results(station, {QStringLiteral("line-day")}, &out), 0);
        QVERIFY2(out.startsWith("The line's days: Asia/Kolkata, days from 06:00\n"), out.constData());

        const QJsonObject real = showJson(station, {QStringLiteral("latest")});
        int n = 0;
        for (const char *ended : {"2025-12-16T00:20:00.000Z", "2025-12-16T00:40:00.000Z", "2025-12-16T23:00:00.000Z", "2025-12-17T01:00:00.000Z"}) {
            QJsonObject report = real;
            report.insert(QStringLiteral("runId"), QStringLiteral("00000000-0000-4000-8000-00000000000%1").arg(++n));
            report.insert(QStringLiteral("endedAt"), QLatin1StringView(ended));
            report.insert(QStringLiteral("startedAt"), QLatin1StringView(ended));
            report.insert(QStringLiteral("stamp"), QStringLiteral("2025-12-16-00-00-0%1").arg(n));
            report.remove(QStringLiteral("receivedAt"));
            report.remove(QStringLiteral("firstTest"));
            QVERIFY(Station::writeFile(station.path(QStringLiteral("report/Marlune-2025-12-16-00-00-0%1.json").arg(n)),
                                       QJsonDocument(report).toJson(QJsonDocument::Compact)));
        }
        QCOMPARE(results(station, {QStringLiteral("import")}, &out), 0);
        QCOMPARE(results(station, {QStringLiteral("yield"), QStringLiteral("--by"), QStringLiteral("day"), QStringLiteral("--since"),
                                   QStringLiteral("2025-12-15"), QStringLiteral("--until"), QStringLiteral("2025-12-17")}, &out), 0);
        const QString days = QString::fromUtf8(out);
        for (const char *row : {"\n2025-12-15 +1 ", "\n2025-12-16 +2 ", "\n2025-12-17 +1 ", "\nall +4 "})
            QVERIFY2(QRegularExpression(QLatin1StringView(row)).match(days).hasMatch(), qPrintable(row + days));
        QCOMPARE(results(station, {QStringLiteral("yield"), QStringLiteral("--since"), QStringLiteral("2025-12-16"), QStringLiteral("--until"),
                                   QStringLiteral("2025-12-16")}, &out), 0);
        QVERIFY2(QRegularExpression(QStringLiteral("\nall +2 ")).match(QString::fromUtf8(out)).hasMatch(), out.constData());
        QCOMPARE(results(station, {QStringLiteral("export"), QStringLiteral("--csv"), QStringLiteral("--until"), QStringLiteral("2025-12-17")}, &out), 0);
        QVERIFY2(out.contains("2025-12-16T00:20:00.000Z,2025-12-15,") && out.contains("2025-12-16T23:00:00.000Z,2025-12-16,"), out.constData());

        QCOMPARE(results(station, {QStringLiteral("line-day"), QStringLiteral("--time-zone"), QStringLiteral("UTC"), QStringLiteral("--day-start"),
                                   QStringLiteral("00:00")}, &out), 0);
        QCOMPARE(results(station, {QStringLiteral("yield"), QStringLiteral("--by"), QStringLiteral("day"), QStringLiteral("--until"),
                                   QStringLiteral("2025-12-17")}, &out), 0);
        QVERIFY2(QRegularExpression(QStringLiteral("\n2025-12-16 +3 ")).match(QString::fromUtf8(out)).hasMatch(), out.constData());
        QCOMPARE(results(station, {QStringLiteral("summarize")}, &out), 0);
        QCOMPARE(results(station, {QStringLiteral("check")}, &out), 0);
        QByteArray err;
        QCOMPARE(results(station, {QStringLiteral("line-day"), QStringLiteral("--time-zone"), QStringLiteral("Mars/Olympus"),
                                   QStringLiteral("--day-start"), QStringLiteral("06:00")}, &out, &err), 2);
        QVERIFY2(err.contains("Mars/Olympus"), err.constData());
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
        // Sent from a terminal, the runs' progress shows there (unless a background sync of
        // Marlune's got there first).
        stopBackgroundSync(station);
        if (!QStandardPaths::findExecutable(QStringLiteral("script")).isEmpty()) {
            const QByteArray shown = onTerminal(station, QStringLiteral("sync"));
            const QRegularExpressionMatch sent = QRegularExpression(QStringLiteral("sent (\\d+) result")).match(QString::fromUtf8(shown));
            QVERIFY2(sent.hasMatch(), shown.constData());
            if (sent.captured(1).toInt() > 0)
                QVERIFY2(shown.contains(QStringLiteral("sync: %1 of ").arg(sent.captured(1)).toUtf8()), shown.constData());
        }
        QVERIFY(syncUntilNoneWait(station, 90000));

        QByteArray localRuns, centralRuns;
        QCOMPARE(results(station, {QStringLiteral("--local"), QStringLiteral("export"), QStringLiteral("--json")}, &localRuns), 0);
        QCOMPARE(results(station, {QStringLiteral("export"), QStringLiteral("--json")}, &centralRuns), 0);
        // Equal but for when each database received them.
        int withoutReceipt = 0;
        const auto received = [&withoutReceipt](const QByteArray &runs) {
            QJsonArray out;
            for (const QJsonValue run : QJsonDocument::fromJson(runs).array()) {
                QJsonObject o = run.toObject();
                withoutReceipt += o.take(QStringLiteral("receivedAt")).toString().isEmpty() ? 1 : 0;
                out.append(o);
            }
            return out;
        };
        const QJsonArray local = received(localRuns);
        QCOMPARE(local.size(), 4);
        QCOMPARE(received(centralRuns), local);
        QCOMPARE(withoutReceipt, 0);
        QCOMPARE(local.first().toObject().value(QStringLiteral("station")).toString(), QStringLiteral("line2-st07"));
    }

    // The station disk that never fills, as the sync timer prunes it (prune --as-configured,
    // after each sync): the runs and record files the central database took go, a run made
    // while it was away stays with its records until it has been sent.
    void pruneAsTheTimerRunsIt()
    {
        PostgresServer postgres;
        QVERIFY2(postgres.start(), qPrintable(postgres.error()));
        Station station;
        const QByteArray stationFile = "[results]\nstation=line2-st07\ndatabase=" + postgres.address().toUtf8() + "\n";
        QVERIFY(Station::writeFile(station.path(QStringLiteral("marlune-station.ini")), stationFile));
        QCOMPARE(station.runUnattended(QStringLiteral("demo-4322.ini")), 0);
        const QString sentStamp = showJson(station, {QStringLiteral("latest")}).value(QStringLiteral("stamp")).toString();
        QVERIFY(syncUntilNoneWait(station, 30000));
        runWhileAway(station, postgres);
        const QString waitingStamp = showJson(station, {QStringLiteral("--local"), QStringLiteral("latest")}).value(QStringLiteral("stamp")).toString();
        QVERIFY(!sentStamp.isEmpty() && !waitingStamp.isEmpty() && sentStamp != waitingStamp);
        const auto logs = [&] { return QDir(station.path(QStringLiteral("log"))).entryList(QDir::Files); };
        QCOMPARE(logs().size(), 2);

        // Without keep_days the timer's prune does nothing.
        QByteArray out, err;
        QCOMPARE(results(station, {QStringLiteral("prune"), QStringLiteral("--as-configured")}, &out, &err), 0);
        QVERIFY2(out.contains("nothing pruned"), out.constData());
        QVERIFY(Station::writeFile(station.path(QStringLiteral("marlune-station.ini")), stationFile + "keep_days=0\nprune_records=yes\n"));
        QVERIFY(station.recordsInThePast());
        // While the central database is away nobody can confirm what it holds: nothing goes.
        QCOMPARE(results(station, {QStringLiteral("prune"), QStringLiteral("--as-configured")}, &out, &err), 2);
        QVERIFY2(err.contains("nothing pruned: the central database cannot confirm"), err.constData());
        QCOMPARE(logs().size(), 2);

        // Back, the waiting run is sent, and then both go; the central database has both.
        QVERIFY2(postgres.start(), qPrintable(postgres.error()));
        QVERIFY(syncUntilNoneWait(station, 90000));
        QVERIFY(station.recordsInThePast());
        QCOMPARE(results(station, {QStringLiteral("prune"), QStringLiteral("--as-configured")}, &out, &err), 0);
        QVERIFY2(out.contains("removed 2 run(s)"), out.constData());
        QVERIFY(logs().isEmpty());
        QByteArray centralRuns;
        QCOMPARE(results(station, {QStringLiteral("export"), QStringLiteral("--json")}, &centralRuns), 0);
        QCOMPARE(QJsonDocument::fromJson(centralRuns).array().size(), 2);
        // A station file that asks for nonsense is refused, not read as "keep everything".
        QVERIFY(Station::writeFile(station.path(QStringLiteral("marlune-station.ini")), stationFile + "keep_days=soon\n"));
        QCOMPARE(results(station, {QStringLiteral("prune"), QStringLiteral("--as-configured")}, &out, &err), 2);
        QVERIFY2(err.contains("keep_days must be"), err.constData());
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


    // kill -9 the moment the verdict reaches the summary file: the run is in results.db already.
    void killedRightAfterTheVerdict()
    {
        Station station;
        QProcess marlune;
        station.start(marlune, QStringLiteral("defective-4322.ini"), QString(),
                      {QStringLiteral("--unattended"), QStringLiteral("-platform"), QStringLiteral("offscreen")});
        QVERIFY(QTest::qWaitFor([&] { return station.read(QStringLiteral("Marlune.txt")).contains("\tNG"); }, 60000));
        ::kill(pid_t(marlune.processId()), SIGKILL);
        marlune.waitForFinished(5000);
        const QJsonObject run = showJson(station, {QStringLiteral("--local"), QStringLiteral("latest")});
        QCOMPARE(run.value(QStringLiteral("verdict")).toString(), QStringLiteral("NG"));
    }

    // A results.db another program keeps locked while the test runs: the verdict still comes,
    // saying that the run is kept aside, and the next start stores it.
    void aRunThatCouldNotBeStoredIsStoredAtTheNextStart()
    {
        Station station;
        QByteArray out;
        QCOMPARE(results(station, {QStringLiteral("import")}, nullptr, &out), 2);
        QVERIFY2(out.contains("no results database in this folder"), out.constData());
        QCOMPARE(station.runUnattended(QStringLiteral("demo-4322.ini")), 0); // makes results.db
        QSqlDatabase blocker = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("blocker"));
        blocker.setDatabaseName(station.path(QStringLiteral("results.db")));
        QVERIFY(blocker.open());
        QVERIFY(QSqlQuery(blocker).exec(QStringLiteral("BEGIN EXCLUSIVE")));
        QByteArray said;
        QCOMPARE(station.runUnattended(QStringLiteral("defective-4322.ini"), &said), 1);
        QVERIFY2(said.contains("results are not stored"), said.constData());
        QVERIFY2(said.contains("Marlune: NG") && said.contains("Marlune: this run is not yet in results.db"), said.constData());
        QCOMPARE(QDir(station.path(QStringLiteral("report/unstored"))).entryList(QDir::Files).size(), 1);
        QVERIFY(QSqlQuery(blocker).exec(QStringLiteral("ROLLBACK")));
        blocker.close();
        blocker = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("blocker"));

        QCOMPARE(station.runUnattended(QStringLiteral("demo-4322.ini"), &said), 0);
        QCOMPARE(results(station, {QStringLiteral("--local"), QStringLiteral("yield")}, &out), 0);
        QVERIFY2(out.contains("all                        3       2   66.7%"), out.constData()); // the yield beside the first-pass yield
        QCOMPARE(QDir(station.path(QStringLiteral("report/unstored"))).entryList(QDir::Files).size(), 0);
        QByteArray logs;
        for (const QString &log : QDir(station.path(QStringLiteral("log"))).entryList(QDir::Files))
            logs += station.read(QStringLiteral("log/") + log);
        QVERIFY2(logs.contains("1 run(s) stored from their reports"), logs.right(600).constData());
        QCOMPARE(results(station, {QStringLiteral("import")}, &out), 0);
        QVERIFY2(out.startsWith("stored 0 run(s) from their reports; 3 were stored already"), out.constData());
    }

    // A reader that goes away after the first line does not cost the run.
    void aClosedStandardOutput()
    {
        Station station;
        QProcess shell;
        shell.setWorkingDirectory(station.folder());
        shell.setProcessEnvironment(station.environment(QStringLiteral("demo-4322.ini"), QString()));
        shell.start(QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral("./Marlune --unattended | head -c 1")});
        QVERIFY(shell.waitForFinished(60000));
        QVERIFY(QTest::qWaitFor([&] { return station.read(QStringLiteral("Marlune.txt")).contains("PASS"); }, 10000));
        QCOMPARE(showJson(station, {QStringLiteral("--local"), QStringLiteral("latest")}).value(QStringLiteral("verdict")).toString(),
                 QStringLiteral("PASS"));
    }

    // Unattended, a second Marlune in a busy folder says so and gives no verdict's exit code;
    // without a display it tests offscreen by itself.
    void unattendedWithoutItsConditions()
    {
        Station station;
        QProcess first;
        station.start(first, QStringLiteral("demo-4322.ini"), QString(), {QStringLiteral("--unattended")});
        first.kill();
        first.waitForFinished(5000);
        QProcessEnvironment bare = station.environment(QStringLiteral("demo-4322.ini"), QString());
        bare.remove(QStringLiteral("QT_QPA_PLATFORM"));
        bare.remove(QStringLiteral("WAYLAND_DISPLAY"));
        first.setProcessEnvironment(bare);
        first.start(station.path(QStringLiteral("Marlune")), {QStringLiteral("--unattended")});
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(station.path(QStringLiteral("log"))); }, 20000));
        QByteArray said;
        QCOMPARE(station.runUnattended(QStringLiteral("demo-4322.ini"), &said), 2);
        QVERIFY2(said.contains("another Marlune"), said.constData());
        QVERIFY(first.waitForFinished(60000));
        QCOMPARE(first.exitCode(), 0); // no -platform, no display: offscreen
        QVERIFY2(first.readAll().contains("Marlune: PASS"), "the first test's verdict");
    }

    // The central database freezes (SIGSTOP) while a sync sends: the sync gives up within its
    // deadline, says how many wait and why, and status shows it; thawed, the next sync sends.
    void aCentralDatabaseThatGoesSilent()
    {
        PostgresServer postgres;
        QVERIFY2(postgres.start(), qPrintable(postgres.error()));
        Station station;
        runWhileAway(station, postgres, true);
        const QList<pid_t> server = processTree(pid_t(postgres.processId()));
        for (pid_t pid : server)
            ::kill(pid, SIGSTOP);
        QElapsedTimer clock;
        clock.start();
        QByteArray out, err;
        const int code = results(station, {QStringLiteral("sync")}, &out, &err);
        const qint64 took = clock.elapsed();
        for (pid_t pid : server)
            ::kill(pid, SIGCONT);
        QCOMPARE(code, 2);
        // Frozen while connecting (libpq's connect timeout) or while sending (the sync's deadline).
        QVERIFY2(err.contains("1 result(s) wait in") && (err.contains("did not answer within") || err.contains("timeout")),
                 err.constData());
        QVERIFY2(took < 60000, qPrintable(QString::number(took)));
        QCOMPARE(results(station, {QStringLiteral("status")}, &out), 0);
        QVERIFY2(out.contains("Waiting        1") && (out.contains("did not answer") || out.contains("timeout")), out.constData());

        QCOMPARE(results(station, {QStringLiteral("sync")}, &out, &err), 0);
        QVERIFY2(out.contains("sent 1 result(s)") && out.contains("; 0 waiting"), out.constData());
        QCOMPARE(results(station, {QStringLiteral("status")}, &out), 0);
        QVERIFY2(out.contains("Waiting        0") && out.contains("Last error     -"), out.constData());
    }

    // A sync whose login the central database refuses (here an unknown role; in the field, one
    // without the password) ends at once instead of holding the station's lock for its whole
    // retry time, so the timer's sync with the right login is never turned away.
    void aRefusedLoginIsNotRetried()
    {
        PostgresServer postgres;
        QVERIFY2(postgres.start(), qPrintable(postgres.error()));
        Station station;
        runWhileAway(station, postgres, true);
        QElapsedTimer clock;
        clock.start();
        QByteArray out, err;
        QCOMPARE(results(station, {QStringLiteral("sync"), QStringLiteral("--retry-for"), QStringLiteral("300")}, &out, &err,
                         postgres.address(QStringLiteral("intruder"))), 2);
        QVERIFY2(clock.elapsed() < 30000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY2(err.contains("refused this station's login (not tried again)"), err.constData());
        QVERIFY(syncUntilNoneWait(station, 30000)); // the right login sends at once
    }

    // A run id the central database holds for another test: the run keeps waiting, the sync
    // says why and exits 2; a read-only account reads the line's results and cannot write them.
    void collisionsAndAReadOnlyAccount()
    {
        PostgresServer postgres;
        QVERIFY2(postgres.start(), qPrintable(postgres.error()));
        Station station;
        runWhileAway(station, postgres, true);
        const QString runId = showJson(station, {QStringLiteral("--local"), QStringLiteral("latest")}).value(QStringLiteral("runId")).toString();
        QVERIFY(!runId.isEmpty());
        {
            // Another station's test, stored centrally under the same id.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("other"));
            db.setHostName(QStringLiteral("127.0.0.1"));
            db.setPort(postgres.port());
            db.setUserName(QStringLiteral("marlune"));
            db.setDatabaseName(QStringLiteral("results"));
            QVERIFY(db.open());
        }
        QByteArray out, err;
        QCOMPARE(results(station, {QStringLiteral("sync")}, &out, &err), 0); // makes the central schema, sends the run
        {
            QSqlDatabase db = QSqlDatabase::database(QStringLiteral("other"));
            QSqlQuery q(db);
            QVERIFY2(q.exec(QStringLiteral("UPDATE runs SET station = 'line2-st99', stamp = '2026-01-01-00-00-00' WHERE run_id = '%1'").arg(runId)),
                     qPrintable(q.lastError().text()));
            // (and counted in the yield under that station, as storing it would have).
            QVERIFY2(q.exec(QStringLiteral("UPDATE yield_days SET station = 'line2-st99'")), qPrintable(q.lastError().text()));
            // The station's copy waits again, as if its sync had been cut off before it heard back.
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("other"));
        {
            QSqlDatabase local = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("local"));
            local.setDatabaseName(station.path(QStringLiteral("results.db")));
            QVERIFY(local.open());
            QVERIFY(QSqlQuery(local).exec(QStringLiteral("INSERT INTO outbox (run_id) VALUES ('%1')").arg(runId)));
            local.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("local"));
        QCOMPARE(results(station, {QStringLiteral("sync")}, &out, &err), 2);
        QVERIFY2(err.contains("1 result(s) wait in") && err.contains("stored already as another test"), err.constData());
        QVERIFY2(out.contains("sent 0 result(s)"), out.constData());

        // The documented read-only role.
        QProcess psql;
        psql.start(PostgresServer::binary(QStringLiteral("psql")),
                   {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(postgres.port()),
                    QStringLiteral("-U"), QStringLiteral("marlune"), QStringLiteral("-d"), QStringLiteral("results"),
                    QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-c"),
                    QStringLiteral("CREATE ROLE supervisor LOGIN; GRANT CONNECT ON DATABASE results TO supervisor;"
                                   " GRANT USAGE ON SCHEMA public TO supervisor;"
                                   " GRANT SELECT ON ALL TABLES IN SCHEMA public TO supervisor;")});
        QVERIFY(psql.waitForFinished(30000));
        QVERIFY2(psql.exitCode() == 0, psql.readAllStandardError().constData());
        const QString reader = postgres.address(QStringLiteral("supervisor"));
        QCOMPARE(results(station, {QStringLiteral("yield"), QStringLiteral("--by"), QStringLiteral("station")}, &out, &err, reader), 0);
        QVERIFY2(out.contains("line2-st99"), out.constData());
        QCOMPARE(results(station, {QStringLiteral("show"), QStringLiteral("latest")}, &out, &err, reader), 0);
        QCOMPARE(results(station, {QStringLiteral("sync")}, &out, &err, reader), 2);
        QVERIFY2(err.contains("permission denied"), err.constData());

        // Every Grafana panel query the documentation gives, as the read-only role, over the
        // last day: each answers, and the yield panel finds the station's runs.
        QFile doc(QStringLiteral(SOURCE_DIR "/docs/results-database.md"));
        QVERIFY(doc.open(QIODevice::ReadOnly));
        static const QRegularExpression block(QStringLiteral("```sql grafana\n(.*?)```"),
                                              QRegularExpression::DotMatchesEverythingOption);
        int queries = 0;
        for (auto m = block.globalMatch(QString::fromUtf8(doc.readAll())); m.hasNext(); ++queries) {
            QString query = m.next().captured(1);
            query.replace(QStringLiteral("$__timeFilter(time)"), QStringLiteral("time BETWEEN now() - interval '1 day' AND now() + interval '1 hour'"));
            QProcess panel;
            panel.start(PostgresServer::binary(QStringLiteral("psql")),
                        {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(postgres.port()),
                         QStringLiteral("-U"), QStringLiteral("supervisor"), QStringLiteral("-d"), QStringLiteral("results"),
                         QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-At"), QStringLiteral("-c"), query});
            QVERIFY(panel.waitForFinished(30000));
            const QByteArray said = panel.readAllStandardOutput();
            QVERIFY2(panel.exitCode() == 0, qPrintable(query + QString::fromUtf8(panel.readAllStandardError())));
            if (queries == 0) // the station's runs of today are in the yield panel
                QVERIFY2(said.contains("|"), said.constData());
        }
        QCOMPARE(queries, 3);
    }

    // A database that fails under a query: every command says so and exits 2, no empty answer.
    void aFailingDatabaseIsNoEmptyAnswer()
    {
        Station station;
        QCOMPARE(station.runUnattended(QStringLiteral("demo-4322.ini")), 0);
        QCOMPARE(changeStationDatabase(station, {QStringLiteral("DROP TABLE steps")}), QString());
        const QString file = station.path(QStringLiteral("export.json"));
        QByteArray out, err;
        QCOMPARE(results(station, {QStringLiteral("export"), QStringLiteral("--json"), QStringLiteral("--out"), file}, &out, &err), 2);
        QVERIFY2(err.contains("steps"), err.constData());
        QVERIFY(!QFile::exists(file));
        QCOMPARE(results(station, {QStringLiteral("export"), QStringLiteral("--csv")}, &out, &err), 2);
        QCOMPARE(results(station, {QStringLiteral("show"), QStringLiteral("latest")}, &out, &err), 2);
    }

    // Each command's --help is that command's usage; --help alone is the whole of it; a usage
    // error names its reason and then the command's usage.
    void helpForEachCommand_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said");      // standard output, or standard error on a usage error
        QTest::addColumn<QStringList>("holds");
        QTest::addColumn<QStringList>("lacks");
        QTest::newRow("yield --help") << QStringList{"yield", "--help"} << 0 << "out"
                                      << QStringList{"Usage: marlune-results [--local] yield [--by", "A time T is a date"}
                                      << QStringList{"capability", "COMMAND"};
        QTest::newRow("drift -h: its three forms") << QStringList{"--local", "drift", "-h"} << 0 << "out"
                                                   << QStringList{"] drift [--station", "   or: marlune-results [--local] drift ack", "drift rebaseline"}
                                                   << QStringList{"yield"};
        QTest::newRow("status --help: no times") << QStringList{"status", "--help"} << 0 << "out"
                                                 << QStringList{"] status\n"} << QStringList{"Times T"};
        QTest::newRow("--help alone") << QStringList{"--help"} << 0 << "out" << QStringList{"COMMAND", "capability", "qualify"} << QStringList{};
        QTest::newRow("usage error") << QStringList{"failures", "--top"} << 2 << "err"
                                     << QStringList{"--top needs a value", "Usage: marlune-results [--local] failures [--top N]"}
                                     << QStringList{"capability"};
    }
    void helpForEachCommand()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        QFETCH(QStringList, holds);
        QFETCH(QStringList, lacks);
        Station station;
        QByteArray out, err;
        QCOMPARE(results(station, arguments, &out, &err), exitCode);
        const QString text = QString::fromUtf8(said == QStringLiteral("out") ? out : err);
        for (const QString &h : holds)
            QVERIFY2(text.contains(h), qPrintable(text));
        for (const QString &l : lacks)
            QVERIFY2(!text.contains(l), qPrintable(text));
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
        // Options are validated before any database is opened: the bad option is named, not the missing file.
        QTest::newRow("bad --by") << QStringList{"--local", "yield", "--by", "colour"} << "" << "--by colour: day, station, model, pvn, limits or operator";
        QTest::newRow("option without its value") << QStringList{"failures", "--top"} << "" << "--top needs a value";
        QTest::newRow("unknown option") << QStringList{"export", "--csv", "--fast"} << "" << "unknown option --fast";
        QTest::newRow("a range that ends before it begins") << QStringList{"--local", "yield", "--since", "2026-12-17", "--until", "2026-12-16"}
                                                           << "" << "--since 2026-12-17 is not before --until 2026-12-16";
        QTest::newRow("sync without a central database") << QStringList{"sync"} << "" << "no central database";
        // A command that writes never makes an empty results.db where there is none.
        QTest::newRow("prune without results.db") << QStringList{"prune", "--keep-days", "1"} << "postgresql://marlune@127.0.0.1:1/results"
                                                  << "no results database in this folder";
        QTest::newRow("golden without results.db") << QStringList{"--local", "golden", "add", "F1"} << "" << "no results database in this folder";
        QTest::newRow("import without results.db") << QStringList{"import"} << "" << "no results database in this folder";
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
        QVERIFY(!QFile::exists(station.path(QStringLiteral("results.db"))));
    }
};

QTEST_GUILESS_MAIN(TestResultsEndToEnd)
#include "tst_results_e2e.moc"
