#pragma once
// A station folder for end-to-end tests: the programs of the build's station folder, the
// simulated frame's descriptions, and a stand-in drawing test that notes its start and close.

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

inline const QString kStation = QStringLiteral(STATION_DIR);

class Station
{
public:
    Station()
    {
        for (const char *file : {"Marlune", "libKelvane.so", "kelvane-ctl", "marlune-judge", "marlune-results"})
            QFile::copy(kStation + QLatin1Char('/') + QLatin1StringView(file), path(QLatin1StringView(file)));
        QFile::link(kStation + QStringLiteral("/frames"), path(QStringLiteral("frames")));
        QDir(m_dir.path()).mkpath(QStringLiteral("VantrelTest"));
        QDir(m_dir.path()).mkpath(QStringLiteral("runtime"));
        QFile::setPermissions(path(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile drawing(path(QStringLiteral("VantrelTest/VantrelTest")));
        drawing.open(QIODevice::WriteOnly);
        drawing.write("#!/bin/sh\n"
                      "echo started > drawing-test.txt\n"
                      "trap 'echo closed >> drawing-test.txt; exit 0' TERM\n"
                      "while :; do sleep 0.05; done\n");
        drawing.close();
        drawing.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString folder() const { return m_dir.path(); }

    static bool writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
    }

    // Puts the real drawing test in place of the stand-in.
    void useRealDrawingTest()
    {
        const QDir built(kStation + QStringLiteral("/VantrelTest"));
        for (const QString &file : built.entryList(QDir::Files)) {
            QFile::remove(path(QStringLiteral("VantrelTest/") + file));
            QFile::copy(built.filePath(file), path(QStringLiteral("VantrelTest/") + file));
        }
    }
    QByteArray read(const QString &name) const
    {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QString only(const QString &folder) const
    {
        const QStringList files = QDir(path(folder)).entryList(QDir::Files);
        return files.size() == 1 ? folder + QLatin1Char('/') + files.first() : QString();
    }

    // When the newest record file (log/, NGLog/, data/, report/) was last written.
    QDateTime newestRecord() const
    {
        QDateTime newest;
        for (const char *folder : {"log", "NGLog", "data", "report"}) {
            for (const QFileInfo &file : QDir(path(QLatin1StringView(folder))).entryInfoList(QDir::Files)) {
                if (!newest.isValid() || file.lastModified() > newest)
                    newest = file.lastModified();
            }
        }
        return newest;
    }
    // Waits until every record file is older than the clock says now: what "older than 0 days"
    // takes.
    bool recordsInThePast() const
    {
        return QTest::qWaitFor([this] { return !newestRecord().isValid() || newestRecord() < QDateTime::currentDateTime(); }, 5000);
    }

    QProcessEnvironment environment(const QString &frame, const QString &display) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KELVANE_FRAME"), QStringLiteral("frames/") + frame);
        env.insert(QStringLiteral("KELVANE_SOCKET"), path(QStringLiteral("ctl.sock")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("runtime")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
        env.remove(QStringLiteral("MARLUNE_OPERATOR")); // a test names its operator itself
        if (display.isEmpty()) {
            env.remove(QStringLiteral("DISPLAY"));
        } else {
            env.insert(QStringLiteral("DISPLAY"), display);
            env.remove(QStringLiteral("QT_QPA_PLATFORM")); // on the display, whatever the test itself runs on
        }
        return env;
    }

    // Pulls the simulated frame out of the Marlune that runs with this environment.
    bool unplug(const QProcessEnvironment &env) const
    {
        QProcess ctl;
        ctl.setProcessEnvironment(env);
        ctl.start(path(QStringLiteral("kelvane-ctl")), {QStringLiteral("unplug")});
        return ctl.waitForFinished(5000) && ctl.exitCode() == 0;
    }

    void start(QProcess &process, const QString &frame, const QString &display, const QStringList &arguments = {})
    {
        process.setWorkingDirectory(m_dir.path());
        process.setProcessEnvironment(environment(frame, display));
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(path(QStringLiteral("Marlune")), arguments);
    }

    // Runs one test of `frame` without an operator; its exit code (-1 when it hangs).
    int runUnattended(const QString &frame, QByteArray *output = nullptr)
    {
        QProcess marlune;
        start(marlune, frame, QString(), {QStringLiteral("--unattended"), QStringLiteral("-platform"), QStringLiteral("offscreen")});
        if (!marlune.waitForFinished(60000))
            return -1;
        if (output)
            *output = marlune.readAll();
        return marlune.exitStatus() == QProcess::NormalExit ? marlune.exitCode() : -1;
    }

    // Runs one of the station's command-line programs in its working folder, without a central
    // database unless `database` names one; its exit code, standard output and error.
    int runTool(const QString &program, const QStringList &arguments, QByteArray *out = nullptr, QByteArray *err = nullptr,
                const QString &database = QString()) const
    {
        QProcess tool;
        tool.setWorkingDirectory(m_dir.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("MARLUNE_RESULTS_DB"));
        if (!database.isEmpty())
            env.insert(QStringLiteral("MARLUNE_RESULTS_DB"), database);
        tool.setProcessEnvironment(env);
        tool.start(path(program), arguments);
        if (!tool.waitForFinished(120000))
            return -1;
        if (out)
            *out = tool.readAllStandardOutput();
        if (err)
            *err = tool.readAllStandardError();
        return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    }
    int judge(const QStringList &arguments, QByteArray *out = nullptr, QByteArray *err = nullptr) const
    {
        return runTool(QStringLiteral("marlune-judge"), arguments, out, err);
    }

private:
    QTemporaryDir m_dir;
};

