#include "keypresscatcher.h"

#include "control/marlune.h"
#include "panels/tabpanel.h"
#include "startup/appcontext.h"

#include <QKeyEvent>
#include <QToolButton>

keyPressCatcher::keyPressCatcher(QObject *parent, AppContext *context)
    : QObject(parent)
    , m_context(context)
{
}

bool keyPressCatcher::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);

    const bool resultsView = m_context->currentView == 2;
    TabPanel *panel = m_context->textPanel;
    switch (static_cast<QKeyEvent *>(event)->key()) {
    case Qt::Key_Escape:
        if (m_context->mainWindow)
            m_context->mainWindow->OnMainExitClicked();
        return true;
    case Qt::Key_Return:
        if (m_enterLatched)
            return QObject::eventFilter(watched, event);
        // Enter follows the Start button: with no frame (Start disabled) it does nothing and
        // stays unused, so that it starts the test once a frame has come.
        if (!resultsView || !panel || !panel->startButton()->isEnabled())
            return true;
        // Enter acts once per run. The latch is set first: the action may open a message box
        // whose own event loop sees the next Enter.
        m_enterLatched = true;
        panel->btnAllTestClicked(true);
        return true;
    case Qt::Key_F1:
        if (resultsView && panel)
            panel->BtnPrtScrnClicked();
        return true;
    // F2 and F3 follow their buttons: they act only when a click would.
    case Qt::Key_F2:
        if (resultsView && !m_context->mainTestRunning && panel && panel->initButton()->isEnabled())
            panel->btnInitSignalClicked();
        return true;
    case Qt::Key_F3:
        if (resultsView && !m_context->mainTestRunning && panel && panel->drawButton()->isEnabled())
            panel->BtnDrawClicked();
        return true;
    default:
        return QObject::eventFilter(watched, event);
    }
}
