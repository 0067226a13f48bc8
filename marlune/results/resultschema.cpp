#include "resultschema.h"

// The schema, in statements both SQLite and PostgreSQL take; only the byte type differs.
// Version 2 added when the central database received a run, the time a run counts as tested
// (the station's end corrected by its clock's measured offset), and the state of the sync.
// Version 3 added the limits version of each run and the extremes its verdict rests on, so
// that other limits can be tried on stored runs without reading their steps, when a station
// sent a run on (what may be pruned), and the golden frames that qualify stations. Version 4
// added the summaries that answer a factory-year of runs without reading their steps: the
// yield's counts per day, each run's level per step, the channels' level sums per model and
// day, the control charts' state per station and step, and the runs not yet folded into them.
// Version 5 added the runs a station pruned, so that their reports are never stored again.
// Version 6 added the count of tests as they were stored, which neither a prune nor a change
// of the golden frames lowers (what a monitoring counter needs). Version 7 keeps each population
// apart: the channel sums per model, day and step (a reverse step is not its ADC step), the
// control charts per station, model, step and figure (level, noise) as episodes of alarms, and
// adds what engineers write about them (acknowledgements, new baselines); the summaries are
// folded again from the runs the database holds. Version 8 keeps each chart's history per day
// (drift_days), so that a chart of years is drawn without reading every run, and the failing
// channels' counts per day and station (failure_days) and an index of the runs in the order they ended; the
// summaries are folded again to fill the first, the second is counted from the failures held.
// Version 9 keeps who tested each run and the line's own day. Version 10 keeps the closed alarm
// episodes of the charts beside their states (drift_episodes). Version 11 keeps the channel sums
// a row per model, day and step, so that a fold writes a row a step rather than one a channel.
namespace {

QString capabilityDaysTable(const QString &name = QStringLiteral("capability_days"))
{
    // Per model, day and step, every channel and the window it was held to (capabilitydays.h):
    // how many runs, and the sums of (level - minimum) and of its square, kept as integers so
    // that any range of days adds up exactly. A row a step: a fold writes a few dozen rows, not
    // thousands.
    return QStringLiteral("CREATE TABLE %1 (model TEXT NOT NULL, day TEXT NOT NULL, step TEXT NOT NULL, channels TEXT NOT NULL,"
                          " PRIMARY KEY (model, day, step))").arg(name);
}

// Version 10 kept a row a channel; each step's rows become one, the text the fold writes
// ("set channel minimum maximum runs sum squares label" a line, the label escaped).
QStringList capabilityDaysByStep(bool postgres)
{
    const QString lineBreak = postgres ? QStringLiteral("chr(10)") : QStringLiteral("char(10)");
    const QString entry = QStringLiteral("channel_set || ' ' || channel || ' ' || minimum || ' ' || maximum || ' ' || runs || ' ' ||"
                                         " level_sum || ' ' || square_sum || ' ' || replace(replace(board_label, '\\', '\\\\'), %1, '\\n')")
                              .arg(lineBreak);
    const QString joined = postgres ? QStringLiteral("string_agg(%1, chr(10))").arg(entry) : QStringLiteral("group_concat(%1, char(10))").arg(entry);
    QStringList statements{
        capabilityDaysTable(QStringLiteral("capability_days_by_step")),
        QStringLiteral("INSERT INTO capability_days_by_step (model, day, step, channels) SELECT model, day, step, %1"
                       " FROM capability_days GROUP BY model, day, step").arg(joined),
        QStringLiteral("DROP TABLE capability_days"),
        QStringLiteral("ALTER TABLE capability_days_by_step RENAME TO capability_days"),
    };
    if (postgres)
        statements << QStringLiteral("ALTER INDEX capability_days_by_step_pkey RENAME TO capability_days_pkey");
    return statements;
}

QString driftChartsTable()
{
    return QStringLiteral("CREATE TABLE drift_charts (station TEXT NOT NULL, model TEXT NOT NULL, step TEXT NOT NULL,"
                          " figure TEXT NOT NULL, state TEXT NOT NULL, PRIMARY KEY (station, model, step, figure))");
}

QString driftDaysTable()
{
    return QStringLiteral("CREATE TABLE drift_days (station TEXT NOT NULL, model TEXT NOT NULL, step TEXT NOT NULL,"
                          " figure TEXT NOT NULL, day TEXT NOT NULL, runs BIGINT NOT NULL, low DOUBLE PRECISION NOT NULL,"
                          " high DOUBLE PRECISION NOT NULL, first_at TEXT NOT NULL, last_at TEXT NOT NULL,"
                          " PRIMARY KEY (station, model, step, figure, day))");
}

// The closed alarm episodes of the kept charts: moved out of a chart's state when they close,
// so that the state a fold reads and writes stays small however long the chart's history.
QString driftEpisodesTable()
{
    return QStringLiteral("CREATE TABLE drift_episodes (station TEXT NOT NULL, model TEXT NOT NULL, step TEXT NOT NULL,"
                          " figure TEXT NOT NULL, rule INTEGER NOT NULL, run_index BIGINT NOT NULL, opened_run TEXT NOT NULL,"
                          " opened_at TEXT NOT NULL, opened_value DOUBLE PRECISION NOT NULL, began_run TEXT NOT NULL,"
                          " began_at TEXT NOT NULL, began_value DOUBLE PRECISION NOT NULL, breaks INTEGER NOT NULL,"
                          " closed_run TEXT NOT NULL, closed_at TEXT NOT NULL, closed_value DOUBLE PRECISION NOT NULL,"
                          " closed_by TEXT NOT NULL, PRIMARY KEY (station, model, step, figure, rule, run_index))");
}

// The alarm list asks for a rule's episodes (the shift's unless more are asked for) across
// every station: the individuals rules' thousands are passed over.
QString driftEpisodesByRuleIndex()
{
    return QStringLiteral("CREATE INDEX drift_episodes_by_rule ON drift_episodes (rule, station)");
}

QString failureDaysTable()
{
    return QStringLiteral("CREATE TABLE failure_days (day TEXT NOT NULL, station TEXT NOT NULL, channel_set TEXT NOT NULL,"
                          " board_label TEXT NOT NULL, failures BIGINT NOT NULL, runs BIGINT NOT NULL,"
                          " PRIMARY KEY (day, station, channel_set, board_label))");
}

// The latest runs, a page at a time, in the order they ended (ties by run id): read down the
// index, never sorted.
QString runsByEndIndex()
{
    return QStringLiteral("CREATE INDEX runs_by_end ON runs (ended_at, run_id)");
}

QStringList driftNotesTables()
{
    return {
        QStringLiteral("CREATE TABLE drift_acks (run_id TEXT NOT NULL, step TEXT NOT NULL, figure TEXT NOT NULL, rule TEXT NOT NULL,"
                       " acked_by TEXT NOT NULL, acked_at TEXT NOT NULL, note TEXT NOT NULL, PRIMARY KEY (run_id, step, figure, rule))"),
        QStringLiteral("CREATE TABLE drift_baselines (run_id TEXT NOT NULL, step TEXT NOT NULL, set_by TEXT NOT NULL,"
                       " set_at TEXT NOT NULL, note TEXT NOT NULL, PRIMARY KEY (run_id, step))"),
    };
}

QString testsCountedTable()
{
    return QStringLiteral("CREATE TABLE tests_counted (station TEXT NOT NULL, model TEXT NOT NULL, verdict TEXT NOT NULL,"
                          " tests BIGINT NOT NULL, PRIMARY KEY (station, model, verdict))");
}

// The line's day (lineday.h): one row, UTC from 00:00 until the line names its own.
QStringList lineDayTable()
{
    return {
        QStringLiteral("CREATE TABLE line_day (id INTEGER PRIMARY KEY CHECK (id = 1), time_zone TEXT NOT NULL, day_start TEXT NOT NULL)"),
        QStringLiteral("INSERT INTO line_day (id, time_zone, day_start) VALUES (1, 'UTC', '00:00')"),
    };
}

QString prunedTable()
{
    return QStringLiteral("CREATE TABLE pruned_runs (run_id TEXT PRIMARY KEY, model TEXT NOT NULL, day TEXT NOT NULL,"
                          " pruned_at TEXT NOT NULL)");
}


QStringList summaryTables()
{
    return {
        QStringLiteral("CREATE TABLE summary_pending (run_id TEXT PRIMARY KEY)"),
        capabilityDaysTable(),
        QStringLiteral("CREATE TABLE yield_days (day TEXT NOT NULL, station TEXT NOT NULL, model TEXT NOT NULL, pvn INTEGER NOT NULL,"
                       " limits_version TEXT NOT NULL, tests BIGINT NOT NULL, passes BIGINT NOT NULL, frames BIGINT NOT NULL,"
                       " first_passes BIGINT NOT NULL, PRIMARY KEY (day, station, model, pvn, limits_version))"),
        driftChartsTable(),
        QStringLiteral("CREATE INDEX runs_by_station ON runs (station, ended_at)"),
    };
}

// The frames kept to qualify stations: their runs never count in production figures.
QString goldenTable()
{
    return QStringLiteral("CREATE TABLE IF NOT EXISTS golden (sid TEXT PRIMARY KEY, added_at TEXT NOT NULL)");
}

// Views for Grafana on the central database: a proper time column, and the figures a panel
// shows most. Plain views over the tables, so the read-only role reads them as it reads those.
QStringList grafanaViews()
{
    return {
        QStringLiteral("CREATE OR REPLACE VIEW grafana_runs AS SELECT CAST(ended_at AS timestamptz) AS \"time\", run_id, station,"
                       " model, pvn, verdict, ending, first_test, limits_version,"
                       " (sid IN (SELECT sid FROM golden)) AS golden FROM runs"),
        // From the day counts the store keeps: golden frames' runs are not in them. Each line day
        // at its start, in the line's time zone.
        QStringLiteral("CREATE OR REPLACE VIEW grafana_daily_yield AS SELECT"
                       " (CAST(y.day AS date) + CAST(l.day_start AS time)) AT TIME ZONE l.time_zone AS \"time\", y.station, y.model,"
                       " CAST(SUM(y.tests) AS BIGINT) AS tests, CAST(SUM(y.passes) AS BIGINT) AS passes,"
                       " CAST(SUM(y.frames) AS BIGINT) AS frames, CAST(SUM(y.first_passes) AS BIGINT) AS first_passes"
                       " FROM yield_days y CROSS JOIN line_day l GROUP BY y.day, y.station, y.model, l.day_start, l.time_zone"),
        QStringLiteral("CREATE OR REPLACE VIEW grafana_failures AS SELECT CAST(f.ended_at AS timestamptz) AS \"time\", r.station, r.model,"
                       " f.channel_set, f.board_label, f.run_id FROM failures f JOIN runs r ON r.run_id = f.run_id"
                       " WHERE r.sid NOT IN (SELECT sid FROM golden)"),
    };
}

} // namespace

QStringList resultSchema(bool postgres)
{
    const QString bytes = postgres ? QStringLiteral("BYTEA") : QStringLiteral("BLOB");
    return QStringList{
        QStringLiteral("CREATE TABLE runs ("
                       " run_id TEXT PRIMARY KEY, station TEXT NOT NULL,"
                       " started_at TEXT NOT NULL, ended_at TEXT NOT NULL, day TEXT NOT NULL,"
                       " program_version TEXT NOT NULL, stamp TEXT NOT NULL,"
                       " vid INTEGER NOT NULL, pid INTEGER NOT NULL, pvn INTEGER NOT NULL,"
                       " model TEXT NOT NULL, sid TEXT NOT NULL, fid TEXT NOT NULL, device_name TEXT NOT NULL,"
                       " settings_kind INTEGER NOT NULL, plan INTEGER NOT NULL, plan_sets TEXT NOT NULL,"
                       " frame TEXT NOT NULL, limits TEXT NOT NULL,"
                       " verdict TEXT, ending TEXT NOT NULL, ng_lines TEXT NOT NULL,"
                       " first_test INTEGER NOT NULL, received_at TEXT, tested_at TEXT, limits_version TEXT, extremes TEXT, sent_at TEXT,"
                       " level_summary TEXT, account TEXT, operator_id TEXT)"),
        QStringLiteral("CREATE TABLE steps ("
                       " run_id TEXT NOT NULL REFERENCES runs(run_id), step INTEGER NOT NULL,"
                       " channel_set INTEGER NOT NULL, title TEXT NOT NULL, frames INTEGER NOT NULL, result TEXT,"
                       " first_channel INTEGER NOT NULL, levels %1 NOT NULL, noise %1 NOT NULL, checks %1 NOT NULL,"
                       " baselines %1, windows TEXT NOT NULL,"
                       " PRIMARY KEY (run_id, step))").arg(bytes),
        QStringLiteral("CREATE TABLE failures ("
                       " run_id TEXT NOT NULL REFERENCES runs(run_id), step INTEGER NOT NULL, channel INTEGER NOT NULL,"
                       " ended_at TEXT NOT NULL, channel_set TEXT NOT NULL, board_label TEXT NOT NULL,"
                       " level BIGINT NOT NULL, noise BIGINT NOT NULL, minimum INTEGER, maximum INTEGER,"
                       " noise_maximum INTEGER, baseline INTEGER,"
                       " PRIMARY KEY (run_id, step, channel))"),
        QStringLiteral("CREATE TABLE outbox (run_id TEXT PRIMARY KEY)"),
        // The yield reads only this index; the failures only theirs.
        QStringLiteral("CREATE INDEX runs_for_yield ON runs (ended_at, verdict, first_test, day, station, model, pvn)"),
        QStringLiteral("CREATE INDEX runs_by_sid ON runs (sid, ended_at)"),
        QStringLiteral("CREATE INDEX runs_by_sid_tested ON runs (sid, tested_at)"),
        QStringLiteral("CREATE TABLE sync_state (id INTEGER PRIMARY KEY, last_attempt TEXT, last_success TEXT, last_error TEXT)"),
        QStringLiteral("CREATE INDEX failures_for_counts ON failures (ended_at, channel_set, board_label, run_id)"),
        goldenTable(),
        prunedTable(),
        testsCountedTable(),
    } + summaryTables() + driftNotesTables() + QStringList{driftDaysTable(), failureDaysTable(), runsByEndIndex()} + lineDayTable()
        + QStringList{driftEpisodesTable(), driftEpisodesByRuleIndex()} + (postgres ? grafanaViews() : QStringList());
}

QStringList resultSchemaMigration(int fromVersion, bool postgres)
{
    // Every judged run is folded into the summaries once, by the next writer that folds; the
    // store's migration counts their yield (yielddays).
    // The summaries are folded again: capability and the charts from the runs still held (a
    // station's pruned runs are in the central database); the fold keeps each run's levels
    // anew with their noise.
    const QStringList foldAgain{
        QStringLiteral("DROP TABLE capability_days"),
        capabilityDaysTable(),
        QStringLiteral("DROP TABLE drift_charts"),
        driftChartsTable(),
        QStringLiteral("DELETE FROM summary_pending"),
        QStringLiteral("INSERT INTO summary_pending (run_id) SELECT run_id FROM runs WHERE verdict IS NOT NULL"
                       " AND sid NOT IN (SELECT sid FROM golden)"),
    };
    // Who tested: runs kept before have neither. The line's day: UTC from 00:00, as every day
    // was counted so far.
    // The views (made anew: the daily yield reads the line's day) come last.
    // The closed alarm episodes: kept charts move theirs out as they are next saved.
    // The channel sums a row a step: a database folded again below (from 7 and before) has them
    // so already.
    const QStringList toEleven = fromVersion >= 8 ? capabilityDaysByStep(postgres) : QStringList();
    if (fromVersion == 10)
        return toEleven;
    const QStringList toTen = QStringList{driftEpisodesTable(), driftEpisodesByRuleIndex()} + toEleven
        + (postgres ? grafanaViews() : QStringList());
    if (fromVersion == 9)
        return toTen;
    const QStringList toNine = QStringList{QStringLiteral("ALTER TABLE runs ADD COLUMN account TEXT"),
                                           QStringLiteral("ALTER TABLE runs ADD COLUMN operator_id TEXT")}
        + lineDayTable() + toTen;
    if (fromVersion == 8)
        return toNine;
    const QStringList toEight = QStringList{driftDaysTable(), failureDaysTable(), runsByEndIndex()} + toNine;
    if (fromVersion == 7)
        return foldAgain + toEight;
    const QStringList toSeven = foldAgain + driftNotesTables() + toEight;
    if (fromVersion == 6)
        return toSeven;
    const QStringList toSix = QStringList{testsCountedTable()} + toSeven;
    if (fromVersion == 5)
        return toSix;
    const QStringList toFive = QStringList{prunedTable()} + toSix;
    if (fromVersion == 4)
        return toFive;
    const QStringList toFour = QStringList{QStringLiteral("ALTER TABLE runs ADD COLUMN level_summary TEXT")} + summaryTables()
        + QStringList{QStringLiteral("INSERT INTO summary_pending (run_id) SELECT run_id FROM runs WHERE verdict IS NOT NULL")}
        + toFive;
    if (fromVersion == 3)
        return toFour;
    const QStringList toThree = QStringList{
        QStringLiteral("ALTER TABLE runs ADD COLUMN limits_version TEXT"),
        QStringLiteral("ALTER TABLE runs ADD COLUMN extremes TEXT"),
        QStringLiteral("ALTER TABLE runs ADD COLUMN sent_at TEXT"),
        goldenTable(),
    } + toFour;
    if (fromVersion == 2)
        return toThree;
    if (fromVersion != 1)
        return {};
    return QStringList{
        QStringLiteral("ALTER TABLE runs ADD COLUMN received_at TEXT"),
        QStringLiteral("ALTER TABLE runs ADD COLUMN tested_at TEXT"),
        QStringLiteral("UPDATE runs SET tested_at = ended_at"),
        QStringLiteral("CREATE INDEX runs_by_sid_tested ON runs (sid, tested_at)"),
        QStringLiteral("CREATE TABLE sync_state (id INTEGER PRIMARY KEY, last_attempt TEXT, last_success TEXT, last_error TEXT)"),
    } + toThree;
}
