#include "startupobjects.h"

#include "control/marlune.h"
#include "control/pacing.h"
#include "evaluation/tabtext.h"
#include "panels/maintabwidget.h"
#include "settings/settingsfile.h"
#include "settings/settingsvariant.h"
#include "startup/appcontext.h"

#include <QCoreApplication>

void buildStartUpObjects(AppContext *context, bool testFlag)
{
    context->settingsFile = new SettingsFile;
    context->mainWindow = new Marlune(nullptr, context);
    loadSettingsVariant(*context);
    context->mainWindow->deriveThresholds();
    pauseForFrame(200, context->frameRemoved);

    context->tabWidget = new MainTabWidget(nullptr, context);
    context->resultsView = new TabText(nullptr, context, testFlag);
    context->tabWidget->addTab(context->resultsView, QCoreApplication::translate("QObject", "Text"));
}
