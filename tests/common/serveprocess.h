#pragma once
// `marlune-results serve` as its own process, for the tests and benchmarks of the dashboard.

#include <QProcess>
#include <QTest>

class ServeProcess
{
public:
    // Starts `program serve ARGUMENTS` in `folder`, over the central database at `database`
    // (empty: the folder's results.db); true once it says where it serves.
    bool start(const QString &program, const QString &folder, const QStringList &arguments, const QString &database = QString())
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("MARLUNE_RESULTS_DB"));
        if (!database.isEmpty())
            env.insert(QStringLiteral("MARLUNE_RESULTS_DB"), database);
        m_process.setProcessEnvironment(env);
        m_process.setWorkingDirectory(folder);
        m_process.start(program, QStringList{QStringLiteral("serve")} + arguments);
        return QTest::qWaitFor([&] { return said().contains("Serving") || m_process.state() == QProcess::NotRunning; }, 30000)
               && said().contains("Serving");
    }
    ~ServeProcess()
    {
        m_process.terminate();
        m_process.waitForFinished(5000);
    }
    QProcess &process() { return m_process; }
    // All it has printed so far.
    QByteArray said()
    {
        m_said += m_process.readAllStandardOutput() + m_process.readAllStandardError();
        return m_said;
    }

private:
    QProcess m_process;
    QByteArray m_said;
};
