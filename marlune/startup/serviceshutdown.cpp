/*
 * Closes a resident service through its X11 window: look the window up by title, hand over to an
 * elevated copy if asked, check that the owning process can be read, send the message, then wait.
 * A missing window, an unreadable process or a failed send ends the attempt with false, a result
 * main() ignores. What is known about other processes is read from /proc and holds only for that
 * moment. The virtual methods of ServiceCloser let a subclass replace elevation, waiting and
 * process exit.
 */
#include "serviceshutdown.h"

#include "control/pacing.h"
#include "startup/sharedconstants.h"
#include "startup/x11windows.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <csignal>
#include <cstdlib>
#include <unistd.h>

namespace {

constexpr int kElevationWaitMs = 120000; // time for the operator to authenticate

// Empty both for a process that is gone and for one whose exe link this user may not read.
QString programOfProcess(qint64 pid)
{
    return QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
}

} // namespace

bool isElevatedCopy(qint64 pid, const QString &program)
{
    // Both files can be read by any user, also for a process of root's.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (pid <= 0 || program.isEmpty() || !status.open(QIODevice::ReadOnly) || !commandLine.open(QIODevice::ReadOnly))
        return false;
    bool realRoot = false;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("Uid:")) {
            // For "Uid:\t0\t0\t0\t0" this leaves "0 0 0 0"; the real id comes first, the effective
            // one second.
            const QList<QByteArray> ids = line.mid(4).simplified().split(' ');
            realRoot = !ids.isEmpty() && ids[0] == "0"; // pkexec itself runs with root's effective id only
            break;
        }
    }
    // Arguments are separated by NUL bytes. While pkexec or env still occupies the process, the
    // first one is not the program's path, so the test turns true only after the last exec.
    const QByteArray firstArgument = commandLine.readAll().split('\0').value(0);
    return realRoot && QString::fromLocal8Bit(firstArgument) == program;
}

bool canReadProcess(qint64 pid)
{
    return pid > 0 && !programOfProcess(pid).isEmpty();
}

bool ServiceCloser::IsRunAsAdmin()
{
    return ::geteuid() == 0;
}

bool ServiceCloser::relaunchElevated()
{
    if (IsRunAsAdmin())
        return false;
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    const QString pkexec = QStandardPaths::findExecutable(QStringLiteral("pkexec"));
    if (program.isEmpty() || pkexec.isEmpty())
        return false;

    // pkexec starts from a clean environment in another folder: env puts back the station
    // folder and the display. The program itself gets no arguments.
    QStringList arguments{QStringLiteral("/usr/bin/env"), QStringLiteral("--chdir=") + QDir::currentPath()};
    for (const char *name : {"DISPLAY", "XAUTHORITY"}) {
        if (qEnvironmentVariableIsSet(name))
            arguments << QLatin1StringView(name) + QLatin1Char('=') + qEnvironmentVariable(name);
    }
    arguments << program;
    qint64 pid = 0;
    if (!QProcess::startDetached(pkexec, arguments, QString(), &pid) || pid <= 0)
        return false;

    // Elevated when the process has become this program, running as root. A refusal ends it.
    const QDeadlineTimer deadline(kElevationWaitMs);
    while (!deadline.hasExpired()) {
        if (!QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)))
            return false;
        if (isElevatedCopy(pid, program))
            return true;
        QThread::msleep(100);
    }
    ::kill(pid_t(pid), SIGTERM);
    return false;
}

void ServiceCloser::pause(int milliseconds)
{
    pauseThread(milliseconds);
}

void ServiceCloser::endProcess()
{
    // main() gets here before it takes the station lock, so the elevated copy does not meet a lock
    // held by this process.
    std::exit(0);
}

bool ServiceCloser::closeService(const QString &title, bool elevateFirst, int pauseMs)
{
    const quint32 window = x11windows::findWindow(title);
    if (window == 0)
        return false;
    // Tried only once a window was found, so no one is asked to authenticate when the service is
    // not running. The return matters for an endProcess() override that comes back.
    if (elevateFirst && relaunchElevated()) {
        endProcess();
        return false;
    }
    if (!canReadProcess(x11windows::windowProcessId(window)))
        return false;
    if (!x11windows::sendMessage(window, selfCloseMessageId()))
        return false;
    pause(pauseMs);
    return true;
}

bool ServiceCloser::closeDorskelService()
{
    return closeService(QStringLiteral("Dorskel"), true, 500);
}

bool ServiceCloser::closeVantrelService()
{
    return closeService(QStringLiteral("VantrelServices"), false, 1000);
}

bool closeDorskelService()
{
    return ServiceCloser().closeDorskelService();
}

bool closeVantrelService()
{
    return ServiceCloser().closeVantrelService();
}
