/*
 * Turns a command line into one of two jobs: judging recordings again, or proposing limits from
 * good ones. Both load each data file with its log into a RecordedTest, apply settings and then
 * judge, in that order, and both go on to the next file when one cannot be judged. The judging job
 * counts outcomes in a Tally, which together with any write error decides the exit code. The
 * proposing job collects passing results, hands them to LimitSuggestion and writes a settings
 * file. Readable results go to m_out, but the judging job moves them to m_err when the JSON takes
 * standard output.
 */
#include "judgecommand.h"

#include "cli/options.h"
#include "cli/terminalprogress.h"
#include "evaluation/resultjson.h"
#include "judge/judgejsonoutput.h"
#include "plots/steppictures.h"
#include "recordings/reportfile.h"
#include "recordings/limitsuggestion.h"
#include "recordings/recordedtest.h"
#include "recordings/settingsbeside.h"
#include "recordings/summaryfile.h"
#include "settings/settingsfile.h"

#include <QBuffer>
#include <QDir>
#include <QHash>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

namespace {

// Printed whole for --help and after a usage error, so its exit codes have to stay in step with
// ExitCode, and its defaults with those set in suggest().
const char kUsage[] =
    "Usage: marlune-judge [--log LOG] [--settings SETTINGS] [--json FILE] DATAFILE...\n"
    "       marlune-judge suggest [--margin 10%|3sd] [--out SETTINGS] DATAFILE...\n"
    "\n"
    "Re-runs the test recorded in each data file (data/Marlune-<stamp>.dat) with the frame and the\n"
    "limits its run's log (log/Marlune-<stamp>.log) names, and prints the verdict and the failing\n"
    "channels as the live test wrote them. The log is also looked for beside the data file. The\n"
    "limits in force come from the run's report (report/Marlune-<stamp>.json) when it has one;\n"
    "else from the log, and the AGC window, which the log does not hold, from Marlune.xml in the\n"
    "recording's working folder (or the defaults when it has none). A log whose values are not\n"
    "those of the data file's test is refused. A family-5 frame's test also needs the DELTA file\n"
    "beside its data file (data/Marlune-<stamp>.delta) and its report, which hold its DELTA\n"
    "frames and its boards.\n"
    "\n"
    "  --log LOG            the run's log, when it is not beside the data file (one data file only)\n"
    "  --settings SETTINGS  judge with the limits of this settings file, as the test derives them\n"
    "                       for the recorded frame\n"
    "  --json FILE          write the result (an array of results for several data files);\n"
    "                       - for standard output (the readable lines then go to standard error)\n"
    "  --plot DIR           write the plot and the histogram of every step as PNG files into DIR\n"
    "\n"
    "suggest proposes limits from recordings of frames known to be good and writes them as a\n"
    "settings file Marlune loads (default Marlune-suggested.xml):\n"
    "  --margin M           beyond the levels and noise seen: a percentage (10%) or a number of\n"
    "                       standard deviations (3sd); default 10%\n"
    "  --out SETTINGS       where to write the settings file (- for standard output)\n"
    "\n"
    "  --help, --version\n"
    "\n"
    "Exit codes: 0 PASS, 1 NG, 2 cannot judge or a usage error (the reason is printed). In a batch,\n"
    "the recordings that could be judged are written even when some cannot (exit 2 at the end).\n";

} // namespace

// Returns CannotJudge so that a caller can end with `return usage(...)`; an empty problem prints
// the text alone.
int JudgeCommand::usage(const QString &problem)
{
    if (!problem.isEmpty())
        m_err << "marlune-judge: " << problem << "\n\n";
    m_err << kUsage;
    m_err.flush();
    return CannotJudge;
}

int JudgeCommand::run(const QStringList &arguments)
{
    // Looked for anywhere in the list and before any parsing, so `suggest --help`, or --help
    // beside faulty options, still prints the text and gives 0.
    if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
        m_out << kUsage;
        return Pass;
    }
    if (arguments.contains(QStringLiteral("--version"))) {
        m_out << "marlune-judge " << kMarluneVersion << "\n";
        return Pass;
    }
    // The word counts only as the first argument and is cut off here, because suggest() parses
    // just what follows it.
    if (!arguments.isEmpty() && arguments.first() == QLatin1StringView("suggest"))
        return suggest(arguments.mid(1));
    return judge(arguments);
}

// Settles what concerns the whole batch first (options, settings file, JSON target, picture
// folder), then judges file by file, so a bad path ends the run before a recording is loaded.
int JudgeCommand::judge(const QStringList &given)
{
    cli::CommandOptions options({QStringLiteral("--log"), QStringLiteral("--settings"), QStringLiteral("--json"),
                                 QStringLiteral("--plot")}, {});
    if (const auto parsed = options.parse(given); !parsed)
        return usage(parsed.error());
    const QStringList files = options.operands();
    const QString logPath = options.value(QStringLiteral("--log"));
    const QString settingsPath = options.value(QStringLiteral("--settings"));
    const QString jsonPath = options.value(QStringLiteral("--json"));
    const QString plotFolder = options.value(QStringLiteral("--plot"));
    if (files.isEmpty())
        return usage(QStringLiteral("no data file to judge"));
    if (!logPath.isEmpty() && files.size() > 1)
        return usage(QStringLiteral("--log names the log of one data file; give one data file with it"));

    TestSettings replacement{};
    // Read once ahead of the loop, so that one set of limits holds for the whole batch. Without
    // --settings, replacement keeps its initial values and stays unused, as the loop tests
    // settingsPath again.
    if (!settingsPath.isEmpty()) {
        const auto read = SettingsFile::readWithoutRepair(settingsPath, StandardKind);
        if (!read) {
            m_err << "marlune-judge: " << read.error() << "\n";
            return CannotJudge;
        }
        replacement = *read;
    }

    const bool single = files.size() == 1;
    JudgeJsonOutput json(jsonPath, single);
    // isOpen() is also false when no --json was given, so wanted() has to be asked too; without it
    // a plain run would end here with an error.
    if (json.wanted() && !json.isOpen()) {
        m_err << "marlune-judge: cannot write " << jsonPath << ": " << json.errorString() << "\n";
        return CannotJudge;
    }
    // With the JSON on standard output, the readable lines go to standard error.
    QTextStream &lines = jsonPath == QLatin1StringView("-") ? m_err : m_out;
    if (!plotFolder.isEmpty() && !QDir().mkpath(plotFolder)) {
        m_err << "marlune-judge: cannot write the pictures: " << plotFolder << ": cannot create the folder\n";
        return CannotJudge;
    }
    SettingsBeside beside;
    Tally tally;
    // Holds the first write failure only. Once it is set, no more JSON or pictures are written,
    // but the remaining files are still judged and their verdicts printed.
    QString writeError;
    // A batch whose lines go to a file shows how far it is on the terminal; lines shown on the
    // terminal are their own sign of life.
    cli::TerminalProgress progress(m_err, QStringLiteral("judge"), QStringLiteral("data files"),
                                   !single && &lines == &m_out && ::isatty(STDOUT_FILENO) == 0 && ::isatty(STDERR_FILENO) != 0);
    qint64 done = 0;
    for (const QString &dataPath : files) {
        // Passes the number of files finished before this one: of 8 files the first shows 0 and
        // the last 7, and the update after the loop brings it to 8.
        progress.update(done++, files.size());
        RecordedTest test;
        // Stays empty both when the load fails and when judge() gives nothing, so one test below
        // covers both, with the reason in test.error().
        std::optional<TestResult> result;
        if (test.load(dataPath, logPath.isEmpty() ? RecordedTest::logBeside(dataPath) : logPath)) {
            if (settingsPath.isEmpty())
                test.applySettings(beside.of(dataPath), false);
            else
                test.applySettings(replacement, true);
            result = test.judge();
        }
        // A batch names the file among its readable lines, in its place between the verdicts,
        // while a single file's reason goes to standard error. Either way the entry in unjudged
        // makes the exit code 2.
        if (!result) {
            tally.unjudged << dataPath;
            if (single)
                m_err << "marlune-judge: cannot judge " << test.error() << "\n";
            else
                lines << dataPath << ": cannot judge: " << test.error() << "\n";
            continue;
        }
        if (!test.limitsSource().isEmpty())
            ++tally.fromReports;
        // Goes to standard error so that the readable lines of a single file hold nothing but the
        // verdict and its NG lines.
        if (single && settingsPath.isEmpty())
            m_err << "marlune-judge: limits in force "
                  << (test.limitsSource().isEmpty() ? QStringLiteral("from the run's log, the AGC window from Marlune.xml beside it "
                                                                     "(the run left no report)")
                                                    : QStringLiteral("from the run's report %1").arg(test.limitsSource()))
                  << "\n";
        // Told before the JSON and the pictures are written, so the verdict is out even when that
        // writing fails.
        tellVerdict(lines, dataPath, *result, single, tally);
        if (writeError.isEmpty() && json.wanted() && !json.add(*result))
            writeError = QStringLiteral("cannot write %1: %2").arg(jsonPath, json.errorString());
        if (writeError.isEmpty() && !plotFolder.isEmpty()) {
            if (const auto written = writeStepPictures(*result, plotFolder); !written)
                writeError = QStringLiteral("cannot write the pictures: %1").arg(written.error());
        }
    }
    progress.update(done, files.size());
    progress.finish();
    if (!single)
        tellBatch(lines, int(files.size()), tally, !settingsPath.isEmpty());
    lines.flush();
    // Skipped after an earlier failure, of the pictures too: a JSON file that is not finished is
    // never committed, and one already at that path stays as it was.
    if (writeError.isEmpty() && json.wanted() && !json.finish())
        writeError = QStringLiteral("cannot write %1: %2").arg(jsonPath, json.errorString());
    if (!writeError.isEmpty()) {
        m_err << "marlune-judge: " << writeError << "\n";
        return CannotJudge;
    }
    // Comes before the NG test, so cannot judge outranks NG: of 3 files with one PASS, one NG and
    // one unjudged, the exit code is 2, not 1.
    if (!tally.unjudged.isEmpty()) {
        if (!single)
            m_err << "marlune-judge: " << tally.unjudged.size() << " of " << files.size()
                  << " data files cannot be judged (listed above); the others' results are written\n";
        return CannotJudge;
    }
    return tally.failed > 0 ? Ng : Pass;
}

// Needs a result whose verdict is set, as it is read without a check. Besides printing, it keeps
// the tally's passed, failed and changed up to date.
void JudgeCommand::tellVerdict(QTextStream &lines, const QString &dataPath, const TestResult &result, bool single, Tally &tally)
{
    const bool pass = *result.verdict;
    pass ? ++tally.passed : ++tally.failed;
    const QString verdict = pass ? QStringLiteral("PASS") : QStringLiteral("NG");
    if (single) {
        lines << verdict << "\n";
        for (const QString &line : result.ngLines)
            lines << line << "\n";
    } else {
        // An empty earlier verdict, or one equal to the new one, adds nothing. A run recorded as
        // PASS that now fails on 3 lines reads "FILE: NG (3 failing channel lines), was PASS" and
        // is listed again at the batch's end.
        const QString before = recordedVerdict(dataPath);
        lines << dataPath << ": " << verdict;
        if (!pass)
            lines << " (" << result.ngLines.size() << " failing channel lines)";
        if (!before.isEmpty() && before != verdict) {
            lines << ", was " << before;
            tally.changed << QStringLiteral("%1 (%2 -> %3)").arg(dataPath, before, verdict);
        }
        lines << "\n";
    }
    // Flushed per file, so that a long batch shows each verdict as soon as it is known.
    lines.flush();
}

void JudgeCommand::tellBatch(QTextStream &lines, int files, const Tally &tally, bool settingsGiven)
{
    lines << files << " data files: " << tally.passed << " PASS, " << tally.failed << " NG, " << tally.unjudged.size()
          << " cannot judge; " << tally.changed.size() << " would change verdict" << (tally.changed.isEmpty() ? "" : ":") << "\n";
    for (const QString &c : tally.changed)
        lines << "  " << c << "\n";
    // Unjudged files have no limits to account for. With 7 PASS, 1 NG and 2 unjudged, judged is 8;
    // if 5 of them used reports, the other 3 count for logs and Marlune.xml.
    const int judged = tally.passed + tally.failed;
    if (!settingsGiven && judged > 0)
        lines << "Limits in force: " << tally.fromReports << " from their runs' reports, " << judged - tally.fromReports
              << " from their logs and Marlune.xml\n";
}

// Judges each recording with its own limits, keeps those that pass, and derives one settings file
// from them all. Skipped recordings do not change the exit code as long as one good one is left.
int JudgeCommand::suggest(const QStringList &given)
{
    cli::CommandOptions options({QStringLiteral("--margin"), QStringLiteral("--out")}, {});
    if (const auto parsed = options.parse(given); !parsed)
        return usage(parsed.error());
    const QStringList files = options.operands();
    const QString marginText = options.value(QStringLiteral("--margin"), QStringLiteral("10%"));
    const QString outPath = options.value(QStringLiteral("--out"), QStringLiteral("Marlune-suggested.xml"));
    Margin margin;
    if (!margin.parse(marginText))
        return usage(QStringLiteral("--margin %1 is neither a percentage (10%) nor standard deviations (3sd)").arg(marginText));
    if (files.isEmpty()) {
        m_err << "marlune-judge: suggest: no recordings of good frames were given\n";
        return CannotJudge;
    }

    // Only frames the live test would have passed teach limits: a recording judged NG with its
    // own limits, or one that cannot be judged, is named and left out.
    QList<TestResult> good;
    // Runs parallel to good: both grow together, so index i names the recording of result i.
    // tellProposal() relies on that to put file names to frames.
    QStringList used;
    SettingsBeside beside;
    for (const QString &dataPath : files) {
        RecordedTest test;
        std::optional<TestResult> result;
        if (test.load(dataPath, RecordedTest::logBeside(dataPath))) {
            test.applySettings(beside.of(dataPath), false);
            result = test.judge();
        }
        if (!result) {
            m_err << "marlune-judge: suggest: skipped " << dataPath << ": cannot judge it: " << test.error() << "\n";
            continue;
        }
        // A result without a verdict counts as not good, so only an explicit PASS gets through.
        if (!result->verdict.value_or(false)) {
            m_err << "marlune-judge: suggest: skipped " << dataPath << ": NG with its own limits ("
                  << result->ngLines.size() << " failing channel lines); only good frames teach limits\n";
            continue;
        }
        good << *result;
        used << dataPath;
    }
    if (good.isEmpty()) {
        m_err << "marlune-judge: suggest: none of the " << files.size() << " recordings is of a frame that passed\n";
        return CannotJudge;
    }
    if (good.size() == 1)
        m_err << "marlune-judge: suggest: warning: limits from a single recording only follow that one frame; "
                 "give recordings of several good frames\n";
    // The distinct PVNs in the order first seen, as four hex digits at least (0x12 gives 0x0012).
    // Several of them only bring a warning; the proposal goes on.
    QStringList pvns;
    for (const TestResult &r : good) {
        const QString pvn = QString::asprintf("0x%04X", r.identity.pvn);
        if (!pvns.contains(pvn))
            pvns << pvn;
    }
    if (pvns.size() > 1)
        m_err << "marlune-judge: suggest: warning: the recordings are of frames of several PVNs (" << pvns.join(QStringLiteral(", "))
              << "): one settings file's limits then cover them all\n";

    LimitSuggestion suggestion(margin);
    if (!suggestion.propose(good)) {
        m_err << "marlune-judge: suggest: " << suggestion.error() << "\n";
        return CannotJudge;
    }

    m_out << "Limits from " << good.size() << " good frame(s) of " << files.size() << " recording(s), margin "
          << margin.toString() << ":\n";
    for (const ChannelSetProposal &p : suggestion.channelSets())
        tellProposal(p, used);
    if (suggestion.someLimitsFromTValues())
        m_out << "Note: frames of PVN 0x3321..0x3FFE and 0x4321..0x4FFE take their level and noise limits from their own\n"
                 "T-values; for them only the AGC and reverse limits of this file apply.\n";

    // Built in memory first, so that the same bytes can go to standard output or to a file.
    QByteArray document;
    QBuffer buffer(&document);
    buffer.open(QIODevice::WriteOnly);
    SettingsFile writer;
    writer.setKind(StandardKind);
    writer.writeDocument(&buffer, suggestion.settings());
    if (outPath == QLatin1StringView("-")) { // the settings on standard output, after the report above
        m_out << QString::fromUtf8(document);
        return Pass;
    }
    // Saved atomically, so a failed write does not leave half a settings file at outPath.
    if (const auto saved = reportfile::saveAtomically(outPath, document); !saved) {
        m_err << "marlune-judge: suggest: cannot write " << saved.error() << "\n";
        return CannotJudge;
    }
    m_out << "Wrote " << outPath << " (copy it to Marlune.xml in the station's working folder to use it).\n";
    return Pass;
}

// Prints only the parts that the set has: levels, edges and noise each have their own condition,
// tested once for the proposed limits and again for where the extremes lay.
void JudgeCommand::tellProposal(const ChannelSetProposal &p, const QStringList &recordings)
{
    // The title is padded on the right to 18 columns so that the figures line up; a longer title
    // is not cut.
    m_out << QStringLiteral("%1").arg(p.title, -18);
    if (p.window != LevelWindow::None)
        m_out << QStringLiteral("levels %1..%2 -> %3..%4").arg(p.lowest).arg(p.highest).arg(p.minimum).arg(p.maximum);
    if (p.hasEdges)
        m_out << QStringLiteral("   edges from %1 -> %2").arg(p.edgeLowest).arg(p.edgeMinimum);
    if (p.noiseChecked)
        m_out << QStringLiteral("   noise up to %1 -> %2").arg(p.highestNoise).arg(p.noiseMaximum);
    m_out << "\n";
    if (p.window != LevelWindow::None)
        m_out << "    lowest at " << p.lowestAt << "; highest at " << p.highestAt << "\n";
    if (p.hasEdges)
        m_out << "    lowest edge at " << p.edgeLowestAt << "\n";
    if (p.noiseChecked)
        m_out << "    noisiest at " << p.highestNoiseAt << "\n";
    // Stops at the shorter of the two lists, as the pairing is by index alone.
    for (int i = 0; i < p.frames.size() && i < recordings.size(); ++i) {
        const auto &c = p.frames[i];
        if (c.aboveMinimum == UINT32_MAX && c.noiseBelowMaximum == INT64_MAX)
            continue; // this frame's plan has no such channel set
        m_out << "    " << QFileInfo(recordings[i]).fileName() << ":";
        if (c.aboveMinimum != UINT32_MAX)
            m_out << " " << c.aboveMinimum << " above the minimum, " << c.belowMaximum << " below the maximum";
        // The comma is needed only after level figures: "120 above the minimum, 80 below the
        // maximum, noise 14 below its maximum", but " noise 14 below its maximum" alone.
        if (c.noiseBelowMaximum != INT64_MAX)
            m_out << (c.aboveMinimum != UINT32_MAX ? "," : "") << " noise " << c.noiseBelowMaximum << " below its maximum";
        m_out << "\n";
    }
}
