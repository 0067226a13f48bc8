#pragma once

#include <QTabWidget>

struct AppContext;

// The one visible top-level window, full screen, holding the results view and the plot and
// histogram of its steps as its tabs.
class MainTabWidget : public QTabWidget
{
    Q_OBJECT

public:
    MainTabWidget(QWidget *parent, AppContext *context);

public slots:
    void currentChangedSlot(int index);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    AppContext *m_context;
};
