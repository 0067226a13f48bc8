#include "maintabwidget.h"

#include "control/marlune.h"
#include "evaluation/tabtext.h"
#include "panels/tabpanel.h"
#include "startup/appcontext.h"

#include <QCloseEvent>
#include <QToolButton>

MainTabWidget::MainTabWidget(QWidget *parent, AppContext *context)
    : QTabWidget(parent)
    , m_context(context)
{
    connect(this, &QTabWidget::currentChanged, this, &MainTabWidget::currentChangedSlot);
    setFocusPolicy(Qt::ClickFocus);
}

void MainTabWidget::currentChangedSlot(int index)
{
    if (tabText(index) != tr("Text")) {
        m_context->screenshotTarget = nullptr;
        return;
    }
    m_context->currentView = 2;
    m_context->screenshotTarget = m_context->resultsView;
    if (TabPanel *panel = m_context->textPanel)
        panel->showStartButton(m_context->mainTestRunning);
}

void MainTabWidget::closeEvent(QCloseEvent *event)
{
    // The exit path closes this widget itself once it has let go of it.
    if (m_context->mainWindow && m_context->tabWidget == this)
        m_context->mainWindow->OnMainExitClicked();
    event->accept();
}
