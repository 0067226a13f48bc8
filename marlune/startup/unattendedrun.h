#pragma once

#include "results/runrecording.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

struct AppContext;

// Runs one test without an operator (Marlune --unattended): presses Start once the program is
// up, prints the verdict and every failing channel on standard output, skips the drawing test
// and leaves through the exit path.
// Exit codes: 0 PASS, 1 NG, 2 no verdict (no frame, refused firmware, frame removed, another
// Marlune in the folder, a folder or file it cannot write, settings it cannot read), 3 time-out,
// 4 a verdict on no record (neither in results.db nor kept in report/unstored/): it is printed
// as "NOT RECORDED", never as a plain PASS or NG.
class UnattendedRun : public QObject
{
    Q_OBJECT

public:
    enum ExitCode { Pass = 0, Ng = 1, NoVerdict = 2, TimedOut = 3, NotRecorded = 4 };

    UnattendedRun(AppContext *context, int timeoutSeconds);

    void start();
    // Why this folder, or a file in it that a test writes, cannot take a test's records; empty
    // when they all can.
    static QString folderProblem(const QString &folder);
    int exitCode() const { return m_exitCode; }

private:
    void begin();
    void onVerdict(bool pass, const QStringList &ngLines, const RunRecording &recording);
    void closeMessageBoxes();
    void finish(int code, const QString &message);

    AppContext *m_context;
    int m_timeoutSeconds;
    int m_exitCode = NoVerdict;
    bool m_finished = false;
    QTimer m_modalWatch;
};
