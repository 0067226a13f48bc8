#include "steppicturetab.h"

#include "evaluation/testsequencer.h"
#include "plots/plotpainter.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

// The picture itself; the mouse over it, or a touch on it, names a channel of the plot.
class StepPictureTab::Canvas : public QWidget
{
public:
    explicit Canvas(StepPictureTab *tab)
        : QWidget(tab)
        , m_tab(tab)
    {
        setObjectName(QStringLiteral("stepPicture"));
        setMouseTracking(true);
        setAttribute(Qt::WA_OpaquePaintEvent); // the painters fill the whole picture themselves
        setMinimumSize(320, 200);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const StepPlot &plot = m_tab->shownPlot();
        QPainter painter(this);
        if (m_tab->m_picture == Picture::Plot)
            plotpainter::paintPlot(painter, rect(), plot);
        else
            plotpainter::paintHistogram(painter, rect(), m_tab->m_histograms);
    }
    void mouseMoveEvent(QMouseEvent *event) override { point(event); }
    void mousePressEvent(QMouseEvent *event) override { point(event); }

private:
    void point(QMouseEvent *event)
    {
        if (m_tab->m_picture == Picture::Plot)
            m_tab->showChannel(plotpainter::channelAt(rect(), event->position().x(), int(m_tab->m_plot.channels.size())));
    }

    StepPictureTab *m_tab;
};

StepPictureTab::StepPictureTab(Picture picture, const TestSequencer &sequencer, QWidget *parent)
    : QWidget(parent)
    , m_picture(picture)
    , m_sequencer(sequencer)
{
    m_steps = new QComboBox;
    m_steps->setObjectName(QStringLiteral("stepList"));
    m_steps->addItem(tr("No test yet"));
    m_steps->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // The tab keeps the focus: the list would take Ctrl+Tab as a search for a step.
    m_steps->setFocusPolicy(Qt::NoFocus);
    setFocusPolicy(Qt::StrongFocus);
    m_canvas = new Canvas(this);
    m_details = new QLabel;
    m_details->setObjectName(QStringLiteral("channelDetails"));
    m_details->setTextInteractionFlags(Qt::NoTextInteraction);
    m_details->setVisible(picture == Picture::Plot);

    auto *chooser = new QHBoxLayout;
    chooser->addWidget(new QLabel(tr("Step:")));
    chooser->addWidget(m_steps);
    chooser->addStretch();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(4, 4, 4, 4);
    column->addLayout(chooser);
    column->addWidget(m_canvas, 1);
    column->addWidget(m_details);

    // Frames may come a thousand a second: the step in progress is redrawn at most 25 times a
    // second, which the eye follows, and the user-interface thread stays free for the frames.
    m_redraw.setSingleShot(true);
    m_redraw.setInterval(40);
    connect(&m_redraw, &QTimer::timeout, m_canvas, qOverload<>(&QWidget::update));
    connect(m_steps, &QComboBox::currentIndexChanged, this, [this] {
        m_details->clear();
        m_stale = true;
        m_canvas->update();
    });
}

QRectF StepPictureTab::pictureArea() const
{
    return m_canvas->rect();
}

void StepPictureTab::testPrepared()
{
    while (m_steps->count() > 1)
        m_steps->removeItem(m_steps->count() - 1);
    m_details->clear();
    frameTaken();
}

void StepPictureTab::frameTaken()
{
    addFinishedSteps();
    // A finished step's picture does not change with the frames of a later one.
    if (m_steps->currentIndex() > 0)
        return;
    m_stale = true;
    if (isVisible() && !m_redraw.isActive())
        m_redraw.start();
}

void StepPictureTab::showEvent(QShowEvent *event)
{
    addFinishedSteps();
    setFocus();
    QWidget::showEvent(event);
}

void StepPictureTab::keyPressEvent(QKeyEvent *event)
{
    // Up and Down choose the step; every other key goes on to the tab widget (Ctrl+Tab).
    const int step = event->key() == Qt::Key_Up ? -1 : event->key() == Qt::Key_Down ? 1 : 0;
    if (step == 0 || event->modifiers() != Qt::NoModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    m_steps->setCurrentIndex(std::clamp(m_steps->currentIndex() + step, 0, m_steps->count() - 1));
}

void StepPictureTab::addFinishedSteps()
{
    const QList<StepResult> &steps = m_sequencer.result().steps;
    // The first entry says honestly what it shows: nothing yet, the step the frames go into, the
    // step a test ended in before its last frame (a pulled frame, a stop), or the test's last
    // step once the test has ended.
    const bool ended = m_sequencer.result().ending != TestEnding::Running;
    const bool cutShort = ended && m_sequencer.stepSoFar();
    m_steps->setItemText(0, cutShort ? tr("Unfinished step: the test ended")
                            : ended  ? tr("Last step of the test")
                            : steps.isEmpty() && !m_sequencer.stepSoFar() ? tr("No test yet")
                                                                           : tr("Step in progress"));
    for (int i = m_steps->count() - 1; i < steps.size(); ++i)
        m_steps->addItem(stepEntry(i + 1, steps[i]));
}

QString StepPictureTab::stepEntry(int number, const StepResult &step)
{
    return QStringLiteral("%1. %2").arg(number).arg(StepPlot::titleWithVerdict(step.title, step.pass));
}

const StepPlot &StepPictureTab::shownPlot()
{
    if (m_stale)
        rebuild();
    return m_plot;
}

void StepPictureTab::rebuild()
{
    m_stale = false;
    // The list's first entry and the picture say the same of the same moment.
    addFinishedSteps();
    const QList<StepResult> &steps = m_sequencer.result().steps;
    const int chosen = m_steps->currentIndex();
    if (chosen > 0 && chosen <= steps.size()) {
        m_plot = StepPlot::of(steps[chosen - 1]);
    } else if (const std::optional<StepResult> step = m_sequencer.stepSoFar()) {
        m_plot = StepPlot::of(*step);
        m_plot.pass.reset(); // not judged until its last frame
        const int frames = isAgcKind(step->channelSet) ? 1 : 20;
        m_plot.progress = m_sequencer.result().ending == TestEnding::Running
                              ? tr("frame %1 of %2").arg(step->frames).arg(frames)
                              : tr("frame %1 of %2, not finished: the test ended").arg(step->frames).arg(frames);
    } else if (!steps.isEmpty()) {
        m_plot = StepPlot::of(steps.last()); // between steps, and after the test: its last step
    } else {
        m_plot = StepPlot{};
        m_plot.title = tr("Waiting for the first frame of a test");
    }
    if (m_picture == Picture::Histogram)
        m_histograms = StepHistograms::of(m_plot);
}

void StepPictureTab::showChannel(int position)
{
    if (position < 0 || position >= m_plot.channels.size()) {
        m_details->clear();
        return;
    }
    const StepPlot::Channel &c = m_plot.channels[position];
    const QString none = tr("not checked");
    const QString window = c.minimum ? QStringLiteral("%1 - %2").arg(*c.minimum).arg(*c.maximum) : none;
    const QString noiseLimit = c.noiseMaximum ? QString::number(*c.noiseMaximum) : none;
    // Counted from 1, as the board labels count.
    m_details->setText(tr("Channel %1 %2    level %3 (limits %4)    noise %5 (limit %6)%7")
                           .arg(c.index + 1)
                           .arg(c.label(), QString::number(c.level), window, QString::number(c.noise), noiseLimit,
                                c.failed() ? QStringLiteral("    NG") : QString()));
}
