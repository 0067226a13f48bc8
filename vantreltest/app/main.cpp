// VantrelTest, the drawing test of the touch-frame production line.
#include "captions.h"
#include "drawingsettings.h"
#include "drawingwindow.h"

#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QLockFile>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};

void onTerminate(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

// A close request from outside (SIGTERM) runs the window's normal close handling.
void closeOnTerminate(QWidget *window)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, window);
    QObject::connect(notifier, &QSocketNotifier::activated, window, [window] {
        char byte = 0;
        [[maybe_unused]] const ssize_t read = ::read(g_signalPipe[0], &byte, 1);
        window->close();
    });
    struct sigaction action = {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);

    // One drawing test at a time: a second start ends silently.
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        runtime = QDir::tempPath();
    QLockFile instance(runtime + QStringLiteral("/Ostrel_20120614A.lock"));
    instance.setStaleLockTime(0);
    if (!instance.tryLock(0))
        return 0;

    const QString programFolder = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    const QString commandLine = QCoreApplication::arguments().mid(1).join(QLatin1Char(' '));
    ResourceLibrary resources;
    resources.load(programFolder, ResourceLibrary::chooseFileName(commandLine, QLocale::system().name()));

    UserProfile profile;
    COstrel2Dlg window(programFolder, profile, Captions::current());
    closeOnTerminate(&window);
    window.show();
    // Started by the sensor test after a pass: the operator's next key is for the drawing test.
    window.raise();
    window.activateWindow();
    window.exec();
    return 0;
}
