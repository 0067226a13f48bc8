// Marlune, the sensor test of the touch-frame production line.
#include "control/marlune.h"
#include "files/groupshare.h"
#include "panels/keypresscatcher.h"
#include "panels/maintabwidget.h"
#include "startup/appcontext.h"
#include "startup/commandline.h"
#include "startup/serviceshutdown.h"
#include "startup/singleapplication.h"
#include "startup/startupobjects.h"
#include "startup/unattendedrun.h"

#include <QLocale>
#include <QScreen>
#include <QTranslator>

#include <QDir>

#include <csignal>
#include <cstdio>
#include <optional>

namespace {

// Everything start-up builds stays reachable from here until the process ends.
AppContext *g_context = nullptr;

const char kUsage[] =
    "Usage: Marlune [-L 0|1] [--unattended] [-platform NAME] | -h | --help | --version\n"
    "  -L 0|1         English (0) or Simplified Chinese (1); else the system's language\n"
    "  --unattended   test the connected frame once without an operator and print PASS or NG\n"
    "                 with every failing channel (offscreen when there is no display)\n"
    "Run it in the station's working folder: its records, reports and results.db go there.\n"
    "Exit codes (unattended): 0 PASS, 1 NG, 2 no verdict (no frame, refused firmware, frame\n"
    "removed, another Marlune in the folder, a folder or file it cannot write, settings it\n"
    "cannot read), 3 no verdict in time, 4 a verdict on no record (printed NOT RECORDED).\n";

} // namespace

int main(int argc, char **argv)
{
    // "-h", "--help" and "--version" answer without starting anything.
    const StartupOptions options = parseCommandLine(argc, argv);
    if (options.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (options.version) {
        std::printf("Marlune %s\n", kMarluneVersion);
        return 0;
    }
    // A reader that goes away (Marlune --unattended | head -1) must not end the test before its
    // run is stored: writes to a closed pipe fail instead.
    std::signal(SIGPIPE, SIG_IGN);
    // The next operator of this station tests in the same folder: what this one creates there
    // (records, reports, results.db and its journal) stays writable by the operators' group.
    shareCreatedFilesWithGroup();
    const bool unattended = options.unattended;
    // Unattended without a display: nobody looks, and the X11 plugin would abort.
    if (unattended && qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !options.platformGiven)
        qputenv("QT_QPA_PLATFORM", "offscreen");

    auto *app = new SingleApplication(argc, argv);
    closeDorskelService();
    closeVantrelService();
    if (app->isRunning()) {
        delete app;
        if (!unattended)
            return 0;
        std::fprintf(stdout, "Marlune: another Marlune is testing in this folder; no test was run\n");
        return UnattendedRun::NoVerdict;
    }
    if (unattended) {
        if (const QString problem = UnattendedRun::folderProblem(QDir::currentPath()); !problem.isEmpty()) {
            std::fprintf(stdout, "%s\n", qPrintable(problem));
            delete app;
            return UnattendedRun::NoVerdict;
        }
    }

    const QString localeName = localeNameFor(options, QLocale::system().name());
    auto *translator = new QTranslator;
    if (translator->load(QStringLiteral(":/translations/") + localeName, QString(), QString(), QString()))
        app->installTranslator(translator);

    // These objects live until the process ends; the exit path deletes the tab widget.
    auto *context = g_context = new AppContext;
    buildStartUpObjects(context, options.testFlag);
    // Without a window manager full screen is not granted: cover the screen all the same.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        context->tabWidget->setGeometry(screen->geometry());
    context->tabWidget->showMaximized();
    context->tabWidget->setVisible(true);
    context->tabWidget->showFullScreen();
    auto keys = std::make_unique<keyPressCatcher>(nullptr, context);
    app->installEventFilter(keys.get());

    std::unique_ptr<UnattendedRun> unattendedRun;
    if (unattended) {
        unattendedRun = std::make_unique<UnattendedRun>(context, 600);
        unattendedRun->start();
    }
    const int result = app->exec();
    delete translator;
    const int code = unattendedRun ? unattendedRun->exitCode() : (result != 0 ? 1 : 0);
    unattendedRun.reset();
    keys.reset();
    delete app;
    return code;
}
