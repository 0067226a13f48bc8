// No verdict without its record, where a line meets storage at its edges: a station folder on
// a small file system filled to several levels, two operators' accounts taking turns, a
// results.db with a damaged page, and prune with a central database switched under it. The
// real Marlune and marlune-results, the simulated frame and a real PostgreSQL.
#include "../results/postgresserver.h"
#include "station.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlError>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTest>
#include <QtEndian>

#include <csignal>
#include <grp.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

struct Outcome
{
    int code = -1;
    QByteArray output;
};

// Runs a station program with `folder` as its working folder (the programs stay in the
// station), optionally as another account through setpriv.
Outcome runIn(const Station &station, const QString &folder, const QString &program, const QStringList &arguments,
              const QString &account = QString(), const QString &frame = QStringLiteral("demo-4322.ini"))
{
    QProcess process;
    process.setWorkingDirectory(folder);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("MARLUNE_RESULTS_DB"));
    env.insert(QStringLiteral("KELVANE_FRAME"), kStation + QStringLiteral("/frames/") + frame);
    env.insert(QStringLiteral("KELVANE_SOCKET"), QStringLiteral("/tmp/marlune-storage-%1-%2.sock").arg(::getpid()).arg(account));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    const QString path = station.path(program);
    if (account.isEmpty()) {
        process.start(path, arguments);
    } else {
        // Another account may not reach into the build's folders: what it reads is copied into
        // the station (the frame, and a sanitizer build's suppressions).
        const QString frameCopy = station.path(QStringLiteral("frame-") + frame);
        QFile::copy(kStation + QStringLiteral("/frames/") + frame, frameCopy);
        QFile::setPermissions(frameCopy, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        env.insert(QStringLiteral("KELVANE_FRAME"), frameCopy);
        QString leakOptions = env.value(QStringLiteral("LSAN_OPTIONS"));
        const QRegularExpression suppressions(QStringLiteral("suppressions=([^:]+)"));
        if (const QRegularExpressionMatch m = suppressions.match(leakOptions); m.hasMatch()) {
            const QString copy = station.path(QStringLiteral("lsan.supp"));
            QFile::copy(m.captured(1), copy);
            QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
            env.insert(QStringLiteral("LSAN_OPTIONS"), leakOptions.replace(m.captured(0), QStringLiteral("suppressions=") + copy));
        }
        env.insert(QStringLiteral("HOME"), QStringLiteral("/tmp"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QStringLiteral("/tmp/marlune-storage-runtime-") + account);
        process.setProcessEnvironment(env);
        process.start(QStringLiteral("setpriv"), QStringList{QStringLiteral("--reuid=") + account, QStringLiteral("--regid=") + account,
                                                              QStringLiteral("--init-groups"), QStringLiteral("--"), path} + arguments);
    }
    Outcome outcome;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished(5000);
        return outcome;
    }
    outcome.output = process.readAll();
    outcome.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return outcome;
}

Outcome unattended(const Station &station, const QString &folder, const QString &account = QString())
{
    return runIn(station, folder, QStringLiteral("Marlune"), {QStringLiteral("--unattended")}, account);
}

// The rows of one statement on a SQLite file, from a plain connection of the test's own; the
// error's text as the only row when it fails.
QList<QVariantList> sqliteRows(const QString &path, const QString &statement)
{
    QList<QVariantList> rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("look"));
        db.setDatabaseName(path);
        QSqlQuery q(db);
        if (!db.open())
            rows << QVariantList{db.lastError().text()};
        else if (!q.exec(statement))
            rows << QVariantList{q.lastError().text()};
        while (q.next())
            rows << QVariantList{q.value(0), q.record().count() > 1 ? q.value(1) : QVariant()};
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("look"));
    return rows;
}

// What a SQLite file says of itself: "ok", or its integrity check's complaints.
QString integrityOf(const QString &path)
{
    QStringList lines;
    for (const QVariantList &row : sqliteRows(path, QStringLiteral("PRAGMA integrity_check")))
        lines << row.value(0).toString();
    return lines.join(QLatin1Char('\n'));
}

// The run ids results.db holds, oldest first.
QStringList runIdsIn(const QString &path)
{
    QStringList ids;
    for (const QVariantList &row : sqliteRows(path, QStringLiteral("SELECT run_id FROM runs ORDER BY ended_at")))
        ids << row.value(0).toString();
    return ids;
}

// Fills a file system until `leftKiB` remain for others: the filler's size, or -1.
qint64 fillLeaving(const QString &folder, qint64 leftKiB)
{
    struct statvfs fs {};
    if (::statvfs(QFile::encodeName(folder).constData(), &fs) != 0)
        return -1;
    const qint64 available = qint64(fs.f_bavail) * qint64(fs.f_frsize);
    const qint64 size = std::max<qint64>(0, available - leftKiB * 1024);
    QFile filler(folder + QStringLiteral("/filler"));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return -1;
    const QByteArray block(64 * 1024, '\0');
    qint64 written = 0;
    while (written < size) {
        const qint64 n = filler.write(block.constData(), std::min<qint64>(block.size(), size - written));
        if (n <= 0)
            break;
        written += n;
    }
    filler.close();
    return written;
}

// Runs an administration command, its output dropped; its exit code.
int quietly(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

bool rootWithCommands(QString &why)
{
    if (::geteuid() != 0) {
        why = QStringLiteral("needs root (mount, accounts); CI runs as root");
        return false;
    }
    for (const char *command : {"setpriv", "useradd", "groupadd"}) {
        if (QStandardPaths::findExecutable(QLatin1StringView(command)).isEmpty()
            && !QFile::exists(QStringLiteral("/usr/sbin/") + QLatin1StringView(command))) {
            why = QStringLiteral("no %1 on this machine").arg(QLatin1StringView(command));
            return false;
        }
    }
    return true;
}

// Overwrites the last leaf page of the steps table (the newest steps) with noise, as a failing
// disk would: the pages before it still read.
bool damageTheLastStepsPage(const QString &path, QString &why)
{
    sqliteRows(path, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    const int root = sqliteRows(path, QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = 'steps'")).value(0).value(0).toInt();
    const int pageSize = sqliteRows(path, QStringLiteral("PRAGMA page_size")).value(0).value(0).toInt();
    QFile file(path);
    if (root <= 1 || pageSize <= 0 || !file.open(QIODevice::ReadWrite)) {
        why = QStringLiteral("the steps table is not found");
        return false;
    }
    int page = root;
    for (;;) {
        file.seek(qint64(page - 1) * pageSize);
        const QByteArray head = file.read(12);
        if (head.size() < 12)
            break;
        if (quint8(head[0]) != 0x05) // a leaf: the newest rows
            break;
        page = int(qFromBigEndian<quint32>(head.constData() + 8)); // the right-most child
    }
    if (page == root) {
        why = QStringLiteral("the steps table fits one page: no page before the damaged one");
        return false;
    }
    file.seek(qint64(page - 1) * pageSize);
    file.write(QByteArray(pageSize, char(0xA5)));
    return file.flush();
}

} // namespace

class TestStorageEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    // A station folder on a 2 MB file system with from nothing to 400 KB left: every verdict
    // that is announced is in results.db (at once, or from the file that kept it at the next
    // start); one that could not be kept is announced as NOT RECORDED, never as PASS. The
    // database and the station's own limits stay whole.
    void aFullDisk()
    {
        QString why;
        if (!rootWithCommands(why))
            QSKIP(qPrintable(why));
        Station station;
        QTemporaryDir mountPoint;
        const QString folder = mountPoint.path();
        if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=2m") != 0)
            QSKIP("this machine refuses to mount a tmpfs");
        const auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH); });

        QCOMPARE(unattended(station, folder).code, 0); // the folder as a station leaves it
        QFile settings(folder + QStringLiteral("/Marlune.xml"));
        QVERIFY(settings.open(QIODevice::ReadOnly));
        QByteArray chosen = settings.readAll();
        settings.close();
        QVERIFY(chosen.contains("<MaxUNTValue>80</MaxUNTValue>"));
        chosen.replace("<MaxUNTValue>80</MaxUNTValue>", "<MaxUNTValue>91</MaxUNTValue>");
        QVERIFY(Station::writeFile(settings.fileName(), chosen));

        int tries = 0, announced = 0, kept = 0, notRecorded = 0, noVerdict = 0, wronglyClaimed = 0;
        for (const qint64 leftKiB : {0, 8, 24, 48, 96, 160, 240, 320, 400}) {
            QVERIFY(fillLeaving(folder, leftKiB) >= 0);
            const Outcome run = unattended(station, folder);
            ++tries;
            const bool plainVerdict = run.output.contains("Marlune: PASS") || run.output.contains("Marlune: NG");
            if (run.code == 0 || run.code == 1) {
                ++announced;
                kept += run.output.contains("Marlune: this run is not yet in results.db") ? 1 : 0;
                wronglyClaimed += plainVerdict ? 0 : 1;
            } else if (run.code == 4) {
                ++notRecorded;
                wronglyClaimed += plainVerdict ? 1 : 0;
                QVERIFY2(run.output.contains("Marlune: NOT RECORDED: "), run.output.constData());
            } else {
                ++noVerdict;
                QCOMPARE(run.code, 2);
                QVERIFY2(!plainVerdict, run.output.constData());
            }
            QVERIFY(QFile::remove(folder + QStringLiteral("/filler")));
            QCOMPARE(integrityOf(folder + QStringLiteral("/results.db")), QStringLiteral("ok"));
            QVERIFY(settings.open(QIODevice::ReadOnly));
            QCOMPARE(settings.readAll(), chosen);
            settings.close();
        }
        // With room again, the next start stores what was kept.
        QCOMPARE(unattended(station, folder).code, 0);
        const int stored = int(runIdsIn(folder + QStringLiteral("/results.db")).size());
        const int lost = (announced + 2) - stored;
        qInfo("full disk: %d tries, %d verdicts announced (%d of them kept and stored at the next start), %d NOT RECORDED, "
              "%d without a verdict; %d runs lost, %d verdicts wrongly claimed",
              tries, announced, kept, notRecorded, noVerdict, lost, wronglyClaimed);
        QCOMPARE(lost, 0);
        QCOMPARE(wronglyClaimed, 0);
        QVERIFY(notRecorded + noVerdict > 0); // the smallest levels leave no room at all
        QVERIFY(announced > 0);
    }

    // Two operators of the station's group test one after the other in the installed folder:
    // both runs are stored, and what the first made stays writable by the second.
    void twoOperatorsTakeTurns()
    {
        QString why;
        if (!rootWithCommands(why))
            QSKIP(qPrintable(why));
        const QString group = QStringLiteral("mlstoregrp");
        const QStringList operators{QStringLiteral("mlstoreop1"), QStringLiteral("mlstoreop2")};
        const QString outsider = QStringLiteral("mlstoreout"); // an account outside the group
        const auto removeAccounts = [&] {
            for (const QString &account : operators + QStringList{outsider})
                quietly(QStringLiteral("userdel"), {account});
            quietly(QStringLiteral("groupdel"), {group});
        };
        removeAccounts(); // left by a test that was killed
        QCOMPARE(quietly(QStringLiteral("groupadd"), {group}), 0);
        const auto cleanup = qScopeGuard(removeAccounts);
        QCOMPARE(quietly(QStringLiteral("useradd"), {QStringLiteral("-M"), QStringLiteral("-U"), outsider}), 0);
        // Each operator with a group of its own, as a login gives it, and the station's beside it.
        for (const QString &account : operators) {
            QCOMPARE(quietly(QStringLiteral("useradd"), {QStringLiteral("-M"), QStringLiteral("-U"), QStringLiteral("-G"), group, account}), 0);
            const struct passwd *pw = ::getpwnam(qPrintable(account));
            QVERIFY(pw);
            const QByteArray runtime = QFile::encodeName(QStringLiteral("/tmp/marlune-storage-runtime-") + account);
            QDir().mkpath(QFile::decodeName(runtime));
            QVERIFY(::chown(runtime.constData(), pw->pw_uid, pw->pw_gid) == 0 && ::chmod(runtime.constData(), 0700) == 0);
        }
        Station station;
        QTemporaryDir parent;
        ::chmod(QFile::encodeName(parent.path()).constData(), 0755);
        ::chmod(QFile::encodeName(station.folder()).constData(), 0755);
        const QString folder = parent.path() + QStringLiteral("/station");
        QVERIFY(QDir().mkpath(folder));
        const struct group *gr = ::getgrnam(qPrintable(group));
        QVERIFY(gr);
        // As the package leaves /var/lib/marlune: the group's, setgid, writable by the group.
        QVERIFY(::chown(QFile::encodeName(folder).constData(), 0, gr->gr_gid) == 0);
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 02775) == 0);
        const mode_t before = ::umask(022); // a login's usual umask
        const auto restore = qScopeGuard([&] { ::umask(before); });

        for (const QString &account : operators) {
            const Outcome run = unattended(station, folder, account);
            QVERIFY2(run.code == 0 && run.output.contains("Marlune: PASS"), qPrintable(account + QStringLiteral(": ") + run.output));
        }
        QCOMPARE(runIdsIn(folder + QStringLiteral("/results.db")).size(), 2);
        for (const QString &name : {QStringLiteral("results.db"), QStringLiteral("Marlune.txt"), QStringLiteral("log"), QStringLiteral("report")}) {
            struct stat info {};
            QVERIFY(::stat(QFile::encodeName(folder + QLatin1Char('/') + name).constData(), &info) == 0);
            QVERIFY2(info.st_mode & S_IWGRP, qPrintable(name));
        }
        QVERIFY(QFile(folder + QStringLiteral("/Marlune.txt")).size() > 0);
        const QByteArray summary = [&] {
            QFile f(folder + QStringLiteral("/Marlune.txt"));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        QCOMPARE(summary.count("\tPASS\r\n"), 2);

        // An account outside the group is told what keeps it from reading, not "not a database".
        const Outcome read = runIn(station, folder, QStringLiteral("marlune-results"), {QStringLiteral("--local"), QStringLiteral("yield")}, outsider);
        QCOMPARE(read.code, 2);
        QVERIFY2(read.output.contains("cannot be read by this account") && !read.output.contains("is not a results database"),
                 read.output.constData());
        // Nor does its sync claim that another sync is sending.
        QVERIFY(Station::writeFile(folder + QStringLiteral("/marlune-station.ini"),
                                   "[results]\ndatabase=postgresql://marlune@127.0.0.1:1/results\n"));
        const Outcome sync = runIn(station, folder, QStringLiteral("marlune-results"), {QStringLiteral("sync")}, outsider);
        QCOMPARE(sync.code, 2);
        QVERIFY2(sync.output.contains("this account cannot write in the station's folder") && !sync.output.contains("another sync"),
                 sync.output.constData());
    }

    // A results.db with one page of steps overwritten: the damaged run is named, never shown in
    // part, never sent in part; the check finds the damage.
    void aDamagedPage()
    {
        PostgresServer postgres;
        QVERIFY2(postgres.start(), qPrintable(postgres.error()));
        Station station;
        const QByteArray stationFile = "[results]\nstation=line2-st07\ndatabase=" + postgres.address().toUtf8() + "\n";
        postgres.stop(); // the runs wait in the outbox
        QVERIFY(Station::writeFile(station.path(QStringLiteral("marlune-station.ini")), stationFile));
        for (const char *frame : {"demo-4322.ini", "defective-4322.ini", "demo-4322.ini"})
            QVERIFY(station.runUnattended(QLatin1StringView(frame)) >= 0);
        // The sync those tests started keeps trying the stopped server: it goes (its process id
        // is in the lock it holds beside results.db).
        QFile lock(station.path(QStringLiteral("results.db.sync.lock")));
        if (lock.open(QIODevice::ReadOnly)) {
            const pid_t sync = pid_t(lock.readLine().trimmed().toLongLong());
            if (sync > 0 && ::kill(sync, SIGKILL) == 0)
                QVERIFY(QTest::qWaitFor([&] { return ::kill(sync, 0) != 0; }, 5000));
        }
        const QStringList ids = runIdsIn(station.path(QStringLiteral("results.db")));
        QCOMPARE(ids.size(), 3);
        QString why;
        QVERIFY2(damageTheLastStepsPage(station.path(QStringLiteral("results.db")), why), qPrintable(why));

        QByteArray out, err;
        QCOMPARE(station.runTool(QStringLiteral("marlune-results"), {QStringLiteral("--local"), QStringLiteral("show"), ids.last()}, &out, &err), 2);
        QVERIFY2(err.contains("cannot read all of the rows") || err.contains("malformed") || err.contains("cannot be read whole"), err.constData());
        QCOMPARE(station.runTool(QStringLiteral("marlune-results"), {QStringLiteral("--local"), QStringLiteral("capability")}, &out, &err), 2);
        QCOMPARE(station.runTool(QStringLiteral("marlune-results"), {QStringLiteral("--local"), QStringLiteral("check")}, &out, &err), 2);
        QVERIFY2(out.contains("integrity"), out.constData());

        QVERIFY2(postgres.start(), qPrintable(postgres.error()));
        QCOMPARE(station.runTool(QStringLiteral("marlune-results"), {QStringLiteral("sync")}, &out, &err), 2);
        QVERIFY2(err.contains(ids.last().toUtf8()), err.constData());
        // What reached the central database is whole; the damaged run waits, named.
        const auto sent = postgres.query(QStringLiteral("SELECT r.run_id, (SELECT COUNT(*) FROM steps s WHERE s.run_id = r.run_id) FROM runs r"));
        QVERIFY2(sent, qPrintable(postgres.error()));
        for (const QVariantList &run : *sent) {
            QVERIFY(run[0].toString() != ids.last());
            QCOMPARE(run[1].toInt(), 14); // plan 1's steps, every one
        }
        QCOMPARE(station.runTool(QStringLiteral("marlune-results"), {QStringLiteral("status")}, &out, &err), 0);
        QVERIFY2(QRegularExpression(QStringLiteral("Waiting +[1-9]")).match(QString::fromUtf8(out)).hasMatch(), out.constData());
    }

    // The station file names another, empty central database (or one restored from an older
    // copy): prune removes nothing, says why, and queues the runs to be sent there; once they
    // are, prune removes them, and the next start does not bring them back from their reports.
    void pruneWithASwitchedCentralDatabase()
    {
        PostgresServer postgres;
        QVERIFY2(postgres.start(), qPrintable(postgres.error()));
        Station station;
        const auto stationFileFor = [&](const QString &database) {
            QString address = postgres.address();
            address.replace(QRegularExpression(QStringLiteral("/results$")), QLatin1Char('/') + database);
            return "[results]\nstation=line2-st07\ndatabase=" + address.toUtf8() + "\n";
        };
        QVERIFY2(postgres.createDatabase(QStringLiteral("other")), qPrintable(postgres.error()));
        QVERIFY(Station::writeFile(station.path(QStringLiteral("marlune-station.ini")), stationFileFor(QStringLiteral("results"))));
        QCOMPARE(station.runUnattended(QStringLiteral("demo-4322.ini")), 0);
        QVERIFY(QTest::qWaitFor([&] {
            QByteArray out;
            station.runTool(QStringLiteral("marlune-results"), {QStringLiteral("sync")}, &out);
            return out.contains("; 0 waiting");
        }, 30000));
        const QString pruned = runIdsIn(station.path(QStringLiteral("results.db"))).value(0);
        QVERIFY(!pruned.isEmpty());

        QVERIFY(Station::writeFile(station.path(QStringLiteral("marlune-station.ini")), stationFileFor(QStringLiteral("other"))));
        QVERIFY(station.recordsInThePast());
        QByteArray out, err;
        QCOMPARE(station.runTool(QStringLiteral("marlune-results"), {QStringLiteral("prune"), QStringLiteral("--keep-days"), QStringLiteral("0"),
                                                                     QStringLiteral("--records")}, &out, &err), 2);
        QVERIFY2(err.contains("nothing pruned: 1 of 1 run(s) sent before are not whole"), err.constData());
        QCOMPARE(runIdsIn(station.path(QStringLiteral("results.db"))), QStringList{pruned});
        QCOMPARE(QDir(station.path(QStringLiteral("log"))).entryList(QDir::Files).size(), 1);

        // Sent to the database the station names now, then pruned; its report stays a record file.
        QCOMPARE(station.runTool(QStringLiteral("marlune-results"), {QStringLiteral("sync")}, &out, &err), 0);
        QVERIFY2(out.contains("sent 1 result(s)"), out.constData());
        QCOMPARE(station.runTool(QStringLiteral("marlune-results"), {QStringLiteral("prune"), QStringLiteral("--keep-days"), QStringLiteral("0")}, &out, &err), 0);
        QVERIFY2(out.contains("removed 1 run(s)"), out.constData());
        QVERIFY(runIdsIn(station.path(QStringLiteral("results.db"))).isEmpty());

        QCOMPARE(station.runUnattended(QStringLiteral("demo-4322.ini")), 0);
        const QStringList after = runIdsIn(station.path(QStringLiteral("results.db")));
        QCOMPARE(after.size(), 1);
        QVERIFY(!after.contains(pruned));
        QCOMPARE(station.runTool(QStringLiteral("marlune-results"), {QStringLiteral("import")}, &out, &err), 0);
        QVERIFY2(out.contains("1 were pruned here"), out.constData());
    }
};

QTEST_GUILESS_MAIN(TestStorageEndToEnd)
#include "tst_storage_e2e.moc"
