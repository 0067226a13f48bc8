// Re-judging recorded tests and proposing limits, on one core. Records one real plan-1 test
// (Marlune, unattended, against the simulated demo frame), copies it to many data files with
// their own run stamps, then times re-judging them and proposing limits from 1,000 of them.
// Usage: bench_judge [files]   (default 1000)
#include "recordings/limitsuggestion.h"
#include "recordings/recordedtest.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

const QString kStation = QStringLiteral(STATION_DIR);

// Runs Marlune as a child process inside the folder, so the data and log folders read later appear
// there. True only when it ends within 60 seconds with exit code 0; a failed start, a timeout or
// another exit code gives false.
bool recordOneTest(const QString &folder)
{
    for (const char *file : {"Marlune", "libKelvane.so"})
        QFile::copy(kStation + QLatin1Char('/') + QLatin1StringView(file), folder + QLatin1Char('/') + QLatin1StringView(file));
    // The frame is named by a relative path below, so the folder needs its own frames entry.
    QFile::link(kStation + QStringLiteral("/frames"), folder + QStringLiteral("/frames"));
    QProcess marlune;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KELVANE_FRAME"), QStringLiteral("frames/demo-4322.ini"));
    // A socket inside the temporary folder keeps this run apart from any other simulated frame on
    // the machine.
    env.insert(QStringLiteral("KELVANE_SOCKET"), folder + QStringLiteral("/ctl.sock"));
    env.remove(QStringLiteral("DISPLAY"));
    marlune.setProcessEnvironment(env);
    marlune.setWorkingDirectory(folder);
    marlune.start(folder + QStringLiteral("/Marlune"), {QStringLiteral("--unattended"), QStringLiteral("-platform"), QStringLiteral("offscreen")});
    // The exit code means something only once the process has finished, hence the order of the two
    // checks.
    return marlune.waitForFinished(60000) && marlune.exitCode() == 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Text that is not a number reads as 0 and is raised to 1, so files.first() and
    // results.first() below have an element.
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 1000;
    QTemporaryDir dir;
    if (!recordOneTest(dir.path())) {
        std::fprintf(stderr, "bench_judge: the unattended test of the demo frame did not pass\n");
        return 1;
    }
    const QStringList data = QDir(dir.filePath(QStringLiteral("data"))).entryList(QDir::Files);
    const QStringList logs = QDir(dir.filePath(QStringLiteral("log"))).entryList(QDir::Files);
    // Both lists were taken before any copying, so they hold just the recorded pair that every
    // copy is made from.
    if (data.size() != 1 || logs.size() != 1)
        return 1;
    QStringList files;
    const QDateTime start(QDate(2026, 1, 1), QTime(0, 0));
    for (int i = 0; i < count; ++i) {
        // One second apart, so each name is new: i = 0 gives 2026-01-01-00-00-00 and i = 61 gives
        // 2026-01-01-00-01-01. QFile::copy does not overwrite, so a repeated stamp would yield no
        // new file.
        const QString stamp = start.addSecs(i).toString(QStringLiteral("yyyy-MM-dd-hh-mm-ss"));
        const QString path = dir.filePath(QStringLiteral("data/Marlune-%1.dat").arg(stamp));
        QFile::copy(dir.filePath(QStringLiteral("data/") + data.first()), path);
        QFile::copy(dir.filePath(QStringLiteral("log/") + logs.first()), dir.filePath(QStringLiteral("log/Marlune-%1.log").arg(stamp)));
        files << path;
    }
    const qint64 bytes = QFileInfo(files.first()).size();

    QElapsedTimer timer;
    timer.start();
    QList<TestResult> results;
    results.reserve(count);
    for (const QString &path : files) {
        RecordedTest test;
        std::optional<TestResult> result;
        // A failed load leaves result empty, so the one check below catches both loading and
        // judging failures.
        if (test.load(path, RecordedTest::logBeside(path))) {
            test.applySettings(defaultSettings(StandardKind), false);
            result = test.judge();
        }
        if (!result) {
            std::fprintf(stderr, "bench_judge: %s\n", qPrintable(test.error()));
            return 1;
        }
        results << *result;
    }
    // Covers loading, settings and judging, but not the copying above.
    const double judgeSeconds = double(timer.nsecsElapsed()) / 1e9;

    timer.restart();
    LimitSuggestion suggestion(Margin{});
    if (!suggestion.propose(results))
        return 1;
    const double proposeSeconds = double(timer.nsecsElapsed()) / 1e9;

    // The first result can speak for all, since the files are copies of one recording.
    int frames = 0;
    for (const StepResult &step : results.first().steps)
        frames += step.frames;
    std::printf("plan 1 data file: %lld bytes, %lld steps, %d frames\n", bytes, qint64(results.first().steps.size()), frames);
    // For example, 1000 files in 4 s print as 250 files/s.
    std::printf("re-judging %d data files: %.2f s, %.0f files/s (goal: at least 200 files/s)\n", count, judgeSeconds,
                count / judgeSeconds);
    std::printf("suggest over %d data files: %.2f s (reading and re-judging them) + %.3f s (proposing) = %.2f s (goal: under 10 s)\n",
                count, judgeSeconds, proposeSeconds, judgeSeconds + proposeSeconds);
    return 0;
}
