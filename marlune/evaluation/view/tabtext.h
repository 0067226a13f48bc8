#pragma once

#include "evaluation/view/recordfilesoutput.h"
#include "evaluation/testsequencer.h"
#include "results/runrecording.h"

#include <QDateTime>
#include <QMainWindow>

#include <array>
#include <functional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpacerItem;
class QTextEdit;
class QVBoxLayout;
class TabTextPanel;
struct AppContext;

// The results view: title, overall progress, status line, one row per channel set, the
// details toggle and the detail area, with the operator panel at its right. It shows what the
// test sequencer and the channel checks report.
class TabText : public QMainWindow, private RecordFilesOutput
{
    Q_OBJECT

public:
    static constexpr const char *kVersion = kMarluneVersion;

    TabText(QWidget *parent, AppContext *context, bool testFlag);
    ~TabText() override;

    // Takes a test that has ended (by its verdict, or early) before the verdict reaches the
    // summary file or anyone else: writes its report and stores its run, and says what became
    // of it. Without one, the view writes the report itself.
    using RecordKeeper = std::function<RunRecording(const TestResult &result, const QDateTime &startedUtc)>;
    void setRecordKeeper(RecordKeeper keeper) { m_recordKeeper = std::move(keeper); }
    // What became of the last ended test's run; a verdict on no record is never shown as a
    // plain PASS or NG, and a pass on no record starts no drawing test.
    RunRecording lastRecording() const { return m_recording; }

    void prepareTest();
    // The frame as it stands when the worker starts (its channel counts and boards re-read).
    void takeFrameAsItStands();
    // A running test ends before its last step: its report says how.
    void reportEarlyEnd(TestEnding how);
    void setStatusText(const QString &text);
    void clearDetails();
    int progressValue() const;

    // For tests and the unattended run.
    QLabel *statusLabel() const { return m_status; }
    QLabel *rowLabel(ResultRow row) const { return m_rows[size_t(row)].label; }
    QProgressBar *rowBar(ResultRow row) const { return m_rows[size_t(row)].bar; }
    QProgressBar *overallBar() const { return m_overall; }
    QTextEdit *details() const { return m_details; }
    QPushButton *detailsButton() const { return m_detailsButton; }
    QLineEdit *agcLowerEdit() const { return m_agcLower; }
    QLineEdit *agcUpperEdit() const { return m_agcUpper; }
    TabTextPanel *panel() const { return m_panel; }
    TestSequencer &sequencer() { return m_sequencer; }
    const TestSequencer &sequencer() const { return m_sequencer; }

protected:
    void resizeEvent(QResizeEvent *event) override;

signals:
    // A test is prepared; a frame has been taken into it (the pictures of its steps follow).
    void testPrepared();
    void frameTaken();
    void stopTabTestSignals();
    void btnDrawClicked();
    void btnNextStep();
    // The test's verdict has been reported (after the signals above).
    void verdictReported(bool pass);

public slots:
    void OnRecv(uchar *data, ushort kind, ushort count);
    void btnHideDetailClicked();
    void btnChgAGCRangeClicked();

private:
    struct Row
    {
        QLabel *label = nullptr;
        QProgressBar *bar = nullptr;
    };

    QProgressBar *makeBar(int maximum);
    void logTValues();
    void writeDetail(const QString &line, const QColor &colour);

    void writeReport();
    void showRecording();

    // EvaluationOutput
    void readChannelSet(int channelSet, int channels) override;
    void recordVerdict(bool pass) override;
    void setOverallProgress(int value) override;
    void setRowProgress(ResultRow row, int value) override;
    void setAgcProgress(int value) override;
    void switchReverseValues(bool on) override;
    void wait(int milliseconds) override;
    void showRowResult(ResultRow row, const QString &title, std::optional<bool> pass) override;
    void writePassText(const QString &line) override;
    void writeFailText(const QString &line) override;
    void testFinished() override;
    void startDrawingTest() override;
    void offerNextStep() override;
    void verdict(bool pass) override;

    AppContext *m_context;
    TestSequencer m_sequencer;
    TabTextPanel *m_panel = nullptr;
    QVBoxLayout *m_column = nullptr;
    QLabel *m_title = nullptr;
    QProgressBar *m_overall = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_recordNotice = nullptr; // what became of the run, when it is not plainly stored
    std::array<Row, kResultRowCount> m_rows;
    QPushButton *m_detailsButton = nullptr;
    QTextEdit *m_details = nullptr;
    QSpacerItem *m_spacer = nullptr;
    bool m_spacerInColumn = false;
    bool m_compact = false; // laid out for a small window: slim bars, no details button
    QLineEdit *m_agcLower = nullptr;
    QLabel *m_agcDash = nullptr;
    QLineEdit *m_agcUpper = nullptr;
    QPushButton *m_agcOk = nullptr;
    QDateTime m_startedUtc;
    RecordKeeper m_recordKeeper;
    RunRecording m_recording;
};
