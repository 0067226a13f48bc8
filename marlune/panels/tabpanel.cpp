#include "tabpanel.h"

#include "settings/firmware.h"

#include "control/marlune.h"
#include "control/modalloopscope.h"
#include "control/pacing.h"
#include "device/datathread.h"
#include "device/touchlibrary.h"
#include "evaluation/view/tabtext.h"
#include "panels/buttonpictures.h"
#include "panels/verdicttile.h"
#include "records/recordfiles.h"
#include "settings/settingsfile.h"
#include "startup/appcontext.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QTabBar>
#include <QPointer>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace {

constexpr const char *kDrawingTestProgram = "VantrelTest/VantrelTest";
constexpr QSize kButtonSize(102, 30);
constexpr int kDrawingTestCloseMs = 2000; // it ends within a second of a close request
constexpr int kStartAfterStopMs = 500;


} // namespace

TabPanel::TabPanel(QWidget *parent, AppContext *context)
    : QTabWidget(parent)
    , m_context(context)
    , m_startPicture(buttonpictures::start())
    , m_stopPicture(buttonpictures::stop())
    , m_nextStepPicture(buttonpictures::nextStep())
{
    setTabPosition(QTabWidget::East);
    addTab(buildOperationPage(), tr("Operation"));
    setFocusPolicy(Qt::NoFocus);
    tabBar()->setFocusPolicy(Qt::NoFocus);

    // The frame sends no touch input while the sensor test runs.
    if (m_context->devices)
        touchlib::DisableTouch(m_context->devices);
    m_context->touchOffAfterDraw = true;

    if (m_context->devicePresent) {
        setButtonsEnabled(true);
        btnInitSignalClicked();
    } else {
        setButtonsEnabled(false);
    }
    connect(m_exit, &QToolButton::clicked, this, &TabPanel::btnExitClicked);
    connect(m_start, &QToolButton::clicked, this, &TabPanel::startButtonClicked);

    m_closeTimer = new QTimer(this);
    connect(m_closeTimer, &QTimer::timeout, this, &TabPanel::updateCloseTimer);
}

TabPanel::~TabPanel()
{
    // The exit path deletes the panel, also when the frame is pulled during the drawing test.
    // The drawing test is asked to close, so that it keeps its settings and evidence, rather
    // than killed with its process object.
    if (m_drawingTest.state() != QProcess::NotRunning) {
        m_drawingTest.terminate();
        m_drawingTest.waitForFinished(kDrawingTestCloseMs);
    }
}

QToolButton *TabPanel::makeButton(const QString &text, const QIcon &icon)
{
    auto *button = new QToolButton;
    button->setText(text);
    button->setIcon(icon);
    button->setIconSize(QSize(20, 20)); // the 32 x 32 picture, scaled so the text fits beside it
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setFixedSize(kButtonSize);
    // The five keys act on the panel through the key catcher; no button takes the keyboard's
    // focus, so a stray Space or Tab never presses one.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

QStringList TabPanel::buttonTexts()
{
    return {tr("PrtScrn (F1)"), tr("Init (F2)"), tr("Draw (F3)"), tr("Close"), tr("NextStep (F3)"),
            tr("Start (Enter)"), tr("Stop (Enter)"), tr("Exit (Esc)")};
}

void TabPanel::fitButtonsToTheirTexts()
{
    // The buttons share one width, at least 102 pixels, in which every text they may show fits
    // in full beside its picture, in the language in use.
    QToolButton *probe = makeButton(QString(), m_nextStepPicture);
    probe->setFont(m_start->font());
    int width = kButtonSize.width();
    for (const QString &text : buttonTexts()) {
        probe->setText(text);
        width = std::max(width, probe->sizeHint().width());
    }
    delete probe;
    for (QToolButton *button : {m_screenshot, m_init, m_draw, m_start, m_exit})
        button->setFixedSize(width, kButtonSize.height());
}

QWidget *TabPanel::buildOperationPage()
{
    auto *page = new QWidget;
    m_screenshot = makeButton(tr("PrtScrn (F1)"), buttonpictures::screenshot());
    m_init = makeButton(tr("Init (F2)"), buttonpictures::init());
    m_draw = makeButton(tr("Draw (F3)"), buttonpictures::draw());
    m_start = makeButton(tr("Start (Enter)"), m_startPicture);
    m_exit = makeButton(tr("Exit (Esc)"), buttonpictures::exit());
    m_screenshot->setObjectName(QStringLiteral("screenshotButton"));
    m_init->setObjectName(QStringLiteral("initButton"));
    m_draw->setObjectName(QStringLiteral("drawButton"));
    m_start->setObjectName(QStringLiteral("startButton"));
    m_exit->setObjectName(QStringLiteral("exitButton"));
    connect(m_screenshot, &QToolButton::clicked, this, &TabPanel::BtnPrtScrnClicked);
    connect(m_init, &QToolButton::clicked, this, &TabPanel::btnInitSignalClicked);
    connect(m_draw, &QToolButton::clicked, this, &TabPanel::BtnDrawClicked);
    fitButtonsToTheirTexts();

    auto *grid = new QGridLayout(page);
    m_deviceKind = new QLabel(deviceKindText());
    m_mode = new QLabel(m_context->modeText);
    m_mode->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0);"));
    QFont modeFont(QStringLiteral("Arial"), 12, QFont::Bold);
    modeFont.setItalic(false);
    m_mode->setFont(modeFont);
    m_identity = new QLabel(m_context->identityText);

    grid->addWidget(m_deviceKind, 0, 0);
    grid->addWidget(m_mode, 1, 0);
    grid->addWidget(m_identity, 2, 0);
    m_verdictTile = new VerdictTile;
    grid->addWidget(m_verdictTile, 3, 0, 1, 2);
    grid->setRowStretch(3, 10);
    grid->addWidget(m_screenshot, 4, 0);
    grid->addWidget(m_init, 5, 0);
    grid->addWidget(m_draw, 6, 0);
    grid->addWidget(m_start, 7, 0);
    grid->addWidget(m_exit, 8, 0);
    grid->setColumnStretch(1, 10);
    keepLabelSizes();
    return page;
}

QString TabPanel::deviceKindText() const
{
    if (!m_context->devices)
        return tr("Unknown:");
    return m_context->devices[0].kind == 2 ? tr("OI Touch:") : tr("IR Touch:");
}

QString TabPanel::placeholderIdentity()
{
    return QStringList{tr("Reserved"), tr("VID: 0xFFFF"), tr("PID: 0xFFFF"), tr("PVN: 0xFFFF"),
                       tr("MaxPointNum: 0"), tr("SID: FFFFFFFF - FFFFFFFF"), tr("FID: UNK - FFFFFFFF00000")}
        .join(QLatin1Char('\n'));
}

void TabPanel::setButtonsEnabled(bool on)
{
    m_start->setEnabled(on);
    m_draw->setEnabled(on);
    m_init->setEnabled(on);
    m_exit->setEnabled(true);
}

void TabPanel::showDeviceInfo()
{
    m_deviceKind->setText(m_context->devices && m_context->devices[0].kind == 2 ? tr("OI Touch:") : tr("IR Touch:"));
    if (!m_context->modeText.isEmpty())
        m_mode->setText(m_context->modeText);
    m_identity->setText(m_context->identityText);
    keepLabelSizes();
}

void TabPanel::clearDeviceInfo()
{
    m_deviceKind->setText(tr("Unknown:"));
    m_identity->setText(placeholderIdentity());
    m_mode->clear();
    keepLabelSizes();
}

void TabPanel::keepLabelSizes()
{
    // A label never gives back the room its longest text took: the buttons below stay where
    // they are when the frame goes and its texts are cleared.
    for (QLabel *label : {m_deviceKind, m_mode, m_identity})
        label->setMinimumSize(label->minimumSize().expandedTo(label->sizeHint()));
    // The identity's placeholder, which the label shows once the frame is gone, from the start.
    const QSize placeholder = m_identity->fontMetrics().boundingRect(QRect(), Qt::AlignLeft, placeholderIdentity()).size();
    m_identity->setMinimumSize(m_identity->minimumSize().expandedTo(placeholder + QSize(2 * m_identity->margin(), 2 * m_identity->margin())));
}

void TabPanel::resetStartButton()
{
    showStartButton(false);
}

void TabPanel::showStartButton(bool running)
{
    m_start->setText(running ? tr("Stop (Enter)") : tr("Start (Enter)"));
    m_start->setIcon(running ? m_stopPicture : m_startPicture);
}

bool TabPanel::isRunningTest() const
{
    return m_start->text() == tr("Stop (Enter)");
}

void TabPanel::showStopped()
{
    resetStartButton();
    m_draw->setEnabled(true);
    m_init->setEnabled(true);
    if (TabText *view = m_context->resultsView)
        view->setStatusText(view->progressValue() >= 20 ? tr("Finished ...") : tr("Stop ..."));
}

void TabPanel::btnAllTestClicked(bool m_bSignals)
{
    if (m_context->pauseGate.defer([self = QPointer<TabPanel>(this), m_bSignals] {
            if (self)
                self->btnAllTestClicked(m_bSignals);
        }))
        return;
    const std::optional<bool> groupChecks = groupChecksFor(m_context->PVN, m_context->family5Device);
    if (!groupChecks) {
        showFirmwareRefusal();
        return;
    }
    m_context->groupChecksEnabled = *groupChecks;
    // A settings file that cannot be read whole holds limits nobody knows: no test until it is
    // restored (or removed, to start from the defaults).
    if (const QString damage = m_context->settingsFile ? m_context->settingsFile->damage() : QString();
        !damage.isEmpty() && !isRunningTest()) {
        if (TabText *view = m_context->resultsView)
            view->setStatusText(tr("%1: restore it, or remove it to start from the defaults; no test until then").arg(damage));
        return;
    }

    if (isRunningTest()) {
        showStopped();
    } else {
        showStartButton(true);
        m_start->setEnabled(false);
        QTimer::singleShot(500, this, &TabPanel::EnableAllTestBtn);
        touchlib::SetTonEnable(m_context->devices, 1);
        m_context->tonEnabled = true;
        RecordFiles::instance().createDataFile();
        startSummaryLine();
        m_draw->setEnabled(false);
        m_init->setEnabled(false);
        if (TabText *view = m_context->resultsView) {
            view->prepareTest();
            view->setStatusText(tr("Running ..."));
        }
    }
    if (m_bSignals)
        emit btnPanelAllTestClick();
}

void TabPanel::startButtonClicked()
{
    // A double tap on Stop would stop the test and at once start another: a Start within half
    // a second of a Stop by this button is taken as part of the Stop.
    if (isRunningTest()) {
        m_stoppedByButton.start();
    } else if (m_stoppedByButton.isValid() && m_stoppedByButton.elapsed() < kStartAfterStopMs) {
        return;
    }
    btnAllTestClicked();
}

void TabPanel::showFirmwareRefusal()
{
    // The exit path may run while the box is open (Esc, a pulled frame): it closes the box and
    // leaves the deletion of the windows until the box has returned. The box lives on the heap,
    // so that nothing deletes it twice, and this panel is not touched once it is gone.
    QPointer<TabPanel> self(this);
    QPointer<QMessageBox> box = new QMessageBox(QMessageBox::Information, tr("Marlune"),
                                                tr("Does not support this version of firmware."), QMessageBox::Ok, this);
    {
        ModalLoopScope modal;
        box->exec();
    }
    delete box.data();
    if (self)
        emit btnPanelExitClick(); // runs the exit path, which deletes this panel
}

void TabPanel::EnableAllTestBtn()
{
    m_start->setEnabled(true);
}

void TabPanel::EnableInitSingalBtn()
{
    m_init->setEnabled(true);
}

void TabPanel::stopTabTestSlots()
{
    emit stopMainTestSignals();
    if (isRunningTest())
        showStopped();
}

void TabPanel::btnInitSignalClicked()
{
    if (m_context->pauseGate.defer([self = QPointer<TabPanel>(this)] {
            if (self)
                self->btnInitSignalClicked();
        }))
        return;
    m_init->setEnabled(false);
    QTimer::singleShot(1000, this, &TabPanel::EnableInitSingalBtn);
    // The window stays live through the frame's half second; other actions wait for it.
    m_context->pauseGate.pause(500, m_context->frameRemoved);
    if (m_context->dataThread)
        m_context->dataThread->pause();

    QString model;
    const int pvn = m_context->PVN;
    if (inRange(pvn, 0x3328, 0x3FFE) || inRange(pvn, 0x4328, 0x4FFE) || inRange(pvn, 0x5000, 0x6FFE)) {
        char buffer[260] = {};
        if (touchlib::GetProductModel(m_context->devices, buffer) != 0)
            model = QString::fromLocal8Bit(buffer, qsizetype(strnlen(buffer, sizeof buffer))) + QStringLiteral("\r\n\r\n");
    }
    // Frames of the K73PV model get no signal initialisation.
    if (!model.contains(QLatin1StringView("K73PV")))
        touchlib::SetSignalInit(m_context->devices);

    if (m_context->dataThread)
        m_context->dataThread->resume();
}

void TabPanel::BtnDrawClicked()
{
    if (m_context->pauseGate.defer([self = QPointer<TabPanel>(this)] {
            if (self)
                self->BtnDrawClicked();
        }))
        return;
    if (m_drawingTest.state() != QProcess::NotRunning) {
        m_drawingTest.terminate(); // a close request; the close timer handles the end
        m_draw->setText(tr("Draw (F3)"));
        return;
    }
    // A frame known to be gone takes no drawing test: it would flash up and close again.
    if (m_context->frameRemoved)
        return;
    if (m_context->mainTestRunning) {
        btnAllTestClicked(true);
        m_context->drawTestLaunched = true;
    }
    QFile program{QString::fromLatin1(kDrawingTestProgram)};
    if (program.open(QIODevice::ReadOnly)) {
        program.close();
        m_drawingTest.setStandardInputFile(QProcess::nullDevice());
        m_drawingTest.setStandardOutputFile(QProcess::nullDevice());
        m_drawingTest.setStandardErrorFile(QProcess::nullDevice());
        m_drawingTest.start(QString::fromLatin1(kDrawingTestProgram), {});
        m_draw->setText(tr("Close"));
        m_closeTimer->start(500);
    }
    if (m_context->devices)
        touchlib::EnableTouch(m_context->devices);
}

void TabPanel::updateCloseTimer()
{
    if (m_drawingTest.state() != QProcess::NotRunning)
        return;
    m_draw->setText(tr("Draw (F3)"));
    m_closeTimer->stop();
    if (m_context->touchOffAfterDraw && m_context->devices)
        touchlib::DisableTouch(m_context->devices);
    if (m_context->drawTestLaunched) {
        btnAllTestClicked(true);
        m_context->drawTestLaunched = false;
    }
    if (m_context->thresholds.uNextStep == 1)
        m_draw->setText(tr("NextStep (F3)"));
    if (m_context->exitAfterDraw) {
        m_context->exitAfterDraw = false;
        if (m_context->mainWindow)
            m_context->mainWindow->OnMainExitClicked(); // deletes this panel: nothing after it
    }
}

void TabPanel::showNextStepBtn()
{
    m_draw->setText(tr("NextStep (F3)"));
    m_draw->setIcon(m_nextStepPicture);
    m_init->setEnabled(false);
}

void TabPanel::BtnPrtScrnClicked()
{
    const QString name = QStringLiteral("Marlune-")
                         + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-hh-mm-ss"))
                         + QStringLiteral(".png");
    QWidget *target = m_context->screenshotTarget;
    if (!target)
        return; // an empty picture: nothing is written
    const QPixmap picture = target->grab();
    picture.save(QDir::toNativeSeparators(QDir::currentPath() + QStringLiteral("/pic/") + name), "PNG");
}

void TabPanel::btnExitClicked()
{
    emit btnPanelExitClick();
}

TabTextPanel::TabTextPanel(QWidget *parent, AppContext *context, bool testFlag)
    : TabPanel(parent, context)
{
    Q_UNUSED(testFlag); // accepted from the command line, without effect
}
