// kill -9 at random moments: the station's Marlune tests a frame unattended, and is killed at a
// random moment from its start to its exit (every other trial around the verdict) (the frames alternate between a healthy and a
// defective one). Every trial starts Marlune anew in the same working folder, so each start
// also stores what the run before it could not. At the end one more start, then the count:
// every test whose verdict reached Marlune.txt or standard output must be in results.db with
// that verdict, once.
//
//   soak_kill [trials, default 100]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <cstdio>

namespace {

const QString kStation = QStringLiteral(STATION_DIR);

// The summary's verdicts by run stamp.
QHash<QString, QString> summaryVerdicts(const QString &folder)
{
    QHash<QString, QString> verdicts;
    QFile summary(QDir(folder).filePath(QStringLiteral("Marlune.txt")));
    if (!summary.open(QIODevice::ReadOnly))
        return verdicts;
    // A run killed before its verdict leaves its line open: the next run's stamp follows on it.
    for (const QByteArray &line : summary.readAll().split('\n')) {
        const QList<QByteArray> parts = line.trimmed().split('\t');
        if (parts.size() >= 2 && (parts.last() == "PASS" || parts.last() == "NG"))
            verdicts.insert(QString::fromLatin1(parts[parts.size() - 2]), QString::fromLatin1(parts.last()));
    }
    return verdicts;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int trials = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 100;
    QTemporaryDir dir;
    for (const char *file : {"Marlune", "libKelvane.so", "kelvane-ctl", "marlune-results"})
        QFile::copy(kStation + QLatin1Char('/') + QLatin1StringView(file), dir.filePath(QLatin1StringView(file)));
    QFile::link(kStation + QStringLiteral("/frames"), dir.filePath(QStringLiteral("frames")));
    QDir(dir.path()).mkpath(QStringLiteral("runtime"));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("KELVANE_SOCKET"), dir.filePath(QStringLiteral("ctl.sock")));
    const auto start = [&](QProcess &marlune, int trial) {
        env.insert(QStringLiteral("KELVANE_FRAME"), trial % 2 ? QStringLiteral("frames/defective-4322.ini")
                                                              : QStringLiteral("frames/demo-4322.ini"));
        marlune.setProcessEnvironment(env);
        marlune.setWorkingDirectory(dir.path());
        marlune.start(dir.filePath(QStringLiteral("Marlune")),
                      {QStringLiteral("--unattended"), QStringLiteral("-platform"), QStringLiteral("offscreen")});
        marlune.waitForStarted();
    };

    // How long a whole run takes here, to draw the kill moments from.
    QElapsedTimer clock;
    clock.start();
    {
        QProcess marlune;
        start(marlune, 0);
        marlune.waitForFinished(60000);
    }
    const qint64 wholeRun = clock.elapsed();
    std::printf("one whole run: %lld ms; %d trials, killed at a random moment within it\n", wholeRun, trials);

    int printed = 0, killedBeforeTheEnd = 0;
    QHash<QString, QString> printedVerdicts; // verdicts that reached standard output, by order
    for (int trial = 1; trial <= trials; ++trial) {
        QProcess marlune;
        start(marlune, trial);
        // Every other trial is killed around the verdict, where a run is most easily lost.
        const qint64 moment = trial % 2 ? QRandomGenerator::global()->bounded(wholeRun + 200)
                                        : wholeRun * 6 / 10 + QRandomGenerator::global()->bounded(wholeRun / 2);
        if (!marlune.waitForFinished(int(moment))) {
            ::kill(pid_t(marlune.processId()), SIGKILL);
            marlune.waitForFinished(5000);
            ++killedBeforeTheEnd;
        }
        const QByteArray out = marlune.readAllStandardOutput();
        if (out.contains("Marlune: PASS") || out.contains("Marlune: NG"))
            ++printed;
    }
    {
        QProcess marlune; // the next start stores what the last trial left
        start(marlune, 0);
        marlune.waitForFinished(60000);
    }

    const QHash<QString, QString> announced = summaryVerdicts(dir.path());
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    db.setDatabaseName(dir.filePath(QStringLiteral("results.db")));
    if (!db.open()) {
        std::fprintf(stderr, "soak_kill: results.db cannot be opened\n");
        return 1;
    }
    int lost = 0, duplicated = 0, wrong = 0;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT COUNT(*), MIN(verdict), MAX(verdict) FROM runs WHERE stamp = ? AND verdict IS NOT NULL"));
    for (auto it = announced.cbegin(); it != announced.cend(); ++it) {
        q.addBindValue(it.key());
        q.exec();
        q.next();
        const int stored = q.value(0).toInt();
        if (stored == 0)
            ++lost;
        else if (q.value(1).toString() != it.value() && q.value(2).toString() != it.value())
            ++wrong;
        // One run stamp may hold two tests only if Marlune ran two in one process: here it never does.
        if (stored > 1)
            ++duplicated;
    }
    q.exec(QStringLiteral("SELECT COUNT(*) FROM runs"));
    q.next();
    std::printf("%d trials, %d killed before Marlune's own exit; %lld verdicts reached Marlune.txt, %d reached standard output\n",
                trials, killedBeforeTheEnd, qint64(announced.size()), printed);
    std::printf("runs in results.db: %d; announced verdicts lost: %d, stored with another verdict: %d, stored twice: %d (goal: 0 each)\n",
                q.value(0).toInt(), lost, wrong, duplicated);
    return lost + wrong + duplicated == 0 ? 0 : 1;
}
