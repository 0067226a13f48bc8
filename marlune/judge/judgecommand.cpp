#include "judgecommand.h"

#include "cli/options.h"
#include "evaluation/resultjson.h"
#include "plots/plotpainter.h"
#include "recordings/reportfile.h"
#include "recordings/limitsuggestion.h"
#include "recordings/recordedtest.h"
#include "settings/settingsfile.h"

#include <QBuffer>
#include <QDir>
#include <QHash>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

namespace {

const char kUsage[] =
    "Usage: marlune-judge [--log LOG] [--settings SETTINGS] [--json FILE] DATAFILE...\n"
    "       marlune-judge suggest [--margin 10%|3sd] [--out SETTINGS] DATAFILE...\n"
    "\n"
    "Re-runs the test recorded in each data file (data/Marlune-<stamp>.dat) with the frame and the\n"
    "limits its run's log (log/Marlune-<stamp>.log) names, and prints the verdict and the failing\n"
    "channels as the live test wrote them. The AGC window, which the log does not hold, comes from\n"
    "Marlune.xml in the recording's working folder (or the defaults when it has none).\n"
    "\n"
    "  --log LOG            the run's log, when it is not beside the data file (one data file only)\n"
    "  --settings SETTINGS  judge with the limits of this settings file, as the test derives them\n"
    "                       for the recorded frame\n"
    "  --json FILE          write the result (an array of results for several data files)\n"
    "  --plot DIR           write the plot and the histogram of every step as PNG files into DIR\n"
    "\n"
    "suggest proposes limits from recordings of frames known to be good and writes them as a\n"
    "settings file Marlune loads (default Marlune-suggested.xml):\n"
    "  --margin M           beyond the levels and noise seen: a percentage (10%) or a number of\n"
    "                       standard deviations (3sd); default 10%\n"
    "  --out SETTINGS       where to write the settings file\n"
    "\n"
    "Exit codes: 0 PASS, 1 NG, 2 cannot judge (the reason is printed).\n";

// The verdict the live run put in the summary (Marlune.txt beside the recording) for its stamp.
QString recordedVerdict(const QString &dataPath)
{
    const QString stamp = RecordedTest::stampOf(dataPath);
    QFile summary(QFileInfo(dataPath).absolutePath() + QStringLiteral("/../Marlune.txt"));
    if (stamp.isEmpty() || !summary.open(QIODevice::ReadOnly))
        return {};
    QString verdict;
    for (const QByteArray &line : summary.readAll().split('\n')) {
        const QList<QByteArray> parts = line.trimmed().split('\t');
        if (parts.size() == 2 && parts[0] == stamp.toLatin1())
            verdict = QString::fromLatin1(parts[1]);
    }
    return verdict;
}

// The settings in force beside recordings: Marlune.xml in their working folder, or the
// defaults. Read once per folder however many recordings it holds.
class SettingsBeside
{
public:
    TestSettings of(const QString &dataPath)
    {
        const QString path = QDir::cleanPath(QFileInfo(dataPath).absolutePath() + QStringLiteral("/../")
                                             + QLatin1StringView(SettingsFile::kStandardFileName));
        if (const auto known = m_read.constFind(path); known != m_read.cend())
            return *known;
        TestSettings settings = defaultSettings(StandardKind);
        QString ignored;
        if (QFileInfo::exists(path) && !SettingsFile::readWithoutRepair(path, StandardKind, settings, ignored))
            settings = defaultSettings(StandardKind);
        m_read.insert(path, settings);
        return settings;
    }

private:
    QHash<QString, TestSettings> m_read;
};

} // namespace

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
    if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
        m_out << kUsage;
        return Pass;
    }
    if (!arguments.isEmpty() && arguments.first() == QLatin1StringView("suggest"))
        return suggest(arguments.mid(1));
    return judge(arguments);
}

int JudgeCommand::judge(const QStringList &given)
{
    QStringList files = given;
    QString logPath, settingsPath, jsonPath, plotFolder, problem;
    if (!cli::takeOption(files, QStringLiteral("--log"), logPath, problem)
        || !cli::takeOption(files, QStringLiteral("--settings"), settingsPath, problem)
        || !cli::takeOption(files, QStringLiteral("--json"), jsonPath, problem)
        || !cli::takeOption(files, QStringLiteral("--plot"), plotFolder, problem))
        return usage(problem);
    if (const QString unknown = cli::firstOption(files); !unknown.isEmpty())
        return usage(QStringLiteral("unknown option %1").arg(unknown));
    if (files.isEmpty())
        return usage(QStringLiteral("no data file to judge"));
    if (!logPath.isEmpty() && files.size() > 1)
        return usage(QStringLiteral("--log names the log of one data file; give one data file with it"));

    TestSettings replacement{};
    if (!settingsPath.isEmpty()) {
        QString error;
        if (!SettingsFile::readWithoutRepair(settingsPath, StandardKind, replacement, error)) {
            m_err << "marlune-judge: " << error << "\n";
            return CannotJudge;
        }
    }

    const bool single = files.size() == 1;
    SettingsBeside beside;
    int passed = 0, failed = 0, unjudged = 0;
    QStringList changed;
    QJsonArray results;
    QList<TestResult> judged;
    for (const QString &dataPath : files) {
        RecordedTest test;
        std::optional<TestResult> result;
        if (test.load(dataPath, logPath.isEmpty() ? RecordedTest::logBeside(dataPath) : logPath)) {
            if (settingsPath.isEmpty())
                test.applySettings(beside.of(dataPath), false);
            else
                test.applySettings(replacement, true);
            result = test.judge();
        }
        if (!result) {
            ++unjudged;
            if (single)
                m_err << "marlune-judge: cannot judge " << test.error() << "\n";
            else
                m_out << dataPath << ": cannot judge: " << test.error() << "\n";
            continue;
        }
        const bool pass = *result->verdict;
        pass ? ++passed : ++failed;
        const QString verdict = pass ? QStringLiteral("PASS") : QStringLiteral("NG");
        results.append(resultjson::toJson(*result));
        judged << *result;
        if (single) {
            m_out << verdict << "\n";
            for (const QString &line : result->ngLines)
                m_out << line << "\n";
        } else {
            const QString before = recordedVerdict(dataPath);
            m_out << dataPath << ": " << verdict;
            if (!pass)
                m_out << " (" << result->ngLines.size() << " failing channel lines)";
            if (!before.isEmpty() && before != verdict) {
                m_out << ", was " << before;
                changed << QStringLiteral("%1 (%2 -> %3)").arg(dataPath, before, verdict);
            }
            m_out << "\n";
        }
    }
    if (!single) {
        m_out << files.size() << " data files: " << passed << " PASS, " << failed << " NG, " << unjudged
              << " cannot judge; " << changed.size() << " would change verdict" << (changed.isEmpty() ? "" : ":") << "\n";
        for (const QString &c : changed)
            m_out << "  " << c << "\n";
    }
    m_out.flush();

    if (unjudged > 0)
        return CannotJudge; // nothing is written for a batch with a file that cannot be judged
    if (!jsonPath.isEmpty()) {
        const QJsonDocument document = single ? QJsonDocument(results.first().toObject()) : QJsonDocument(results);
        QString error;
        if (!reportfile::saveAtomically(jsonPath, document.toJson(QJsonDocument::Compact), &error)) {
            m_err << "marlune-judge: cannot write " << error << "\n";
            return CannotJudge;
        }
    }
    if (!plotFolder.isEmpty()) {
        QString error;
        if (!writePictures(judged, plotFolder, &error)) {
            m_err << "marlune-judge: cannot write the pictures: " << error << "\n";
            return CannotJudge;
        }
    }
    return failed > 0 ? Ng : Pass;
}

bool JudgeCommand::writePictures(const QList<TestResult> &results, const QString &folder, QString *error)
{
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("%1: cannot create the folder").arg(folder);
        return false;
    }
    for (const TestResult &result : results) {
        for (int s = 0; s < result.steps.size(); ++s) {
            const StepResult &step = result.steps[s];
            const StepPlot plot = StepPlot::of(step);
            const QString stem = QDir(folder).filePath(QStringLiteral("%1-%2-%3").arg(result.stamp).arg(s + 1, 2, 10, QLatin1Char('0')).arg(step.title));
            const QImage pictures[] = {plotpainter::plotImage(plot), plotpainter::histogramImage(StepHistograms::of(plot))};
            const QString names[] = {stem + QStringLiteral("-plot.png"), stem + QStringLiteral("-histogram.png")};
            for (int i = 0; i < 2; ++i) {
                QSaveFile file(names[i]);
                if (!file.open(QIODevice::WriteOnly) || !pictures[i].save(&file, "PNG") || !file.commit()) {
                    *error = QStringLiteral("%1: %2").arg(names[i], file.errorString());
                    return false;
                }
            }
        }
    }
    return true;
}

int JudgeCommand::suggest(const QStringList &given)
{
    QStringList files = given;
    QString marginText = QStringLiteral("10%"), outPath = QStringLiteral("Marlune-suggested.xml"), problem;
    if (!cli::takeOption(files, QStringLiteral("--margin"), marginText, problem)
        || !cli::takeOption(files, QStringLiteral("--out"), outPath, problem))
        return usage(problem);
    if (const QString unknown = cli::firstOption(files); !unknown.isEmpty())
        return usage(QStringLiteral("unknown option %1").arg(unknown));
    Margin margin;
    if (!margin.parse(marginText))
        return usage(QStringLiteral("--margin %1 is neither a percentage (10%) nor standard deviations (3sd)").arg(marginText));
    if (files.isEmpty()) {
        m_err << "marlune-judge: suggest: no recordings of good frames were given\n";
        return CannotJudge;
    }

    QList<TestResult> good;
    SettingsBeside beside;
    for (const QString &dataPath : files) {
        RecordedTest test;
        std::optional<TestResult> result;
        if (test.load(dataPath, RecordedTest::logBeside(dataPath))) {
            test.applySettings(beside.of(dataPath), false);
            result = test.judge();
        }
        if (!result) {
            m_err << "marlune-judge: suggest: cannot read " << test.error() << "\n";
            return CannotJudge;
        }
        good << *result;
    }

    LimitSuggestion suggestion(margin);
    if (!suggestion.propose(good)) {
        m_err << "marlune-judge: suggest: " << suggestion.error() << "\n";
        return CannotJudge;
    }

    m_out << "Limits from " << good.size() << " good frame(s), margin " << margin.toString() << ":\n";
    for (const ChannelSetProposal &p : suggestion.channelSets()) {
        m_out << QStringLiteral("%1").arg(p.title, -18);
        if (p.window != LevelWindow::None)
            m_out << QStringLiteral("levels %1..%2 -> %3..%4").arg(p.lowest).arg(p.highest).arg(p.minimum).arg(p.maximum);
        if (p.noiseChecked)
            m_out << QStringLiteral("   noise up to %1 -> %2").arg(p.highestNoise).arg(p.noiseMaximum);
        m_out << "\n";
        for (int i = 0; i < p.frames.size() && i < files.size(); ++i) {
            const auto &c = p.frames[i];
            if (c.aboveMinimum == UINT32_MAX && c.noiseBelowMaximum == INT64_MAX)
                continue; // this frame's plan has no such channel set
            m_out << "    " << QFileInfo(files[i]).fileName() << ":";
            if (c.aboveMinimum != UINT32_MAX)
                m_out << " " << c.aboveMinimum << " above the minimum, " << c.belowMaximum << " below the maximum";
            if (c.noiseBelowMaximum != INT64_MAX)
                m_out << (c.aboveMinimum != UINT32_MAX ? "," : "") << " noise " << c.noiseBelowMaximum << " below its maximum";
            m_out << "\n";
        }
    }
    if (suggestion.someLimitsFromTValues())
        m_out << "Note: frames of PVN 0x3321..0x3FFE and 0x4321..0x4FFE take their level and noise limits from their own\n"
                 "T-values; for them only the AGC and reverse limits of this file apply.\n";

    QByteArray document;
    QBuffer buffer(&document);
    buffer.open(QIODevice::WriteOnly);
    SettingsFile writer;
    writer.setKind(StandardKind);
    writer.writeDocument(&buffer, suggestion.settings());
    QString error;
    if (!reportfile::saveAtomically(outPath, document, &error)) {
        m_err << "marlune-judge: suggest: cannot write " << error << "\n";
        return CannotJudge;
    }
    m_out << "Wrote " << outPath << " (copy it to Marlune.xml in the station's working folder to use it).\n";
    return Pass;
}
