#pragma once
// Runs for the benchmarks of the results database and the dashboard: a whole plan-1 result of
// 300 channels per axis, and a hundred thousand runs written straight by SQL.

#include "../tests/common/wholetest.h"
#include "results/resultstore.h"
#include "results/daycounts.h"

#include <QSqlError>
#include <QSqlQuery>

#include <cstdio>

// A whole plan-1 test of a frame with 300 channels on each axis; two channels fail.
inline TestResult planOneResult()
{
    TestResult result = wholeTest(planOneSetup(300, 300, 10), [](int kind, int number, QByteArray &frame) {
        for (int i = 0; i < frame.size(); ++i)
            frame[i] = char((kind >= 12 ? 100 : 170) + (i * 7 + number) % 5);
        if (kind == 2)
            frame[17] = 0;
    });
    result.identity = {0x1FF7, 0x0F0B, 0x4322, QStringLiteral("IRF-65"), QStringLiteral("12345678 - 00009ABC"),
                       QStringLiteral("QUARTEN - 00001234000AB"), QStringLiteral("IR Touch Device D65")};
    result.stamp = QStringLiteral("2026-12-16-10-00-00");
    result.programVersion = QStringLiteral("1.0.7.9");
    return result;
}

inline RunRecord runOf(const TestResult &result, const QString &station)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return RunRecord::create(station, now.addSecs(-20), now, 2, result);
}

// `runs` runs over 60 days, 8 stations, 4 models and 20,000 frames (so some tested twice), a
// tenth of them NG with two or three failing channels, written straight by SQL.
inline bool fill(int runs, bool postgres)
{
    const QString series = postgres ? QStringLiteral("SELECT generate_series(0, %1 - 1) AS n").arg(runs)
                                    : QStringLiteral("WITH RECURSIVE s(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM s WHERE n + 1 < %1) "
                                                     "SELECT n FROM s").arg(runs);
    const QString day = postgres ? QStringLiteral("to_char(DATE '2026-10-01' + (n % 60), 'YYYY-MM-DD')")
                                 : QStringLiteral("date('2026-10-01', '+' || (n % 60) || ' days')");
    const QString text = QStringLiteral("CAST(n AS TEXT)");
    const QStringList statements{
        QStringLiteral("INSERT INTO runs (run_id, station, started_at, ended_at, day, program_version, stamp, vid, pid, pvn,"
                       " model, sid, fid, device_name, settings_kind, plan, plan_sets, frame, limits, verdict, ending, ng_lines,"
                       " first_test)"
                       " SELECT 'gen-' || %1, 'st' || (n % 8), %2 || 'T08:00:00.000Z', %2 || 'T08:00:20.000Z', %2, '1.0.7.9',"
                       " 'x', 8183, 3851, 17186, 'model-' || (n % 4), 'SID-' || (n % 20000), 'F', 'D', 2, 1, '[]', '{}', '{}',"
                       " CASE WHEN n % 10 = 0 THEN 'NG' ELSE 'PASS' END, 'finished', '[]', CASE WHEN n < 20000 THEN 1 ELSE 0 END"
                       " FROM (%3) AS g")
            .arg(text, day, series),
        QStringLiteral("INSERT INTO failures (run_id, step, channel, ended_at, channel_set, board_label, level, noise, minimum,"
                       " maximum, noise_maximum, baseline) SELECT 'gen-' || %1, 2, n % 300, %2 || 'T08:00:20.000Z', 'T1_X_ADC',"
                       " '(1-0' || (10 + n % 50) || ' : 1-0' || (10 + n % 50) || ')', 0, 0, 400, 900, 40, NULL FROM (%3) AS g"
                       " WHERE n % 10 = 0").arg(text, day, series),
        QStringLiteral("INSERT INTO failures (run_id, step, channel, ended_at, channel_set, board_label, level, noise, minimum,"
                       " maximum, noise_maximum, baseline) SELECT 'gen-' || %1, 1, 40, %2 || 'T08:00:20.000Z', 'T0_Y_ADC',"
                       " '(1-041 : 2-010)', 1020, 0, 400, 900, 40, NULL FROM (%3) AS g WHERE n % 20 = 0").arg(text, day, series),
    };
    const QString name = QSqlDatabase::connectionNames().last();
    if (postgres) // a million runs take longer than a question may
        QSqlQuery(QSqlDatabase::database(name)).exec(QStringLiteral("SET statement_timeout = 0"));
    for (const QString &statement : statements) {
        QSqlQuery q(QSqlDatabase::database(name));
        if (!q.exec(statement)) {
            std::fprintf(stderr, "fill: %s\n", qPrintable(q.lastError().text()));
            return false;
        }
    }
    // The day counts the yield and the failures read, as storing the runs one by one would have
    // kept them.
    if (const auto counted = daycounts::add(QSqlDatabase::database(name), QStringLiteral("1 = 1"), {}, 1); !counted) {
        std::fprintf(stderr, "fill: %s\n", qPrintable(counted.error()));
        return false;
    }
    if (postgres)
        QSqlQuery(QSqlDatabase::database(name)).exec(QStringLiteral("ANALYZE"));
    return true;
}

