/*
 * Runs one command line against a results database: run() looks the command up in the table of
 * commands() and calls its member with the remaining arguments. A query parses its options, opens
 * a store, cuts its dates into the line's days once that store is open, asks, and prints text or
 * JSON. Failures go through cannot(), which reports the reason and gives the exit code. run() also
 * keeps the command's name for usageError(). Sync, prune, status and import start from the
 * station's own results.db and do not look at --local.
 */
#include "resultscommand.h"

#include "resultscli/csvcolumns.h"

#include "cli/options.h"
#include "cli/terminalprogress.h"
#include "evaluation/limitsversion.h"
#include "evaluation/resultjson.h"
#include "dashboard/dashboardserver.h"
#include "dashboard/serveoptions.h"
#include "results/goldenframes.h"
#include "results/outbox.h"
#include "results/outboxsync.h"
#include "results/recordpruning.h"
#include "results/reportimport.h"
#include "results/resultstore.h"
#include "results/stationconfig.h"
#include "settings/settingsfile.h"
#include "capability/capability.h"
#include "drift/chartstates.h"
#include "drift/driftalarms.h"
#include "gauge/gaugestudy.h"
#include "summaries/summarycheck.h"
#include "summaries/summarykeeper.h"
#include "whatif/whatif.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <tuple>

namespace {

// The stations where a channel failed, most first: the first three by name, the rest counted.
QString stationsNamed(const QList<ResultStore::StationFailures> &stations)
{
    QStringList named;
    // The list comes in order already; nothing is sorted here. Five stations with 9, 7, 4, 2 and 1
    // failures give "A (9), B (7), C (4), 2 more": the tail counts stations, not failures.
    for (qsizetype i = 0; i < std::min<qsizetype>(3, stations.size()); ++i)
        named << QStringLiteral("%1 (%2)").arg(stations[i].station).arg(stations[i].failures);
    if (stations.size() > 3)
        named << QStringLiteral("%1 more").arg(stations.size() - 3);
    return named.join(QLatin1StringView(", "));
}

// Long work told to a person at a terminal (nothing counted for nobody), stopped by Ctrl+C.
WorkProgress shownOn(cli::TerminalProgress &progress)
{
    // report stays empty when no progress is shown, and WorkProgress::tell() then does nothing.
    // The lambda holds a reference, so the TerminalProgress must outlive the work it is handed to.
    // The stop question is a plain function without an object, so callers keep a
    // cli::StopOnInterrupt of their own in scope while the work runs.
    WorkProgress told;
    if (progress.shown())
        told.report = [&progress](qint64 done, qint64 total) { progress.update(done, total); };
    told.stopRequested = &cli::StopOnInterrupt::requested;
    return told;
}

// The version of the JSON answers of capability, drift, qualify and whatif.
constexpr int kJsonOutputVersion = 1;

// A command's JSON answer with its format's name and version, so that a reader can tell
// which keys it may rely on (they are documented per format and version).
QJsonObject versioned(const QString &format, const QJsonObject &answer)
{
    // insert() replaces a key that is there already, so an answer must not carry a "format" or
    // "version" of its own: it would be overwritten here.
    QJsonObject document = answer;
    document.insert(QStringLiteral("format"), QStringLiteral("marlune-") + format);
    document.insert(QStringLiteral("version"), kJsonOutputVersion);
    return document;
}

// The --since and --until of parsed options.
// A date is a whole day of `line`: checked first with UTC days, taken again in the database's
// own once it is open (inLineDays).
std::expected<TimeRange, QString> rangeOf(const cli::CommandOptions &options, const LineDay &line = {})
{
    // Each text also goes along with its option's name as a label, cut to 40 characters so that a
    // long argument does not flood a message.
    const QString sinceText = options.value(QStringLiteral("--since"));
    const QString untilText = options.value(QStringLiteral("--until"));
    return parseTimeRange(sinceText, untilText,
                          {QStringLiteral("--since ") + sinceText.left(40), QStringLiteral("--until ") + untilText.left(40)}, line);
}

// Parses a command's options; its operands are at most `operands` words.
std::expected<void, QString> parseCommand(cli::CommandOptions &options, const QString &command, const QStringList &arguments,
                                          int operands)
{
    if (auto parsed = options.parse(arguments); !parsed)
        return parsed;
    // operands().value(operands) is the first word too many: with one operand allowed and "a b"
    // given, the count 2 exceeds 1 and "b" is named.
    if (options.operands().size() > operands)
        return std::unexpected(QStringLiteral("%1 takes no %2").arg(command, options.operands().value(operands).left(40)));
    return {};
}

// Parses a command over a range of stored runs, which takes no operands: its options, and the
// range they name (--since, --until).
std::expected<TimeRange, QString> parseRangeCommand(cli::CommandOptions &options, const QString &command, const QStringList &arguments)
{
    if (auto parsed = parseCommand(options, command, arguments, 0); !parsed)
        return std::unexpected(parsed.error());
    // The range is provisional: it shows whether the dates can be read before a database is
    // opened, and inLineDays() replaces both ends afterwards. A query that used it as it stands
    // would cut its days at midnight UTC.
    return rangeOf(options);
}

// The same, and the runs they name (--since, --until, --station, --model).
std::expected<ResultStore::RunFilter, QString> parseRunCommand(cli::CommandOptions &options, const QString &command,
                                                               const QStringList &arguments)
{
    const auto range = parseRangeCommand(options, command, arguments);
    if (!range)
        return std::unexpected(range.error());
    // Station and model stay empty when not given, which knownNames() reads as no filter. The
    // golden choice keeps the filter's own default; qualify, which wants golden runs alone, builds
    // its filter itself.
    ResultStore::RunFilter filter;
    filter.since = range->since;
    filter.until = range->until;
    filter.station = options.value(QStringLiteral("--station"));
    filter.model = options.value(QStringLiteral("--model"));
    return filter;
}

// The sync folds the summaries once this many runs wait to be folded: a fold costs nearly the
// same for one run as for a hundred, and the answers read the runs not yet folded themselves.
// A station's own database answers its own questions, so its share of that stays smaller.
constexpr int kFoldWhenWaitingCentral = 100;
// Passed as atLeast to foldSummaries(): with 19 runs waiting locally a sync leaves them for later,
// with 20 it folds them. The summarize command passes 1 instead.
constexpr int kFoldWhenWaitingLocal = 20;

// These name the options to the parsers, while rangeOf() spells the same two names itself, so a
// change of name has to be made in both places.
const QString kSince = QStringLiteral("--since");
const QString kUntil = QStringLiteral("--until");

QString percent(int part, int whole)
{
    // A share of nothing is a dash, not 0.0%, so that an empty group does not look like a failed
    // one. 100.0 comes first to make the division a floating one: 2 of 3 gives 66.7%, not 66.
    return whole == 0 ? QStringLiteral("-") : QString::asprintf("%.1f%%", 100.0 * part / whole);
}

} // namespace

// Every command: its forms as a person writes them, what each does, and the member that runs it.
// The whole usage and each command's own are written from this table.
const std::vector<ResultsCommand::Command> &ResultsCommand::commands()
{
    // The row's name is what run() compares with the command word, and the order of rows is the
    // order of the usage. Texts are read as Latin-1, and each line break in a description starts a
    // new indented line. A form that takes times must spell them as in "[--since T]", since
    // usageOf() looks for " T]" to decide whether to explain them. Defaults and thresholds named
    // in the texts are plain words: change them together with the options and the kFoldWhenWaiting
    // constants.
    static const std::vector<Command> table{
        {"yield",
         {{"yield [--by day|station|model|pvn|limits|operator] [--since T] [--until T]",
          "tests, passes, frames tested and first-pass yield (a frame's first test in the range);\n"
          "by operator: the operator's id, else the account that tested\n"}},
         &ResultsCommand::yield},
        {"failures",
         {{"failures [--top N] [--since T] [--until T]",
          "the channels that fail most, by channel set and board label, and the stations\n"
          "where they failed (default top 20)\n"}},
         &ResultsCommand::failures},
        {"show",
         {{"show RUN|latest|--sid SID [--json]",
          "one run (or every run of a frame's serial), readable or as JSON\n"}},
         &ResultsCommand::show},
        {"export",
         {{"export --csv|--json [--since T] [--until T] [--out FILE]",
          "the runs of a time range (everything by default) to a file or standard output\n"}},
         &ResultsCommand::exportRuns},
        {"whatif",
         {{"whatif --settings FILE [--since T] [--until T] [--station S] [--model M] [--top N] [--json]",
          "judges the stored runs again with the limits the settings file gives each run's\n"
          "frame: the runs and frames that would change verdict each way, the first-pass\n"
          "yield then and now, and the channels that would fail most (default top 20); a run\n"
          "whose windows the new settings move cannot be said (exit 2, each named)\n"}},
         &ResultsCommand::whatIf},
        {"capability",
         {{"capability [--model M] [--station S] [--since T] [--until T] [--worst N] [--per-station] [--json]",
          "per channel set and channel: runs, mean, standard deviation and Cpk of its level\n"
          "against the window it was held to, worst first (red below 1.0, amber to 1.33,\n"
          "green from 1.33; n/a without a Cpk: one run or no spread); --per-station splits\n"
          "every channel by station\n"}},
         &ResultsCommand::capability},
        {"drift",
         {{"drift [--station S] [--model M] [--since T] [--until T] [--baseline N] [--three] [--nine] [--six] [--json]",
          "control charts of each station's level and noise per model and step (limits from\n"
          "its first N runs, default 100, refined to 1000): the alarms, each an episode with\n"
          "its run, value, limits, when it began and whether it is open, its acknowledgement,\n"
          "and why a series has no chart. The alarm is a shift (CUSUM k 0.5, h 9.3, beside a\n"
          "4.3-sigma limit; noise: upper side, h 12, 6 sigma), about one false alarm in 1000\n"
          "runs per station; on request the individuals rules, which alarm far more often:\n"
          "--three: beyond 3 sigma, --nine: nine on one side, --six: six rising or falling\n"},
          {"drift ack RUN --step STEP [--figure level|noise] [--rule R] [--baseline N] --note TEXT [--by NAME]",
          "acknowledges the alarm that RUN opened, as drift [--baseline N] lists it (who: --by,\n"
          "else the account)\n"},
          {"drift rebaseline RUN [--step STEP] [--note TEXT] [--by NAME]",
          "after a repair: the charts of RUN's station and model (one step, or every step)\n"
          "start a new baseline with RUN\n"}},
         &ResultsCommand::drift},
        {"golden",
         {{"golden add|remove SID, golden list",
          "the golden frames that qualify stations (in the central database when there is\n"
          "one); their runs never count in yield, failures, capability, drift or whatif\n"}},
         &ResultsCommand::golden},
        {"qualify",
         {{"qualify [--since T] [--until T] [--json]",
          "a gauge study of the golden frames' tests on the stations by the ANOVA method\n"
          "(frames x stations, the interaction kept when p < 0.25): per step, repeatability,\n"
          "reproducibility, %GRR against each window its channels are held to (acceptance\n"
          "against the narrowest: under 10 good, to 30 marginal, over 30 unacceptable),\n"
          "distinct categories, each channel's repeatability (median and worst), and each\n"
          "station's bias (* stands out; with two stations only their difference)\n"}},
         &ResultsCommand::qualify},
        {"serve",
         {{"serve [--listen ADDRESS:PORT] [--token-file FILE] [--max-live N] [--workers N]",
          "serves the dashboard page and its JSON API (default 127.0.0.1:8750), live; beyond\n"
          "the loopback address every request needs the token the file holds (a file only\n"
          "its owner may read); at most N pages live at once (default 256); N threads ask\n"
          "the database (default 4)\n"}},
         &ResultsCommand::serve},
        {"sync",
         {{"sync [--retry-for SECONDS] [--quiet]",
          "sends the runs waiting in the local results.db to the central database now and\n"
          "prints how many; with --retry-for it keeps trying (with backoff) for that long;\n"
          "exits 2, saying how many wait and why, when any still wait; then folds the runs\n"
          "waiting to be folded into the summaries (20 or more locally, 100 centrally)\n"}},
         &ResultsCommand::sync},
        {"summarize",
         {{"summarize [--quiet]",
          "folds the runs stored since into the summaries that answer capability and drift\n"
          "over whole days without reading every run (the sync does it too); answers never\n"
          "wait for it: the runs not yet folded are read as they are\n"}},
         &ResultsCommand::summarize},
        {"status",
         {{"status",
          "the local results.db: runs waiting to be sent, the oldest of them, the last\n"
          "attempt to send, its error, and whether a sync is sending now\n"}},
         &ResultsCommand::status},
        {"prune",
         {{"prune --keep-days N|--as-configured [--records]",
          "removes from the local results.db the runs older than N days that the central\n"
          "database took (never one still waiting, or never sent); --records also removes\n"
          "record files older than N days, except those of runs still waiting;\n"
          "--as-configured takes N (and --records) from the station file's keep_days (and\n"
          "prune_records=yes), and prunes nothing when it sets none: the sync timer's way\n"}},
         &ResultsCommand::prune},
        {"check",
         {{"check",
          "checks the results database: SQLite's integrity check (a station's results.db),\n"
          "and the summaries counted again from the runs (the yield's day counts, the\n"
          "channel sums of the folded runs); exits 2 naming every difference or damage\n"}},
         &ResultsCommand::check},
        {"import",
         {{"import",
          "stores the runs of report/*.json that results.db is missing (a run whose store\n"
          "was cut short), and queues them for the central database\n"}},
         &ResultsCommand::importReports},
        {"line-day",
         {{"line-day [--time-zone ZONE --day-start HH:MM]",
          "the line's day: its time zone and the time its production day starts (UTC from\n"
          "00:00 until named); with the options, names it and cuts the days of every run\n"
          "held anew (the yield's and the failures' day counts move; the summaries are\n"
          "folded again), in the central database when there is one, else in results.db\n"}},
         &ResultsCommand::lineDay},
    };
    return table;
}

namespace {

const char kUsageHead[] =
    "Usage: marlune-results [--local] COMMAND [OPTIONS]\n"
    "Run in a station's working folder. Reads the central database the station file\n"
    "(marlune-station.ini) or MARLUNE_RESULTS_DB names, else the local results.db; --local reads\n"
    "the local one in any case.\n"
    "\n";
const char kUsageFoot[] =
    "  --help, --version\n"
    "\n"
    "--out - (or no --out) writes to standard output. A time T is a date, 2026-12-16: a whole\n"
    "line day (see line-day; as --until it includes that day), or a UTC time, 2026-12-16T08:00:00.\n";
// The same explanation as in kUsageFoot, broken into lines for a single command's usage, where it
// is added only if a form takes a time. A change in how times are read touches both.
const char kTimes[] = "A time T is a date, 2026-12-16: a whole line day (see line-day; as --until it includes that day),\n"
                      "or a UTC time, 2026-12-16T08:00:00.\n";
const char kExitCodes[] = "Exit codes: 0 done, 2 cannot or a usage error (the reason is printed).\n";

// A form and what it does, as the usage lists it.
QString formText(const char *synopsis, const char *does)
{
    QString text = QStringLiteral("  ") + QLatin1StringView(synopsis) + QLatin1Char('\n');
    // SkipEmptyParts drops the empty piece after the last line break, which would otherwise print
    // as a line of spaces. The two spaces ahead of the synopsis are cut off again by usageOf().
    for (const QString &line : QString::fromLatin1(does).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        text += QStringLiteral("        ") + line + QLatin1Char('\n');
    return text;
}

} // namespace

QString ResultsCommand::usage()
{
    QString text = QString::fromLatin1(kUsageHead);
    for (const Command &command : commands()) {
        for (const Form &form : command.forms)
            text += formText(form.synopsis, form.does);
    }
    return text + QLatin1StringView(kUsageFoot) + QLatin1StringView(kExitCodes);
}

QString ResultsCommand::usageOf(const QString &name)
{
    // An unknown name gives an empty text rather than an error, and run() then falls back to the
    // whole usage.
    const auto found = std::find_if(commands().begin(), commands().end(), [&](const Command &c) { return name == QLatin1StringView(c.name); });
    if (found == commands().end())
        return {};
    QString text;
    bool takesTimes = false;
    for (const Form &form : found->forms) {
        // "Usage: " and "   or: " are both seven characters, so the forms of one command stand
        // under each other. mid(2) takes off the indent that formText() puts before the synopsis,
        // which has no place after the program's name.
        text += (text.isEmpty() ? QStringLiteral("Usage: marlune-results [--local] ") : QStringLiteral("   or: marlune-results [--local] "))
                + formText(form.synopsis, form.does).mid(2);
        // One form with times is enough. "[--since T]" matches, while "[--top N]" and "[--note
        // TEXT]" do not.
        takesTimes = takesTimes || QLatin1StringView(form.synopsis).contains(QLatin1StringView(" T]"));
    }
    return text + (takesTimes ? QString::fromLatin1(kTimes) : QString()) + QLatin1StringView(kExitCodes);
}

int ResultsCommand::cannot(const QString &why)
{
    // The value returned is the exit code, which lets a command end with return cannot(...). The
    // bool helpers call it for the message alone, and their callers return Cannot.
    return cli::cannot(m_err, "marlune-results", why);
}

int ResultsCommand::usageError(const QString &why)
{
    // The reason comes first, then the usage of the command that run() stored in m_command. For
    // "drift ack" that is still drift, so the forms of drift and rebaseline are printed as well.
    cannot(why);
    m_err << usageOf(m_command);
    m_err.flush();
    return Cannot;
}

bool ResultsCommand::openForReading(ResultStore &store, bool local)
{
    // A malformed address ends the command unless --local is given: answering from results.db
    // instead would pass one station's runs off as the line's. Messages are written here, so
    // callers return Cannot without a word of their own.
    const StationConfig config = StationConfig::load(QDir::currentPath(), m_databaseVariable);
    if (!local && !config.addressError.isEmpty()) {
        cannot(config.addressError);
        return false;
    }
    // Other problems in the station file are told on the error stream and do not stop the reading,
    // so standard output stays fit for JSON or CSV.
    for (const QString &problem : config.problems)
        m_err << "marlune-results: " << problem << "\n";
    if (!local && config.central) {
        // There is no way back to the local file from here: a central database that is configured
        // but does not open is a failure, and --local is the way to ask the station's copy.
        if (!store.openCentralForReading(*config.central)) {
            cannot(QStringLiteral("cannot open the central database %1").arg(store.error()));
            return false;
        }
        return true;
    }
    if (!store.openLocalForReading(QDir::current().filePath(QLatin1StringView(StationConfig::kLocalFileName)))) {
        cannot(QStringLiteral("cannot open the local database: %1").arg(store.error()));
        return false;
    }
    return true;
}

int ResultsCommand::run(QStringList arguments)
{
    // No words at all is a mistake: the usage goes to the error stream with the failing code,
    // whereas --help prints it to standard output and succeeds.
    if (arguments.isEmpty()) {
        m_err << usage();
        return Cannot;
    }
    if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
        // "yield --help": that command's usage; "--help" alone, or before a command: all of it.
        const QStringList words = QStringList(arguments).filter(QRegularExpression(QStringLiteral("^[^-]")));
        // The first word that does not begin with a dash is taken for the command. "yield --since
        // 2026-12-16 --help" leaves yield and the date, so yield's usage is printed. If that first
        // word names no command, the whole usage follows.
        const QString own = words.isEmpty() ? QString() : usageOf(words.first());
        m_out << (own.isEmpty() ? usage() : own);
        return Done;
    }
    if (arguments.contains(QStringLiteral("--version"))) {
        m_out << "marlune-results " << kMarluneVersion << "\n";
        return Done;
    }
    // removeAll() takes the flag out wherever it stands, before the first word is read as the
    // command. "--local yield --by day" and "yield --local --by day" both end as the command yield
    // with --by day and local set.
    const bool local = arguments.removeAll(QStringLiteral("--local")) > 0;
    m_command = arguments.isEmpty() ? QString() : arguments.takeFirst();
    for (const Command &command : commands()) {
        // The row holds a pointer to a member, so it is called on this object. local is passed to
        // each command alike, and those that work from the station's own file leave the parameter
        // unnamed.
        if (m_command == QLatin1StringView(command.name))
            return (this->*command.run)(arguments, local);
    }
    return cannot(QStringLiteral("unknown command \"%1\"; see --help").arg(m_command.left(40)));
}

int ResultsCommand::yield(const QStringList &arguments, bool local)
{
    cli::CommandOptions options({QStringLiteral("--by"), kSince, kUntil}, {});
    const auto range = parseRangeCommand(options, QStringLiteral("yield"), arguments);
    if (!range)
        return usageError(range.error());
    QDateTime since = range->since, until = range->until;
    const QString by = options.value(QStringLiteral("--by"), QStringLiteral("day"));
    // The grouping is checked before the store is opened, so a mistyped --by is answered even
    // where no database can be reached.
    const std::optional<ResultStore::YieldBy> group = ResultStore::yieldByNamed(by);
    if (!group)
        return cannot(QStringLiteral("--by %1: day, station, model, pvn, limits or operator").arg(by.left(40)));
    ResultStore store;
    // The order matters: the line's day is read from the opened store, and || stops at the first
    // failure, which has already printed its reason.
    if (!openForReading(store, local) || !inLineDays(store, options, since, until))
        return Cannot;
    const auto rows = store.yield(*group, since, until);
    if (!rows)
        return cannot(store.error());
    // Both yields, labelled: a frame that passed on its third test counts in the yield of its
    // tests, not in the first-pass yield of the frames.
    m_out << QStringLiteral("%1 %2 %3 %4 %5 %6 %7\n")
                 .arg(by, -20).arg(QStringLiteral("tests"), 7).arg(QStringLiteral("passes"), 7).arg(QStringLiteral("yield"), 7)
                 .arg(QStringLiteral("frames"), 7).arg(QStringLiteral("first-pass"), 10).arg(QStringLiteral("FPY"), 7);
    // The last row adds up counts and takes its percentages from the sums, not from the rows'
    // percentages: days with 1 of 1 and 1 of 3 passed give 2 of 4, 50.0%, where the mean of the
    // two would be 66.7%.
    ResultStore::YieldRow total;
    for (const auto &r : *rows) {
        // Negative widths align left, positive ones right. The group's name is cut to 20
        // characters to keep the columns in line.
        m_out << QStringLiteral("%1 %2 %3 %4 %5 %6 %7\n")
                     .arg(r.group.left(20), -20).arg(r.tests, 7).arg(r.passes, 7).arg(percent(r.passes, r.tests), 7).arg(r.frames, 7)
                     .arg(r.firstPassPasses, 10).arg(percent(r.firstPassPasses, r.frames), 7);
        total.tests += r.tests;
        total.passes += r.passes;
        total.frames += r.frames;
        total.firstPassPasses += r.firstPassPasses;
    }
    m_out << QStringLiteral("%1 %2 %3 %4 %5 %6 %7\n")
                 .arg(QStringLiteral("all"), -20).arg(total.tests, 7).arg(total.passes, 7).arg(percent(total.passes, total.tests), 7)
                 .arg(total.frames, 7).arg(total.firstPassPasses, 10).arg(percent(total.firstPassPasses, total.frames), 7);
    return Done;
}

int ResultsCommand::failures(const QStringList &arguments, bool local)
{
    cli::CommandOptions options({QStringLiteral("--top"), kSince, kUntil}, {});
    const auto range = parseRangeCommand(options, QStringLiteral("failures"), arguments);
    if (!range)
        return usageError(range.error());
    QDateTime since = range->since, until = range->until;
    // A number outside 1 to 10000 ends the command before a database is opened.
    const auto top = options.number(QStringLiteral("--top"), 20, 1, 10000);
    if (!top)
        return cannot(top.error());
    ResultStore store;
    if (!openForReading(store, local) || !inLineDays(store, options, since, until))
        return Cannot;
    const auto rows = store.failures(*top, since, until);
    if (!rows)
        return cannot(store.error());
    m_out << QStringLiteral("%1 %2 %3 %4  %5\n").arg(QStringLiteral("channel set"), -14).arg(QStringLiteral("board label"), -18)
                 .arg(QStringLiteral("failures"), 9).arg(QStringLiteral("runs"), 6).arg(QStringLiteral("stations"));
    for (const auto &r : *rows)
        m_out << QStringLiteral("%1 %2 %3 %4  %5\n").arg(r.channelSet, -14).arg(r.boardLabel, -18).arg(r.failures, 9).arg(r.runs, 6)
                     .arg(stationsNamed(r.stations));
    return Done;
}

int ResultsCommand::show(const QStringList &given, bool local)
{
    cli::CommandOptions options({QStringLiteral("--sid")}, {QStringLiteral("--json")});
    // show parses for itself because it takes an operand, and it rewords one message: "unknown
    // option " is 15 characters long, so mid(15) leaves the option's name for "show takes no
    // --csv".
    if (const auto parsed = options.parse(given); !parsed) {
        const QString &problem = parsed.error();
        return usageError(problem.startsWith(QLatin1StringView("unknown option ")) ? QStringLiteral("show takes no ") + problem.mid(15)
                                                                                  : problem);
    }
    const QString sid = options.value(QStringLiteral("--sid"));
    const bool json = options.isSet(QStringLiteral("--json"));
    const QStringList arguments = options.operands();
    // Exactly one way of naming runs must be given. An empty --sid counts as none, so it asks for
    // a run id. Two run ids are refused by this check, a run id beside --sid by the next.
    if (sid.isEmpty() && arguments.size() != 1)
        return cannot(QStringLiteral("show needs one run id, latest, or --sid SID"));
    if (!sid.isEmpty() && !arguments.isEmpty())
        return cannot(QStringLiteral("show takes a run or --sid, not both"));
    ResultStore store;
    if (!openForReading(store, local))
        return Cannot;
    QStringList ids;
    if (!sid.isEmpty()) {
        // Two kinds of nothing are kept apart here: no value means that the store failed and has
        // an error to tell, an empty list means that no run with this serial is stored.
        // latestRunId() is read by the same rule.
        const std::optional<QStringList> ofSid = store.runIdsOfSid(sid);
        if (!ofSid)
            return cannot(store.error());
        if (ofSid->isEmpty())
            return cannot(QStringLiteral("no run of a frame with SID %1").arg(sid.left(80)));
        ids = *ofSid;
    } else {
        QString id = arguments.first();
        if (id == QLatin1StringView("latest")) {
            const std::optional<QString> latest = store.latestRunId();
            if (!latest)
                return cannot(store.error());
            if (latest->isEmpty())
                return cannot(QStringLiteral("the database holds no runs"));
            id = *latest;
        }
        ids << id;
    }
    QJsonArray documents;
    // Runs are loaded and printed one after another, so text output may already hold some runs
    // when a later one fails to load. JSON is collected first and printed only when the last run
    // is in.
    for (const QString &id : ids) {
        const std::optional<RunRecord> run = store.load(id);
        if (!run)
            return cannot(store.error());
        if (json) {
            documents.append(run->toJson());
            continue;
        }
        const TestResult &r = run->result;
        // A missing verdict prints as "none" with the ending in brackets, so it is not taken for
        // NG. An unknown first test is treated like a later one: the note is left out.
        m_out << "Run " << run->runId << " on " << run->station << ", " << isoUtc(run->startedAt) << " to "
              << isoUtc(run->endedAt) << "\n"
              << "  Frame   " << r.identity.model << " (" << r.identity.deviceName << "), VID "
              << QString::asprintf("0x%04X, PID 0x%04X, PVN 0x%04X", r.identity.vid, r.identity.pid, r.identity.pvn) << "\n"
              << "  SID " << r.identity.sid << ", FID " << r.identity.fid << "\n"
              << "  Plan " << r.plan.number << ", Marlune " << r.programVersion << ", records " << r.stamp << "\n"
              << "  Limits " << limitsVersion(r.setup.limits) << "\n"
              << "  Verdict " << (r.verdict ? (*r.verdict ? "PASS" : "NG") : "none") << " (" << endingName(r.ending) << ")"
              << (run->firstTest.value_or(false) ? ", the frame's first test" : "") << "\n";
        // The account follows the operator on one line when both are known. Without an operator it
        // gets a line of its own, and with neither no line is printed.
        if (!run->operatorId.isEmpty())
            m_out << "  Operator " << run->operatorId << (run->account.isEmpty() ? QString() : QStringLiteral(", account ") + run->account) << "\n";
        else if (!run->account.isEmpty())
            m_out << "  Account " << run->account << "\n";
        if (!run->receivedAt.isEmpty())
            m_out << "  Received " << run->receivedAt << "\n";
        for (const StepResult &s : r.steps) {
            // Failing channels are counted from the channels' own results, not from the step's
            // verdict: a step without a verdict shows a dash, yet its failing channels are still
            // told.
            const auto failing = std::count_if(s.channels.begin(), s.channels.end(), [](const ChannelResult &c) { return !c.pass; });
            m_out << QStringLiteral("    %1 %2 frames  %3").arg(s.title, -18).arg(s.frames, 2)
                         .arg(s.pass ? (*s.pass ? QStringLiteral("PASS") : QStringLiteral("NG")) : QStringLiteral("-"));
            if (failing > 0)
                m_out << QStringLiteral("  (%1 failing)").arg(failing);
            m_out << "\n";
        }
        for (const QString &line : r.ngLines)
            m_out << "  " << line << "\n";
    }
    // A run asked for by id or as latest is one JSON object. With --sid the answer is an array
    // even for a single run, so a reader of that form does not have to tell two shapes apart.
    if (json)
        m_out << QJsonDocument(ids.size() == 1 && sid.isEmpty() ? QJsonDocument(documents.first().toObject())
                                                                  : QJsonDocument(documents))
                     .toJson(QJsonDocument::Indented);
    return Done;
}

int ResultsCommand::exportRuns(const QStringList &arguments, bool local)
{
    cli::CommandOptions options({QStringLiteral("--out"), kSince, kUntil}, {QStringLiteral("--csv"), QStringLiteral("--json")});
    const auto range = parseRangeCommand(options, QStringLiteral("export"), arguments);
    if (!range)
        return usageError(range.error());
    QDateTime since = range->since, until = range->until;
    const QString outPath = options.value(QStringLiteral("--out"));
    const bool csv = options.isSet(QStringLiteral("--csv"));
    const bool json = options.isSet(QStringLiteral("--json"));
    // Equal flags mean that neither or both were given; one test refuses the two cases.
    if (csv == json)
        return cannot(QStringLiteral("export needs one of --csv and --json"));
    ResultStore store;
    if (!openForReading(store, local) || !inLineDays(store, options, since, until))
        return Cannot;

    // Written as it is read, a batch of runs at a time: memory stays the same for any range.
    // A file is written beside its name and put in place only when the whole export is in it.
    QSaveFile file(outPath == QLatin1StringView("-") ? QString() : outPath);
    // Both devices exist from the start and device points to the one in use. The tests of device
    // against &file below ask whether the export goes to a named file.
    QFile standardOutput;
    QIODevice *device = &file;
    if (outPath.isEmpty() || outPath == QLatin1StringView("-")) {
        // The export bypasses m_out and writes to the same stdout, so what m_out still holds has
        // to go out first or it would land after the data.
        m_out.flush();
        if (!standardOutput.open(stdout, QIODevice::WriteOnly))
            return cannot(QStringLiteral("cannot write to standard output"));
        device = &standardOutput;
    } else if (!file.open(QIODevice::WriteOnly)) {
        return cannot(QStringLiteral("%1: %2").arg(outPath, file.errorString()));
    }
    // A short write counts as a failure, so a full disk stops the export instead of leaving a gap.
    const auto write = [device](const QByteArray &bytes) { return device->write(bytes) == bytes.size(); };
    // The count serves the progress and the stop message, not the loop, which ends on an empty
    // batch. cancelWriting() does nothing on a file that was not opened, so the same error path
    // serves standard output.
    const std::optional<int> total = store.runCountBetween(since, until);
    if (!total) {
        file.cancelWriting();
        return cannot(store.error());
    }
    cli::StopOnInterrupt interrupt;
    cli::TerminalProgress progress(m_err, QStringLiteral("export"), QStringLiteral("runs"));
    bool ok = write(csv ? csvHeader() : QByteArrayLiteral("["));
    // These mark the last run taken, by end time and id, and the next batch starts after it. The
    // id is needed because two runs can end at the same time: by time alone the second could be
    // skipped or repeated. Empty marks ask for the start of the range.
    QString afterEnded, afterId;
    int written = 0;
    while (ok) {
        // Asked once before each batch, so after Ctrl+C the rest of a batch of up to 200 runs is
        // still written. A named file is dropped whole; standard output cannot be taken back, and
        // its message says so.
        if (interrupt.requested()) {
            progress.finish();
            file.cancelWriting();
            return cannot(device == &file ? QStringLiteral("stopped by Ctrl+C after %1 of %2 runs; %3 was not written").arg(written).arg(*total).arg(outPath)
                                          : QStringLiteral("stopped by Ctrl+C after %1 of %2 runs; the output holds those, unfinished").arg(written).arg(*total));
        }
        const std::optional<QStringList> batch = store.runIdsBetween(since, until, 200, afterEnded, afterId);
        if (!batch) {
            file.cancelWriting();
            return cannot(store.error());
        }
        if (batch->isEmpty())
            break;
        for (const QString &id : *batch) {
            const std::optional<RunRecord> run = store.load(id);
            if (!run) {
                file.cancelWriting();
                return cannot(store.error());
            }
            afterEnded = isoUtc(run->endedAt);
            afterId = run->runId;
            if (json) {
                // The separator goes before a run, not after it, so no comma is left hanging at
                // the end: two runs give "[", a line break and the first object, then a comma, a
                // line break and the second. Compact JSON keeps each run on one line.
                ok = ok && write((written == 0 ? QByteArrayLiteral("\n") : QByteArrayLiteral(",\n"))
                                 + QJsonDocument(run->toJson()).toJson(QJsonDocument::Compact));
            } else {
                ok = ok && write(csvRow(*run));
            }
            ++written;
            // Runs stored since the count can push written past total; the larger of the two keeps
            // the progress from going beyond its end.
            progress.update(written, std::max<qint64>(*total, written));
        }
    }
    progress.finish();
    // With no runs the bracket closes at once and the output is "[]", which is still valid JSON.
    if (ok && json)
        ok = write(written == 0 ? QByteArrayLiteral("]\n") : QByteArrayLiteral("\n]\n"));
    if (!ok) {
        file.cancelWriting();
        return cannot(QStringLiteral("%1: %2").arg(device == &file ? outPath : QStringLiteral("standard output"), device->errorString()));
    }
    // commit() puts the finished file in place of the old one; until then a file of that name
    // keeps its old content. Errors can show this late, so the result is checked.
    if (device == &file && !file.commit())
        return cannot(QStringLiteral("%1: %2").arg(outPath, file.errorString()));
    // Bytes may still sit in a buffer here, and a full disk may show only when they are flushed.
    // Without the test the command could report success for output that was cut.
    if (device == &standardOutput && !standardOutput.flush())
        return cannot(QStringLiteral("standard output: %1").arg(standardOutput.errorString()));
    return Done;
}

// Sends first and folds afterwards: when runs still wait, the command ends with the reason before
// it touches the summaries. The local flag is not looked at, since sending needs both databases.
int ResultsCommand::sync(const QStringList &arguments, bool)
{
    cli::CommandOptions options({QStringLiteral("--retry-for")}, {QStringLiteral("--quiet")});
    if (const auto parsed = parseCommand(options, QStringLiteral("sync"), arguments, 0); !parsed)
        return usageError(parsed.error());
    const bool quiet = options.isSet(QStringLiteral("--quiet"));
    const auto retryFor = options.number(QStringLiteral("--retry-for"), 0, 0, 24 * 3600, QStringLiteral("seconds"));
    if (!retryFor)
        return cannot(retryFor.error());
    const int retrySeconds = *retryFor;

    const StationConfig config = StationConfig::load(QDir::currentPath(), m_databaseVariable);
    if (!config.addressError.isEmpty())
        return cannot(config.addressError);
    const QString localPath = QDir::current().filePath(QLatin1StringView(StationConfig::kLocalFileName));
    if (!config.central) {
        // Nothing to send; the station's own summaries are still kept (the timer runs this).
        const QString folding = QFile::exists(localPath) ? foldSummaries(false, config, quiet, kFoldWhenWaitingLocal) : QString();
        // Even when the folding went well this ends as a failure, because sync was asked to send
        // and had nowhere to send to. A folding error is added after a semicolon, so both reasons
        // are seen.
        return cannot(QStringLiteral("no central database is configured (marlune-station.ini or %1)%2")
                          .arg(QLatin1StringView(StationConfig::kDatabaseVariable), folding.isEmpty() ? QString() : "; " + folding));
    }
    if (!QFile::exists(localPath))
        return cannot(QStringLiteral("no %1 in this folder").arg(QLatin1StringView(StationConfig::kLocalFileName)));

    // The block ends the interrupt handling and the progress line before foldSummaries() sets up
    // its own.
    OutboxSync::Outcome outcome;
    {
        cli::StopOnInterrupt interrupt;
        // The progress is off with --quiet, and also when the error stream is not a terminal, so a
        // timer's log does not fill with it.
        cli::TerminalProgress progress(m_err, QStringLiteral("sync"), QStringLiteral("runs"), !quiet && ::isatty(STDERR_FILENO) != 0);
        outcome = OutboxSync(localPath, *config.central).run(retrySeconds, shownOn(progress));
        progress.finish();
    }
    // Asked before the other outcomes, because after a stop it is expected that runs wait. If
    // their number could not be read, the message speaks of the rest.
    if (outcome.stopped)
        return cannot(QStringLiteral("stopped by Ctrl+C after sending %1 result(s); %2 wait in %3 for the next sync")
                          .arg(outcome.sent)
                          .arg(outcome.waiting ? QString::number(*outcome.waiting) : QStringLiteral("the rest"), localPath));
    if (!outcome.clockWarning.isEmpty())
        m_err << "marlune-results: " << outcome.clockWarning << "\n";
    // When another process is sending (anotherSyncPid is not 0), this one has nothing of its own
    // to report, so no "sent" line is printed.
    if (!quiet && outcome.anotherSyncPid == 0 && outcome.waiting)
        m_out << "sent " << outcome.sent << " result(s) to " << config.central->toString() << "; " << *outcome.waiting
              << " waiting\n";
    // Unknown must be tested before the comparison with 0: reading an empty optional is undefined,
    // and an unknown number is no proof that everything was sent.
    if (!outcome.waiting)
        return cannot(QStringLiteral("cannot tell how many results wait in %1: %2").arg(localPath, outcome.error));
    // Runs that still wait are a failure even if others went: with 12 sent and 3 left, the command
    // prints "sent 12", then fails naming the 3 and the error.
    if (*outcome.waiting > 0)
        return cannot(QStringLiteral("%1 result(s) wait in %2: %3").arg(*outcome.waiting).arg(localPath, outcome.error));
    // The runs sent are folded into the summaries on both sides while nobody waits for them.
    for (const bool central : {false, true}) {
        const QString folding = foldSummaries(central, config, quiet, central ? kFoldWhenWaitingCentral : kFoldWhenWaitingLocal);
        if (!folding.isEmpty())
            return cannot(folding);
    }
    return Done;
}

// Returns an empty text when all went well, else the sentence to show; callers choose whether it
// stands alone or behind another reason. config.central must hold a value when central is set: it
// is read here without a test, and the callers check it first.
QString ResultsCommand::foldSummaries(bool central, const StationConfig &config, bool quiet, int atLeast)
{
    ResultStore store;
    const bool opened = central ? store.openCentral(*config.central)
                                : store.openLocal(QDir::current().filePath(QLatin1StringView(StationConfig::kLocalFileName)));
    if (!opened)
        return QStringLiteral("cannot open the results database to fold its summaries: %1").arg(store.error());
    const QString database = central ? config.central->toString() : QString::fromLatin1(StationConfig::kLocalFileName);
    SummaryKeeper keeper(store);
    // A station's transactions stay short: Marlune waits at most two seconds to store a run.
    cli::StopOnInterrupt interrupt;
    cli::TerminalProgress progress(m_err, QStringLiteral("fold"), QStringLiteral("runs"), !quiet && ::isatty(STDERR_FILENO) != 0);
    const WorkProgress told = shownOn(progress);
    // Runs are folded in batches of 200 centrally and 50 locally, and atLeast is the number that
    // must wait before the fold starts. After a stop the count still covers what was folded by
    // then, which the message below relies on.
    const std::optional<int> folded = keeper.fold(central ? 200 : 50, atLeast, told);
    progress.finish();
    if (folded && interrupt.requested())
        return QStringLiteral("stopped by Ctrl+C after folding %1 run(s) into the summaries of %2; the rest wait for the next fold")
            .arg(*folded).arg(database);
    if (!folded)
        return QStringLiteral("cannot fold the summaries of %1: %2").arg(database, keeper.error());
    if (!quiet && *folded > 0)
        m_out << "folded " << *folded << " run(s) into the summaries of " << database << "\n";
    return {};
}

int ResultsCommand::lineDay(const QStringList &arguments, bool local)
{
    cli::CommandOptions options({QStringLiteral("--time-zone"), QStringLiteral("--day-start")}, {});
    if (const auto parsed = parseCommand(options, QStringLiteral("line-day"), arguments, 0); !parsed)
        return usageError(parsed.error());
    const QString zone = options.value(QStringLiteral("--time-zone"));
    const QString start = options.value(QStringLiteral("--day-start"));
    ResultStore store;
    // With neither option the line's day is shown, and the store is opened for reading. With one
    // of the two the command refuses further down, because half a definition would leave the other
    // half to be guessed.
    if (zone.isEmpty() && start.isEmpty()) {
        if (!openForReading(store, local))
            return Cannot;
        const std::optional<LineDay> line = store.lineDay();
        if (!line)
            return cannot(store.error());
        const QDate today = line->dayOf(QDateTime::currentDateTimeUtc());
        // The end printed is the start of the next day, not the start plus 24 hours: where the
        // clocks change, a line day can last 23 or 25 hours.
        m_out << "The line's days: " << line->describe() << "\n"
              << "Today is " << today.toString(Qt::ISODate) << ", from " << isoUtc(line->startOf(today)) << " to "
              << isoUtc(line->startOf(today.addDays(1))) << "\n";
        return Done;
    }
    if (zone.isEmpty() || start.isEmpty())
        return usageError(QStringLiteral("line-day names the line's day with both --time-zone and --day-start"));
    // Checked before the store is opened for writing, so a zone or time that cannot be read
    // changes nothing.
    const auto named = LineDay::parse(zone, start);
    if (!named)
        return cannot(named.error());
    if (!openForWriting(store, local))
        return Cannot;
    // A database without runs gives 0, which is a success: the missing value, not the number,
    // tells of a failure.
    const std::optional<qint64> held = store.setLineDay(*named);
    if (!held)
        return cannot(store.error());
    m_out << "The line's days: " << named->describe() << "; the " << *held
          << " run(s) held are counted in them (the summaries are folded again by the next fold)\n";
    return Done;
}

int ResultsCommand::summarize(const QStringList &arguments, bool local)
{
    cli::CommandOptions options({}, {QStringLiteral("--quiet")});
    if (const auto parsed = parseCommand(options, QStringLiteral("summarize"), arguments, 0); !parsed)
        return usageError(parsed.error());
    const StationConfig config = StationConfig::load(QDir::currentPath(), m_databaseVariable);
    if (!local && !config.addressError.isEmpty())
        return cannot(config.addressError);
    // --local wins over a configured central database. One database is folded here, unlike in
    // sync, which folds both.
    const bool central = !local && config.central.has_value();
    if (!central && !QFile::exists(QDir::current().filePath(QLatin1StringView(StationConfig::kLocalFileName))))
        return cannot(QStringLiteral("no %1 in this folder").arg(QLatin1StringView(StationConfig::kLocalFileName)));
    // A threshold of 1 folds whatever waits, since somebody asked for it; the sync waits for 20 or
    // 100 runs.
    const QString folding = foldSummaries(central, config, options.isSet(QStringLiteral("--quiet")), 1);
    return folding.isEmpty() ? Done : cannot(folding);
}

// Reads the same options a second time, now with the day the store holds, and overwrites since and
// until. It must be called after the store is open and before the query. On failure the two are
// left as they were and the reason is printed.
bool ResultsCommand::inLineDays(ResultStore &store, const cli::CommandOptions &options, QDateTime &since, QDateTime &until)
{
    const std::optional<LineDay> line = store.lineDay();
    if (!line) {
        cannot(store.error());
        return false;
    }
    const auto range = rangeOf(options, *line);
    if (!range) {
        cannot(range.error());
        return false;
    }
    since = range->since;
    until = range->until;
    return true;
}

bool ResultsCommand::knownNames(ResultStore &store, const ResultStore::RunFilter &filter)
{
    if (filter.station.isEmpty() && filter.model.isEmpty())
        return true;
    // A mistyped name would answer "0 runs", which reads as a fact about the line.
    const std::optional<QList<ResultStore::TestCount>> counts = store.testCounts();
    if (!counts) {
        cannot(store.error());
        return false;
    }
    const auto known = [&](QString ResultStore::TestCount::*field, const QString &name) {
        return std::any_of(counts->begin(), counts->end(), [&](const ResultStore::TestCount &c) { return c.*field == name; });
    };
    // Station and model are checked apart and without regard to the time range: a station and a
    // model that both exist but never met pass, and so does a name that tested outside the range.
    // The station is looked at first, and the first unknown name ends the check.
    for (const auto &[field, name, what] : {std::tuple{&ResultStore::TestCount::station, filter.station, "station"},
                                            std::tuple{&ResultStore::TestCount::model, filter.model, "model"}}) {
        if (!name.isEmpty() && !known(field, name)) {
            cannot(QStringLiteral("no %1 \"%2\" has tested in this results database").arg(QLatin1StringView(what), name.left(80)));
            return false;
        }
    }
    return true;
}

bool ResultsCommand::openForWriting(ResultStore &store, bool local)
{
    const StationConfig config = StationConfig::load(QDir::currentPath(), m_databaseVariable);
    if (!local && !config.addressError.isEmpty()) {
        cannot(config.addressError);
        return false;
    }
    const QString localPath = QDir::current().filePath(QLatin1StringView(StationConfig::kLocalFileName));
    // Chosen by the same rule as in openForReading(), so a change lands in the database that the
    // queries read.
    const bool central = !local && config.central.has_value();
    // The local file must exist already: a change asked for in the wrong folder is refused with
    // the path that was looked for.
    if (!central && !QFile::exists(localPath)) {
        cannot(QStringLiteral("no results database in this folder (%1)").arg(localPath));
        return false;
    }
    if (!(central ? store.openCentral(*config.central) : store.openLocal(localPath))) {
        cannot(QStringLiteral("cannot open the results database: %1").arg(store.error()));
        return false;
    }
    return true;
}

int ResultsCommand::golden(const QStringList &arguments, bool local)
{
    const QString action = arguments.value(0);
    // Sizes are tested exactly, so "golden list X" and "golden add" without a SID end in the same
    // message. value() gives an empty text past the end, so a bare "golden" does too.
    const bool list = action == QLatin1StringView("list") && arguments.size() == 1;
    const bool change = (action == QLatin1StringView("add") || action == QLatin1StringView("remove")) && arguments.size() == 2;
    if (!list && !change)
        return cannot(QStringLiteral("golden takes add SID, remove SID or list"));
    const QString sid = arguments.value(1);
    // A SID of blanks is refused, but trimmed() serves this test alone: a SID with blanks at its
    // ends is passed on as it was typed.
    if (change && (sid.trimmed().isEmpty() || sid.size() > 80))
        return cannot(QStringLiteral("a SID of 1 to 80 characters, as show names it"));

    ResultStore store;
    // Listing opens for reading, so an account that cannot write to the database can still list.
    if (!(list ? openForReading(store, local) : openForWriting(store, local)))
        return Cannot;
    if (list) {
        const std::optional<QStringList> sids = GoldenFrames(store).sids();
        if (!sids)
            return cannot(store.error());
        for (const QString &s : *sids)
            m_out << s << "\n";
        return Done;
    }
    // A frame may be named before its first test, but a mistyped SID should not pass unseen.
    if (action == QLatin1StringView("add")) {
        // A warning and not an error: the SID is named golden all the same. It goes to the error
        // stream, which leaves the "golden:" line alone on standard output.
        const std::optional<QStringList> runs = store.runIdsOfSid(sid);
        if (!runs)
            return cannot(store.error());
        if (runs->isEmpty())
            m_err << "marlune-results: no run of a frame with SID " << sid
                  << " is stored yet; check the SID against marlune-results show --sid\n";
    }
    // The change goes through the SummaryKeeper, while GoldenFrames serves the list above: runs of
    // golden frames are left out of the day counts, so naming a frame has to move counts as well.
    SummaryKeeper keeper(store);
    if (!keeper.setGolden(sid, action == QLatin1StringView("add")))
        return cannot(keeper.error());
    m_out << (action == QLatin1StringView("add") ? "golden: " : "no longer golden: ") << sid << "\n";
    return Done;
}

int ResultsCommand::qualify(const QStringList &arguments, bool local)
{
    cli::CommandOptions options({kSince, kUntil}, {QStringLiteral("--json")});
    const auto range = parseRangeCommand(options, QStringLiteral("qualify"), arguments);
    if (!range)
        return usageError(range.error());
    ResultStore::RunFilter filter;
    filter.since = range->since;
    filter.until = range->until;
    // The study needs exactly the runs that yield, capability and drift leave out: the same frames
    // measured again on different stations.
    filter.golden = ResultStore::GoldenRuns::Only;
    ResultStore store;
    if (!openForReading(store, local) || !inLineDays(store, options, filter.since, filter.until))
        return Cannot;
    const auto studied = GaugeStudy::studyStored(store, filter);
    if (!studied)
        return cannot(studied.error());
    const QList<GaugeStudy::Result> &results = *studied;
    // An empty result is a failure here, also with --json: an empty list would read as a study
    // that found nothing wrong.
    if (results.isEmpty())
        return cannot(QStringLiteral("no step has golden frames tested twice on a station and on two stations: nothing to qualify"));
    if (options.isSet(QStringLiteral("--json"))) {
        m_out << QJsonDocument(versioned(QStringLiteral("qualify"), GaugeStudy::toJson(results))).toJson(QJsonDocument::Compact) << "\n";
        return Done;
    }
    m_out << QStringLiteral("method: %1\n").arg(GaugeStudy::methodName());
    for (const GaugeStudy::Result &r : results) {
        QStringList windows;
        // A step's channels can be held to different windows, so it gets one share per window.
        // With 12.3 percent, a width of 400 and 36 channels the text reads "12.3 of NAME 400 (36
        // channels)".
        for (const GaugeStudy::Window &w : r.windows)
            windows << QStringLiteral("%1 of %2 %3 (%4 channels)").arg(w.grrPercent, 0, 'f', 1).arg(w.name).arg(w.width, 0, 'f', 0).arg(w.channels);
        // %GRR is no place marker, as a marker needs a digit after the sign, and %10 and %11 are
        // read as two-digit markers, not as %1 followed by a digit. The last two texts go in
        // together in one arg(), so a % in the windows' text is not filled a second time.
        m_out << QStringLiteral("%1: %2 golden frames, %3 stations, %4 runs; repeatability %5, reproducibility %6 (interaction %7, p %8), "
                                "ndc %9\n  %GRR %10; %11 against the narrowest window\n")
                     .arg(r.step).arg(r.frames).arg(r.stations).arg(r.runs).arg(r.repeatability, 0, 'f', 2)
                     .arg(r.reproducibility, 0, 'f', 2).arg(r.interactionKept ? QStringLiteral("kept") : QStringLiteral("pooled"))
                     .arg(r.interactionP, 0, 'f', 3).arg(r.ndc ? QString::number(*r.ndc) : QStringLiteral("not defined"))
                     .arg(windows.join(QStringLiteral(", ")), r.acceptance);
        if (r.channels)
            m_out << QStringLiteral("  channels: repeatability median %1, worst %2 at %3 = %4% of its window (%5)\n")
                         .arg(r.channels->medianRepeatability, 0, 'f', 2).arg(r.channels->worstRepeatability, 0, 'f', 2)
                         .arg(r.channels->worstLabel).arg(r.channels->worstPercent, 0, 'f', 1).arg(r.channels->acceptance);
        for (const GaugeStudy::StationBias &b : r.biases)
            m_out << QStringLiteral("  %1 %2 runs, bias %3 (%4%)%5\n").arg(b.station, -12).arg(b.runs, 4).arg(b.bias, 7, 'f', 1)
                         .arg(b.biasPercent, 0, 'f', 1).arg(b.standsOut ? QStringLiteral(" *") : QString());
        // The difference is the second station minus the first, as the names in the message say.
        // biases must hold two entries whenever it is set: they are indexed without a test.
        if (r.stationDifference)
            m_out << QStringLiteral("  two stations differ by %1 (%2 minus %3); which of them is off needs a third station or a reference\n")
                         .arg(*r.stationDifference, 0, 'f', 1).arg(r.biases[1].station, r.biases[0].station);
    }
    return Done;
}

int ResultsCommand::drift(const QStringList &arguments, bool local)
{
    const QString action = arguments.value(0);
    // The first word is looked at before options are parsed, because plain drift takes no operands
    // and would refuse "ack". The words after it go on without the action.
    if (action == QLatin1StringView("ack") || action == QLatin1StringView("rebaseline"))
        return driftNote(action, arguments.mid(1), local);
    cli::CommandOptions options({kSince, kUntil, QStringLiteral("--station"), QStringLiteral("--model"), QStringLiteral("--baseline")},
                                {QStringLiteral("--json"), QStringLiteral("--three"), QStringLiteral("--nine"), QStringLiteral("--six")});
    const auto parsed = parseRunCommand(options, QStringLiteral("drift"), arguments);
    if (!parsed)
        return usageError(parsed.error());
    ResultStore::RunFilter filter = *parsed;
    Drift::Options rules;
    // The default comes from Drift::Options itself. Fewer than 10 or more than 100000 runs are
    // refused before the database is opened.
    const auto baseline = options.number(QStringLiteral("--baseline"), rules.baselineRuns, 10, 100000,
                                                       QStringLiteral("a number of runs"));
    if (!baseline)
        return cannot(baseline.error());
    rules.baselineRuns = *baseline;
    // These three add rules on request; the shift rule has no switch here.
    rules.beyondThreeSigma = options.isSet(QStringLiteral("--three"));
    rules.nineOnOneSide = options.isSet(QStringLiteral("--nine"));
    rules.sixTrending = options.isSet(QStringLiteral("--six"));

    ResultStore store;
    if (!openForReading(store, local) || !inLineDays(store, options, filter.since, filter.until) || !knownNames(store, filter))
        return Cannot;
    const auto answer = driftAlarms(store, filter, rules);
    if (!answer)
        return cannot(answer.error());
    if (options.isSet(QStringLiteral("--json"))) {
        m_out << QJsonDocument(versioned(QStringLiteral("drift"), Drift::toJson(answer->alarms, answer->charts, answer->missing))).toJson(QJsonDocument::Compact) << "\n";
        return Done;
    }
    const qsizetype open = std::count_if(answer->alarms.begin(), answer->alarms.end(), [](const Drift::Alarm &a) { return a.open; });
    m_out << QStringLiteral("%1 charts, %2 alarms (%3 open)\n").arg(answer->charts).arg(answer->alarms.size()).arg(open);
    // The frame each alarm's run tested, by its serial: what a technician looks for on the line.
    QStringList opening;
    for (const Drift::Alarm &a : answer->alarms)
        opening << a.runId;
    // One question for the runs of every alarm, instead of one per alarm. A run that opened
    // several alarms is listed more than once, and the hash keeps one entry for it.
    const std::optional<QList<ResultStore::RunSummary>> openingRuns = store.runSummaries(opening);
    if (!openingRuns)
        return cannot(store.error());
    QHash<QString, QString> serials;
    for (const ResultStore::RunSummary &r : *openingRuns)
        serials.insert(r.runId, r.sid);
    for (const Drift::Alarm &a : answer->alarms) {
        // The limits printed are the centre plus and minus three sigma whatever rule raised the
        // alarm: a centre of 100 and a sigma of 2 give 94.0 to 106.0. The first nine texts go into
        // one arg() call, so a % inside a station or model name is not taken for a later marker. A
        // run whose serial was not found shows a dash.
        m_out << QStringLiteral("  %1 %2 %3 %4 %5: run %6 (serial %7) at %8, %9 %10 against centre %11, control limits %12 to %13"
                                " (sigma %14); began with run %15 at %16; %17 runs broke it; %18\n")
                     .arg(a.station, a.model, a.step, figureName(a.figure), Drift::ruleName(a.rule), a.runId,
                          serials.value(a.runId, QStringLiteral("-")), a.at, figureName(a.figure))
                     .arg(a.value, 0, 'f', 1).arg(a.centre, 0, 'f', 1).arg(a.centre - 3 * a.sigma, 0, 'f', 1)
                     .arg(a.centre + 3 * a.sigma, 0, 'f', 1).arg(a.sigma, 0, 'f', 2).arg(a.beganRunId, a.beganAt).arg(a.points)
                     .arg(a.open ? QStringLiteral("open") : QStringLiteral("closed at run %1 (%2)").arg(a.closedRunId, a.closedBy));
        if (a.acknowledged)
            m_out << QStringLiteral("    acknowledged by %1 at %2: %3\n").arg(a.acknowledged->by, a.acknowledged->at, a.acknowledged->note);
    }
    // A series without a chart can raise no alarm, so it is listed with its reason: silence would
    // look like a series in order.
    if (!answer->missing.isEmpty())
        m_out << QStringLiteral("%1 series without a chart:\n").arg(answer->missing.size());
    for (const Drift::Missing &m : answer->missing)
        m_out << QStringLiteral("  %1 %2 %3 %4: %5\n").arg(m.station, m.model, m.step, figureName(m.figure), m.reason);
    return Done;
}

// Both actions share one parser and one set of checks. Acknowledging looks the alarm up and notes
// it; a new baseline goes to the SummaryKeeper, which takes the run, the step, who and the note.
int ResultsCommand::driftNote(const QString &action, const QStringList &arguments, bool local)
{
    const bool ack = action == QLatin1StringView("ack");
    cli::CommandOptions options({QStringLiteral("--step"), QStringLiteral("--figure"), QStringLiteral("--rule"), QStringLiteral("--note"),
                                 QStringLiteral("--by"), QStringLiteral("--baseline")},
                                {});
    if (const auto parsed = parseCommand(options, QStringLiteral("drift ") + action, arguments, 1); !parsed)
        return usageError(parsed.error());
    const QString runId = options.operands().value(0);
    const QString step = options.value(QStringLiteral("--step"));
    const QString note = options.value(QStringLiteral("--note"));
    // The defaults name a shift alarm on the level, so the common case needs just the run, --step
    // and --note.
    const QString figure = options.value(QStringLiteral("--figure"), QStringLiteral("level"));
    const QString rule = options.value(QStringLiteral("--rule"), QStringLiteral("shift"));
    // Who: the name given, else the account that runs the command.
    const QString by = options.value(QStringLiteral("--by"), currentAccount());
    if (runId.isEmpty())
        return cannot(QStringLiteral("drift %1 needs the run id of the alarm's opening run (as drift lists it)").arg(action));
    // A new baseline needs neither: an empty step stands for every step, and the note may be left
    // out.
    if (ack && (step.isEmpty() || note.trimmed().isEmpty()))
        return cannot(QStringLiteral("drift ack needs --step STEP and --note TEXT"));
    // Here the name is only tested for being known; the text itself is compared with figureName()
    // later, as the rule's is with ruleName().
    if (!figureOfName(figure))
        return cannot(QStringLiteral("--figure %1: level or noise").arg(figure.left(40)));
    if (!Drift::ruleOfName(rule))
        return cannot(QStringLiteral("--rule %1: \"shift\", \"beyond 3 sigma\", \"nine on one side\" or \"six rising or falling\"")
                          .arg(rule.left(40)));
    // The limits hold for both actions. A --by of blanks is refused, and so is an account that
    // gives no name, since a note must say who wrote it.
    if (by.trimmed().isEmpty() || by.size() > 80 || note.size() > 2000 || step.size() > 80)
        return cannot(QStringLiteral("--by of 1 to 80 characters, --note of at most 2000, --step of at most 80"));
    // The alarm as drift listed it: with the kept baseline, or the one given there.
    const auto baseline = options.number(QStringLiteral("--baseline"), chartstates::kKeptBaseline, 10, 100000,
                                                       QStringLiteral("a number of runs"));
    if (!baseline)
        return cannot(baseline.error());

    ResultStore store;
    if (!openForWriting(store, local))
        return Cannot;
    // This ends before the search for an alarm below: a baseline can start at a run that opened
    // none.
    if (!ack) {
        SummaryKeeper keeper(store);
        if (!keeper.rebaseline(runId, step, by, note))
            return cannot(keeper.error());
        m_out << QStringLiteral("new baseline from run %1 for %2\n").arg(runId, step.isEmpty() ? QStringLiteral("every step") : step);
        return Done;
    }
    // Only an alarm that is there can be acknowledged.
    ResultStore::RunFilter filter;
    // The run is loaded for its station, which narrows the search. No time range and no model are
    // set, so the alarms are looked for over that station's whole history.
    const std::optional<RunRecord> run = store.load(runId);
    if (!run)
        return cannot(store.error());
    filter.station = run->station;
    // The three extra rules are switched on so that their alarms can be found too, whichever
    // switches drift was listed with. The baseline has to be the one of that listing: with other
    // runs in the baseline the limits differ, and an alarm may open at another run or not at all.
    const auto answer = driftAlarms(store, filter, Drift::Options{*baseline, true, true, true});
    if (!answer)
        return cannot(answer.error());
    // All four must agree, since one run can open alarms on several steps, on level and noise, and
    // by more than one rule.
    const bool found = std::any_of(answer->alarms.begin(), answer->alarms.end(), [&](const Drift::Alarm &a) {
        return a.runId == runId && a.step == step && figureName(a.figure) == figure && Drift::ruleName(a.rule) == rule;
    });
    if (!found)
        return cannot(QStringLiteral("no %1 alarm of the %2 of %3 opened with run %4").arg(rule, figure, step.left(40), runId));
    // The note is written over the store's own connection, found by its name. false keeps Qt from
    // opening the connection here: the store has opened it already.
    if (const auto acked = driftnotes::acknowledge(QSqlDatabase::database(store.connectionName(), false), runId, step, figure, rule,
                                                   {by, isoUtc(QDateTime::currentDateTimeUtc()), note});
        !acked)
        return cannot(acked.error());
    m_out << QStringLiteral("acknowledged: %1 %2 %3 of run %4, by %5\n").arg(step, figure, rule, runId, by);
    return Done;
}

int ResultsCommand::capability(const QStringList &arguments, bool local)
{
    cli::CommandOptions options({kSince, kUntil, QStringLiteral("--station"), QStringLiteral("--model"), QStringLiteral("--worst")},
                                {QStringLiteral("--json"), QStringLiteral("--per-station")});
    const auto parsed = parseRunCommand(options, QStringLiteral("capability"), arguments);
    if (!parsed)
        return usageError(parsed.error());
    ResultStore::RunFilter filter = *parsed;
    const auto worst = options.number(QStringLiteral("--worst"), 0, 0, 100000); // 0: every channel
    if (!worst)
        return cannot(worst.error());

    ResultStore store;
    if (!openForReading(store, local) || !inLineDays(store, options, filter.since, filter.until) || !knownNames(store, filter))
        return Cannot;
    Capability capability(store);
    const auto rows = capability.compute(filter, options.isSet(QStringLiteral("--per-station")), *worst);
    if (!rows)
        return cannot(capability.error());
    if (options.isSet(QStringLiteral("--json"))) {
        m_out << QJsonDocument(versioned(QStringLiteral("capability"), Capability::toJson(*rows, capability.runsRead()))).toJson(QJsonDocument::Compact) << "\n";
        return Done;
    }
    // The station column only where the rows are split by station.
    const bool perStation = options.isSet(QStringLiteral("--per-station"));
    // An empty text takes the station's place when the rows are not split, and the format has no
    // space between %3 and %4, so no gap is left. When split, the name is cut or padded to 10
    // characters, with a space behind it.
    const auto station = [&](const QString &name) { return perStation ? QStringLiteral("%1 ").arg(name.left(10), -10) : QString(); };
    m_out << QStringLiteral("%1 runs; mean and sd in level units\n").arg(capability.runsRead())
          << QStringLiteral("%1 %2 %3%4 %5 %6 %7 %8 %9 %10\n").arg(QStringLiteral("model"), -12).arg(QStringLiteral("step"), -18)
                 .arg(station(QStringLiteral("station"))).arg(QStringLiteral("channel"), 7).arg(QStringLiteral("board label"), -17)
                 .arg(QStringLiteral("window"), -10).arg(QStringLiteral("runs"), 6).arg(QStringLiteral("mean"), 8)
                 .arg(QStringLiteral("sd"), 7).arg(QStringLiteral("Cpk"), 7);
    // Channels are counted from 0 inside and shown from 1. The window is joined into one text,
    // such as 200-800, so that it can be aligned as a whole. A row without a Cpk keeps its place
    // in the table with n/a.
    for (const Capability::Row &r : *rows)
        m_out << QStringLiteral("%1 %2 %3%4 %5 %6 %7 %8 %9 %10 %11\n").arg(r.model.left(12), -12).arg(r.step, -18).arg(station(r.station))
                     .arg(r.channel + 1, 7).arg(r.boardLabel, -17).arg(QStringLiteral("%1-%2").arg(r.minimum).arg(r.maximum), -10)
                     .arg(r.runs, 6).arg(r.mean, 8, 'f', 1).arg(r.deviation, 7, 'f', 2)
                     .arg(r.cpk ? QString::number(*r.cpk, 'f', 2) : QStringLiteral("n/a"), 7).arg(Capability::bandName(r.band));
    return Done;
}

int ResultsCommand::whatIf(const QStringList &arguments, bool local)
{
    cli::CommandOptions options({QStringLiteral("--settings"), kSince, kUntil, QStringLiteral("--station"),
                                 QStringLiteral("--model"), QStringLiteral("--top")},
                                {QStringLiteral("--json")});
    const auto parsed = parseRunCommand(options, QStringLiteral("whatif"), arguments);
    if (!parsed)
        return usageError(parsed.error());
    ResultStore::RunFilter filter = *parsed;
    const QString settingsPath = options.value(QStringLiteral("--settings"));
    if (settingsPath.isEmpty())
        return cannot(QStringLiteral("whatif needs --settings FILE, the settings to try"));
    const auto top = options.number(QStringLiteral("--top"), 20, 1, 10000);
    if (!top)
        return cannot(top.error());
    // The settings are read before the database is opened, so a file that cannot be read ends the
    // command first.
    const auto settings = SettingsFile::readWithoutRepair(settingsPath, StandardKind);
    if (!settings)
        return cannot(settings.error());

    ResultStore store;
    if (!openForReading(store, local) || !inLineDays(store, options, filter.since, filter.until) || !knownNames(store, filter))
        return Cannot;
    WhatIf whatIf(store, *settings);
    const std::optional<WhatIf::Answer> answer = whatIf.run(filter, *top);
    if (!answer)
        return cannot(whatIf.error());
    const WhatIf::Answer &a = *answer;
    if (options.isSet(QStringLiteral("--json"))) {
        m_out << QJsonDocument(versioned(QStringLiteral("whatif"), a.toJson(settingsPath))).toJson(QJsonDocument::Compact) << "\n";
    } else {
        // Both yields are shares of the same first tests, so they can be compared: 90 and 93 of
        // 100 give 90.0% then, 93.0% now. The two directions are counted apart, because equal
        // numbers each way would leave the yield unchanged and hide that runs changed at all.
        m_out << QStringLiteral("%1 runs of %2 frames judged again with %3\n").arg(a.runs).arg(a.frames).arg(settingsPath)
              << QStringLiteral("  PASS -> NG: %1 runs, %2 frames\n").arg(a.passToNg).arg(a.framesPassToNg)
              << QStringLiteral("  NG -> PASS: %1 runs, %2 frames\n").arg(a.ngToPass).arg(a.framesNgToPass)
              << QStringLiteral("  first-pass yield: %1 then, %2 now (%3 first tests)\n")
                     .arg(percent(a.firstPassThen, a.firstTests), percent(a.firstPassNow, a.firstTests)).arg(a.firstTests);
        // Why other level or noise limits may change nothing: this firmware reads them from the frame.
        if (a.windowsFromFrame > 0)
            m_out << QStringLiteral("  %1 of these runs (PVN 0x3321-0x3FFE, 0x4321-0x4FFE) take their level and noise windows from the\n"
                                    "  frame, not from the settings file: only its AGC, reverse and step limits apply to them\n")
                         .arg(a.windowsFromFrame);
        if (!a.channels.isEmpty()) {
            m_out << QStringLiteral("  channels that would fail most (over %1 failing runs):\n").arg(a.channelRuns)
                  << QStringLiteral("    %1 %2 %3 %4\n").arg(QStringLiteral("channel set"), -14).arg(QStringLiteral("board label"), -18)
                         .arg(QStringLiteral("failures"), 9).arg(QStringLiteral("runs"), 6);
            for (const WhatIf::ChannelCount &c : a.channels)
                m_out << QStringLiteral("    %1 %2 %3 %4\n").arg(c.channelSet, -14).arg(c.boardLabel, -18).arg(c.failures, 9).arg(c.runs, 6);
        }
        for (const WhatIf::Change &c : a.changes)
            m_out << QStringLiteral("  %1 %2 %3 -> %4\n").arg(c.runId, c.sid, c.then ? QStringLiteral("PASS") : QStringLiteral("NG"),
                                                              c.now ? QStringLiteral("PASS") : QStringLiteral("NG"));
    }
    // What standard output holds is sent first, so that on a terminal the runs that could not be
    // judged come after the answer.
    m_out.flush();
    // Runs that could not be judged make the exit code a failure although the answer has been
    // printed, also as JSON: a script must not take it for an answer about the whole range.
    if (a.cannotSay == 0)
        return Done;
    for (const QString &run : a.cannotSayRuns)
        m_err << "marlune-results: cannot say of run " << run << "\n";
    return cannot(QStringLiteral("%1 run(s) could not be judged again with these settings").arg(a.cannotSay));
}

// Removes nothing until the central database has confirmed the candidates: it lists what may go,
// asks which of it is held whole, and gives up if one is missing. Record files follow after the
// runs are gone.
int ResultsCommand::prune(const QStringList &arguments, bool)
{
    cli::CommandOptions options({QStringLiteral("--keep-days")}, {QStringLiteral("--records"), QStringLiteral("--as-configured")});
    if (const auto parsed = parseCommand(options, QStringLiteral("prune"), arguments, 0); !parsed)
        return usageError(parsed.error());
    const bool asConfigured = options.isSet(QStringLiteral("--as-configured"));
    // Equal flags mean that neither or both were given. The days must come from one source, so the
    // two cases are refused alike.
    if (asConfigured == options.isSet(QStringLiteral("--keep-days")))
        return cannot(QStringLiteral("prune needs --keep-days N (days from 0 to %1) or --as-configured").arg(StationConfig::kMostKeepDays));
    const StationConfig config = StationConfig::load(QDir::currentPath(), m_databaseVariable);
    int days = 0;
    bool records = options.isSet(QStringLiteral("--records"));
    if (asConfigured) {
        // Malformed pruning settings stop the command with --as-configured; with --keep-days they
        // play no part.
        if (!config.pruneError.isEmpty())
            return cannot(config.pruneError);
        // No keep_days is a choice and not a failure, so the timer's call ends well, before the
        // central address is looked at.
        if (!config.keepDays) {
            m_out << "the station file sets no keep_days: nothing pruned\n";
            return Done;
        }
        days = *config.keepDays;
        // --records on the command line adds to the station file's choice; a file without
        // prune_records does not switch it off.
        records = records || config.pruneRecords;
    } else {
        const auto given = options.number(QStringLiteral("--keep-days"), 0, 0, StationConfig::kMostKeepDays,
                                                        QStringLiteral("a number of days"));
        if (!given)
            return cannot(given.error());
        days = *given;
    }
    if (!config.addressError.isEmpty())
        return cannot(config.addressError);
    if (!config.central)
        return cannot(QStringLiteral("prune removes only what reached the central database, and this station names none: "
                                     "its results.db is the only copy"));
    const QString localPath = QDir::current().filePath(QLatin1StringView(StationConfig::kLocalFileName));
    if (!QFile::exists(localPath))
        return cannot(QStringLiteral("no results database in this folder (%1)").arg(localPath));
    ResultStore local;
    if (!local.openLocal(localPath))
        return cannot(QStringLiteral("cannot open the local database: %1").arg(local.error()));
    // Taken once, so that the runs, the record files and the messages share one moment. With 90
    // days to keep it lies 90 days back; with 0 it is now, and no run is spared for its age.
    const QDateTime before = QDateTime::currentDateTimeUtc().addDays(-days);
    const std::optional<QList<ResultStore::HeldRun>> candidates = local.prunableRuns(before);
    if (!candidates)
        return cannot(local.error());
    // A run leaves the station only once the central database the station file names now says
    // it holds that run whole: it may have been switched, or restored from an older copy.
    QSet<QString> confirmed;
    // With no candidate the central database is not opened, so its absence does not stop the
    // record files from being pruned.
    if (!candidates->isEmpty()) {
        ResultStore central;
        if (!central.openCentral(*config.central)) // as the sync opens it: an empty database holds nothing
            return cannot(QStringLiteral("nothing pruned: the central database cannot confirm what it holds: %1").arg(central.error()));
        const std::optional<QSet<QString>> whole = central.heldWhole(*candidates);
        if (!whole)
            return cannot(QStringLiteral("nothing pruned: the central database cannot confirm what it holds: %1").arg(central.error()));
        confirmed = *whole;
    }
    // One missing run stops the whole removal. With 40 candidates and 38 confirmed, the 2 missing
    // are queued to be sent again, none of the 40 is removed, and the command fails; once a sync
    // has sent them, a later prune can go through.
    if (confirmed.size() < candidates->size()) {
        QStringList missing;
        for (const ResultStore::HeldRun &run : *candidates) {
            if (!confirmed.contains(run.runId))
                missing << run.runId;
        }
        if (!Outbox(local).queueAgain(missing))
            return cannot(local.error());
        return cannot(QStringLiteral("nothing pruned: %1 of %2 run(s) sent before are not whole in the central database %3 "
                                     "(switched, or restored from an older copy?); they are queued to be sent again")
                          .arg(missing.size()).arg(candidates->size()).arg(config.central->toString()));
    }
    // The confirmed set goes along with the same moment, so a run sent since the list was made,
    // which nobody has confirmed, is not in it.
    const std::optional<int> removed = local.pruneSent(before, confirmed);
    if (!removed)
        return cannot(local.error());
    m_out << QStringLiteral("removed %1 run(s) that ended before %2 and that the central database holds whole\n")
                 .arg(*removed)
                 .arg(isoUtc(before));
    if (records) {
        // These are the record files to spare: a run that waits has not reached the central
        // database yet. If the list cannot be read, no file is removed.
        const std::optional<QStringList> waiting = Outbox(local).waitingStamps();
        if (!waiting)
            return cannot(local.error());
        const recordpruning::Pruned files = recordpruning::prune(QDir::currentPath(), before, QSet<QString>(waiting->begin(), waiting->end()));
        m_out << QStringLiteral("removed %1 record file(s) last written before %2\n").arg(files.removed).arg(isoUtc(before));
        // Told after the count, since some files may have gone before the error.
        if (!files.error.isEmpty())
            return cannot(files.error);
    }
    return Done;
}

// Reads the station's own file with or without --local, since the runs waiting to be sent are kept
// there. The central database is named from the configuration but not contacted, so the command
// answers while it is away.
int ResultsCommand::status(const QStringList &arguments, bool)
{
    if (!arguments.isEmpty())
        return cannot(QStringLiteral("status takes no %1").arg(arguments.first().left(40)));
    const QString localPath = QDir::current().filePath(QLatin1StringView(StationConfig::kLocalFileName));
    ResultStore local;
    if (!local.openLocalForReading(localPath))
        return cannot(QStringLiteral("cannot open the local database: %1").arg(local.error()));
    Outbox outbox(local);
    const std::optional<Outbox::Waiting> waiting = outbox.waiting();
    // Each question is asked only if the one before was answered, and a failure leaves the later
    // ones empty. One test of runs then covers the three, and local.error() still tells of the
    // first failure, as no later question has replaced it.
    const std::optional<Outbox::SyncState> state = waiting ? outbox.syncState() : std::nullopt;
    const std::optional<int> runs = state ? local.runCount() : std::nullopt;
    if (!runs)
        return cannot(local.error());
    const StationConfig config = StationConfig::load(QDir::currentPath(), m_databaseVariable);
    const qint64 syncPid = OutboxSync::runningSyncPid(localPath);
    const auto orNever = [](const QString &time) { return time.isEmpty() ? QStringLiteral("never") : time; };
    m_out << "Station        " << config.station << "\n"
          << "Central        " << (config.central ? config.central->toString() : QStringLiteral("none")) << "\n"
          << "Runs stored    " << *runs << "\n"
          << "Waiting        " << waiting->runs << "\n"
          << "Oldest waiting " << (waiting->oldestEndedAt.isEmpty() ? QStringLiteral("-") : waiting->oldestEndedAt) << "\n"
          << "Last attempt   " << orNever(state->lastAttempt) << "\n"
          << "Last success   " << orNever(state->lastSuccess) << "\n"
          << "Last error     " << (state->lastError.isEmpty() ? QStringLiteral("-") : state->lastError) << "\n"
          << "Sync running   " << (syncPid == 0 ? QStringLiteral("no") : QStringLiteral("yes (process %1)").arg(syncPid)) << "\n";
    return Done;
}

int ResultsCommand::importReports(const QStringList &arguments, bool)
{
    if (!arguments.isEmpty())
        return cannot(QStringLiteral("import takes no %1").arg(arguments.first().left(40)));
    const StationConfig config = StationConfig::load(QDir::currentPath(), m_databaseVariable);
    const QString localPath = QDir::current().filePath(QLatin1StringView(StationConfig::kLocalFileName));
    if (!QFile::exists(localPath))
        return cannot(QStringLiteral("no results database in this folder (%1)").arg(localPath));
    ResultStore local;
    if (!local.openLocal(localPath))
        return cannot(QStringLiteral("cannot open the local database: %1").arg(local.error()));
    cli::StopOnInterrupt interrupt;
    cli::TerminalProgress progress(m_err, QStringLiteral("import"), QStringLiteral("reports"));
    const WorkProgress told = shownOn(progress);
    // The third argument says whether imported runs are queued for sending: without a central
    // database a queue would grow that nothing empties.
    const ReportImport::Outcome outcome = ReportImport::importMissing(local, QDir::currentPath(), config.central.has_value(), told);
    progress.finish();
    // This ends in a semicolon and without a line break because the counts follow on the same
    // line. They are printed after a stop as well, since runs stored by then stay.
    if (outcome.stopped)
        m_out << "stopped by Ctrl+C after " << outcome.looked << " of " << outcome.reports << " reports; ";
    m_out << "stored " << outcome.stored << " run(s) from their reports; " << outcome.present << " were stored already";
    if (outcome.pruned > 0)
        m_out << "; " << outcome.pruned << " were pruned here after the central database took them";
    if (outcome.withoutRunId > 0)
        m_out << "; " << outcome.withoutRunId << " report(s) from before reports named their run were left";
    m_out << "\n";
    for (const QString &skipped : outcome.skipped)
        m_err << "marlune-results: skipped " << skipped << "\n";
    if (!outcome.error.isEmpty())
        return cannot(outcome.error);
    // Skipped reports and a stop each end with the failing code, though the counts were printed.
    // No message is added here, as both have been told above.
    return outcome.skipped.isEmpty() && !outcome.stopped ? Done : Cannot;
}

int ResultsCommand::check(const QStringList &arguments, bool local)
{
    if (!arguments.isEmpty())
        return cannot(QStringLiteral("check takes no %1").arg(arguments.first().left(40)));
    ResultStore store;
    if (!openForReading(store, local))
        return Cannot;
    SummaryCheck check(store);
    const QStringList findings = check.run();
    for (const QString &finding : findings)
        m_out << finding << "\n";
    m_out << QStringLiteral("%1 run(s) recounted").arg(check.runsRecounted());
    // These days are told but are no finding: their sums hold runs that are no longer stored here,
    // so a recount would show a difference that is no damage.
    if (check.daysNotRecounted() > 0)
        m_out << QStringLiteral("; %1 day(s) of channel sums not recounted: they keep runs pruned here").arg(check.daysNotRecounted());
    m_out << "\n";
    if (!findings.isEmpty())
        return cannot(QStringLiteral("the results database is damaged or its summaries differ from its runs (%1 finding(s) above)")
                          .arg(findings.size()));
    m_out << "the results database is whole and its summaries agree with its runs\n";
    return Done;
}

// Checks its options, builds the server, listens, then stays in the event loop until the
// application quits. The server is given a function that opens a store instead of an open one, so
// it can open the database again later by itself.
int ResultsCommand::serve(const QStringList &arguments, bool local)
{
    ServeOptions options;
    cli::CommandOptions given({QStringLiteral("--listen"), QStringLiteral("--token-file"), QStringLiteral("--max-live"),
                               QStringLiteral("--workers")}, {});
    if (const auto parsed = parseCommand(given, QStringLiteral("serve"), arguments, 0); !parsed)
        return usageError(parsed.error());
    const QString listen = given.value(QStringLiteral("--listen"));
    const QString tokenFile = given.value(QStringLiteral("--token-file"));
    const QString maxLive = given.value(QStringLiteral("--max-live"));
    const QString workers = given.value(QStringLiteral("--workers"));
    // Taken in turn: the first that is wrong is said.
    std::expected<void, QString> taken;
    // A default expected<void> is a success, so the first option is looked at whenever it was
    // given. An option that was not given leaves what ServeOptions starts with.
    if (taken && !listen.isEmpty())
        taken = options.parseListen(listen);
    if (taken && !tokenFile.isEmpty())
        taken = options.readTokenFile(tokenFile);
    if (taken && !maxLive.isEmpty())
        taken = options.parseMaxLive(maxLive);
    if (taken && !workers.isEmpty())
        taken = options.parseWorkers(workers);
    // Runs last, when the address and the token are both in: whether a token is needed depends on
    // the address.
    if (taken)
        taken = options.complete();
    if (!taken)
        return cannot(taken.error());

    const StationConfig config = StationConfig::load(QDir::currentPath(), m_databaseVariable);
    if (!local && !config.addressError.isEmpty())
        return cannot(config.addressError);
    const bool central = !local && config.central.has_value();
    const QString localPath = QDir::current().absoluteFilePath(QLatin1StringView(StationConfig::kLocalFileName));
    // Each connection of the server: its API's, and its watcher's.
    // Read only, as a supervisor's account can; why the last opening failed is kept to be said.
    auto lastError = std::make_shared<QString>();
    // The lambda takes copies, so it does not depend on this function's variables when the server
    // calls it. lastError is a shared pointer for that reason: copies of the opener write to the
    // one text that is read here after a failed start.
    RunWatcher::Opener opener = [central, config, localPath, lastError]() -> std::unique_ptr<ResultStore> {
        auto store = std::make_unique<ResultStore>();
        const bool open = central ? store->openCentralForReading(*config.central, 2) : store->openLocalForReading(localPath);
        // The statement limit is set on central connections alone, and a connection that refuses
        // it is not used. The error is copied before returning, because the store that holds it is
        // destroyed then.
        if (!open || (central && !store->limitStatementTime(3000))) {
            *lastError = store->error();
            return nullptr;
        }
        return store;
    };
    DashboardServer server(opener, central ? QString() : localPath, options.token, options.workers);
    server.setMaxStreams(options.maxLive);
    // A database that is away at the start (a central server still booting, a station's
    // results.db before its first test) is waited for, not a reason to end: the page says so.
    if (!server.start())
        m_err << "The results database does not answer (" << *lastError
              << "): the dashboard answers 503 and opens it again every 2 s\n";
    // Flushed by hand, here and below, because main() does so only after run() returns, which is
    // when serving ends.
    m_err.flush();
    // A result of 0 means that the server is not listening, and that ends the command, whereas a
    // database that does not answer does not.
    if (server.serve(options.address, options.port) == 0)
        return cannot(QStringLiteral("cannot listen on %1:%2").arg(options.address.toString()).arg(options.port));
    // An IPv6 address is put in brackets, since its own colons could not be told from the one
    // before the port.
    const QString host = options.address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QLatin1Char('[') + options.address.toString() + QLatin1Char(']')
                             : options.address.toString();
    m_out << "Serving the results dashboard of the " << (central ? "central" : "local") << " database on http://" << host
          << ":" << options.port << "/" << (options.token.isEmpty() ? "" : " (with its access token)") << "\n";
    m_out.flush();
    return QCoreApplication::exec() == 0 ? Done : Cannot;
}
