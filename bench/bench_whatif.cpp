// What-if over many stored runs, on SQLite and on PostgreSQL: how long other limits take to be
// tried on them. A few hundred different runs are stored through the real store, then copied
// (with their steps) to the number asked for, so every run has what the real store keeps.
//   bench_whatif [RUNS]        (default 100000)
#include "../tests/common/wholetest.h"
#include "../tests/results/postgresserver.h"
#include "whatif/whatif.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int kDistinct = 500;

// Run i: a 200 x 100 frame of a model whose limits come from its settings; in every fifth run
// one T1 X channel lower from run to run, so that a higher minimum fails some of them, and one
// noisy channel in every seventh run.
RunRecord distinctRun(int i)
{
    TestResult result = wholeTest(planOneSetup(200, 100, 8), [i](int kind, int frame, QByteArray &bytes) {
        for (int c = 0; c < bytes.size(); ++c)
            bytes[c] = char((kind >= 12 ? 100 : 172) + (c * 7 + frame) % 5);
        if (kind == 2 && i % 5 == 0)
            bytes[40] = char(100 + i % 80);
        if (kind == 0 && i % 7 == 0 && frame % 2)
            bytes[9] = char(150);
    });
    result.identity = {0x1FF7, 0x0F0B, 0x3320, QStringLiteral("IRF-65"), QStringLiteral("SID-%1").arg(i),
                       QStringLiteral("F"), QStringLiteral("IR Touch Device")};
    result.stamp = QStringLiteral("2026-12-16-10-00-00");
    result.programVersion = QStringLiteral("1.0.7.9");
    const QDateTime end = QDateTime(QDate(2026, 12, 1), QTime(8, 0), Qt::UTC).addSecs(i);
    return RunRecord::create(QStringLiteral("st%1").arg(i % 8), end.addSecs(-20), end, 2, result);
}

const char kRunColumns[] = "station, started_at, ended_at, day, program_version, stamp, vid, pid, pvn, model, sid, fid,"
                           " device_name, settings_kind, plan, plan_sets, frame, limits, verdict, ending, ng_lines,"
                           " first_test, received_at, tested_at, limits_version, extremes";
const char kStepColumns[] = "step, channel_set, title, frames, result, first_channel, levels, noise, checks, baselines, windows";

// Copies the stored runs (and their steps) until there are `runs`.
bool copyTo(ResultStore &store, int runs, bool postgres)
{
    const int copies = (runs + kDistinct - 1) / kDistinct - 1;
    const QString series = postgres ? QStringLiteral("SELECT generate_series(1, %1) AS k").arg(copies)
                                    : QStringLiteral("WITH RECURSIVE s(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM s WHERE k < %1) "
                                                     "SELECT k FROM s").arg(copies);
    const QString id = QStringLiteral("run_id || '-' || CAST(k AS TEXT)");
    QSqlQuery q(QSqlDatabase::database(store.connectionName()));
    for (const QString &statement :
         {QStringLiteral("INSERT INTO runs (run_id, %1) SELECT %2, %1 FROM runs, (%3) AS g").arg(QLatin1StringView(kRunColumns), id, series),
          QStringLiteral("INSERT INTO steps (run_id, %1) SELECT %2, %1 FROM steps, (%3) AS g").arg(QLatin1StringView(kStepColumns), id, series)}) {
        if (!q.exec(statement)) {
            std::fprintf(stderr, "bench_whatif: %s\n", qPrintable(q.lastError().text()));
            return false;
        }
    }
    return q.exec(QStringLiteral("ANALYZE"));
}

bool measure(ResultStore &store, const char *name, int runs, bool postgres)
{
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < kDistinct; ++i) {
        if (!store.store(distinctRun(i))) {
            std::fprintf(stderr, "bench_whatif: %s\n", qPrintable(store.error()));
            return false;
        }
    }
    if (!copyTo(store, runs, postgres))
        return false;
    const std::optional<int> count = store.runCount();
    std::printf("%s: %d runs stored (%d through the store, the rest copied) in %.1f s\n", name, count.value_or(-1), kDistinct,
                double(clock.elapsed()) / 1000);

    TestSettings settings = defaultSettings(StandardKind);
    settings.MinADCValue = 600; // fails the lower T1 X channels
    settings.MaxUNTValue = 120; // passes the noisy ones
    for (int pass = 0; pass < 2; ++pass) {
        WhatIf whatIf(store, settings);
        clock.restart();
        const std::optional<WhatIf::Answer> answer = whatIf.run({});
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        if (!answer) {
            std::fprintf(stderr, "bench_whatif: %s\n", qPrintable(whatIf.error()));
            return false;
        }
        std::printf("%s: what-if over %d runs in %.2f s (%s; goal: 10 s or less): %d PASS -> NG, %d NG -> PASS, channels "
                    "from %d failing runs, %d cannot say\n",
                    name, answer->runs, seconds, pass == 0 ? "first" : "again", answer->passToNg, answer->ngToPass,
                    answer->channelRuns, answer->cannotSay);
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(kDistinct, QByteArray(argv[1]).toInt()) : 100000;
    QTemporaryDir dir;
    {
        ResultStore local;
        if (!local.openLocal(dir.filePath(QStringLiteral("results.db"))) || !measure(local, "SQLite", runs, false))
            return 1;
    }
    PostgresServer postgres;
    if (!postgres.start()) {
        std::fprintf(stderr, "bench_whatif: %s\n", qPrintable(postgres.error()));
        return 1;
    }
    QString error;
    ResultStore central;
    if (!central.openCentral(*CentralAddress::parse(postgres.address())) || !measure(central, "PostgreSQL", runs, true))
        return 1;
    return 0;
}
