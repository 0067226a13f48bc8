#pragma once

#include "results/resultstore.h"

#include <QStringList>
#include <QTextStream>

#include <vector>

struct StationConfig;

// marlune-results, run in a station's working folder: asks the results database (the central
// one when the station file or MARLUNE_RESULTS_DB names it, else the local results.db) and
// sends waiting results on. Exit codes: 0 done, 2 cannot (the reason is printed).
namespace cli {
class CommandOptions;
}

class ResultsCommand
{
public:
    enum ExitCode { Done = 0, Cannot = 2 };

    ResultsCommand(QTextStream &out, QTextStream &err, const QString &databaseVariable)
        : m_out(out), m_err(err), m_databaseVariable(databaseVariable) {}

    // `arguments` without the program name.
    int run(QStringList arguments);

private:
    // One way of writing a command, and what it does (lines of the usage).
    struct Form
    {
        const char *synopsis;
        const char *does;
    };
    struct Command
    {
        const char *name;
        std::vector<Form> forms;
        int (ResultsCommand::*run)(const QStringList &arguments, bool local);
    };
    static const std::vector<Command> &commands();
    // The whole usage, and one command's own (empty for a name that is none).
    static QString usage();
    static QString usageOf(const QString &name);

    int cannot(const QString &why);
    // A usage error: the reason, then the command's own usage.
    int usageError(const QString &why);
    bool openForReading(ResultStore &store, bool local);
    // The database golden frames and drift notes are written to: the central one when there is
    // one, else the local results.db, which must exist.
    bool openForWriting(ResultStore &store, bool local);
    // The range of --since and --until again, a date a whole day of the database's line day
    // (said and false when the database cannot tell it).
    bool inLineDays(ResultStore &store, const cli::CommandOptions &options, QDateTime &since, QDateTime &until);
    // Refuses (saying so) a station or model of the filter that never tested here.
    bool knownNames(ResultStore &store, const ResultStore::RunFilter &filter);
    // Each command validates its options before it opens a database.
    int yield(const QStringList &arguments, bool local);
    int failures(const QStringList &arguments, bool local);
    int show(const QStringList &arguments, bool local);
    int exportRuns(const QStringList &arguments, bool local);
    int whatIf(const QStringList &arguments, bool local);
    int capability(const QStringList &arguments, bool local);
    int lineDay(const QStringList &arguments, bool local);
    int drift(const QStringList &arguments, bool local);
    int driftNote(const QString &action, const QStringList &arguments, bool local);
    int golden(const QStringList &arguments, bool local);
    int qualify(const QStringList &arguments, bool local);
    int prune(const QStringList &arguments, bool local);
    int sync(const QStringList &arguments, bool local);
    int summarize(const QStringList &arguments, bool local);
    // Folds the runs stored since into the summaries of one database when at least `atLeast`
    // wait; the reason when it cannot.
    QString foldSummaries(bool central, const StationConfig &config, bool quiet, int atLeast);
    int status(const QStringList &arguments, bool local);
    int importReports(const QStringList &arguments, bool local);
    int check(const QStringList &arguments, bool local);
    int serve(const QStringList &arguments, bool local);

    QTextStream &m_out;
    QTextStream &m_err;
    QString m_command; // the command being run, for its usage
    QString m_databaseVariable;
};
