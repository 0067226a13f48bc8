// Marlune, the sensor test of the touch-frame production line.
#include "control/marlune.h"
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

#include <cstring>

namespace {

// "--unattended" runs one test without an operator; the two-letter options ignore it.
bool unattendedRequested(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--unattended") == 0)
            return true;
    }
    return false;
}

// Everything start-up builds stays reachable from here until the process ends.
AppContext *g_context = nullptr;

} // namespace

int main(int argc, char **argv)
{
    auto *app = new SingleApplication(argc, argv);
    closeDorskelService();
    closeVantrelService();
    if (app->isRunning()) {
        delete app;
        return 0;
    }

    const StartupOptions options = parseCommandLine(argc, argv);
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

    std::unique_ptr<UnattendedRun> unattended;
    if (unattendedRequested(argc, argv)) {
        unattended = std::make_unique<UnattendedRun>(context, 600);
        unattended->start();
    }
    const int result = app->exec();
    delete translator;
    const int code = unattended ? unattended->exitCode() : (result != 0 ? 1 : 0);
    unattended.reset();
    keys.reset();
    delete app;
    return code;
}
