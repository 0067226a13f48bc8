/*
 * Turns a stored run into one CSV line, and the column names into the header, by walking a single
 * table of name and function pairs. Both walks take the table's order, so a column is added, moved
 * or dropped in one place. Each run field passes through csvField(), which quotes it where needed,
 * before the line is joined and encoded as UTF-8.
 */
#pragma once

#include "resultscli/csvfield.h"
#include "results/runrecord.h"

#include <QStringList>

#include <array>

// The CSV export's columns, each with the field a run gives it: one table, so that the header
// and the rows never part.
struct CsvColumn
{
    // Written to the header as it stands, without csvField(), so a name must hold no comma, quote
    // or line break.
    const char *name;
    QString (*field)(const RunRecord &run);
};

inline const std::array<CsvColumn, 21> &csvColumns()
{
    // The array's size must match the entries: a spare place would hold a null function, which
    // csvRow() would call. A run without a verdict gives an empty field, and an unknown first test
    // gives 0. Identity numbers get at least four hex digits, so 0x5A is written as 0x005A.
    static const std::array<CsvColumn, 21> columns{{
        {"run_id", [](const RunRecord &r) { return r.runId; }},
        {"station", [](const RunRecord &r) { return r.station; }},
        {"started_at", [](const RunRecord &r) { return isoUtc(r.startedAt); }},
        {"ended_at", [](const RunRecord &r) { return isoUtc(r.endedAt); }},
        {"day", [](const RunRecord &r) { return r.day; }}, // the line day it counts in
        {"stamp", [](const RunRecord &r) { return r.result.stamp; }},
        {"vid", [](const RunRecord &r) { return QString::asprintf("0x%04X", r.result.identity.vid); }},
        {"pid", [](const RunRecord &r) { return QString::asprintf("0x%04X", r.result.identity.pid); }},
        {"pvn", [](const RunRecord &r) { return QString::asprintf("0x%04X", r.result.identity.pvn); }},
        {"model", [](const RunRecord &r) { return r.result.identity.model; }},
        {"sid", [](const RunRecord &r) { return r.result.identity.sid; }},
        {"fid", [](const RunRecord &r) { return r.result.identity.fid; }},
        {"device_name", [](const RunRecord &r) { return r.result.identity.deviceName; }},
        {"plan", [](const RunRecord &r) { return QString::number(r.result.plan.number); }},
        {"verdict", [](const RunRecord &r) { return r.result.verdict ? (*r.result.verdict ? QStringLiteral("PASS") : QStringLiteral("NG")) : QString(); }},
        {"first_test", [](const RunRecord &r) { return r.firstTest.value_or(false) ? QStringLiteral("1") : QStringLiteral("0"); }},
        {"ending", [](const RunRecord &r) { return endingName(r.result.ending); }},
        {"failing", [](const RunRecord &r) { return QString::number(r.result.ngLines.size()); }},
        {"ng_lines", [](const RunRecord &r) { return r.result.ngLines.join(QStringLiteral(" | ")); }},
        {"account", [](const RunRecord &r) { return r.account; }},
        {"operator", [](const RunRecord &r) { return r.operatorId; }},
    }};
    return columns;
}

// The header line and a run's line, each ending in CRLF.
inline QByteArray csvHeader()
{
    QStringList names;
    for (const CsvColumn &c : csvColumns())
        names << QLatin1StringView(c.name);
    return (names.join(QLatin1Char(',')) + QStringLiteral("\r\n")).toUtf8();
}

inline QByteArray csvRow(const RunRecord &run)
{
    QStringList fields;
    for (const CsvColumn &c : csvColumns())
        fields << csvField(c.field(run));
    return (fields.join(QLatin1Char(',')) + QStringLiteral("\r\n")).toUtf8();
}
