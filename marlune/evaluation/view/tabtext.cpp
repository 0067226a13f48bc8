/*
 * Shows a running test and carries out what it asks for. The window is the output of its own
 * TestSequencer: frames from the worker arrive in OnRecv(), go to the sequencer, and come back as
 * calls that move bars, request channel sets, pause and show results. prepareTest() sets up the
 * sequencer and the widgets for each test. A test ends through recordVerdict() or
 * reportEarlyEnd(); both store it with writeReport(), whose outcome in m_recording decides the
 * notice, the summary line and the drawing test. Settings, device and worker are shared through
 * the AppContext.
 */
#include "tabtext.h"

#include "settings/firmware.h"

#include "control/marlune.h"
#include "control/pacing.h"
#include "device/datathread.h"
#include "device/touchlibrary.h"
#include "panels/tabpanel.h"
#include "panels/verdicttile.h"
#include "records/recordfiles.h"
#include "recordings/identitytext.h"
#include "recordings/reportfile.h"
#include "settings/settingsfile.h"
#include "startup/appcontext.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QResizeEvent>
#include <QPushButton>
#include <QSpacerItem>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

namespace {

// Indexed by ResultRow, so the order must follow the enum.
const char *const kRowTitles[kResultRowCount] = {"T0_X_ADC", "T0_Y_ADC", "T1_X_ADC", "T1_Y_ADC", "T2_X_ADC",
                                                 "T2_Y_ADC", "AGC", "T1_X_ADC_REVERSE", "T1_Y_ADC_REVERSE"};

const char *const kBarStyle =
    "QProgressBar:horizontal {border: 1px solid gray; border-radius: 3px; background: white; padding: 1px; "
    "text-align: center;}QProgressBar::chunk:horizontal {background: qlineargradient(x1: 0, y1: 0.5, x2: 1, "
    "y2: 0.5, stop: 0 white, stop: 1 blue);}";

const char *const kBlack = "color: rgb(0, 0, 0);";
const char *const kGreen = "color: rgb(0, 255, 0);";
const char *const kRed = "color: rgb(255, 0, 0);";

// Below this height (the view in a window of an 800 x 600 station screen) the bars are slim and
// the details button goes, so that the details keep their room.
constexpr int kCompactHeight = 700;

} // namespace

TabText::TabText(QWidget *parent, AppContext *context, bool testFlag)
    : QMainWindow(parent)
    , m_context(context)
    , m_sequencer(this)
{
    auto *central = new QWidget;
    m_panel = new TabTextPanel(central, context, testFlag);
    m_context->textPanel = m_panel;
    m_context->startupThresholdSet = false;

    logTValues();

    m_title = new QLabel(QCoreApplication::translate("QObject", "Marlune v") + QLatin1StringView(kVersion));
    QFont titleFont(font().family(), 12, QFont::Bold);
    titleFont.setItalic(false);
    m_title->setFont(titleFont);
    m_title->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    appendLogLine(m_title->text());

    m_overall = makeBar(std::max(m_sequencer.plan().overallMaximum(), 1)); // no plan yet: an empty bar
    m_status = new QLabel(tr("Ready ..."));
    m_status->setStyleSheet(QLatin1StringView(kRed));
    m_recordNotice = new QLabel;
    m_recordNotice->setObjectName(QStringLiteral("recordNotice"));
    m_recordNotice->setWordWrap(true);
    m_recordNotice->setStyleSheet(QStringLiteral("color: white; background: rgb(160, 0, 0); padding: 4px; font-weight: bold;"));
    m_recordNotice->hide();
    for (int r = 0; r < kResultRowCount; ++r) {
        m_rows[size_t(r)].label = new QLabel(QLatin1StringView(kRowTitles[r]));
        // Row bars run over the frame indices 0 to 19 of a twenty-frame step; the AGC bar counts
        // its six channel sets instead, one frame each.
        m_rows[size_t(r)].bar = makeBar(ResultRow(r) == ResultRow::AGC ? 6 : 19);
    }

    m_detailsButton = new QPushButton(tr("Hide Details"));
    m_detailsButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_detailsButton->setMinimumWidth(80);
    connect(m_detailsButton, &QPushButton::clicked, this, &TabText::btnHideDetailClicked);
    m_details = new QTextEdit;
    m_details->setReadOnly(true);
    m_details->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Not in the layout yet, so the view owns it; m_spacerInColumn keeps track of that.
    m_spacer = new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::Expanding);

    // The AGC range editor is built but never shown.
    m_agcLower = new QLineEdit(this);
    m_agcDash = new QLabel(QStringLiteral("--"), this);
    m_agcUpper = new QLineEdit(this);
    m_agcOk = new QPushButton(tr("OK"), this);
    connect(m_agcOk, &QPushButton::clicked, this, &TabText::btnChgAGCRangeClicked);
    auto *agcRow = new QHBoxLayout;
    agcRow->addItem(new QSpacerItem(300, 20, QSizePolicy::Minimum, QSizePolicy::Minimum));
    agcRow->addWidget(m_agcLower);
    agcRow->addWidget(m_agcDash);
    agcRow->addWidget(m_agcUpper);
    agcRow->addWidget(m_agcOk);
    agcRow->addItem(new QSpacerItem(300, 20, QSizePolicy::Minimum, QSizePolicy::Minimum));

    m_column = new QVBoxLayout;
    m_column->addWidget(m_title);
    m_column->addSpacing(10);
    m_column->addWidget(m_overall);
    m_column->addWidget(m_status);
    m_column->addWidget(m_recordNotice);
    m_column->addSpacing(10);
    for (const Row &row : m_rows) {
        m_column->addWidget(row.label);
        m_column->addWidget(row.bar);
    }
    m_column->addSpacing(10);
    m_column->addWidget(m_detailsButton);
    m_column->addSpacing(10);
    m_column->addWidget(m_details);
    m_column->addLayout(agcRow);
    m_agcLower->setText(QString::number(m_context->settings.MinAGCValue));
    m_agcUpper->setText(QString::number(m_context->settings.MaxAGCValue));

    // Calls back into this object to request the first channel set and touches the bars, the
    // details, the AGC editor and the verdict tile, so all of them must exist by now.
    prepareTest();

    // Only the panel's five keys drive the window: nothing here takes the keyboard's focus, so
    // a stray Tab and Space never hide the failing channels.
    for (QWidget *widget : std::initializer_list<QWidget *>{m_detailsButton, m_details, m_agcLower, m_agcUpper, m_agcOk})
        widget->setFocusPolicy(Qt::NoFocus);

    auto *columns = new QHBoxLayout(central);
    // With a stretch of 6 against 0, the column takes the spare width.
    columns->addLayout(m_column, 6);
    columns->addWidget(m_panel);
    setWindowTitle(tr("TabText"));
    setCentralWidget(central);

    // Without a main window no keeper is set here, and writeReport() then writes the report file
    // itself.
    if (Marlune *window = m_context->mainWindow) {
        connect(m_panel, &TabPanel::btnPanelAllTestClick, window, &Marlune::OnMainAllTestClicked);
        connect(m_panel, &TabPanel::btnPanelExitClick, window, &Marlune::OnMainExitClicked);
        connect(m_panel, &TabPanel::stopMainTestSignals, window, &Marlune::stopMainTestSlots);
        setRecordKeeper([window](const TestResult &result, const QDateTime &startedUtc) {
            return window->recordResult(result, startedUtc);
        });
    }
    connect(this, &TabText::stopTabTestSignals, m_panel, &TabPanel::stopTabTestSlots);
    connect(this, &TabText::btnDrawClicked, m_panel, &TabPanel::BtnDrawClicked);
    connect(this, &TabText::btnNextStep, m_panel, &TabPanel::showNextStepBtn);
    if (m_context->dataThread)
        connect(m_context->dataThread, &DataThread::ReadOverText, this, &TabText::OnRecv);

    if (m_context->devices)
        touchlib::DisableTouch(m_context->devices);
}

TabText::~TabText()
{
    // Another view may have registered itself since; its pointers are left alone.
    if (m_context->textPanel == m_panel)
        m_context->textPanel = nullptr;
    if (m_context->resultsView == this)
        m_context->resultsView = nullptr;
    // A layout deletes the items it holds, so the spacer is deleted here only while it is outside
    // the column.
    if (!m_spacerInColumn)
        delete m_spacer;
}

QProgressBar *TabText::makeBar(int maximum)
{
    auto *bar = new QProgressBar;
    bar->setRange(0, maximum); // the range first: a value outside the old range is not taken
    bar->setValue(0);
    bar->setStyleSheet(QLatin1StringView(kBarStyle));
    return bar;
}

void TabText::resizeEvent(QResizeEvent *event)
{
    // Laid out by the window's own size, whatever the screen: a window of 800 x 600 on a large
    // screen is as compact as one that fills a small screen.
    const bool compact = event->size().height() < kCompactHeight;
    // Only a crossing of the limit changes anything, so an ordinary resize leaves the bars and the
    // button as they are.
    if (compact != m_compact) {
        m_compact = compact;
        QList<QProgressBar *> bars{m_overall};
        for (const Row &row : m_rows)
            bars << row.bar;
        for (QProgressBar *bar : bars) {
            if (compact) {
                bar->setFixedHeight(15);
            } else {
                // setFixedHeight() had set both the minimum and the maximum; both must be freed
                // for the bar to grow again.
                bar->setMinimumHeight(0);
                bar->setMaximumHeight(QWIDGETSIZE_MAX);
            }
        }
        m_detailsButton->setVisible(!compact);
    }
    QMainWindow::resizeEvent(event);
}

void TabText::logTValues()
{
    const char *const sets[] = {"T0_X", "T0_Y", "T1_X", "T1_Y", "T2_X", "T2_Y"};
    for (int block = 0; block < kTValueBlocks; ++block) {
        // Value v of block b sits at b * 12 + v: for T1_X, block 2, value 4 is entry 28.
        const auto t = [this, block](int value) { return m_context->tValues[size_t(block * kTValuesPerBlock + value)]; };
        appendLogLine(QString::asprintf("%s_ADC: %04d %04d\n", sets[block], t(4), t(5)));
        appendLogLine(QString::asprintf("%s_UNT: %04d %04d\n", sets[block], t(6), t(7)));
    }
}

void TabText::prepareTest()
{
    const quint16 pvn = m_context->PVN;
    const bool reverse = isReverseFamily(pvn);
    // The T0 and T2 rows are for family 5 and the PVNs from 0x4321, whose plans 1, 2 and 5 read
    // the sets 0, 1, 4 and 5.
    const bool angled = m_context->family5Device || inRange(pvn, 0x4321, 0x4FFE);
    // Comes first: the plan chosen here gives the range of the overall bar below, and the first
    // channel set is requested at once.
    m_sequencer.prepare(testSetupOf(*m_context));
    m_startedUtc = QDateTime::currentDateTimeUtc();
    // Drops the previous test's recording, so that its notice does not stay beside the new test.
    m_recording = {};
    showRecording();
    m_panel->verdictTile()->clear();

    m_details->clear();
    const auto showRow = [this](ResultRow row, bool visible) {
        m_rows[size_t(row)].label->setVisible(visible);
        m_rows[size_t(row)].bar->setVisible(visible);
    };
    for (ResultRow row : {ResultRow::T0X, ResultRow::T0Y, ResultRow::T2X, ResultRow::T2Y})
        showRow(row, angled);
    showRow(ResultRow::T1XReverse, reverse);
    showRow(ResultRow::T1YReverse, reverse);
    showRow(ResultRow::AGC, inRange(pvn, 0x4322, 0x4FFE));

    if (inRange(pvn, 0x4322, 0x4FFE)) {
        m_agcLower->setText(QString::number(m_context->settings.MinAGCValue));
        m_agcUpper->setText(QString::number(m_context->settings.MaxAGCValue));
    }
    for (QWidget *editor : {static_cast<QWidget *>(m_agcOk), static_cast<QWidget *>(m_agcLower),
                            static_cast<QWidget *>(m_agcUpper), static_cast<QWidget *>(m_agcDash)})
        editor->hide();

    // The range depends on the plan: fourteen steps give 20 * 14 - 1 = 279, six give 119.
    m_overall->setRange(0, std::max(m_sequencer.plan().overallMaximum(), 1));
    m_overall->setValue(0);

    // Plain titles back on the visible rows; the AGC title stays until the next AGC check.
    QList<ResultRow> reset = {ResultRow::T1X, ResultRow::T1Y};
    if (angled)
        reset << ResultRow::T0X << ResultRow::T0Y << ResultRow::T2X << ResultRow::T2Y;
    if (reverse)
        reset << ResultRow::T1XReverse << ResultRow::T1YReverse;
    for (ResultRow row : reset) {
        m_rows[size_t(row)].label->setText(QLatin1StringView(kRowTitles[int(row)]));
        m_rows[size_t(row)].label->setStyleSheet(QLatin1StringView(kBlack));
        m_rows[size_t(row)].bar->setValue(0);
    }
    if (reverse)
        m_rows[size_t(ResultRow::AGC)].bar->setValue(0);

    if (m_context->deviceCount != 0)
        setStatusText(tr("Find Device, Do not touch the TouchScreen when the program runs."));
    emit testPrepared();
}

void TabText::takeFrameAsItStands()
{
    // Limits or layout may have changed in the context since prepareTest(); only the setup is
    // replaced, so the step and its sums stay.
    m_sequencer.updateSetup(testSetupOf(*m_context));
}

void TabText::reportEarlyEnd(TestEnding how)
{
    // The first ending counts. A finished test is reported by recordVerdict(), even while its last
    // pause still runs, and a stopped one has its report already.
    if (m_sequencer.result().ending != TestEnding::Running)
        return;
    // Must precede the report, which copies the ending from the sequencer.
    m_sequencer.endEarly(how);
    writeReport();
}

void TabText::writeReport()
{
    TestResult result = m_sequencer.result();
    result.identity = parseIdentityText(m_context->identityText);
    // Parsing replaced the whole identity, so the PVN is put in after it.
    result.identity.pvn = m_context->PVN;
    result.stamp = RecordFiles::instance().runStamp();
    result.programVersion = QLatin1StringView(kVersion);
    if (m_context->devices && m_context->deviceCount > 0) {
        // The name sits in a fixed array; strnlen() stops at its end even if no terminating zero
        // is there.
        const char *name = m_context->devices[0].deviceName;
        result.identity.deviceName = QString::fromLocal8Bit(name, qsizetype(strnlen(name, sizeof m_context->devices[0].deviceName)));
    }
    // Whoever takes the ended test writes its report and stores it; without one, the report
    // stands alone.
    if (m_recordKeeper) {
        m_recording = m_recordKeeper(result, m_startedUtc);
    } else {
        const auto written = reportfile::write(result);
        // A report written without a keeper leaves the recording in its default state; only a
        // failure carries an error.
        m_recording = written ? RunRecording{} : RunRecording::notRecorded(written.error());
    }
    showRecording();
}

void TabText::showRecording()
{
    QStringList lines;
    if (m_recording.state != RunRecording::State::Stored)
        lines << m_recording.notice();
    if (!m_recording.filesProblem.isEmpty())
        lines << tr("Record files incomplete: %1").arg(m_recording.filesProblem);
    m_recordNotice->setText(lines.join(QLatin1Char('\n')));
    // The text is set in any case; worthANotice() alone decides whether the operator sees it.
    m_recordNotice->setVisible(m_recording.worthANotice());
}

void TabText::setStatusText(const QString &text)
{
    m_status->setText(text);
}

void TabText::clearDetails()
{
    m_details->clear();
}

int TabText::progressValue() const
{
    return m_overall->value();
}

void TabText::OnRecv(uchar *data, ushort kind, ushort count)
{
    // A frame that comes during a pause between steps is taken after it, as before the pause
    // let the window live: the worker waits for its acknowledgement. The bytes are the queued
    // call's, gone when it returns: the frame waits as a copy of its own.
    if (m_context->pauseGate.pausing()) {
        // The view may be gone when the gate runs this, hence the QPointer. The frame then enters
        // OnRecv() anew, and waits again if another pause is on.
        m_context->pauseGate.defer([self = QPointer<TabText>(this), frame = QByteArray(reinterpret_cast<const char *>(data), count),
                                    kind]() mutable {
            if (self)
                self->OnRecv(reinterpret_cast<uchar *>(frame.data()), kind, ushort(frame.size()));
        });
        return;
    }
    // onFrame() returns after any check and pause at a step's end, so the acknowledgement below
    // follows only once the next step is set up.
    if (!m_context->mainTestRunning || !m_sequencer.onFrame(data, kind, count))
        return; // not taken: the worker waits out its hand-over time
    if (m_context->dataThread)
        m_context->dataThread->acknowledgeFrame();
    else
        m_context->frameConsumed = true;
    emit frameTaken();
}

void TabText::btnHideDetailClicked()
{
    // The button's text is the state, so it must be compared with the same translated strings that
    // are set here.
    if (m_detailsButton->text() == tr("Show Details")) {
        m_detailsButton->setText(tr("Hide Details"));
        m_details->show();
        if (m_spacerInColumn) {
            m_column->removeItem(m_spacer);
            m_spacerInColumn = false;
        }
    } else if (m_detailsButton->text() == tr("Hide Details")) {
        m_detailsButton->setText(tr("Show Details"));
        m_details->hide();
        if (!m_spacerInColumn) {
            // The spacer fills the room of the hidden details, which keeps the rows from
            // spreading. The layout owns it until removeItem() hands it back.
            m_column->addItem(m_spacer);
            m_spacerInColumn = true;
        }
    }
}

void TabText::btnChgAGCRangeClicked()
{
    // A negative number leaves its end unchanged; text that is not a number reads as 0.
    const int lower = m_agcLower->text().toInt();
    if (lower >= 0)
        m_context->settings.MinAGCValue = quint16(lower);
    const int upper = m_agcUpper->text().toInt();
    if (upper >= 0)
        m_context->settings.MaxAGCValue = quint16(upper);
    if (m_context->settingsFile)
        m_context->settingsFile->save(m_context->settings);
}

void TabText::writeDetail(const QString &line, const QColor &colour)
{
    m_details->setTextColor(colour);
    m_details->append(line);
    // The colour would otherwise stay for whatever is appended next.
    m_details->setTextColor(Qt::black);
}

void TabText::setOverallProgress(int value)
{
    m_overall->setValue(value);
}

void TabText::setRowProgress(ResultRow row, int value)
{
    m_rows[size_t(row)].bar->setValue(value);
}

void TabText::setAgcProgress(int value)
{
    m_rows[size_t(ResultRow::AGC)].bar->setValue(value);
}

void TabText::switchReverseValues(bool on)
{
    DataThread *worker = m_context->dataThread;
    // The worker is paused around the device call, and tonEnabled is updated before it resumes, so
    // that it goes on with the new value.
    if (worker)
        worker->pause();
    touchlib::SetTonEnable(m_context->devices, on ? 1 : 0);
    m_context->tonEnabled = on;
    if (worker)
        worker->resume();
}

void TabText::wait(int milliseconds)
{
    // While this runs, pauseGate.pausing() holds and OnRecv() puts frames aside.
    m_context->pauseGate.pause(milliseconds, m_context->frameRemoved);
}

void TabText::showRowResult(ResultRow row, const QString &title, std::optional<bool> pass)
{
    QLabel *label = m_rows[size_t(row)].label;
    // Without a value only the title changes; the colour stays, black since prepareTest() unless a
    // result has set it.
    if (pass)
        label->setStyleSheet(QLatin1StringView(*pass ? kGreen : kRed));
    label->setText(title);
}

void TabText::writePassText(const QString &line)
{
    writeDetail(line, Qt::green);
}

void TabText::writeFailText(const QString &line)
{
    writeDetail(line, Qt::red);
}

void TabText::testFinished()
{
    // The panel's stopTabTestSlots() receives this; the sequencer sends it ahead of the verdict.
    emit stopTabTestSignals();
}

void TabText::readChannelSet(int channelSet, int channels)
{
    // With no device there is nothing to ask, and the list stays as it is.
    if (m_context->deviceCount == 0)
        return;
    // Emptied first, so that the list holds the current step's request alone and the previous set
    // is not asked for again.
    clearRequestList(*m_context);
    m_context->requestList.append(new RawRequest{quint16(channelSet), quint16(channels)});
}

void TabText::recordVerdict(bool pass)
{
    // Stored before it is announced: the summary line, standard output and the drawing test
    // all come after the run is in the database.
    writeReport();
    // A verdict on no record leaves its summary line without one, as a test that did not end.
    if (m_recording.onRecord())
        RecordFilesOutput::recordVerdict(pass);
    // Taken after the summary line, so that a failure to write that line is reported too.
    // writeReport() replaces m_recording, so a value set before it would be lost.
    m_recording.filesProblem = RecordFiles::instance().takeWriteProblem();
    showRecording();
    // A fail cancels the exit after drawing; a pass leaves it to startDrawingTest().
    if (!pass)
        m_context->exitAfterDraw = false;
}

void TabText::startDrawingTest()
{
    // The drawing test follows a pass on record only: the operator reads the notice instead.
    if (!m_recording.onRecord())
        return;
    // Set before the signal, because a directly connected slot runs at once.
    m_context->exitAfterDraw = true;
    emit btnDrawClicked();
}

void TabText::offerNextStep()
{
    emit btnNextStep();
}

void TabText::verdict(bool pass)
{
    const QStringList ngLines = m_sequencer.result().ngLines;
    // Relies on m_recording as recordVerdict() left it, so the recording must come first.
    m_panel->verdictTile()->showVerdict(pass, VerdictTile::channelSetsOf(ngLines),
                                        m_recording.onRecord() ? QString() : tr("not recorded"));
    // The first failing channel in view, however small the details box.
    if (!ngLines.isEmpty()) {
        QTextCursor first = m_details->document()->find(ngLines.first());
        if (!first.isNull()) {
            // find() selects the match; without this the line would show as highlighted text.
            first.clearSelection();
            m_details->setTextCursor(first);
            m_details->ensureCursorVisible();
        }
    }
    emit verdictReported(pass);
}
