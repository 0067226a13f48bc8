#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>

struct AppContext;

// Runs one test without an operator (Marlune --unattended): presses Start once the program is
// up, prints the verdict and every failing channel on standard output, skips the drawing test
// and leaves through the exit path.
// Exit codes: 0 PASS, 1 NG, 2 no verdict (no frame, refused firmware, frame removed, another
// Marlune in the folder, a folder it cannot write), 3 time-out.
class UnattendedRun : public QObject
{
    Q_OBJECT

public:
    enum ExitCode { Pass = 0, Ng = 1, NoVerdict = 2, TimedOut = 3 };

    UnattendedRun(AppContext *context, int timeoutSeconds);

    void start();
    // Why this folder cannot take a test's records; empty when it can.
    static QString folderProblem(const QString &folder);
    int exitCode() const { return m_exitCode; }

private:
    void begin();
    void onVerdict(bool pass, const QStringList &ngLines);
    void closeMessageBoxes();
    void finish(int code, const QString &message);

    AppContext *m_context;
    int m_timeoutSeconds;
    int m_exitCode = NoVerdict;
    bool m_finished = false;
    QTimer m_modalWatch;
};
