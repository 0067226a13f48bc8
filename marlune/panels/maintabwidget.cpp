#include "maintabwidget.h"

#include "control/marlune.h"
#include "evaluation/view/tabtext.h"
#include "panels/tabpanel.h"
#include "startup/appcontext.h"

#include <QCloseEvent>
#include <QTabBar>
#include <QToolButton>

MainTabWidget::MainTabWidget(QWidget *parent, AppContext *context)
    : QTabWidget(parent)
    , m_context(context)
{
    connect(this, &QTabWidget::currentChanged, this, &MainTabWidget::currentChangedSlot);
    setFocusPolicy(Qt::ClickFocus);
    tabBar()->setFocusPolicy(Qt::NoFocus); // Ctrl+Tab and a click switch tabs; Tab never lands here
}

void MainTabWidget::currentChangedSlot(int index)
{
    // The results view and the pictures of its steps: the operator's keys act on each alike (and
    // the worker keeps delivering frames), and F1 captures the one shown.
    m_context->currentView = 2;
    m_context->screenshotTarget = widget(index);
    if (widget(index) != m_context->resultsView)
        return;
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
