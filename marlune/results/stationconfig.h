#pragma once

#include <QString>
#include <QStringList>

#include "results/lineday.h"

#include <expected>
#include <optional>

// Where a central PostgreSQL database lies: postgresql://user@host:port/database (also
// postgres://). The host may be a name, an IPv4 address, [an IPv6 address] or a socket folder
// written with %2F for its slashes. A password never belongs here: it comes from the PostgreSQL
// password file or PGPASSWORD.
struct CentralAddress
{
    QString user;
    QString host;
    int port = 5432;
    QString database;

    // The address, or why the text is none.
    static std::expected<CentralAddress, QString> parse(const QString &text);
    // The address as the user wrote it minus nothing secret (there is nothing secret in it).
    QString toString() const;
};

// The station file marlune-station.ini in the working folder, and MARLUNE_RESULTS_DB:
//   [results]
//   station=line2-st07
//   database=postgresql://marlune@db.line2:5432/results
//   keep_days=90
//   prune_records=yes
//   operator=badge-0417
//   time_zone=Asia/Shanghai
//   day_start=08:00
// and MARLUNE_OPERATOR, which names the operator in place of the file (a badge reader's login
// sets it).
// Without the file, or with anything wrong in it, the station stores into its local SQLite
// only and `problems` says why; the test runs either way.
struct StationConfig
{
    static constexpr const char *kFileName = "marlune-station.ini";
    static constexpr const char *kDatabaseVariable = "MARLUNE_RESULTS_DB";
    static constexpr const char *kLocalFileName = "results.db";
    static constexpr const char *kOperatorVariable = "MARLUNE_OPERATOR";

    QString station;                       // the file's name, else this machine's host name
    std::optional<CentralAddress> central; // none: SQLite only
    QStringList problems;                  // what was wrong, for the operator and the log
    QString addressError;                  // a database address was given and is malformed
    // What `prune --as-configured` (the sync timer's) keeps: the days sent runs stay, and
    // whether their record files go too. None: the timer prunes nothing.
    std::optional<int> keepDays;
    bool pruneRecords = false;
    QString pruneError;                    // keep_days or prune_records given and malformed
    QString operatorId;                    // who tests, when the line names its operators; else empty
    // The line's day that the station's results.db follows; none: as the database has it.
    std::optional<LineDay> lineDay;

    static constexpr int kMostKeepDays = 36500;

    // Reads `folder`'s station file and the environment variables (their values given here).
    static StationConfig load(const QString &folder, const QString &databaseVariable, const QString &operatorVariable = {});
    // A name a station may carry: 1 to 64 of letters, digits, '.', '_' and '-'.
    static bool isValidStationName(const QString &name);
    // An operator id: 1 to 64 printable characters, no line breaks or other control characters.
    static bool isValidOperatorId(const QString &id);

private:
    void readPruning(const QString &keepDaysText, const QString &pruneRecordsText);
    void readOperator(const QString &fileOperator, const QString &operatorVariable);
    void readLineDay(const QString &timeZone, const QString &dayStart);
};
