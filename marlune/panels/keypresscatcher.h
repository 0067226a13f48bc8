#pragma once

#include <QObject>

struct AppContext;

// The operator's five keys, for every window of the program: Enter starts the test (once per
// run), Esc exits, F1 takes a screenshot, F2 initialises the signals, F3 starts the drawing
// test. Enter, F2 and F3 act only while their buttons are enabled. Installed on the
// application object.
class keyPressCatcher : public QObject
{
    Q_OBJECT

public:
    keyPressCatcher(QObject *parent, AppContext *context);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    AppContext *m_context;
    bool m_enterLatched = false;
};
