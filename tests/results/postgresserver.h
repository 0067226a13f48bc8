/*
 * Keeps one throwaway cluster per object, which a test can start, stop and start again. The first
 * start() picks the port, runs initdb, launches the server and creates the database; m_port and
 * m_databaseCreated remember this, so a later start() only launches. Calls that fail leave their
 * reason in m_error for error() to give. SQL goes over short-lived connections that are opened and
 * removed within the call, so none stays open when the server stops.
 */
#pragma once
// A real PostgreSQL 15 for tests and benchmarks: initdb into a temporary folder, then the
// server listening on a Unix socket in that folder and on 127.0.0.1 at a free port. Run as an
// unprivileged user (nobody) when started by root, as CI does. Stopped with the object.

#include "../common/freeport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <csignal>
#include <optional>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

class PostgresServer
{
public:
    PostgresServer() = default;
    // Runs before the members are destroyed, so the server is down before QTemporaryDir removes
    // the data folder.
    ~PostgresServer() { stop(); }
    PostgresServer(const PostgresServer &) = delete;
    PostgresServer &operator=(const PostgresServer &) = delete;

    static QString binary(const QString &name)
    {
        // Sorted by name, 14 and 15 give 15 as the last. Without that folder the bare name is
        // returned, for QProcess to look up on the PATH.
        const QStringList versions = QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        return versions.isEmpty() ? name : QStringLiteral("/usr/lib/postgresql/%1/bin/%2").arg(versions.last(), name);
    }

    // Creates the cluster and the database `results`, owned by user `marlune`, and starts it.
    bool start()
    {
        if (!m_dir.isValid())
            return fail(QStringLiteral("no temporary folder"));
        // A port of 0 marks the first start. Later ones skip this block and so keep the port and
        // the data folder.
        if (m_port == 0) {
            m_port = freeLocalPort();
            if (m_port == 0)
                return fail(QStringLiteral("no free port"));
            // initdb and postgres refuse to run as root, and nobody cannot write into a folder
            // that root owns, so the folder changes hands before initdb fills it.
            if (geteuid() == 0) {
                const passwd *nobody = getpwnam("nobody");
                if (!nobody || chown(QFile::encodeName(m_dir.path()).constData(), nobody->pw_uid, nobody->pw_gid) != 0)
                    return fail(QStringLiteral("cannot give the folder to nobody"));
            }
            // With trust authentication the connections below need no password. Leaving out the
            // sync saves time on data that goes with the object anyway.
            if (!run(binary(QStringLiteral("initdb")), {QStringLiteral("-D"), dataFolder(), QStringLiteral("-A"), QStringLiteral("trust"),
                                                        QStringLiteral("-U"), QStringLiteral("marlune"), QStringLiteral("-E"),
                                                        QStringLiteral("UTF8"), QStringLiteral("--no-sync")}))
                return false;
        }
        if (!launch())
            return false;
        // CREATE DATABASE needs a connection to a database that exists already, and initdb made
        // `postgres`. On a restart the statement would fail, as `results` is still in the cluster.
        if (!m_databaseCreated) {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName());
            db.setHostName(QStringLiteral("127.0.0.1"));
            db.setPort(m_port);
            db.setUserName(QStringLiteral("marlune"));
            db.setDatabaseName(QStringLiteral("postgres"));
            bool made = false;
            if (db.open()) {
                QSqlQuery q(db);
                made = q.exec(QStringLiteral("CREATE DATABASE results"));
                if (!made)
                    m_error = q.lastError().text();
            } else {
                m_error = db.lastError().text();
            }
            db.close();
            // The handle has to let go of the connection first, or Qt warns that it is still in
            // use when it is removed.
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(connectionName());
            if (!made)
                return false;
            m_databaseCreated = true;
        }
        return true;
    }

    // Stops the server (fast shutdown); start() brings the same cluster back on the same port.
    void stop()
    {
        // A server never started, or stopped already, needs nothing, so the destructor can follow
        // an explicit stop().
        if (m_server.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(m_server.processId()), SIGINT);
        // SIGINT cuts clients off, where the SIGTERM of QProcess::terminate() would have
        // PostgreSQL wait until they leave. A server that is still there after 20 seconds is
        // killed.
        if (!m_server.waitForFinished(20000)) {
            m_server.kill();
            m_server.waitForFinished(5000);
        }
    }

    int port() const { return m_port; }
    // The server's main process (its postmaster); 0 when it does not run.
    qint64 processId() const { return m_server.processId(); }
    QString socketFolder() const { return m_dir.path(); }
    // The address Marlune and marlune-results take.
    QString address(const QString &user = QStringLiteral("marlune")) const
    {
        return QStringLiteral("postgresql://%1@127.0.0.1:%2/results").arg(user).arg(m_port);
    }
    QString error() const { return m_error; }

    // Runs one statement as the owner on a database of the server, for a test's own set-up and
    // look: its rows, or none (the reason in error()).
    std::optional<QList<QVariantList>> query(const QString &statement, const QString &database = QStringLiteral("results"))
    {
        // Stays empty until the statement has succeeded. A statement that yields no rows gives an
        // empty list instead, which still counts as success.
        std::optional<QList<QVariantList>> rows;
        {
            // The inner block ends the query and the handle before removeDatabase, which needs
            // both gone.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName());
            db.setHostName(QStringLiteral("127.0.0.1"));
            db.setPort(m_port);
            db.setUserName(QStringLiteral("marlune"));
            db.setDatabaseName(database);
            QSqlQuery q(db);
            if (!db.open()) {
                m_error = db.lastError().text();
            } else if (!q.exec(statement)) {
                m_error = q.lastError().text();
            } else {
                rows.emplace();
                while (q.next()) {
                    QVariantList row;
                    for (int i = 0; i < q.record().count(); ++i)
                        row << q.value(i);
                    rows->append(row);
                }
            }
            q.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase(connectionName());
        return rows;
    }
    // A new, empty database of that name on the server (one there is dropped first).
    bool createDatabase(const QString &name)
    {
        // Both statements run from `postgres`, since a database cannot be dropped over a
        // connection to itself. The second runs only if the first succeeded. The name goes in
        // unquoted, so it has to be a plain identifier, and PostgreSQL folds capitals in it to
        // lower case.
        return query(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(name), QStringLiteral("postgres"))
               && query(QStringLiteral("CREATE DATABASE %1").arg(name), QStringLiteral("postgres"));
    }

    QByteArray log() const
    {
        QFile f(m_dir.filePath(QStringLiteral("server.log")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    QString dataFolder() const { return m_dir.filePath(QStringLiteral("data")); }
    // The object's address keeps the names of two servers in one process apart.
    QString connectionName() const { return QStringLiteral("postgres-server-%1").arg(quintptr(this)); }

    bool fail(const QString &why)
    {
        m_error = why;
        return false;
    }

    // Runs a server program as nobody when this process is root.
    void prepare(QProcess &process, const QString &program, const QStringList &arguments) const
    {
        // setpriv replaces itself with the program, so the process id that stop() signals is the
        // postmaster's own and not that of a wrapper.
        if (geteuid() == 0) {
            process.setProgram(QStringLiteral("setpriv"));
            process.setArguments(QStringList{QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                                             QStringLiteral("--clear-groups"), program} + arguments);
        } else {
            process.setProgram(program);
            process.setArguments(arguments);
        }
        // The caller's own working folder may be closed to nobody; this one belongs to it.
        process.setWorkingDirectory(m_dir.path());
    }

    bool run(const QString &program, const QStringList &arguments)
    {
        QProcess process;
        prepare(process, program, arguments);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start();
        // A program that could not be started also ends up here, as waitForFinished then returns
        // false.
        if (!process.waitForFinished(120000) || process.exitCode() != 0)
            return fail(QStringLiteral("%1 failed: %2").arg(program, QString::fromLocal8Bit(process.readAll())));
        return true;
    }

    bool launch()
    {
        // The socket goes into the temporary folder because the usual system folder may not be
        // writable for this user. Without fsync a crash of the machine could lose data, which is
        // no loss for a throwaway cluster.
        prepare(m_server, binary(QStringLiteral("postgres")),
                {QStringLiteral("-D"), dataFolder(), QStringLiteral("-k"), m_dir.path(), QStringLiteral("-p"),
                 QString::number(m_port), QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-c"),
                 QStringLiteral("fsync=off"), QStringLiteral("-c"), QStringLiteral("max_connections=100")});
        // Appending keeps the messages of earlier starts when the same cluster is started again.
        m_server.setStandardOutputFile(m_dir.filePath(QStringLiteral("server.log")), QIODevice::Append);
        m_server.setStandardErrorFile(m_dir.filePath(QStringLiteral("server.log")), QIODevice::Append);
        m_server.start();
        if (!m_server.waitForStarted(10000))
            return fail(QStringLiteral("the server did not start"));
        QElapsedTimer clock;
        clock.start();
        // A started process does not accept connections yet, so pg_isready is asked about every
        // 100 ms until it exits with 0. If the server ends meanwhile, the wait stops at once and
        // the log becomes the reason.
        while (clock.elapsed() < 30000) {
            QProcess ready;
            ready.start(binary(QStringLiteral("pg_isready")), {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                                                               QString::number(m_port), QStringLiteral("-q")});
            if (ready.waitForFinished(5000) && ready.exitCode() == 0)
                return true;
            if (m_server.state() == QProcess::NotRunning)
                return fail(QStringLiteral("the server ended: %1").arg(QString::fromLocal8Bit(log())));
            QThread::msleep(100);
        }
        return fail(QStringLiteral("the server did not become ready"));
    }

    QTemporaryDir m_dir{QDir::tempPath() + QStringLiteral("/marlune-pg-XXXXXX")};
    QProcess m_server;
    int m_port = 0;
    bool m_databaseCreated = false;
    QString m_error;
};
