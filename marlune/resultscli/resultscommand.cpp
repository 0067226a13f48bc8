#include "resultscommand.h"

#include "cli/options.h"
#include "evaluation/resultjson.h"
#include "dashboard/dashboardserver.h"
#include "dashboard/serveoptions.h"
#include "results/resultstore.h"
#include "results/stationconfig.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QSaveFile>
#include <QThread>

namespace {

const char kUsage[] =
    "Usage: marlune-results [--local] COMMAND [OPTIONS]\n"
    "Run in a station's working folder. Reads the central database the station file\n"
    "(marlune-station.ini) or MARLUNE_RESULTS_DB names, else the local results.db; --local reads\n"
    "the local one in any case.\n"
    "\n"
    "  yield [--by day|station|model|pvn] [--since T] [--until T]\n"
    "        tests, passes, frames tested and first-pass yield (a frame's first test in the range)\n"
    "  failures [--top N] [--since T] [--until T]\n"
    "        the channels that fail most, by channel set and board label (default top 20)\n"
    "  show RUN|latest|--sid SID [--json]\n"
    "        one run (or every run of a frame's serial), readable or as JSON\n"
    "  export --csv|--json [--since T] [--until T] [--out FILE]\n"
    "        the runs of a time range (everything by default) to a file or standard output\n"
    "  serve [--listen ADDRESS:PORT] [--token-file FILE]\n"
    "        serves the dashboard page and its JSON API (default 127.0.0.1:8750), live; beyond\n"
    "        the loopback address every request needs the token the file holds\n"
    "  sync [--retry-for SECONDS] [--quiet]\n"
    "        sends the runs waiting in the local results.db to the central database now and\n"
    "        prints how many; with --retry-for it keeps trying (with backoff) for that long\n"
    "\n"
    "Times T are UTC: 2026-12-16 (a whole day; as --until it includes that day) or\n"
    "2026-12-16T08:00:00. Exit codes: 0 done, 2 cannot (the reason is printed).\n";

bool takeRange(QStringList &arguments, QDateTime &since, QDateTime &until, QString &problem)
{
    QString sinceText, untilText;
    if (!cli::takeOption(arguments, QStringLiteral("--since"), sinceText, problem)
        || !cli::takeOption(arguments, QStringLiteral("--until"), untilText, problem))
        return false;
    if (!parseUtcTime(sinceText, false, since)) {
        problem = QStringLiteral("--since %1 is not a date (2026-12-16) or a UTC time (2026-12-16T08:00:00)").arg(sinceText);
        return false;
    }
    if (!parseUtcTime(untilText, true, until)) {
        problem = QStringLiteral("--until %1 is not a date (2026-12-16) or a UTC time (2026-12-16T08:00:00)").arg(untilText);
        return false;
    }
    return true;
}

QString percent(int part, int whole)
{
    return whole == 0 ? QStringLiteral("-") : QString::asprintf("%.1f%%", 100.0 * part / whole);
}

QString csvField(const QString &value)
{
    if (!value.contains(QLatin1Char(',')) && !value.contains(QLatin1Char('"')) && !value.contains(QLatin1Char('\n'))
        && !value.contains(QLatin1Char('\r')))
        return value;
    QString quoted = value;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace

int ResultsCommand::cannot(const QString &why)
{
    m_err << "marlune-results: " << why << "\n";
    m_err.flush();
    return Cannot;
}

bool ResultsCommand::openForReading(ResultStore &store, bool local)
{
    const StationConfig config = StationConfig::load(QDir::currentPath(), m_databaseVariable);
    if (!local && !config.addressError.isEmpty()) {
        cannot(config.addressError);
        return false;
    }
    for (const QString &problem : config.problems)
        m_err << "marlune-results: " << problem << "\n";
    if (!local && config.central) {
        if (!store.openCentral(*config.central)) {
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
    if (arguments.isEmpty() || arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
        (arguments.isEmpty() ? m_err : m_out) << kUsage;
        return arguments.isEmpty() ? Cannot : Done;
    }
    const bool local = cli::takeFlag(arguments, QStringLiteral("--local"));
    const QString command = arguments.isEmpty() ? QString() : arguments.takeFirst();
    if (command == QLatin1StringView("sync"))
        return sync(arguments);
    if (command == QLatin1StringView("serve"))
        return serve(arguments, local);
    const QStringList known{QStringLiteral("yield"), QStringLiteral("failures"), QStringLiteral("show"), QStringLiteral("export")};
    if (!known.contains(command))
        return cannot(QStringLiteral("unknown command \"%1\"; see --help").arg(command.left(40)));

    ResultStore store;
    if (!openForReading(store, local))
        return Cannot;
    if (command == QLatin1StringView("yield"))
        return yield(store, arguments);
    if (command == QLatin1StringView("failures"))
        return failures(store, arguments);
    if (command == QLatin1StringView("show"))
        return show(store, arguments);
    return exportRuns(store, arguments);
}

int ResultsCommand::yield(ResultStore &store, QStringList arguments)
{
    QString by = QStringLiteral("day"), problem;
    QDateTime since, until;
    if (!cli::takeOption(arguments, QStringLiteral("--by"), by, problem) || !takeRange(arguments, since, until, problem))
        return cannot(problem);
    if (!arguments.isEmpty())
        return cannot(QStringLiteral("yield takes no %1").arg(arguments.first()));
    const std::optional<ResultStore::YieldBy> group = ResultStore::yieldByNamed(by);
    if (!group)
        return cannot(QStringLiteral("--by %1: day, station, model or pvn").arg(by.left(40)));
    const auto rows = store.yield(*group, since, until);
    if (!rows)
        return cannot(store.error());
    m_out << QStringLiteral("%1 %2 %3 %4 %5 %6\n")
                 .arg(by, -20).arg(QStringLiteral("tests"), 7).arg(QStringLiteral("passes"), 7)
                 .arg(QStringLiteral("frames"), 7).arg(QStringLiteral("first-pass"), 10).arg(QStringLiteral("FPY"), 7);
    ResultStore::YieldRow total;
    for (const auto &r : *rows) {
        m_out << QStringLiteral("%1 %2 %3 %4 %5 %6\n")
                     .arg(r.group.left(20), -20).arg(r.tests, 7).arg(r.passes, 7).arg(r.frames, 7)
                     .arg(r.firstPassPasses, 10).arg(percent(r.firstPassPasses, r.frames), 7);
        total.tests += r.tests;
        total.passes += r.passes;
        total.frames += r.frames;
        total.firstPassPasses += r.firstPassPasses;
    }
    m_out << QStringLiteral("%1 %2 %3 %4 %5 %6\n")
                 .arg(QStringLiteral("all"), -20).arg(total.tests, 7).arg(total.passes, 7).arg(total.frames, 7)
                 .arg(total.firstPassPasses, 10).arg(percent(total.firstPassPasses, total.frames), 7);
    return Done;
}

int ResultsCommand::failures(ResultStore &store, QStringList arguments)
{
    QString topText = QStringLiteral("20"), problem;
    QDateTime since, until;
    if (!cli::takeOption(arguments, QStringLiteral("--top"), topText, problem) || !takeRange(arguments, since, until, problem))
        return cannot(problem);
    if (!arguments.isEmpty())
        return cannot(QStringLiteral("failures takes no %1").arg(arguments.first()));
    bool ok = false;
    const int top = topText.toInt(&ok);
    if (!ok || top < 1 || top > 10000)
        return cannot(QStringLiteral("--top %1: a number from 1 to 10000").arg(topText.left(40)));
    const auto rows = store.failures(top, since, until);
    if (!rows)
        return cannot(store.error());
    m_out << QStringLiteral("%1 %2 %3 %4\n").arg(QStringLiteral("channel set"), -14).arg(QStringLiteral("board label"), -18)
                 .arg(QStringLiteral("failures"), 9).arg(QStringLiteral("runs"), 6);
    for (const auto &r : *rows)
        m_out << QStringLiteral("%1 %2 %3 %4\n").arg(r.channelSet, -14).arg(r.boardLabel, -18).arg(r.failures, 9).arg(r.runs, 6);
    return Done;
}

int ResultsCommand::show(ResultStore &store, QStringList arguments)
{
    QString sid, problem;
    if (!cli::takeOption(arguments, QStringLiteral("--sid"), sid, problem))
        return cannot(problem);
    const bool json = cli::takeFlag(arguments, QStringLiteral("--json"));
    if (!cli::firstOption(arguments).isEmpty())
        return cannot(QStringLiteral("show takes no %1").arg(cli::firstOption(arguments)));
    QStringList ids;
    if (!sid.isEmpty()) {
        if (!arguments.isEmpty())
            return cannot(QStringLiteral("show takes a run or --sid, not both"));
        ids = store.runIdsOfSid(sid);
        if (ids.isEmpty())
            return cannot(QStringLiteral("no run of a frame with SID %1").arg(sid.left(80)));
    } else {
        if (arguments.size() != 1)
            return cannot(QStringLiteral("show needs one run id, latest, or --sid SID"));
        const QString id = arguments.first() == QLatin1StringView("latest") ? store.latestRunId() : arguments.first();
        if (id.isEmpty())
            return cannot(QStringLiteral("the database holds no runs"));
        ids << id;
    }
    QJsonArray documents;
    for (const QString &id : ids) {
        const std::optional<RunRecord> run = store.load(id);
        if (!run)
            return cannot(store.error());
        if (json) {
            documents.append(run->toJson());
            continue;
        }
        const TestResult &r = run->result;
        m_out << "Run " << run->runId << " on " << run->station << ", " << isoUtc(run->startedAt) << " to "
              << isoUtc(run->endedAt) << "\n"
              << "  Frame   " << r.identity.model << " (" << r.identity.deviceName << "), VID "
              << QString::asprintf("0x%04X, PID 0x%04X, PVN 0x%04X", r.identity.vid, r.identity.pid, r.identity.pvn) << "\n"
              << "  SID " << r.identity.sid << ", FID " << r.identity.fid << "\n"
              << "  Plan " << r.plan.number << ", Marlune " << r.programVersion << ", records " << r.stamp << "\n"
              << "  Verdict " << (r.verdict ? (*r.verdict ? "PASS" : "NG") : "none") << " (" << endingName(r.ending) << ")\n";
        for (const StepResult &s : r.steps) {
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
    if (json)
        m_out << QJsonDocument(ids.size() == 1 && sid.isEmpty() ? QJsonDocument(documents.first().toObject())
                                                                  : QJsonDocument(documents))
                     .toJson(QJsonDocument::Indented);
    return Done;
}

int ResultsCommand::exportRuns(ResultStore &store, QStringList arguments)
{
    QString outPath, problem;
    QDateTime since, until;
    if (!cli::takeOption(arguments, QStringLiteral("--out"), outPath, problem) || !takeRange(arguments, since, until, problem))
        return cannot(problem);
    const bool csv = cli::takeFlag(arguments, QStringLiteral("--csv"));
    const bool json = cli::takeFlag(arguments, QStringLiteral("--json"));
    if (csv == json)
        return cannot(QStringLiteral("export needs one of --csv and --json"));
    if (!arguments.isEmpty())
        return cannot(QStringLiteral("export takes no %1").arg(arguments.first()));

    QByteArray data;
    QTextStream text(&data);
    if (csv)
        text << "run_id,station,started_at,ended_at,vid,pid,pvn,model,sid,fid,device_name,plan,verdict,ending,failing,ng_lines\r\n";
    QJsonArray runs;
    for (const QString &id : store.runIdsBetween(since, until)) {
        const std::optional<RunRecord> run = store.load(id);
        if (!run)
            return cannot(store.error());
        if (json) {
            runs.append(run->toJson());
            continue;
        }
        const TestResult &r = run->result;
        const QStringList fields{run->runId, run->station, isoUtc(run->startedAt), isoUtc(run->endedAt),
                                 QString::asprintf("0x%04X", r.identity.vid), QString::asprintf("0x%04X", r.identity.pid),
                                 QString::asprintf("0x%04X", r.identity.pvn), r.identity.model, r.identity.sid,
                                 r.identity.fid, r.identity.deviceName, QString::number(r.plan.number),
                                 r.verdict ? (*r.verdict ? QStringLiteral("PASS") : QStringLiteral("NG")) : QString(),
                                 endingName(r.ending), QString::number(r.ngLines.size()),
                                 r.ngLines.join(QStringLiteral(" | "))};
        QStringList quoted;
        for (const QString &f : fields)
            quoted << csvField(f);
        text << quoted.join(QLatin1Char(',')) << "\r\n";
    }
    text.flush();
    if (json)
        data = QJsonDocument(runs).toJson(QJsonDocument::Indented);
    if (outPath.isEmpty()) {
        m_out << QString::fromUtf8(data);
        return Done;
    }
    QSaveFile file(outPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        return cannot(QStringLiteral("%1: %2").arg(outPath, file.errorString()));
    return Done;
}

int ResultsCommand::sync(QStringList arguments)
{
    QString retryText = QStringLiteral("0"), problem;
    if (!cli::takeOption(arguments, QStringLiteral("--retry-for"), retryText, problem))
        return cannot(problem);
    const bool quiet = cli::takeFlag(arguments, QStringLiteral("--quiet"));
    if (!arguments.isEmpty())
        return cannot(QStringLiteral("sync takes no %1").arg(arguments.first()));
    bool ok = false;
    const int retrySeconds = retryText.toInt(&ok);
    if (!ok || retrySeconds < 0 || retrySeconds > 24 * 3600)
        return cannot(QStringLiteral("--retry-for %1: seconds from 0 to 86400").arg(retryText.left(40)));

    const StationConfig config = StationConfig::load(QDir::currentPath(), m_databaseVariable);
    if (!config.addressError.isEmpty())
        return cannot(config.addressError);
    if (!config.central)
        return cannot(QStringLiteral("no central database is configured (marlune-station.ini or %1)")
                          .arg(QLatin1StringView(StationConfig::kDatabaseVariable)));
    const QString localPath = QDir::current().filePath(QLatin1StringView(StationConfig::kLocalFileName));
    if (!QFile::exists(localPath))
        return cannot(QStringLiteral("no %1 in this folder").arg(QLatin1StringView(StationConfig::kLocalFileName)));

    ResultStore local;
    if (!local.openLocal(localPath))
        return cannot(QStringLiteral("cannot open the local database: %1").arg(local.error()));
    // One attempt at a time per station, the lock held only while sending: a sync waiting to
    // try again leaves the way free for another.
    QLockFile lock(localPath + QStringLiteral(".sync.lock"));
    lock.setStaleLockTime(0);
    int sent = 0;
    int pause = 1;
    QString lastError;
    const QDeadlineTimer deadline(qint64(retrySeconds) * 1000);
    for (;;) {
        bool failed = false;
        if (!lock.tryLock(retrySeconds > 0 ? 0 : 30000)) {
            if (retrySeconds > 0)
                return Done; // another sync is sending: it takes these runs too
            failed = true;
            lastError = QStringLiteral("another sync kept the station's results busy");
        } else {
            ResultStore central;
            failed = !central.openCentral(*config.central, 5);
            // Each run in a transaction of its own, sent before it leaves the outbox: a run is
            // never half stored, and one sent twice is stored once.
            for (QStringList waiting = failed ? QStringList() : local.unsentRunIds(100); !waiting.isEmpty() && !failed;
                 waiting = local.unsentRunIds(100)) {
                for (const QString &id : waiting) {
                    const std::optional<RunRecord> run = local.load(id);
                    if (!run || !central.store(*run) || !local.markSent(id)) {
                        failed = true;
                        break;
                    }
                    ++sent;
                }
            }
            if (failed)
                lastError = central.error().isEmpty() ? local.error() : central.error();
            lock.unlock();
        }
        if (!failed || deadline.hasExpired() || retrySeconds == 0 || !QFile::exists(localPath))
            break;
        QThread::sleep(ulong(std::min<qint64>(pause, std::max<qint64>(1, deadline.remainingTime() / 1000))));
        pause = std::min(pause * 2, 60);
    }
    const int waiting = local.unsentCount();
    if (!quiet)
        m_out << "sent " << sent << " result(s) to " << config.central->toString() << "; " << waiting << " waiting\n";
    if (waiting > 0)
        return cannot(QStringLiteral("%1 result(s) wait in %2: %3").arg(waiting).arg(localPath, lastError));
    return Done;
}

int ResultsCommand::serve(QStringList arguments, bool local)
{
    ServeOptions options;
    QString listen, tokenFile, problem;
    if (!cli::takeOption(arguments, QStringLiteral("--listen"), listen, problem)
        || !cli::takeOption(arguments, QStringLiteral("--token-file"), tokenFile, problem))
        return cannot(problem);
    if (!arguments.isEmpty())
        return cannot(QStringLiteral("serve takes no %1").arg(arguments.first().left(40)));
    if ((!listen.isEmpty() && !options.parseListen(listen, problem))
        || (!tokenFile.isEmpty() && !options.readTokenFile(tokenFile, problem)) || !options.complete(problem))
        return cannot(problem);

    const StationConfig config = StationConfig::load(QDir::currentPath(), m_databaseVariable);
    if (!local && !config.addressError.isEmpty())
        return cannot(config.addressError);
    const bool central = !local && config.central.has_value();
    const QString localPath = QDir::current().absoluteFilePath(QLatin1StringView(StationConfig::kLocalFileName));
    // Each connection of the server: its API's, and its watcher's.
    RunWatcher::Opener opener = [central, config, localPath]() -> std::unique_ptr<ResultStore> {
        auto store = std::make_unique<ResultStore>();
        const bool open = central ? store->openCentral(*config.central, 2) : store->openLocalForReading(localPath);
        if (!open || (central && !store->limitStatementTime(3000)))
            return nullptr;
        return store;
    };
    DashboardServer server(opener, central ? QString() : localPath, options.token);
    if (!server.start(problem))
        return cannot(problem);
    if (server.serve(options.address, options.port) == 0)
        return cannot(QStringLiteral("cannot listen on %1:%2").arg(options.address.toString()).arg(options.port));
    const QString host = options.address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QLatin1Char('[') + options.address.toString() + QLatin1Char(']')
                             : options.address.toString();
    m_out << "Serving the results dashboard of the " << (central ? "central" : "local") << " database on http://" << host
          << ":" << options.port << "/" << (options.token.isEmpty() ? "" : " (with its access token)") << "\n";
    m_out.flush();
    return QCoreApplication::exec() == 0 ? Done : Cannot;
}
