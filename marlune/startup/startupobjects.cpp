/*
 * Creates the settings, main window, tab widget and result tabs and stores them in the shared
 * AppContext, except the two picture tabs, which only the tab widget receives. The order matters:
 * each constructor is handed the context as filled so far, and the picture tabs need the results
 * view for its sequencer and signals.
 */
#include "startupobjects.h"

#include "control/marlune.h"
#include "control/pacing.h"
#include "evaluation/view/tabtext.h"
#include "panels/maintabwidget.h"
#include "panels/steppicturetab.h"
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
    // QT_TRANSLATE_NOOP only marks the titles for translation; translate() looks them up in the
    // loop, under the same "QObject" context.
    const std::pair<StepPictureTab::Picture, const char *> pictures[] = {
        {StepPictureTab::Picture::Plot, QT_TRANSLATE_NOOP("QObject", "Plot")},
        {StepPictureTab::Picture::Histogram, QT_TRANSLATE_NOOP("QObject", "Histogram")}};
    for (const auto &[picture, title] : pictures) {
        auto *tab = new StepPictureTab(picture, std::as_const(*context->resultsView).sequencer());
        tab->setObjectName(picture == StepPictureTab::Picture::Plot ? QStringLiteral("plotTab") : QStringLiteral("histogramTab"));
        QObject::connect(context->resultsView, &TabText::testPrepared, tab, &StepPictureTab::testPrepared);
        QObject::connect(context->resultsView, &TabText::frameTaken, tab, &StepPictureTab::frameTaken);
        context->tabWidget->addTab(tab, QCoreApplication::translate("QObject", title));
    }
}
